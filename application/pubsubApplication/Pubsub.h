#pragma once
// Publish/subscribe: the in-process event hub of cellcore (channel 4, reactor 3).
//
//   GBL::PubsubSubscribeEvent s{GBL::ChannelId_stacksRrc, 6};
//   Pubsub::PubsubInterface::get().getBase()->subscribe(s);
//   GBL::PubsubPublishEvent e{};
//   e.eventId = 6;
//   e.ueConnectivityEventsChangeCrntiInd = GBL::Mgr<GBL::PubsubApplicationUeConnectivityEventsChangeCrntiInd>::create(rec);
//   if (Pubsub::PubsubInterface::get().getBase()->publish(e) != 0) { /* the payload is still ours */ }
//
// The 23 event kinds come from one table (PubsubEvents.def): each row names the payload
// record, the accessor of the delivery message and the event name. A publish hands the
// payload of the event's own kind to the hub (on success only); the hub delivers one
// PubsubGen::PubsubMessage, holding its own copy, to each of at most 4 subscribers of the
// kind, in subscription order, and then releases the published payload. Lines go to
// FRM_PUBSUB.

#include <cstdint>

#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace GBL {

// The payload records, one per kind.
#define PUBSUB_EVENT(id, group, event, accessor, name, storage, count) \
  struct PubsubApplication##group##event {                             \
    storage value[count];                                              \
  };
#include "application/pubsubApplication/PubsubEvents.def"
#undef PUBSUB_EVENT

inline constexpr std::uint16_t kPubsubEventKinds = 23;

// One published event: its id and, at its own kind's member, the payload (memory-service
// storage). The other members stay null.
struct PubsubPublishEvent {
  std::uint16_t eventId;
#define PUBSUB_EVENT(id, group, event, accessor, name, storage, count) PubsubApplication##group##event* accessor;
#include "application/pubsubApplication/PubsubEvents.def"
#undef PUBSUB_EVENT
};

struct PubsubSubscribeEvent {
  ChannelId_e channelId;
  std::uint16_t eventId;
};

}  // namespace GBL

namespace PubsubGen {

// Releases the payload of the event's own kind and clears its member (a second call
// releases nothing). An id outside 1..23: alert "Invalid message %u", nothing changes.
void emptyPubsubMessage(GBL::PubsubPublishEvent& event);
// The event name of a kind; "Invalid Message" for 0 and above 23.
char const* eventName(std::uint32_t eventId);
// The payload of the event's own kind, or null (also for an id outside 1..23).
void const* ownPayload(GBL::PubsubPublishEvent const& event);

// One delivered event, from channel 4 to a subscriber, with its own copy of the payload.
class PubsubMessage : public GBL::Message {
 public:
#define PUBSUB_EVENT(id, group, event, accessor, name, storage, count)                                 \
  PubsubMessage(GBL::ChannelId_e toChannelId, GBL::PubsubApplication##group##event const& payload);   \
  static PubsubMessage* createMessage(GBL::ChannelId_e toChannelId,                                     \
                                      GBL::PubsubApplication##group##event const& payload);            \
  GBL::PubsubApplication##group##event* accessor() const;
#include "application/pubsubApplication/PubsubEvents.def"
#undef PUBSUB_EVENT
  ~PubsubMessage() override;

  // The kind (0 when the payload could not be copied: such a message carries nothing).
  std::uint32_t getMessageId() const;
  char const* pname() const { return eventName(_messageId); }

 private:
  // The payload when the message is of `kind`; else null, logged under `accessor`.
  void* payloadOf(std::uint32_t kind, char const* accessor) const;
  std::uint32_t _messageId = 0;
  void* _payload = nullptr;  // the copy of the payload of kind _messageId
};

// The delivery of `event` to `receiver`; null for an id outside 1..23, an event without its
// payload, or no memory.
PubsubMessage* createPubsubMessage(GBL::ChannelId_e receiver, GBL::PubsubPublishEvent const& event);

}  // namespace PubsubGen

namespace Pubsub {

// A publish (kind 1) or subscribe (kind 2) request to channel 4.
class PubsubIfMessage : public GBL::Message {
 public:
  enum : std::uint32_t { kPublish = 1, kSubscribe = 2 };
  PubsubIfMessage(GBL::ChannelId_e toChannelId, GBL::PubsubPublishEvent const& event);
  PubsubIfMessage(GBL::ChannelId_e toChannelId, GBL::PubsubSubscribeEvent const& event);
  // Releases the publish record's payload (unless handed back) and the record copy.
  ~PubsubIfMessage() override;
  static PubsubIfMessage* createMessage(GBL::ChannelId_e toChannelId, GBL::PubsubPublishEvent const& event);
  static PubsubIfMessage* createMessage(GBL::ChannelId_e toChannelId, GBL::PubsubSubscribeEvent const& event);

  GBL::PubsubPublishEvent* publishEvent() const;
  GBL::PubsubSubscribeEvent* subscribeEvent() const;
  std::uint32_t getMessageId() const;
  char const* pname() const;
  // Gives the publisher's payload back: the request no longer releases it.
  void handBackPayload();

 private:
  std::uint32_t _messageId = 0;
  GBL::PubsubPublishEvent* _publishEvent = nullptr;
  GBL::PubsubSubscribeEvent* _subscribeEvent = nullptr;
};

class PubsubBase : public GBL::Base {
 public:
  // 0 when the request was posted (the payload is the hub's); 1 otherwise, the payload still
  // the publisher's: an event without its payload, a request or record copy that could not
  // be made, a refused post.
  virtual GBL::CmnResult publish(GBL::PubsubPublishEvent const& event) = 0;
  virtual GBL::CmnResult subscribe(GBL::PubsubSubscribeEvent const& event) = 0;
};
class PubsubProd : public PubsubBase {
 public:
  GBL::CmnResult publish(GBL::PubsubPublishEvent const& event) override;
  GBL::CmnResult subscribe(GBL::PubsubSubscribeEvent const& event) override;
};
class PubsubInterface final : public GBL::Facade<PubsubInterface, PubsubBase, PubsubProd> {
 public:
  using Facade::Facade;
};

// Channel 4 (reactor 3).
void pubsubInit(GBL::ChannelId_e channelId);
void pubsubCleanup(GBL::ChannelId_e channelId);
void pubsubHandler(GBL::Message* msg);

}  // namespace Pubsub
