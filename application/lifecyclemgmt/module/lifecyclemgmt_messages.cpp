// The in-process lifecycle message.

#include <new>

#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "framework/common/LoggingUtils.h"

using LoggingUtils::LOG_APPL_LCM;

namespace LifecycleMgmt {

namespace {

// Copies a payload record and sets the kind, or logs the alert and leaves kind 0.
template <class T>
T* copyPayload(T const& request, std::uint32_t kind, std::uint32_t& messageType) {
  T* copy = GBL::Mgr<T>::create(request);
  if (copy == nullptr) {
    ENB_LOG_ALERT(LOG_APPL_LCM, "Can't create Message");
    return nullptr;
  }
  messageType = kind;
  return copy;
}

template <class T>
LCMMessage* newMessage(GBL::ChannelId_e fromChannelId, T const& request) {
  LCMMessage* message = GBL::poolNew<LCMMessage>(fromChannelId, request);
  if (message == nullptr) ENB_LOG_ERROR(LOG_APPL_LCM, "Can't create Message");
  return message;
}

}  // namespace

LCMMessage::LCMMessage(GBL::ChannelId_e sender, _RebootRequest const& request)
    : GBL::Message(sender, GBL::ChannelId_lifecycleMgmt) {
  rebootRequest_ = copyPayload(request, kReboot, messageType_);
}

LCMMessage::LCMMessage(GBL::ChannelId_e sender, _ReconfiguratonRequest const& request)
    : GBL::Message(sender, GBL::ChannelId_lifecycleMgmt) {
  reconfigureRequest_ = copyPayload(request, kReconfiguration, messageType_);
}

LCMMessage::LCMMessage(GBL::ChannelId_e sender, _SubscribeRequest const& request)
    : GBL::Message(sender, GBL::ChannelId_lifecycleMgmt) {
  subscribeRequest_ = copyPayload(request, kSubscribe, messageType_);
}

LCMMessage::~LCMMessage() {
  GBL::Mgr<_RebootRequest>::destroy(rebootRequest_);
  GBL::Mgr<_ReconfiguratonRequest>::destroy(reconfigureRequest_);
  GBL::Mgr<_SubscribeRequest>::destroy(subscribeRequest_);
  rebootRequest_ = nullptr;
  reconfigureRequest_ = nullptr;
  subscribeRequest_ = nullptr;
}

LCMMessage* LCMMessage::createMessage(GBL::ChannelId_e fromChannelId, _RebootRequest const& request) {
  return newMessage(fromChannelId, request);
}

LCMMessage* LCMMessage::createMessage(GBL::ChannelId_e fromChannelId, _ReconfiguratonRequest const& request) {
  return newMessage(fromChannelId, request);
}

LCMMessage* LCMMessage::createMessage(GBL::ChannelId_e fromChannelId, _SubscribeRequest const& request) {
  return newMessage(fromChannelId, request);
}

_RebootRequest* LCMMessage::rebootRequest() const {
  if (messageType_ == kReboot && rebootRequest_ != nullptr) return rebootRequest_;
  ENB_LOG_WARN(LOG_APPL_LCM, "%s called on wrong messageType(%d)", "rebootRequest", static_cast<int>(messageType_));
  return nullptr;
}

_ReconfiguratonRequest* LCMMessage::reconfigurationRequest() const {
  if (messageType_ == kReconfiguration && reconfigureRequest_ != nullptr) return reconfigureRequest_;
  ENB_LOG_WARN(LOG_APPL_LCM, "%s called on wrong messageType(%d)", "reconfigurationRequest",
               static_cast<int>(messageType_));
  return nullptr;
}

_SubscribeRequest* LCMMessage::getSubscribeRequest() const {
  if (messageType_ == kSubscribe && subscribeRequest_ != nullptr) return subscribeRequest_;
  ENB_LOG_WARN(LOG_APPL_LCM, "%s called on wrong messageType(%d)", "getSubscribeRequest",
               static_cast<int>(messageType_));
  return nullptr;
}

}  // namespace LifecycleMgmt
