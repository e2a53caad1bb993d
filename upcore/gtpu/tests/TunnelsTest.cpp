// Tunnel tables and the four tunnel requests, confirms checked byte for byte.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "GtpuFixture.h"

namespace gtputest {
namespace {

using upcoretest::TunnelItem;

class TunnelsTest : public GtpuFixture {
 protected:
  Bytes lastCnf(std::uint16_t sig) {
    auto all = cellcore_.of(sig);
    return all.empty() ? Bytes{} : all.back().payload;
  }
  TunnelItem item(std::uint8_t rab, std::uint32_t enbTeid, std::uint32_t sgwAddr, std::uint32_t sgwTeid) {
    TunnelItem i;
    i.rab = rab;
    i.rb = static_cast<std::uint8_t>(rab - 4);
    i.enbValue = 0x0a000001;
    i.enbTeid = enbTeid;
    i.sgwAddr = sgwAddr;
    i.sgwTeid = sgwTeid;
    return i;
  }
};

// The first match of a plain scan of the table, as the lookups are specified.
int scanTeid(int sgw, std::uint32_t teid, bool sgwSide) {
  for (int slot = 0; slot < upcore::kTunnelsPerSgw; ++slot) {
    const upcore::GtpInfo& g = upcore::gstGtpInfo[sgw][slot];
    if (g.bUsedFlag == 1 && (sgwSide ? g.u32SGwTeid : g.u32ENbTeid) == teid) return slot;
  }
  return -1;
}
std::pair<int, int> scanUeRb(std::uint16_t ue, std::uint8_t rb) {
  for (int sgw = 0; sgw < upcore::kMaxSgw; ++sgw) {
    if (upcore::gstSGwInfo[sgw].used != 1) continue;
    for (int slot = 0; slot < upcore::kTunnelsPerSgw; ++slot) {
      const upcore::GtpInfo& g = upcore::gstGtpInfo[sgw][slot];
      if (g.bUsedFlag == 1 && g.u16UeId == ue && g.u8RbId == rb) return {sgw, slot};
    }
  }
  return {-1, -1};
}

// The TEID and (UE, RB) indexes find what the table scans find first, through a long random
// run of set-ups (equal TEIDs on several SGWs, refused duplicates), releases and SGW changes.
TEST_F(TunnelsTest, IndexesAgreeWithTheTableScans) {
  std::mt19937 random(28);
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  constexpr std::uint32_t kTeids = 24;
  for (int op = 0; op < 1500; ++op) {
    auto ue = static_cast<std::uint16_t>(pick(6));
    TunnelItem i = item(static_cast<std::uint8_t>(5 + pick(4)), pick(kTeids), 0x0a000100 + pick(4), pick(kTeids));
    i.enbValue = 0x0a000001 + pick(2);
    if (pick(2) == 0) i.rb = static_cast<std::uint8_t>(i.rb + 127);  // RB ids 128..131: UE and RB keep apart
    switch (pick(3)) {
      case 0: request(upcoretest::gtpSetupReq(ue, {i}), upcore::gtp_setup_request_handler); break;
      case 1: request(upcoretest::gtpReleaseReq(ue, {i}), upcore::gtp_release_request_handler); break;
      default: {
        upcoretest::ReconfItem r{i.rab, i.rb, 1, i.sgwAddr, pick(kTeids)};
        request(upcoretest::gtpReconfReq(ue, {r}), upcore::gtp_reconfig_request_handler);
      }
    }
    for (int sgw = 0; sgw < 4; ++sgw) {
      for (std::uint32_t teid = 0; teid < kTeids; ++teid) {
        ASSERT_EQ(upcore::gtp_find_teid(sgw, teid), scanTeid(sgw, teid, false)) << op;
        ASSERT_EQ(upcore::gtp_find_teid_index_with_sgw_teid(sgw, teid), scanTeid(sgw, teid, true)) << op;
      }
    }
    for (std::uint16_t u = 0; u < 6; ++u) {
      for (std::uint8_t rb : {1, 2, 3, 4, 128, 129, 130, 131}) {
        int sgw = 0, slot = 0;
        upcore::gtp_find_gtpinfo_with_ueid(u, rb, sgw, slot);
        auto expected = scanUeRb(u, rb);
        ASSERT_EQ(slot, expected.second) << op;
        if (slot >= 0) {
          ASSERT_EQ(sgw, expected.first) << op;
        }
      }
    }
  }
  EXPECT_GT(upcore::gstSGwInfo[0].s32TunnelCnt + upcore::gstSGwInfo[1].s32TunnelCnt, 0);
}

// Set-ups taken twice (a copy of a request handled again, as after a peer's retry) with
// releases between them, over several UEs sharing SGWs: every tunnel whose set-up was
// confirmed and that was not released since keeps its uplink, to its own SGW TEID and
// address. The UL lookup takes a tunnel only from an SGW entry in use, and a release frees an
// entry once it counts no tunnel; a tunnel still bound must keep its entry in use.
TEST_F(TunnelsTest, EveryConfirmedTunnelKeepsItsUplinkThroughSetUpsTakenTwiceAndReleases) {
  std::mt19937 random(65);
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  struct Confirmed {
    std::uint32_t sgwAddr, sgwTeid;
  };
  std::map<std::uint16_t, Confirmed> confirmed;  // UE -> its E-RAB 5 tunnel, as confirmed
  Bytes last;                                     // the last set-up request, taken again at times
  std::uint16_t lastUe = 0;
  const std::uint32_t sgws[] = {sgwA_.address(), sgwB_.address()};
  for (int op = 0; op < 3000; ++op) {
    const auto ue = static_cast<std::uint16_t>(pick(8));
    const unsigned kind = pick(5);
    if (kind <= 1 || (kind == 2 && last.empty())) {
      // The relay's eNB TEID of E-RAB 5: (5 << 16) + UE index.
      TunnelItem i = item(5, (5u << 16) + ue, sgws[pick(2)], 0x5000 + ue + 0x100 * pick(3));
      last = upcoretest::gtpSetupReq(ue, {i});
      lastUe = ue;
      request(last, upcore::gtp_setup_request_handler);
      if (lastCnf(upcore::GtpSetupCnf) == Bytes{0, static_cast<std::uint8_t>(ue), 1, 5, 1, 0}) confirmed[ue] = {i.sgwAddr, i.sgwTeid};
    } else if (kind == 2) {
      const Bytes again = last;  // the same request once more
      request(again, upcore::gtp_setup_request_handler);
      const Bytes cnf = lastCnf(upcore::GtpSetupCnf);
      ASSERT_EQ(cnf.size(), 6u);
      if (cnf[5] == 0) {
        // Taken as new only when the first copy's tunnel is gone.
        ASSERT_EQ(confirmed.count(lastUe), 0u) << op;
        confirmed[lastUe] = {octeon::loadBe32(again.data() + 3 + 10), octeon::loadBe32(again.data() + 3 + 14)};
      }
    } else {
      request(upcoretest::gtpReleaseReq(ue, {item(5, (5u << 16) + ue, 0, 0)}), upcore::gtp_release_request_handler);
      if (lastCnf(upcore::GtpReleaseCnf) == Bytes{0, static_cast<std::uint8_t>(ue), 1, 5, 1, 0}) confirmed.erase(ue);
    }
    for (const auto& [u, t] : confirmed) {
      int sgw = 0, slot = 0;
      ASSERT_EQ(upcore::gtp_find_gtpinfo_with_ueid(u, 1, sgw, slot), 0) << "op " << op << ": UE " << u << " lost its uplink";
      EXPECT_EQ(upcore::gstGtpInfo[sgw][slot].u32SGwTeid, t.sgwTeid) << op;
      EXPECT_EQ(ntohl(upcore::gstSGwInfo[sgw].stPeerAddr.sin_addr.s_addr), t.sgwAddr) << op;
    }
  }
  EXPECT_FALSE(confirmed.empty());
}

TEST_F(TunnelsTest, SetupConfirmsEveryItemAndFillsTheTables) {
  request(upcoretest::gtpSetupReq(3, {item(5, 0x100, sgwA_.address(), 0x900), item(6, 0x101, sgwA_.address(), 0x901)}),
          upcore::gtp_setup_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 3, 2, 5, 1, 0, 6, 2, 0}));
  int sgw = upcore::gtp_find_sgw_index(sgwA_.address());
  ASSERT_EQ(sgw, 0);
  EXPECT_EQ(upcore::gstSGwInfo[0].s32TunnelCnt, 2);
  EXPECT_EQ(ntohs(upcore::gstSGwInfo[0].stPeerAddr.sin_port), upcoretest::gtpuTestPort());  // mmegtpport
  const upcore::GtpInfo& g = upcore::gstGtpInfo[0][1];
  EXPECT_EQ(g.u16UeId, 3);
  EXPECT_EQ(g.u8RbId, 2);
  EXPECT_EQ(g.u32SGwTeid, 0x901u);
  EXPECT_EQ(g.u32ENbTeid, 0x101u);
  int s = 0, slot = 0;
  ASSERT_EQ(upcore::gtp_find_gtpinfo_with_ueid(3, 2, s, slot), 0);
  EXPECT_EQ(slot, 1);
}

TEST_F(TunnelsTest, DuplicateRefusesTheItemAndEveryLaterOne) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  lines_.clear();
  request(upcoretest::gtpSetupReq(2, {item(5, 0x200, sgwA_.address(), 0x902), item(6, 0x201, sgwA_.address(), 0x900),
                                      item(7, 0x202, sgwA_.address(), 0x903)}),
          upcore::gtp_setup_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 2, 3, 5, 1, 0, 6, 2, 255, 7, 3, 255}));
  EXPECT_TRUE(lines_.has("Failure : gtp_setup_request_by_teid"));
  // The third item was handled on its own merits: it succeeded, but the confirm reports 255.
  EXPECT_EQ(upcore::gstSGwInfo[0].s32TunnelCnt, 3);
  // The UE's E-RAB has a tunnel on this SGW already: refused with the line printed twice.
  lines_.clear();
  request(upcoretest::gtpSetupReq(1, {item(5, 0x500, sgwA_.address(), 0x905)}), upcore::gtp_setup_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 1, 1, 5, 1, 255}));
  EXPECT_EQ(lines_.count("[gtp_setup]Failure :gtp_teid_check: not find TeidIndex"), 2u);
  EXPECT_EQ(upcore::gstSGwInfo[0].s32TunnelCnt, 3);
}

