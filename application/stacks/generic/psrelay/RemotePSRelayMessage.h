#pragma once
// The broker form of one relay request: a remote message on "Topic_PSRELAY" carrying a
// copy of one request record (or nothing, for the periodic indication), serialised into
// the StackPSRelayPB envelope the relay's hook reads.
//
//   GBL::StackPsRelay_ueReleaseReq req{};
//   req.ueIdx = 3;
//   ProxyRPC::ProxyRPCInterface::get().publish(
//       StackUplaneUser::RemotePSRelayMessage::createMessage(GBL::ChannelId_dataSessionControl, req), nullptr);

#include <cstdint>

#include "application/proxy/RemoteMessage.h"
#include "application/stacks/generic/psrelay/PsRelay.h"

namespace StackUplaneUser {

class RemotePSRelayMessage final : public GBL::RemoteMessage {
 public:
  // A periodic indication (kind 7). Null, with "Can't create Message" (error), when there
  // is no memory for the message.
  static RemotePSRelayMessage* createMessage(GBL::ChannelId_e fromChannelId);
  // A request of the record's kind with a copy of it; of kind 0 ("Can't create Message",
  // alert) when the copy cannot be had. Null when the message itself cannot.
  template <class Record>
  static RemotePSRelayMessage* createMessage(GBL::ChannelId_e fromChannelId, Record const& record);
  ~RemotePSRelayMessage() override;

  static const char* getPSRelayTopic() { return "Topic_PSRELAY"; }
  const char* getTopicName() const override { return getPSRelayTopic(); }
  // The envelope in a memory-service block (the caller frees it with poolFree). 1 with a
  // null buffer for kind 0, a list count above 8, or an encoding failure.
  GBL::CmnResult serialize(unsigned char*& buffer, unsigned long& length) override;

  PsRelayMessageType_e messageType() const { return messageType_; }
  // The carried record of that type; null after "%s called on wrong messageType(%d)".
  template <class Record>
  Record const* request() const;
  // Per kind: the accessor of its record, and its serializer (what serialize() calls for the
  // kind; 1 with buffer and length untouched on a message of another kind).
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, handler, failure, field, serializer, ...) \
  GBL::Record const* accessor() const { return request<GBL::Record>(); }                                     \
  GBL::CmnResult serializer(unsigned char*& buffer, unsigned long& length) const;
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND

 private:
  // Both trace their entry at debug level under the constructor's name: "this = %p,
  // fromChannelId = %u" and, for a request, ", <record> = %p" (`recordName` null: none).
  explicit RemotePSRelayMessage(GBL::ChannelId_e fromChannelId, const char* recordName = nullptr,
                                void const* record = nullptr);
  // The constructor's exit trace, once the kind is set: "this = %p, messageType = %u, payload = %p".
  void traceBuilt() const;

  PsRelayMessageType_e messageType_ = UPLANE_MSG_PERIODIC_INDICATION;
  GBL::ChannelId_e fromChannelId_;
  void* record_ = nullptr;  // memory-service copy, owned
};

template <class Record>
RemotePSRelayMessage* RemotePSRelayMessage::createMessage(GBL::ChannelId_e fromChannelId, Record const& record) {
  psRelayTraceCreate(fromChannelId, PsRelayKind<Record>::kTrace, &record);
  void* block = psRelayAllocateMessage(sizeof(RemotePSRelayMessage));
  RemotePSRelayMessage* message = nullptr;
  if (block != nullptr) {
    message = new (block) RemotePSRelayMessage(fromChannelId, PsRelayKind<Record>::kTrace, &record);
    message->messageType_ = UPLANE_MSG_INVALID;
    message->record_ = psRelayCopyRecord(&record, sizeof(Record), "RemotePSRelayMessage");
    if (message->record_ != nullptr) message->messageType_ = PsRelayKind<Record>::kId;
    message->traceBuilt();
  }
  psRelayTraceCreated(message);
  return message;
}

template <class Record>
Record const* RemotePSRelayMessage::request() const {
  if (messageType_ == PsRelayKind<Record>::kId && record_ != nullptr) return static_cast<Record const*>(record_);
  psRelayWrongKind(PsRelayKind<Record>::kAccessor, messageType_);
  return nullptr;
}

}  // namespace StackUplaneUser
