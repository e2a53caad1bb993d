// The set-up guard and the claims on a UE index, as the cell's requests meet them: which guard a
// re-establishment leaves running, a guard that ran out acting once (one a release ended, never),
// the guard and the C-RNTI of a UE handed in whichever of its parts comes first (on an index lost
// with a core too), a claim forgetting what a core's loss left on its index, which release is an
// index's last, and which UE is an index's earlier holder (its keys come late refused onto the
// next UE); the line each row of the state table refuses or answers a repeat with, and the line
// of a refusal whose failure confirm cannot be reported; a lower set-up that could not be sent, and
// the bound of a hand-in's resume.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverRecords.h"
#include "application/stacks/cavium/rrcuser/RrcUserNasSecurity.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "application/stacks/cavium/rrcuser/tests/RrcUserTestSupport.h"
#include "application/stacks/cavium/rrcuser/tests/UeProcedureTestSupport.h"
#include "application/stacks/cavium/stackconfigcontrol/StackConfigControlLower.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace StackRrcUser;
using rrcusertest::RecordingLink;
using rrcusertest::releasedByTheGuards;
using rrcusertest::Sent;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

// What the stack configuration control hears: the operation's name, with " ue=N" for a UE
// reported lost; each report answered with `result`.
class Reports : public StackConfigControl::StackConfigControlLowerBase {
 public:
#define GUARDS_TEST_REPORT(operation, record, message, topic)                      \
  GBL::CmnResult operation(GBL::ChannelId_e, const GBL::record& r) override {     \
    note(#operation, r);                                                           \
    return result;                                                                 \
  }
  STCK_CFG_CTRL_REPORTS(GUARDS_TEST_REPORT)
#undef GUARDS_TEST_REPORT
  std::vector<std::string> reports;
  GBL::CmnResult result = GBL::RESULT_SUCCESS;  // RESULT_FAILURE: as when the broker refuses a report
  int lost(unsigned ueIdx) const {
    return static_cast<int>(std::count(reports.begin(), reports.end(), "radioLinkFailureInd ue=" + std::to_string(ueIdx)));
  }

 private:
  template <class Record>
  void note(const char* operation, const Record&) {
    reports.emplace_back(operation);
  }
  void note(const char* operation, const GBL::StackRrcUser_radioLinkfailureInd& r) {
    reports.push_back(std::string(operation) + " ue=" + std::to_string(r.ueIdx));
  }
};

class GuardsAndClaimsTest : public rrcusertest::UeProcedureTest {
 protected:
  GuardsAndClaimsTest() : UeProcedureTest(true) {}

  // The guard time 1 s (the fixture's datastore holds 7).
  void guardOfOneSecond() {
    std::string error;
    ASSERT_TRUE(dsfixture::storeObjects({{"/enb-internal/timers", {{"guard-timeout-con", "1"}}}}, boot_.ns.c_str(),
                                        &error))
        << error;
  }
  static StackRrcUserLocalBase* local() { return StackRrcUserLocalInterface::get().getBase(); }