// A set-up item is a duplicate of a tunnel when one of its sides is the tunnel's: the eNB TEID
// with the eNB-side value, or the SGW TEID with the SGW address. A TEID alone is no duplicate.
TEST_F(TunnelsTest, ADuplicateSharesATeidAndItsAddressWithATunnel) {
  struct Case {
    const char* what;
    std::uint32_t enbValue, enbTeid, sgwAddr, sgwTeid;
    std::uint8_t result;
  } cases[] = {
      {"the eNB side", 0x0a000001, 0x100, sgwB_.address(), 0x901, 255},
      {"the eNB TEID with another eNB-side value", 0x0a000002, 0x100, sgwB_.address(), 0x901, 0},
      {"the eNB TEID with an eNB-side value other in its first byte only", 0x0b000001, 0x100, sgwB_.address(), 0x901, 0},
      {"the SGW side", 0x0a000001, 0x101, sgwA_.address(), 0x900, 255},
      {"the SGW TEID towards another SGW", 0x0a000001, 0x101, sgwB_.address(), 0x900, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::clearTunnelTables();
    request(upcoretest::gtpSetupReq(1, {item(5, 0x100, sgwA_.address(), 0x900)}), upcore::gtp_setup_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 1, 1, 5, 1, 0}));  // eNB-side value 0x0a000001
    TunnelItem i = item(6, c.enbTeid, c.sgwAddr, c.sgwTeid);
    i.enbValue = c.enbValue;
    request(upcoretest::gtpSetupReq(2, {i}), upcore::gtp_setup_request_handler);
    EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 2, 1, 6, 2, c.result}));
  }
}

TEST_F(TunnelsTest, RequestCountsAreBoundedByPayloadAndConfirm) {
  request(upcoretest::gtpSetupReq(1, {}), upcore::gtp_setup_request_handler);
  EXPECT_TRUE(cellcore_.posted.empty());  // no items: no confirm
  // A count that promises more items than the payload carries: only the whole items count.
  Bytes lying = upcoretest::gtpSetupReq(1, {item(5, 0x100, sgwA_.address(), 0x900)});
  lying[2] = 200;
  request(lying, upcore::gtp_setup_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 1, 1, 5, 1, 0}));
  // 40 items: the confirm room holds 33; the rest are left alone.
  std::vector<TunnelItem> many;
  for (unsigned i = 0; i < 40; ++i) many.push_back(item(static_cast<std::uint8_t>(i), 0x1000 + i, sgwB_.address(), 0x2000 + i));
  request(upcoretest::gtpSetupReq(4, many), upcore::gtp_setup_request_handler);
  Bytes cnf = lastCnf(upcore::GtpSetupCnf);
  ASSERT_EQ(cnf.size(), 3u + 3 * 33);
  EXPECT_EQ(cnf[2], 33);
  EXPECT_EQ(upcore::gstSGwInfo[upcore::gtp_find_sgw_index(sgwB_.address())].s32TunnelCnt, 33);
  // A payload shorter than its head is ignored, with its line; one of exactly its head is a
  // head whose announced item does not fit.
  lines_.clear();
  cellcore_.posted.clear();
  request(Bytes{0, 1}, upcore::gtp_setup_request_handler);
  request(Bytes{0, 1, 1}, upcore::gtp_datafwdconf_request_handler);
  request(Bytes{0, 1, 1}, upcore::gtp_setup_request_handler);
  request(Bytes{0, 1, 1, 1}, upcore::gtp_datafwdconf_request_handler);
  EXPECT_EQ(lines_.all(),
            (std::vector<std::string>{
                "GtpSetupReq: payload of 2 bytes is shorter than its head, ignored\n",
                "GtpDataFwdConfigReq: payload of 3 bytes is shorter than its head, ignored\n",
                "GtpSetupReq: UE 1 announces 1 items, 0 fit the payload, at most 33 are confirmed; handling 0\n",
                "GtpDataFwdConfigReq: UE 1 announces 1 items, 0 fit the payload, at most 33 are confirmed; handling 0\n"}));
  EXPECT_TRUE(cellcore_.posted.empty());
  // At the bounds: a count of exactly what the payload carries, or exactly the confirm's
  // room, is taken without a word; one more than either is cut, with the line that says so.
  struct Edge {
    const char* what;
    unsigned items;
    int announced;  // the count field
    bool cut;
  } edges[] = {
      {"the items the payload carries", 2, 2, false},
      {"one more than the payload carries", 2, 3, true},
      {"the confirm's room", 33, 33, false},
      {"one more than the confirm's room", 34, 34, true},
  };
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.what);
    upcore::clearTunnelTables();
    lines_.clear();
    std::vector<TunnelItem> items;
    for (unsigned i = 0; i < e.items; ++i) items.push_back(item(static_cast<std::uint8_t>(i), 0x1000 + i, sgwB_.address(), 0x2000 + i));
    Bytes b = upcoretest::gtpSetupReq(5, items);
    b[2] = static_cast<std::uint8_t>(e.announced);
    request(b, upcore::gtp_setup_request_handler);
    const unsigned handled = std::min<unsigned>(e.items, 33);
    EXPECT_EQ(lastCnf(upcore::GtpSetupCnf).size(), 3u + 3 * handled);
    const auto all = lines_.all();
    EXPECT_EQ(std::any_of(all.begin(), all.end(), [](const std::string& l) { return l.rfind("GtpSetupReq: UE 5 announces", 0) == 0; }),
              e.cut);
  }
}

// An SGW entry holds 576 tunnels: the 576th is confirmed and found by its TEIDs, the next is
// refused with its line and counted nowhere; a tunnel released makes room for one again.
TEST_F(TunnelsTest, AnSgwHoldsItsTunnelTableAndNoMore) {
  std::vector<TunnelItem> items;
  for (int n = 0; n < upcore::kTunnelsPerSgw; ++n) {
    TunnelItem i = item(static_cast<std::uint8_t>(n % 192), 0x10000 + n, sgwA_.address(), 0x20000 + n);
    items.push_back(i);
    if (items.size() == 32 || n + 1 == upcore::kTunnelsPerSgw) {
      request(upcoretest::gtpSetupReq(static_cast<std::uint16_t>(n / 192), items), upcore::gtp_setup_request_handler);
      const Bytes cnf = lastCnf(upcore::GtpSetupCnf);
      ASSERT_EQ(cnf.size(), 3u + 3 * items.size());
      for (std::size_t k = 0; k < items.size(); ++k) ASSERT_EQ(cnf[3 + 3 * k + 2], 0) << "tunnel " << n << " item " << k;
      items.clear();
    }
  }
  ASSERT_EQ(upcore::gstSGwInfo[0].s32TunnelCnt, upcore::kTunnelsPerSgw);
  EXPECT_EQ(upcore::gtp_find_teid(0, 0x10000 + upcore::kTunnelsPerSgw - 1), upcore::kTunnelsPerSgw - 1);
  EXPECT_EQ(upcore::gtp_find_teid_index_with_sgw_teid(0, 0x20000 + upcore::kTunnelsPerSgw - 1), upcore::kTunnelsPerSgw - 1);
  lines_.clear();
  request(upcoretest::gtpSetupReq(9, {item(5, 0x9999, sgwA_.address(), 0x8888)}), upcore::gtp_setup_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 9, 1, 5, 1, 255}));
  EXPECT_EQ(lines_.count("[gtp_setup]Failure :gtp_teid_check: not find TeidIndex"), 2u);
  EXPECT_EQ(upcore::gstSGwInfo[0].s32TunnelCnt, upcore::kTunnelsPerSgw);
  EXPECT_EQ(upcore::gtp_find_teid(0, 0x9999), -1);
  request(upcoretest::gtpReleaseReq(0, {item(7, 0x10000 + 7, 0, 0)}), upcore::gtp_release_request_handler);
  ASSERT_EQ(lastCnf(upcore::GtpReleaseCnf), (Bytes{0, 0, 1, 7, 3, 0}));
  request(upcoretest::gtpSetupReq(9, {item(5, 0x9999, sgwA_.address(), 0x8888)}), upcore::gtp_setup_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 9, 1, 5, 1, 0}));
  EXPECT_EQ(upcore::gtp_find_teid(0, 0x9999), 7);
}

TEST_F(TunnelsTest, ThirteenthSgwIsRefusedAndReleasingTheLastTunnelClearsTheEntry) {
  for (unsigned i = 0; i < 12; ++i) tunnel(1, static_cast<std::uint8_t>(i), 1, 0x100 + i, UdpPeer(0x0a000100 + i, 0), 0x900 + i);
  lines_.clear();
  request(upcoretest::gtpSetupReq(1, {item(20, 0x300, 0x0a0001ff, 0x999)}), upcore::gtp_setup_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 1, 1, 20, 16, 255}));
  EXPECT_EQ(lines_.count("[gtp_setup]Failure :gtp_ip_check_new_ip_address: not find SgwIndex"), 2u);
  EXPECT_EQ(lines_.count("[gtp_setup]Failure :gtp_ip_check_new_ip_address: not find SgwIndex a0001ff \n"), 2u)
      << "each of the two lines with the address";
  // Release of sgw 0's only tunnel clears it; a new set-up there starts with echo sequence 0.
  upcore::gstSGwInfo[0].u16EchoSeq = 7;
  request(upcoretest::gtpReleaseReq(1, {item(0, 0x100, 0, 0)}), upcore::gtp_release_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpReleaseCnf), (Bytes{0, 1, 1, 0, 252, 0}));
  EXPECT_EQ(upcore::gstSGwInfo[0].used, 0);
  tunnel(1, 30, 1, 0x400, UdpPeer(0x0a000100, 0), 0x990);
  EXPECT_EQ(upcore::gstSGwInfo[0].used, 1);
  EXPECT_EQ(upcore::gstSGwInfo[0].u16EchoSeq, 0);
}

