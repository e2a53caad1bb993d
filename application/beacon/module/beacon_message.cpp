// Beacon module messages and the beacon facade.

#include <cstring>

#include "application/beacon/Beacon.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/string/SysString.h"

namespace Beacon {

namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_BEACON;

// One row per payload kind: the identifier its record travels under.
template <class Record>
struct PayloadId;
template <> struct PayloadId<_beaconInfo> { static constexpr auto id = BCMessage::MSG_BEACON_DATA; };
template <> struct PayloadId<_BeaconCreateInfo> { static constexpr auto id = BCMessage::MSG_BEACON_CREATE; };
template <> struct PayloadId<_BeaconRegisterHandlerInfo> { static constexpr auto id = BCMessage::MSG_BEACON_REGISTER_HANDLER; };
template <> struct PayloadId<_BeaconRegisterLostInfo> { static constexpr auto id = BCMessage::MSG_BEACON_REGISTER_LOST_HANDLER; };
template <> struct PayloadId<_BeaconDeregisterLostInfo> { static constexpr auto id = BCMessage::MSG_BEACON_DEREGISTER_LOST_HANDLER; };

template <class Record>
void* copyPayload(Record const& record, BCMessage::MessageId_e& messageId) {
  void* copy = GBL::poolAlloc(sizeof(Record));
  if (copy == nullptr) {
    ENB_LOG_ALERT(kLog, "Can't create Message");
    return nullptr;
  }
  std::memcpy(copy, &record, sizeof(Record));
  messageId = PayloadId<Record>::id;
  return copy;
}

template <class Record>
Record const* payloadOf(void* payload, BCMessage::MessageId_e messageId) {
  return messageId == PayloadId<Record>::id ? static_cast<Record const*>(payload) : nullptr;
}

template <class... Args>
BCMessage* create(Args const&... args) {
  BCMessage* message = GBL::poolNew<BCMessage>(args...);
  if (message == nullptr) {
    ENB_LOG_ALERT(kLog, "Can't create Message");
    return nullptr;
  }
  ENB_LOG_DEBUG(kLog, "message = %p", static_cast<void*>(message));
  return message;
}

}  // namespace

BCMessage::BCMessage(_beaconInfo const& info)
    : GBL::Message(GBL::ChannelId_beacon, GBL::ChannelId_beacon), payload_(copyPayload(info, messageId_)) {}
BCMessage::BCMessage(_BeaconCreateInfo const& info)
    : GBL::Message(GBL::ChannelId_beacon, GBL::ChannelId_beacon), payload_(copyPayload(info, messageId_)) {}
BCMessage::BCMessage(_BeaconRegisterHandlerInfo const& info)
    : GBL::Message(GBL::ChannelId_beacon, GBL::ChannelId_beacon), payload_(copyPayload(info, messageId_)) {}
BCMessage::BCMessage(_BeaconRegisterLostInfo const& info)
    : GBL::Message(GBL::ChannelId_beacon, GBL::ChannelId_beacon), payload_(copyPayload(info, messageId_)) {}
BCMessage::BCMessage(_BeaconDeregisterLostInfo const& info)
    : GBL::Message(GBL::ChannelId_beacon, GBL::ChannelId_beacon), payload_(copyPayload(info, messageId_)) {}
BCMessage::BCMessage(MessageId_e messageId, char const (&beaconId)[37])
    : GBL::Message(GBL::ChannelId_beacon, GBL::ChannelId_beacon), messageId_(messageId) {
  std::memcpy(beaconId_, beaconId, sizeof beaconId_);
}
BCMessage::BCMessage(MessageId_e messageId)
    : GBL::Message(GBL::ChannelId_beacon, GBL::ChannelId_beacon), messageId_(messageId) {}
BCMessage::BCMessage(BCMessage const* message)
    : GBL::Message(GBL::ChannelId_beacon, GBL::ChannelId_beacon), messageId_(message->messageId_) {
  ENB_LOG_DEBUG(kLog, "this = %p, message = %p", static_cast<void*>(this), static_cast<void const*>(message));
}
BCMessage::~BCMessage() {
  GBL::poolFree(payload_);
  payload_ = nullptr;
  messageId_ = MSG_INVALID;
}

