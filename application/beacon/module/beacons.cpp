// Beacon module on channel 36: the tick timer, the process's own beacon and the watched
// peers with their lost handlers.

#include <cstring>

#include "application/beacon/Beacon.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/string/SysString.h"
#include "framework/system/timer/SysTimer.h"

namespace Beacon {

namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_BEACON;

struct OwnBeacon {
  _BeaconCreateInfo create;
  std::uint64_t ticksToNextBeacon;
};
struct WatchEntry {
  _BeaconRegisterLostInfo watch;
  std::uint64_t ticksLeft;
};

OwnBeacon ownBeacon{};
std::uint16_t tickTimerId = SysTimer::kNoTimer;
WatchEntry beaconWatchTable[kMaxWatchedBeacons]{};
BeaconDataHandler beaconDataHandler = nullptr;

bool sameText(char const* a, char const* b) {
  return String::StringInterface::get().getBase()->stringCompare(a, b, 0) == GBL::RESULT_SUCCESS;
}
bool inUse(WatchEntry const& entry) { return entry.watch.beaconInfo.serviceType != GBL::ServiceType_invalid; }
bool samePeer(_beaconInfo const& a, char const* componentId, GBL::ServiceType_e serviceType) {
  return a.serviceType == serviceType && sameText(a.componentId, componentId);
}
std::uint64_t countdown(WatchEntry const& entry) {
  return static_cast<std::uint64_t>(entry.watch.lostAfterIntervals) * entry.watch.beaconInfo.interval;
}

void loopThroughListAndDoTick() {
  for (WatchEntry& entry : beaconWatchTable) {
    if (!inUse(entry)) continue;
    ENB_LOG_DEBUG(kLog, "Beacon %s:%d has %zu ticks left", entry.watch.beaconInfo.componentId,
                  static_cast<int>(entry.watch.beaconInfo.serviceType), static_cast<std::size_t>(entry.ticksLeft));
    if (entry.ticksLeft != 0) {
      --entry.ticksLeft;
      continue;
    }
    _beaconInfo copy = entry.watch.beaconInfo;
    ResetAction_e action = RESET_ACTION_NONE;
    entry.watch.lostHandler(copy, action);
    if (action == RESET_ACTION_REMOVE) {
      entry = WatchEntry{};
    } else if (action == RESET_ACTION_RESTART) {
      entry.ticksLeft = countdown(entry);
    } else {
      ENB_LOG_ERROR(kLog, "invalid RESET ACTION");
    }
  }
}

}  // namespace

GBL::CmnResult beacon_setup() {
  if (tickTimerId != SysTimer::kNoTimer) return GBL::RESULT_SUCCESS;
  auto* timers = SysTimer::TimerInterface::get().getBase();
  BCMessage* tick = BCMessage::createTimerTickMessage();
  std::uint16_t timer = tick != nullptr ? timers->create(tick) : SysTimer::kNoTimer;
  if (timer == SysTimer::kNoTimer) {
    GBL::Message::destroyMessage(tick);
  } else if (timers->startPeriodic(timer, 1, 0) != GBL::RESULT_SUCCESS) {
    if (timers->destroy(timer) != GBL::RESULT_SUCCESS) ENB_LOG_WARN(kLog, "Failed to destroy beacon timer");
  } else {
    tickTimerId = timer;
    return GBL::RESULT_SUCCESS;
  }
  ENB_LOG_ERROR(kLog, "Failed to create timer tick for the heartbeat module");
  return GBL::RESULT_FAILURE;
}

