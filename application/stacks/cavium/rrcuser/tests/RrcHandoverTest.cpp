// A UE's handover in its lower layers: the MAC's handover preparation and the PDCP data
// forwarding requests (golden bytes, refusals), the user-plane core's SN status answer as the
// stack configuration control receives it, and the hooks' refusals.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "application/stacks/cavium/cavium/keys/Kdf.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverRecords.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserRelayTunnels.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserAdmission.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/rrcuser/proxies/RrcUserHookFills.h"
#include "platform/octeon/BigEndian.h"
#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/stacks/cavium/rrcuser/tests/HandoverMessages.h"
#include "application/stacks/cavium/rrcuser/tests/RrcUserTestSupport.h"
#include "application/stacks/cavium/rrcuser/tests/UeProcedureTestSupport.h"
#include "rrcuserLocal.pb.h"
#include "tests/support/LogCapture.h"

namespace {

using rrcusertest::Bytes;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

using rrcusertest::hex;
using rrcusertest::RecordingLink;
using rrcusertest::Sent;

class RecordingStackCfg : public StackConfigControl::StackConfigControlLowerProxy {
 public:
  GBL::CmnResult rrcPdcpDataFwdSnRsp(GBL::ChannelId_e, const GBL::StackRrcUser_pdcpDataFwdSnRsp& r) override {
    snReports.push_back(r);
    return GBL::RESULT_SUCCESS;
  }
  std::vector<GBL::StackRrcUser_pdcpDataFwdSnRsp> snReports;
};

// Frees every UE index (a UE handed in holds its own from its first set-up on): each test
// starts with a cell holding none.
void freeAllUeIndexes() {
  StackRrcUser::LostUe dropped[StackRrcUser::kUeContextSlots];
  (void)StackRrcUser::dropAllUeContexts(dropped);
}

class RrcHandoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_INFO);
    freeAllUeIndexes();
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "---- log ----\n%s\n", log_.text().c_str());
    freeAllUeIndexes();
  }
  StackRrcUser::StackRrcUserLocalBase* local() { return StackRrcUser::StackRrcUserLocalInterface::get().getBase(); }
  // The one request sent; fails the test when there is not exactly one.
  Sent only() {
    EXPECT_EQ(link_.sent.size(), 1u);
    return link_.sent.empty() ? Sent{0, {}} : link_.sent.back();
  }

  enbtest::LogCapture log_;
  RecordingLink link_;
  RecordingStackCfg stackCfg_;
  GBL::ScopedOverride useLink_{Cavium::ShmMgrInterface::get(), static_cast<Cavium::ShmMgrBase&>(link_)};
  GBL::ScopedOverride useStackCfg_{StackConfigControl::StackConfigControlLowerInterface::get(),
                                   static_cast<StackConfigControl::StackConfigControlLowerBase&>(stackCfg_)};
};

// The source's SN enquiry and forwarding switch are for a UE being handed out: on a free index
// 7 the records below put one there (C-RNTI kLeaving); the target's SN status is for an index no
// connected UE holds, so its record takes that UE away again. A UE a test put there stays.
constexpr std::uint16_t kLeaving = 0x4601;
void ueLeavingOn(unsigned ueIdx) {
  std::uint16_t holder = 0;
  if (ueIdx > 255 || StackRrcUser::ueStateAt(static_cast<std::uint8_t>(ueIdx), holder) != StackRrcUser::UeState::Free) return;
  rrcusertest::ueOnIndex(static_cast<std::uint8_t>(ueIdx), kLeaving, StackRrcUser::UeState::HandingOut);
}
void noUeLeavingOn(unsigned ueIdx) {
  std::uint16_t holder = 0;
  if (ueIdx <= 255 && StackRrcUser::ueStateAt(static_cast<std::uint8_t>(ueIdx), holder) == StackRrcUser::UeState::HandingOut &&
      holder == kLeaving) {
    StackRrcUser::releaseUeContext(static_cast<std::uint8_t>(ueIdx));
  }
}
void ueLeavingOn7() { ueLeavingOn(7); }
void noUeLeavingOn7() { noUeLeavingOn(7); }

GBL::StackRrcUser_pdcpDataFwdSnInd snInd(unsigned bearers) {
  noUeLeavingOn7();
  GBL::StackRrcUser_pdcpDataFwdSnInd r{};
  r.ueIdx = 7;
  r.numBearers = static_cast<std::uint8_t>(bearers);
  for (unsigned i = 0; i < bearers && i < GBL::kMaxForwardedBearers; ++i) r.bearer[i].sn.bearerId = static_cast<std::uint8_t>(5 + i);
  return r;
}

GBL::StackRrcUser_pdcpDataFwdInd fwdInd(unsigned bearers) {
  ueLeavingOn7();
  GBL::StackRrcUser_pdcpDataFwdInd r{};
  r.ueIdx = 7;
  r.numBearers = static_cast<std::uint8_t>(bearers);
  for (unsigned i = 0; i < bearers && i < GBL::kMaxForwardedBearers; ++i) r.bearer[i] = {static_cast<std::uint8_t>(5 + i), 1, 0};
  return r;
}

GBL::StackRrcUser_pdcpDataFwdSnReq snReq(unsigned bearers) {
  ueLeavingOn7();
  GBL::StackRrcUser_pdcpDataFwdSnReq r{};
  r.ueIdx = 7;
  r.numBearers = static_cast<std::uint8_t>(bearers);
  for (unsigned i = 0; i < bearers && i < GBL::kMaxForwardedBearers; ++i) {
    r.bearer[i] = {static_cast<std::uint8_t>(5 + i), static_cast<std::uint8_t>(i % 2 == 0 ? 1 : 0)};
  }
  return r;
}

TEST_F(RrcHandoverTest, RequestsAreTheirGoldenBytes) {
  const auto ch = GBL::ChannelId_dataSessionControl;  // any caller: the ring names channel 15
  struct Case {
    const char* what;
    std::function<GBL::CmnResult()> call;
    unsigned sig;
    const char* bytes;
  } cases[] = {
      {"prepare", [&] { return local()->rlcMacPhyHoPrepareReq(ch, {0xABCD, 5}); }, 0x3036, "0005 00 ABCD"},
      {"SN enquiry, no bearer", [&] { return local()->pdcpDataFwdSnReq(ch, snReq(0)); }, 0x3029, "0007 00"},
      {"SN enquiry, 2 bearers", [&] { return local()->pdcpDataFwdSnReq(ch, snReq(2)); }, 0x3029, "0007 02 0501 0600"},
      {"SN enquiry, 8 bearers", [&] { return local()->pdcpDataFwdSnReq(ch, snReq(8)); }, 0x3029,
       "0007 08 0501 0600 0701 0800 0901 0A00 0B01 0C00"},
      {"forwarding, UL on DL off", [&] { return local()->pdcpDataFwdInd(ch, fwdInd(2)); }, 0x302b,
       "0007 00 02 0000000000000000 05 00 01 0000000000000000 06 00 01 0000000000000000"},
      {"resume", [&] { return local()->pdcpDataFwdResumeInd(ch, {255}); }, 0x302d, "00FF"},
  };
  for (const Case& c : cases) {
    link_.sent.clear();
    EXPECT_EQ(c.call(), GBL::RESULT_SUCCESS) << c.what;
    const Sent s = only();
    EXPECT_EQ(s.sig, c.sig) << c.what;
    EXPECT_EQ(s.payload, hex(c.bytes)) << c.what;
  }
}

// Each packing step traces its arguments on entry and the length it gives on exit, a
// refusal's 0 included: {what, the call, the packing step's two traces}.
TEST_F(RrcHandoverTest, PackingStepsTraceTheirLengthOnEveryWayOut) {
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  const auto ch = GBL::ChannelId_dataSessionControl;
  struct Case {
    const char* what;
    std::function<GBL::CmnResult()> call;
    std::vector<std::string> traces;
  } cases[] = {
      {"prepare", [&] { return local()->rlcMacPhyHoPrepareReq(ch, {0xABCD, 5}); },
       {"ENTER packRlcMacPhyHoPrepareReq buffer = P, rlcMacPhyHoPrepareReq = P", "EXIT packRlcMacPhyHoPrepareReq length = 5"}},
      {"SN enquiry, 2 bearers", [&] { return local()->pdcpDataFwdSnReq(ch, snReq(2)); },
       {"ENTER packPdcpDataFwdSnReq buffer = P, pdcpDataFwdSnReq = P", "EXIT packPdcpDataFwdSnReq length = 7"}},
      {"SN enquiry, 9 bearers", [&] { return local()->pdcpDataFwdSnReq(ch, snReq(9)); },
       {"ENTER packPdcpDataFwdSnReq buffer = P, pdcpDataFwdSnReq = P", "EXIT packPdcpDataFwdSnReq length = 0"}},
      {"SN status, 1 bearer", [&] { return local()->pdcpDataFwdSnInd(ch, snInd(1)); },
       {"ENTER packPdcpDataFwdSnInd buffer = P, pdcpDataFwdSnInd = P", "EXIT packPdcpDataFwdSnInd length = 531"}},
      {"SN status, 9 bearers", [&] { return local()->pdcpDataFwdSnInd(ch, snInd(9)); },
       {"ENTER packPdcpDataFwdSnInd buffer = P, pdcpDataFwdSnInd = P", "EXIT packPdcpDataFwdSnInd length = 0"}},
      {"SN status, a bitmap past its room",
       [&] {
         auto r = snInd(1);
         r.bearer[0].sn.pduLen = GBL::kMaxRxStatusBits + 1;
         return local()->pdcpDataFwdSnInd(ch, r);
       },
       {"ENTER packPdcpDataFwdSnInd buffer = P, pdcpDataFwdSnInd = P", "EXIT packPdcpDataFwdSnInd length = 0"}},
      {"forwarding, 9 bearers", [&] { return local()->pdcpDataFwdInd(ch, fwdInd(9)); },
       {"ENTER packPdcpDataFwdInd buffer = P, pdcpDataFwdInd = P", "EXIT packPdcpDataFwdInd length = 0"}},
      {"forwarding, 1 bearer", [&] { return local()->pdcpDataFwdInd(ch, fwdInd(1)); },
       {"ENTER packPdcpDataFwdInd buffer = P, pdcpDataFwdInd = P", "EXIT packPdcpDataFwdInd length = 23"}},
      {"resume", [&] { return local()->pdcpDataFwdResumeInd(ch, {255}); },
       {"ENTER packPdcpDataFwdResumeInd buffer = P, pdcpDataFwdResumeInd = P",
        "EXIT packPdcpDataFwdResumeInd length = 2"}},
  };
  for (const Case& c : cases) {
    log_.clear();
    (void)c.call();
    std::vector<std::string> packing;
    for (const std::string& t : log_.traces("STCK_RRC ")) {
      if (t.find(" packPdcp") != std::string::npos || t.find(" packRlcMacPhyHoPrepareReq") != std::string::npos) {
        packing.push_back(t);
      }
    }
    EXPECT_EQ(packing, c.traces) << c.what;
  }
}

TEST_F(RrcHandoverTest, SnStatusCarriesWholeHfnsAndTheBitmapsBitsInDlUlOrder) {
  auto r = snInd(3);
  r.bearer[0].sn = {5, 0x0FFF, 0x12345, 0x0ABC, 0xFEDCBA98, 12, {}};
  r.bearer[0].sn.pdu[0] = 0xFF;
  r.bearer[0].sn.pdu[1] = 0xF0;  // bits 8..11 of 12
  r.bearer[0].sn.pdu[2] = 0xAA;  // beyond the 12 bits: not carried
  r.bearer[0].ulAct = 1;
  r.bearer[1].sn.pduLen = 4096;
  std::memset(r.bearer[1].sn.pdu, 0x5A, sizeof r.bearer[1].sn.pdu);
  ASSERT_EQ(local()->pdcpDataFwdSnInd(GBL::ChannelId_stacksRrc, r), GBL::RESULT_SUCCESS);
  const Sent s = only();
  EXPECT_EQ(s.sig, 0x302cu);
  ASSERT_EQ(s.payload.size(), 1587u);  // 3 + 528 x 3
  EXPECT_EQ(Bytes(s.payload.begin(), s.payload.begin() + 3), hex("0007 03"));
  const std::uint8_t* e = s.payload.data() + 3;
  EXPECT_EQ(Bytes(e, e + 17), hex("05 0FFF 00012345 0ABC FEDCBA98 01 FFF0 00"));
  EXPECT_EQ(e[526], 0);  // DL flag first
  EXPECT_EQ(e[527], 1);
  const std::uint8_t* e1 = e + 528;
  EXPECT_EQ(e1[13], 1);
  EXPECT_EQ(Bytes(e1 + 14, e1 + 526), Bytes(512, 0x5A));
  const std::uint8_t* e2 = e1 + 528;
  EXPECT_EQ(e2[0], 7);
  EXPECT_EQ(e2[13], 0);  // no bitmap
  EXPECT_EQ(Bytes(e2 + 14, e2 + 526), Bytes(512, 0));
}