BCMessage* BCMessage::createMessage(_beaconInfo const& info) { return create(info); }
BCMessage* BCMessage::createMessage(_BeaconCreateInfo const& info) { return create(info); }
BCMessage* BCMessage::createMessage(_BeaconRegisterHandlerInfo const& info) { return create(info); }
BCMessage* BCMessage::createMessage(MessageId_e messageId, char const (&beaconId)[37]) {
  return create(messageId, beaconId);
}
BCMessage* BCMessage::createMessage(_BeaconRegisterLostInfo const& info) { return create(info); }
BCMessage* BCMessage::createMessage(_BeaconDeregisterLostInfo const& info) { return create(info); }
BCMessage* BCMessage::createTimerTickMessage() { return create(MSG_BEACON_TIMER_TICK); }

GBL::Message* BCMessage::timerDuplicate() const {
  BCMessage* copy = GBL::poolNew<BCMessage>(this);
  if (copy == nullptr) ENB_LOG_ALERT(kLog, "Can't copy message for timer");
  return copy;
}

_BeaconCreateInfo const* BCMessage::getBeaconCreateInfo() const { return payloadOf<_BeaconCreateInfo>(payload_, messageId_); }
_BeaconRegisterHandlerInfo const* BCMessage::getBeaconRegisterHandlerInfo() const {
  return payloadOf<_BeaconRegisterHandlerInfo>(payload_, messageId_);
}
_beaconInfo const* BCMessage::getBeaconData() const { return payloadOf<_beaconInfo>(payload_, messageId_); }
_BeaconRegisterLostInfo const* BCMessage::getBeaconRegisterLostInfo() const {
  return payloadOf<_BeaconRegisterLostInfo>(payload_, messageId_);
}
_BeaconDeregisterLostInfo const* BCMessage::getBeaconDeregisterLostInfo() const {
  return payloadOf<_BeaconDeregisterLostInfo>(payload_, messageId_);
}

// ---- facade ------------------------------------------------------------------------------

GBL::CmnResult BeaconProd::sendMessage(BCMessage* message) const {
  if (message == nullptr) {
    ENB_LOG_ALERT(kLog, "Could not create BCMessage");
    return GBL::RESULT_FAILURE;
  }
  if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(message) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to send beacon Message on channel");
    GBL::Message::destroyMessage(message);
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult BeaconProd::startBeacon(char (&beaconId)[37], _beaconInfo const& info) {
  if (info.interval == 0) return GBL::RESULT_FAILURE;
  _BeaconCreateInfo create{};
  auto& text = String::StringInterface::get();
  if (text.getBase()->stringUuid(beaconId) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to generate UUID for beacon");
    return GBL::RESULT_FAILURE;
  }
  if (text.stringWrite(create.beaconId, sizeof create.beaconId, nullptr, "%s", beaconId) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to copy beaconId");
    return GBL::RESULT_FAILURE;
  }
  create.beaconInfo = info;
  return sendMessage(BCMessage::createMessage(create));
}

GBL::CmnResult BeaconProd::stopBeacon(char const (&beaconId)[37]) {
  return sendMessage(BCMessage::createMessage(BCMessage::MSG_BEACON_DESTROY, beaconId));
}

GBL::CmnResult BeaconProd::registerBeaconHandler(BeaconDataHandler handler) {
  if (handler == nullptr) return GBL::RESULT_FAILURE;
  return sendMessage(BCMessage::createMessage(_BeaconRegisterHandlerInfo{handler}));
}

GBL::CmnResult BeaconProd::registerServiceLostHandler(BeaconLostHandler handler, std::uint16_t lostAfterIntervals,
                                                      _beaconInfo const& info) {
  if (handler == nullptr) return GBL::RESULT_FAILURE;
  _BeaconRegisterLostInfo request{};
  request.beaconInfo = info;
  request.lostHandler = handler;
  request.lostAfterIntervals = lostAfterIntervals;
  return sendMessage(BCMessage::createMessage(request));
}

GBL::CmnResult BeaconProd::deregisterServiceLostHandler(_beaconInfo const& info) {
  _BeaconDeregisterLostInfo request{};
  if (String::StringInterface::get().stringWrite(request.componentId, sizeof request.componentId, nullptr, "%s",
                                                 info.componentId) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to copy beaconId");
    return GBL::RESULT_FAILURE;
  }
  request.serviceType = info.serviceType;
  return sendMessage(BCMessage::createMessage(request));
}

BeaconScheduleClient::BeaconScheduleClient()
    : SysSchedule::ScheduleClient(GBL::ReactorId_3, GBL::ChannelId_beacon, beaconInit, beaconCleanup, beaconHandler) {}

}  // namespace Beacon