  static GBL::CmnResult setUp(std::uint8_t ueIdx, std::uint16_t crnti) {
    GBL::StackRrcUser_rlcMacPhySetupReq setup{};
    setup.crnti = crnti;
    setup.ueIdx = ueIdx;
    setup.dimConfig = {3, 30, 4, 38, 13, 1, 2};
    return local()->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, setup);
  }
  static GBL::CmnResult release(std::uint8_t ueIdx, std::uint16_t crnti) {
    GBL::StackRrcUser_rlcMacPhyReleaseReq r{};
    r.crnti = crnti;
    r.ueIdx = ueIdx;
    return local()->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, r);
  }
  // A hand-in's lower layers (no bearers; the part names no C-RNTI).
  static GBL::CmnResult handInLowerLayers(std::uint8_t ueIdx) {
    GBL::StackRrcUser_rlcMacPhyHoSetupReq r{};
    r.ueIdx = ueIdx;
    r.ueRadCapInfo.ueCategory = 4;
    r.dynamicCellCfg.dimConfig = {1, 16, 1, 38, 13, 1, 1};
    r.dynamicCellCfg.cqiReportType = {1, 40, GBL::rrcReportModeAperiodic_rm30};
    return local()->rlcMacPhyHoSetupReq(GBL::ChannelId_stacksRrc, r);
  }
  // A hand-in's PDCP entity for `crnti` (no bearers, no security).
  static GBL::CmnResult handInPdcp(std::uint8_t ueIdx, std::uint16_t crnti) {
    GBL::StackRrcUser_pdcpHoSetupReq r{};
    r.ueIdx = ueIdx;
    r.crnti = crnti;
    return local()->pdcpHoSetupReq(GBL::ChannelId_stacksRrc, r);
  }
  // Both parts of a hand-in, the PDCP entity first or last.
  static void handIn(std::uint8_t ueIdx, std::uint16_t crnti, bool pdcpFirst) {
    if (pdcpFirst) {
      ASSERT_EQ(handInPdcp(ueIdx, crnti), GBL::RESULT_SUCCESS);
    }
    ASSERT_EQ(handInLowerLayers(ueIdx), GBL::RESULT_SUCCESS);
    if (!pdcpFirst) {
      ASSERT_EQ(handInPdcp(ueIdx, crnti), GBL::RESULT_SUCCESS);
    }
  }
  // What the index holds: its state and C-RNTI, as a line reads them.
  static std::string heldAt(std::uint8_t ueIdx) {
    std::uint16_t crnti = 0;
    const UeState state = ueStateAt(ueIdx, crnti);
    return std::string(ueStateName(state)) + ", C-RNTI " + std::to_string(crnti);
  }

  RecordingLink ring_;
  GBL::ScopedOverride useRing_{Cavium::ShmMgrInterface::get(), static_cast<Cavium::ShmMgrBase&>(ring_)};
  Reports reports_;
  GBL::ScopedOverride useReports_{StackConfigControl::StackConfigControlLowerInterface::get(),
                                  static_cast<StackConfigControl::StackConfigControlLowerBase&>(reports_)};
};

// A re-establishment carried out takes the guard that runs on its index as it finds it: a set-up
// still on its way keeps its guard, under the new C-RNTI; any other guard (one ended with a whole
// set-up, or the guard of a release, which nothing the UE sends ends) gives way to one that the
// UE's RRCConnectionReestablishmentComplete ends. A release's guard renamed instead would release
// a UE that completed its re-establishment, with the line of a release that never came. (The
// cell takes no re-establishment of a UE under release; the guard does not rely on that, and the
// release's guard is started here on a UE that still takes one.)
TEST_F(GuardsAndClaimsTest, AReEstablishmentLeavesTheSetUpsGuardAndReplacesAnyOther) {
  guardOfOneSecond();
  enum class Before { SetUpOnItsWay, SetUpWhole, ReleaseGuard };
  const struct {
    std::uint8_t ueIdx;
    Before before;
    bool completes;  // its RRCConnectionReestablishmentComplete comes
    const char* line;  // the guard's line; nullptr: the UE keeps its index
  } cases[] = {
      // The UEs that stay first: their guards run out before the others'.
      {30, Before::ReleaseGuard, true, nullptr},
      {31, Before::SetUpWhole, true, nullptr},
      {32, Before::SetUpOnItsWay, false,
       "UE 32 (C-RNTI 9032) did not complete its set-up within 1 s: released (no RRCConnectionSetupComplete)"},
      {33, Before::SetUpWhole, false,
       "UE 33 (C-RNTI 9033) did not complete its set-up within 1 s: released (no RRCConnectionReestablishmentComplete)"},
      {34, Before::ReleaseGuard, false,
       "UE 34 (C-RNTI 9034) did not complete its set-up within 1 s: released (no RRCConnectionReestablishmentComplete)"},
  };
  unsigned stalled = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "UE " << unsigned{c.ueIdx});
    const auto crnti = static_cast<std::uint16_t>(0x1000 + c.ueIdx);
    ASSERT_EQ(setUp(c.ueIdx, crnti), GBL::RESULT_SUCCESS);
    if (c.before != Before::SetUpOnItsWay) {
      ueSetUpStep(c.ueIdx, SetUpStep::SetupComplete);
      ueSetUpStep(c.ueIdx, SetUpStep::SecurityModeComplete);
      ueSetUpStep(c.ueIdx, SetUpStep::ReconfigurationComplete);
    }
    if (c.before == Before::ReleaseGuard) guardUeRelease(c.ueIdx, crnti);
    const GBL::StackRrcUser_rlcMacReEstReq reest{c.ueIdx, crnti, static_cast<std::uint16_t>(9000 + c.ueIdx)};
    ASSERT_EQ(local()->rlcMacReEstReq(GBL::ChannelId_stacksRrc, reest), GBL::RESULT_SUCCESS);
    if (c.completes) {
      ueSetUpStep(c.ueIdx, SetUpStep::ReestablishmentComplete);
      ueEvent(c.ueIdx, UeEvent::ReestablishmentComplete);
    }
    stalled += c.line != nullptr ? 1u : 0u;
  }
  ASSERT_EQ(releasedByTheGuards(stalled), stalled) << log_.text();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "UE " << unsigned{c.ueIdx});
    std::uint16_t owner = 0;
    EXPECT_EQ(ueContextOwner(c.ueIdx, owner), c.line == nullptr);
    EXPECT_EQ(reports_.lost(c.ueIdx), c.line == nullptr ? 0 : 1);
    if (c.line != nullptr) {
      EXPECT_EQ(log_.count(c.line), 1) << log_.text();
    }
  }
  EXPECT_EQ(log_.count("of its RRC connection release: released"), 0) << log_.text();
}

