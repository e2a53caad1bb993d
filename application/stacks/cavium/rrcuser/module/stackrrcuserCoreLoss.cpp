// The UEs of a lost core (RrcUserUeContexts.h).

#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/stackconfigcontrol/StackConfigControlLower.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {

namespace {
constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
}  // namespace

unsigned dropUesOfLostCore(bool firmwareLost, LostUe (&lost)[kUeContextSlots]) {
  const unsigned n = dropAllUeContexts(lost);
  ENB_LOG_ERROR(kLog, "%s lost: %u UE contexts dropped, each UE reported lost", firmwareLost ? "firmware" : "user plane", n);
  auto* controller = StackConfigControl::StackConfigControlLowerInterface::get().getBase();
  for (unsigned i = 0; i < n; ++i) {
    const std::uint8_t ueIdx = lost[i].ueIdx;
    ENB_LOG_NOTICE(kLog, "UE %u (C-RNTI %u) lost with its core", ueIdx, lost[i].crnti);
    if (firmwareLost &&
        StackRrcUserLocalInterface::get().getBase()->pdcpReleaseReq(GBL::ChannelId_stacksRrc, {ueIdx}) != GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR(kLog, "UE %u: the release of its PDCP entity did not reach upcore", ueIdx);
    }
    if (controller->radioLinkFailureInd(GBL::ChannelId_stacksRrc, GBL::StackRrcUser_radioLinkfailureInd{ueIdx}) !=
        GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR(kLog, "radioLinkFailureInd failed");
    }
  }
  return n;
}

}  // namespace StackRrcUser
