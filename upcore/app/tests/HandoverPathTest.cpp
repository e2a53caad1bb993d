// Handover on the PDCP side, request by request, with PDUs read back from the downlink queues
// as core 2 reads them: set-up at the target, SN status indication, forwarding at the source,
// forwarded SDUs, end markers, the resume and the held SDUs, the per-UE lock assertion.

#include <algorithm>
#include <functional>
#include <iterator>

#include "platform/octeon/BigEndian.h"
#include "upcore/app/tests/HandoverFixture.h"
#include "upcore/rlc/RlcDb.h"
#include "upcore/rlc/RlcUpper.h"

namespace {

using namespace pdcptest;
using namespace upcore;
using upcoretest::BearerConf;
using upcoretest::HoBearer;
using upcoretest::SnStatus;

constexpr std::uint16_t kTarget = 4;
constexpr std::uint16_t kSource = 2;

HoBearer srbEntry(std::uint8_t rb) {
  HoBearer b;
  b.conf.type = 0;
  b.conf.rbId = rb;
  b.conf.rlcMode = 0;
  return b;
}
HoBearer drbEntry(std::uint8_t rb, std::uint8_t mode, std::uint32_t snCode, std::uint16_t qci) {
  HoBearer b;
  b.conf.rbId = rb;
  b.conf.rlcMode = mode;
  b.conf.snSizeCode = snCode;
  b.conf.qci = qci;
  b.conf.discardCode = 4;
  return b;
}

struct Sent {
  std::uint16_t sn;
  Bytes sdu;
};

class HandoverPathTest : public HandoverFixture {
 protected:
  // The target: SRB1, SRB2 and the given DRBs, in state 3.
  void setUpTarget(const std::vector<HoBearer>& drbs) {
    std::vector<HoBearer> all{srbEntry(1), srbEntry(2)};
    all.insert(all.end(), drbs.begin(), drbs.end());
    auto req = upcoretest::hoSetupReq(kTarget, {}, all);
    fn_pdcpHoSetupReqProc(req.data(), req.size());
    ASSERT_EQ(ue(kTarget).eHoStatus, 3u);
    cellcore_.posted.clear();
  }
  // Downlink PDUs of a 12-bit DRB without ciphering: SN and SDU.
  std::vector<Sent> drained(std::uint16_t u, std::uint8_t rb) {
    std::vector<Sent> out;
    for (const auto& p : core2_.drainDl(drb(u, rb).dlQueue)) {
      out.push_back({static_cast<std::uint16_t>(((p.bytes[0] & 0x0f) << 8) | p.bytes[1]), Bytes(p.bytes.begin() + 2, p.bytes.end())});
    }
    return out;
  }
  static Bytes sdu(std::uint8_t tag, std::size_t n = 20) { return Bytes(n, tag); }
  void fwdDl(std::uint16_t u, std::uint8_t rb, bool hasSn, std::uint16_t sn, const Bytes& s) {
    gtp_send_dl_fwd_data_to_pdcp(fwdDescriptor(u, rb, hasSn, sn, static_cast<std::uint16_t>(s.size())), s.data());
  }
  void fwdUl(std::uint16_t u, std::uint8_t rb, std::uint16_t sn, const Bytes& s) {
    gtp_send_ul_fwd_data_to_pdcp(fwdDescriptor(u, rb, true, sn, static_cast<std::uint16_t>(s.size())), s.data());
  }
  void newDl(std::uint16_t u, std::uint8_t rb, const Bytes& s) {
    gtp_send_dl_data_to_pdcp(pdcpDataIndKey(u, rb, static_cast<std::uint16_t>(s.size())), s.data());
  }
  void resume(std::uint16_t u) {
    auto r = upcoretest::ueOnlyReq(u);
    fn_pdcpFwdResumeIndProc(r.data(), r.size());
  }
  void snIndication(const std::vector<SnStatus>& entries) {
    auto r = upcoretest::snInd(kTarget, entries);
    fn_pdcpDataFwdSNIndProc(r.data(), r.size());
  }
  // The source with one AM bearer (RB 1) holding an out-of-sequence uplink SDU (SN 7) and two
  // downlink SDUs core 2 took (SN 0 and 1, stored until confirmed).
  void setUpSourceHolding() {
    setUpUe(kSource, {BearerConf{}});
    ASSERT_EQ(fn_StoreRlcRxQue(drb(kSource, 1), 3, sdu(0x17, 3).data(), 7, 0), 0);
    newDl(kSource, 1, sdu(0x30));
    newDl(kSource, 1, sdu(0x31));
    ASSERT_EQ(drained(kSource, 1).size(), 2u);
  }
  std::vector<std::uint16_t> storedSns(const PdcpSduQueue& q) {
    std::vector<std::uint16_t> sns;
    for (const unsigned char* n = q.head; n != nullptr; n = nodeNext(n)) sns.push_back(nodeSn(n));
    return sns;
  }
};

// ---- handover set-up ----

TEST_F(HandoverPathTest, SetUpCreatesTheBearersWaitingForTheUe) {
  upcoretest::Security s;
  s.integrity = s.ciphering = true;
  s.integrityAlgorithm = s.cipheringAlgorithm = 2;
  s.kRrcInt = key(1);
  s.kUpEnc = key(3);
  HoBearer am = drbEntry(1, 0, 1, 9);
  am.conf.statusReport = 1;
  am.conf.headerCompression = 1;
  am.conf.maxCid = 300;
  am.conf.profiles = {1, 0, 0, 0, 0, 0, 0, 0, 1};  // the first and the ninth switch
  HoBearer um7 = drbEntry(2, 1, 0, 8);
  um7.conf.statusReport = 1;  // never for a 7-bit bearer
  um7.rlcSnLength = 0;        // RLC's 5-bit SN field
  HoBearer um12 = drbEntry(3, 1, 1, 7);
  um12.dlForwarding = 0;
  auto req = upcoretest::hoSetupReq(kTarget, s, {srbEntry(1), srbEntry(2), am, um7, um12});
  fn_pdcpHoSetupReqProc(req.data(), req.size());
  Bytes cnf(27, 0);
  cnf[1] = kTarget;
  EXPECT_EQ(lastPosted(PdcpHoSetupCnf), cnf);
  EXPECT_EQ(ue(kTarget).eHoStatus, 3u);
  EXPECT_TRUE(ue(kTarget).integrityConfigured && ue(kTarget).cipheringConfigured);
  EXPECT_EQ(ue(kTarget).ciphering.upKey[5], key(3)[5]);
  struct Expect {
    std::uint8_t rb;
    std::uint16_t maxSn;
    std::uint32_t maxHfn, snLengthCode;
    bool statusReport, dlFwd;
  };
  for (const Expect& e : {Expect{1, 4095, 0xFFFFF, 2, true, true}, Expect{2, 127, 0x1FFFFFF, 1, false, true},
                          Expect{3, 4095, 0xFFFFF, 2, false, false}}) {
    const PdcpDrbDbInfo& d = drb(kTarget, e.rb);
    SCOPED_TRACE(e.rb);
    EXPECT_TRUE(d.inUse);
    EXPECT_EQ(d.sn.Maximum_PDCP_SN, e.maxSn);
    EXPECT_EQ(d.sn.maxHfn, e.maxHfn);
    EXPECT_EQ(d.Last_Submitted_PDCP_RX_SN, e.maxSn);
    EXPECT_EQ(d.lastSubmittedHfn, e.maxHfn);
    EXPECT_EQ(d.snLengthCode, e.snLengthCode);
    EXPECT_EQ(d.statusReportRequired, e.statusReport);
    EXPECT_EQ(d.dlForwarding, e.dlFwd);
    EXPECT_TRUE(d.ulForwarding);
    EXPECT_TRUE(d.endMarkerPending);
    EXPECT_NE(d.dlQueue, nullptr);
  }
  EXPECT_EQ(drb(kTarget, 1).rohcMaxCid, 300u);
  EXPECT_EQ(std::memcmp(drb(kTarget, 1).rohcProfiles, am.conf.profiles.data(), 9), 0) << "all nine profile switches";
  // Compression asked for at handover has its instances (it had none before this mend).
  EXPECT_NE(drb(kTarget, 1).compressor, nullptr);
  EXPECT_NE(drb(kTarget, 1).decompressor, nullptr);
  EXPECT_TRUE(pst_ShmRlcMem[kTarget].drb[0].inUse);
  EXPECT_EQ(pst_ShmRlcMem[kTarget].drb[1].snBits, 5) << "the entry's RLC SN length 0";
  EXPECT_EQ(pst_ShmRlcMem[kTarget].drb[2].snBits, 10) << "the entry's RLC SN length 1";
}

TEST_F(HandoverPathTest, SetUpFailuresAreConfirmedAndReleaseOnlyWhereTheUeCannotWork) {
  struct Case {
    const char* name;
    std::uint16_t ue;
    std::vector<HoBearer> bearers;
    bool establishFirst;
    std::uint32_t cipher;
    Bytes entries;  // count, then the carried entries
    bool established;
    bool rlcRefused;  // the RLC UE entry was requested and refused
    bool rlcHeld = false;  // RLC's entry of the index is taken, PDCP's is free
    // RLC's bearer 1 of this kind is left in use while its UE entry is free: 'S' SRB, 'D' DRB.
    char rlcBearerHeld = 0;
    std::uint32_t integrity = 0;
  };
  auto heldBearer = [](const Case& c) -> RlcBearer* {
    if (c.rlcBearerHeld == 0) return nullptr;
    return c.rlcBearerHeld == 'S' ? &pst_ShmRlcMem[c.ue].srb[0] : &pst_ShmRlcMem[c.ue].drb[0];
  };
  HoBearer badDrb = drbEntry(11, 0, 1, 9);
  HoBearer badSrb = srbEntry(3);
  const std::vector<Case> cases = {
      {"a failing DRB keeps the UE", kTarget, {srbEntry(1), badDrb}, false, 0, {1, 1, 11, 0, 0, 0, 2}, true, false},
      {"a failing SRB releases it", kTarget, {srbEntry(1), badSrb}, false, 0, {1, 0, 3, 0, 0, 0, 2}, false, false},
      {"UE index out of range", 64, {srbEntry(1), srbEntry(2)}, false, 0, {2, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 0, 1}, false,
       true},
      // The UE that holds the index keeps it (ASetUpOntoALiveUesIndexLeavesThatUeWhole).
      {"UE in use", kTarget, {srbEntry(1)}, true, 0, {1, 0, 1, 0, 0, 0, 5}, true, true},
      {"undefined cipher", kTarget, {srbEntry(1)}, false, 9, {1, 0, 1, 0, 0, 0, 2}, false, false},
      {"cipher 3, after EEA2", kTarget, {srbEntry(1)}, false, 3, {1, 0, 1, 0, 0, 0, 2}, false, false},
      {"integrity 3, after EIA2", kTarget, {srbEntry(1)}, false, 0, {1, 0, 1, 0, 0, 0, 2}, false, false, false, 0, 3},
      {"no bearers", kTarget, {}, false, 0, {0}, false, false},
      // No SRB among the entries: the refused RLC entry alone must end the set-up. Its entries
      // carry the RLC set-up cause, not 0.
      {"RLC's entry of the index taken", kTarget, {drbEntry(1, 0, 1, 9)}, false, 0, {1, 1, 1, 0, 0, 0, 8}, false, true,
       true},
      // The refused DRB gives its downlink area back: the two QCI 9 DRBs after it get both areas.
      {"RLC's bearer of the DRB taken", kTarget, {srbEntry(1), drbEntry(1, 0, 1, 9), drbEntry(2, 0, 1, 9), drbEntry(3, 0, 1, 9)},
       false, 0, {1, 1, 1, 0, 0, 0, 8}, true, false, false, 'D'},
      {"RLC's bearer of the SRB taken", kTarget, {srbEntry(1)}, false, 0, {1, 0, 1, 0, 0, 0, 8}, false, false, false, 'S'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.establishFirst) setUpUe(c.ue);
    if (c.rlcHeld) pst_ShmRlcMem[c.ue].inUse = true;
    if (RlcBearer* b = heldBearer(c)) b->inUse = true;
    upcoretest::Security s;
    s.ciphering = c.cipher != 0;
    s.cipheringAlgorithm = c.cipher;
    s.integrity = c.integrity != 0;
    s.integrityAlgorithm = c.integrity;
    auto req = upcoretest::hoSetupReq(c.ue, s, c.bearers);
    lines_.clear();
    fn_pdcpHoSetupReqProc(req.data(), req.size());
    EXPECT_EQ(lines_.count("CPDCP HO Setup UE ID = " + std::to_string(c.ue) + ": undefined security algorithm, nothing installed\n"),
              c.cipher > 2 || c.integrity > 2 ? 1u : 0u);
    EXPECT_EQ(lines_.has("[RLC_RM] RLC Ue Configuration Error"), c.rlcRefused);
    EXPECT_EQ(lines_.count("Rlc HO Setup DRB Configuration Failure !!!"), c.rlcBearerHeld == 'D' ? 1u : 0u);
    Bytes cnf(27, 0);
    octeon::storeBe16(cnf.data(), c.ue);
    std::copy(c.entries.begin(), c.entries.end(), cnf.begin() + 2);
    EXPECT_EQ(lastPosted(PdcpHoSetupCnf), cnf);
    EXPECT_EQ(fn_isCallEstablished(c.ue), c.established);
    if (c.ue < kPdcpMaxUes) fn_ReleaseCallResource(c.ue);
    if (c.rlcHeld) pst_ShmRlcMem[c.ue].inUse = false;
    if (RlcBearer* b = heldBearer(c)) b->inUse = false;
    cellcore_.posted.clear();
  }
}

// A DRB whose compressor cannot be made (a maximum CID beyond what ROHC addresses) is confirmed
// as failed and rolled back, RLC's bearer with it; the UE keeps its SRBs. The downlink area it
// had taken is given back: the two QCI 9 DRBs after it get both areas of that QCI.
TEST_F(HandoverPathTest, ADrbWithoutItsCompressorFailsItsSetUp) {
  HoBearer compressed = drbEntry(1, 0, 1, 9);
  compressed.conf.headerCompression = 1;
  compressed.conf.maxCid = 16384;
  auto req = upcoretest::hoSetupReq(kTarget, {}, {srbEntry(1), srbEntry(2), compressed, drbEntry(2, 0, 1, 9), drbEntry(3, 0, 1, 9)});
  fn_pdcpHoSetupReqProc(req.data(), req.size());
  const Bytes cnf = lastPosted(PdcpHoSetupCnf);
  ASSERT_EQ(cnf.size(), 27u);
  EXPECT_EQ(cnf[2], 1) << "one failed entry";
  EXPECT_EQ(cnf[3], 1);
  EXPECT_EQ(cnf[4], 1);
  EXPECT_EQ(lines_.count("CPDCP HO Setup ROHC instances for RB 1 could not be created\n"), 1u);
  EXPECT_FALSE(drb(kTarget, 1).inUse);
  EXPECT_EQ(drb(kTarget, 1).compressor, nullptr);
  EXPECT_FALSE(pst_ShmRlcMem[kTarget].drb[0].inUse);
  EXPECT_TRUE(fn_isCallEstablished(kTarget));
  EXPECT_EQ(drb(kTarget, 1).dlQueue, nullptr);
  EXPECT_TRUE(drb(kTarget, 2).inUse);
  EXPECT_TRUE(drb(kTarget, 3).inUse);
}

// A set-up onto an index whose PDCP record alone is held (RLC's entry free) gives back the RLC
// entry it claimed, and leaves the PDCP record to its UE.
TEST_F(HandoverPathTest, ASetUpOntoAHeldPdcpRecordGivesBackTheRlcEntryItClaimed) {
  setUpUe(kTarget);
  fn_ReleaseRlcUeOnly(kTarget);
  ASSERT_FALSE(pst_ShmRlcMem[kTarget].inUse);
  auto req = upcoretest::hoSetupReq(kTarget, {}, {srbEntry(1)});
  fn_pdcpHoSetupReqProc(req.data(), req.size());
  Bytes cnf = {0, kTarget, 1, 0, 1, 0, 0, 0, 5};
  cnf.resize(27, 0);
  EXPECT_EQ(lastPosted(PdcpHoSetupCnf), cnf);
  EXPECT_TRUE(lines_.has("CPDCP HO Setup UE DB Assigning Failure UE ID = 4 \n"));
  EXPECT_FALSE(pst_ShmRlcMem[kTarget].inUse) << "the RLC entry the set-up claimed is given back";
  EXPECT_TRUE(fn_isCallEstablished(kTarget));
}

// A DRB whose downlink queue cannot be had at the set-up (a third QCI 9 bearer) is rolled back
// whole: added later by a reconfiguration it is a bearer like any other, its SDUs sent at once
// (no end marker left pending from the set-up).
TEST_F(HandoverPathTest, ADrbWithoutItsDownlinkQueueAtTheSetUpLeavesNothingBehind) {
  auto req = upcoretest::hoSetupReq(kTarget, {}, {srbEntry(1), srbEntry(2), drbEntry(1, 0, 1, 9), drbEntry(2, 0, 1, 9),
                                                  drbEntry(3, 0, 1, 9)});
  fn_pdcpHoSetupReqProc(req.data(), req.size());
  ASSERT_EQ(ue(kTarget).eHoStatus, 3u);
  EXPECT_FALSE(drb(kTarget, 3).inUse);
  EXPECT_TRUE(lines_.has("DRB SHM INIT Failure"));
  Bytes cnf(27, 0);
  octeon::storeBe16(cnf.data(), kTarget);
  const Bytes entries{1, 1, 3, 0, 0, 0, 8};  // RLC's set-up cause: no queue towards RLC
  std::copy(entries.begin(), entries.end(), cnf.begin() + 2);
  EXPECT_EQ(lastPosted(PdcpHoSetupCnf), cnf);
  resume(kTarget);
  BearerConf third;
  third.rbId = 3;
  third.qci = 8;
  auto add = upcoretest::reconfReq(kTarget, {}, {third});
  fn_pdcpReconfReqProc(add.data(), add.size());
  ASSERT_TRUE(drb(kTarget, 3).inUse);
  newDl(kTarget, 3, sdu(0x33));
  const auto sent = drained(kTarget, 3);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sdu, sdu(0x33));
}