TEST_F(TunnelsTest, ReleaseResults) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  struct Case {
    std::uint16_t ue;
    std::uint8_t rab;
    std::uint32_t teid;
    std::uint8_t result;
  } cases[] = {
      {1, 5, 0x999, 255},  // no tunnel has the TEID
      {2, 5, 0x100, 255},  // another UE's tunnel
      {1, 6, 0x100, 255},  // another E-RAB
      {1, 5, 0x100, 0},    // without forwarding tunnel: success
      {1, 5, 0x100, 255},  // released already
  };
  for (const auto& c : cases) {
    request(upcoretest::gtpReleaseReq(c.ue, {item(c.rab, c.teid, 0, 0)}), upcore::gtp_release_request_handler);
    EXPECT_EQ(lastCnf(upcore::GtpReleaseCnf).at(5), c.result) << "ue " << c.ue << " rab " << int(c.rab);
  }
}

// Every lookup and per-item operation that finds nothing or refuses says so with -1 (the check
// functions with 0 and an index of -1), as its callers and the tables' users are told: each
// refusal of a used table, then each of tables whose every entry is taken.
TEST_F(TunnelsTest, EveryRefusalOfALookupOrAnItemIsMinusOne) {
  TunnelItem held = forwardingItem(peerX_.address(), 0x70, 0x71);
  held.enbValue = 0x0a000001;
  held.enbTeid = 0x100;
  held.sgwAddr = sgwA_.address();
  held.sgwTeid = 0x900;
  request(upcoretest::gtpSetupReq(3, {held}), upcore::gtp_setup_request_handler);
  ASSERT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 3, 1, 5, 1, 0}));
  const std::uint32_t stranger = 0x0a0009ff;
  // Item bytes of each request kind (after the request's head).
  auto setupItem = [](std::uint16_t ue, const TunnelItem& i) { return upcoretest::gtpSetupReq(ue, {i}); };
  auto fwdItem = [](std::uint16_t ue, const TunnelItem& i) { return upcoretest::gtpFwdConfigReq(ue, 1, {i}); };
  TunnelItem other = item(6, 0x101, sgwA_.address(), 0x901), sameBearer = item(5, 0x101, sgwA_.address(), 0x901);
  TunnelItem sameEnbSide = item(6, 0x100, sgwB_.address(), 0x902);
  sameEnbSide.enbValue = held.enbValue;
  TunnelItem equalFwdTeids = forwardingItem(peerY_.address(), 0x80, 0x80);
  TunnelItem takenFwdTeid = forwardingItem(peerY_.address(), 0x81, 0x71);
  TunnelItem unknownRab = held;
  unknownRab.rab = 9;
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  auto run = [](const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(c.call(), -1) << c.what;
  };
  bool dl = true, ul = true;
  int a = 0, b = 0;
  run({
      {"an SGW of another address", [&] { return upcore::gtp_find_sgw_index(stranger); }},
      {"a peer eNB of another address", [&] { return upcore::gtp_find_enb_index(stranger); }},
      {"an SGW check of another address", [&] { return upcore::gtp_ip_check(stranger, a) == 0 ? a : 0; }},
      {"a peer check of another address", [&] { return upcore::gtp_fwd_ip_check(stranger, a) == 0 ? a : 0; }},
      {"an eNB TEID no tunnel holds", [&] { return upcore::gtp_find_teid(0, 0x9999); }},
      {"an eNB TEID of another SGW's tunnel", [&] { return upcore::gtp_find_teid(1, 0x100); }},
      {"an SGW TEID no tunnel holds", [&] { return upcore::gtp_find_teid_index_with_sgw_teid(0, 0x9999); }},
      {"an SGW TEID of another SGW's tunnel", [&] { return upcore::gtp_find_teid_index_with_sgw_teid(1, 0x900); }},
      {"a tunnel slot for the UE and E-RAB that hold one", [&] { return upcore::gtp_teid_check(0, 3, 5); }},
      {"a forwarding slot for the UE and E-RAB that hold one", [&] { return upcore::gtp_fwd_teid_check(0, 3, 5); }},
      {"a forwarding tunnel of another E-RAB", [&] { return upcore::gtp_fwd_find_teid(0, 3, 6); }},
      {"a forwarding TEID no tunnel holds",
       [&] {
         const int r = upcore::gtp_fwd_find_target_teid(0, 0x72, dl, ul);
         EXPECT_FALSE(dl || ul);
         return r;
       }},
      {"the uplink tunnel of another RB",
       [&] {
         const int r = upcore::gtp_find_gtpinfo_with_ueid(3, 2, a, b);
         EXPECT_EQ(a, upcore::kMaxSgw);
         EXPECT_EQ(b, -1);
         return r;
       }},
      {"the forwarding tunnel of another RB",
       [&] {
         const int r = upcore::gtp_find_gtpfwdinfo_with_ueid(3, 2, a, b);
         EXPECT_EQ(b, -1);
         return r;
       }},
      {"a set-up with the eNB TEID and address of a tunnel",
       [&] { return upcore::gtp_setup_request_by_teid(4, setupItem(4, sameEnbSide).data() + 3); }},
      {"a set-up of the UE and E-RAB that hold a tunnel",
       [&] { return upcore::gtp_setup_request_by_teid(3, setupItem(3, sameBearer).data() + 3); }},
      {"a forwarding set-up with equal DL and UL TEIDs",
       [&] { return upcore::gtp_fwd_setup_request_by_teid(4, setupItem(4, equalFwdTeids).data() + 3); }},
      {"a forwarding set-up with the UL TEID of a tunnel",
       [&] { return upcore::gtp_fwd_setup_request_by_teid(4, setupItem(4, takenFwdTeid).data() + 3); }},
      {"a forwarding release that finds no tunnel",
       [&] { return upcore::gtp_fwd_config_release_request_by_teid(3, fwdItem(3, unknownRab).data() + 4); }},
      {"a release of another UE's tunnel",
       [&] { return upcore::gtp_release_request_by_teid(4, upcoretest::gtpReleaseReq(4, {held}).data() + 3); }},
      {"a release of a TEID no tunnel holds",
       [&] { return upcore::gtp_release_request_by_teid(3, upcoretest::gtpReleaseReq(3, {other}).data() + 3); }},
  });
  // Every entry and slot taken.
  for (upcore::SGwInfo& s : upcore::gstSGwInfo) s.used = 1;
  for (upcore::ENbInfo& e : upcore::gstENbInfo) e.used = 1;
  for (upcore::GtpInfo& g : upcore::gstGtpInfo[1]) g.bUsedFlag = 1;
  for (upcore::GtpFwdInfo& f : upcore::gstGtpFwdInfo[1]) f.bUsedFlag = 1;
  TunnelItem dlOnly = forwardingItem(peerY_.address(), 0x90, 0x91), ulOnly = dlOnly;
  dlOnly.ulFlag = 0;
  ulOnly.dlFlag = 0;
  run({
      {"a free SGW entry", [&] { return upcore::gtp_ip_check_new_ip_address(); }},
      {"a free peer entry", [&] { return upcore::gtp_fwd_ip_check_new_ip_address(); }},
      {"a free tunnel slot of a full block", [&] { return upcore::gtp_search_empty_teid_index(1); }},
      {"a tunnel slot of a full block", [&] { return upcore::gtp_teid_check(1, 9, 9); }},
      {"a forwarding slot of a full block", [&] { return upcore::gtp_fwd_teid_check(1, 9, 9); }},
      {"a set-up towards a new SGW",
       [&] { return upcore::gtp_setup_request_by_teid(4, setupItem(4, item(7, 0x300, stranger, 0x903)).data() + 3); }},
      {"a forwarding set-up towards a new DL peer",
       [&] { return upcore::gtp_fwd_setup_request_by_teid(4, setupItem(4, dlOnly).data() + 3); }},
      {"a forwarding set-up towards a new UL peer",
       [&] { return upcore::gtp_fwd_setup_request_by_teid(4, setupItem(4, ulOnly).data() + 3); }},
      {"a forwarding item towards a new DL peer",
       [&] { return upcore::gtp_fwd_config_setup_request_by_teid(4, fwdItem(4, dlOnly).data() + 4); }},
      {"a forwarding item towards a new UL peer",
       [&] { return upcore::gtp_fwd_config_setup_request_by_teid(4, fwdItem(4, ulOnly).data() + 4); }},
  });
  upcore::clearTunnelTables();
}

