// The relay's tunnels of the UE indexes (RrcUserRelayTunnels.h).

#include "application/stacks/cavium/rrcuser/RrcUserRelayTunnels.h"

#include <atomic>

#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {
constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
std::atomic<bool (*)(std::uint8_t)> gHoldsTunnels{nullptr};
std::atomic<void (*)(std::uint8_t, const char*)> gReleaseTunnels{nullptr};
std::atomic<void (*)(std::uint8_t, std::uint16_t, std::uint16_t)> gRenameTunnels{nullptr};
}  // namespace

void installRelayTunnelHooks(RelayTunnelHooks hooks) {
  gHoldsTunnels.store(hooks.holdsTunnels);
  gReleaseTunnels.store(hooks.releaseTunnels);
  gRenameTunnels.store(hooks.renameTunnels);
}

void renameRelayTunnels(std::uint8_t ueIdx, std::uint16_t oldCrnti, std::uint16_t newCrnti) {
  if (auto* rename = gRenameTunnels.load()) rename(ueIdx, oldCrnti, newCrnti);
}

void releaseRelayTunnels(std::uint8_t ueIdx, const char* why) {
  if (auto* release = gReleaseTunnels.load()) release(ueIdx, why);
}

bool indexFreeAtTheRelay(const char* request, std::uint8_t ueIdx, std::uint16_t crnti) {
  bool (*holds)(std::uint8_t) = gHoldsTunnels.load();
  UeContext held;
  if (holds == nullptr || ueContextAt(ueIdx, held) || !holds(ueIdx)) return true;
  if (crnti != 0) {
    ENB_LOG_ERROR_AS(request, kLog, "%s: UE index %u is free: the relay still holds an earlier UE's tunnels, refused for C-RNTI %u",
                     request, ueIdx, crnti);
  } else {
    ENB_LOG_ERROR_AS(request, kLog,
                     "%s: UE index %u is free: the relay still holds an earlier UE's tunnels, refused (the request names no C-RNTI)",
                     request, ueIdx);
  }
  return false;
}

}  // namespace StackRrcUser
