// Forwarded SDUs at the edges of the SN and HFN spaces: an uplink SN 0 after a wrap, the
// numbering of forwarded uplink SDUs just below the top HFN, the receive SN a forwarded SDU
// moves at the target, and a forwarded downlink SN beyond the bearer's space at a target that
// waits for its UE.

#include <vector>

#include "upcore/main/BufPool.h"
#include "upcore/pdcp/Handover.h"
#include "upcore/pdcp/PdcpEntries.h"
#include "upcore/pdcp/tests/PdcpFixture.h"
#include "upcore/rlc/RlcDb.h"

namespace {

using namespace pdcptest;
using namespace upcore;
using upcoretest::HoBearer;

constexpr std::uint32_t kTopHfn = 0xFFFFF;  // of a 12-bit SN space
constexpr std::uint16_t kSource = 2, kTarget = 4;

// A bearer of the handover set-up: SRB (type 0) or DRB (type 1), AM, a DRB with 12-bit SNs and QCI 9.
HoBearer hoBearer(std::uint8_t type, std::uint8_t rb) {
  HoBearer b;
  b.conf.type = type;
  b.conf.rbId = rb;
  return b;
}

class ForwardedSdusTest : public PdcpFixture {
 protected:
  void TearDown() override {
    giveBackThePool();
    PdcpFixture::TearDown();
  }
  // The target of a handover with SRB1, SRB2 and DRB 1, waiting for its UE.
  void setUpTarget() {
    auto req = upcoretest::hoSetupReq(kTarget, {}, {hoBearer(0, 1), hoBearer(0, 2), hoBearer(1, 1)});
    fn_pdcpHoSetupReqProc(req.data(), req.size());
    ASSERT_EQ(ue(kTarget).eHoStatus, 3u);
    cellcore_.posted.clear();
    lines_.clear();
  }
  void snIndication(std::uint16_t fms, std::uint32_t hfn, std::uint16_t dlSn = 0, std::uint32_t dlHfn = 0) {
    auto r = upcoretest::snInd(kTarget, {upcoretest::SnStatus{1, fms, hfn, dlSn, dlHfn, 0, {}, 1, 1}});
    fn_pdcpDataFwdSNIndProc(r.data(), r.size());
  }
  void resume() {
    auto r = upcoretest::ueOnlyReq(kTarget);
    fn_pdcpFwdResumeIndProc(r.data(), r.size());
  }
  void fwdUl(std::uint16_t u, std::uint16_t sn, const Bytes& s) {
    gtp_send_ul_fwd_data_to_pdcp(fwdDescriptor(u, 1, true, sn, static_cast<std::uint16_t>(s.size())), s.data());
  }
  void fwdDl(std::uint16_t sn, const Bytes& s) {
    gtp_send_dl_fwd_data_to_pdcp(fwdDescriptor(kTarget, 1, true, sn, static_cast<std::uint16_t>(s.size())), s.data());
  }
  // Takes every free buffer of the SDU queue pool: nothing more can be stored.
  void emptyTheQueuePool() {
    while (unsigned char* b = alloc_fixed_size_buf(pdcp_stQ_pool)) taken_.push_back(b);
    ASSERT_FALSE(taken_.empty());
  }
  void giveBackThePool() {
    for (unsigned char* b : taken_) free_fixed_size_buf(pdcp_stQ_pool, b);
    taken_.clear();
  }
  static std::vector<std::uint16_t> sns(const PdcpSduQueue& q) {
    std::vector<std::uint16_t> out;
    for (const unsigned char* n = q.head; n != nullptr; n = nodeNext(n)) out.push_back(nodeSn(n));
    return out;
  }
  static std::vector<std::uint32_t> hfns(const PdcpSduQueue& q) {
    std::vector<std::uint32_t> out;
    for (const unsigned char* n = q.head; n != nullptr; n = nodeNext(n)) out.push_back(nodeHfn(n));
    return out;
  }
  std::vector<unsigned char*> taken_;
};

// SN 0 after the last submitted 4095 is the successor in the next HFN (HFN 0 after the top
// one): it goes up at once, and the SDU waiting behind it follows. The queue pool is empty, so
// an SN 0 taken for a gap and stored would be lost: only the successor's delivery carries it.
TEST_F(ForwardedSdusTest, AForwardedUplinkSn0AfterAWrapIsTheSuccessor) {
  struct Case {
    const char* name;
    std::uint32_t lastHfn, hfn;  // the last submitted SDU's HFN, the receive HFN
  };
  const Case cases[] = {{"HFN 5 to 6", 5, 6}, {"the top HFN to HFN 0", kTopHfn, 0}};
  setUpUe(kSource, {upcoretest::BearerConf{}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdcpDrbDbInfo& d = drb(kSource, 1);
    ASSERT_EQ(d.sn.maxHfn, kTopHfn);
    releaseWholeQueue(d.stRlcRxQue);
    d.Last_Submitted_PDCP_RX_SN = 4095;
    d.lastSubmittedHfn = c.lastHfn;
    d.sn.Next_PDCP_RX_SN = 3;
    d.sn.RX_HFN = c.hfn;
    ASSERT_EQ(fn_StoreRlcRxQue(d, 1, Bytes{1}.data(), 1, c.hfn), 0);  // the UE's own SN 1 waits for SN 0
    emptyTheQueuePool();
    gtpu_.ul.clear();
    fwdUl(kSource, 0, Bytes{0});
    std::vector<std::uint8_t> delivered;
    for (const auto& u : gtpu_.ul) delivered.push_back(u.sdu[0]);
    EXPECT_EQ(delivered, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(d.stRlcRxQue.count, 0);
    EXPECT_EQ(d.Last_Submitted_PDCP_RX_SN, 1);
    EXPECT_EQ(d.lastSubmittedHfn, c.hfn);
    giveBackThePool();
  }
}

// Forwarded uplink SDUs after the last submitted one's SN are numbered in its HFN, those after
// the wrap in the next one: below the top HFN that is the top HFN, from the top HFN it is 0.
TEST_F(ForwardedSdusTest, ForwardedUplinkSdusAfterTheWrapTakeTheNextHfnUpToTheTop) {
  struct Case {
    std::uint32_t hfn, after;
  };
  const Case cases[] = {{kTopHfn - 1, kTopHfn}, {kTopHfn, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hfn);
    setUpTarget();
    snIndication(4094, c.hfn);  // last submitted 4093 of HFN c.hfn
    fwdUl(kTarget, 4095, Bytes{1});
    fwdUl(kTarget, 0, Bytes{2});
    fwdUl(kTarget, 1, Bytes{3});
    PdcpDrbDbInfo& d = drb(kTarget, 1);
    EXPECT_EQ(d.sn.Next_PDCP_RX_SN, 2);
    EXPECT_EQ(d.sn.RX_HFN, c.after);
    resume();
    EXPECT_EQ(sns(d.stRlcRxQue), (std::vector<std::uint16_t>{4095, 0, 1}));  // 4094 missing: all wait
    EXPECT_EQ(hfns(d.stRlcRxQue), (std::vector<std::uint32_t>{c.hfn, c.after, c.after}));
    fn_ReleaseCallResource(kTarget);
  }
}

// At the target a forwarded uplink SDU of the next expected SN or above moves the receive SN
// past it (HFN + 1 at the wrap); one below it moves nothing.
TEST_F(ForwardedSdusTest, AForwardedUplinkSduOfTheNextExpectedSnAdvancesTheReceiveSnAtTheTarget) {
  struct Case {
    const char* name;
    std::uint16_t next, sn, nextAfter;
    std::uint32_t hfnAfter;
  };
  const Case cases[] = {
      {"the next expected", 100, 100, 101, 3},
      {"the next expected at the wrap", 4095, 4095, 0, 4},
      {"above it", 100, 105, 106, 3},
      {"below it", 100, 99, 100, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setUpTarget();
    snIndication(c.next, 3);  // no receive bitmap: the next expected is the FMS
    PdcpDrbDbInfo& d = drb(kTarget, 1);
    ASSERT_EQ(d.sn.Next_PDCP_RX_SN, c.next);
    fwdUl(kTarget, c.sn, Bytes{7});
    EXPECT_EQ(d.sn.Next_PDCP_RX_SN, c.nextAfter);
    EXPECT_EQ(d.sn.RX_HFN, c.hfnAfter);
    EXPECT_EQ(sns(d.stRlcRxQue), (std::vector<std::uint16_t>{c.sn}));
    fn_ReleaseCallResource(kTarget);
  }
}

// A target waiting for its UE drops a forwarded downlink SDU whose SN the bearer cannot carry,
// with its line; the top SN is kept, and it alone goes out once the UE is there.
TEST_F(ForwardedSdusTest, AWaitingTargetDropsAForwardedDownlinkSnBeyondTheBearersSpaceWithItsLine) {
  setUpTarget();
  fwdDl(4096, Bytes(20, 1));
  EXPECT_EQ(lines_.count("SN is larger than MAX. SN = 4096!! \n"), 1u);
  EXPECT_EQ(drb(kTarget, 1).storage.count, 0);
  fwdDl(4095, Bytes(20, 2));
  EXPECT_EQ(lines_.count("SN is larger than MAX. SN = 4095!! \n"), 0u);
  EXPECT_EQ(sns(drb(kTarget, 1).storage), (std::vector<std::uint16_t>{4095}));
  pdcpEndMarkerInd(kTarget, 1);
  resume();
  auto sent = core2_.drainDl(drb(kTarget, 1).dlQueue);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].bytes.size(), 22u);
  EXPECT_EQ(((sent[0].bytes[0] & 0x0f) << 8) | sent[0].bytes[1], 4095);
  EXPECT_EQ(Bytes(sent[0].bytes.begin() + 2, sent[0].bytes.end()), Bytes(20, 2));
}

// The SN of a PDU core 2 took: its 12-bit PDCP SN.
unsigned snOf(const Bytes& pdu) { return ((pdu.at(0) & 0x0fu) << 8) | pdu.at(1); }

// A forwarded downlink SDU that comes after the target's resume is sent with the SN the source
// gave it once the source's SN status came: before it, that SN may be one the target sent
// already, so the SDU is numbered on from the target's next SN as a new one.
TEST_F(ForwardedSdusTest, AForwardedSdusOwnSnIsNotUsedBeforeTheSnStatusComes) {
  const struct {
    const char* name;
    bool status;
    unsigned sent;  // the SN it goes out with
  } cases[] = {{"without the SN status", false, 0}, {"after the SN status (next SN 40)", true, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setUpTarget();
    if (c.status) snIndication(0, 0, 40, 3);
    resume();
    PdcpDrbDbInfo& d = drb(kTarget, 1);
    ASSERT_EQ(d.awaitsSnStatus, !c.status);
    const unsigned next = d.sn.Next_PDCP_TX_SN;
    fwdDl(100, Bytes(20, 5));
    const auto sent = core2_.drainDl(d.dlQueue);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(snOf(sent[0].bytes), c.sent);
    EXPECT_EQ(d.sn.Next_PDCP_TX_SN, c.status ? next : next + 1) << "a new SDU's SN is taken; the source's is not";
    fn_ReleaseCallResource(kTarget);
  }
}

// At the resume, forwarded uplink SDUs are numbered against the last SDU the source submitted:
// one of its very SN is of the current HFN (the SDU itself, again), those below it are after the
// wrap. Numbered in the next HFN, that repeated SDU would wait as one a whole HFN ahead.
TEST_F(ForwardedSdusTest, AForwardedUplinkSduOfTheLastSubmittedSnIsNumberedInTheCurrentHfn) {
  setUpTarget();
  snIndication(4094, 7);  // last submitted 4093 of HFN 7
  PdcpDrbDbInfo& d = drb(kTarget, 1);
  ASSERT_EQ(d.Last_Submitted_PDCP_RX_SN, 4093);
  UeLock lock(kTarget);
  fn_FirstInputQue(d.stRlcRxQue, 1, Bytes{1}.data(), 4093, kNoHfn);
  fn_FirstInputQue(d.stRlcRxQue, 1, Bytes{2}.data(), 4092, kNoHfn);
  fn_FirstInputQue(d.stRlcRxQue, 1, Bytes{3}.data(), 5, kNoHfn);
  fn_HfnNumberingForwardedULData(d);
  EXPECT_EQ(sns(d.stRlcRxQue), (std::vector<std::uint16_t>{4093, 4092, 5}));
  EXPECT_EQ(hfns(d.stRlcRxQue), (std::vector<std::uint32_t>{7, 8, 8}));
}

// A target resumed without an SN status numbers the forwarded SDUs it stored in their order:
// an SN that falls back by half the SN space (2048 of 4096) or more is after a wrap and takes the
// next HFN; one that falls back by less stays in the HFN. The next SN follows the last of them.
TEST_F(ForwardedSdusTest, AFallOfExactlyHalfTheSnSpaceIsAWrapAtAResumeWithoutStatus) {
  const struct {
    std::uint16_t first, second;
    std::uint32_t before, hfn;  // the bearer's HFN before and after the resume
  } cases[] = {{2048, 0, 0, 1},  {2047, 0, 0, 0},  {4095, 2047, 0, 1},      {4095, 2048, 0, 0},
               {10, 20, 0, 0},   {10, 3000, 0, 0}, {2048, 0, kTopHfn, 0}};  // from the top HFN to 0
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second) + " from HFN " + std::to_string(c.before));
    setUpTarget();
    fwdDl(c.first, Bytes(20, 1));
    fwdDl(c.second, Bytes(20, 2));
    PdcpDrbDbInfo& d = drb(kTarget, 1);
    ASSERT_EQ(d.sn.TX_HFN, 0u);
    d.sn.TX_HFN = c.before;
    pdcpEndMarkerInd(kTarget, 1);
    resume();
    EXPECT_EQ(d.sn.TX_HFN, c.hfn);
    EXPECT_EQ(d.sn.Next_PDCP_TX_SN, c.second + 1);
    EXPECT_EQ(hfns(d.storage), (std::vector<std::uint32_t>{c.before, c.hfn}));
    fn_ReleaseCallResource(kTarget);
  }
}

}  // namespace
