// The guard over a UE's set-up (RrcUserSetupGuard.h).

#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"

#include <chrono>
#include <mutex>

#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserAdmission.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "application/stacks/cavium/rrcuser/RrcUserRelayTunnels.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/stackconfigcontrol/StackConfigControlLower.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
constexpr unsigned kDefaultGuardSeconds = 7;
using Clock = std::chrono::steady_clock;

struct Guard {
  bool armed = false;
  bool release = false;  // a release's guard: its lower layers' release ends it
  std::uint16_t crnti = 0;
  unsigned seconds = 0;
  Clock::time_point deadline{};
  std::uint16_t steps = 0;  // SetUpStep bits taken
  std::uint16_t whole = 0;  // the steps that end it
};

constexpr std::uint16_t bit(SetUpStep step) { return static_cast<std::uint16_t>(step); }
constexpr std::uint16_t kWhole = bit(SetUpStep::SecurityModeComplete) | bit(SetUpStep::ReconfigurationComplete);
constexpr std::uint16_t kHandInWhole = bit(SetUpStep::ReconfigurationComplete) | bit(SetUpStep::Resumed);

bool handIn(Guard const& guard) { return !guard.release && (guard.steps & bit(SetUpStep::HandedIn)) != 0; }
// A hand-in whose UE came and that waits for its resume alone.
bool cameUnresumed(Guard const& guard) {
  return handIn(guard) && (guard.steps & kHandInWhole) == bit(SetUpStep::ReconfigurationComplete);
}

// The message a set-up that ran out waited for, by the steps it took.
const char* awaited(std::uint16_t steps) {
  if ((steps & bit(SetUpStep::HandedIn)) != 0) return "RRCConnectionReconfigurationComplete";
  if ((steps & bit(SetUpStep::ReEstablished)) != 0) return "RRCConnectionReestablishmentComplete";
  if ((steps & bit(SetUpStep::SetupComplete)) == 0) return "RRCConnectionSetupComplete";
  if ((steps & bit(SetUpStep::SecurityModeComplete)) == 0) return "SecurityModeComplete";
  if ((steps & bit(SetUpStep::CapabilityEnquired)) != 0 && (steps & bit(SetUpStep::CapabilityInformation)) == 0) {
    return "UECapabilityInformation";
  }
  return "RRCConnectionReconfigurationComplete";
}

struct Guards {
  std::mutex lock;
  Guard slots[kUeContextSlots];
};

Guards& guards() {
  static Guards g;
  return g;
}

// The general configuration's guard time of a connection set-up, in seconds (cached).
unsigned guardSeconds() {
  GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig general{};
  if (DatastoreGen::DDOrvantaEnbGeneralConfigInterface::get().getGeneralConfig(general, nullptr) != 0) {
    return kDefaultGuardSeconds;
  }
  return general.guardTimeoutCon;
}

// Takes the UE of `ueIdx` down as a release would, and reports it lost.
void releaseHalfSetUp(std::uint8_t ueIdx, Guard const& guard) {
  const std::uint16_t crnti = guard.crnti;
  if (guard.release) {
    ENB_LOG_AS("checkUeSetUpGuards", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "UE %u (C-RNTI %u) was not released within %u s of its RRC connection release: released (no RLC/MAC/PHY "
               "release)",
               ueIdx, crnti, guard.seconds);
  } else {
    ENB_LOG_AS("checkUeSetUpGuards", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "UE %u (C-RNTI %u) did not complete its set-up within %u s: released (no %s)", ueIdx, crnti,
               guard.seconds, awaited(guard.steps));
  }
  auto* local = StackRrcUserLocalInterface::get().getBase();
  (void)admitUeRequest("checkUeSetUpGuards", UeRequest::CellRelease, ueIdx, crnti);  // releasing: its PDCP goes first
  // No data session control releases what the cell releases on its own: the UE's tunnels go
  // with it (the relay tells the data session control), or the next UE on the index would ride
  // them.
  releaseRelayTunnels(ueIdx, "the UE the cell released (its guard ran out)");
  const GBL::StackRrcUser_pdcpReleaseReq pdcp{ueIdx};
  (void)local->pdcpReleaseReq(GBL::ChannelId_stacksRrc, pdcp);
  GBL::StackRrcUser_rlcMacPhyReleaseReq lower{};
  lower.crnti = crnti;
  lower.ueIdx = ueIdx;
  (void)local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, lower);
  releaseUeContext(ueIdx);  // also when a ring refused the release: the UE is gone either way
  const GBL::StackRrcUser_radioLinkfailureInd lost{ueIdx};
  if (StackConfigControl::StackConfigControlLowerInterface::get().getBase()->radioLinkFailureInd(GBL::ChannelId_stacksRrc,
                                                                                                lost) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS("checkUeSetUpGuards", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "radioLinkFailureInd failed");
  }
}