// Each refused item says why in its lines (the confirm says only 255): the request's values
// and the held tunnel's, each where its line names it.
TEST_F(TunnelsTest, EachRefusedItemSaysWhyInItsLines) {
  auto withForwarding = [](TunnelItem i, std::uint32_t peer, std::uint32_t dlTeid, std::uint32_t ulTeid) {
    i.dlFlag = i.ulFlag = 1;
    i.dlAddr = i.ulAddr = peer;
    i.dlTeid = dlTeid;
    i.ulTeid = ulTeid;
    return i;
  };
  TunnelItem mismatched = item(6, 0x100, 0, 0), unknown = item(5, 0x999, 0, 0);
  struct Case {
    const char* what;
    Bytes payload;
    void (*handler)(const std::uint8_t*, std::size_t);
    std::vector<std::string> lines;
    bool peersFull = false;
  } cases[] = {
      {"a set-up with the eNB side of a tunnel", upcoretest::gtpSetupReq(2, {item(6, 0x100, sgwB_.address(), 0x902)}),
       upcore::gtp_setup_request_handler,
       {"gtp_setup_request_by_teid:UeId[2],Request sGwTeid[2306]eNbTeid[256], config sGwTeid[2304]eNbTeid[256] \n",
        "Error: gtp_setup_request_by_teid:UeId[2],Request sGwTeid[2306]eNbTeid[256], config sGwTeid[2304]eNbTeid[256] *** "
        "Config UEID 1 \n",
        "Failure : gtp_setup_request_by_teid"}},
      {"a set-up with equal forwarding TEIDs",
       upcoretest::gtpSetupReq(2, {withForwarding(item(6, 0x101, sgwA_.address(), 0x901), peerY_.address(), 0x80, 0x80)}),
       upcore::gtp_setup_request_handler,
       {"gtp_setup_request_by_teid:UeId[2],Request DlFwdTeid[128],UlFwdTeid[128] \n",
        "gtp_setup_request_by_teid:Error:UeId[2],Request DlFwdTeid[128],UlFwdTeid[128] \n",
        "Failure : gtp_fwd_setup_request_by_teid "}},
      {"a set-up with the UL forwarding TEID of a tunnel",
       upcoretest::gtpSetupReq(2, {withForwarding(item(6, 0x101, sgwA_.address(), 0x901), peerY_.address(), 0x81, 0x71)}),
       upcore::gtp_setup_request_handler,
       {"gtp_setup_request_by_teid:UeId[2],Request DlFwdTeid[129], config DlFwdTeid[112] Request UlFwdTeid[113], config "
        "UlFwdTeid[113]\n",
        "gtp_setup_request_by_teid:Error:UeId[2],Request DlFwdTeid[129], config DlFwdTeid[112] Request UlFwdTeid[113], "
        "config UlFwdTeid[113]\n",
        "Failure : gtp_fwd_setup_request_by_teid "}},
      {"a set-up towards a new DL peer with no entry free",
       upcoretest::gtpSetupReq(2, {withForwarding(item(6, 0x101, sgwA_.address(), 0x901), peerY_.address(), 0x80, 0x81)}),
       upcore::gtp_setup_request_handler,
       {"Failure[DL] :gtp_fwd_ip_check_new_ip_address: not find SgwIndex", "Failure : gtp_fwd_setup_request_by_teid "},
       true},
      {"a release of another UE's tunnel", upcoretest::gtpReleaseReq(2, {mismatched}), upcore::gtp_release_request_handler,
       {" gtp_release_request_by_teid : information mismatch for Teid[0x100]. configuredUeId[1], configuredRabIndex[5], "
        "receivedUeId[2], receivedRabIndex[6] \n"}},
      {"a release of a TEID no tunnel holds", upcoretest::gtpReleaseReq(1, {unknown}), upcore::gtp_release_request_handler,
       {" gtp_release_request_by_teid : cannot find the mapped Teid[0x999], UeId[1] \n"}},
      {"a reconfiguration of an RB without tunnel", upcoretest::gtpReconfReq(1, {upcoretest::ReconfItem{5, 2, 1, 0, 0}}),
       upcore::gtp_reconfig_request_handler,
       {"Fail => gtp_reconfig_request_handler: Not find at local DB UeId[1],RabIndex[5],RbId[2] !!\n"}},
      {"a reconfiguration of another E-RAB", upcoretest::gtpReconfReq(1, {upcoretest::ReconfItem{6, 1, 1, 0, 0}}),
       upcore::gtp_reconfig_request_handler,
       {" gtp_reconfig_request_handler : information mismatch for Teid[0x100]. configuredUeId[1], configuredRabIndex[5], "
        "receivedUeId[1], receivedRabIndex[6] \n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::clearTunnelTables();
    request(upcoretest::gtpSetupReq(1, {withForwarding(item(5, 0x100, sgwA_.address(), 0x900), peerX_.address(), 0x70, 0x71)}),
            upcore::gtp_setup_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 1, 1, 5, 1, 0}));
    if (c.peersFull)
      for (upcore::ENbInfo& e : upcore::gstENbInfo) e.used = 1;
    lines_.clear();
    request(c.payload, c.handler);
    EXPECT_EQ(lines_.all(), c.lines);
  }
  upcore::clearTunnelTables();
}

// Releasing a bearer's S1-U tunnel ends its forwarding tunnel too: the peer entry it held
// is freed and forwarded data for the bearer finds no tunnel.
TEST_F(TunnelsTest, AReleaseAlsoEndsTheBearersForwardingTunnel) {
  TunnelItem i = forwardingItem(peerX_.address(), 0x70, 0x71);
  i.rab = 5;
  i.rb = 1;
  i.enbTeid = 0x100;
  i.sgwAddr = sgwA_.address();
  i.sgwTeid = 0x900;
  request(upcoretest::gtpSetupReq(3, {i}), upcore::gtp_setup_request_handler);
  ASSERT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 3, 1, 5, 1, 0}));
  int enb = 0, slot = 0;
  ASSERT_EQ(upcore::gtp_find_gtpfwdinfo_with_ueid(3, 1, enb, slot), 0);
  ASSERT_EQ(upcore::gtp_find_enb_index(peerX_.address()), enb);
  request(upcoretest::gtpReleaseReq(3, {item(5, 0x100, 0, 0)}), upcore::gtp_release_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpReleaseCnf).at(5), 0);
  EXPECT_EQ(upcore::gtp_find_gtpfwdinfo_with_ueid(3, 1, enb, slot), -1);
  EXPECT_EQ(upcore::gtp_find_enb_index(peerX_.address()), -1) << "the peer entry is freed";
  EXPECT_EQ(upcore::gtp_find_teid(0, 0x100), -1);
}

// PDCP hears of each forwarding tunnel set up (a source that switched before its tunnel forwards
// then), by either request that sets one up, and of none that failed.
TEST_F(TunnelsTest, EveryForwardingTunnelSetUpIsToldToPdcp) {
  static std::vector<std::pair<std::uint16_t, std::uint8_t>> told;
  told.clear();
  upcore::setForwardingTunnelSink([](std::uint16_t ue, std::uint8_t rb) { told.emplace_back(ue, rb); });
  TunnelItem f;
  f.rab = 5;
  f.rb = 3;
  f.dlFlag = 1;
  f.dlAddr = peerX_.address();
  f.dlTeid = 0x700;
  request(upcoretest::gtpFwdConfigReq(2, 1, {f}), upcore::gtp_datafwdconf_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 2, 1, 5, 3, 0}));
  EXPECT_EQ(told, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{2, 3}}));
  TunnelItem s = item(6, 0x100, sgwA_.address(), 0x200);
  s.rb = 4;
  s.dlFlag = 1;
  s.dlAddr = peerX_.address();
  s.dlTeid = 0x702;
  request(upcoretest::gtpSetupReq(3, {s}), upcore::gtp_setup_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf).at(5), 0);
  EXPECT_EQ(told, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{2, 3}, {3, 4}}));
  s.dlTeid = 0x700;  // UE 2's forwarding TEID: refused, nothing told
  s.rab = 7;
  s.enbTeid = 0x101;
  s.sgwTeid = 0x201;
  request(upcoretest::gtpSetupReq(3, {s}), upcore::gtp_setup_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf).at(5), 255);
  EXPECT_EQ(told.size(), 2u);
  TunnelItem plain = item(8, 0x102, sgwA_.address(), 0x202);  // no forwarding: nothing to tell
  request(upcoretest::gtpSetupReq(3, {plain}), upcore::gtp_setup_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf).at(5), 0);
  EXPECT_EQ(told.size(), 2u);
}

TEST_F(TunnelsTest, ForwardingConfigCreatesPeersAndReleasesWithEndOfForwarding) {
  static std::vector<std::pair<std::uint16_t, std::uint8_t>> ended;
  ended.clear();
  upcore::setEndMarkerSink([](std::uint16_t ue, std::uint8_t rb) { ended.emplace_back(ue, rb); });
  TunnelItem f;
  f.rab = 5;
  f.rb = 1;
  f.dlFlag = 1;
  f.dlAddr = peerX_.address();
  f.dlTeid = 0x700;
  f.ulFlag = 1;
  f.ulAddr = peerY_.address();
  f.ulTeid = 0x701;
  request(upcoretest::gtpFwdConfigReq(2, 1, {f}), upcore::gtp_datafwdconf_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 2, 1, 5, 1, 0}));
  EXPECT_EQ(upcore::gtp_find_enb_index(peerX_.address()), 0);
  EXPECT_EQ(upcore::gtp_find_enb_index(peerY_.address()), 1);
  EXPECT_EQ(ntohl(upcore::gstENbInfo[1].stPeerAddr.sin_addr.s_addr), peerY_.address());
  bool dl = false, ul = false;
  EXPECT_EQ(upcore::gtp_fwd_find_target_teid(1, 0x701, dl, ul), 0);
  EXPECT_TRUE(ul);
  request(upcoretest::gtpFwdConfigReq(2, 2, {f}), upcore::gtp_datafwdconf_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 2, 1, 5, 1, 0}));
  EXPECT_EQ(ended, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{2, 1}}));
  EXPECT_EQ(upcore::gstENbInfo[1].used, 0);
  request(upcoretest::gtpFwdConfigReq(2, 2, {f}), upcore::gtp_datafwdconf_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf).at(5), 255);
  EXPECT_TRUE(lines_.has("[ERROR]gtp_datafwdconf_request_handler[REL]:UeId=[2] u8RabIndex[5] \n"));
  EXPECT_EQ(ended.size(), 1u) << "a later request told PDCP of the ended forwarding again";
}

// A forwarding release that finds no forwarding tunnel says so, naming no peer entry (8) and no
// slot (-1): the forwarding item's always, the S1-U release's (which still succeeds) only at
// the GTP-U log level.
TEST_F(TunnelsTest, AForwardingReleaseThatFindsNoTunnelNamesNoEntryAndNoSlot) {
  struct Case {
    const char* what;
    bool configItem;
    int logLevel;
    std::uint8_t result;
    const char* line;  // null: no line of the release
  } cases[] = {
      {"forwarding item", true, 0, 255,
       " gtp_fwd_config_release_request_by_teid : cannot find the mapped , UeId[1], Enbidx[8] Teididx[-1], RelRab[5] \n"},
      {"S1-U release at the log level", false, 1, 0,
       " gtp_fwd_release_request_by_teid : cannot find the mapped , UeId[1], Enbidx[8] Teididx[-1], RelRab[5] \n"},
      {"S1-U release", false, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines_.clear();
    upcore::gtpuLogLevel.store(c.logLevel);
    if (c.configItem) {
      TunnelItem f;
      request(upcoretest::gtpFwdConfigReq(1, 2, {f}), upcore::gtp_datafwdconf_request_handler);
      EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 1, 1, 5, 1, c.result}));
    } else {
      tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
      request(upcoretest::gtpReleaseReq(1, {item(5, 0x100, 0, 0)}), upcore::gtp_release_request_handler);
      EXPECT_EQ(lastCnf(upcore::GtpReleaseCnf), (Bytes{0, 1, 1, 5, 1, c.result}));
    }
    upcore::gtpuLogLevel.store(0);
    std::vector<std::string> releaseLines;
    for (const std::string& l : lines_.all())
      if (l.find("release_request_by_teid : cannot find the mapped ,") != std::string::npos) releaseLines.push_back(l);
    EXPECT_EQ(releaseLines, c.line != nullptr ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  }
}

