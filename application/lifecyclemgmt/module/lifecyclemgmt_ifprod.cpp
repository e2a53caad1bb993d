// The lifecycle service: sending requests to peers and registering handlers.

#include <cstring>

#include "application/lifecyclemgmt/LCMRemoteMessage.h"
#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/schedule/Schedule.h"

using LoggingUtils::LOG_APPL_LCM;

namespace LifecycleMgmt {

namespace {

// Publishes `message` (taken) to `peer`, or to the own instance for a null peer. A peer that is
// no instance token, the empty text too (it names no instance: as a suffix it would make the
// subject "Topic_LIFECYCLEMANAGEMENT.", which no instance hears), is refused and told as a line
// of `operation`, the send that refuses it.
GBL::CmnResult publishToPeer(LCMRemoteMessage* message, const char* peer, const char* operation) {
  if (message == nullptr) return GBL::RESULT_FAILURE;
  char suffix[Bootstrap::kInstanceBufferSize + 1] = {};
  const bool ownInstance = peer == nullptr;
  if (!ownInstance) {
    if (!Bootstrap::isValidInstanceToken(peer)) {
      char shown[80];
      LoggingUtils::escapeControlCharacters(peer, shown, sizeof(shown));
      ENB_LOG_AS(operation, LOG_APPL_LCM, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
                 "Invalid lifecycle peer <%s>, request not sent", shown);
      GBL::RemoteMessage::destroyMessage(message);
      return GBL::RESULT_FAILURE;
    }
    suffix[0] = '.';
    std::memcpy(suffix + 1, peer, std::strlen(peer) + 1);
  }
  return ProxyRPC::ProxyRPCInterface::get().publish(message, ownInstance ? nullptr : suffix);
}

}  // namespace

GBL::CmnResult LifecycleMgmtProd::sendRebootRequest(const char* peer) {
  return publishToPeer(LCMRemoteMessage::createMessage(GBL::ChannelId_lifecycleMgmt, _RebootRequest{}), peer, __func__);
}

GBL::CmnResult LifecycleMgmtProd::sendReconfigurationRequest(_ReconfiguratonRequest const& request, const char* peer) {
  return publishToPeer(LCMRemoteMessage::createMessage(GBL::ChannelId_lifecycleMgmt, request), peer, __func__);
}

GBL::CmnResult LifecycleMgmtProd::subscribeToReconfigurationEvent(ReconfigurationHandler* handler) {
  _SubscribeRequest request{handler};
  LCMMessage* message = LCMMessage::createMessage(GBL::ChannelId_lifecycleMgmt, request);
  if (message == nullptr) {
    ENB_LOG_WARN(LOG_APPL_LCM, "Could not unmarshal lifecycle");
    return GBL::RESULT_FAILURE;
  }
  if (lifecycleChannelRunning()) {
    SysSchedule::ScheduleBase* scheduler = SysSchedule::ScheduleInterface::get().getBase();
    if (scheduler != nullptr && scheduler->channelSendMessage(message) == GBL::RESULT_SUCCESS) {
      return GBL::RESULT_SUCCESS;
    }
  }
  // The lifecycle channel does not run (yet, or any more): register now rather than lose the
  // handler (the table is locked, so this never races the channel).
  GBL::Message::destroyMessage(message);
  ENB_LOG_INFO(LOG_APPL_LCM, "Lifecycle channel not running, reconfiguration handler registered directly");
  return addSubscription(request);
}

GBL::CmnResult LifecycleMgmtInterface::subscribeToReconfigurationEvent(ReconfigurationHandler* handler) {
  LifecycleMgmtBase* base = getBase();
  return base != nullptr ? base->subscribeToReconfigurationEvent(handler) : GBL::RESULT_FAILURE;
}

}  // namespace LifecycleMgmt
