// Pubsub service (requests to channel 4) and the hub module of channel 4.

#include "application/pubsubApplication/Pubsub.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/schedule/Schedule.h"

namespace Pubsub {

namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_PUBSUB;
constexpr unsigned kRows = 32;
constexpr unsigned kSlots = 4;

struct Slot {
  std::uint8_t inUse;
  GBL::ChannelId_e channelId;
};
Slot subscribers[kRows][kSlots];

template <class Record>
Record* copyRecord(Record const& record, std::uint32_t kind, std::uint32_t& messageId) {
  auto* copy = static_cast<Record*>(GBL::poolAlloc(sizeof(Record)));
  if (copy == nullptr) {
    ENB_LOG_EMERG(kLog, "Out of memory");
    return nullptr;
  }
  *copy = record;
  messageId = kind;
  return copy;
}

GBL::CmnResult post(PubsubIfMessage* request) {
  if (request == nullptr) {
    ENB_LOG_ERROR(kLog, "Could not create Message instance");
    return GBL::RESULT_FAILURE;
  }
  if (request->getMessageId() == 0) {  // the record could not be copied: nothing to send
    request->handBackPayload();
    GBL::Message::destroyMessage(request);
    return GBL::RESULT_FAILURE;
  }
  if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(request) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Could not send Message %p", static_cast<void*>(request));
    request->handBackPayload();  // a refused publish leaves the payload with the publisher
    GBL::Message::destroyMessage(request);
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

std::uint16_t eventIndex(std::uint16_t eventId) { return static_cast<std::uint16_t>(eventId + 1); }

void handleSubscribe(PubsubIfMessage const& request) {
  GBL::PubsubSubscribeEvent const* record = request.subscribeEvent();
  if (record == nullptr) {
    ENB_LOG_ALERT(kLog, "Null message");
    return;
  }
  std::uint16_t index = eventIndex(record->eventId);
  if (index >= kRows) {
    ENB_LOG_ALERT(kLog, "eventIndex out of bounds in subscribe request %u, (messageId = %u)\n",
                  static_cast<unsigned>(index), static_cast<unsigned>(record->eventId));
    return;
  }
  for (Slot& slot : subscribers[index]) {
    if (slot.inUse != 0) continue;
    slot = Slot{1, record->channelId};
    return;
  }
  ENB_LOG_ALERT(kLog, "Too many subscribers");
}

void handlePublish(PubsubIfMessage const& request) {
  GBL::PubsubPublishEvent* record = request.publishEvent();
  if (record == nullptr) {
    ENB_LOG_ALERT(kLog, "Null message");
    return;
  }
  std::uint16_t index = eventIndex(record->eventId);
  if (index >= kRows) {
    ENB_LOG_ALERT(kLog, "eventIndex out of bounds in publish request %u, (messageId = %u)\n",
                  static_cast<unsigned>(index), static_cast<unsigned>(record->eventId));
    return;
  }
  for (Slot const& slot : subscribers[index]) {
    if (slot.inUse == 0) continue;
    PubsubGen::PubsubMessage* delivery = PubsubGen::createPubsubMessage(slot.channelId, *record);
    if (delivery == nullptr) {
      ENB_LOG_ERROR(kLog, "Could not create Message instance");
      continue;
    }
    if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(delivery) != GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR(kLog, "Could not send Message %p", static_cast<void*>(delivery));
      GBL::Message::destroyMessage(delivery);
    }
  }
  PubsubGen::emptyPubsubMessage(*record);
}

}  // namespace

PubsubIfMessage::PubsubIfMessage(GBL::ChannelId_e toChannelId, GBL::PubsubPublishEvent const& event)
    : GBL::Message(GBL::ChannelId_pubsub, toChannelId), _publishEvent(copyRecord(event, kPublish, _messageId)) {}

PubsubIfMessage::PubsubIfMessage(GBL::ChannelId_e toChannelId, GBL::PubsubSubscribeEvent const& event)
    : GBL::Message(GBL::ChannelId_pubsub, toChannelId), _subscribeEvent(copyRecord(event, kSubscribe, _messageId)) {}

