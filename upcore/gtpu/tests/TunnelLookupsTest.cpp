// The tunnel tables' lookups at the edges of what they hold: entries and slots given back, the
// fields of a direction a tunnel does not forward, a peer entry that two directions share, the
// (UE, RB) keys of the whole range, and the clearing of the tables.
#include <set>
#include <utility>

#include "GtpuFixture.h"

namespace gtputest {
namespace {

using upcoretest::TunnelItem;

class TunnelLookupsTest : public GtpuFixture {
 protected:
  Bytes lastCnf(std::uint16_t sig) {
    auto all = cellcore_.of(sig);
    return all.empty() ? Bytes{} : all.back().payload;
  }
  // Forwarding of UE `ue`'s E-RAB `rab` (RB rab - 4) by the forwarding item: DL towards
  // `dlAddr` on `dlTeid` and UL towards `ulAddr` on `ulTeid`, a direction of address 0 not
  // forwarded (its flag clear, its fields 0).
  void forward(std::uint16_t ue, std::uint8_t rab, std::uint32_t dlAddr, std::uint32_t dlTeid, std::uint32_t ulAddr,
               std::uint32_t ulTeid) {
    request(upcoretest::gtpFwdConfigReq(ue, 1, {bearer(rab, dlAddr, dlTeid, ulAddr, ulTeid)}),
            upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, static_cast<std::uint8_t>(ue), 1, rab, static_cast<std::uint8_t>(rab - 4), 0}));
  }
  void endForwarding(std::uint16_t ue, std::uint8_t rab, std::uint32_t dlAddr, std::uint32_t dlTeid, std::uint32_t ulAddr,
                     std::uint32_t ulTeid) {
    request(upcoretest::gtpFwdConfigReq(ue, 2, {bearer(rab, dlAddr, dlTeid, ulAddr, ulTeid)}),
            upcore::gtp_datafwdconf_request_handler);
    ASSERT_EQ(lastCnf(upcore::GtpDataFwdConfigCnf), (Bytes{0, static_cast<std::uint8_t>(ue), 1, rab, static_cast<std::uint8_t>(rab - 4), 0}));
  }
  static TunnelItem bearer(std::uint8_t rab, std::uint32_t dlAddr, std::uint32_t dlTeid, std::uint32_t ulAddr,
                           std::uint32_t ulTeid) {
    TunnelItem f;
    f.rab = rab;
    f.rb = static_cast<std::uint8_t>(rab - 4);
    f.dlFlag = dlAddr != 0;
    f.dlAddr = dlAddr;
    f.dlTeid = dlTeid;
    f.ulFlag = ulAddr != 0;
    f.ulAddr = ulAddr;
    f.ulTeid = ulTeid;
    return f;
  }
};