TEST_F(TunnelsTest, SetupWithEqualForwardingTeidsKeepsTheS1Tunnel) {
  TunnelItem i = item(5, 0x100, sgwA_.address(), 0x900);
  i.dlFlag = i.ulFlag = 1;
  i.dlAddr = i.ulAddr = peerX_.address();
  i.dlTeid = i.ulTeid = 0x55;
  request(upcoretest::gtpSetupReq(1, {i}), upcore::gtp_setup_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 1, 1, 5, 1, 255}));
  EXPECT_TRUE(lines_.has("Failure : gtp_fwd_setup_request_by_teid "));
  EXPECT_EQ(upcore::gtp_find_teid(0, 0x100), 0);
}

// A bearer holds one forwarding tunnel, the one its latest set-up named: UE 0 is a UE like any
// other, and a second forwarding item of the same UE and E-RAB replaces the first (with its
// line), towards the same peer or another, whatever the UE's number; the peer entry the first
// held alone is freed. A release then leaves no tunnel of the bearer, and a release of a tunnel
// not there has its own line.
TEST_F(TunnelsTest, ABearersSecondForwardingItemReplacesItsFirst) {
  for (std::uint16_t ue : {0, 6, 300}) {
    for (bool samePeer : {true, false}) {
      SCOPED_TRACE(std::to_string(ue) + (samePeer ? ", same peer" : ", another peer"));
      upcore::clearTunnelTables();
      const Bytes ok{static_cast<std::uint8_t>(ue >> 8), static_cast<std::uint8_t>(ue), 1, 5, 1, 0};
      TunnelItem f;
      f.rab = 5;
      f.dlFlag = 1;
      f.dlAddr = peerX_.address();
      f.dlTeid = 0x70;
      lines_.clear();
      request(upcoretest::gtpFwdConfigReq(ue, 1, {f}), upcore::gtp_datafwdconf_request_handler);
      EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), ok);
      EXPECT_TRUE(lines_.all().empty());
      f.dlTeid = 0x72;
      if (!samePeer) f.dlAddr = peerY_.address();
      request(upcoretest::gtpFwdConfigReq(ue, 1, {f}), upcore::gtp_datafwdconf_request_handler);
      EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), ok);
      char line[200];
      std::snprintf(line, sizeof line,
                    "UE %d E-RAB 5: a forwarding set-up replaces the bearer's forwarding tunnel of before (DL 0x%x TEID 0x70, "
                    "UL 0x0 TEID 0x0)\n",
                    ue, peerX_.address());
      EXPECT_EQ(lines_.all(), std::vector<std::string>{line});
      int enb = 0, slot = 0;
      ASSERT_EQ(upcore::gtp_find_gtpfwdinfo_with_ueid(ue, 1, enb, slot), 0);
      EXPECT_EQ(upcore::gstGtpFwdInfo[enb][slot].u32DlFwdTeid, 0x72u);
      EXPECT_EQ(upcore::gstGtpFwdInfo[enb][slot].u32DlPeerAddr, f.dlAddr);
      EXPECT_EQ(upcore::gtp_find_enb_index(peerX_.address()) >= 0, samePeer) << "the first peer's entry, idle, is freed";
      request(upcoretest::gtpFwdConfigReq(ue, 0, {f}), upcore::gtp_datafwdconf_request_handler);
      EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), ok);
      EXPECT_EQ(upcore::gtp_find_gtpfwdinfo_with_ueid(ue, 1, enb, slot), -1) << "a tunnel of the bearer is left";
      EXPECT_EQ(upcore::gtp_find_enb_index(f.dlAddr), -1);
      f.rab = 6;
      lines_.clear();
      request(upcoretest::gtpFwdConfigReq(ue, 0, {f}), upcore::gtp_datafwdconf_request_handler);
      EXPECT_EQ(lines_.count("[ERROR]gtp_datafwdconf_request_handler[REL]:UeId=[" + std::to_string(ue) + "] u8RabIndex[6] \n"), 1u);
    }
  }
}

// A set-up item's forwarding TEID that a forwarding tunnel holds already for the same direction
// refuses the item; the same TEID in the other direction, or in a direction the item does not
// set up, does not.
TEST_F(TunnelsTest, SetupWithAForwardingTeidOfAnotherTunnelIsRefused) {
  struct Case {
    const char* what;
    std::uint8_t dlFlag, ulFlag;
    std::uint32_t dlTeid, ulTeid;
    std::uint8_t result;
  } cases[] = {
      {"the DL TEID of another tunnel's DL", 1, 0, 0x70, 0x99, 255},
      {"the UL TEID of another tunnel's UL", 0, 1, 0x99, 0x71, 255},
      {"the other tunnel's UL TEID as DL", 1, 0, 0x71, 0x99, 0},
      {"the other tunnel's DL TEID as UL", 0, 1, 0x99, 0x70, 0},
      {"the other tunnel's DL TEID in a DL field not set up", 0, 1, 0x70, 0x98, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::clearTunnelTables();
    TunnelItem first = item(5, 0x100, sgwA_.address(), 0x900);
    first.dlFlag = first.ulFlag = 1;
    first.dlAddr = first.ulAddr = peerX_.address();
    first.dlTeid = 0x70;
    first.ulTeid = 0x71;
    request(upcoretest::gtpSetupReq(1, {first}), upcore::gtp_setup_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 1, 1, 5, 1, 0}));
    TunnelItem i = item(6, 0x101, sgwA_.address(), 0x901);
    i.dlFlag = c.dlFlag;
    i.ulFlag = c.ulFlag;
    i.dlAddr = i.ulAddr = peerX_.address();
    i.dlTeid = c.dlTeid;
    i.ulTeid = c.ulTeid;
    request(upcoretest::gtpSetupReq(2, {i}), upcore::gtp_setup_request_handler);
    EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 2, 1, 6, 2, c.result}));
  }
}

// The TEID pair check of a set-up item compares only the directions it sets up: a DL-only
// item whose unused UL TEID field repeats the DL TEID is a good item.
TEST_F(TunnelsTest, SetupWithOneForwardingDirectionIgnoresTheOtherTeidField) {
  TunnelItem i = item(5, 0x100, sgwA_.address(), 0x900);
  i.dlFlag = 1;
  i.dlAddr = peerX_.address();
  i.dlTeid = i.ulTeid = 0x55;
  request(upcoretest::gtpSetupReq(1, {i}), upcore::gtp_setup_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 1, 1, 5, 1, 0}));
  bool dl = false, ul = false;
  EXPECT_EQ(upcore::gtp_fwd_find_target_teid(0, 0x55, dl, ul), 0);
  EXPECT_TRUE(dl);
  EXPECT_FALSE(ul);
}

// A peer eNB's entry lives while any of its tunnels does: with two DL-only forwarding tunnels
// towards it (it never had a UL one), releasing one keeps the other forwarding.
TEST_F(TunnelsTest, APeerEntryOutlivesAllButItsLastForwardingTunnel) {
  auto dlOnly = [&](std::uint8_t rab, std::uint32_t teid) {
    TunnelItem f;
    f.rab = rab;
    f.rb = static_cast<std::uint8_t>(rab - 4);
    f.dlFlag = 1;
    f.dlAddr = peerX_.address();
    f.dlTeid = teid;
    return f;
  };
  request(upcoretest::gtpFwdConfigReq(2, 1, {dlOnly(5, 0x700), dlOnly(6, 0x702)}), upcore::gtp_datafwdconf_request_handler);
  ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 2, 2, 5, 1, 0, 6, 2, 0}));
  request(upcoretest::gtpFwdConfigReq(2, 2, {dlOnly(5, 0x700)}), upcore::gtp_datafwdconf_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 2, 1, 5, 1, 0}));
  EXPECT_EQ(upcore::gtp_find_enb_index(peerX_.address()), 0);
  Bytes sdu(3, 0x22);
  upcore::gtp_send_dl_fwd_data_handler(upcore::fwdDescriptor(2, 2, false, 0, 3), sdu.data());
  Bytes got;
  ASSERT_TRUE(peerX_.receive(got));
  EXPECT_EQ(got, (Bytes{0x30, 255, 0, 3, 0, 0, 0x07, 0x02, 0x22, 0x22, 0x22}));
  request(upcoretest::gtpFwdConfigReq(2, 2, {dlOnly(6, 0x702)}), upcore::gtp_datafwdconf_request_handler);
  EXPECT_EQ(upcore::gtp_find_enb_index(peerX_.address()), -1);
}

// A bearer whose DL and UL forwarding peers differ counts its DL tunnel on the DL peer's entry
// and its UL tunnel (and its slot) on the UL peer's entry; its release gives each count back
// where it was taken. So no entry outlives the bearer, and round after round with a new DL peer
// (one more than there are entries) finds entries free, through either request.
TEST_F(TunnelsTest, ForwardingToApartDlAndUlPeersLeavesNoEntryBehind) {
  struct Case {
    const char* what;
    bool forwardingItem;
  } cases[] = {{"set-up item and S1-U release", false}, {"forwarding item set-up and release", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::clearTunnelTables();
    for (int round = 0; round <= upcore::kMaxPeerEnb; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      TunnelItem i = item(5, 0x100, sgwA_.address(), 0x900);
      i.dlFlag = i.ulFlag = 1;
      i.dlAddr = 0x0a000200u + static_cast<std::uint32_t>(round);
      i.dlTeid = 0x70;
      i.ulAddr = peerY_.address();
      i.ulTeid = 0x71;
      if (c.forwardingItem) {
        request(upcoretest::gtpFwdConfigReq(2, 1, {i}), upcore::gtp_datafwdconf_request_handler);
        ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 2, 1, 5, 1, 0}));
        request(upcoretest::gtpFwdConfigReq(2, 2, {i}), upcore::gtp_datafwdconf_request_handler);
        ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 2, 1, 5, 1, 0}));
      } else {
        request(upcoretest::gtpSetupReq(2, {i}), upcore::gtp_setup_request_handler);
        ASSERT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 2, 1, 5, 1, 0}));
        request(upcoretest::gtpReleaseReq(2, {i}), upcore::gtp_release_request_handler);
        ASSERT_EQ(lastCnf(upcore::GtpReleaseCnf), (Bytes{0, 2, 1, 5, 1, 0}));
      }
    }
    for (int e = 0; e < upcore::kMaxPeerEnb; ++e)
      EXPECT_EQ(upcore::gstENbInfo[e].used, 0) << "peer entry " << e << " is held: DL count "
                                               << upcore::gstENbInfo[e].s32DlTunnelCnt << ", UL count "
                                               << upcore::gstENbInfo[e].s32UlTunnelCnt;
  }
}