PubsubIfMessage::~PubsubIfMessage() {
  if (_publishEvent != nullptr) {
    PubsubGen::emptyPubsubMessage(*_publishEvent);
    GBL::poolFree(_publishEvent);
    _publishEvent = nullptr;
  }
  GBL::poolFree(_subscribeEvent);
  _subscribeEvent = nullptr;
}

template <class... Args>
PubsubIfMessage* createRequest(Args const&... args) {
  PubsubIfMessage* request = GBL::poolNew<PubsubIfMessage>(args...);
  if (request == nullptr) ENB_LOG_ERROR(kLog, "Can't create Message");
  return request;
}

PubsubIfMessage* PubsubIfMessage::createMessage(GBL::ChannelId_e toChannelId, GBL::PubsubPublishEvent const& event) {
  return createRequest(toChannelId, event);
}
PubsubIfMessage* PubsubIfMessage::createMessage(GBL::ChannelId_e toChannelId, GBL::PubsubSubscribeEvent const& event) {
  return createRequest(toChannelId, event);
}

GBL::PubsubPublishEvent* PubsubIfMessage::publishEvent() const {
  if (_messageId != kPublish) {
    ENB_LOG_ALERT(kLog, "Invalid message decode");
    return nullptr;
  }
  return _publishEvent;
}

GBL::PubsubSubscribeEvent* PubsubIfMessage::subscribeEvent() const {
  if (_messageId != kSubscribe) {
    ENB_LOG_ALERT(kLog, "Invalid message decode");
    return nullptr;
  }
  return _subscribeEvent;
}

char const* PubsubIfMessage::pname() const {
  return _messageId == kPublish ? "PUBLISH_REQ" : _messageId == kSubscribe ? "SDUBSCRIBE_REQ" : "Invalid Message";
}

void PubsubIfMessage::handBackPayload() {
  if (_publishEvent == nullptr) return;
  // Only the record copy goes: the payload it names is the publisher's again.
  GBL::poolFree(_publishEvent);
  _publishEvent = nullptr;
}

GBL::CmnResult PubsubProd::publish(GBL::PubsubPublishEvent const& event) {
  if (PubsubGen::ownPayload(event) == nullptr) {
    ENB_LOG_ALERT(kLog, "publish of event %u without its payload refused", static_cast<unsigned>(event.eventId));
    return GBL::RESULT_FAILURE;
  }
  GBL::CmnResult result = post(PubsubIfMessage::createMessage(GBL::ChannelId_pubsub, event));
  ENB_LOG_DEBUG(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult PubsubProd::subscribe(GBL::PubsubSubscribeEvent const& event) {
  GBL::CmnResult result = post(PubsubIfMessage::createMessage(GBL::ChannelId_pubsub, event));
  ENB_LOG_DEBUG(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

void pubsubInit(GBL::ChannelId_e channelId) {
  ENB_LOG_ENTER(kLog, "channelId = %u", static_cast<unsigned>(channelId));
  for (auto& row : subscribers) {
    for (Slot& slot : row) slot.inUse = 0;
  }
}

void pubsubCleanup(GBL::ChannelId_e channelId) { ENB_LOG_ENTER(kLog, "channelId = %u", static_cast<unsigned>(channelId)); }

void pubsubHandler(GBL::Message* msg) {
  ENB_LOG_ENTER(kLog, "message = %p", static_cast<void*>(msg));
  if (msg == nullptr) return;
  auto* request = dynamic_cast<PubsubIfMessage*>(msg);
  if (request == nullptr) {
    ENB_LOG_ALERT(kLog, "Unrecognised message type %u", 0u);
  } else {
    ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_RCV_MSG, "%s: %s",
            LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(msg->getFromChannelId()),
            request->pname());
    if (request->getMessageId() == PubsubIfMessage::kPublish) {
      handlePublish(*request);
    } else if (request->getMessageId() == PubsubIfMessage::kSubscribe) {
      handleSubscribe(*request);
    } else {
      ENB_LOG_ALERT(kLog, "Unrecognised message type %u", static_cast<unsigned>(request->getMessageId()));
    }
  }
  GBL::Message::destroyMessage(msg);
}

}  // namespace Pubsub