// The hand-in of `ueIdx` came but its resume did not: the cell resumes it (the user plane sends
// what it stored and held for the UE, and the UE's data flows both ways).
void resumeCameUe(std::uint8_t ueIdx, Guard const& guard) {
  ENB_LOG_AS("checkUeSetUpGuards", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
             "UE %u (C-RNTI %u) came (its RRCConnectionReconfigurationComplete) but was not resumed within %u s: resumed "
             "by the cell (no forwarding resume)",
             ueIdx, guard.crnti, guard.seconds);
  const GBL::StackRrcUser_pdcpDataFwdResumeInd resume{ueIdx};
  (void)StackRrcUserLocalInterface::get().getBase()->pdcpDataFwdResumeInd(GBL::ChannelId_stacksRrc, resume);
}

}  // namespace

void guardUeSetUp(std::uint8_t ueIdx, std::uint16_t crnti) {
  const unsigned seconds = guardSeconds();
  Guards& g = guards();
  std::lock_guard<std::mutex> hold(g.lock);
  g.slots[ueIdx] = Guard{seconds != 0, false, crnti, seconds, Clock::now() + std::chrono::seconds(seconds), 0, kWhole};
}

void guardUeReEstablishment(std::uint8_t ueIdx, std::uint16_t newCrnti) {
  Guards& g = guards();
  {
    std::lock_guard<std::mutex> hold(g.lock);
    if (g.slots[ueIdx].armed && !g.slots[ueIdx].release) {  // a set-up on its way: its guard follows the new C-RNTI
      g.slots[ueIdx].crnti = newCrnti;
      return;
    }
  }
  const unsigned seconds = guardSeconds();
  std::lock_guard<std::mutex> hold(g.lock);
  g.slots[ueIdx] = Guard{seconds != 0, false, newCrnti, seconds, Clock::now() + std::chrono::seconds(seconds),
                         bit(SetUpStep::ReEstablished), bit(SetUpStep::ReestablishmentComplete)};
}

void guardUeHandIn(std::uint8_t ueIdx, std::uint16_t crnti) {
  const unsigned seconds = guardSeconds();
  Guards& g = guards();
  std::lock_guard<std::mutex> hold(g.lock);
  g.slots[ueIdx] = Guard{seconds != 0, false, crnti, seconds, Clock::now() + std::chrono::seconds(seconds),
                         bit(SetUpStep::HandedIn), kHandInWhole};
}

void guardUeRelease(std::uint8_t ueIdx, std::uint16_t crnti) {
  const unsigned seconds = guardSeconds();
  Guards& g = guards();
  std::lock_guard<std::mutex> hold(g.lock);
  // Nothing the UE sends ends it: only its lower layers' release (endUeSetUpGuard).
  g.slots[ueIdx] = Guard{seconds != 0, true, crnti, seconds, Clock::now() + std::chrono::seconds(seconds), 0, 0xFF};
}

void ueSetUpStep(std::uint8_t ueIdx, SetUpStep step) {
  Guards& g = guards();
  std::lock_guard<std::mutex> hold(g.lock);
  Guard& guard = g.slots[ueIdx];
  if (!guard.armed || guard.release) return;
  if (step == SetUpStep::Resumed && !handIn(guard)) return;  // only a hand-in waits for one
  guard.steps = static_cast<std::uint16_t>(guard.steps | bit(step));
  if ((guard.steps & guard.whole) == guard.whole) {
    guard.armed = false;  // the set-up is whole
  } else if (step == SetUpStep::ReconfigurationComplete && cameUnresumed(guard)) {
    guard.deadline = Clock::now() + std::chrono::seconds(guard.seconds);  // the resume's bound runs from the arrival
  }
}

void renameUeSetUpGuard(std::uint8_t ueIdx, std::uint16_t newCrnti) {
  Guards& g = guards();
  std::lock_guard<std::mutex> hold(g.lock);
  if (g.slots[ueIdx].armed) g.slots[ueIdx].crnti = newCrnti;
}

void endUeSetUpGuard(std::uint8_t ueIdx) {
  Guards& g = guards();
  std::lock_guard<std::mutex> hold(g.lock);
  g.slots[ueIdx].armed = false;
}

unsigned checkUeSetUpGuards() {
  Guards& g = guards();
  Guard expired[kUeContextSlots];
  unsigned n = 0;
  {
    std::lock_guard<std::mutex> hold(g.lock);
    const Clock::time_point now = Clock::now();
    for (unsigned i = 0; i < kUeContextSlots; ++i) {
      if (!g.slots[i].armed || g.slots[i].deadline > now) continue;
      expired[i] = g.slots[i];
      g.slots[i].armed = false;
      ++n;
    }
  }
  unsigned released = 0;
  for (unsigned i = 0; i < kUeContextSlots && n != 0; ++i) {
    if (!expired[i].armed) continue;
    std::uint16_t owner = 0;
    // Only the UE the guard was started for, while it holds its index.
    if (!ueContextOwner(static_cast<std::uint8_t>(i), owner) || owner != expired[i].crnti) continue;
    if (cameUnresumed(expired[i])) {
      resumeCameUe(static_cast<std::uint8_t>(i), expired[i]);
      continue;
    }
    releaseHalfSetUp(static_cast<std::uint8_t>(i), expired[i]);
    ++released;
  }
  return released;
}

}  // namespace StackRrcUser