// Two bearers of UE 2 whose tunnels share a peer entry: releasing the first leaves the entry
// with the second's counts only, and the second forwards on towards its peer; releasing it too
// frees every entry.
TEST_F(TunnelsTest, ReleasingOneOfTwoBearersOnAPeerEntryKeepsTheOtherForwarding) {
  auto bearer = [](std::uint8_t rab, std::uint32_t dlAddr, std::uint32_t ulAddr) {
    TunnelItem f;
    f.rab = rab;
    f.rb = static_cast<std::uint8_t>(rab - 4);
    f.dlFlag = dlAddr != 0;
    f.dlAddr = dlAddr;
    f.dlTeid = 0x700u + rab;
    f.ulFlag = ulAddr != 0;
    f.ulAddr = ulAddr;
    f.ulTeid = 0x7100u + rab;
    return f;
  };
  const std::uint32_t x = peerX_.address(), y = peerY_.address();
  struct Case {
    const char* what;
    TunnelItem first, second;
  } cases[] = {
      {"a UL-only and a DL-only bearer towards one peer", bearer(5, 0, x), bearer(6, x, 0)},
      {"a DL-only bearer beside a bearer of both directions", bearer(5, x, 0), bearer(6, x, x)},
      {"a DL-only bearer towards the UL peer of a bearer with apart peers", bearer(5, x, y), bearer(6, y, 0)},
      {"two bearers with the same apart peers", bearer(5, x, y), bearer(6, x, y)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::clearTunnelTables();
    request(upcoretest::gtpFwdConfigReq(2, 1, {c.first, c.second}), upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 2, 2, 5, 1, 0, 6, 2, 0}));
    request(upcoretest::gtpFwdConfigReq(2, 2, {c.first}), upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 2, 1, 5, 1, 0}));
    const int dlKept = upcore::gtp_find_enb_index(c.second.dlAddr);
    const int ulKept = c.second.ulFlag != 0 ? upcore::gtp_find_enb_index(c.second.ulAddr) : dlKept;
    if (dlKept < 0 || ulKept < 0) {
      ADD_FAILURE() << "a peer entry of the second bearer is gone";
      continue;
    }
    EXPECT_EQ(upcore::gstENbInfo[dlKept].s32DlTunnelCnt, 1);
    EXPECT_EQ(upcore::gstENbInfo[ulKept].s32UlTunnelCnt, c.second.ulFlag);
    Bytes sdu(3, 0x22);
    std::map<std::uint32_t, std::vector<Bytes>> expected;
    upcore::gtp_send_dl_fwd_data_handler(upcore::fwdDescriptor(2, 2, false, 0, 3), sdu.data());
    expected[c.second.dlAddr].push_back(Bytes{0x30, 255, 0, 3, 0, 0, 0x07, 0x06, 0x22, 0x22, 0x22});
    if (c.second.ulFlag != 0) {
      upcore::gtp_send_ul_fwd_data_handler(upcore::fwdDescriptor(2, 2, false, 0, 3), sdu.data());
      expected[c.second.ulAddr].push_back(Bytes{0x30, 255, 0, 3, 0, 0, 0x71, 0x06, 0x22, 0x22, 0x22});
    }
    for (const UdpPeer* peer : {&peerX_, &peerY_}) {
      if (expected.count(peer->address()) == 0) continue;  // not a peer eNB: it gets no closing echo answer
      EXPECT_EQ(answersTo(*peer), expected[peer->address()]) << "the second bearer's forwarded SDUs";
    }
    request(upcoretest::gtpFwdConfigReq(2, 2, {c.second}), upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 2, 1, 6, 2, 0}));
    for (int e = 0; e < upcore::kMaxPeerEnb; ++e) EXPECT_EQ(upcore::gstENbInfo[e].used, 0) << "peer entry " << e;
  }
}

// An item whose UL side is refused (no entry left for its UL peer) after its DL side was
// counted holds nothing: the DL count goes back and the DL peer's entry, taken for this item,
// is free for the next peer. Through either request.
TEST_F(TunnelsTest, AnItemRefusedOnItsUlSideKeepsNoDlEntry) {
  auto dlOnly = [](std::uint8_t rab, std::uint32_t addr) {
    TunnelItem f;
    f.rab = rab;
    f.rb = static_cast<std::uint8_t>(rab - 4);
    f.dlFlag = 1;
    f.dlAddr = addr;
    f.dlTeid = 0x700u + rab;
    return f;
  };
  for (bool forwardingItem : {false, true}) {
    SCOPED_TRACE(forwardingItem ? "forwarding item" : "set-up item");
    upcore::clearTunnelTables();
    std::vector<TunnelItem> others;
    for (int e = 0; e + 1 < upcore::kMaxPeerEnb; ++e)
      others.push_back(dlOnly(static_cast<std::uint8_t>(10 + e), 0x0a000300u + static_cast<std::uint32_t>(e)));
    request(upcoretest::gtpFwdConfigReq(3, 1, others), upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf).at(2), upcore::kMaxPeerEnb - 1);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf).back(), 0);
    TunnelItem i = item(5, 0x100, sgwA_.address(), 0x900);
    i.dlFlag = i.ulFlag = 1;
    i.dlAddr = peerX_.address();
    i.dlTeid = 0x70;
    i.ulAddr = peerY_.address();
    i.ulTeid = 0x71;
    if (forwardingItem) {
      request(upcoretest::gtpFwdConfigReq(2, 1, {i}), upcore::gtp_datafwdconf_request_handler);
      EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 2, 1, 5, 1, 255}));
    } else {
      request(upcoretest::gtpSetupReq(2, {i}), upcore::gtp_setup_request_handler);
      EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 2, 1, 5, 1, 255}));
      EXPECT_TRUE(lines_.has("Failure[UL] :gtp_fwd_ip_check_old_ip_address: not find SgwIndex"));
    }
    EXPECT_EQ(upcore::gtp_find_enb_index(peerX_.address()), -1) << "the refused item's DL peer holds an entry";
    request(upcoretest::gtpFwdConfigReq(4, 1, {dlOnly(5, peerY_.address())}), upcore::gtp_datafwdconf_request_handler);
    EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 4, 1, 5, 1, 0})) << "no entry left for a new peer";
  }
}

// A peer entry whose forwarding block is full refuses the next bearer on either side. The
// set-up item says which side found no slot; the forwarding item refuses without a line.
TEST_F(TunnelsTest, AFullForwardingBlockRefusesTheItemWithItsSideLineOnlyForTheSetupItem) {
  struct Case {
    const char* name;
    bool forwardingItem, dlSide;
    const char* line;  // nullptr: none of the two lines
  };
  const Case cases[] = {
      {"set-up item, DL side", false, true, "Failure[DL] :gtp_fwd_teid_check: not find TeidIndex"},
      {"set-up item, UL side", false, false, "Failure[UL] :gtp_fwd_teid_check: not find TeidIndex"},
      {"forwarding item, DL side", true, true, nullptr},
      {"forwarding item, UL side", true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    upcore::clearTunnelTables();
    lines_.clear();
    TunnelItem first;
    first.rab = 10;
    first.rb = 6;
    first.dlFlag = first.ulFlag = 1;
    first.dlAddr = first.ulAddr = peerX_.address();
    first.dlTeid = 0x700;
    first.ulTeid = 0x701;
    request(upcoretest::gtpFwdConfigReq(3, 1, {first}), upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 3, 1, 10, 6, 0}));
    const int enb = upcore::gtp_find_enb_index(peerX_.address());
    ASSERT_GE(enb, 0);
    for (int slot = 1; slot < upcore::kFwdPerEnb; ++slot) {  // the rest of the block held by other bearers
      upcore::GtpFwdInfo& f = upcore::gstGtpFwdInfo[enb][slot];
      f.bUsedFlag = 1;
      f.u16UeId = 900;
      f.u8RabIndex = static_cast<std::uint8_t>(slot % 200);
    }
    TunnelItem i = item(5, 0x100, sgwA_.address(), 0x900);
    (c.dlSide ? i.dlFlag : i.ulFlag) = 1;
    (c.dlSide ? i.dlAddr : i.ulAddr) = peerX_.address();
    (c.dlSide ? i.dlTeid : i.ulTeid) = 0x70;
    if (c.forwardingItem) {
      request(upcoretest::gtpFwdConfigReq(2, 1, {i}), upcore::gtp_datafwdconf_request_handler);
      EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 2, 1, 5, 1, 255}));
    } else {
      request(upcoretest::gtpSetupReq(2, {i}), upcore::gtp_setup_request_handler);
      EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 2, 1, 5, 1, 255}));
    }
    for (const char* side : {"Failure[DL] :gtp_fwd_teid_check: not find TeidIndex",
                             "Failure[UL] :gtp_fwd_teid_check: not find TeidIndex"}) {
      const bool expected = c.line != nullptr && std::string(side) == c.line;
      EXPECT_EQ(lines_.has(side), expected) << side;
    }
  }
}