GBL::CmnResult beacon_teardown() {
  if (tickTimerId == SysTimer::kNoTimer) return GBL::RESULT_FAILURE;
  if (SysTimer::TimerInterface::get().getBase()->destroy(tickTimerId) != GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(kLog, "Failed to destroy beacon timer");
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_INFO(kLog, "Successfully destroyed timer tick");
  tickTimerId = SysTimer::kNoTimer;
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult beacons_createBeacon(_BeaconCreateInfo const& info) {
  if (beacon_setup() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to setup beacon  module");
    return GBL::RESULT_FAILURE;
  }
  if (ownBeacon.create.beaconInfo.interval != 0 || ownBeacon.create.beaconId[0] != '\0' ||
      ownBeacon.create.beaconInfo.componentId[0] != '\0') {
    ENB_LOG_WARN(kLog, "Only one beacon per process can be started");
    return GBL::RESULT_FAILURE;
  }
  if (info.beaconInfo.componentId[0] == '\0' || info.beaconInfo.interval == 0 ||
      ::strnlen(info.beaconId, sizeof info.beaconId) != 36) {
    ENB_LOG_ERROR(kLog, "Failed to write id into beacon");
    return GBL::RESULT_FAILURE;
  }
  if (String::StringInterface::get().stringWrite(ownBeacon.create.beaconId, sizeof ownBeacon.create.beaconId, nullptr,
                                                 "%s", info.beaconId) != GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(kLog, "Could not write beacon uid");
    ownBeacon = OwnBeacon{};
    return GBL::RESULT_FAILURE;
  }
  ownBeacon.create.beaconInfo = info.beaconInfo;
  ownBeacon.ticksToNextBeacon = 0;
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult beacons_destroyBeacon(char const (&beaconId)[37]) {
  if (!sameText(beaconId, ownBeacon.create.beaconId)) return GBL::RESULT_FAILURE;
  ownBeacon = OwnBeacon{};
  return GBL::RESULT_SUCCESS;
}

void beacons_handleTick() {
  loopThroughListAndDoTick();
  if (ownBeacon.create.beaconInfo.componentId[0] == '\0' || ownBeacon.create.beaconId[0] == '\0') {
    ENB_LOG_DEBUG(kLog, "No beacon was started");
    return;
  }
  if (ownBeacon.ticksToNextBeacon != 0 && --ownBeacon.ticksToNextBeacon != 0) return;
  if (publishBeacon(ownBeacon.create.beaconInfo) == GBL::RESULT_SUCCESS) {
    ownBeacon.ticksToNextBeacon = ownBeacon.create.beaconInfo.interval;
  } else {
    ENB_LOG_ALERT(kLog, "could not publish beacon");
  }
}

GBL::CmnResult beacons_registerBeaconHandler(_BeaconRegisterHandlerInfo const& info) {
  if (beaconDataHandler != nullptr) {
    ENB_LOG_WARN(kLog, "Only one beacon handler can be registered per process");
    return GBL::RESULT_FAILURE;
  }
  if (info.handler == nullptr) {
    ENB_LOG_WARN(kLog, "Request to register a nullptr as a Callback");
    return GBL::RESULT_FAILURE;
  }
  beaconDataHandler = info.handler;
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult beacons_registerBeaconLostHandler(_BeaconRegisterLostInfo const& info) {
  ENB_LOG_DEBUG(kLog, "Registering Beacon Lost Handler for %s:%d", info.beaconInfo.componentId,
                static_cast<int>(info.beaconInfo.serviceType));
  if (info.lostHandler == nullptr) {
    ENB_LOG_WARN(kLog, "Request to register a nullptr as a Callback");
    return GBL::RESULT_FAILURE;
  }
  for (WatchEntry& entry : beaconWatchTable) {
    if (inUse(entry)) continue;
    entry.watch = info;
    entry.ticksLeft = countdown(entry);
    return GBL::RESULT_SUCCESS;
  }
  return GBL::RESULT_FAILURE;
}

GBL::CmnResult beacons_deregisterBeaconLostHandler(_BeaconDeregisterLostInfo const& info) {
  ENB_LOG_DEBUG(kLog, "Request to remove BeaconLostHander for (%s, %d)", info.componentId,
                static_cast<int>(info.serviceType));
  for (WatchEntry& entry : beaconWatchTable) {
    if (!samePeer(entry.watch.beaconInfo, info.componentId, info.serviceType)) continue;
    ENB_LOG_DEBUG(kLog, "Successfully removed BeaconLostHander for (%s, %d)", info.componentId,
                  static_cast<int>(info.serviceType));
    entry = WatchEntry{};
    return GBL::RESULT_SUCCESS;
  }
  return GBL::RESULT_FAILURE;
}

GBL::CmnResult beacons_handleBeaconData(_beaconInfo const& info) {
  ENB_LOG_DEBUG(kLog, "Received beacon from %s:%d ", info.componentId, static_cast<int>(info.serviceType));
  bool watched = false;
  for (WatchEntry& entry : beaconWatchTable) {
    if (!inUse(entry) || !samePeer(entry.watch.beaconInfo, info.componentId, info.serviceType)) continue;
    ENB_LOG_DEBUG(kLog, "Beacon %s:%d has %zu ticks left", entry.watch.beaconInfo.componentId,
                  static_cast<int>(entry.watch.beaconInfo.serviceType), static_cast<std::size_t>(entry.ticksLeft));
    entry.ticksLeft = countdown(entry);
    watched = true;
  }
  if (watched) return GBL::RESULT_SUCCESS;
  ENB_LOG_INFO(kLog, "Received data for an unknown component %s:%d ", info.componentId,
               static_cast<int>(info.serviceType));
  if (beaconDataHandler == nullptr) {
    ENB_LOG_INFO(kLog, "Received beacon data without handler");
    return GBL::RESULT_FAILURE;
  }
  beaconDataHandler(info);
  return GBL::RESULT_SUCCESS;
}

void resetModuleState() {
  ownBeacon = OwnBeacon{};
  for (WatchEntry& entry : beaconWatchTable) entry = WatchEntry{};
  beaconDataHandler = nullptr;
  tickTimerId = SysTimer::kNoTimer;
}

}  // namespace Beacon