// A guard that ran out acts once. The cell resumes a UE handed in that came without its resume;
// a resume the ring refuses is told by the request's line and is not sent again at the guard's
// next look (its deadline long past), nor told again.
TEST_F(GuardsAndClaimsTest, AGuardThatRanOutActsOnceWhenTheRingRefusesWhatItSends) {
  guardOfOneSecond();
  handIn(7, 0x4607, false);
  ueSetUpStep(7, SetUpStep::ReconfigurationComplete);  // the UE came, its resume lost on its way
  ueEvent(7, UeEvent::ReconfigurationComplete);
  ring_.full = true;
  const std::string resumed = "UE 7 (C-RNTI 17927) came (its RRCConnectionReconfigurationComplete) but was not resumed";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (log_.count(resumed) == 0 && std::chrono::steady_clock::now() < deadline) {
    (void)checkUeSetUpGuards();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(log_.count(resumed), 1) << log_.text();
  for (int look = 0; look < 3; ++look) EXPECT_EQ(checkUeSetUpGuards(), 0u);
  EXPECT_EQ(log_.count(resumed), 1) << log_.text();
  EXPECT_EQ(log_.count("sendPdcpDataFwdResumeInd failed"), 1) << log_.text();
  EXPECT_EQ(heldAt(7), "whole, C-RNTI 17927");
  EXPECT_EQ(reports_.lost(7), 0);
}

// A UE handed in is held by the C-RNTI its PDCP handover set-up names, whichever part comes first
// (the lower layers' names none, and takes nothing away), and its guard runs from its first part
// on, on a free index as on one whose UE went with a lost core: a UE that never comes is released
// under that C-RNTI and reported lost.
TEST_F(GuardsAndClaimsTest, AHandInIsHeldAndGuardedUnderItsPdcpCrntiWhicheverPartComesFirst) {
  guardOfOneSecond();
  const struct {
    std::uint8_t ueIdx;
    bool pdcpFirst;
    bool lostBefore;  // the connected UE that held the index went with a lost core
  } cases[] = {{3, false, false}, {4, true, false}, {5, false, true}, {6, true, true}};
  for (const auto& c : cases) {
    if (c.lostBefore) {
      ASSERT_EQ(setUp(c.ueIdx, static_cast<std::uint16_t>(0x2000 + c.ueIdx)), GBL::RESULT_SUCCESS);
    }
  }
  LostUe lost[kUeContextSlots];
  ASSERT_EQ(dropUesOfLostCore(true, lost), 2u);
  for (const auto& c : cases) {
    const std::string lostUe = "lost with a core, C-RNTI " + std::to_string(0x2000 + c.ueIdx);
    ASSERT_EQ(heldAt(c.ueIdx), c.lostBefore ? lostUe : "free, C-RNTI 0");
  }
  reports_.reports.clear();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "UE " << unsigned{c.ueIdx} << (c.pdcpFirst ? ", its PDCP entity first" : ""));
    const auto crnti = static_cast<std::uint16_t>(0x4600 + c.ueIdx);
    handIn(c.ueIdx, crnti, c.pdcpFirst);
    ASSERT_EQ(heldAt(c.ueIdx), "handed in, C-RNTI " + std::to_string(crnti));
  }
  ring_.sent.clear();
  const unsigned n = sizeof cases / sizeof cases[0];
  ASSERT_EQ(releasedByTheGuards(n), n) << log_.text();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "UE " << unsigned{c.ueIdx});
    EXPECT_EQ(heldAt(c.ueIdx), "free, C-RNTI 0");
    EXPECT_EQ(reports_.lost(c.ueIdx), 1);
    EXPECT_EQ(log_.count("UE " + std::to_string(c.ueIdx) + " (C-RNTI " + std::to_string(0x4600 + c.ueIdx) +
                         ") did not complete its set-up within 1 s: released (no RRCConnectionReconfigurationComplete)"),
              1)
        << log_.text();
  }
  EXPECT_EQ(ring_.sent.size(), 2 * n) << "each UE's PDCP entity and lower layers";
}