TEST_F(RrcHandoverTest, RefusedRequestsPutNothingOnTheRing) {
  const auto ch = GBL::ChannelId_stacksRrc;
  auto longBitmap = snInd(1);
  longBitmap.bearer[0].sn.pduLen = 4097;
  struct Case {
    const char* what;
    std::function<GBL::CmnResult()> call;
    const char* line;
  } cases[] = {
      {"SN enquiry of 9 bearers", [&] { return local()->pdcpDataFwdSnReq(ch, snReq(9)); }, "Too mane ERBs"},
      {"forwarding of 9 bearers", [&] { return local()->pdcpDataFwdInd(ch, fwdInd(9)); }, "Too mane ERBs"},
      {"SN status of 9 bearers", [&] { return local()->pdcpDataFwdSnInd(ch, snInd(9)); }, "Too mane ERBs"},
      // 2115 and 2643 bytes: beyond the 2048 of one ring slot, which the link does not split.
      {"SN status of 4 bearers", [&] { return local()->pdcpDataFwdSnInd(ch, snInd(4)); }, "packPdcpDataFwdSnInd failed\n"},
      {"SN status of 5 bearers", [&] { return local()->pdcpDataFwdSnInd(ch, snInd(5)); }, "packPdcpDataFwdSnInd failed\n"},
      {"bitmap of 4097 bits", [&] { return local()->pdcpDataFwdSnInd(ch, longBitmap); }, "bitmap of 4097 bits above 4096"},
  };
  for (const Case& c : cases) {
    log_.clear();
    EXPECT_EQ(c.call(), GBL::RESULT_FAILURE) << c.what;
    EXPECT_TRUE(link_.sent.empty()) << c.what;
    EXPECT_NE(log_.text().find(c.line), std::string::npos) << c.what << "\n" << log_.text();
  }
}