// The handover requests a source or a target takes name a UE: for an index no UE holds each is
// ignored with its line, and nothing is answered.
TEST_F(HandoverPathTest, HandoverRequestsForAnUnknownUeAreIgnoredWithTheirLine) {
  constexpr std::uint16_t kNobody = 9;
  const std::function<void()> requests[] = {
      [] {
        auto q = upcoretest::snEnquiry(kNobody, {{1, 1}});
        fn_pdcpDataFwdSNEnquiryProc(q.data(), q.size());
      },
      [] {
        auto f = upcoretest::fwdInd(kNobody, {{1, 1, 1}});
        fn_pdcpDataFwdIndProc(f.data(), f.size());
      },
      [] {
        auto r = upcoretest::snInd(kNobody, {SnStatus{}});
        fn_pdcpDataFwdSNIndProc(r.data(), r.size());
      },
      [] {
        auto r = upcoretest::ueOnlyReq(kNobody);
        fn_pdcpFwdResumeIndProc(r.data(), r.size());
      },
  };
  for (std::size_t i = 0; i < std::size(requests); ++i) {
    SCOPED_TRACE(i);
    lines_.clear();
    cellcore_.posted.clear();
    requests[i]();
    EXPECT_EQ(lines_.count("UE DB Assigning Failure UE ID = 9 \n"), 1u);
    EXPECT_TRUE(cellcore_.posted.empty());
    EXPECT_FALSE(fn_isCallEstablished(kNobody));
  }
}