// What a table holds once given back, or never set, is no answer of a lookup: an SGW entry freed
// by its last tunnel's release (its fields all 0 again) is found neither by its address nor by
// address 0, its bearer's tunnel not by its (UE, RB); a free forwarding slot beside one in use
// (UE 0, E-RAB 0, RB 0, TEIDs 0) is found by no forwarding lookup of those values; and the DL
// TEID field of a bearer that forwards its uplink only (0) names no tunnel, while its UL TEID
// does.
TEST_F(TunnelLookupsTest, NothingFreedOrUnsetIsFoundByALookup) {
  tunnel(3, 5, 1, 0x100, sgwA_, 0x900);
  ASSERT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 3, 1, 5, 1, 0}));
  ASSERT_EQ(upcore::gtp_find_sgw_index(sgwA_.address()), 0);
  TunnelItem released;
  released.enbTeid = 0x100;
  request(upcoretest::gtpReleaseReq(3, {released}), upcore::gtp_release_request_handler);
  ASSERT_EQ(lastCnf(upcore::GtpReleaseCnf), (Bytes{0, 3, 1, 5, 1, 0}));
  int sgw = -2, slot = -2;
  const struct {
    const char* lookup;
    int found;
  } sgwLookups[] = {{"the freed entry's address", upcore::gtp_find_sgw_index(sgwA_.address())},
                    {"address 0", upcore::gtp_find_sgw_index(0)},
                    {"the freed tunnel's (UE, RB)", upcore::gtp_find_gtpinfo_with_ueid(3, 1, sgw, slot)},
                    {"(UE 0, RB 0)", upcore::gtp_find_gtpinfo_with_ueid(0, 0, sgw, slot)},
                    {"the freed tunnel's eNB TEID in entry 0", upcore::gtp_find_teid(0, 0x100)},
                    {"eNB TEID 0 in entry 0", upcore::gtp_find_teid(0, 0)},
                    {"SGW TEID 0 in entry 0", upcore::gtp_find_teid_index_with_sgw_teid(0, 0)}};
  for (const auto& l : sgwLookups) EXPECT_EQ(l.found, -1) << l.lookup;
  EXPECT_FALSE(upcore::gtp_sgw_serves_bearer(0, 0, 0));
  int index = -2;
  EXPECT_EQ(upcore::gtp_ip_check(0, index), 0);

  forward(4, 6, 0, 0, peerX_.address(), 0x71);  // UL only: slot 0 of entry 0, slot 1 free
  ASSERT_EQ(upcore::gtp_find_enb_index(peerX_.address()), 0);
  bool dl = true, ul = true;
  EXPECT_EQ(upcore::gtp_fwd_find_target_teid(0, 0, dl, ul), -1) << "the UL-only bearer's DL TEID field";
  EXPECT_FALSE(dl || ul);
  EXPECT_EQ(upcore::gtp_fwd_find_target_teid(0, 0x71, dl, ul), 0);
  EXPECT_TRUE(ul && !dl);
  EXPECT_EQ(upcore::gtp_fwd_find_teid(0, 0, 0), -1) << "a free slot by (UE 0, E-RAB 0)";
  int enb = -2;
  EXPECT_EQ(upcore::gtp_find_gtpfwdinfo_with_ueid(0, 0, enb, slot), -1) << "a free slot by (UE 0, RB 0)";
  EXPECT_EQ(upcore::gtp_find_enb_index(0), -1) << "the DL address of a peer entry that has none";
  EXPECT_EQ(upcore::gtp_fwd_ip_check(0, index), 0);
}

// A peer eNB that is the UL forwarding peer of one bearer and the DL peer of another keeps its
// entry when the DL one ends: the UL tunnel still counted there is found by its TEID and by its
// bearer, and a new set-up towards the peer takes the same entry, none beside it.
TEST_F(TunnelLookupsTest, APeerWithUlTunnelsIsKeptWhenItsLastDlTunnelEnds) {
  forward(2, 5, peerX_.address(), 0x700, 0, 0);  // DL towards X: entry 0
  forward(3, 5, peerY_.address(), 0x800, peerX_.address(), 0x801);  // DL towards Y, UL towards X (entry 0)
  const int x = upcore::gtp_find_enb_index(peerX_.address());
  ASSERT_EQ(x, 0);
  ASSERT_EQ(upcore::gstENbInfo[x].s32UlTunnelCnt, 1);
  endForwarding(2, 5, peerX_.address(), 0x700, 0, 0);
  EXPECT_EQ(upcore::gstENbInfo[x].used, 1);
  EXPECT_EQ(upcore::gstENbInfo[x].s32DlTunnelCnt, 0);
  EXPECT_EQ(upcore::gstENbInfo[x].s32UlTunnelCnt, 1);
  EXPECT_EQ(upcore::gtp_find_enb_index(peerX_.address()), x);
  bool dl = false, ul = false;
  EXPECT_GE(upcore::gtp_fwd_find_target_teid(x, 0x801, dl, ul), 0);
  EXPECT_TRUE(ul);
  int enb = -1, slot = -1;
  ASSERT_EQ(upcore::gtp_find_gtpfwdinfo_with_ueid(3, 1, enb, slot), 0);
  EXPECT_EQ(enb, x);
  forward(4, 5, peerX_.address(), 0x900, 0, 0);
  EXPECT_EQ(upcore::gtp_find_enb_index(peerX_.address()), x);
  int entries = 0;
  for (const upcore::ENbInfo& e : upcore::gstENbInfo) entries += e.used;
  EXPECT_EQ(entries, 2) << "X and Y, no second entry for X";
}

