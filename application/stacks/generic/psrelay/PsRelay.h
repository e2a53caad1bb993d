#pragma once
// The packet-switched relay's spine: the relay channel message, the request interface that
// posts every tunnel request to channel 18 (ChannelId_stackUplane, reactor 3), the module
// callbacks of that channel, and the internal interface through which the channel handler
// reaches the tunnel handlers of the platform side installed at start-up
// (application/stacks/cavium/uplaneuser, which links this library; never the reverse).
//
//   GBL::StackPsRelay_ueReleaseReq req{};
//   req.ueIdx = 3;
//   StackUplaneUser::StackPsRelayInterface::get().getBase()->sendUeReleaseRequest(GBL::ChannelId_dataSessionControl, req);
//
// Module table row (reactor 3):
//   {GBL::ChannelId_stackUplane, StackUplaneUser::psrelayInit, StackUplaneUser::psrelayCleanup,
//    StackUplaneUser::psrelayHandler}
//
// Everything logs under STCK_UPLN. Messages and record copies live in memory-service
// storage; a message belongs to its maker until posted, then to the channel handler, which
// destroys it on every path.

#include <cstddef>
#include <cstdint>
#include <new>

#include "application/stacks/generic/psrelay/PsRelayRecords.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace StackUplaneUser {

// Storage shared by the relay's two message classes (the channel message and the remote
// message), from the memory service. Null after "Can't create Message" when there is none:
// at error level for the message itself, as a line of the factory (createMessage); at alert
// level for a record's copy, as a line of the message's `constructor` (its class name).
void* psRelayAllocateMessage(std::size_t size);
void* psRelayCopyRecord(void const* record, std::size_t size, const char* constructor);
// "%s called on wrong messageType(%d)" at warn level, as a line of the accessor it names.
void psRelayWrongKind(const char* accessor, std::uint32_t kind);
// The channel message factory's debug traces, under createMessage: entry "fromChannelId=%u"
// or "fromChannelId=%u, <record>=%p" (`record` null: none), exit "message=%p".
void psRelayTraceCreate(GBL::ChannelId_e fromChannelId, const char* recordName, void const* record);
void psRelayTraceCreated(void const* message);

// Kind of a relay request; the same numbers in the channel message and the broker envelope.
enum PsRelayMessageType_e : std::uint32_t {
  UPLANE_MSG_INVALID = 0,
#define PSRELAY_KIND(id, enumerator, ...) enumerator = id,
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
  UPLANE_MSG_PERIODIC_INDICATION = 7,
};

// The kind of each request record, and the name of its message accessor.
template <class Record>
struct PsRelayKind;
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, handler, failure, field, serializer, trace, \
                     factoryTrace)                                                                               \
  template <>                                                                                                    \
  struct PsRelayKind<GBL::Record> {                                                                              \
    static constexpr PsRelayMessageType_e kId = enumerator;                                                      \
    static constexpr const char* kAccessor = #accessor;                                                          \
    static constexpr const char* kTrace = #trace;               /* the record's name in the traces */            \
    static constexpr const char* kFactoryTrace = #factoryTrace; /* and in the factory's entry trace */            \
  };
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND

// One relay request on its way to channel 18: its kind and a private copy of its record.
class StackPsRelayMessage final : public GBL::Message {
 public:
  // A periodic indication (kind 7, no record) from `fromChannelId` to channel 18. Null, with
  // the error line "Can't create Message", when there is no memory for the message.
  static StackPsRelayMessage* createMessage(GBL::ChannelId_e fromChannelId);
  // A message of the record's kind carrying a copy of `record` (the caller keeps its own).
  // Null, with "Can't create Message" at error level, when there is no memory for the
  // message; of kind UPLANE_MSG_INVALID, after "Can't create Message" at alert level, when
  // there is none for the copy.
  template <class Record>
  static StackPsRelayMessage* createMessage(GBL::ChannelId_e fromChannelId, Record const& record);
  ~StackPsRelayMessage() override;

  PsRelayMessageType_e getMessageId() const { return messageId_; }
  // The carried record of that type; null, after "%s called on wrong messageType(%d)" at
  // warn level, when the message is of another kind. Valid as long as the message.
  template <class Record>
  Record const* request() const;
#define PSRELAY_KIND(id, enumerator, Record, accessor, ...) \
  GBL::Record const* accessor() const { return request<GBL::Record>(); }
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND

 private:
  // A periodic indication; its debug traces under the constructor's name.
  explicit StackPsRelayMessage(GBL::ChannelId_e fromChannelId);
  // A message of kind UPLANE_MSG_INVALID that is to carry `record` (named `recordName` in
  // its entry trace); the factory copies the record and sets the kind, then traceBuilt.
  StackPsRelayMessage(GBL::ChannelId_e fromChannelId, const char* recordName, void const* record);
  // The constructor's exit trace: "this = %p, messageId = %u, _<record> = %p".
  void traceBuilt(const char* recordName) const;

  PsRelayMessageType_e messageId_;
  void* record_ = nullptr;  // memory-service copy of the record of messageId_, owned
};

