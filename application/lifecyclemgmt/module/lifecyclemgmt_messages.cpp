// The in-process lifecycle message.

#include <new>

#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/lifecyclemgmt/module/LifecyclePayload.h"
#include "framework/common/LoggingUtils.h"

using LoggingUtils::LOG_APPL_LCM;

namespace LifecycleMgmt {

namespace {

// The message, or null after the error "Can't create Message", written as a line of
// `operation` (createMessage).
template <class T>
LCMMessage* newMessage(GBL::ChannelId_e fromChannelId, T const& request, const char* operation) {
  // The pool gives null when it has no block; that null goes to the caller after the error line,
  // so createMessage can fail and its result has to be checked.
  LCMMessage* message = GBL::poolNew<LCMMessage>(fromChannelId, request);
  if (message == nullptr) {
    ENB_LOG_AS(operation, LOG_APPL_LCM, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Can't create Message");
  }
  return message;
}

}  // namespace

// copyPayload makes the message's own copy and sets messageType_ along with it. When the copy
// can't be allocated the message still exists but keeps type 0, which lifecycleMessageHandler
// treats as unrecognized.
LCMMessage::LCMMessage(GBL::ChannelId_e sender, _RebootRequest const& request)
    : GBL::Message(sender, GBL::ChannelId_lifecycleMgmt) {
  rebootRequest_ = detail::copyPayload(request, kReboot, messageType_, __func__);
}

LCMMessage::LCMMessage(GBL::ChannelId_e sender, _ReconfiguratonRequest const& request)
    : GBL::Message(sender, GBL::ChannelId_lifecycleMgmt) {
  reconfigureRequest_ = detail::copyPayload(request, kReconfiguration, messageType_, __func__);
}

LCMMessage::LCMMessage(GBL::ChannelId_e sender, _SubscribeRequest const& request)
    : GBL::Message(sender, GBL::ChannelId_lifecycleMgmt) {
  subscribeRequest_ = detail::copyPayload(request, kSubscribe, messageType_, __func__);
}

// Frees the payload copy made by the constructor. Pointers handed out by the three accessors point
// into that copy, so they end with the message.
LCMMessage::~LCMMessage() {
  GBL::Mgr<_RebootRequest>::destroy(rebootRequest_);
  GBL::Mgr<_ReconfiguratonRequest>::destroy(reconfigureRequest_);
  GBL::Mgr<_SubscribeRequest>::destroy(subscribeRequest_);
  rebootRequest_ = nullptr;
  reconfigureRequest_ = nullptr;
  subscribeRequest_ = nullptr;
}

LCMMessage* LCMMessage::createMessage(GBL::ChannelId_e fromChannelId, _RebootRequest const& request) {
  return newMessage(fromChannelId, request, __func__);
}

LCMMessage* LCMMessage::createMessage(GBL::ChannelId_e fromChannelId, _ReconfiguratonRequest const& request) {
  return newMessage(fromChannelId, request, __func__);
}

LCMMessage* LCMMessage::createMessage(GBL::ChannelId_e fromChannelId, _SubscribeRequest const& request) {
  return newMessage(fromChannelId, request, __func__);
}

// Gives the payload when messageType_ matches; otherwise null and an error line such as
// "rebootRequest called on wrong messageType(2)".
_RebootRequest* LCMMessage::rebootRequest() const {
  return detail::payloadOfKind(messageType_, kReboot, rebootRequest_, "rebootRequest");
}

_ReconfiguratonRequest* LCMMessage::reconfigurationRequest() const {
  return detail::payloadOfKind(messageType_, kReconfiguration, reconfigureRequest_, "reconfigurationRequest");
}

// The request stays owned by the message, but the handler pointer inside it outlives both, since
// addSubscription stores it in the table.
_SubscribeRequest* LCMMessage::getSubscribeRequest() const {
  return detail::payloadOfKind(messageType_, kSubscribe, subscribeRequest_, "getSubscribeRequest");
}

}  // namespace LifecycleMgmt
