// Beacon module messages: the requests of channel 36 and their payload copies.

#include <cstring>

#include "application/beacon/Beacon.h"
#include "framework/common/CommonTypes.h"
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

// Lines written here carry the name of the operation they serve (a constructor, a creator).
template <class Record>
void* copyPayload(Record const& record, BCMessage::MessageId_e& messageId) {
  void* copy = GBL::poolAlloc(sizeof(Record));
  if (copy == nullptr) {
    ENB_LOG_AS("BCMessage", kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "Can't create Message");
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
BCMessage* create(char const* creator, Args const&... args) {
  BCMessage* message = GBL::poolNew<BCMessage>(args...);
  if (message == nullptr) {
    ENB_LOG_AS(creator, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "Can't create Message");
    return nullptr;
  }
  ENB_LOG_AS(creator, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "message = %p",
             static_cast<void*>(message));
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
  GBL::cmnMemCopy(beaconId_, beaconId, sizeof beaconId_);
}
BCMessage::BCMessage(MessageId_e messageId)
    : GBL::Message(GBL::ChannelId_beacon, GBL::ChannelId_beacon), messageId_(messageId) {}
BCMessage::BCMessage(BCMessage const* message)
    : GBL::Message(GBL::ChannelId_beacon, GBL::ChannelId_beacon), messageId_(message->messageId_) {
  ENB_LOG_DEBUG(kLog, "this = %p, message = %p", static_cast<void*>(this), static_cast<void const*>(message));
  ENB_LOG_DEBUG(kLog, "this = %p, messageId = %u", static_cast<void*>(this), static_cast<unsigned>(messageId_));
}
BCMessage::~BCMessage() {
  GBL::poolFree(payload_);
  payload_ = nullptr;
  messageId_ = MSG_INVALID;
}

BCMessage* BCMessage::createMessage(_beaconInfo const& info) { return create("createMessage", info); }
BCMessage* BCMessage::createMessage(_BeaconCreateInfo const& info) { return create("createMessage", info); }
BCMessage* BCMessage::createMessage(_BeaconRegisterHandlerInfo const& info) { return create("createMessage", info); }
BCMessage* BCMessage::createMessage(MessageId_e messageId, char const (&beaconId)[37]) {
  return create("createMessage", messageId, beaconId);
}
BCMessage* BCMessage::createMessage(_BeaconRegisterLostInfo const& info) { return create("createMessage", info); }
BCMessage* BCMessage::createMessage(_BeaconDeregisterLostInfo const& info) { return create("createMessage", info); }
BCMessage* BCMessage::createTimerTickMessage() { return create("createTimerTickMessage", MSG_BEACON_TIMER_TICK); }

GBL::Message* BCMessage::timerDuplicate() const {
  BCMessage* copy = GBL::poolNew<BCMessage>(this);
  if (copy == nullptr) {
    ENB_LOG_ALERT(kLog, "Can't copy message for timer");
    return nullptr;
  }
  ENB_LOG_DEBUG(kLog, "message = %p", static_cast<void*>(copy));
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

}  // namespace Beacon