// The target's SN status and resume are for a UE handed in: for an index a connected UE holds
// they never reach upcore (which would find that UE in no handover), and the refusal's line,
// saying the request names no C-RNTI, is its answer (success to the broker frame, which then
// adds no warning). The source's requests are for the connected UE handed out and go as
// before; an index the UE handed in holds takes both. A refusal traces the operation's entry
// and its exit as a sent request does.
TEST_F(RrcHandoverTest, TargetSignalsForAnIndexAConnectedUeHoldsAreRefused) {
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  const auto ch = GBL::ChannelId_stacksRrc;
  struct Case {
    const char* what;
    std::function<GBL::CmnResult()> call;
    const char* refusal;  // nullptr: sent to the connected UE
    std::vector<std::string> traces;  // the operation's own entry and exit
  } cases[] = {
      {"SN status", [&] { return local()->pdcpDataFwdSnInd(ch, snInd(1)); },
       "pdcpDataFwdSnInd: UE index 7 is in use by C-RNTI 61, refused (the request names no C-RNTI)",
       {"ENTER pdcpDataFwdSnInd fromChannelId = 15, pdcpDataFwdSnInd = P", "EXIT pdcpDataFwdSnInd result = 0"}},
      {"resume", [&] { return local()->pdcpDataFwdResumeInd(ch, {7}); },
       "pdcpDataFwdResumeInd: UE index 7 is in use by C-RNTI 61, refused (the request names no C-RNTI)",
       {"ENTER pdcpDataFwdResumeInd fromChannelId = 15, pdcpDataFwdResumeInd = P", "EXIT pdcpDataFwdResumeInd result = 0"}},
      {"SN enquiry", [&] { return local()->pdcpDataFwdSnReq(ch, snReq(1)); }, nullptr, {}},
      {"forwarding", [&] { return local()->pdcpDataFwdInd(ch, fwdInd(1)); }, nullptr, {}},
      {"prepare", [&] { return local()->rlcMacPhyHoPrepareReq(ch, {61, 7}); }, nullptr, {}},
  };
  std::uint16_t owner = 0;
  ASSERT_TRUE(StackRrcUser::claimUeContext(7, 61, owner));  // being handed out: its SN enquiry and switch go
  ASSERT_TRUE(StackRrcUser::moveUeState(7, 1u << static_cast<unsigned>(StackRrcUser::UeState::SettingUp),
                                        StackRrcUser::UeState::HandingOut));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    link_.sent.clear();
    if (c.refusal != nullptr) {
      EXPECT_EQ(c.call(), GBL::RESULT_SUCCESS);
      EXPECT_TRUE(link_.sent.empty());
      EXPECT_NE(log_.text().find(c.refusal), std::string::npos) << log_.text();
      EXPECT_EQ(log_.text().find("C-RNTI 0"), std::string::npos) << log_.text();
      const std::string operation = c.traces.front().substr(6, c.traces.front().find(' ', 6) - 6);
      std::vector<std::string> own;  // the traces of the operation itself, not of its steps
      for (const std::string& t : log_.traces("STCK_RRC ")) {
        if (t.rfind("ENTER " + operation + " ", 0) == 0 || t.rfind("EXIT " + operation + " ", 0) == 0) own.push_back(t);
      }
      EXPECT_EQ(own, c.traces);
    } else {
      EXPECT_EQ(c.call(), GBL::RESULT_SUCCESS);
      EXPECT_EQ(link_.sent.size(), 1u);
    }
    EXPECT_TRUE(StackRrcUser::ueContextOwner(7, owner) && owner == 61);
  }
  StackRrcUser::releaseUeContext(7);
  // Once the index is free, or held by the UE handed in, both go.
  link_.sent.clear();
  EXPECT_EQ(local()->pdcpDataFwdSnInd(ch, snInd(1)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(local()->pdcpDataFwdResumeInd(ch, {7}), GBL::RESULT_SUCCESS);
  StackRrcUser::UeContext holder;
  ASSERT_EQ(StackRrcUser::claimHandIn(7, StackRrcUser::HandInPart::Pdcp, 62, 64, holder),
            StackRrcUser::HandInClaim::Claimed);
  EXPECT_EQ(local()->pdcpDataFwdSnInd(ch, snInd(1)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(local()->pdcpDataFwdResumeInd(ch, {7}), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 4u);
}

// The MAC's handover preparation names the UE by index and C-RNTI: one naming another C-RNTI
// than the index holder's (a connected UE's, or a UE handed in whose PDCP set-up named its
// C-RNTI) never reaches the firmware, and its line, naming both, is its answer (success to
// the broker frame: no confirm answers a preparation). The holder's own C-RNTI, a free index
// and a UE handed in without a C-RNTI yet take it as before. The holder keeps its index.
TEST_F(RrcHandoverTest, APreparationNamingAnotherCrntiThanTheIndexHoldersIsRefused) {
  const auto ch = GBL::ChannelId_stacksRrc;
  enum class Holder { None, Connected, HandedInWithoutCrnti, HandedInWithCrnti };
  struct Case {
    const char* what;
    Holder holder;  // of index 7: C-RNTI 61 for one that has a C-RNTI
    std::uint16_t crnti;
    const char* refusal;  // nullptr: sent
  } cases[] = {
      {"the connected holder's own", Holder::Connected, 61, nullptr},
      {"another than the connected holder's", Holder::Connected, 9997,
       "rlcMacPhyHoPrepareReq: UE index 7 is in use by C-RNTI 61, refused for C-RNTI 9997"},
      {"a free index", Holder::None, 9997, nullptr},
      {"a UE handed in without a C-RNTI yet", Holder::HandedInWithoutCrnti, 9997, nullptr},
      {"the C-RNTI of the UE handed in", Holder::HandedInWithCrnti, 61, nullptr},
      {"another than the UE handed in's", Holder::HandedInWithCrnti, 9997,
       "rlcMacPhyHoPrepareReq: UE index 7 is in use by C-RNTI 61, refused for C-RNTI 9997"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freeAllUeIndexes();
    log_.clear();
    link_.sent.clear();
    std::uint16_t owner = 0;
    StackRrcUser::UeContext holder;
    if (c.holder == Holder::Connected) {  // a whole UE: its handover is prepared
      ASSERT_NO_FATAL_FAILURE(rrcusertest::ueOnIndex(7, 61, StackRrcUser::UeState::Whole));
    }
    if (c.holder == Holder::HandedInWithoutCrnti || c.holder == Holder::HandedInWithCrnti) {
      const bool named = c.holder == Holder::HandedInWithCrnti;
      ASSERT_EQ(StackRrcUser::claimHandIn(7, named ? StackRrcUser::HandInPart::Pdcp : StackRrcUser::HandInPart::LowerLayers,
                                          named ? 61 : 0, 64, holder),
                StackRrcUser::HandInClaim::Claimed);
    }
    EXPECT_EQ(local()->rlcMacPhyHoPrepareReq(ch, {c.crnti, 7}), GBL::RESULT_SUCCESS);
    if (c.refusal == nullptr) {
      ASSERT_EQ(link_.sent.size(), 1u);
      EXPECT_EQ(link_.sent[0].sig, 0x3036u);
      EXPECT_EQ(link_.sent[0].payload, Bytes({0, 7, 0, static_cast<std::uint8_t>(c.crnti >> 8),
                                              static_cast<std::uint8_t>(c.crnti & 0xFF)}));
      EXPECT_EQ(log_.text().find("refused"), std::string::npos) << log_.text();
    } else {
      EXPECT_TRUE(link_.sent.empty());
      EXPECT_EQ(log_.count(c.refusal), 1) << log_.text();
    }
    const bool held = StackRrcUser::ueContextOwner(7, owner);
    EXPECT_EQ(held, c.holder != Holder::None);
    if (held) {
      EXPECT_EQ(owner, c.holder == Holder::HandedInWithoutCrnti ? 0u : 61u);
    }
  }
}

TEST_F(RrcHandoverTest, AFullRingFailsTheRequest) {
  link_.full = true;
  EXPECT_EQ(local()->rlcMacPhyHoPrepareReq(GBL::ChannelId_stacksRrc, {1, 2}), GBL::RESULT_FAILURE);
  EXPECT_EQ(local()->pdcpDataFwdResumeInd(GBL::ChannelId_stacksRrc, {2}), GBL::RESULT_FAILURE);
  EXPECT_NE(log_.text().find(":ShmMgrInterface::get().sendRlcMacPhyHoPrepareReq failed"), std::string::npos);
  EXPECT_NE(log_.text().find(":ShmMgrInterface::get().sendPdcpDataFwdResumeInd failed"), std::string::npos);
}

// ---- the SN status answer (0x302a) through the router ----

// {UE, count} and one 526-byte SnInfoS_ per entry: bearer 5 + k, UL SN k, UL HFN 0x12345 + k,
// DL SN 0x100 + k, DL HFN 0xABCDE, bitmap flag `flag` with bytes 0x80 | k.
Bytes snResponse(std::uint16_t ue, unsigned count, unsigned entries, std::uint8_t flag) {
  Bytes p(3 + 526 * entries, 0);
  octeon::storeBe16(p.data(), ue);
  p[2] = static_cast<std::uint8_t>(count);
  for (unsigned k = 0; k < entries; ++k) {
    std::uint8_t* e = p.data() + 3 + 526 * k;
    e[0] = static_cast<std::uint8_t>(5 + k);
    octeon::storeBe16(e + 1, static_cast<std::uint16_t>(k));
    octeon::storeBe32(e + 3, 0x12345 + k);
    octeon::storeBe16(e + 7, static_cast<std::uint16_t>(0x100 + k));
    octeon::storeBe32(e + 9, 0xABCDE);
    e[13] = flag;
    std::memset(e + 14, 0x80 | k, 512);
  }
  return p;
}

GBL::CmnResult deliver(const Bytes& p) {
  return StackRrcUser::shmDataInd(0x302a, static_cast<std::uint16_t>(p.size()), p.data());
}

TEST_F(RrcHandoverTest, SnStatusAnswerIsReportedWhole) {
  ASSERT_EQ(deliver(snResponse(9, 2, 2, 1)), GBL::RESULT_SUCCESS);
  ASSERT_EQ(stackCfg_.snReports.size(), 1u);
  const auto& r = stackCfg_.snReports[0];
  EXPECT_EQ(r.ueIdx, 9);
  ASSERT_EQ(r.numBearers, 2);
  for (unsigned k = 0; k < 2; ++k) {
    EXPECT_EQ(r.bearer[k].bearerId, 5 + k);
    EXPECT_EQ(r.bearer[k].ulSn, k);
    EXPECT_EQ(r.bearer[k].ulHfn, 0x12345u + k);  // all its bits, not 0x2345
    EXPECT_EQ(r.bearer[k].dlSn, 0x100 + k);
    EXPECT_EQ(r.bearer[k].dlHfn, 0xABCDEu);
    EXPECT_EQ(r.bearer[k].pduLen, 4096);
    EXPECT_EQ(Bytes(r.bearer[k].pdu, r.bearer[k].pdu + 512), Bytes(512, 0x80 | k));
  }
}

TEST_F(RrcHandoverTest, SnStatusAnswerEdgeCases) {
  struct Case {
    const char* what;
    Bytes payload;
    bool reported;
    unsigned bearers;
    const char* line;
  } cases[] = {
      {"no bearer", snResponse(3, 0, 0, 0), true, 0, nullptr},
      {"flag 2 is no bitmap", snResponse(3, 1, 1, 2), true, 1, nullptr},
      {"9 entries: the first 8", snResponse(3, 9, 9, 1), true, 8, "Too many bearers 9"},
      {"count beyond the payload", snResponse(3, 2, 1, 1), false, 0, "SN status of 2 bearers beyond the payload of 529 bytes"},
      {"UE index 300", snResponse(300, 1, 1, 1), false, 0, "SN status of UE index 300 above 255"},
      {"no count", hex("0003"), false, 0, "payload of 2 bytes, 3 needed"},
  };
  for (const Case& c : cases) {
    stackCfg_.snReports.clear();
    log_.clear();
    (void)deliver(c.payload);
    ASSERT_EQ(stackCfg_.snReports.size(), c.reported ? 1u : 0u) << c.what;
    if (c.reported) {
      const auto& r = stackCfg_.snReports[0];
      EXPECT_EQ(r.numBearers, c.bearers) << c.what;
      if (c.bearers == 1) {
        EXPECT_EQ(r.bearer[0].pduLen, 0) << c.what;
        EXPECT_EQ(Bytes(r.bearer[0].pdu, r.bearer[0].pdu + 512), Bytes(512, 0)) << c.what;
      }
    }
    if (c.line != nullptr) {
      EXPECT_NE(log_.text().find(c.line), std::string::npos) << c.what << "\n" << log_.text();
    }
  }
}

// ---- the hooks ----

std::string fwdSnIndMessage(unsigned ue, unsigned count, unsigned entries, unsigned pduLen, std::size_t pduBytes) {
  noUeLeavingOn(ue);
  StackRrcUserPB::StackRrcUser_pdcpDataFwdSnInd m;
  m.set_channelid(7);
  m.set_ueidx(ue);
  m.mutable_bearersn()->set_numbearers(count);
  for (unsigned i = 0; i < entries; ++i) {
    auto* b = m.mutable_bearersn()->add_bearer();
    b->set_bearerid(5 + i);
    auto* sn = b->mutable_sninfo();
    sn->set_ulsn(1);
    sn->set_ulhfn(0x12345);
    sn->set_dlsn(2);
    sn->set_dlhfn(0xFFFFFFFF);
    sn->set_pdulen(pduLen);
    sn->set_pdu(std::string(pduBytes, '\x7F'));
    b->mutable_actinfo()->set_ulact(true);
    b->mutable_actinfo()->set_dlact(false);
  }
  return m.SerializeAsString();
}

std::string fwdSnReqMessage(unsigned ue, unsigned count, unsigned entries, unsigned bearerId) {
  ueLeavingOn(ue);
  StackRrcUserPB::StackRrcUser_pdcpDataFwdSnReq m;
  m.set_channelid(7);
  m.set_ueidx(ue);
  m.set_numbearers(count);
  for (unsigned i = 0; i < entries; ++i) {
    auto* b = m.add_bearer();
    b->set_bearerid(bearerId + i);
    b->set_sninforequired(true);
  }
  return m.SerializeAsString();
}

std::string fwdIndMessage(unsigned ue, unsigned count, unsigned entries) {
  ueLeavingOn(ue);
  StackRrcUserPB::StackRrcUser_pdcpDataFwdInd m;
  m.set_channelid(7);
  m.set_ueidx(ue);
  m.mutable_actlist()->set_numbearers(count);
  for (unsigned i = 0; i < entries; ++i) {
    auto* b = m.mutable_actlist()->add_bearer();
    b->set_bearerid(5 + i);
    b->mutable_actinfo()->set_ulact(false);
    b->mutable_actinfo()->set_dlact(true);
  }
  return m.SerializeAsString();
}

std::string prepareMessage(unsigned ue, unsigned crnti) {
  StackRrcUserPB::StackRrcUser_rlcMacPhyHoPrepareReq m;
  m.set_channelid(7);
  m.set_ueidx(ue);
  m.set_crnti(crnti);
  return m.SerializeAsString();
}

std::string resumeMessage(unsigned ue) {
  noUeLeavingOn(ue);
  StackRrcUserPB::StackRrcUser_pdcpDataFwdResumeInd m;
  m.set_channelid(7);
  m.set_ueidx(ue);
  return m.SerializeAsString();
}

using Hook = GBL::CmnResult (*)(const char*, const char*, unsigned long);
GBL::CmnResult call(Hook hook, const std::string& body) { return hook("T", body.data(), body.size()); }

TEST_F(RrcHandoverTest, HooksPassWhatTheirRecordsHold) {
  using namespace StackRRCUserHandler;
  EXPECT_EQ(call(peerRlcMacPhyHoPrepareRequest, prepareMessage(5, 0xABCD)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(call(peerPdcpDataFwdSnRequest, fwdSnReqMessage(7, 2, 2, 5)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(call(peerPdcpDataFwdSnIndication, fwdSnIndMessage(7, 1, 1, 16, 2)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(call(peerPdcpDataFwdIndication, fwdIndMessage(7, 1, 1)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(call(peerPdcpDataFwdResumeIndication, resumeMessage(7)), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 5u);
  EXPECT_EQ(link_.sent[0].payload, hex("0005 00 ABCD"));
  EXPECT_EQ(link_.sent[1].payload, hex("0007 02 0501 0601"));
  const Bytes& ind = link_.sent[2].payload;
  ASSERT_EQ(ind.size(), 531u);
  EXPECT_EQ(Bytes(ind.begin(), ind.begin() + 20), hex("0007 01 05 0001 00012345 0002 FFFFFFFF 01 7F7F 00"));
  EXPECT_EQ(ind[3 + 526], 0);  // DL off
  EXPECT_EQ(ind[3 + 527], 1);  // UL on
  EXPECT_EQ(link_.sent[3].payload, hex("0007 00 01 0000000000000000 05 01 00 0000000000000000"));
  EXPECT_EQ(link_.sent[4].payload, hex("0007"));
}

TEST_F(RrcHandoverTest, HooksRefuseWhatTheirRecordsCannotHold) {
  using namespace StackRRCUserHandler;
  struct Case {
    const char* what;
    Hook hook;
    std::string body;
    const char* reason;
  } cases[] = {
      {"prepare, UE 256", peerRlcMacPhyHoPrepareRequest, prepareMessage(256, 1), "ueIdx above 255"},
      {"prepare, C-RNTI 65536", peerRlcMacPhyHoPrepareRequest, prepareMessage(1, 65536), "crnti above 65535"},
      {"enquiry, count 3 of 2", peerPdcpDataFwdSnRequest, fwdSnReqMessage(1, 3, 2, 5), "bearer count beyond the entries"},
      {"enquiry, bearer 256", peerPdcpDataFwdSnRequest, fwdSnReqMessage(1, 1, 1, 256), "bearer identity beyond"},
      {"enquiry, 9 bearers", peerPdcpDataFwdSnRequest, fwdSnReqMessage(1, 9, 9, 5), "Too mane ERBs"},
      {"SN status, 16 bits in 1 byte", peerPdcpDataFwdSnIndication, fwdSnIndMessage(1, 1, 1, 16, 1), "bitmap length beyond"},
      {"SN status, 4097 bits", peerPdcpDataFwdSnIndication, fwdSnIndMessage(1, 1, 1, 4097, 513), "bitmap of 4097 bits"},
      {"SN status, count 2 of 1", peerPdcpDataFwdSnIndication, fwdSnIndMessage(1, 2, 1, 0, 0),
       "bearer count beyond the entries"},
      {"forwarding, UE 300", peerPdcpDataFwdIndication, fwdIndMessage(300, 1, 1), "ueIdx above 255"},
      {"resume, UE 256", peerPdcpDataFwdResumeIndication, resumeMessage(256), "ueIdx above 255"},
      {"not a message", peerPdcpDataFwdIndication, std::string("\xFF\xFF\xFF", 3), "Failed to deserialize"},
  };
  for (const Case& c : cases) {
    // What gets past its hook is for a UE being handed out (the enquiry) or handed in.
    if (c.hook == peerPdcpDataFwdSnRequest) {
      ueLeavingOn(1);
    } else {
      noUeLeavingOn(1);
    }
    log_.clear();
    EXPECT_EQ(call(c.hook, c.body), GBL::RESULT_FAILURE) << c.what;
    EXPECT_TRUE(link_.sent.empty()) << c.what;
    EXPECT_NE(log_.text().find(c.reason), std::string::npos) << c.what << "\n" << log_.text();
  }
}

// A count below the entries a list carries takes the first `count` of them; the rest is not
// read, and the request goes on to its operation.
TEST_F(RrcHandoverTest, HooksTakeTheEntriesTheCountNames) {
  using namespace StackRRCUserHandler;
  EXPECT_EQ(call(peerPdcpDataFwdSnRequest, fwdSnReqMessage(1, 1, 2, 5)), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].payload, hex("0001 01 0501"));
  link_.sent.clear();
  EXPECT_EQ(call(peerPdcpDataFwdIndication, fwdIndMessage(1, 0, 1)), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].payload, hex("0001 00 00 0000000000000000"));
}

// ---- the set-up of a UE handed in (the datastore's SRB, MAC, PHY and per-QCI defaults) ----

// The stack configuration control: the handover set-ups' confirms, "<operation> ue=<u> [crnti=<c>] r=<r>".
class HoSetupConfirms : public StackConfigControl::StackConfigControlLowerProxy {
 public:
  GBL::CmnResult rrcRlcMacPhyHoSetupCnf(GBL::ChannelId_e, const GBL::RlcMacPhyHoSetupCnf& r) override {
    reports.push_back("rrcRlcMacPhyHoSetupCnf ue=" + std::to_string(r.ueIdx) + " crnti=" + std::to_string(r.crnti) +
                      " r=" + std::to_string(r.result));
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult rrcPdcpHoSetupCnf(GBL::ChannelId_e, const GBL::StackRrcUser_pdcpHoSetupCnf& r) override {
    return report("rrcPdcpHoSetupCnf", r.ueIdx, r.result);
  }
  GBL::CmnResult radioLinkFailureInd(GBL::ChannelId_e, const GBL::StackRrcUser_radioLinkfailureInd& r) override {
    return report("radioLinkFailureInd", r.ueIdx, GBL::RESULT_SUCCESS);
  }
  GBL::CmnResult rrcRlcMacPhySetupCnf(GBL::ChannelId_e, const GBL::RlcMacPhySetupCnf& r) override {
    reports.push_back("rrcRlcMacPhySetupCnf ue=" + std::to_string(r.ueIdx) + " crnti=" + std::to_string(r.crnti) +
                      " r=" + std::to_string(r.result));
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult rrcPdcpSetupCnf(GBL::ChannelId_e, const GBL::PdcpSetupCnf& r) override {
    return report("rrcPdcpSetupCnf", r.ueIdx, r.result);
  }
  GBL::CmnResult rrcRlcMacPhyReleaseCnf(GBL::ChannelId_e, const GBL::StackRrcUser_rlcMacPhyReleaseCnf& r) override {
    return report("rrcRlcMacPhyReleaseCnf", r.ueIdx, r.result);
  }
  GBL::CmnResult rrcPdcpReleaseCnf(GBL::ChannelId_e, const GBL::StackRrcUser_pdcpReleaseCnf& r) override {
    return report("rrcPdcpReleaseCnf", r.ueIdx, r.result);
  }
  GBL::CmnResult rrcRlcMacPhyReconfCnf(GBL::ChannelId_e, const GBL::RlcMacPhyReconfCnf& r) override {
    return report("rrcRlcMacPhyReconfCnf", r.ueIdx, r.result);
  }
  GBL::CmnResult rrcRlcMacReEstCnf(GBL::ChannelId_e, const GBL::RlcMacReEstCnf& r) override {
    return report("rrcRlcMacReEstCnf", r.ueIdx, r.result);
  }
  std::vector<std::string> reports;

 private:
  // Records a confirm naming the UE only.
  GBL::CmnResult report(const char* name, unsigned ueIdx, GBL::CmnResult result) {
    reports.push_back(std::string(name) + " ue=" + std::to_string(ueIdx) + " r=" + std::to_string(result));
    return GBL::RESULT_SUCCESS;
  }
};

class RrcHandoverSetupTest : public rrcusertest::UeProcedureTest {
 protected:
  RrcHandoverSetupTest() : UeProcedureTest(true) {}
  void SetUp() override {
    UeProcedureTest::SetUp();
    freeAllUeIndexes();
  }
  void TearDown() override {
    UeProcedureTest::TearDown();
    freeAllUeIndexes();
  }
  StackRrcUser::StackRrcUserLocalBase* local() { return StackRrcUser::StackRrcUserLocalInterface::get().getBase(); }
  RecordingLink link_;
  GBL::ScopedOverride useLink_{Cavium::ShmMgrInterface::get(), static_cast<Cavium::ShmMgrBase&>(link_)};
  HoSetupConfirms confirms_;
  GBL::ScopedOverride useConfirms_{StackConfigControl::StackConfigControlLowerInterface::get(),
                                   static_cast<StackConfigControl::StackConfigControlLowerBase&>(confirms_)};
};

// `bearers` bearers of `qci`, identities 5.., TEIDs 0x1000 + identity.
GBL::StackRrcUser_rlcMacPhyHoSetupReq hoSetup(unsigned ueIdx, unsigned bearers, std::uint8_t qci) {
  GBL::StackRrcUser_rlcMacPhyHoSetupReq r{};
  r.ueIdx = static_cast<std::uint8_t>(ueIdx);
  r.drbList.numConfigs = static_cast<std::uint8_t>(bearers);
  for (unsigned i = 0; i < bearers && i < GBL::kMaxRrcSetupConfigs; ++i) {
    auto& c = r.drbList.config[i];
    c.bearerId = static_cast<std::uint8_t>(5 + i);
    c.logicalChIdentity = static_cast<std::uint8_t>(3 + i);
    c.sgwTeId = 0x1000u + c.bearerId;
    c.qciInfo.qciInfo.qci = qci;
  }
  r.ueRadCapInfo.ueCategory = 4;
  r.dynamicCellCfg.dimConfig = {1, 16, 1, 38, 13, 1, 1};
  r.dynamicCellCfg.cqiReportType = {1, 40, GBL::rrcReportModeAperiodic_rm30};
  return r;
}

TEST_F(RrcHandoverSetupTest, LowerLayersOfAUeHandedInWithoutBearers) {
  ASSERT_EQ(local()->rlcMacPhyHoSetupReq(GBL::ChannelId_dataSessionControl, hoSetup(3, 0, 9)), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].sig, 0x3030u);
  const Bytes& p = link_.sent[0].payload;
  ASSERT_EQ(p.size(), 836u);
  // {UE, 0, C-RNTI 0, RLC 39, scheduler LC 498, scheduler UE 231, PHY UE 34, PHY VS 17, UE}.
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 17), hex("0003 00 0000 0027 01F2 00E7 0022 0011 0003"));
  EXPECT_EQ(Bytes(p.begin() + 17, p.begin() + 27), hex("0003 0003 02 00 00 01 01 01"));  // head, SRB1 AM
  EXPECT_EQ(Bytes(p.begin() + 39, p.begin() + 44), hex("00 00 02 02 01"));                // SRB2 AM
  const std::uint8_t* lc = p.data() + 56;
  EXPECT_EQ(Bytes(lc, lc + 4), hex("0000 00 02"));  // C-RNTI 0, two logical channels
  EXPECT_EQ(lc[4], 1);                               // SRB1's logical channel
  EXPECT_EQ(lc[4 + 43], 2);                          // SRB2's
  EXPECT_EQ(Bytes(lc + 434, lc + 443), hex("01 00000003 00000037"));
  EXPECT_EQ(lc[457], 2);
  EXPECT_EQ(Bytes(p.begin() + 554, p.begin() + 557), hex("0000 00"));  // scheduler UE: C-RNTI 0, not a reconfiguration
  EXPECT_EQ(Bytes(p.begin() + 785, p.begin() + 787), hex("0000"));     // PHY UE: C-RNTI 0
}

TEST_F(RrcHandoverSetupTest, EightBearersFillEveryLogicalChannel) {
  ASSERT_EQ(local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, hoSetup(3, 8, 9)), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  const Bytes& p = link_.sent[0].payload;
  ASSERT_EQ(p.size(), 972u);  // 836 + 8 AM entries of 17
  EXPECT_EQ(octeon::loadBe16(p.data() + 5), 175u);
  EXPECT_EQ(p[21], 10);  // RLC entries: SRB1, SRB2, 8 bearers
  for (unsigned i = 0; i < 8; ++i) {
    const std::uint8_t* e = p.data() + 22 + 17 * (2 + i);
    EXPECT_EQ(e[0], 0) << i;  // AM
  }
  const std::uint8_t* lc = p.data() + 17 + 175;
  EXPECT_EQ(lc[3], 10);
  EXPECT_EQ(lc[457], 10);
  EXPECT_EQ(lc[4 + 43 * 9], 10);  // the last bearer's logical channel
}

TEST_F(RrcHandoverSetupTest, BearersTheCellCannotConfigureSendNothing) {
  struct Case {
    const char* what;
    GBL::StackRrcUser_rlcMacPhyHoSetupReq request;
    const char* line;
  } cases[] = {
      {"9 bearers", hoSetup(3, 9, 9), "Too many ERBs 8"},
      {"QCI 0", hoSetup(3, 1, 0), "Unsupported QCI value 0"},
      {"QCI 10", hoSetup(3, 2, 10), "getDsApplicationUeSpecificConfigInterface().getDrbConfig failed"},
  };
  for (const Case& c : cases) {
    log_.clear();
    confirms_.reports.clear();
    EXPECT_EQ(local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, c.request), GBL::RESULT_FAILURE) << c.what;
    EXPECT_TRUE(link_.sent.empty()) << c.what;
    EXPECT_NE(log_.text().find(c.line), std::string::npos) << c.what << "\n" << log_.text();
    EXPECT_EQ(confirms_.reports, std::vector<std::string>{"rrcRlcMacPhyHoSetupCnf ue=3 crnti=0 r=1"}) << c.what;
  }
}

// The handover set-ups take the UE configuration and definition through the same maps as
// every request: the schema numbers its values from 1 (none), the records from 0.
TEST(HandoverHookFills, UeConfigurationGoesThroughItsMaps) {
  const struct {
    int ueConfig;
    int ueDef2;
    std::uint32_t recordConfig;
    std::uint32_t recordDef2;
  } cases[] = {{StackRrcUserPB::ueConfig_connectionSetup, StackRrcUserPB::ueDef2_3, 1, 3},
               {StackRrcUserPB::ueConfig_config4, StackRrcUserPB::ueDef2_none, 5, 0},
               {StackRrcUserPB::ueConfig_none, StackRrcUserPB::ueDef2_1, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ueConfig);
    StackRrcUserPB::RrcUeCfg in;
    in.set_ueconfig(static_cast<StackRrcUserPB::UeConfig_e>(c.ueConfig));
    in.set_uedef2(static_cast<StackRrcUserPB::UeDef2_e>(c.ueDef2));
    GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
    pdcp.ueConfig = 99;
    pdcp.ueDef2 = 99;
    StackRRCUserHandler::handover::fillUeCfg(pdcp, in);
    EXPECT_EQ(pdcp.ueConfig, c.recordConfig);
    EXPECT_EQ(pdcp.ueDef2, c.recordDef2);
  }
}

TEST_F(RrcHandoverSetupTest, HookPassesABearerAndRefusesAMiscount) {
  using StackRRCUserHandler::peerRlcMacPhyHoSetupRequest;
  const std::string good = rrcusertest::hoSetupMessage(4, 1, 1);
  ASSERT_EQ(peerRlcMacPhyHoSetupRequest("T", good.data(), good.size()), GBL::RESULT_SUCCESS) << log_.text();
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].payload.size(), 853u);
  EXPECT_EQ(Bytes(link_.sent[0].payload.begin(), link_.sent[0].payload.begin() + 2), hex("0004"));
  for (const std::string& bad : {rrcusertest::hoSetupMessage(4, 2, 1), rrcusertest::hoSetupMessage(256, 1, 1),
                                rrcusertest::hoSetupMessage(4, 9, 9)}) {
    EXPECT_EQ(peerRlcMacPhyHoSetupRequest("T", bad.data(), bad.size()), GBL::RESULT_FAILURE);
  }
  EXPECT_EQ(link_.sent.size(), 1u);
}

// ---- PDCP handover set-up ----

// KeNB 00 01 .. 1F.
GBL::UeSecurityInfo security(std::uint32_t ciphering, std::uint32_t integrity) {
  GBL::UeSecurityInfo s{};
  s.encryptionAlgorithm = static_cast<GBL::UeEncryptionAlgorithm_e>(ciphering);
  s.integrityAlgorithm = static_cast<GBL::UeIntegrityProtectionAlgorithm_e>(integrity);
  for (unsigned i = 0; i < 32; ++i) s.securityKey.key[i] = static_cast<std::uint8_t>(i);
  return s;
}

// The 128 low bits of HMAC-SHA-256(KeNB, 15 | type | 00 01 | algorithm | 00 01), worked out
// here with OpenSSL on its own.
Bytes algorithmKey(const GBL::UeSecurityInfo& s, std::uint8_t type, std::uint8_t algorithm) {
  const std::uint8_t input[] = {0x15, type, 0x00, 0x01, algorithm, 0x00, 0x01};
  std::uint8_t out[32];
  unsigned outLength = 0;
  HMAC(EVP_sha256(), s.securityKey.key, 32, input, sizeof input, out, &outLength);
  return Bytes(out + 16, out + 32);
}

void pdcpHoSetup(GBL::StackRrcUser_pdcpHoSetupReq& r, unsigned ueIdx, unsigned bearers, std::uint8_t qci,
                 const GBL::UeSecurityInfo& sec) {
  r.crnti = 0x4601;
  r.ueIdx = static_cast<std::uint8_t>(ueIdx);
  r.drbList.numConfigs = static_cast<std::uint8_t>(bearers);
  for (unsigned i = 0; i < bearers && i < GBL::kMaxRrcSetupConfigs; ++i) {
    auto& c = r.drbList.config[i];
    c.bearerId = static_cast<std::uint8_t>(5 + i);
    c.sgwTeId = 0xA0B0C000u + i;
    c.qciInfo.qciInfo.qci = qci;
    c.dlForwarding = i % 2 == 0 ? 1 : 0;
    c.ulForwarding = 1;
  }
  r.securityInfo = sec;
}

// The SRB entries of the handover set-up: {SRB, identity, AM, SN 12 bits, discard infinity,
// no status report, 0, (11 bytes), no forwarding, QCI -1, 0, TEID 0}.
std::string srbEntry(unsigned id) {
  char text[80];
  std::snprintf(text, sizeof text, "00 %02X 00 00000001 00000007 00 00 0000000000000000000000 00 00 FFFF 00 00000000", id);
  return text;
}

TEST_F(RrcHandoverSetupTest, PdcpOfAUeHandedInWithoutSecurityOrBearers) {
  GBL::StackRrcUser_pdcpHoSetupReq r{};
  pdcpHoSetup(r, 5, 0, 9, security(0, 0));
  ASSERT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_dataSessionControl, r), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].sig, 0x3027u);
  // {UE, UE, 0, no integrity and no ciphering (58 zero bytes), 2 entries, 0, MME 127.0.0.1, 0, 3}.
  EXPECT_EQ(link_.sent[0].payload, hex("0005 0005 00" + std::string(116, '0') + "02 00000000 7F000001 00 00000003" +
                                       srbEntry(1) + srbEntry(2)));
}

TEST_F(RrcHandoverSetupTest, PdcpKeysAreTheUesDerivedKeys) {
  GBL::StackRrcUser_pdcpHoSetupReq r{};
  pdcpHoSetup(r, 5, 0, 9, security(2, 2));
  ASSERT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, r), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  const Bytes& p = link_.sent[0].payload;
  ASSERT_EQ(p.size(), 143u);
  EXPECT_EQ(Bytes(p.begin() + 5, p.begin() + 10), hex("01 00000002"));
  EXPECT_EQ(Bytes(p.begin() + 10, p.begin() + 26), algorithmKey(r.securityInfo, 0x04, 2));  // K_RRCint
  EXPECT_EQ(Bytes(p.begin() + 26, p.begin() + 31), hex("01 00000002"));
  EXPECT_EQ(Bytes(p.begin() + 31, p.begin() + 47), algorithmKey(r.securityInfo, 0x03, 2));  // K_RRCenc
  EXPECT_EQ(Bytes(p.begin() + 47, p.begin() + 63), algorithmKey(r.securityInfo, 0x05, 2));  // K_UPenc
  // No key byte in any log line.
  const Bytes kint = algorithmKey(r.securityInfo, 0x04, 2);
  char hexKey[8];
  std::snprintf(hexKey, sizeof hexKey, "%02x%02x%02x", kint[0], kint[1], kint[2]);
  EXPECT_EQ(log_.text().find(hexKey), std::string::npos);

  // Integrity 128-EIA1 without ciphering: the ciphering fields are absent (no key). (The UE
  // handed in first holds index 5 until its release.)
  StackRrcUser::releaseUeContext(5);
  link_.sent.clear();
  pdcpHoSetup(r, 5, 0, 9, security(0, 1));
  ASSERT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, r), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  const Bytes& q = link_.sent[0].payload;
  EXPECT_EQ(Bytes(q.begin() + 5, q.begin() + 10), hex("01 00000001"));
  EXPECT_EQ(Bytes(q.begin() + 10, q.begin() + 26), algorithmKey(r.securityInfo, 0x04, 1));
  EXPECT_EQ(Bytes(q.begin() + 26, q.begin() + 63), Bytes(37, 0));
}

TEST_F(RrcHandoverSetupTest, PdcpEightBearersInListOrder) {
  GBL::StackRrcUser_pdcpHoSetupReq r{};
  pdcpHoSetup(r, 5, 8, 9, security(2, 2));
  ASSERT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, r), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  const Bytes& p = link_.sent[0].payload;
  ASSERT_EQ(p.size(), 407u);
  EXPECT_EQ(p[63], 10);
  for (unsigned i = 0; i < 8; ++i) {
    const std::uint8_t* e = p.data() + 143 + 33 * i;
    EXPECT_EQ(e[0], 1) << i;
    EXPECT_EQ(e[1], 5 + i) << i;
    EXPECT_EQ(e[24], i % 2 == 0 ? 1 : 0) << i;  // DL forwarding
    EXPECT_EQ(e[25], 1) << i;                    // UL forwarding
    EXPECT_EQ(octeon::loadBe16(e + 26), 9u) << i;
    EXPECT_EQ(e[28], 14) << i;  // AM
    EXPECT_EQ(octeon::loadBe32(e + 29), 0xA0B0C000u + i) << i;
  }
}