TEST_F(TunnelsTest, ReconfigurationMovesTheSgwOnlyWhenAsked) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  request(upcoretest::gtpReconfReq(1, {{5, 1, 0, sgwB_.address(), 0x777}}), upcore::gtp_reconfig_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpReconfCnf), (Bytes{0, 1, 1, 5, 1, 0}));
  EXPECT_EQ(upcore::gstGtpInfo[0][0].u32SGwTeid, 0x900u);
  request(upcoretest::gtpReconfReq(1, {{5, 1, 1, sgwB_.address(), 0x777}}), upcore::gtp_reconfig_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpReconfCnf), (Bytes{0, 1, 1, 5, 1, 0})) << "the move is confirmed";
  EXPECT_EQ(upcore::gstGtpInfo[0][0].u32SGwTeid, 0x777u);
  EXPECT_EQ(upcore::gstGtpInfo[0][0].u32SGwIpAddr, sgwB_.address());
  EXPECT_EQ(upcore::gtp_find_sgw_index(sgwB_.address()), 0);
  // The tunnel's SGW side is the new one's: a set-up of another UE on it is a duplicate.
  request(upcoretest::gtpSetupReq(2, {item(5, 0x200, sgwB_.address(), 0x777)}), upcore::gtp_setup_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 2, 1, 5, 1, 255}));
  request(upcoretest::gtpReconfReq(1, {{6, 1, 1, sgwB_.address(), 0x777}}), upcore::gtp_reconfig_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpReconfCnf).at(5), 255);  // E-RAB mismatch
  request(upcoretest::gtpReconfReq(1, {{5, 9, 1, sgwB_.address(), 0x777}}), upcore::gtp_reconfig_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpReconfCnf).at(5), 255);  // no tunnel of that RB
}

// A forwarding release that names the bearer's tunnel of before, which a later set-up replaced
// (a UE handed straight back), succeeds and leaves the bearer forwarding on the new tunnel, with
// a line naming the TEIDs released (0 for a direction the item does not name, whatever its TEID
// field holds) and those the bearer forwards on.
TEST_F(TunnelsTest, AReleaseOfAReplacedForwardingTunnelSaysWhichTheBearerForwardsOn) {
  struct Case {
    const char* what;
    std::uint8_t dlFlag, ulFlag;
    const char* line;
  } cases[] = {
      {"both directions named", 1, 1,
       "UE 6 E-RAB 5: the forwarding tunnel released (DL TEID 0x70, UL TEID 0x71) was replaced by a later set-up; the bearer "
       "forwards on (DL TEID 0x72, UL TEID 0x73)\n"},
      {"the DL alone named", 1, 0,
       "UE 6 E-RAB 5: the forwarding tunnel released (DL TEID 0x70, UL TEID 0x0) was replaced by a later set-up; the bearer "
       "forwards on (DL TEID 0x72, UL TEID 0x73)\n"},
      {"the UL alone named", 0, 1,
       "UE 6 E-RAB 5: the forwarding tunnel released (DL TEID 0x0, UL TEID 0x71) was replaced by a later set-up; the bearer "
       "forwards on (DL TEID 0x72, UL TEID 0x73)\n"},
  };
  const Bytes ok{0, 6, 1, 5, 1, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::clearTunnelTables();
    TunnelItem f;
    f.dlFlag = f.ulFlag = 1;
    f.dlAddr = f.ulAddr = peerX_.address();
    f.dlTeid = 0x70;
    f.ulTeid = 0x71;
    request(upcoretest::gtpFwdConfigReq(6, 1, {f}), upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), ok);
    TunnelItem later = f;
    later.dlTeid = 0x72;
    later.ulTeid = 0x73;
    request(upcoretest::gtpFwdConfigReq(6, 1, {later}), upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), ok);
    TunnelItem old = f;
    old.dlFlag = c.dlFlag;
    old.ulFlag = c.ulFlag;
    lines_.clear();
    request(upcoretest::gtpFwdConfigReq(6, 0, {old}), upcore::gtp_datafwdconf_request_handler);
    EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), ok);
    EXPECT_EQ(lines_.all(), std::vector<std::string>{c.line});
    int enb = 0, slot = 0;
    ASSERT_EQ(upcore::gtp_find_gtpfwdinfo_with_ueid(6, 1, enb, slot), 0) << "the bearer's tunnel was released";
    EXPECT_EQ(upcore::gstGtpFwdInfo[enb][slot].u32DlFwdTeid, 0x72u);
    EXPECT_EQ(upcore::gstGtpFwdInfo[enb][slot].u32UlFwdTeid, 0x73u);
  }
}

// A set-up item whose forwarding TEIDs are those of the bearer's own forwarding tunnel of before
// (set up by a forwarding item) is no duplicate: the tunnel is replaced with its line and the
// item confirmed, for any UE and E-RAB; the same TEIDs in another bearer's item are refused.
TEST_F(TunnelsTest, ASetUpOnTheTeidsOfTheBearersOwnForwardingTunnelReplacesIt) {
  const struct {
    std::uint16_t ue;
    std::uint8_t rab;
  } bearers[] = {{6, 5}, {5, 6}, {300, 7}};
  for (const auto& b : bearers) {
    SCOPED_TRACE(std::to_string(b.ue) + "/" + std::to_string(b.rab));
    upcore::clearTunnelTables();
    TunnelItem f;
    f.rab = b.rab;
    f.dlFlag = 1;
    f.dlAddr = peerX_.address();
    f.dlTeid = 0x70;
    request(upcoretest::gtpFwdConfigReq(b.ue, 1, {f}), upcore::gtp_datafwdconf_request_handler);
    const Bytes ok{static_cast<std::uint8_t>(b.ue >> 8), static_cast<std::uint8_t>(b.ue), 1, b.rab,
                   static_cast<std::uint8_t>(b.rab - 4), 0};
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{ok[0], ok[1], 1, b.rab, 1, 0}));
    TunnelItem i = item(b.rab, 0x100, sgwA_.address(), 0x900);
    i.dlFlag = 1;
    i.dlAddr = peerX_.address();
    i.dlTeid = 0x70;
    lines_.clear();
    request(upcoretest::gtpSetupReq(b.ue, {i}), upcore::gtp_setup_request_handler);
    EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), ok);
    char line[200];
    std::snprintf(line, sizeof line,
                  "UE %d E-RAB %d: a forwarding set-up replaces the bearer's forwarding tunnel of before (DL 0x%x TEID 0x70, "
                  "UL 0x0 TEID 0x0)\n",
                  b.ue, b.rab, peerX_.address());
    EXPECT_EQ(lines_.count(line), 1u);
    EXPECT_EQ(upcore::gtp_find_teid(0, 0x100), 0);
    // Another bearer's item on the same TEID is a duplicate.
    TunnelItem other = item(static_cast<std::uint8_t>(b.rab + 1), 0x101, sgwA_.address(), 0x901);
    other.dlFlag = 1;
    other.dlAddr = peerX_.address();
    other.dlTeid = 0x70;
    request(upcoretest::gtpSetupReq(b.ue, {other}), upcore::gtp_setup_request_handler);
    EXPECT_EQ(lastCnf(upcore::GtpSetupCnf).back(), 255);
  }
}

// A forwarding direction whose peer has an entry already (for the other direction) takes that
// entry, and the entry then holds the peer's address for both directions.
TEST_F(TunnelsTest, AForwardingDirectionThatFindsItsPeersEntryRecordsTheAddressThere) {
  const struct {
    const char* what;
    bool firstDl;
  } cases[] = {{"UL after the DL", true}, {"DL after the UL", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::clearTunnelTables();
    TunnelItem first, second;
    first.rab = 5;
    second.rab = 6;
    (c.firstDl ? first.dlFlag : first.ulFlag) = 1;
    (c.firstDl ? second.ulFlag : second.dlFlag) = 1;
    first.dlAddr = first.ulAddr = second.dlAddr = second.ulAddr = peerX_.address();
    first.dlTeid = first.ulTeid = 0x70;
    second.dlTeid = second.ulTeid = 0x71;
    request(upcoretest::gtpFwdConfigReq(3, 1, {first}), upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 3, 1, 5, 1, 0}));
    request(upcoretest::gtpFwdConfigReq(3, 1, {second}), upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 3, 1, 6, 1, 0}));
    const int e = upcore::gtp_find_enb_index(peerX_.address());
    ASSERT_EQ(e, 0);
    EXPECT_EQ(upcore::gstENbInfo[1].used, 0) << "a second entry for the same peer";
    const upcore::ENbInfo& entry = upcore::gstENbInfo[e];
    EXPECT_EQ(entry.bDlAddrValid, 1);
    EXPECT_EQ(entry.u32DlPeerAddr, peerX_.address());
    EXPECT_EQ(entry.bUlAddrValid, 1);
    EXPECT_EQ(entry.u32UlPeerAddr, peerX_.address());
    EXPECT_EQ(entry.s32DlTunnelCnt, 1);
    EXPECT_EQ(entry.s32UlTunnelCnt, 1);
  }
}

// A forwarding release whose item gives a direction TEID 0 names no tunnel by it: the bearer's
// tunnel is released when the TEIDs it does give are the tunnel's (or it gives none), without
// the line of a replaced tunnel.
TEST_F(TunnelsTest, AForwardingReleaseWithATeidOf0ReleasesTheBearersTunnel) {
  const struct {
    const char* what;
    std::uint32_t dlTeid, ulTeid;
  } cases[] = {{"the DL TEID given", 0x72, 0}, {"the UL TEID given", 0, 0x73}, {"none given", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::clearTunnelTables();
    TunnelItem f;
    f.dlFlag = f.ulFlag = 1;
    f.dlAddr = f.ulAddr = peerX_.address();
    f.dlTeid = 0x72;
    f.ulTeid = 0x73;
    request(upcoretest::gtpFwdConfigReq(6, 1, {f}), upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 6, 1, 5, 1, 0}));
    f.dlTeid = c.dlTeid;
    f.ulTeid = c.ulTeid;
    lines_.clear();
    request(upcoretest::gtpFwdConfigReq(6, 0, {f}), upcore::gtp_datafwdconf_request_handler);
    EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 6, 1, 5, 1, 0}));
    EXPECT_TRUE(lines_.all().empty()) << lines_.all().front();
    int enb = 0, slot = 0;
    EXPECT_EQ(upcore::gtp_find_gtpfwdinfo_with_ueid(6, 1, enb, slot), -1) << "the bearer's tunnel is left";
    EXPECT_EQ(upcore::gtp_find_enb_index(peerX_.address()), -1);
  }
}