// A hand-in that claims an index a core's loss left marked (a connected UE's C-RNTI, or the part
// a UE handed in had when it was lost) forgets the marks: once it is released the index is free,
// and the next hand-in is taken whichever part it starts with, not refused as the rest of the UE
// that was lost there.
TEST_F(GuardsAndClaimsTest, AHandInsClaimForgetsWhatACoresLossLeftOnTheIndex) {
  const struct {
    const char* lost;
    std::uint8_t ueIdx;
    bool handedIn;  // the UE lost was handed in, its lower layers alone set up
  } cases[] = {{"a connected UE", 8, false}, {"a UE handed in", 9, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lost);
    if (c.handedIn) {
      ASSERT_EQ(handInLowerLayers(c.ueIdx), GBL::RESULT_SUCCESS);
    } else {
      ASSERT_EQ(setUp(c.ueIdx, 0x2008), GBL::RESULT_SUCCESS);
    }
    LostUe lost[kUeContextSlots];
    ASSERT_EQ(dropUesOfLostCore(true, lost), 1u);
    ASSERT_EQ(heldAt(c.ueIdx).rfind("lost with a core", 0), 0u) << heldAt(c.ueIdx);
    handIn(c.ueIdx, 0x4610, false);  // its lower layers claim the index
    ASSERT_EQ(release(c.ueIdx, 0x4610), GBL::RESULT_SUCCESS);
    ASSERT_EQ(local()->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {c.ueIdx}), GBL::RESULT_SUCCESS);
    EXPECT_EQ(heldAt(c.ueIdx), "free, C-RNTI 0");
    ring_.sent.clear();
    reports_.reports.clear();
    log_.clear();
    EXPECT_EQ(handInPdcp(c.ueIdx, 0x4620), GBL::RESULT_SUCCESS);
    EXPECT_EQ(ring_.sent.size(), 1u);
    EXPECT_TRUE(reports_.reports.empty()) << ::testing::PrintToString(reports_.reports);
    EXPECT_EQ(heldAt(c.ueIdx), "handed in, C-RNTI 17952");
    EXPECT_EQ(log_.count("went with a lost core"), 0) << log_.text();
    releaseUeContext(c.ueIdx);
  }
}

// The index's last release is the one that freed it: a release for an index that holds no UE (a
// stray one, or late) frees nothing and does not take that place. The set-up of the UE it names is
// taken; the set-up of the UE whose release freed the index, come again, is still refused.
TEST_F(GuardsAndClaimsTest, AReleaseOfAFreeIndexIsNotItsLast) {
  const struct {
    std::uint8_t ueIdx;
    std::uint16_t freedBy;  // the UE released from the index before (0: none was set up)
  } cases[] = {{12, 0}, {13, 0x3013}};
  for (const auto& c : cases) {
    const auto stray = static_cast<std::uint16_t>(0x3100 + c.ueIdx);
    SCOPED_TRACE(::testing::Message() << "UE index " << unsigned{c.ueIdx} << ", freed by C-RNTI " << c.freedBy);
    if (c.freedBy != 0) {
      ASSERT_EQ(setUp(c.ueIdx, c.freedBy), GBL::RESULT_SUCCESS);
      ASSERT_EQ(release(c.ueIdx, c.freedBy), GBL::RESULT_SUCCESS);
    }
    ASSERT_EQ(release(c.ueIdx, stray), GBL::RESULT_SUCCESS);  // nothing to refuse it for
    log_.clear();
    if (c.freedBy != 0) {
      EXPECT_EQ(setUp(c.ueIdx, c.freedBy), GBL::RESULT_FAILURE);
      EXPECT_EQ(log_.count("the release of C-RNTI " + std::to_string(c.freedBy) + " freed it last"), 1) << log_.text();
    }
    EXPECT_EQ(setUp(c.ueIdx, stray), GBL::RESULT_SUCCESS) << log_.text();
    EXPECT_EQ(heldAt(c.ueIdx), "setting up, C-RNTI " + std::to_string(stray));
  }
}

