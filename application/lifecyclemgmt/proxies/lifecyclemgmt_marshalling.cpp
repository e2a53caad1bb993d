// From the broker to the lifecycle channel.

#include "application/lifecyclemgmt/LCMRemoteMessage.h"
#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "framework/common/LoggingUtils.h"

using LoggingUtils::LOG_APPL_LCM;

namespace LifecycleMgmt {

namespace {

// The in-process twin of a received request, from the sender channel it carried.
LCMMessage* toLocalMessage(LCMRemoteMessage const& remote) {
  if (remote.getMessageType() == LCMMessage::kReboot) {
    return LCMMessage::createMessage(remote.getFromChannelId(), _RebootRequest{});
  }
  _ReconfiguratonRequest* request = remote.reconfigurationRequest();
  return request != nullptr ? LCMMessage::createMessage(remote.getFromChannelId(), *request) : nullptr;
}

}  // namespace

GBL::CmnResult receivePeerMessage(const char* /*subject*/, const char* data, unsigned long length) {
  LCMRemoteMessage* remote = LCMRemoteMessage::deserialize(data, length);
  if (remote == nullptr) return GBL::RESULT_FAILURE;
  LCMMessage* local = toLocalMessage(*remote);
  GBL::RemoteMessage::destroyMessage(remote);
  if (local == nullptr) return GBL::RESULT_FAILURE;
  return deliverToLifecycleChannel(local);
}

void LifecycleServiceHook::initSubscriptions() const {
  if (subscribe(kLifecycleTopic, receivePeerMessage, nullptr) != GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(LOG_APPL_LCM, "Failed to start subscription for %s", kLifecycleTopic);
    return;
  }
  ENB_LOG_INFO(LOG_APPL_LCM, "Lifecycle management subscriptions started");
}

}  // namespace LifecycleMgmt
