// The pubsub service: publish and subscribe requests to channel 4, and the request message.

#include "application/pubsubApplication/Pubsub.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/schedule/Schedule.h"

namespace Pubsub {

namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_PUBSUB;

template <class Record>
Record* copyRecord(Record const& record, std::uint32_t kind, std::uint32_t& messageId) {
  auto* copy = static_cast<Record*>(GBL::poolAlloc(sizeof(Record)));
  if (copy == nullptr) {
    ENB_LOG_AS("PubsubIfMessage", kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "Out of memory");
    return nullptr;
  }
  *copy = record;
  messageId = kind;
  return copy;
}

// The posting steps of `function` (publish or subscribe), whose name its lines carry.
GBL::CmnResult post(const char* function, PubsubIfMessage* request) {
  if (request == nullptr) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Could not create Message instance");
    return GBL::RESULT_FAILURE;
  }
  if (request->getMessageId() == 0) {  // the record could not be copied: nothing to send
    request->handBackPayload();
    GBL::Message::destroyMessage(request);
    return GBL::RESULT_FAILURE;
  }
  if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(request) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Could not send Message %p",
               static_cast<void*>(request));
    request->handBackPayload();  // a refused publish leaves the payload with the publisher
    GBL::Message::destroyMessage(request);
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

template <class... Args>
PubsubIfMessage* createRequest(Args const&... args) {
  PubsubIfMessage* request = GBL::poolNew<PubsubIfMessage>(args...);
  if (request == nullptr) {
    ENB_LOG_AS("createMessage", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Can't create Message");
  }
  return request;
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
  GBL::CmnResult result = post(__func__, PubsubIfMessage::createMessage(GBL::ChannelId_pubsub, event));
  ENB_LOG_DEBUG(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult PubsubProd::subscribe(GBL::PubsubSubscribeEvent const& event) {
  GBL::CmnResult result = post(__func__, PubsubIfMessage::createMessage(GBL::ChannelId_pubsub, event));
  ENB_LOG_DEBUG(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace Pubsub