// The HMAC fails: no key can be derived.
class FailingHmac : public Cavium::KdfHmacBase {
 public:
  bool hmacSha256(std::uint8_t const*, std::size_t, std::uint8_t const*, std::size_t, std::uint8_t*) override {
    return false;
  }
};

TEST_F(RrcHandoverSetupTest, PdcpRequestsTheCellCannotServeSendNothing) {
  FailingHmac failing;
  struct Case {
    const char* what;
    unsigned bearers;
    std::uint8_t qci;
    GBL::UeSecurityInfo sec;
    bool failHmac;
    const char* line;
  } cases[] = {
      {"9 bearers", 9, 9, security(2, 2), false, "Too many ERBs 8"},
      {"QCI 10", 1, 10, security(2, 2), false, "getDsApplicationUeSpecificConfigInterface().getDrbConfig() failed"},
      {"no ciphering algorithm agreed", 0, 9, security(3, 2), false, "ciphering algorithm 3 / integrity algorithm 2 refused"},
      {"no integrity algorithm agreed", 0, 9, security(1, 3), false, "refused"},
      {"key derivation fails", 1, 9, security(2, 2), true, "Key derivation failed"},
  };
  for (const Case& c : cases) {
    log_.clear();
    std::unique_ptr<GBL::ScopedOverride> hmac;
    if (c.failHmac) {
      hmac = std::make_unique<GBL::ScopedOverride>(Cavium::KdfHmacInterface::get(),
                                                   static_cast<Cavium::KdfHmacBase&>(failing));
    }
    GBL::StackRrcUser_pdcpHoSetupReq r{};
    pdcpHoSetup(r, 5, c.bearers, c.qci, c.sec);
    confirms_.reports.clear();
    EXPECT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, r), GBL::RESULT_FAILURE) << c.what;
    EXPECT_TRUE(link_.sent.empty()) << c.what;
    EXPECT_NE(log_.text().find(c.line), std::string::npos) << c.what << "\n" << log_.text();
    EXPECT_EQ(confirms_.reports, std::vector<std::string>{"rrcPdcpHoSetupCnf ue=5 r=1"}) << c.what;
  }
}