// A handover request of its head alone holds no entry, whatever count it announces: the entry
// in the bytes beyond its length is none of its own and is not read.
TEST_F(HandoverPathTest, AHandoverRequestOfItsHeadAloneHoldsNoEntry) {
  setUpUe(kSource, {BearerConf{}});
  setUpTarget({drbEntry(1, 0, 1, 9)});
  SnStatus status;
  status.dlSn = 40;
  using Entry = void (*)(const std::uint8_t*, std::size_t);
  struct Row {
    const char* what;
    Entry entry;
    Bytes request;  // one entry, beyond the head's length
    std::size_t head;
    std::string line;
  } rows[] = {
      {"SN status enquiry", fn_pdcpDataFwdSNEnquiryProc, upcoretest::snEnquiry(kSource, {{1, 1}}), 3,
       "PdcpDataFwdSNEnquiry: 1 entries announced, 0 fit the payload; the rest is ignored\n"},
      {"SN status indication", fn_pdcpDataFwdSNIndProc, upcoretest::snInd(kTarget, {status}), 3,
       "PdcpDataFwdSNInd: 1 entries announced, 0 fit the payload; the rest is ignored\n"},
      {"handover set-up", fn_pdcpHoSetupReqProc, upcoretest::hoSetupReq(5, {}, {srbEntry(1)}), kHoSetupHead,
       "PdcpHoSetupReq: 1 entries announced, 0 fit the payload; the rest is ignored\n"},
      {"forwarding indication", fn_pdcpDataFwdIndProc, upcoretest::fwdInd(kSource, {{1, 1, 1}}), kFwdIndHead,
       "PdcpDataFwdInd: 1 entries announced, 0 fit the payload; the rest is ignored\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    lines_.clear();
    r.entry(r.request.data(), r.head);
    EXPECT_EQ(lines_.count(r.line), 1u);
  }
  EXPECT_FALSE(drb(kSource, 1).dlForwarding);
  EXPECT_EQ(drb(kTarget, 1).sn.Next_PDCP_TX_SN, 0);
  EXPECT_FALSE(ue(5).srb[0].inUse);
}

// Each handover request shorter than its head is ignored with its line, also for a UE there;
// of its head's length it is taken.
TEST_F(HandoverPathTest, AHandoverRequestShorterThanItsHeadIsIgnoredWithItsLine) {
  using Entry = void (*)(const std::uint8_t*, std::size_t);
  struct Row {
    const char* what;
    Entry entry;
    Bytes head;
    std::string refusal;
  } rows[] = {
      {"SN status enquiry", fn_pdcpDataFwdSNEnquiryProc, upcoretest::snEnquiry(kSource, {}),
       "PdcpDataFwdSNEnquiry: payload of 2 bytes is shorter than its head, ignored\n"},
      {"SN status indication", fn_pdcpDataFwdSNIndProc, upcoretest::snInd(kSource, {}),
       "PdcpDataFwdSNInd: payload of 2 bytes is shorter than its head, ignored\n"},
      {"resume", fn_pdcpFwdResumeIndProc, upcoretest::ueOnlyReq(kSource),
       "PdcpFwdResumeInd: payload of 1 bytes is shorter than its head, ignored\n"},
      {"forwarding indication", fn_pdcpDataFwdIndProc, upcoretest::fwdInd(kSource, {}),
       "PdcpDataFwdInd: payload of 11 bytes is shorter than its head, ignored\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    setUpUe(kSource, {BearerConf{}});
    lines_.clear();
    r.entry(r.head.data(), r.head.size() - 1);
    EXPECT_EQ(lines_.all(), std::vector<std::string>{r.refusal});
    EXPECT_TRUE(cellcore_.posted.empty());
    EXPECT_EQ(ue(kSource).eHoStatus, 0u);
    r.entry(r.head.data(), r.head.size());
    EXPECT_EQ(lines_.count(r.refusal), 1u) << "taken at its head's length";
    fn_ReleaseCallResource(kSource);
  }
}

// A handover set-up for an index a connected UE holds is refused and takes nothing of that
// UE: its PDCP and RLC entities stay, and it carries data both ways as before.
TEST_F(HandoverPathTest, ASetUpOntoALiveUesIndexLeavesThatUeWhole) {
  setUpUe(kSource, {BearerConf{}});
  auto req = upcoretest::hoSetupReq(kSource, {}, {srbEntry(1), srbEntry(2), drbEntry(1, 0, 1, 9)});
  lines_.clear();
  fn_pdcpHoSetupReqProc(req.data(), req.size());
  // Both claims are refused, each with its line.
  EXPECT_EQ(lines_.count("CPDCP HO Setup UE DB Assigning Failure UE ID = " + std::to_string(kSource) + " \n"), 1u);
  EXPECT_EQ(lines_.count("Rlc HO Setup SRB Configuration Failure !!!"), 1u);
  Bytes cnf(27, 0);
  octeon::storeBe16(cnf.data(), kSource);
  const Bytes entries{3, 0, 1, 0, 0, 0, 5, 0, 2, 0, 0, 0, 5, 1, 1, 0, 0, 0, 5};
  std::copy(entries.begin(), entries.end(), cnf.begin() + 2);
  EXPECT_EQ(lastPosted(PdcpHoSetupCnf), cnf);
  ASSERT_TRUE(fn_isCallEstablished(kSource));
  EXPECT_EQ(ue(kSource).eHoStatus, 0u);
  EXPECT_TRUE(ue(kSource).srb[0].inUse);
  EXPECT_TRUE(ue(kSource).srb[1].inUse);
  ASSERT_TRUE(drb(kSource, 1).inUse);
  RlcUe* rlc = nullptr;
  std::uint32_t cause = 0;
  ASSERT_EQ(fn_GetRlcUeInfo(rlc, kSource, cause), 0);
  EXPECT_TRUE(rlc->drb[0].inUse);
  // Downlink: an SDU from the tunnel leaves on the DRB's queue to core 2.
  gtp_send_dl_data_to_pdcp(pdcpDataIndKey(kSource, 1, 20), sdu(0x44).data());
  const auto sent = drained(kSource, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sdu, sdu(0x44));
  // Uplink: a PDU of the DRB goes up the tunnel.
  gtpu_.ul.clear();
  Bytes pdu{0x80, 0x00};  // data PDU, 12-bit SN 0
  const Bytes up = sdu(0x55);
  pdu.insert(pdu.end(), up.begin(), up.end());
  fn_CulbAmDrbRlcDataInd(kSource, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
  ASSERT_EQ(gtpu_.ul.size(), 1u);
  EXPECT_EQ(gtpu_.ul[0].sdu, up);
}

// ---- SN status indication ----

TEST_F(HandoverPathTest, SnStatusIndicationTakesTheSourceCounters) {
  struct Case {
    const char* name;
    SnStatus entry;
    std::uint16_t last, next;
    std::uint32_t lastHfn, rxHfn;
  };
  SnStatus plain{1, 100, 5, 40, 2, 0, {}, 1, 0};
  SnStatus fmsZero{1, 0, 5, 40, 2, 0, {}, 1, 1};
  SnStatus bitmap{1, 100, 5, 40, 2, 1, {0x81}, 1, 1};            // 101 and 108 received
  SnStatus wrapping{1, 4090, 5, 40, 2, 1, {0, 0x40}, 1, 1};      // bit 6 of octet 1: 4090 + 10
  SnStatus emptyBitmap{1, 100, 5, 40, 2, 1, {}, 1, 1};
  SnStatus lastOfTheSpace{1, 4087, 5, 40, 2, 1, {0x01}, 1, 1};  // 4095 received
  const std::vector<Case> cases = {
      {"no receive status", plain, 99, 100, 5, 5},
      {"first missing 0", fmsZero, 4095, 0, 4, 5},
      {"highest received SN", bitmap, 99, 108, 5, 5},
      {"highest received SN past the wrap", wrapping, 4089, 4, 5, 6},
      {"empty bitmap leaves next expected", emptyBitmap, 99, 4095, 5, 0},
      {"highest received SN the last of the space", lastOfTheSpace, 4086, 4095, 5, 5},
      // At the ends of the HFN range: the SN before FMS 0 of HFN 0 is the last of the top HFN,
      // and a received SN past the wrap of the top HFN is in HFN 0.
      {"first missing 0 of HFN 0", SnStatus{1, 0, 0, 40, 2, 0, {}, 1, 1}, 4095, 0, 0xFFFFF, 0},
      {"highest received SN past the wrap of the top HFN", SnStatus{1, 4090, 0xFFFFF, 40, 2, 1, {0, 0x40}, 1, 1}, 4089, 4,
       0xFFFFF, 0},
  };
  setUpTarget({drbEntry(1, 0, 1, 9)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdcpDrbDbInfo& d = drb(kTarget, 1);
    d.sn.Next_PDCP_RX_SN = 4095;
    d.sn.RX_HFN = 0;
    snIndication({c.entry});
    EXPECT_EQ(d.Last_Submitted_PDCP_RX_SN, c.last);
    EXPECT_EQ(d.lastSubmittedHfn, c.lastHfn);
    EXPECT_EQ(d.sn.Next_PDCP_RX_SN, c.next);
    EXPECT_EQ(d.sn.RX_HFN, c.rxHfn);
    EXPECT_EQ(d.sn.Next_PDCP_TX_SN, 40);
    EXPECT_EQ(d.sn.TX_HFN, 2u);
    EXPECT_EQ(d.ulForwarding, c.entry.ulForwarding == 1);
  }
  // SNs beyond the bearer's space are refused whole.
  snIndication({SnStatus{1, 5000, 5, 7, 2, 0, {}, 1, 1}});
  EXPECT_EQ(drb(kTarget, 1).sn.Next_PDCP_TX_SN, 40);
  EXPECT_TRUE(lines_.has("PdcpDataFwdSNInd: RB 1 has SNs beyond 4095, entry ignored\n"));
}

// A handover signal in a state it does not take releases a UE in a handover; a UE in normal
// operation (connected, or handed in and resumed) is in none: the signal is dropped and the UE
// keeps working both ways.
TEST_F(HandoverPathTest, RequestsInAStateThatDoesNotTakeThemReleaseOnlyAUeInAHandover) {
  const auto toSource = [&] { setUpUe(kSource, {BearerConf{}}); return kSource; };
  const auto toSnReported = [&] {
    setUpUe(kSource, {BearerConf{}});
    auto q = upcoretest::snEnquiry(kSource, {{1, 1}});
    fn_pdcpDataFwdSNEnquiryProc(q.data(), q.size());
    return kSource;
  };
  const auto toForwarding = [&] {
    setUpUe(kSource, {BearerConf{}});
    auto q = upcoretest::snEnquiry(kSource, {{1, 1}});  // a handover asks for the SN status first
    fn_pdcpDataFwdSNEnquiryProc(q.data(), q.size());
    auto f = upcoretest::fwdInd(kSource, {{1, 1, 1}});
    fn_pdcpDataFwdIndProc(f.data(), f.size());
    return kSource;
  };
  const auto toTarget = [&] { setUpTarget({drbEntry(1, 0, 1, 9)}); return kTarget; };
  const auto toResumed = [&] {  // the UE arrived and the source's end marker came
    setUpTarget({drbEntry(1, 0, 1, 9)});
    resume(kTarget);
    pdcpEndMarkerInd(kTarget, 1);
    return kTarget;
  };
  // An SN status that would move DRB 1's next downlink SN to 40 if it were taken.
  const auto snInd = [&](std::uint16_t u) {
    SnStatus entry;
    entry.dlSn = 40;
    auto r = upcoretest::snInd(u, {entry});
    fn_pdcpDataFwdSNIndProc(r.data(), r.size());
  };
  const auto resumeOf = [&](std::uint16_t u) { resume(u); };
  const auto fwdInd = [&](std::uint16_t u) {
    auto f = upcoretest::fwdInd(u, {{1, 1, 1}});
    fn_pdcpDataFwdIndProc(f.data(), f.size());
  };
  struct Case {
    const char* name;
    std::function<std::uint16_t()> reach;
    std::function<void(std::uint16_t)> send;
    const char* line;
    bool released;
  };
  const Case cases[] = {
      {"SN status onto a connected UE", toSource, snInd, "Current Ue Ho Status is invalid. HoStatus = 0 \n", false},
      {"SN status onto a UE handed in and resumed", toResumed, snInd, "Current Ue Ho Status is invalid. HoStatus = 0 \n",
       false},
      {"resume of a connected UE", toSource, resumeOf, "Current HO State is not valid = 0 \n", false},
      {"a second resume", toResumed, resumeOf, "Current HO State is not valid = 0 \n", false},
      {"SN status onto a source that reported its SN status", toSnReported, snInd,
       "Current Ue Ho Status is invalid. HoStatus = 1 \n", true},
      {"SN status onto a forwarding source", toForwarding, snInd, "Current Ue Ho Status is invalid. HoStatus = 2 \n", true},
      {"resume of a forwarding source", toForwarding, resumeOf, "Current HO State is not valid = 2 \n", true},
      {"forwarding of a target waiting for its UE", toTarget, fwdInd, "Current HO State is not valid = 3 \n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint16_t u = c.reach();
    const std::uint16_t txSn = drb(u, 1).sn.Next_PDCP_TX_SN;
    lines_.clear();
    c.send(u);
    EXPECT_TRUE(lines_.has(c.line));
    EXPECT_EQ(lines_.count("UE " + std::to_string(u) + " is not in a handover: kept, the request dropped\n"),
              c.released ? 0u : 1u);
    EXPECT_EQ(fn_isCallEstablished(u), !c.released);
    if (!c.released && fn_isCallEstablished(u)) {
      EXPECT_EQ(ue(u).eHoStatus, 0u);
      EXPECT_EQ(drb(u, 1).sn.Next_PDCP_TX_SN, txSn) << "nothing of the dropped request was taken";
      // Downlink: an SDU from the tunnel leaves on the DRB's queue to core 2.
      (void)drained(u, 1);
      gtp_send_dl_data_to_pdcp(pdcpDataIndKey(u, 1, 20), sdu(0x44).data());
      const auto sent = drained(u, 1);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].sdu, sdu(0x44));
      // Uplink: a PDU of the DRB goes up the tunnel.
      gtpu_.ul.clear();
      Bytes pdu{0x80, static_cast<std::uint8_t>(drb(u, 1).sn.Next_PDCP_RX_SN & 0xff)};
      pdu[0] = static_cast<std::uint8_t>(0x80 | ((drb(u, 1).sn.Next_PDCP_RX_SN >> 8) & 0x0f));
      const Bytes up = sdu(0x55);
      pdu.insert(pdu.end(), up.begin(), up.end());
      fn_CulbAmDrbRlcDataInd(u, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
      ASSERT_EQ(gtpu_.ul.size(), 1u);
      EXPECT_EQ(gtpu_.ul[0].sdu, up);
      fn_ReleaseCallResource(u);
    }
  }
  // A forwarding source's switch again (delivered twice) is taken as it was: the UE stays,
  // forwarding.
  const std::uint16_t u = toForwarding();
  lines_.clear();
  fwdInd(u);
  EXPECT_TRUE(lines_.has("PdcpDataFwdInd: UE " + std::to_string(u) + " forwards already: the switch came again, taken as it was\n"));
  EXPECT_TRUE(fn_isCallEstablished(u));
  EXPECT_EQ(ue(u).eHoStatus, 2u);
}

// ---- forwarding at the source ----

TEST_F(HandoverPathTest, ForwardingSendsTheStoredSdusAndKeepsThem) {
  BearerConf am;
  BearerConf um;
  um.rbId = 2;
  um.rlcMode = 1;
  um.qci = 8;
  setUpUe(kSource, {am, um});
  PdcpDrbDbInfo& a = drb(kSource, 1);
  ASSERT_EQ(fn_StoreRlcRxQue(a, 3, sdu(0x15, 3).data(), 5, 0), 0);
  ASSERT_EQ(fn_StoreRlcRxQue(a, 3, sdu(0x17, 3).data(), 7, 0), 0);
  ASSERT_EQ(fn_StorePdcpDataQue(a, 4, sdu(0x10, 4).data(), 10, 0), 0);
  ASSERT_EQ(fn_StorePdcpDataQue(a, 4, sdu(0x11, 4).data(), kNoSn, kNoHfn), 0);
  ASSERT_EQ(fn_StorePdcpDataQue(drb(kSource, 2), 2, sdu(0x20, 2).data(), 33, 0), 0);
  auto enquiry = upcoretest::snEnquiry(kSource, {});  // the handover's SN status asked for, no bearer named
  fn_pdcpDataFwdSNEnquiryProc(enquiry.data(), enquiry.size());
  ASSERT_EQ(ue(kSource).eHoStatus, 1u);
  auto fwd = upcoretest::fwdInd(kSource, {{1, 1, 1}, {2, 1, 0}});
  isHOTraceOn = true;
  fn_pdcpDataFwdIndProc(fwd.data(), fwd.size());
  isHOTraceOn = false;
  // The handover trace names each forwarded SDU, whether it carries its SN, and the SN.
  for (const char* line : {"send_ul_fwd_data - UE_ID : 2, RB_ID : 1, isSN : 1, SN : 5 \n",
                           "send_ul_fwd_data - UE_ID : 2, RB_ID : 1, isSN : 1, SN : 7 \n",
                           "send_dl_fwd_data - UE_ID : 2, RB_ID : 1, isSN : 1, SN : 10 \n",
                           "send_dl_fwd_data - UE_ID : 2, RB_ID : 1, isSN : 0, SN : 65535 \n",
                           "send_dl_fwd_data - UE_ID : 2, RB_ID : 2, isSN : 0, SN : 65535 \n"}) {
    EXPECT_EQ(lines_.count(line), 1u) << line;
  }
  EXPECT_EQ(ue(kSource).eHoStatus, 2u);
  ASSERT_EQ(gtpu_.fwdUl.size(), 2u);
  EXPECT_EQ(gtpu_.fwdUl[0].key, fwdDescriptor(kSource, 1, true, 5, 3));
  EXPECT_EQ(gtpu_.fwdUl[1].key, fwdDescriptor(kSource, 1, true, 7, 3));
  EXPECT_EQ(gtpu_.fwdUl[1].sdu, sdu(0x17, 3));
  ASSERT_EQ(gtpu_.fwd.size(), 3u);
  EXPECT_EQ(gtpu_.fwd[0].key, fwdDescriptor(kSource, 1, true, 10, 4));
  EXPECT_EQ(gtpu_.fwd[1].key, fwdDescriptor(kSource, 1, false, kNoSn, 4));
  EXPECT_EQ(gtpu_.fwd[2].key, fwdDescriptor(kSource, 2, false, kNoSn, 2));  // UM: never with SN
  EXPECT_EQ(a.stRlcRxQue.count, 2);
  EXPECT_EQ(a.storage.count, 2);
}

// The SN status request of a handover lost on its way (or never sent): the cell takes the
// forwarding switch only for a UE whose handover was prepared or commanded, so the switch
// starts the handover. The stored SDUs go to the target with their SNs, the out-of-sequence
// uplink with its SN, and downlink that comes after the switch follows without SN; nothing more
// goes to the UE's queue. Refused, the UE kept sending to a radio it had left and the target got
// only what came after the path switch.
TEST_F(HandoverPathTest, AForwardingSwitchWithoutTheSnStatusRequestStartsTheHandover) {
  ASSERT_NO_FATAL_FAILURE(setUpSourceHolding());
  PdcpDrbDbInfo& a = drb(kSource, 1);
  ASSERT_EQ(storedSns(a.storage), (std::vector<std::uint16_t>{0, 1}));
  ASSERT_EQ(ue(kSource).eHoStatus, 0u);
  gtpu_.fwd.clear();
  lines_.clear();
  auto f = upcoretest::fwdInd(kSource, {{1, 1, 1}});
  fn_pdcpDataFwdIndProc(f.data(), f.size());
  EXPECT_TRUE(lines_.has("PdcpDataFwdInd: UE 2 switched without its SN status asked for: its handover starts here\n"));
  EXPECT_FALSE(lines_.has("UE 2 is not in a handover: kept, the request dropped\n"));
  EXPECT_EQ(ue(kSource).eHoStatus, 2u);
  EXPECT_TRUE(fn_isCallEstablished(kSource));
  ASSERT_EQ(gtpu_.fwd.size(), 2u);
  EXPECT_EQ(gtpu_.fwd[0].key, fwdDescriptor(kSource, 1, true, 0, 20));
  EXPECT_EQ(gtpu_.fwd[1].key, fwdDescriptor(kSource, 1, true, 1, 20));
  EXPECT_EQ(gtpu_.fwd[1].sdu, sdu(0x31));
  ASSERT_EQ(gtpu_.fwdUl.size(), 1u);
  EXPECT_EQ(gtpu_.fwdUl[0].key, fwdDescriptor(kSource, 1, true, 7, 3));
  newDl(kSource, 1, sdu(0x32));  // late: the SGW has not switched its path yet
  ASSERT_EQ(gtpu_.fwd.size(), 3u);
  EXPECT_EQ(gtpu_.fwd[2].key, fwdDescriptor(kSource, 1, false, kNoSn, 20));
  EXPECT_TRUE(drained(kSource, 1).empty());
  // The SN status asked for late is answered and the forwarding goes on.
  auto q = upcoretest::snEnquiry(kSource, {{1, 1}});
  fn_pdcpDataFwdSNEnquiryProc(q.data(), q.size());
  EXPECT_EQ(ue(kSource).eHoStatus, 2u);
  EXPECT_TRUE(a.dlForwarding);
}

// The switch without the SN status request brings each bearer where that request would have:
// the in-sequence part of its uplink queue goes to the SGW (the target would get it forwarded
// instead, and the SGW never), and no bearer forwards until the switch names it. RB 2, not
// named, has forwarding flags left from a handover that ended (a bearer that still waits for
// its End Marker keeps its downlink flag): kept, it would send its out-of-sequence uplink and
// its new downlink to the target.
TEST_F(HandoverPathTest, ASwitchWithoutTheSnStatusDeliversTheInSequenceUplinkAndForwardsOnlyWhatItNames) {
  struct Case {
    const char* what;
    bool dl, ul;  // RB 2's flags before the switch
  } cases[] = {{"no flag left", false, false},
               {"uplink flag left", false, true},
               {"downlink flag left", true, false},
               {"both flags left", true, true}};
  BearerConf rb1, rb2;
  rb2.rbId = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setUpUe(kSource, {rb1, rb2});
    for (std::uint8_t rb : {1, 2}) {
      // The first SN after the set-up's (SN 0 of HFN 0), then a gap before SN 7.
      ASSERT_EQ(fn_StoreRlcRxQue(drb(kSource, rb), 3, sdu(0x10 + rb, 3).data(), 0, 0), 0);
      ASSERT_EQ(fn_StoreRlcRxQue(drb(kSource, rb), 3, sdu(0x20 + rb, 3).data(), 7, 0), 0);
    }
    drb(kSource, 2).dlForwarding = c.dl;
    drb(kSource, 2).ulForwarding = c.ul;
    gtpu_.ul.clear();
    gtpu_.fwd.clear();
    gtpu_.fwdUl.clear();
    auto f = upcoretest::fwdInd(kSource, {{1, 1, 1}});
    fn_pdcpDataFwdIndProc(f.data(), f.size());
    ASSERT_EQ(ue(kSource).eHoStatus, 2u);
    ASSERT_EQ(gtpu_.ul.size(), 2u) << "the in-sequence SDU of each bearer to the SGW";
    EXPECT_EQ(gtpu_.ul[0].key, pdcpDataIndKey(kSource, 1, 3));
    EXPECT_EQ(gtpu_.ul[0].sdu, sdu(0x11, 3));
    EXPECT_EQ(gtpu_.ul[1].key, pdcpDataIndKey(kSource, 2, 3));
    EXPECT_EQ(gtpu_.ul[1].sdu, sdu(0x12, 3));
    ASSERT_EQ(gtpu_.fwdUl.size(), 1u) << "only the named bearer's out-of-sequence SDU to the target";
    EXPECT_EQ(gtpu_.fwdUl[0].key, fwdDescriptor(kSource, 1, true, 7, 3));
    EXPECT_EQ(drb(kSource, 2).stRlcRxQue.count, 1) << "RB 2 keeps its SN 7";
    EXPECT_FALSE(drb(kSource, 2).dlForwarding);
    EXPECT_FALSE(drb(kSource, 2).ulForwarding);
    newDl(kSource, 1, sdu(0x31));
    newDl(kSource, 2, sdu(0x32));
    ASSERT_EQ(gtpu_.fwd.size(), 1u) << "new downlink of the named bearer only";
    EXPECT_EQ(gtpu_.fwd[0].key, fwdDescriptor(kSource, 1, false, kNoSn, 20));
    fn_ReleaseCallResource(kSource);
  }
}

// The forwarding switch and the bearer's forwarding tunnel come from two controllers, and the
// switch may reach upcore first (under load, or when a repeated relay request's answer is taken
// for the tunnel's own). Sent onto no tunnel, the SDUs the source held were lost while the late
// ones, forwarded once the tunnel was there, reached the target. They wait for the tunnel: the
// held ones, the out-of-sequence uplink and the downlink that comes meanwhile go out in order when
// it is set up, each once; after it, downlink is forwarded as it comes.
TEST_F(HandoverPathTest, AForwardingSwitchBeforeItsTunnelForwardsEveryStoredSduOnceTheTunnelComes) {
  ASSERT_NO_FATAL_FAILURE(setUpSourceHolding());
  auto enquiry = upcoretest::snEnquiry(kSource, {{1, 1}});
  fn_pdcpDataFwdSNEnquiryProc(enquiry.data(), enquiry.size());
  ASSERT_EQ(ue(kSource).eHoStatus, 1u);
  gtpu_.tunnelsMissing = true;
  lines_.clear();
  auto f = upcoretest::fwdInd(kSource, {{1, 1, 1}});
  fn_pdcpDataFwdIndProc(f.data(), f.size());
  EXPECT_EQ(ue(kSource).eHoStatus, 2u);
  EXPECT_TRUE(lines_.has("UE 2 RB 1: forwarding switched before its forwarding tunnel was set up: 2 downlink, 1 uplink SDUs kept for it\n"));
  newDl(kSource, 1, sdu(0x32));  // late: before the tunnel
  EXPECT_TRUE(gtpu_.lost.empty()) << gtpu_.lost.size() << " SDUs forwarded onto no tunnel";
  EXPECT_TRUE(gtpu_.fwd.empty());
  gtpu_.tunnelsMissing = false;
  pdcpForwardingTunnelInd(kSource, 1);
  EXPECT_TRUE(lines_.has("UE 2 RB 1: forwarding tunnel set up after the switch: 3 downlink, 1 uplink SDUs forwarded\n"));
  newDl(kSource, 1, sdu(0x33));  // late: after the tunnel
  pdcpForwardingTunnelInd(kSource, 1);  // a second tunnel set-up (a repeat) forwards nothing again
  ASSERT_EQ(gtpu_.fwd.size(), 4u);
  EXPECT_EQ(gtpu_.fwd[0].key, fwdDescriptor(kSource, 1, true, 0, 20));
  EXPECT_EQ(gtpu_.fwd[1].key, fwdDescriptor(kSource, 1, true, 1, 20));
  EXPECT_EQ(gtpu_.fwd[1].sdu, sdu(0x31));
  EXPECT_EQ(gtpu_.fwd[2].key, fwdDescriptor(kSource, 1, false, kNoSn, 20));
  EXPECT_EQ(gtpu_.fwd[2].sdu, sdu(0x32));
  EXPECT_EQ(gtpu_.fwd[3].sdu, sdu(0x33));
  ASSERT_EQ(gtpu_.fwdUl.size(), 1u);
  EXPECT_EQ(gtpu_.fwdUl[0].key, fwdDescriptor(kSource, 1, true, 7, 3));
  EXPECT_TRUE(drained(kSource, 1).empty()) << "nothing more goes to the UE's queue";
}

// A tunnel set up for a UE that does not forward (a target, a source before its switch, a UE in
// no handover) forwards nothing.
TEST_F(HandoverPathTest, AForwardingTunnelForAUeThatDoesNotForwardSendsNothing) {
  setUpUe(kSource, {BearerConf{}});
  newDl(kSource, 1, sdu(0x30));
  pdcpForwardingTunnelInd(kSource, 1);
  auto enquiry = upcoretest::snEnquiry(kSource, {{1, 1}});
  fn_pdcpDataFwdSNEnquiryProc(enquiry.data(), enquiry.size());
  pdcpForwardingTunnelInd(kSource, 1);
  setUpTarget({drbEntry(1, 0, 1, 9)});
  fwdDl(kTarget, 1, true, 4, sdu(0x40));
  pdcpForwardingTunnelInd(kTarget, 1);
  pdcpForwardingTunnelInd(kPdcpMaxUes, 1);
  EXPECT_TRUE(gtpu_.fwd.empty());
  EXPECT_TRUE(gtpu_.fwdUl.empty());
  EXPECT_FALSE(lines_.has("forwarding tunnel set up after the switch"));
}

// ---- forwarded uplink SDUs ----

TEST_F(HandoverPathTest, ForwardedUplinkSdusInNormalStateFillTheGapOnly) {
  struct Case {
    const char* name;
    std::uint16_t last, next, sn;
    std::vector<std::uint16_t> delivered;  // first bytes of the SDUs delivered
    std::vector<std::uint16_t> stored;
    std::uint32_t storedHfn;
    bool outOfWindow;  // dropped with the out-of-window line
    std::uint32_t hfn = 5;  // next expected's; the last submitted's, or the one before it for a cycle back
  };
  const std::vector<Case> cases = {
      {"the successor goes at once with its waiting successors", 100, 105, 101, {101, 102}, {104}, 5, false},
      {"a gap is stored", 100, 105, 103, {}, {102, 103, 104}, 5, false},
      {"already delivered", 100, 105, 100, {}, {102, 104}, 5, true},
      {"not older than the UE's own", 100, 105, 105, {}, {102, 104}, 5, true},
      {"previous cycle", 4090, 10, 4093, {}, {4093}, 4, false},
      {"behind the window", 4090, 10, 4000, {}, {}, 0, true},
      {"ahead of next expected", 4090, 10, 11, {}, {}, 0, true},
      // The window's edges: 2,048 above the last submitted and 2,048 below the next expected
      // are in it, one further is not.
      {"2,048 above the last submitted", 100, 2150, 2148, {}, {102, 104, 2148}, 5, false},
      {"2,049 above the last submitted", 100, 2150, 2149, {}, {102, 104}, 5, true},
      {"2,048 below the next expected", 100, 2200, 152, {}, {102, 104, 152}, 5, false},
      {"2,049 below the next expected", 100, 2200, 151, {}, {102, 104}, 5, true},
      // After the top HFN's last SN the successor is SN 0 of HFN 0, no other.
      {"SN 1 of HFN 0 after the top HFN's 4095, SN 0 missing", 4095, 5, 1, {}, {1}, 0, false, 0},
  };
  setUpUe(kSource, {BearerConf{}});
  pdcpLogLevel = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    upcore::resetRateLimits();
    lines_.clear();
    PdcpDrbDbInfo& d = drb(kSource, 1);
    releaseWholeQueue(d.stRlcRxQue);
    d.Last_Submitted_PDCP_RX_SN = c.last;
    // A last submitted SN above next expected is a cycle back.
    d.lastSubmittedHfn = c.last > c.next ? (c.hfn == 0 ? d.sn.maxHfn : c.hfn - 1) : c.hfn;
    d.sn.Next_PDCP_RX_SN = c.next;
    d.sn.RX_HFN = c.hfn;
    if (c.last == 100) {  // SDUs the UE sent itself wait in the queue
      fn_StoreRlcRxQue(d, 1, sdu(102, 1).data(), 102, 5);
      fn_StoreRlcRxQue(d, 1, sdu(104, 1).data(), 104, 5);
    }
    gtpu_.ul.clear();
    fwdUl(kSource, 1, c.sn, sdu(static_cast<std::uint8_t>(c.sn), 1));
    std::vector<std::uint16_t> delivered;
    for (const auto& u : gtpu_.ul) delivered.push_back(u.sdu[0]);
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(storedSns(d.stRlcRxQue), c.stored);
    if (!c.stored.empty() && c.last != 100) {
      EXPECT_EQ(nodeHfn(d.stRlcRxQue.head), c.storedHfn);
    }
    EXPECT_EQ(lines_.count("Discard PDU due to out of the window range "), c.outOfWindow ? 1u : 0u);
  }
}

// In HFN 7, and in the top HFN, whose SDUs after the wrap are numbered in HFN 0.
TEST_F(HandoverPathTest, ForwardedUplinkSdusAtTheTargetAreNumberedAtTheResume) {
  const struct {
    std::uint32_t hfn, after;
  } cases[] = {{7, 8}, {0xFFFFF, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hfn);
    HoBearer am = drbEntry(1, 0, 1, 9);
    setUpTarget({am});
    snIndication({SnStatus{1, 4094, c.hfn, 0, 0, 0, {}, 1, 1}});  // last submitted 4093 / HFN c.hfn
    fwdUl(kTarget, 1, 4095, sdu(1, 1));
    fwdUl(kTarget, 1, 0, sdu(2, 1));
    fwdUl(kTarget, 1, 1, sdu(3, 1));
    gtp_send_ul_fwd_data_to_pdcp(fwdDescriptor(kTarget, 1, false, 0, 1), sdu(9, 1).data());  // no SN: dropped
    PdcpDrbDbInfo& d = drb(kTarget, 1);
    EXPECT_EQ(storedSns(d.stRlcRxQue), (std::vector<std::uint16_t>{4095, 0, 1}));
    EXPECT_EQ(d.sn.Next_PDCP_RX_SN, 2);
    EXPECT_EQ(d.sn.RX_HFN, c.after);
    gtpu_.ul.clear();
    resume(kTarget);
    // 4095 after 4093 is a gap (4094 missing): nothing delivered, numbering HFN c.hfn, then c.after twice.
    EXPECT_TRUE(gtpu_.ul.empty());
    std::vector<std::uint32_t> hfns;
    for (const unsigned char* n = d.stRlcRxQue.head; n != nullptr; n = nodeNext(n)) hfns.push_back(nodeHfn(n));
    EXPECT_EQ(hfns, (std::vector<std::uint32_t>{c.hfn, c.after, c.after}));
    fwdUl(kTarget, 1, 4094, sdu(0, 1));  // now in normal state: the successor and all behind it
    ASSERT_EQ(gtpu_.ul.size(), 4u);
    EXPECT_EQ(gtpu_.ul[3].sdu, sdu(3, 1));
    EXPECT_FALSE(d.ulForwarding);
    fn_ReleaseCallResource(kTarget);
  }
}

// A PDU the UE sends before the resume numbers the forwarded uplink SDUs stored so far; the
// resume numbers only those stored after it, from the last submitted SN and HFN it then holds.
TEST_F(HandoverPathTest, ForwardedUplinkSdusNumberedBeforeTheResumeKeepTheirHfn) {
  setUpTarget({drbEntry(1, 0, 1, 9)});
  snIndication({SnStatus{1, 4094, 9, 0, 0, 0, {}, 1, 1}});  // last submitted 4093 / HFN 9
  fwdUl(kTarget, 1, 4095, sdu(1, 1));
  fwdUl(kTarget, 1, 0, sdu(2, 1));
  Bytes pdu{0x80, 0x05};  // data PDU, 12-bit SN 5, from the UE at the target
  const Bytes up = sdu(4, 1);
  pdu.insert(pdu.end(), up.begin(), up.end());
  fn_CulbAmDrbRlcDataInd(kTarget, 1, static_cast<std::uint16_t>(pdu.size()), pdu.data());
  PdcpDrbDbInfo& d = drb(kTarget, 1);
  auto hfns = [&d] {
    std::vector<std::uint32_t> h;
    for (const unsigned char* n = d.stRlcRxQue.head; n != nullptr; n = nodeNext(n)) h.push_back(nodeHfn(n));
    return h;
  };
  ASSERT_EQ(hfns(), (std::vector<std::uint32_t>{9, 10}));
  snIndication({SnStatus{1, 4094, 7, 0, 0, 0, {}, 1, 1}});  // a later status: last submitted 4093 / HFN 7
  fwdUl(kTarget, 1, 1, sdu(3, 1));
  gtpu_.ul.clear();
  resume(kTarget);
  EXPECT_TRUE(gtpu_.ul.empty());  // 4094 still missing
  EXPECT_EQ(hfns(), (std::vector<std::uint32_t>{9, 10, 8}));
  fn_ReleaseCallResource(kTarget);
}

// ---- forwarded downlink SDUs, end markers, resume ----

TEST_F(HandoverPathTest, ForwardedDownlinkSdusInNormalState) {
  setUpUe(kSource, {BearerConf{}});
  PdcpDrbDbInfo& d = drb(kSource, 1);
  d.sn.Next_PDCP_TX_SN = 50;
  fwdDl(kSource, 1, true, 4096, sdu(1));
  EXPECT_TRUE(lines_.has("SN is larger than MAX. SN = 4096!! \n"));
  fwdDl(kSource, 1, true, 30, sdu(2));
  fwdDl(kSource, 1, false, 0, sdu(3));
  auto sent = drained(kSource, 1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].sn, 30);
  EXPECT_EQ(sent[1].sn, 50);
  EXPECT_EQ(sent[1].sdu, sdu(3));
  EXPECT_EQ(d.sn.Next_PDCP_TX_SN, 51);  // only the SDU without SN took one
  EXPECT_EQ(storedSns(d.storage), (std::vector<std::uint16_t>{30, 50}));
}

// A forwarded SDU for a bearer whose PDU cannot be built (a UM bearer whose SN size code was
// refused) is dropped with its lines: it takes no SN and nothing is kept of it.
TEST_F(HandoverPathTest, AForwardedDownlinkSduThatCannotBeSentIsDroppedWithItsLines) {
  BearerConf um;
  um.rlcMode = 1;
  um.snSizeCode = 2;  // neither 7 nor 12 bits
  setUpUe(kSource, {um});
  lines_.clear();
  fwdDl(kSource, 1, false, 0, sdu(1));
  EXPECT_EQ(lines_.count("RLCDataPduProc Failure!!"), 1u);
  EXPECT_EQ(lines_.count("fn_sendPdcpDataReqPdu Failure "), 1u);
  EXPECT_TRUE(core2_.drainDl(drb(kSource, 1).dlQueue).empty());
  EXPECT_EQ(drb(kSource, 1).sn.Next_PDCP_TX_SN, 0);
  EXPECT_EQ(drb(kSource, 1).storage.count, 0);
}

struct Order {
  const char* name;
  bool endMarkerBeforeResume;
};

class HandoverOrderTest : public HandoverPathTest, public ::testing::WithParamInterface<Order> {};

// Forwarded data first, then the new data held meanwhile, each SDU once, whether the end
// marker comes before or after the resume; a second end marker changes nothing.
TEST_P(HandoverOrderTest, ForwardedDataFirstThenHeldNoDuplicates) {
  setUpTarget({drbEntry(1, 0, 1, 9), drbEntry(2, 1, 1, 8)});
  snIndication({SnStatus{1, 0, 0, 4001, 3, 0, {}, 1, 1}, SnStatus{2, 0, 0, 10, 0, 0, {}, 1, 0}});
  for (std::uint8_t rb : {1, 2}) {
    fwdDl(kTarget, rb, rb == 1, rb == 1 ? 4000 : 0, sdu(0xA0));
    fwdDl(kTarget, rb, false, 0, sdu(0xA1));
    newDl(kTarget, rb, sdu(0xB0));
    newDl(kTarget, rb, sdu(0xB1));
  }
  EXPECT_TRUE(drained(kTarget, 1).empty());
  auto endMarkers = [&] {
    for (std::uint8_t rb : {1, 2}) pdcpEndMarkerInd(kTarget, rb);
  };
  if (GetParam().endMarkerBeforeResume) endMarkers();
  resume(kTarget);
  EXPECT_EQ(ue(kTarget).eHoStatus, 0u);
  if (!GetParam().endMarkerBeforeResume) {
    EXPECT_EQ(drained(kTarget, 1).size(), 2u);  // the forwarded ones; the held wait for the marker
    newDl(kTarget, 1, sdu(0xB2));               // still held behind the end marker
    endMarkers();
  }
  endMarkers();  // a second one changes nothing
  newDl(kTarget, 1, sdu(0xB3));
  std::vector<std::pair<std::uint16_t, std::uint8_t>> seen;
  for (const Sent& s : drained(kTarget, 1)) seen.emplace_back(s.sn, s.sdu[0]);
  std::vector<std::pair<std::uint16_t, std::uint8_t>> expect = {{4000, 0xA0}, {4001, 0xA1}, {4002, 0xB0}, {4003, 0xB1}};
  if (!GetParam().endMarkerBeforeResume) expect.erase(expect.begin(), expect.begin() + 2);
  if (!GetParam().endMarkerBeforeResume) expect.emplace_back(4004, 0xB2);
  expect.emplace_back(static_cast<std::uint16_t>(expect.back().first + 1), 0xB3);
  EXPECT_EQ(seen, expect);
  EXPECT_EQ(drb(kTarget, 1).held.count, 0);
  EXPECT_FALSE(drb(kTarget, 1).dlForwarding);
  // The AM bearer keeps what it sent for acknowledgement; the UM bearer keeps nothing.
  EXPECT_EQ(drb(kTarget, 1).storage.count, expect.size() + (GetParam().endMarkerBeforeResume ? 0 : 2));
  EXPECT_EQ(drb(kTarget, 2).storage.count, 0);
  EXPECT_EQ(core2_.drainDl(drb(kTarget, 2).dlQueue).size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(EndMarker, HandoverOrderTest,
                         ::testing::Values(Order{"BeforeResume", true}, Order{"AfterResume", false}),
                         [](const ::testing::TestParamInfo<Order>& p) { return std::string(p.param.name); });

// Once the end marker and then the resume came, the held SDUs are gone and new data is sent at
// once, without waiting for another end marker.
TEST_F(HandoverPathTest, AfterTheEndMarkerAndTheResumeNewDataGoesOutAtOnce) {
  setUpTarget({drbEntry(1, 0, 1, 9)});
  snIndication({SnStatus{1, 0, 0, 7, 0, 0, {}, 1, 0}});
  newDl(kTarget, 1, sdu(0xB0));
  pdcpEndMarkerInd(kTarget, 1);
  resume(kTarget);
  ASSERT_EQ(drained(kTarget, 1).size(), 1u) << "the held SDU";
  newDl(kTarget, 1, sdu(0xB1));
  const auto sent = drained(kTarget, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sdu, sdu(0xB1));
  EXPECT_FALSE(drb(kTarget, 1).endMarkerPending);
  EXPECT_EQ(drb(kTarget, 1).held.count, 0);
}

// A bearer handed in whose End Marker never comes (the source lost it, or went away before the
// path switch) waits for it from the resume for the bound and no longer: one millisecond before
// it nothing moves; at it the held SDUs go out in order behind the forwarded one, with the
// line, and new data goes out at once; a late End Marker then changes nothing. An End Marker in
// time ends the wait as before, without the line. Both at the default bound and at a bound the
// boot environment set.
TEST_F(HandoverPathTest, AHeldDownlinkWaitsForItsEndMarkerNoLongerThanTheBound) {
  struct Case {
    const char* what;
    unsigned waitMs;
    bool endMarkerInTime;
  } cases[] = {{"default bound, no End Marker", kEndMarkerWaitDefaultMs, false},
               {"a bound of 2 s, no End Marker", 2000, false},
               {"an End Marker in time", kEndMarkerWaitDefaultMs, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setEndMarkerWaitMs(c.waitMs);
    HoBearer am = drbEntry(1, 0, 1, 9);
    am.conf.discardCode = 7;  // no discard timer: only the wait moves SDUs
    setUpTarget({am});
    snIndication({SnStatus{1, 0, 0, 8, 0, 0, {}, 1, 0}});
    fwdDl(kTarget, 1, true, 7, sdu(0xA0));
    newDl(kTarget, 1, sdu(0xB0));
    newDl(kTarget, 1, sdu(0xB1));
    resume(kTarget);
    auto pass = [] {
      UeLock hold(kTarget);
      rlcUpper()->mainTaskPass(kTarget);
    };
    std::vector<std::pair<std::uint16_t, std::uint8_t>> seen;
    auto take = [&] {
      for (const Sent& s : drained(kTarget, 1)) seen.emplace_back(s.sn, s.sdu[0]);
    };
    take();
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{7, 0xA0}})) << "the forwarded SDU";
    lines_.clear();
    gNowNs += std::uint64_t{c.waitMs} * 1000000u - 1000000u;
    pass();
    take();
    EXPECT_EQ(seen.size(), 1u) << "the held SDUs left before the bound";
    EXPECT_EQ(drb(kTarget, 1).held.count, 2);
    if (c.endMarkerInTime) pdcpEndMarkerInd(kTarget, 1);
    gNowNs += 1000000u;
    pass();
    newDl(kTarget, 1, sdu(0xB2));
    take();
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{7, 0xA0}, {8, 0xB0}, {9, 0xB1}, {10, 0xB2}}));
    EXPECT_EQ(lines_.count("UE 4 RB 1: End Marker overdue " + std::to_string(c.waitMs) +
                           " ms after the resume: 2 held SDUs sent\n"),
              c.endMarkerInTime ? 0u : 1u)
        << ::testing::PrintToString(lines_.all());
    EXPECT_FALSE(drb(kTarget, 1).endMarkerPending);
    EXPECT_FALSE(drb(kTarget, 1).dlForwarding);
    EXPECT_EQ(drb(kTarget, 1).held.count, 0);
    pdcpEndMarkerInd(kTarget, 1);  // late
    gNowNs += 10ull * 1000000000u;
    pass();
    EXPECT_TRUE(drained(kTarget, 1).empty());
    fn_ReleaseCallResource(kTarget);
  }
  setEndMarkerWaitMs(kEndMarkerWaitDefaultMs);
}

