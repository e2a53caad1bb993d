// The UEs of a lost core (RrcUserUeContexts.h).

#include <bitset>
#include <mutex>

#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/stackconfigcontrol/StackConfigControlLower.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {

namespace {
constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// The indexes of the UEs dropped with the user plane, until it answers again.
std::mutex heldLock;
// Bit i stands for UE index i. dropUesOfLostCore sets bits, userPlaneBack takes and clears them,
// both under heldLock.
std::bitset<kUeContextSlots> heldByLostUserPlane;

// A request that does not get through is only logged, so the caller's loop goes on to the next UE.
void releasePdcpInUserPlane(std::uint8_t ueIdx) {
  if (StackRrcUserLocalInterface::get().getBase()->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {ueIdx}) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "UE %u: the release of its PDCP entity did not reach upcore", ueIdx);
  }
}
}  // namespace

// Fills the first n entries of `lost` and returns n; entries past n are not read here.
unsigned dropUesOfLostCore(bool firmwareLost, LostUe (&lost)[kUeContextSlots]) {
  const unsigned n = dropAllUeContexts(lost);
  ENB_LOG_ERROR(kLog, "%s lost: %u UE contexts dropped, each UE reported lost", firmwareLost ? "firmware" : "user plane", n);
  auto* controller = StackConfigControl::StackConfigControlLowerInterface::get().getBase();
  for (unsigned i = 0; i < n; ++i) {
    const std::uint8_t ueIdx = lost[i].ueIdx;
    ENB_LOG_NOTICE(kLog, "UE %u (C-RNTI %u) lost with its core", ueIdx, lost[i].crnti);
    markLostWithCore(ueIdx, lost[i].crnti, lost[i].handInParts);
    // With the firmware lost, the PDCP release goes out at once; with the user plane lost, the
    // index waits for userPlaneBack.
    if (firmwareLost) {
      releasePdcpInUserPlane(ueIdx);
    } else if (ueIdx < kUeContextSlots) {
      // The lock ends with this branch, so it is not held during the call into the controller.
      std::lock_guard<std::mutex> hold(heldLock);
      // bitset::set throws on an index outside the set, hence the range check before it.
      heldByLostUserPlane.set(ueIdx);
    }
    if (controller->radioLinkFailureInd(GBL::ChannelId_stacksRrc, GBL::StackRrcUser_radioLinkfailureInd{ueIdx}) !=
        GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR(kLog, "radioLinkFailureInd failed");
    }
  }
  return n;
}

void userPlaneBack(bool sameProcess) {
  std::bitset<kUeContextSlots> held;
  {
    std::lock_guard<std::mutex> hold(heldLock);
    // Copy and reset under one lock: a second call finds nothing to release again, and the
    // requests below go out unlocked.
    held = heldByLostUserPlane;
    heldByLostUserPlane.reset();
  }
  // With UEs 3 and 7 held, the same process gets two releases; another process gets none, and the
  // bits are already cleared.
  if (!sameProcess || held.none()) return;
  ENB_LOG_NOTICE(kLog, "the user plane that was lost still holds %zu UEs dropped with it: their PDCP entities released",
                 held.count());
  for (unsigned i = 0; i < kUeContextSlots; ++i) {
    if (held.test(i)) releasePdcpInUserPlane(static_cast<std::uint8_t>(i));
  }
}

}  // namespace StackRrcUser