TEST_F(RrcHandoverSetupTest, PdcpHookRefusesAKeyOfAnotherLength) {
  using StackRRCUserHandler::peerPdcpHoSetupRequest;
  const std::string good = rrcusertest::pdcpHoSetupMessage(6, 1, 1, 32);
  ASSERT_EQ(peerPdcpHoSetupRequest("T", good.data(), good.size()), GBL::RESULT_SUCCESS) << log_.text();
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].payload.size(), 176u);
  for (const std::string& bad : {rrcusertest::pdcpHoSetupMessage(6, 1, 1, 31), rrcusertest::pdcpHoSetupMessage(6, 1, 1, 33),
                                 rrcusertest::pdcpHoSetupMessage(6, 2, 1, 32), rrcusertest::pdcpHoSetupMessage(256, 1, 1, 32)}) {
    EXPECT_EQ(peerPdcpHoSetupRequest("T", bad.data(), bad.size()), GBL::RESULT_FAILURE);
  }
  EXPECT_EQ(link_.sent.size(), 1u);
  EXPECT_NE(log_.text().find("securityKey is not 32 bytes"), std::string::npos);
}

// A UE handed in is admitted as a new UE is: an index the user plane cannot hold, or a cell
// that serves its "max-ues-served" (32 in the fixture) already, is refused with the set-up's
// failure confirm and nothing on the rings; so is a set-up the ring refuses, and one onto an
// index a connected UE holds (it would configure the new UE over that one). A refusal is the
// request's answer (success to the broker frame, no warning of its own) and says that the
// RLC/MAC/PHY set-up names no C-RNTI; a set-up the ring refused is a failure and gives its index
// back. The edges below them are set up, and the index is then the UE handed in's.
TEST_F(RrcHandoverSetupTest, SetUpsOfAUeTheCellDoesNotTakeAreRefusedWithTheirFailureConfirms) {
  struct Case {
    const char* what;
    unsigned ueIdx;
    unsigned liveUes;           // contexts of other UEs the cell holds
    std::uint16_t indexOwner;   // C-RNTI of a connected UE on ueIdx; 0: the index is free
    bool ringFull;
    const char* line;  // the refusal's line; nullptr: both set-ups are sent
  } cases[] = {
      {"index 64", 64, 0, 0, false, "UE index 64 is beyond the user plane's 64"},
      {"index 255", 255, 0, 0, false, "UE index 255 is beyond the user plane's 64"},
      {"a cell at max-ues-served", 3, 32, 0, false, "the cell serves 32 UEs (max-ues-served 32)"},
      {"a ring that refuses the request", 3, 0, 0, true, "ShmMgrInterface::get().send"},
      {"an index a connected UE holds", 3, 0, 61, false, "UE index 3 is in use by C-RNTI 61, refused"},
      {"an index another UE holds in a full cell", 3, 31, 61, false, "the cell serves 32 UEs (max-ues-served 32)"},
      {"index 63 in a cell serving 31", 63, 31, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    log_.clear();
    link_.sent.clear();
    confirms_.reports.clear();
    link_.full = c.ringFull;
    for (unsigned i = 0; i < c.liveUes; ++i) {
      std::uint16_t owner = 0;
      ASSERT_TRUE(StackRrcUser::claimUeContext(static_cast<std::uint8_t>(10 + i), static_cast<std::uint16_t>(0x100 + i), owner));
    }
    std::uint16_t owner = 0;
    if (c.indexOwner != 0) {
      ASSERT_TRUE(StackRrcUser::claimUeContext(static_cast<std::uint8_t>(c.ueIdx), c.indexOwner, owner));
    }
    GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
    pdcpHoSetup(pdcp, c.ueIdx, 1, 9, security(2, 2));
    const GBL::CmnResult lower = local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, hoSetup(c.ueIdx, 1, 9));
    const GBL::CmnResult entities = local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, pdcp);
    for (unsigned i = 0; i < c.liveUes; ++i) StackRrcUser::releaseUeContext(static_cast<std::uint8_t>(10 + i));
    if (c.indexOwner != 0) {
      // The connected UE still holds its index, and each set-up said why it was refused.
      EXPECT_TRUE(StackRrcUser::ueContextOwner(static_cast<std::uint8_t>(c.ueIdx), owner) && owner == c.indexOwner);
      for (const char* request : {"rlcMacPhyHoSetupReq: ", "pdcpHoSetupReq: "}) {
        EXPECT_NE(log_.text().find(request + std::string(c.line)), std::string::npos) << request << "\n" << log_.text();
      }
      // A hand-in part given back on the index (its hand-in released meanwhile, the index a
      // connected UE's since) leaves the index to the connected UE.
      for (auto part : {StackRrcUser::HandInPart::LowerLayers, StackRrcUser::HandInPart::Pdcp}) {
        StackRrcUser::dropHandInPart(static_cast<std::uint8_t>(c.ueIdx), part);
      }
      EXPECT_TRUE(StackRrcUser::ueContextOwner(static_cast<std::uint8_t>(c.ueIdx), owner) && owner == c.indexOwner)
          << c.what;
      StackRrcUser::releaseUeContext(static_cast<std::uint8_t>(c.ueIdx));
    }
    const std::string ue = std::to_string(c.ueIdx);
    if (c.line == nullptr) {
      EXPECT_EQ(lower, GBL::RESULT_SUCCESS) << c.what;
      EXPECT_EQ(entities, GBL::RESULT_SUCCESS) << c.what;
      EXPECT_EQ(link_.sent.size(), 2u) << c.what;
      EXPECT_TRUE(confirms_.reports.empty()) << c.what;
      StackRrcUser::UeContext held;
      EXPECT_TRUE(StackRrcUser::ueContextAt(static_cast<std::uint8_t>(c.ueIdx), held) && held.handedIn &&
                  held.crnti == 0x4601)
          << c.what;
      StackRrcUser::releaseUeContext(static_cast<std::uint8_t>(c.ueIdx));
      continue;
    }
    const GBL::CmnResult answered = c.ringFull ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
    EXPECT_EQ(lower, answered) << c.what;
    EXPECT_EQ(entities, answered) << c.what;
    EXPECT_TRUE(link_.sent.empty()) << c.what;
    if (c.indexOwner == 0) {
      EXPECT_FALSE(StackRrcUser::ueContextOwner(static_cast<std::uint8_t>(c.ueIdx), owner)) << c.what;
    }
    if (!c.ringFull) {
      EXPECT_NE(log_.text().find(std::string("rlcMacPhyHoSetupReq: ") + c.line), std::string::npos) << c.what;
      EXPECT_NE(log_.text().find("refused (the request names no C-RNTI)"), std::string::npos) << c.what;
      EXPECT_NE(log_.text().find("refused for C-RNTI 17921"), std::string::npos) << c.what;  // the PDCP set-up's 0x4601
      EXPECT_EQ(log_.text().find("C-RNTI 0"), std::string::npos) << c.what << "\n" << log_.text();
    }
    EXPECT_EQ(confirms_.reports,
              (std::vector<std::string>{"rrcRlcMacPhyHoSetupCnf ue=" + ue + " crnti=0 r=1", "rrcPdcpHoSetupCnf ue=" + ue + " r=1"}))
        << c.what;
    EXPECT_NE(log_.text().find(c.line), std::string::npos) << c.what << "\n" << log_.text();
  }
  link_.full = false;
}

// A hand-in is not set up on an index whose earlier UE's tunnels the relay still holds (its
// handover tunnel set-up would be refused there, the old tunnel would carry its data): its
// first set-up is refused with the line and its failure confirm, nothing reaches the firmware,
// the index stays free.
bool relayHoldsIndex3(std::uint8_t ueIdx) { return ueIdx == 3; }
TEST_F(RrcHandoverSetupTest, AHandInOntoAnIndexWhoseEarlierUesTunnelsTheRelayHoldsIsRefused) {
  StackRrcUser::RelayTunnelHooks hooks;
  hooks.holdsTunnels = relayHoldsIndex3;
  StackRrcUser::installRelayTunnelHooks(hooks);
  EXPECT_EQ(local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, hoSetup(3, 1, 9)), GBL::RESULT_SUCCESS);
  StackRrcUser::installRelayTunnelHooks({});
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_EQ(confirms_.reports, std::vector<std::string>{"rrcRlcMacPhyHoSetupCnf ue=3 crnti=0 r=1"});
  EXPECT_NE(log_.text().find("rlcMacPhyHoSetupReq: UE index 3 is free: the relay still holds an earlier UE's tunnels, "
                             "refused (the request names no C-RNTI)"),
            std::string::npos)
      << log_.text();
  std::uint16_t owner = 0;
  EXPECT_FALSE(StackRrcUser::ueContextOwner(3, owner));
}

// A release naming a C-RNTI other than the one the UE handed in holds its index with would end
// that UE: refused with the failure confirms, the PDCP release that follows too; nothing
// reaches the firmware or upcore, and the UE keeps its index until its own release.
TEST_F(RrcHandoverSetupTest, AReleaseNamingAnotherCrntiLeavesTheUeHandedIn) {
  ASSERT_EQ(local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, hoSetup(3, 1, 9)), GBL::RESULT_SUCCESS);
  GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
  pdcpHoSetup(pdcp, 3, 1, 9, security(2, 2));
  ASSERT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, pdcp), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 2u);
  confirms_.reports.clear();
  GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
  release.crnti = 9997;
  release.ueIdx = 3;
  EXPECT_EQ(local()->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_FAILURE);
  EXPECT_EQ(local()->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {3}), GBL::RESULT_FAILURE);
  EXPECT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(confirms_.reports, (std::vector<std::string>{"rrcRlcMacPhyReleaseCnf ue=3 r=1", "rrcPdcpReleaseCnf ue=3 r=1"}));
  EXPECT_NE(log_.text().find("rlcMacPhyReleaseReq: UE index 3 is in use by C-RNTI 17921, refused for C-RNTI 9997"),
            std::string::npos)
      << log_.text();
  EXPECT_NE(log_.text().find("pdcpReleaseReq: UE index 3 is in use by C-RNTI 17921, refused for C-RNTI 9997"),
            std::string::npos);
  std::uint16_t owner = 0;
  ASSERT_TRUE(StackRrcUser::ueContextOwner(3, owner));
  EXPECT_EQ(owner, 17921u);
  release.crnti = 17921;
  EXPECT_EQ(local()->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
  EXPECT_EQ(local()->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {3}), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 4u);
  EXPECT_FALSE(StackRrcUser::ueContextOwner(3, owner));
}

// Another hand-in set-up for an index the UE handed in holds with that part (not the one that
// part took, come again) is refused onto that UE, with its failure confirm: after its lower
// layers alone it names no C-RNTI yet, after its PDCP set-up it names the PDCP set-up's. The
// other part is still taken.
TEST_F(RrcHandoverSetupTest, AnotherHandInSetUpForAPartTakenIsRefusedOntoTheUeHandedIn) {
  ASSERT_EQ(local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, hoSetup(3, 1, 9)), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 1u);
  log_.clear();
  EXPECT_EQ(local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, hoSetup(3, 2, 9)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 1u);
  EXPECT_NE(log_.text().find("rlcMacPhyHoSetupReq: UE index 3 is in use by a UE handed in (no C-RNTI yet), refused "
                             "(the request names no C-RNTI)"),
            std::string::npos)
      << log_.text();
  GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
  pdcpHoSetup(pdcp, 3, 1, 9, security(2, 2));
  ASSERT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, pdcp), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 2u);
  log_.clear();
  GBL::StackRrcUser_pdcpHoSetupReq otherPdcp{};
  pdcpHoSetup(otherPdcp, 3, 2, 9, security(2, 2));
  EXPECT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, otherPdcp), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 2u);
  EXPECT_NE(log_.text().find("pdcpHoSetupReq: UE index 3 is in use by C-RNTI 17921, refused for C-RNTI 17921"),
            std::string::npos)
      << log_.text();
  EXPECT_EQ(confirms_.reports,
            (std::vector<std::string>{"rrcRlcMacPhyHoSetupCnf ue=3 crnti=0 r=1", "rrcPdcpHoSetupCnf ue=3 r=1"}));
  StackRrcUser::releaseUeContext(3);
}