template <class Record>
StackPsRelayMessage* StackPsRelayMessage::createMessage(GBL::ChannelId_e fromChannelId, Record const& record) {
  psRelayTraceCreate(fromChannelId, PsRelayKind<Record>::kFactoryTrace, &record);
  void* block = psRelayAllocateMessage(sizeof(StackPsRelayMessage));
  StackPsRelayMessage* message = nullptr;
  if (block != nullptr) {
    message = new (block) StackPsRelayMessage(fromChannelId, PsRelayKind<Record>::kTrace, &record);
    message->record_ = psRelayCopyRecord(&record, sizeof(Record), "StackPsRelayMessage");
    if (message->record_ != nullptr) message->messageId_ = PsRelayKind<Record>::kId;
    message->traceBuilt(PsRelayKind<Record>::kTrace);
  }
  psRelayTraceCreated(message);
  return message;
}

template <class Record>
Record const* StackPsRelayMessage::request() const {
  if (messageId_ == PsRelayKind<Record>::kId && record_ != nullptr) return static_cast<Record const*>(record_);
  psRelayWrongKind(PsRelayKind<Record>::kAccessor, messageId_);
  return nullptr;
}

// The request interface. Each operation copies the record into a message for channel 18
// and posts it: RESULT_SUCCESS when queued (which says nothing of the request's outcome),
// RESULT_FAILURE when the message could not be made ("Invalid message received") or posted
// ("Failed to send message"; the message is destroyed). Any thread; never blocks.
class StackPsRelayBase : public GBL::Base {
 public:
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, ...) \
  virtual GBL::CmnResult sendOp(GBL::ChannelId_e fromChannel, GBL::Record const& request) = 0;
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
  // Logs "Memory Blocks in use = %u" (info) and posts a kind-7 message.
  virtual GBL::CmnResult sendPeriodicInd(GBL::ChannelId_e fromChannel) = 0;
};
class StackPsRelayProd : public StackPsRelayBase {
 public:
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, ...) \
  GBL::CmnResult sendOp(GBL::ChannelId_e fromChannel, GBL::Record const& request) override;
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
  GBL::CmnResult sendPeriodicInd(GBL::ChannelId_e fromChannel) override;
};
class StackPsRelayInterface final : public GBL::Facade<StackPsRelayInterface, StackPsRelayBase, StackPsRelayProd> {
 public:
  using Facade::Facade;
};

// The internal interface: the channel handler's way to the tunnel handlers (reactor 3
// only). Each operation returns the handler's result, 0 for success; the record is valid
// only during the call.
class StackPsRelayInternalBase : public GBL::Base {
 public:
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, ...) \
  virtual GBL::CmnResult handleOp(GBL::ChannelId_e fromChannel, GBL::Record const& request) = 0;
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
  virtual GBL::CmnResult handlePeriodicInd(GBL::ChannelId_e fromChannel) = 0;
};
// Forwards every request unchanged to its handler in the installed platform side (below);
// without one, fails.
class StackPsRelayInternalIfProd : public StackPsRelayInternalBase {
 public:
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, ...) \
  GBL::CmnResult handleOp(GBL::ChannelId_e fromChannel, GBL::Record const& request) override;
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
  // Does nothing: succeeds.
  GBL::CmnResult handlePeriodicInd(GBL::ChannelId_e fromChannel) override;
};
class StackPsRelayInternalInterface final
    : public GBL::Facade<StackPsRelayInternalInterface, StackPsRelayInternalBase, StackPsRelayInternalIfProd> {
 public:
  using Facade::Facade;
};

// The relay's platform side, which this generic side reaches only through this table: the
// tunnel handlers behind the internal interface (on reactor 3; 0 when the GTP request went
// to upcore), what starts and stops with channel 18, and the failure completion of a request
// refused before it reached the handlers (1..6; 255 stands for a UE index that does not fit
// the completion). The program installs it at start-up, before channel 18 starts (cellcore,
// the Cavium side: StackUplaneUser::caviumPsRelayInstall()). Until then, start and stop do
// nothing, every internal operation fails and a refusal goes unanswered, each with an error
// line.
struct PsRelayPlatform {
  void (*start)();
  void (*stop)();
  void (*refuse)(PsRelayMessageType_e kind, std::uint32_t ueIdx);
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, ...) \
  GBL::CmnResult (*handleOp)(GBL::ChannelId_e fromChannel, GBL::Record const& request);
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
};
// Installs `platform`, which must live until the process ends. Any thread; the last call wins.
void psRelayInstallPlatform(PsRelayPlatform const& platform);
// The installed platform side, or null (with an error line naming `what` was asked of it).
PsRelayPlatform const* psRelayPlatform(const char* what);

// UEs of the relay: a request's UE index is below this.
inline constexpr unsigned kPsRelayUes = 64;

// Channel 18's callbacks. Init starts the tunnel handlers (platform layout, the link's
// relay lower interface) and logs "Successfully started PSRelay module for channel %d";
// cleanup logs "Successfully cleaned up PSRelay module for channel %d". The handler takes
// every message it is given: it dispatches a relay message by kind to the internal
// interface, logs the kind's warning when that fails, and destroys the message; a message
// of another class is destroyed after "Received an invalid message".
void psrelayInit(GBL::ChannelId_e channel);
void psrelayCleanup(GBL::ChannelId_e channel);
void psrelayHandler(GBL::Message* message);

}  // namespace StackUplaneUser
