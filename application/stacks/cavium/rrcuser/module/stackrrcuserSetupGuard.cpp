// The guard over a UE's set-up (RrcUserSetupGuard.h).

#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"

#include <chrono>
#include <mutex>

#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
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
  std::uint16_t crnti = 0;
  unsigned seconds = 0;
  Clock::time_point deadline{};
};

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

// Takes the UE of `ueIdx` / `crnti` down as a release would, and reports it lost.
void releaseHalfSetUp(std::uint8_t ueIdx, std::uint16_t crnti, unsigned seconds) {
  ENB_LOG_AS("checkUeSetUpGuards", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
             "UE %u (C-RNTI %u) did not complete its set-up within %u s: released", ueIdx, crnti, seconds);
  auto* local = StackRrcUserLocalInterface::get().getBase();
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

}  // namespace

void guardUeSetUp(std::uint8_t ueIdx, std::uint16_t crnti) {
  const unsigned seconds = guardSeconds();
  Guards& g = guards();
  std::lock_guard<std::mutex> hold(g.lock);
  g.slots[ueIdx] = Guard{seconds != 0, crnti, seconds, Clock::now() + std::chrono::seconds(seconds)};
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
    releaseHalfSetUp(static_cast<std::uint8_t>(i), expired[i].crnti, expired[i].seconds);
    ++released;
  }
  return released;
}

}  // namespace StackRrcUser