// A hand-in set-up delivered twice (a broker that lost its connection sends again what it had
// sent) reaches the firmware or upcore once: the second copy, the same request the part took,
// is answered as the first was, with a line: by the first's confirm when it comes, at once
// (with that confirm's C-RNTI and result) when it came. Refused, it would report a hand-in
// that worked as failed. So in a cell the hand-in fills; a set-up the ring refused is not
// remembered (its copy is carried out), and an index released remembers nothing.
TEST_F(RrcHandoverSetupTest, AHandInSetUpDeliveredTwiceIsCarriedOutOnceAndAnsweredAsTheFirstWas) {
  const auto ch = GBL::ChannelId_stacksRrc;
  GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
  pdcpHoSetup(pdcp, 3, 1, 9, security(2, 2));
  auto deliver = [](std::uint16_t sig, const Bytes& p) {
    return StackRrcUser::shmDataInd(sig, static_cast<std::uint16_t>(p.size()), p.data());
  };
  // Both copies of each before the first's confirm: answered by it.
  ASSERT_EQ(local()->rlcMacPhyHoSetupReq(ch, hoSetup(3, 1, 9)), GBL::RESULT_SUCCESS);
  ASSERT_EQ(local()->pdcpHoSetupReq(ch, pdcp), GBL::RESULT_SUCCESS);
  EXPECT_EQ(local()->rlcMacPhyHoSetupReq(ch, hoSetup(3, 1, 9)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(local()->pdcpHoSetupReq(ch, pdcp), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(link_.sent[0].sig, 0x3030u);
  EXPECT_EQ(link_.sent[1].sig, 0x3027u);
  EXPECT_TRUE(confirms_.reports.empty()) << ::testing::PrintToString(confirms_.reports);
  for (const char* op : {"rlcMacPhyHoSetupReq", "pdcpHoSetupReq"}) {
    EXPECT_NE(log_.text().find(std::string(op) + ": UE 3: the same handover set-up came again, with none between: "
                                                 "answered as the first will be, not carried out twice"),
              std::string::npos)
        << op << "\n" << log_.text();
  }
  EXPECT_EQ(log_.text().find("refused"), std::string::npos) << log_.text();
  (void)deliver(0x3031, hex("00 03 00 12 34"));  // the firmware names the UE's C-RNTI
  (void)deliver(0x3028, hex("00 03 00"));
  EXPECT_EQ(confirms_.reports, (std::vector<std::string>{"rrcRlcMacPhyHoSetupCnf ue=3 crnti=4660 r=0",
                                                         "rrcRlcMacPhyHoSetupCnf ue=3 crnti=4660 r=0",
                                                         "rrcPdcpHoSetupCnf ue=3 r=0", "rrcPdcpHoSetupCnf ue=3 r=0"}));
  // A third copy of each after the confirms, in a cell the hand-in fills: answered at once.
  for (unsigned i = 0; i < 31; ++i) {
    std::uint16_t owner = 0;
    ASSERT_TRUE(StackRrcUser::claimUeContext(static_cast<std::uint8_t>(10 + i), static_cast<std::uint16_t>(0x100 + i), owner));
  }
  confirms_.reports.clear();
  log_.clear();
  EXPECT_EQ(local()->rlcMacPhyHoSetupReq(ch, hoSetup(3, 1, 9)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(local()->pdcpHoSetupReq(ch, pdcp), GBL::RESULT_SUCCESS);
  for (unsigned i = 0; i < 31; ++i) StackRrcUser::releaseUeContext(static_cast<std::uint8_t>(10 + i));
  EXPECT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(confirms_.reports,
            (std::vector<std::string>{"rrcRlcMacPhyHoSetupCnf ue=3 crnti=4660 r=0", "rrcPdcpHoSetupCnf ue=3 r=0"}));
  EXPECT_EQ(log_.count("answered as the first was, not carried out twice"), 2) << log_.text();
  StackRrcUser::UeContext held;
  EXPECT_TRUE(StackRrcUser::ueContextAt(3, held) && held.handedIn && held.crnti == 0x4601);

  // A PDCP set-up that upcore answered with refused bearers: its copy gets that answer.
  StackRrcUser::releaseUeContext(3);
  link_.sent.clear();
  confirms_.reports.clear();
  ASSERT_EQ(local()->pdcpHoSetupReq(ch, pdcp), GBL::RESULT_SUCCESS);  // released: carried out anew
  (void)deliver(0x3028, hex("00 03 01"));
  EXPECT_EQ(local()->pdcpHoSetupReq(ch, pdcp), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(confirms_.reports, (std::vector<std::string>{"rrcPdcpHoSetupCnf ue=3 r=1", "rrcPdcpHoSetupCnf ue=3 r=1"}));

  // A set-up the ring refused is not remembered: its copy is carried out (the PDCP set-up of a
  // hand-in whose lower layers hold the index).
  StackRrcUser::releaseUeContext(3);
  ASSERT_EQ(local()->rlcMacPhyHoSetupReq(ch, hoSetup(3, 1, 9)), GBL::RESULT_SUCCESS);
  link_.sent.clear();
  confirms_.reports.clear();
  link_.full = true;
  EXPECT_EQ(local()->pdcpHoSetupReq(ch, pdcp), GBL::RESULT_FAILURE);
  link_.full = false;
  EXPECT_EQ(local()->pdcpHoSetupReq(ch, pdcp), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(confirms_.reports, (std::vector<std::string>{"rrcPdcpHoSetupCnf ue=3 r=1"}));
  StackRrcUser::releaseUeContext(3);
}

// A UE handed in on the index of a UE that went with a lost core claims the index as a set-up
// does: the loss is forgotten there, and once the UE handed in is released a new UE's set-up
// naming the lost UE's C-RNTI (1, the first there is) is taken, as any other.
TEST_F(RrcHandoverSetupTest, AHandInOnTheIndexOfAUeThatWentWithALostCoreClaimsIt) {
  std::uint16_t owner = 0;
  ASSERT_TRUE(StackRrcUser::claimUeContext(3, 1, owner));
  StackRrcUser::LostUe lost[StackRrcUser::kUeContextSlots];
  ASSERT_EQ(StackRrcUser::dropUesOfLostCore(true, lost), 1u);
  EXPECT_EQ(local()->pdcpSetupReq(GBL::ChannelId_stacksRrc, {1, 3}), GBL::RESULT_FAILURE);  // the lost UE's, late
  ASSERT_EQ(local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, hoSetup(3, 1, 9)), GBL::RESULT_SUCCESS);
  GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
  pdcpHoSetup(pdcp, 3, 1, 9, security(2, 2));
  ASSERT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, pdcp), GBL::RESULT_SUCCESS);
  GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
  release.crnti = 17921;
  release.ueIdx = 3;
  ASSERT_EQ(local()->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
  ASSERT_EQ(local()->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {3}), GBL::RESULT_SUCCESS);
  ASSERT_FALSE(StackRrcUser::ueContextOwner(3, owner));
  link_.sent.clear();
  confirms_.reports.clear();
  log_.clear();
  ASSERT_TRUE(StackRrcUser::claimUeContext(3, 1, owner));  // the new UE's lower layers set up
  EXPECT_EQ(local()->pdcpSetupReq(GBL::ChannelId_stacksRrc, {1, 3}), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 1u);
  EXPECT_TRUE(confirms_.reports.empty());
  EXPECT_EQ(log_.text().find("went with a lost core"), std::string::npos) << log_.text();
}

// A new UE is admitted by the same rule, in each of its set-ups (the connection set-up, the
// RLC/MAC/PHY set-up, the PDCP set-up): an index beyond the user plane's 64, or a cell serving
// its "max-ues-served" (32) already, is refused with the set-up's line (and the lower set-ups'
// failure confirms), nothing on the rings; index 63 and a cell serving 31 are taken. A UE that
// holds its index already (its RLC/MAC/PHY set-up claimed it) is no further UE: its PDCP set-up
// and connection set-up go out in a cell it has filled. An index another UE holds in a full
// cell is no UE of its own either: the RLC/MAC/PHY set-up is refused as one more UE, the
// connection and PDCP set-ups as onto that UE's index.
// A set-up or release refused before anything is composed traces, like one that goes out, the
// operation's entry (with its notice) and its exit with the result it gives; the refusal's
// line stands between them. In order: a set-up naming no C-RNTI, a reconfiguration, a
// re-establishment and a release naming another C-RNTI than the index holder's and the PDCP
// release that follows it, the hand-in set-ups of an index a connected UE holds, and a
// handover preparation naming another C-RNTI than its holder's.
TEST_F(RrcHandoverSetupTest, ARefusedSetUpOrReleaseTracesItsEntryAndExit) {
  log_.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  const auto ch = GBL::ChannelId_stacksRrc;
  std::uint16_t owner = 0;
  ASSERT_TRUE(StackRrcUser::claimUeContext(3, 61, owner));
  GBL::StackRrcUser_rlcMacPhySetupReq setup{};
  setup.ueIdx = 12;  // C-RNTI 0
  GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
  release.crnti = 9997;
  release.ueIdx = 3;
  GBL::StackRrcUser_rlcMacPhyReconfReq reconf{};
  reconf.crnti = 9997;
  reconf.ueIdx = 3;
  GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
  pdcpHoSetup(pdcp, 3, 1, 9, security(2, 2));
  struct Case {
    const char* operation;
    std::function<GBL::CmnResult()> call;
    GBL::CmnResult result;
    const char* refusal;
  } cases[] = {
      {"rlcMacPhySetupReq", [&] { return local()->rlcMacPhySetupReq(ch, setup); }, GBL::RESULT_FAILURE,
       "0 is no C-RNTI (1..65523), refused for UE index 12"},
      {"pdcpSetupReq", [&] { return local()->pdcpSetupReq(ch, {0, 12}); }, GBL::RESULT_FAILURE,
       "0 is no C-RNTI (1..65523), refused for UE index 12"},
      {"rlcMacPhyReconfReq", [&] { return local()->rlcMacPhyReconfReq(ch, reconf); }, GBL::RESULT_FAILURE,
       "UE index 3 is in use by C-RNTI 61, refused for C-RNTI 9997"},
      {"rlcMacReEstReq", [&] { return local()->rlcMacReEstReq(ch, {3, 9997, 9998}); }, GBL::RESULT_FAILURE,
       "UE index 3 is in use by C-RNTI 61, refused for C-RNTI 9997"},
      {"rlcMacPhyReleaseReq", [&] { return local()->rlcMacPhyReleaseReq(ch, release); }, GBL::RESULT_FAILURE,
       "UE index 3 is in use by C-RNTI 61, refused for C-RNTI 9997"},
      {"pdcpReleaseReq", [&] { return local()->pdcpReleaseReq(ch, {3}); }, GBL::RESULT_FAILURE,
       "UE index 3 is in use by C-RNTI 61"},
      {"rlcMacPhyHoSetupReq", [&] { return local()->rlcMacPhyHoSetupReq(ch, hoSetup(3, 1, 9)); }, GBL::RESULT_SUCCESS,
       "UE index 3 is in use by C-RNTI 61, refused"},
      {"pdcpHoSetupReq", [&] { return local()->pdcpHoSetupReq(ch, pdcp); }, GBL::RESULT_SUCCESS,
       "UE index 3 is in use by C-RNTI 61, refused"},
      {"rlcMacPhyHoPrepareReq", [&] { return local()->rlcMacPhyHoPrepareReq(ch, {9997, 3}); }, GBL::RESULT_SUCCESS,
       "UE index 3 is in use by C-RNTI 61, refused for C-RNTI 9997"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    log_.clear();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_TRUE(link_.sent.empty());
    const std::string op = c.operation;
    EXPECT_NE(log_.text().find(op + ": " + c.refusal), std::string::npos) << log_.text();
    std::vector<std::string> own;  // the operation's own traces, not its steps'
    for (const std::string& t : log_.traces("STCK_RRC ")) {
      if (t.rfind("ENTER " + op + " ", 0) == 0 || t.rfind("EXIT " + op + " ", 0) == 0) own.push_back(t);
    }
    EXPECT_EQ(own, (std::vector<std::string>{"ENTER " + op + " fromChannelId = 15, " + op + " = P",
                                             "EXIT " + op + " result = " + std::to_string(c.result)}));
    EXPECT_EQ(log_.count("|HLD MSG|"), 1) << log_.text();
  }
  EXPECT_TRUE(StackRrcUser::ueContextOwner(3, owner) && owner == 61);
}

TEST_F(RrcHandoverSetupTest, SetUpsOfANewUeAreAdmittedUpToTheUserPlaneAndTheCellsLimit) {
  struct Case {
    const char* what;
    unsigned ueIdx;
    unsigned liveUes;      // contexts of other UEs the cell holds
    std::uint16_t holder;  // C-RNTI holding ueIdx before (0x1234: the UE's own, by its RLC/MAC/PHY set-up); 0: none
    const char* line;      // the refusal's line after the request's name; nullptr: each set-up is sent
    const char* lowerLine = nullptr;  // the RLC/MAC/PHY set-up's, when not `line`
  } cases[] = {
      {"index 63 in a cell serving 31", 63, 31, 0, nullptr},
      {"index 64", 64, 0, 0, "UE index 64 is beyond the user plane's 64, refused for C-RNTI 4660"},
      {"index 255", 255, 0, 0, "UE index 255 is beyond the user plane's 64, refused for C-RNTI 4660"},
      {"a cell at max-ues-served", 3, 32, 0, "the cell serves 32 UEs (max-ues-served 32), refused for C-RNTI 4660"},
      {"a cell past max-ues-served", 3, 33, 0, "the cell serves 33 UEs (max-ues-served 32), refused for C-RNTI 4660"},
      {"its own index in the cell it fills", 3, 31, 0x1234, nullptr},
      {"an index another UE holds in the cell it fills", 3, 31, 61, "UE index 3 is in use by C-RNTI 61, refused for C-RNTI 4660",
       "the cell serves 32 UEs (max-ues-served 32), refused for C-RNTI 4660"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    link_.sent.clear();
    confirms_.reports.clear();
    std::uint16_t owner = 0;
    for (unsigned i = 0; i < c.liveUes; ++i) {
      ASSERT_TRUE(StackRrcUser::claimUeContext(static_cast<std::uint8_t>(10 + i), static_cast<std::uint16_t>(0x100 + i), owner));
    }
    const bool ownIndex = c.holder == 0x1234;
    if (c.holder != 0) {
      ASSERT_TRUE(StackRrcUser::claimUeContext(static_cast<std::uint8_t>(c.ueIdx), c.holder, owner));
    }
    GBL::StackRrcUser_connSetup connection{};
    connection.tempcrnti = 0x1234;
    connection.transactionId = 1;
    connection.ueIdx = static_cast<std::uint8_t>(c.ueIdx);
    connection.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    connection.cqiReportType = {1, 0, GBL::rrcReportModeAperiodic_rm30};
    connection.msg3 = {4, {0xDE, 0xAD, 0xBE, 0xEF}};
    GBL::StackRrcUser_rlcMacPhySetupReq lower{};
    lower.crnti = 0x1234;
    lower.ueIdx = static_cast<std::uint8_t>(c.ueIdx);
    lower.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    // A UE holding its index is at its connection set-up; the others start with the lower layers.
    const GBL::CmnResult layers =
        ownIndex ? GBL::RESULT_SUCCESS : local()->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, lower);
    const GBL::CmnResult onAir = StackRrcUser::StackRrcUserConnectionInterface::get().getBase()->rrcConnectionSetup(
        GBL::ChannelId_dataSessionControl, connection);
    if (!ownIndex && c.line == nullptr) {
      // The lower set-up claimed the index: the cell now serves one UE more, the PDCP set-up's.
      ASSERT_TRUE(StackRrcUser::ueContextOwner(static_cast<std::uint8_t>(c.ueIdx), owner) && owner == 0x1234);
    }
    const GBL::CmnResult entities = local()->pdcpSetupReq(GBL::ChannelId_stacksRrc, {0x1234, static_cast<std::uint8_t>(c.ueIdx)});
    for (unsigned i = 0; i < c.liveUes; ++i) StackRrcUser::releaseUeContext(static_cast<std::uint8_t>(10 + i));
    StackRrcUser::releaseUeContext(static_cast<std::uint8_t>(c.ueIdx));
    std::vector<unsigned> sigs;
    for (const Sent& s : link_.sent) sigs.push_back(s.sig);
    if (c.line == nullptr) {
      EXPECT_EQ(onAir, GBL::RESULT_SUCCESS);
      EXPECT_EQ(layers, GBL::RESULT_SUCCESS);
      EXPECT_EQ(entities, GBL::RESULT_SUCCESS);
      EXPECT_EQ(sigs, ownIndex ? (std::vector<unsigned>{0x300f, 0x3015}) : (std::vector<unsigned>{0x3006, 0x300f, 0x3015}));
      EXPECT_TRUE(confirms_.reports.empty()) << ::testing::PrintToString(confirms_.reports);
      EXPECT_EQ(log_.text().find("refused"), std::string::npos) << log_.text();
      continue;
    }
    EXPECT_EQ(onAir, GBL::RESULT_FAILURE);
    EXPECT_EQ(layers, GBL::RESULT_FAILURE);
    EXPECT_EQ(entities, GBL::RESULT_FAILURE);
    EXPECT_TRUE(link_.sent.empty());
    const std::string ue = std::to_string(c.ueIdx);
    EXPECT_EQ(confirms_.reports,
              (std::vector<std::string>{"rrcRlcMacPhySetupCnf ue=" + ue + " crnti=4660 r=1", "rrcPdcpSetupCnf ue=" + ue + " r=1"}));
    for (const char* request : {"rrcConnectionSetup: ", "rlcMacPhySetupReq: ", "pdcpSetupReq: "}) {
      const bool lowerSetUp = std::string(request) == "rlcMacPhySetupReq: " && c.lowerLine != nullptr;
      EXPECT_EQ(log_.count(request + std::string(lowerSetUp ? c.lowerLine : c.line)), 1) << request << "\n" << log_.text();
      EXPECT_EQ(log_.count(request), 1) << request << ": one refusal\n" << log_.text();
    }
  }
}

// A cell whose "max-ues-served" cannot be read sets no limit: a UE handed in is set up, and so
// is a new UE (its RLC/MAC/PHY and PDCP set-ups).
struct UnreadableResMgr : DatastoreGen::DDOrvantaEnbCellConfigProd {
  GBL::CmnResult getResMgrParameters(GBL::_DsOrvantaEnb_ResMgrParameters_ResMgrParameters&, unsigned int,
                                     char const*) override {
    return GBL::RESULT_FAILURE;
  }
};

TEST_F(RrcHandoverSetupTest, ACellWhoseLimitCannotBeReadSetsNoLimit) {
  UnreadableResMgr unreadable;
  GBL::ScopedOverride use{DatastoreGen::DDOrvantaEnbCellConfigInterface::get(),
                          static_cast<DatastoreGen::DDOrvantaEnbCellConfigBase&>(unreadable)};
  link_.sent.clear();
  confirms_.reports.clear();
  GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
  pdcpHoSetup(pdcp, 5, 1, 9, security(2, 2));
  EXPECT_EQ(local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, hoSetup(5, 1, 9)), GBL::RESULT_SUCCESS) << log_.text();
  EXPECT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, pdcp), GBL::RESULT_SUCCESS) << log_.text();
  EXPECT_EQ(link_.sent.size(), 2u);
  EXPECT_TRUE(confirms_.reports.empty());
  GBL::StackRrcUser_rlcMacPhySetupReq lower{};
  lower.crnti = 0x1234;
  lower.ueIdx = 6;
  lower.dimConfig = {3, 30, 4, 38, 13, 1, 2};
  EXPECT_EQ(local()->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, lower), GBL::RESULT_SUCCESS) << log_.text();
  EXPECT_EQ(local()->pdcpSetupReq(GBL::ChannelId_stacksRrc, {0x1234, 6}), GBL::RESULT_SUCCESS) << log_.text();
  EXPECT_EQ(link_.sent.size(), 4u);
  EXPECT_TRUE(confirms_.reports.empty()) << ::testing::PrintToString(confirms_.reports);
  EXPECT_EQ(log_.text().find("refused"), std::string::npos) << log_.text();
}

}  // namespace

