// The pubsub service: publish and subscribe requests to channel 4, and the request message.

#include "application/pubsubApplication/Pubsub.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/schedule/Schedule.h"

namespace Pubsub {

namespace {

// Turns publish and subscribe calls into request messages and posts them to the hub's channel.
// PubsubProd passes the caller's event through createMessage, whose constructor copies the event
// record into pool memory and sets the message id; post then sends the request or, on failure,
// destroys it. The record copy is shallow, so the publisher's event and the request name the same
// payload until the outcome is known. A request that was sent takes the payload with it and its
// destructor releases it; after a failure the payload stays with the publisher.
constexpr auto kLog = LoggingUtils::LOG_FRM_PUBSUB;
// Debug traces of the request's operations: entry with the arguments, exit with the result.
#define PS_ENTER(function, ...) \
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, __VA_ARGS__)
#define PS_EXIT(function, ...) ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, __VA_ARGS__)

// Copies the record into a pool block that the request will own. The id is written only after the
// copy succeeds, so a request whose allocation failed keeps its earlier id, which is how post
// recognises it.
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
  // createRequest returns null when the request itself could not be allocated; no request exists
  // then, so there is nothing to destroy.
  if (request == nullptr) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Could not create Message instance");
    return GBL::RESULT_FAILURE;
  }
  if (request->getMessageId() == 0) {  // the record could not be copied: nothing to send
    request->handBackPayload();
    GBL::Message::destroyMessage(request);
    return GBL::RESULT_FAILURE;
  }
  // Once the send succeeds, the request belongs to the receiving side and is not touched again
  // here.
  if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(request) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Could not send Message %p",
               static_cast<void*>(request));
    // This must come before destroyMessage: the destructor releases any payload still attached,
    // and the publisher, told of a failure, would then hold a freed pointer.
    request->handBackPayload();  // a refused publish leaves the payload with the publisher
    GBL::Message::destroyMessage(request);
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

template <class Record>
PubsubIfMessage* createRequest(GBL::ChannelId_e toChannelId, Record const& record) {
  PS_ENTER("createMessage", "toChannelId = %u, event = %p", static_cast<unsigned>(toChannelId),
           static_cast<void const*>(&record));
  // The type of the record selects the constructor, and with it whether the request becomes a
  // publish or a subscribe.
  PubsubIfMessage* request = GBL::poolNew<PubsubIfMessage>(toChannelId, record);
  if (request == nullptr) {
    ENB_LOG_AS("createMessage", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Can't create Message");
  }
  PS_EXIT("createMessage", "message = %p", static_cast<void*>(request));
  return request;
}

}  // namespace

PubsubIfMessage::PubsubIfMessage(GBL::ChannelId_e toChannelId, GBL::PubsubPublishEvent const& event)
    : GBL::Message(GBL::ChannelId_pubsub, toChannelId) {
  PS_ENTER("PubsubIfMessage", "this = %p, toChannelId = %u, event = %p", static_cast<void*>(this),
           static_cast<unsigned>(toChannelId), static_cast<void const*>(&event));
  _publishEvent = copyRecord(event, kPublish, _messageId);
  PS_EXIT("PubsubIfMessage", "_messageId = %u, _publishEvent = %p", static_cast<unsigned>(_messageId),
          static_cast<void*>(_publishEvent));
}

PubsubIfMessage::PubsubIfMessage(GBL::ChannelId_e toChannelId, GBL::PubsubSubscribeEvent const& event)
    : GBL::Message(GBL::ChannelId_pubsub, toChannelId) {
  PS_ENTER("PubsubIfMessage", "this = %p, toChannelId = %u, event = %p", static_cast<void*>(this),
           static_cast<unsigned>(toChannelId), static_cast<void const*>(&event));
  _subscribeEvent = copyRecord(event, kSubscribe, _messageId);
  PS_EXIT("PubsubIfMessage", "_messageId = %u, _subscribeEvent = %p", static_cast<unsigned>(_messageId),
          static_cast<void*>(_subscribeEvent));
}

PubsubIfMessage::~PubsubIfMessage() {
  // The payload is released through the record, so it goes before the record's own block. After
  // handBackPayload the pointer is null and the payload is left alone.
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

namespace {

// The record of `kind` when the request is of that kind; else null, logged under `accessor`.
template <class Record>
Record* recordOf(std::uint32_t messageId, std::uint32_t kind, Record* record, const char* accessor, const void* self) {
  PS_ENTER(accessor, "this = %p", self);
  // The id decides, not the pointer: subscribeEvent on a publish request logs an alert and returns
  // null, so callers must be ready for null.
  if (messageId != kind) {
    ENB_LOG_AS(accessor, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "Invalid message decode");
    record = nullptr;
  }
  PS_EXIT(accessor, "%p", static_cast<void*>(record));
  return record;
}

}  // namespace

GBL::PubsubPublishEvent* PubsubIfMessage::publishEvent() const {
  return recordOf(_messageId, kPublish, _publishEvent, __func__, this);
}

GBL::PubsubSubscribeEvent* PubsubIfMessage::subscribeEvent() const {
  return recordOf(_messageId, kSubscribe, _subscribeEvent, __func__, this);
}

std::uint32_t PubsubIfMessage::getMessageId() const {
  PS_ENTER("getMessageId", "this = %p", static_cast<void const*>(this));
  PS_EXIT("getMessageId", "messageId = %u", static_cast<unsigned>(_messageId));
  return _messageId;
}

char const* PubsubIfMessage::pname() const {
  return _messageId == kPublish ? "PUBLISH_REQ" : _messageId == kSubscribe ? "SDUBSCRIBE_REQ" : "Invalid Message";
}

void PubsubIfMessage::handBackPayload() {
  if (_publishEvent == nullptr) return;
  // Only the record copy goes: the payload it names is the publisher's again.
  GBL::poolFree(_publishEvent);
  // With the pointer null, the destructor skips the payload, and a second call returns at once.
  _publishEvent = nullptr;
}

GBL::CmnResult PubsubProd::publish(GBL::PubsubPublishEvent const& event) {
  // Refusing here, before a request exists, leaves ownership unchanged. An event id without a
  // kind, such as 40, is refused the same way as a null payload.
  if (PubsubGen::ownPayload(event) == nullptr) {
    ENB_LOG_ALERT(kLog, "publish of event %u without its payload refused", static_cast<unsigned>(event.eventId));
    ENB_LOG_EXIT(kLog, "returnCode = %u", 1u);
    return GBL::RESULT_FAILURE;
  }
  GBL::CmnResult result = post(__func__, PubsubIfMessage::createMessage(GBL::ChannelId_pubsub, event));
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult PubsubProd::subscribe(GBL::PubsubSubscribeEvent const& event) {
  // Event id and subscriber limit are not checked here: success means the request was posted, and
  // the hub may still refuse it when handling it.
  GBL::CmnResult result = post(__func__, PubsubIfMessage::createMessage(GBL::ChannelId_pubsub, event));
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace Pubsub