// The line of a forwarding tunnel replaced by a later set-up names the peer and TEID of each
// direction the tunnel had, and 0 for a direction it did not have.
TEST_F(TunnelsTest, AReplacedForwardingTunnelsLineNamesOnlyTheDirectionsItHad) {
  const struct {
    const char* what;
    std::uint8_t dlFlag, ulFlag;
    const char* format;
  } cases[] = {
      {"UL alone", 0, 1, "(DL 0x0 TEID 0x0, UL 0x%x TEID 0x71)\n"},
      {"DL alone", 1, 0, "(DL 0x%x TEID 0x70, UL 0x0 TEID 0x0)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::clearTunnelTables();
    TunnelItem f;
    f.dlFlag = c.dlFlag;
    f.ulFlag = c.ulFlag;
    f.dlAddr = f.ulAddr = peerX_.address();
    f.dlTeid = 0x70;
    f.ulTeid = 0x71;
    request(upcoretest::gtpFwdConfigReq(6, 1, {f}), upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 6, 1, 5, 1, 0}));
    f.dlTeid = 0x72;
    f.ulTeid = 0x73;
    lines_.clear();
    request(upcoretest::gtpFwdConfigReq(6, 1, {f}), upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 6, 1, 5, 1, 0}));
    char tail[80];
    std::snprintf(tail, sizeof tail, c.format, peerX_.address());
    const std::string line = std::string("UE 6 E-RAB 5: a forwarding set-up replaces the bearer's forwarding tunnel of before ") + tail;
    EXPECT_EQ(lines_.all(), std::vector<std::string>{line});
  }
}

// A forwarding item refused (every peer entry taken by another peer) is confirmed as failed and
// has its line naming the UE and the item's E-RAB.
TEST_F(TunnelsTest, ARefusedForwardingSetUpNamesItsUeAndERab) {
  for (std::uint16_t ue = 1; ue <= upcore::kMaxPeerEnb; ++ue) {
    TunnelItem f;
    f.dlFlag = 1;
    f.dlAddr = upcoretest::testAddress(200 + ue);
    f.dlTeid = 0x70;
    request(upcoretest::gtpFwdConfigReq(ue, 1, {f}), upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf).back(), 0) << "peer " << ue;
  }
  TunnelItem f;
  f.rab = 13;
  f.rb = 9;
  f.dlFlag = 1;
  f.dlAddr = peerX_.address();
  f.dlTeid = 0x71;
  lines_.clear();
  request(upcoretest::gtpFwdConfigReq(300, 1, {f}), upcore::gtp_datafwdconf_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{1, 44, 1, 13, 9, 255}));
  EXPECT_EQ(lines_.all(), std::vector<std::string>{"[ERROR]gtp_datafwdconf_request_handler[SET_UP]:UeId=[300] u8RabIndex[13] \n"});
}

// A bearer's forwarding tunnel of before is replaced wherever it lies: in the second peer entry,
// behind two other bearers' tunnels in its block.
TEST_F(TunnelsTest, ABearersTunnelOfBeforeIsReplacedWhereverItLies) {
  TunnelItem other;
  other.dlFlag = 1;
  other.dlAddr = peerY_.address();
  other.dlTeid = 0x60;
  request(upcoretest::gtpFwdConfigReq(7, 1, {other}), upcore::gtp_datafwdconf_request_handler);  // entry 0
  other.dlAddr = peerX_.address();
  other.dlTeid = 0x61;
  request(upcoretest::gtpFwdConfigReq(8, 1, {other}), upcore::gtp_datafwdconf_request_handler);  // entry 1, slot 0
  other.dlTeid = 0x62;
  request(upcoretest::gtpFwdConfigReq(9, 1, {other}), upcore::gtp_datafwdconf_request_handler);  // entry 1, slot 1
  TunnelItem f;
  f.dlFlag = 1;
  f.dlAddr = peerX_.address();
  f.dlTeid = 0x70;
  request(upcoretest::gtpFwdConfigReq(6, 1, {f}), upcore::gtp_datafwdconf_request_handler);  // entry 1, slot 2
  int enb = 0, slot = 0;
  ASSERT_EQ(upcore::gtp_find_gtpfwdinfo_with_ueid(6, 1, enb, slot), 0);
  ASSERT_EQ(enb, 1);
  ASSERT_EQ(slot, 2);
  f.dlTeid = 0x72;
  lines_.clear();
  request(upcoretest::gtpFwdConfigReq(6, 1, {f}), upcore::gtp_datafwdconf_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 6, 1, 5, 1, 0}));
  char line[200];
  std::snprintf(line, sizeof line,
                "UE 6 E-RAB 5: a forwarding set-up replaces the bearer's forwarding tunnel of before (DL 0x%x TEID 0x70, "
                "UL 0x0 TEID 0x0)\n",
                peerX_.address());
  EXPECT_EQ(lines_.all(), std::vector<std::string>{line});
  ASSERT_EQ(upcore::gtp_find_gtpfwdinfo_with_ueid(6, 1, enb, slot), 0);
  EXPECT_EQ(upcore::gstGtpFwdInfo[enb][slot].u32DlFwdTeid, 0x72u);
  int tunnels = 0;
  for (const auto& block : upcore::gstGtpFwdInfo)
    for (const auto& t : block) tunnels += t.bUsedFlag == 1 && t.u16UeId == 6 ? 1 : 0;
  EXPECT_EQ(tunnels, 1) << "the tunnel of before is left";
  for (std::uint16_t ue : {7, 8, 9}) EXPECT_EQ(upcore::gtp_find_gtpfwdinfo_with_ueid(ue, 1, enb, slot), 0) << "UE " << ue;
}

// A forwarding direction is asked for by its flag alone: a direction whose flag is clear is not
// set up, whatever its address and TEID fields hold (in the set-up item's layout and in the
// forwarding item's alike). Its peer gets no entry, and the other direction's entry counts no
// tunnel of it.
TEST_F(TunnelsTest, ADirectionWhoseFlagIsClearIsNotForwardedWhateverItsFieldsHold) {
  const struct {
    const char* what;
    bool forwardingItem, dlClear;
  } cases[] = {{"set-up item, UL flag clear", false, false},
               {"set-up item, DL flag clear", false, true},
               {"forwarding item, UL flag clear", true, false},
               {"forwarding item, DL flag clear", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    upcore::clearTunnelTables();
    TunnelItem i = item(5, 0x100, sgwA_.address(), 0x900);
    i.dlFlag = c.dlClear ? 0 : 1;
    i.ulFlag = c.dlClear ? 1 : 0;
    i.dlAddr = c.dlClear ? peerY_.address() : peerX_.address();
    i.ulAddr = c.dlClear ? peerX_.address() : peerY_.address();
    i.dlTeid = 0x70;
    i.ulTeid = 0x71;
    if (c.forwardingItem) {
      request(upcoretest::gtpFwdConfigReq(2, 1, {i}), upcore::gtp_datafwdconf_request_handler);
      ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, 2, 1, 5, 1, 0}));
    } else {
      request(upcoretest::gtpSetupReq(2, {i}), upcore::gtp_setup_request_handler);
      ASSERT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 2, 1, 5, 1, 0}));
    }
    EXPECT_EQ(upcore::gtp_find_enb_index(peerY_.address()), -1) << "the clear direction's peer has an entry";
    const int e = upcore::gtp_find_enb_index(peerX_.address());
    ASSERT_GE(e, 0) << "the flagged direction's peer has no entry";
    EXPECT_EQ(upcore::gstENbInfo[e].s32DlTunnelCnt, c.dlClear ? 0 : 1);
    EXPECT_EQ(upcore::gstENbInfo[e].s32UlTunnelCnt, c.dlClear ? 1 : 0);
  }
  upcore::clearTunnelTables();
}

// A request of two items takes each item whole in its place: the set-up makes both tunnels,
// the reconfiguration moves each to its own new SGW TEID, and the release frees both; each
// confirm names both items with success.
TEST_F(TunnelsTest, ARequestOfTwoItemsTakesEachWholeInItsPlace) {
  upcore::clearTunnelTables();
  const Bytes both{0, 2, 2, 5, 1, 0, 6, 2, 0};
  const TunnelItem first = item(5, 0x100, sgwA_.address(), 0x900), second = item(6, 0x101, sgwA_.address(), 0x901);
  request(upcoretest::gtpSetupReq(2, {first, second}), upcore::gtp_setup_request_handler);
  ASSERT_EQ(lastCnf(upcore::GtpSetupCnf), both);
  request(upcoretest::gtpReconfReq(2, {upcoretest::ReconfItem{5, 1, 1, sgwB_.address(), 0x950},
                                       upcoretest::ReconfItem{6, 2, 1, sgwB_.address(), 0x951}}),
          upcore::gtp_reconfig_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpReconfCnf), both);
  for (const auto& [rb, sgwTeid] : {std::pair<std::uint8_t, std::uint32_t>{1, 0x950}, {2, 0x951}}) {
    int sgw = 0, slot = 0;
    ASSERT_EQ(upcore::gtp_find_gtpinfo_with_ueid(2, rb, sgw, slot), 0) << "RB " << unsigned{rb};
    EXPECT_EQ(upcore::gstGtpInfo[sgw][slot].u32SGwTeid, sgwTeid) << "RB " << unsigned{rb};
    EXPECT_EQ(upcore::gstGtpInfo[sgw][slot].u32SGwIpAddr, sgwB_.address()) << "RB " << unsigned{rb};
  }
  request(upcoretest::gtpReleaseReq(2, {first, second}), upcore::gtp_release_request_handler);
  EXPECT_EQ(lastCnf(upcore::GtpReleaseCnf), both);
  for (std::uint8_t rb : {1, 2}) {
    int sgw = 0, slot = 0;
    EXPECT_NE(upcore::gtp_find_gtpinfo_with_ueid(2, rb, sgw, slot), 0) << "RB " << unsigned{rb} << " still has its tunnel";
  }
  for (int s = 0; s < upcore::kMaxSgw; ++s) EXPECT_EQ(upcore::gstSGwInfo[s].used, 0) << "SGW entry " << s;
  upcore::clearTunnelTables();
}

}  // namespace
}  // namespace gtputest