namespace {

// The C-RNTI a hand-in's PDCP set-up names is checked as a new UE's: a value no C-RNTI takes,
// or one another index's live UE holds, is refused with its line and the failure confirm, and
// nothing reaches the ring or holds the index.
TEST_F(RrcHandoverSetupTest, AHandInNamingNoCrntiOrAnotherIndexsCrntiIsRefused) {
  std::uint16_t owner = 0;
  ASSERT_TRUE(StackRrcUser::claimUeContext(20, 0x4601, owner));
  const struct {
    std::uint16_t crnti;
    const char* line;
  } cases[] = {
      {0xFFFF, "pdcpHoSetupReq: C-RNTI 65535 is no C-RNTI (1..65523), refused for UE index 5"},
      {0x4601, "pdcpHoSetupReq: C-RNTI 17921 is held by UE index 20, refused for UE index 5"},
  };
  for (const auto& c : cases) {
    log_.clear();
    link_.sent.clear();
    confirms_.reports.clear();
    GBL::StackRrcUser_pdcpHoSetupReq r{};
    pdcpHoSetup(r, 5, 1, 9, security(2, 2));
    r.crnti = c.crnti;
    EXPECT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, r), GBL::RESULT_SUCCESS) << c.line;
    EXPECT_TRUE(link_.sent.empty()) << c.line;
    EXPECT_EQ(confirms_.reports.size(), 1u) << c.line;
    EXPECT_NE(log_.text().find(c.line), std::string::npos) << log_.text();
    EXPECT_FALSE(StackRrcUser::ueContextOwner(5, owner)) << c.line;
  }
  StackRrcUser::releaseUeContext(20);
}

// The part of a hand-in still on its way when its core was lost (the UE reported lost) is refused
// with its failure confirm and a line naming the UE handed in as far as the part set up before
// told it: with its C-RNTI when that was the PDCP set-up, without one when it was the lower
// layers'. Nothing reaches the rings and the index stays free.
TEST_F(RrcHandoverSetupTest, TheRestOfAHandInLostWithItsCoreIsRefusedNamingTheUeLost) {
  const struct {
    const char* what;
    bool lowerLayersFirst;
    const char* line;
    const char* confirm;
  } cases[] = {
      {"the lower layers set up first", true,
       "pdcpHoSetupReq: UE index 3: the UE handed in (no C-RNTI yet) went with a lost core and was reported lost, "
       "refused for C-RNTI 17921",
       "rrcPdcpHoSetupCnf ue=3 r=1"},
      {"the PDCP entity set up first", false,
       "rlcMacPhyHoSetupReq: UE index 3: the UE handed in (C-RNTI 17921) went with a lost core and was reported lost, "
       "refused (the request names no C-RNTI)",
       "rrcRlcMacPhyHoSetupCnf ue=3 crnti=0 r=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
    pdcpHoSetup(pdcp, 3, 1, 9, security(2, 2));
    auto lowerLayers = [&] { return local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, hoSetup(3, 1, 9)); };
    auto entity = [&] { return local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, pdcp); };
    ASSERT_EQ(c.lowerLayersFirst ? lowerLayers() : entity(), GBL::RESULT_SUCCESS);
    StackRrcUser::LostUe lost[StackRrcUser::kUeContextSlots];
    ASSERT_EQ(StackRrcUser::dropUesOfLostCore(true, lost), 1u);
    link_.sent.clear();
    confirms_.reports.clear();
    log_.clear();
    EXPECT_EQ(c.lowerLayersFirst ? entity() : lowerLayers(), GBL::RESULT_SUCCESS);  // answered by its confirm
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_EQ(confirms_.reports, std::vector<std::string>{c.confirm});
    EXPECT_NE(log_.text().find(c.line), std::string::npos) << log_.text();
    std::uint16_t owner = 0;
    EXPECT_FALSE(StackRrcUser::ueContextOwner(3, owner));
    ASSERT_TRUE(StackRrcUser::claimUeContext(3, 1, owner));  // a new UE on the index: the loss forgotten
    StackRrcUser::releaseUeContext(3);
  }
}

// The C-RNTI a hand-in's PDCP set-up names is taken at either end of the range (1 and 65523):
// the set-up goes out and the UE handed in holds its index with it; one past the range's top
// is refused with its line.
TEST_F(RrcHandoverSetupTest, AHandInNamingACrntiAtEitherEndOfTheRangeIsTaken) {
  const struct {
    std::uint16_t crnti;
    bool taken;
  } cases[] = {{1, true}, {0xFFF3, true}, {0xFFF4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "C-RNTI " << c.crnti);
    log_.clear();
    link_.sent.clear();
    confirms_.reports.clear();
    GBL::StackRrcUser_pdcpHoSetupReq r{};
    pdcpHoSetup(r, 5, 1, 9, security(2, 2));
    r.crnti = c.crnti;
    EXPECT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, r), GBL::RESULT_SUCCESS);
    EXPECT_EQ(link_.sent.size(), c.taken ? 1u : 0u);
    EXPECT_EQ(confirms_.reports.size(), c.taken ? 0u : 1u);
    StackRrcUser::UeContext held;
    const bool holds = StackRrcUser::ueContextAt(5, held) && held.handedIn && held.crnti == c.crnti;
    EXPECT_EQ(holds, c.taken);
    EXPECT_EQ(log_.text().find("is no C-RNTI") == std::string::npos, c.taken) << log_.text();
    StackRrcUser::releaseUeContext(5);
  }
}

// Confirms that run `onLost` with each UE reported lost, as it is reported.
class LossWatchingConfirms : public HoSetupConfirms {
 public:
  GBL::CmnResult radioLinkFailureInd(GBL::ChannelId_e channel, const GBL::StackRrcUser_radioLinkfailureInd& r) override {
    if (onLost) onLost(r.ueIdx);
    return HoSetupConfirms::radioLinkFailureInd(channel, r);
  }
  std::function<void(unsigned)> onLost;
};

// A core's loss reports its UEs one by one; an index claimed by a new UE meanwhile (after the
// loss dropped its UE, before that UE's turn) is not marked as the lost UE's: once the new UE
// has gone, a hand-in on the index is taken whichever part comes first, not refused as the
// rest of the UE handed in that was lost there.
TEST_F(RrcHandoverSetupTest, AnIndexClaimedWhileALossIsReportedIsNotMarkedLost) {
  LossWatchingConfirms watching;
  GBL::ScopedOverride useWatching{StackConfigControl::StackConfigControlLowerInterface::get(),
                                  static_cast<StackConfigControl::StackConfigControlLowerBase&>(watching)};
  std::uint16_t owner = 0;
  ASSERT_TRUE(StackRrcUser::claimUeContext(2, 0x200, owner));  // reported first (the lower index)
  ASSERT_EQ(local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, hoSetup(4, 1, 9)), GBL::RESULT_SUCCESS);
  bool claimed = false;
  watching.onLost = [&](unsigned ueIdx) {
    std::uint16_t holder = 0;
    if (ueIdx == 2) claimed = StackRrcUser::claimUeContext(4, 0x400, holder);
  };
  StackRrcUser::LostUe lost[StackRrcUser::kUeContextSlots];
  ASSERT_EQ(StackRrcUser::dropUesOfLostCore(true, lost), 2u);
  watching.onLost = nullptr;
  ASSERT_TRUE(claimed) << "index 4 was not free once its UE was dropped";
  StackRrcUser::releaseUeContext(4);  // the new UE gone
  link_.sent.clear();
  watching.reports.clear();
  log_.clear();
  GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
  pdcpHoSetup(pdcp, 4, 1, 9, security(2, 2));
  EXPECT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, pdcp), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 1u);
  EXPECT_TRUE(watching.reports.empty()) << watching.reports.front();
  EXPECT_EQ(log_.text().find("went with a lost core"), std::string::npos) << log_.text();
  StackRrcUser::releaseUeContext(4);
}

}  // namespace

