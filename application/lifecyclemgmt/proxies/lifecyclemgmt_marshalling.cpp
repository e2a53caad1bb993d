// From the broker to the lifecycle channel.

#include "application/lifecyclemgmt/LCMRemoteMessage.h"
#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/proxy/RequestHandler.h"
#include "framework/common/LoggingUtils.h"

using LoggingUtils::LOG_APPL_LCM;

namespace LifecycleMgmt {

// Parses the bytes, rebuilds the request as an in-process message and hands it to the channel. The
// subject is tested for null but not otherwise read. RESULT_SUCCESS means queued or held, not yet
// handled.
GBL::CmnResult peerLifecycleMessageHandler(const char* subject, const char* data, unsigned long length) {
  if (subject == nullptr || data == nullptr) return GBL::RESULT_FAILURE;
  LCMRemoteMessage* remote = LCMRemoteMessage::deserialize(data, length);
  if (remote == nullptr) return GBL::RESULT_FAILURE;
  // The in-process twin of the request, from the sender channel it carried.
  LCMMessage* local = nullptr;
  switch (remote->getMessageType()) {
    case LCMMessage::kReboot:
      local = LCMMessage::createMessage(remote->getFromChannelId(), _RebootRequest{});
      ENB_LOG_INFO(LOG_APPL_LCM, "Received Lifecycle management reboot request");
      break;
    case LCMMessage::kReconfiguration:
      // A null request leaves `local` null, which ends in the failure below.
      if (_ReconfiguratonRequest* request = remote->reconfigurationRequest()) {
        local = LCMMessage::createMessage(remote->getFromChannelId(), *request);
      }
      break;
    default:  // type 0: the remote message's own payload could not be allocated
      ENB_LOG_WARN(LOG_APPL_LCM, "Unrecognized/unsupported LifecycleMgmtPeer msg type %d",
                   static_cast<int>(remote->getMessageType()));
      break;
  }
  // `local` has its own copy of the payload by now, so the remote message can go on every path,
  // before the null check.
  GBL::RemoteMessage::destroyMessage(remote);
  if (local == nullptr) {
    ENB_LOG_WARN(LOG_APPL_LCM, "Could not unmarshal lifecycle");
    return GBL::RESULT_FAILURE;
  }
  // Ownership passes on here whatever the result: deliverToLifecycleChannel destroys a message
  // that it can neither post nor hold.
  return deliverToLifecycleChannel(local);
}

// Ties the one lifecycle topic to peerLifecycleMessageHandler; the topic also serves as the name
// in the log line about the subscription.
void LifecycleServiceHook::initSubscriptions() const {
  static const ProxyRPC::Subscription chain[] = {{kLifecycleTopic, peerLifecycleMessageHandler}};
  static_cast<void>(ProxyRPC::subscribeChain(*this, LOG_APPL_LCM, chain, kLifecycleTopic));
}

}  // namespace LifecycleMgmt