// The bound's setting: a decimal of 1 to 60000 ms in at most five digits, nothing else.
TEST(EndMarkerWaitSettingTest, TakesADecimalOfOneToSixtyThousandMilliseconds) {
  const struct {
    const char* text;
    bool taken;
    unsigned ms;
  } cases[] = {{"500", true, 500},  {"1", true, 1},     {"60000", true, 60000}, {"0", false, 0},   {"60001", false, 0},
               {"", false, 0},      {"-5", false, 0},   {"5 ", false, 0},       {"1e3", false, 0}, {"000000001", false, 0},
               {"99999999999", false, 0}, {"060000", false, 0}, {"06000", true, 6000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned ms = 0;
    EXPECT_EQ(parseEndMarkerWaitMs(c.text, ms), c.taken);
    EXPECT_EQ(ms, c.taken ? c.ms : 0u);
  }
  unsigned ms = 0;
  EXPECT_FALSE(parseEndMarkerWaitMs(nullptr, ms));
}

// The HFN before HFN 0 is the top one (0xFFFFF with 12-bit SNs). Only an SN above the next
// one to send is from before the wrap: the next SN itself is in the current HFN.
TEST_F(HandoverPathTest, StoredSduNumberedBeforeTheWrapTakesThePreviousHfn) {
  const struct {
    std::uint32_t hfn, previous;
  } cases[] = {{3, 2}, {0, 0xFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hfn);
    setUpTarget({drbEntry(1, 0, 1, 9)});
    snIndication({SnStatus{1, 0, 0, 5, c.hfn, 0, {}, 1, 1}});
    fwdDl(kTarget, 1, true, 4000, sdu(1));
    fwdDl(kTarget, 1, true, 4, sdu(2));
    fwdDl(kTarget, 1, true, 5, sdu(3));
    pdcpEndMarkerInd(kTarget, 1);
    resume(kTarget);
    const PdcpDrbDbInfo& d = drb(kTarget, 1);
    ASSERT_EQ(d.storage.count, 3);
    EXPECT_EQ(nodeHfn(d.storage.head), c.previous);
    EXPECT_EQ(nodeHfn(nodeNext(d.storage.head)), c.hfn);
    EXPECT_EQ(nodeHfn(nodeNext(nodeNext(d.storage.head))), c.hfn) << "the next SN to send";
    fn_ReleaseCallResource(kTarget);
  }
}

// ---- held SDUs ----

TEST_F(HandoverPathTest, HeldSdusUpTo2050BytesAndEachLeavesOnceSent) {
  HoBearer am = drbEntry(1, 0, 1, 1);  // QCI 1: at most 32 stored SDUs
  setUpTarget({am});
  PdcpDrbDbInfo& d = drb(kTarget, 1);
  EXPECT_EQ(fn_FirstInputQueSdu(d.held, 2050, sdu(1, 2050).data()), 0);
  EXPECT_EQ(fn_FirstInputQueSdu(d.held, 2051, sdu(1, 2051).data()), -1);
  EXPECT_TRUE(lines_.has("Data Size is over MAX_PDCP_DATA_SIZE "));
  releaseWholeQueue(d.held);
  d.held = PdcpSduQueue{};
  for (int i = 0; i < 6; ++i) newDl(kTarget, 1, sdu(static_cast<std::uint8_t>(i), 8));
  for (int i = 0; i < 29; ++i) ASSERT_EQ(fn_StorePdcpDataQue(d, 1, sdu(0, 1).data(), kNoSn, kNoHfn), 0);
  d.dlForwarding = false;
  resume(kTarget);
  // The storage fills after three held SDUs; the other three still go out, once each, with
  // their own SNs, and the held queue is empty.
  auto sent = drained(kTarget, 1);
  ASSERT_EQ(sent.size(), 6u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].sn, i);
    EXPECT_EQ(sent[i].sdu, sdu(static_cast<std::uint8_t>(i), 8));
  }
  EXPECT_EQ(d.held.count, 0);
  EXPECT_EQ(d.held.head, nullptr);
  EXPECT_EQ(d.sn.Next_PDCP_TX_SN, 6);
  EXPECT_EQ(d.storage.count, 32);
  EXPECT_TRUE(lines_.has("StorePdcpDataInQue Failure!! "));
}

// ---- lock assertion ----

TEST_F(HandoverPathTest, QueueWorkWithoutTheUesMutexIsCounted) {
  setUpTarget({drbEntry(1, 0, 1, 9)});
  std::uint64_t before = ueLockViolations();
  {
    UeLock hold(kTarget);
    fn_sendDataInPdcpSduQue(drb(kTarget, 1));
  }
  EXPECT_EQ(ueLockViolations(), before);
  fn_sendDataInPdcpSduQue(drb(kTarget, 1));
  EXPECT_EQ(ueLockViolations(), before + 1);
}

}  // namespace