namespace {

// A hand-in whose UE never comes (or whose handover command is never sent) does not hold the
// target's index for good: the guard its first set-up started releases its PDCP entities and
// lower layers and reports it lost, with its line. One whose RRCConnectionReconfigurationComplete
// came keeps its index.
TEST_F(RrcHandoverSetupTest, AHandInWhoseUeNeverComesIsReleasedByTheGuardAndReportedLost) {
  std::string error;
  ASSERT_TRUE(dsfixture::storeObjects({{"/enb-internal/timers", {{"guard-timeout-con", "1"}}}}, boot_.ns.c_str(), &error))
      << error;
  for (const std::uint8_t ue : {std::uint8_t{3}, std::uint8_t{4}}) {
    ASSERT_EQ(local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, hoSetup(ue, 1, 9)), GBL::RESULT_SUCCESS);
    GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
    pdcpHoSetup(pdcp, ue, 1, 9, security(2, 2));
    pdcp.crnti = static_cast<std::uint16_t>(0x4600 + ue);
    ASSERT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, pdcp), GBL::RESULT_SUCCESS);
  }
  ASSERT_EQ(link_.sent.size(), 4u);
  // UE 4 arrives: its RRCConnectionReconfigurationComplete, as the router takes it, and the
  // handover side's resume.
  StackRrcUser::ueSetUpStep(4, StackRrcUser::SetUpStep::ReconfigurationComplete);
  StackRrcUser::ueEvent(4, StackRrcUser::UeEvent::ReconfigurationComplete);
  ASSERT_EQ(local()->pdcpDataFwdResumeInd(GBL::ChannelId_stacksRrc, {4}), GBL::RESULT_SUCCESS);
  link_.sent.clear();
  confirms_.reports.clear();
  unsigned released = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (released < 1 && std::chrono::steady_clock::now() < deadline) {
    released += StackRrcUser::checkUeSetUpGuards();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(released, 1u) << log_.text();
  std::vector<unsigned> sigs;
  for (const Sent& s : link_.sent) sigs.push_back(s.sig);
  EXPECT_EQ(sigs, (std::vector<unsigned>{0x3019, 0x300a})) << "UE 3's PDCP entities, then its lower layers";
  std::uint16_t owner = 0;
  EXPECT_FALSE(StackRrcUser::ueContextOwner(3, owner));
  EXPECT_TRUE(StackRrcUser::ueContextOwner(4, owner) && owner == 0x4604);
  EXPECT_EQ(std::count(confirms_.reports.begin(), confirms_.reports.end(), "radioLinkFailureInd ue=3 r=0"), 1)
      << ::testing::PrintToString(confirms_.reports);
  EXPECT_EQ(log_.count("UE 3 (C-RNTI 17923) did not complete its set-up within 1 s: released (no "
                       "RRCConnectionReconfigurationComplete)"),
            1)
      << log_.text();
  StackRrcUser::releaseUeContext(4);
}

// A hand-in whose UE came but whose resume never reached the cell (lost in a broker outage at the
// target, sent right after the UE's arrival) had its user data held in the user plane both ways
// for good, never reported. The guard runs on until the resume: a bound after the UE's arrival
// the cell resumes it itself, once, with its line; the UE keeps its index and is not reported
// lost. A hand-in resumed by the handover side is left alone, and one whose UE never came is
// released as before.
TEST_F(RrcHandoverSetupTest, AHandInThatCameWithoutItsResumeIsResumedByTheCellABoundAfterItsArrival) {
  std::string error;
  ASSERT_TRUE(dsfixture::storeObjects({{"/enb-internal/timers", {{"guard-timeout-con", "1"}}}}, boot_.ns.c_str(), &error))
      << error;
  for (const std::uint8_t ue : {std::uint8_t{3}, std::uint8_t{4}, std::uint8_t{5}}) {
    ASSERT_EQ(local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, hoSetup(ue, 1, 9)), GBL::RESULT_SUCCESS);
    GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
    pdcpHoSetup(pdcp, ue, 1, 9, security(2, 2));
    pdcp.crnti = static_cast<std::uint16_t>(0x4600 + ue);
    ASSERT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, pdcp), GBL::RESULT_SUCCESS);
  }
  // UE 4 and UE 5 came; only UE 5's resume reaches the cell.
  for (const std::uint8_t ue : {std::uint8_t{4}, std::uint8_t{5}}) {
    StackRrcUser::ueSetUpStep(ue, StackRrcUser::SetUpStep::ReconfigurationComplete);
    StackRrcUser::ueEvent(ue, StackRrcUser::UeEvent::ReconfigurationComplete);
  }
  ASSERT_EQ(local()->pdcpDataFwdResumeInd(GBL::ChannelId_stacksRrc, {5}), GBL::RESULT_SUCCESS);
  link_.sent.clear();
  confirms_.reports.clear();
  const auto resumedBy = [&](unsigned ue) {
    return std::count_if(link_.sent.begin(), link_.sent.end(), [&](const Sent& s) {
      return s.sig == 0x302d && s.payload.size() == 2 && s.payload[1] == ue;
    });
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  unsigned released = 0;
  while ((released < 1 || resumedBy(4) == 0) && std::chrono::steady_clock::now() < deadline) {
    released += StackRrcUser::checkUeSetUpGuards();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(released, 1u) << "UE 3, which never came";
  ASSERT_EQ(resumedBy(4), 1) << log_.text();
  for (int i = 0; i < 30; ++i) {  // the guard resumed it once: later checks send nothing more
    released += StackRrcUser::checkUeSetUpGuards();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(resumedBy(4), 1);
  EXPECT_EQ(resumedBy(5), 0) << "UE 5 was resumed by the handover side";
  EXPECT_EQ(released, 1u);
  EXPECT_EQ(log_.count("UE 4 (C-RNTI 17924) came (its RRCConnectionReconfigurationComplete) but was not resumed within 1 s: "
                       "resumed by the cell (no forwarding resume)"),
            1)
      << log_.text();
  std::uint16_t owner = 0;
  EXPECT_TRUE(StackRrcUser::ueContextOwner(4, owner) && owner == 0x4604);
  EXPECT_TRUE(StackRrcUser::ueContextOwner(5, owner) && owner == 0x4605);
  EXPECT_EQ(std::count(confirms_.reports.begin(), confirms_.reports.end(), "radioLinkFailureInd ue=4 r=0"), 0)
      << ::testing::PrintToString(confirms_.reports);
  StackRrcUser::releaseUeContext(4);
  StackRrcUser::releaseUeContext(5);
}

// A second PDCP handover set-up onto a hand-in that names another C-RNTI than the first is no
// repeat of it (the C-RNTI is not in the record upcore gets, but it is the UE's identity): it is
// refused onto the UE handed in with its failure confirm, not answered as the first was.
TEST_F(RrcHandoverSetupTest, APdcpHandoverSetUpNamingAnotherCrntiIsNoRepeatOfTheFirst) {
  ASSERT_EQ(local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, hoSetup(3, 1, 9)), GBL::RESULT_SUCCESS);
  GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
  pdcpHoSetup(pdcp, 3, 1, 9, security(2, 2));
  ASSERT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, pdcp), GBL::RESULT_SUCCESS);
  ASSERT_EQ(link_.sent.size(), 2u);
  confirms_.reports.clear();
  log_.clear();
  GBL::StackRrcUser_pdcpHoSetupReq other{};
  pdcpHoSetup(other, 3, 1, 9, security(2, 2));
  other.crnti = 0x4605;
  EXPECT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, other), GBL::RESULT_SUCCESS);
  EXPECT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(confirms_.reports, (std::vector<std::string>{"rrcPdcpHoSetupCnf ue=3 r=1"}));
  EXPECT_EQ(log_.count("pdcpHoSetupReq: UE index 3 is in use by C-RNTI 17921, refused for C-RNTI 17925"), 1) << log_.text();
  EXPECT_EQ(log_.count("came again"), 0) << log_.text();
  std::uint16_t owner = 0;
  EXPECT_TRUE(StackRrcUser::ueContextOwner(3, owner) && owner == 0x4601);
  StackRrcUser::releaseUeContext(3);
}

}  // namespace

namespace {

// A UE handed back to the cell it left (a ping-pong) comes with the C-RNTI it had here, onto the
// index its release freed: its own handover set-ups are a new access, not that release's UE
// come again. Whichever of its two set-ups comes first, it is set up, holds the index with its
// C-RNTI, and its tunnel set-up and its own release later are taken; no line says "refused".
TEST_F(RrcHandoverSetupTest, AUeHandedBackWithTheCrntiItHadHereIsSetUpOnTheIndexItLeft) {
  constexpr std::uint16_t kCrnti = 0x4601;  // the C-RNTI the PDCP handover set-up names
  for (const bool pdcpFirst : {false, true}) {
    SCOPED_TRACE(pdcpFirst ? "PDCP set-up first" : "RLC/MAC/PHY set-up first");
    std::uint16_t owner = 0;
    ASSERT_TRUE(StackRrcUser::claimUeContext(3, kCrnti, owner));  // connected here, then handed out
    GBL::StackRrcUser_rlcMacPhyReleaseReq release{};
    release.crnti = kCrnti;
    release.ueIdx = 3;
    ASSERT_EQ(local()->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
    ASSERT_EQ(local()->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {3}), GBL::RESULT_SUCCESS);
    link_.sent.clear();
    confirms_.reports.clear();
    log_.clear();
    GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
    pdcpHoSetup(pdcp, 3, 1, 9, security(2, 2));
    auto pdcpPart = [&] { EXPECT_EQ(local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, pdcp), GBL::RESULT_SUCCESS); };
    if (pdcpFirst) pdcpPart();
    EXPECT_EQ(local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, hoSetup(3, 1, 9)), GBL::RESULT_SUCCESS);
    if (!pdcpFirst) pdcpPart();
    EXPECT_EQ(link_.sent.size(), 2u);
    EXPECT_TRUE(confirms_.reports.empty()) << ::testing::PrintToString(confirms_.reports);
    std::uint16_t holder = 0;
    EXPECT_EQ(StackRrcUser::ueStateAt(3, holder), StackRrcUser::UeState::HandedIn);
    EXPECT_EQ(holder, kCrnti);
    EXPECT_TRUE(StackRrcUser::relayRequestAdmitted("pack_GtpHoSetupReq", StackRrcUser::RelayRequest::HandoverTunnelSetup, 3,
                                                   kCrnti));
    EXPECT_EQ(local()->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, release), GBL::RESULT_SUCCESS);
    EXPECT_EQ(local()->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {3}), GBL::RESULT_SUCCESS);
    EXPECT_FALSE(StackRrcUser::ueContextOwner(3, owner));
    EXPECT_EQ(log_.text().find("refused"), std::string::npos) << log_.text();
    StackRrcUser::forgetEveryRelease();
  }
}

}  // namespace

namespace {

// A hand-in's RLC/MAC/PHY handover set-up delivered again after its PDCP handover set-up (the
// hand-in has both parts, each confirmed, or the copy before the first's confirm) is answered as
// the first was, not carried out twice and not refused onto the hand-in, whichever part came
// first; the UE handed in keeps its index and the C-RNTI its PDCP set-up named.
TEST_F(RrcHandoverSetupTest, ALowerHandoverSetUpDeliveredAgainAfterThePdcpSetUpIsAnsweredAsTheFirst) {
  const auto ch = GBL::ChannelId_stacksRrc;
  auto deliver = [](std::uint16_t sig, const Bytes& p) {
    return StackRrcUser::shmDataInd(sig, static_cast<std::uint16_t>(p.size()), p.data());
  };
  const struct {
    const char* what;
    bool pdcpFirst, confirmed, completed;
  } cases[] = {{"lower layers first, both confirmed", false, true, false},
               {"PDCP first, both confirmed", true, true, false},
               {"lower layers first, no confirm yet", false, false, false},
               {"PDCP first, no confirm yet", true, false, false},
               {"lower layers first, the UE's reconfiguration complete came", false, true, true},
               {"PDCP first, the UE's reconfiguration complete came", true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GBL::StackRrcUser_pdcpHoSetupReq pdcp{};
    pdcpHoSetup(pdcp, 3, 1, 9, security(2, 2));
    auto pdcpPart = [&] { ASSERT_EQ(local()->pdcpHoSetupReq(ch, pdcp), GBL::RESULT_SUCCESS); };
    auto lowerPart = [&] { ASSERT_EQ(local()->rlcMacPhyHoSetupReq(ch, hoSetup(3, 1, 9)), GBL::RESULT_SUCCESS); };
    if (c.pdcpFirst) pdcpPart();
    lowerPart();
    if (c.confirmed) (void)deliver(0x3031, hex("00 03 00 46 01"));
    if (!c.pdcpFirst) pdcpPart();
    if (c.confirmed) (void)deliver(0x3028, hex("00 03 00"));
    if (c.completed) StackRrcUser::ueEvent(3, StackRrcUser::UeEvent::ReconfigurationComplete);
    link_.sent.clear();
    confirms_.reports.clear();
    log_.clear();
    EXPECT_EQ(local()->rlcMacPhyHoSetupReq(ch, hoSetup(3, 1, 9)), GBL::RESULT_SUCCESS);
    if (!c.confirmed) (void)deliver(0x3031, hex("00 03 00 46 01"));
    EXPECT_TRUE(link_.sent.empty());
    EXPECT_EQ(log_.count("refused"), 0) << log_.text();
    EXPECT_EQ(log_.count("rlcMacPhyHoSetupReq: UE 3: the same handover set-up came again"), 1) << log_.text();
    const std::vector<std::string> answers =
        c.confirmed ? std::vector<std::string>{"rrcRlcMacPhyHoSetupCnf ue=3 crnti=17921 r=0"}
                    : std::vector<std::string>{"rrcRlcMacPhyHoSetupCnf ue=3 crnti=17921 r=0",
                                               "rrcRlcMacPhyHoSetupCnf ue=3 crnti=17921 r=0"};
    EXPECT_EQ(confirms_.reports, answers);
    std::uint16_t holder = 0;
    EXPECT_EQ(StackRrcUser::ueStateAt(3, holder), c.completed ? StackRrcUser::UeState::Whole : StackRrcUser::UeState::HandedIn);
    EXPECT_EQ(holder, 0x4601);
    StackRrcUser::releaseUeContext(3);
  }
}

}  // namespace