// Each row of the state table that refuses a request, or answers it as a repeat, says why in its
// line, and a request no row of its state lists says so ("not taken in this state"): an operator
// reads from the line which rule held the request back. Each request names the holder's C-RNTI
// (900) where it names one.
TEST_F(GuardsAndClaimsTest, EachRowsRefusalOrRepeatIsLoggedWithItsWhy) {
  constexpr std::uint8_t kIdx = 9;
  using R = UeRequest;
  using S = UeState;
  const struct {
    UeRequest request;
    UeState state;
    Verdict verdict;
    const char* line;  // after "test: UE index 9 "
  } cases[] = {
      {R::LowerSetup, S::Whole, Verdict::Refused, "is in use by C-RNTI 900, refused for C-RNTI 900"},
      {R::PdcpSetup, S::Secured, Verdict::Refused,
       "(C-RNTI 900) is secured: its UE is past its PDCP set-up, refused for C-RNTI 900"},
      {R::PdcpSetup, S::Releasing, Verdict::Refused,
       "(C-RNTI 900) is releasing: its UE is past its PDCP set-up, refused for C-RNTI 900"},
      {R::PdcpSetup, S::HandedIn, Verdict::Refused,
       "(C-RNTI 900) is handed in: its UE was handed in with its PDCP, refused for C-RNTI 900"},
      {R::PdcpSetup, S::Free, Verdict::Refused, "(no C-RNTI) is free: no set-up claimed the index, refused for C-RNTI 900"},
      {R::ConnectionSetup, S::Whole, Verdict::Repeat,
       "(C-RNTI 900) is whole: its UE is past its connection set-up, not sent to the UE again"},
      {R::ConnectionSetup, S::HandedIn, Verdict::Refused,
       "(C-RNTI 900) is handed in: not taken in this state, refused for C-RNTI 900"},
      {R::SecurityModeCommand, S::Secured, Verdict::Repeat,
       "(C-RNTI 900) is secured: its UE is past its security mode command, not sent to the UE again"},
      {R::PdcpRelease, S::HandingOut, Verdict::Refused, "(C-RNTI 900) is handing out: none of its releases has begun, refused"},
      {R::ReEstablishment, S::Free, Verdict::Refused, "(no C-RNTI) is free: the index holds no UE, refused for C-RNTI 900"},
      {R::ReEstablishment, S::Releasing, Verdict::Refused,
       "(C-RNTI 900) is releasing: its UE is under release, refused for C-RNTI 900"},
      {R::RlcReEstablishment, S::Releasing, Verdict::Refused, "(C-RNTI 900) is releasing: not taken in this state, refused"},
      {R::PdcpReEstablishment, S::Whole, Verdict::Refused,
       "(C-RNTI 900) is whole: its lower layers were not re-established, refused"},
      {R::ConnectionReestablishment, S::SettingUp, Verdict::Refused,
       "(C-RNTI 900) is setting up: its lower layers were not re-established, refused for C-RNTI 900"},
      {R::NasTransfer, S::ReEstablishing, Verdict::Refused,
       "(C-RNTI 900) is re-establishing: its UE is re-establishing, refused for C-RNTI 900"},
      {R::ConnectionReconfiguration, S::ReEstablishing, Verdict::Refused,
       "(C-RNTI 900) is re-establishing: its UE is re-establishing, refused for C-RNTI 900"},
      {R::ConnectionReconfiguration, S::Releasing, Verdict::Refused,
       "(C-RNTI 900) is releasing: its UE is under release, refused for C-RNTI 900"},
      {R::CapabilityEnquiry, S::ReEstablishing, Verdict::Refused,
       "(C-RNTI 900) is re-establishing: its UE is re-establishing, refused for C-RNTI 900"},
      {R::CapabilityEnquiry, S::Releasing, Verdict::Refused,
       "(C-RNTI 900) is releasing: its UE is under release, refused for C-RNTI 900"},
      {R::HandoverCommand, S::SettingUp, Verdict::Refused, "(C-RNTI 900) is setting up: not taken in this state, refused"},
      {R::SnStatusRequest, S::Whole, Verdict::Refused,
       "(C-RNTI 900) is whole: its handover was neither prepared nor commanded, refused"},
      {R::ForwardingSwitch, S::ReEstablishing, Verdict::Refused,
       "(C-RNTI 900) is re-establishing: its handover was neither prepared nor commanded, refused"},
      {R::ForwardingSwitch, S::Secured, Verdict::Refused,
       "(C-RNTI 900) is secured: its handover was neither prepared nor commanded, refused"},
      {R::SnStatusTransfer, S::Whole, Verdict::Refused, "is in use by C-RNTI 900, refused (the request names no C-RNTI)"},
      {R::ForwardingResume, S::Releasing, Verdict::Refused, "is in use by C-RNTI 900, refused (the request names no C-RNTI)"},
      {R::HandInLowerSetup, S::SettingUp, Verdict::Refused, "is in use by C-RNTI 900, refused (the request names no C-RNTI)"},
      {R::HandInPdcpSetup, S::Releasing, Verdict::Refused, "is in use by C-RNTI 900, refused for C-RNTI 900"},
      {R::TunnelSetup, S::Free, Verdict::Refused, "(no C-RNTI) is free: the index holds no UE, refused for C-RNTI 900"},
      {R::TunnelSetup, S::Releasing, Verdict::Refused,
       "(C-RNTI 900) is releasing: its UE is under release, refused for C-RNTI 900"},
      {R::HandoverTunnelSetup, S::Free, Verdict::Refused,
       "(no C-RNTI) is free: no hand-in claimed the index, refused for C-RNTI 900"},
      {R::HandoverTunnelSetup, S::Whole, Verdict::Refused,
       "(C-RNTI 900) is whole: not taken in this state, refused for C-RNTI 900"},
      {R::UeTunnelRelease, S::Whole, Verdict::Refused, "(C-RNTI 900) is whole: none of its releases has begun, refused"},
      {R::ForwardingSetup, S::LostWithCore, Verdict::Refused,
       "(C-RNTI 900) is lost with a core: the index holds no UE, refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << ueRequestName(c.request) << " in state " << ueStateName(c.state));
    releaseUeContext(kIdx);
    forgetEveryRelease();
    if (c.state == S::LostWithCore) {
      markLostWithCore(kIdx, 900);
    } else if (c.state != S::Free) {
      ASSERT_NO_FATAL_FAILURE(rrcusertest::ueOnIndex(kIdx, 900, c.state));
    }
    const bool namesCrnti = std::string(c.line).find("refused for C-RNTI 900") != std::string::npos ||
                            c.request == R::ConnectionSetup || c.request == R::SecurityModeCommand;
    log_.clear();
    EXPECT_EQ(admitUeRequest("test", c.request, kIdx, namesCrnti ? 900 : 0), c.verdict);
    EXPECT_EQ(log_.count(std::string("test: UE index 9 ") + c.line), 1) << log_.text();
    EXPECT_EQ(log_.count("test: "), 1) << "one line: " << log_.text();
  }
  releaseUeContext(kIdx);
}

// A set-up or release refused before anything is composed is answered by its failure confirm; a
// confirm the stack configuration control cannot be told of (the broker refused it) writes its
// own line, so that the refusal does not go unanswered without a word.
TEST_F(GuardsAndClaimsTest, ARefusalsConfirmThatCannotBeReportedWritesItsLine) {
  ASSERT_EQ(setUp(11, 0x1111), GBL::RESULT_SUCCESS);
  reports_.result = GBL::RESULT_FAILURE;
  const struct {
    const char* what;
    GBL::CmnResult (*refused)();
    const char* line;
  } cases[] = {
      {"a lower set-up onto another UE's index", [] { return setUp(11, 0x1112); }, "rlcMacPhySetupCnf failed"},
      {"a PDCP set-up no set-up claimed the index for",
       [] { return local()->pdcpSetupReq(GBL::ChannelId_stacksRrc, {0x1212, 12}); }, "pdcpSetupCnf failed"},
      {"a lower release naming another C-RNTI", [] { return release(11, 0x1112); }, "rlcMacPhyReleaseCnf failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    reports_.reports.clear();
    ring_.sent.clear();
    EXPECT_EQ(c.refused(), GBL::RESULT_FAILURE);
    EXPECT_EQ(reports_.reports.size(), 1u) << ::testing::PrintToString(reports_.reports);
    EXPECT_TRUE(ring_.sent.empty());
    EXPECT_EQ(log_.count(std::string("|") + c.line), 1) << log_.text();
  }
  EXPECT_EQ(heldAt(11), "setting up, C-RNTI 4369");
}

// A UE that left its index, whichever way it went (its release, or dropped with the firmware or
// the user plane lost), is the index's earlier holder: its PDCP security come late, once the next
// UE on the index took its own keys while it sets up, is refused with the line of an index another
// UE holds and the failure confirm; nothing reaches upcore, and the next UE keeps its keys.
TEST_F(GuardsAndClaimsTest, TheKeysOfAUeThatLeftItsIndexAnyWayAreRefusedOntoTheNextUe) {
  enum class Left { Released, FirmwareLost, UserPlaneLost };
  const struct {
    const char* what;
    std::uint8_t ueIdx;
    Left left;
  } cases[] = {{"released", 20, Left::Released},
               {"dropped with the firmware lost", 21, Left::FirmwareLost},
               {"dropped with the user plane lost", 22, Left::UserPlaneLost}};
  const auto keys = [](std::uint8_t ueIdx, std::uint32_t cipher, std::uint8_t keyByte) {
    GBL::StackRrcUser_pdcpReconfSecReq r{};
    r.ueIdx = ueIdx;
    r.securityInfo.encryptionAlgorithm = static_cast<GBL::UeEncryptionAlgorithm_e>(cipher);
    r.securityInfo.integrityAlgorithm = static_cast<GBL::UeIntegrityProtectionAlgorithm_e>(2);
    r.securityInfo.securityKey.key[0] = keyByte;
    return local()->pdcpReconfSecReq(GBL::ChannelId_rrcLower, r);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto earlier = static_cast<std::uint16_t>(0x4600 + c.ueIdx), next = static_cast<std::uint16_t>(0x4700 + c.ueIdx);
    ASSERT_EQ(setUp(c.ueIdx, earlier), GBL::RESULT_SUCCESS);
    ASSERT_EQ(keys(c.ueIdx, 2, 0xA1), GBL::RESULT_SUCCESS);
    LostUe lost[kUeContextSlots];
    switch (c.left) {
      case Left::Released:
        ASSERT_EQ(release(c.ueIdx, earlier), GBL::RESULT_SUCCESS);
        break;
      case Left::FirmwareLost:
        ASSERT_EQ(dropUesOfLostCore(true, lost), 1u);
        break;
      case Left::UserPlaneLost:
        ASSERT_EQ(dropUesOfLostCore(false, lost), 1u);
        userPlaneBack(false);
        break;
    }
    ASSERT_EQ(setUp(c.ueIdx, next), GBL::RESULT_SUCCESS);
    ASSERT_EQ(keys(c.ueIdx, 0, 0xB2), GBL::RESULT_SUCCESS);
    SecurityChoice own;
    ASSERT_TRUE(lastSecurity(c.ueIdx, own));
    ring_.sent.clear();
    reports_.reports.clear();
    log_.clear();
    EXPECT_EQ(keys(c.ueIdx, 2, 0xA1), GBL::RESULT_FAILURE);
    EXPECT_TRUE(ring_.sent.empty());
    EXPECT_EQ(reports_.reports, std::vector<std::string>{"rrcPdcpReconfCnf"});
    EXPECT_EQ(log_.count("pdcpReconfSecReq: UE index " + std::to_string(c.ueIdx) + " is in use by C-RNTI " +
                         std::to_string(next) + ", refused for C-RNTI " + std::to_string(earlier)),
              1)
        << log_.text();
    SecurityChoice kept;
    ASSERT_TRUE(lastSecurity(c.ueIdx, kept));
    EXPECT_EQ(kept.keyPrint, own.keyPrint);
    EXPECT_EQ(kept.cipher, own.cipher);
    releaseUeContext(c.ueIdx);
  }
}

// A guard the UE's release ended stays ended: it acts on no later holder of the index, also in the
// moment between that holder's claim and the start of its own guard. With no guard configured (0),
// as here, a guard that fired there would release the new UE at the first look.
TEST_F(GuardsAndClaimsTest, AGuardEndedByTheUesReleaseActsOnNoLaterHolderOfTheIndex) {
  std::string error;
  ASSERT_TRUE(dsfixture::storeObjects({{"/enb-internal/timers", {{"guard-timeout-con", "0"}}}}, boot_.ns.c_str(), &error))
      << error;
  ASSERT_EQ(setUp(40, 0x4040), GBL::RESULT_SUCCESS);
  ASSERT_EQ(release(40, 0x4040), GBL::RESULT_SUCCESS);
  std::uint16_t owner = 0;
  ASSERT_TRUE(claimUeContext(40, 0x4040, owner));  // the UE come again, its set-up's guard not started yet
  ring_.sent.clear();
  EXPECT_EQ(checkUeSetUpGuards(), 0u);
  EXPECT_EQ(heldAt(40), "setting up, C-RNTI 16448");
  EXPECT_TRUE(ring_.sent.empty());
  EXPECT_EQ(reports_.lost(40), 0);
  releaseUeContext(40);
}

// A lower set-up that could not be sent (the ring refused it) gives its claim back: the index is
// free, its UE holds no place in the cell, and no guard runs for it.
TEST_F(GuardsAndClaimsTest, ALowerSetUpThatCouldNotBeSentLeavesItsIndexFree) {
  ring_.full = true;
  EXPECT_NE(setUp(41, 0x4041), GBL::RESULT_SUCCESS);
  ring_.full = false;
  EXPECT_EQ(heldAt(41), "free, C-RNTI 0");
  EXPECT_EQ(liveUeContexts(), 0u);
}

// A hand-in's resume is waited for a guard time from its UE's arrival, not from its first set-up:
// a UE that comes once the first set-up's guard time has passed (the guards not looked at
// meanwhile) is not resumed by the cell at the next look.
TEST_F(GuardsAndClaimsTest, AHandInsResumeIsWaitedForAGuardTimeFromItsUesArrival) {
  std::string error;
  ASSERT_TRUE(dsfixture::storeObjects({{"/enb-internal/timers", {{"guard-timeout-con", "3"}}}}, boot_.ns.c_str(), &error))
      << error;
  handIn(42, 0x4642, false);
  const auto firstDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() <= firstDeadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ueSetUpStep(42, SetUpStep::ReconfigurationComplete);  // the UE came
  ueEvent(42, UeEvent::ReconfigurationComplete);
  ring_.sent.clear();
  EXPECT_EQ(checkUeSetUpGuards(), 0u);
  EXPECT_TRUE(ring_.sent.empty()) << "resumed at once";
  EXPECT_EQ(log_.count("came (its RRCConnectionReconfigurationComplete) but was not resumed"), 0) << log_.text();
  EXPECT_EQ(heldAt(42), "whole, C-RNTI 17986");
  releaseUeContext(42);
}

// The requests of a UE handed in may name no C-RNTI (0) until its PDCP handover set-up names one:
// onto a hand-in without a C-RNTI yet they are taken; onto one that has its C-RNTI (1, the lowest,
// among them) they are refused with the line of an index in use.
TEST_F(GuardsAndClaimsTest, ARequestNamingNoCrntiIsTakenOnlyByAHandInWithoutOne) {
  const struct {
    std::uint16_t crnti;  // the hand-in's (0: its lower layers alone set up)
    Verdict verdict;
  } cases[] = {{0, Verdict::CarriedOut}, {1, Verdict::Refused}, {0x4643, Verdict::Refused}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "a hand-in of C-RNTI " << c.crnti);
    UeContext holder;
    releaseUeContext(43);
    ASSERT_EQ(claimHandIn(43, c.crnti == 0 ? HandInPart::LowerLayers : HandInPart::Pdcp, c.crnti, 64, holder),
              HandInClaim::Claimed);
    for (const UeRequest request : {UeRequest::HandoverTunnelSetup, UeRequest::HandoverPreparation}) {
      SCOPED_TRACE(ueRequestName(request));
      log_.clear();
      EXPECT_EQ(admitUeRequest("test", request, 43, 0), c.verdict);
      const std::string line = "test: UE index 43 is in use by C-RNTI " + std::to_string(c.crnti) +
                               ", refused (the request names no C-RNTI)";
      EXPECT_EQ(log_.count(line), c.verdict == Verdict::Refused ? 1 : 0) << log_.text();
    }
  }
  releaseUeContext(43);
}

}  // namespace