// The (UE, RB) lookup of S1-U tunnels finds each pair's own tunnel across the range of both
// fields: UEs 0, 1, 255, 256, 257 and 65535, RB ids 0, 1, 127, 128 and 255, each pair a
// tunnel of its own TEIDs (and of its own E-RAB of the UE).
TEST_F(TunnelLookupsTest, EveryUeAndRbPairHasAKeyOfItsOwn) {
  const std::uint16_t ues[] = {0, 1, 255, 256, 257, 65535};
  const std::uint8_t rbs[] = {0, 1, 127, 128, 255};
  std::uint32_t teid = 0x1000;
  for (std::uint16_t ue : ues) {
    std::uint8_t rab = 5;
    for (std::uint8_t rb : rbs) {
      tunnel(ue, rab++, rb, teid, sgwA_, teid);
      ASSERT_EQ(lastCnf(upcore::GtpSetupCnf).back(), 0) << "UE " << ue << " RB " << int{rb};
      ++teid;
    }
  }
  teid = 0x1000;
  std::set<int> slots;
  for (std::uint16_t ue : ues) {
    for (std::uint8_t rb : rbs) {
      int sgw = -1, slot = -1;
      ASSERT_EQ(upcore::gtp_find_gtpinfo_with_ueid(ue, rb, sgw, slot), 0) << "UE " << ue << " RB " << int{rb};
      EXPECT_EQ(upcore::gstGtpInfo[sgw][slot].u32ENbTeid, teid) << "UE " << ue << " RB " << int{rb};
      slots.insert(slot);
      ++teid;
    }
  }
  EXPECT_EQ(slots.size(), std::size(ues) * std::size(rbs));
}

// A set-up refused as the duplicate of a tunnel names that tunnel in its lines, wherever it
// lies: here one of the second SGW's entry (positions from 576 on in the tables' order).
TEST_F(TunnelLookupsTest, ADuplicatesLinesNameTheTunnelOfTheSecondSgw) {
  tunnel(1, 5, 1, 0x100, sgwA_, 0x900);
  tunnel(3, 5, 1, 0x200, sgwB_, 0x902);
  ASSERT_EQ(upcore::gtp_find_sgw_index(sgwB_.address()), 1);
  ASSERT_EQ(upcore::gtp_find_teid(1, 0x200), 0);
  lines_.clear();
  tunnel(2, 6, 2, 0x200, sgwA_, 0x905);  // the eNB side of UE 3's tunnel
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 2, 1, 6, 2, 255}));
  EXPECT_TRUE(lines_.has("gtp_setup_request_by_teid:UeId[2],Request sGwTeid[2309]eNbTeid[512], config sGwTeid[2306]eNbTeid[512] \n"));
  EXPECT_TRUE(lines_.has("Error: gtp_setup_request_by_teid:UeId[2],Request sGwTeid[2309]eNbTeid[512], config "
                         "sGwTeid[2306]eNbTeid[512] *** Config UEID 3 \n"));
}

// Clearing the tables clears each of them to its last entry (the SGW entries, the tunnels of
// every SGW, the peer entries, the forwarding slots of every peer), and no more: under the
// sanitizers a clear past a table's end is an error.
TEST_F(TunnelLookupsTest, ClearingTheTablesClearsEachToItsLastEntry) {
  upcore::gstSGwInfo[upcore::kMaxSgw - 1].used = 1;
  upcore::gstGtpInfo[upcore::kMaxSgw - 1][upcore::kTunnelsPerSgw - 1].bUsedFlag = 1;
  upcore::gstENbInfo[upcore::kMaxPeerEnb - 1].used = 1;
  upcore::gstGtpFwdInfo[upcore::kMaxPeerEnb - 1][upcore::kFwdPerEnb - 1].bUsedFlag = 1;
  tunnel(3, 5, 1, 0x100, sgwA_, 0x900);  // and one the index holds
  upcore::clearTunnelTables();
  EXPECT_EQ(upcore::gstSGwInfo[upcore::kMaxSgw - 1].used, 0);
  EXPECT_EQ(upcore::gstGtpInfo[upcore::kMaxSgw - 1][upcore::kTunnelsPerSgw - 1].bUsedFlag, 0);
  EXPECT_EQ(upcore::gstENbInfo[upcore::kMaxPeerEnb - 1].used, 0);
  EXPECT_EQ(upcore::gstGtpFwdInfo[upcore::kMaxPeerEnb - 1][upcore::kFwdPerEnb - 1].bUsedFlag, 0);
  EXPECT_EQ(upcore::gtp_find_teid(0, 0x100), -1);
  int sgw = -1, slot = -1;
  EXPECT_EQ(upcore::gtp_find_gtpinfo_with_ueid(3, 1, sgw, slot), -1);
  tunnel(3, 5, 1, 0x100, sgwA_, 0x900);
  EXPECT_EQ(lastCnf(upcore::GtpSetupCnf), (Bytes{0, 3, 1, 5, 1, 0})) << "the cleared tables take a tunnel again";
}

}  // namespace
}  // namespace gtputest
