// Pubsub event catalogue and delivery messages, expanded from PubsubEvents.def.

#include <cstring>

#include "application/pubsubApplication/Pubsub.h"
#include "framework/common/LoggingUtils.h"

namespace PubsubGen {

namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_PUBSUB;

#define PUBSUB_EVENT(id, group, event, accessor, name, storage, count) name,
constexpr char const* kNames[] = {"Invalid Message",
#include "application/pubsubApplication/PubsubEvents.def"
};
#undef PUBSUB_EVENT
static_assert(sizeof kNames / sizeof kNames[0] == GBL::kPubsubEventKinds + 1, "one name per kind");

// The catalogue's sizes and alignments.
static_assert(sizeof(GBL::PubsubApplicationUeConnectivityEventsAddErabInd) == 24 &&
                  alignof(GBL::PubsubApplicationUeConnectivityEventsAddErabInd) == 8,
              "kind 3");
static_assert(sizeof(GBL::PubsubApplicationRrcConnectionEventsRrcConnectionResourceCon) == 22, "kind 16");
static_assert(sizeof(GBL::PubsubApplicationCellStateEventsPmCountersUpdateEvent) == 296 &&
                  alignof(GBL::PubsubApplicationCellStateEventsPmCountersUpdateEvent) == 8,
              "kind 23");

// The member of the event's own kind (null for an id outside 1..23).
void** ownMember(GBL::PubsubPublishEvent& event) {
  switch (event.eventId) {
#define PUBSUB_EVENT(id, group, event_, accessor, name, storage, count) \
  case id: return reinterpret_cast<void**>(&event.accessor);
#include "application/pubsubApplication/PubsubEvents.def"
#undef PUBSUB_EVENT
    default: return nullptr;
  }
}

template <class Payload>
void* copyOf(Payload const& payload, std::uint32_t kind, std::uint32_t& messageId) {
  Payload* copy = GBL::Mgr<Payload>::create(payload);
  if (copy == nullptr) {
    ENB_LOG_AS("PubsubMessage", kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "Out of memory");
    return nullptr;
  }
  messageId = kind;
  return copy;
}

}  // namespace

char const* eventName(std::uint32_t eventId) { return eventId <= GBL::kPubsubEventKinds ? kNames[eventId] : kNames[0]; }

void const* ownPayload(GBL::PubsubPublishEvent const& event) {
  void** member = ownMember(const_cast<GBL::PubsubPublishEvent&>(event));
  return member != nullptr ? *member : nullptr;
}

void emptyPubsubMessage(GBL::PubsubPublishEvent& event) {
  void** member = ownMember(event);
  if (member == nullptr) {
    ENB_LOG_ALERT(kLog, "Invalid message %u", static_cast<unsigned>(event.eventId));
    return;
  }
  GBL::poolFree(*member);
  *member = nullptr;
}

// Debug traces of the operations below: entry with the arguments, exit with the result.
#define PS_ENTER(function, ...) \
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, __VA_ARGS__)
#define PS_EXIT(function, ...) ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, __VA_ARGS__)

// The lines of the per-kind operations, written here (not in the expanded table) so that
// they name this unit.
namespace {
void constructorEnters(void const* self, GBL::ChannelId_e toChannelId, void const* payload) {
  PS_ENTER("PubsubMessage", "this = %p, toChannelId = %u, payload = %p", self, static_cast<unsigned>(toChannelId),
           payload);
}
void constructorExits(std::uint32_t messageId, char const* accessor, void* payload) {
  PS_EXIT("PubsubMessage", "_messageId = %u, _%sMsg = %p", static_cast<unsigned>(messageId), accessor, payload);
}
void creatorEnters(GBL::ChannelId_e toChannelId, void const* payload) {
  PS_ENTER("createMessage", "toChannelId = %u, payload = %p", static_cast<unsigned>(toChannelId), payload);
}
PubsubMessage* creatorExits(PubsubMessage* message) {
  if (message == nullptr) {
    ENB_LOG_AS("createMessage", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Cant create Message");
  }
  PS_EXIT("createMessage", "message = %p", static_cast<void*>(message));
  return message;
}
void accessorEnters(char const* accessor, void const* self) { PS_ENTER(accessor, "this = %p", self); }
void accessorExits(char const* accessor, void* payload) { PS_EXIT(accessor, "%p", payload); }
}  // namespace

#define PUBSUB_EVENT(id, group, event, accessor, name, storage, count)                                          \
  PubsubMessage::PubsubMessage(GBL::ChannelId_e toChannelId, GBL::PubsubApplication##group##event const& payload) \
      : GBL::Message(GBL::ChannelId_pubsub, toChannelId) {                                                      \
    constructorEnters(this, toChannelId, &payload);                                                             \
    _payload = copyOf(payload, id, _messageId);                                                                 \
    constructorExits(_messageId, #accessor, _payload);                                                          \
  }                                                                                                             \
  PubsubMessage* PubsubMessage::createMessage(GBL::ChannelId_e toChannelId,                                      \
                                              GBL::PubsubApplication##group##event const& payload) {            \
    creatorEnters(toChannelId, &payload);                                                                        \
    return creatorExits(GBL::poolNew<PubsubMessage>(toChannelId, payload));                                      \
  }                                                                                                              \
  GBL::PubsubApplication##group##event* PubsubMessage::accessor() const {                                        \
    accessorEnters(#accessor, this);                                                                             \
    auto* payload = static_cast<GBL::PubsubApplication##group##event*>(payloadOf(id, #accessor));               \
    accessorExits(#accessor, payload);                                                                           \
    return payload;                                                                                              \
  }
#include "application/pubsubApplication/PubsubEvents.def"
#undef PUBSUB_EVENT

std::uint32_t PubsubMessage::getMessageId() const {
  PS_ENTER("getMessageId", "this = %p", static_cast<void const*>(this));
  PS_EXIT("getMessageId", "messageId = %u", static_cast<unsigned>(_messageId));
  return _messageId;
}

PubsubMessage::~PubsubMessage() {
  GBL::poolFree(_payload);
  _payload = nullptr;
}

void* PubsubMessage::payloadOf(std::uint32_t kind, char const* accessor) const {
  if (_messageId != kind) {
    ENB_LOG_AS(accessor, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "Invalid message decode");
    return nullptr;
  }
  return _payload;
}

PubsubMessage* createPubsubMessage(GBL::ChannelId_e receiver, GBL::PubsubPublishEvent const& event) {
  switch (event.eventId) {
#define PUBSUB_EVENT(id, group, event_, accessor, name, storage, count)                   \
  case id:                                                                                 \
    if (event.accessor == nullptr) {                                                       \
      ENB_LOG_ALERT(kLog, "Event %u without its payload", static_cast<unsigned>(id));      \
      return nullptr;                                                                      \
    }                                                                                      \
    return PubsubMessage::createMessage(receiver, *event.accessor);
#include "application/pubsubApplication/PubsubEvents.def"
#undef PUBSUB_EVENT
    default:
      ENB_LOG_ALERT(kLog, "Invalid message %u", static_cast<unsigned>(event.eventId));
      return nullptr;
  }
}

}  // namespace PubsubGen
