#pragma once
// The frame of every broker request handler that drives a module (RRC user, relay):
//
//   1. a null subject or payload gives 1 and no log line;
//   2. the payload is parsed as the request message (the checking parse: malformed bytes or a
//      missing required field fail); failure logs the row's error line ("Failed to deserialize
//      ...") and gives 1, the module is not called;
//   (every line of the frame names the row's handler, the subscription callback it serves)
//   3. a zeroed record is filled from the message by the row's fill step; a fill that refuses
//      (a count, length or index beyond the record or beyond what the request carries) logs
//      "<topic>: refused, <reason>" and gives 1, the module is not called;
//   4. the row's operation is called with the request's channel and the record; a non-zero
//      result logs the row's warning line (when it has one) and gives 1;
//   5. on every way out of steps 2 to 4 the row's scrub step (when it has one) wipes what the
//      message holds that must not outlive the call (a key), even from a message that failed
//      to parse.
// Message and record are locals of the call: nothing outlives it, no lock is taken.
//
// A service writes one row per request and subscribes the frame's handler of that row:
//
//   const char* fillReject(GBL::StackRrcUser_connReject& out, PB::StackRrcUser_connReject const& in);
//   GBL::CmnResult callReject(GBL::ChannelId_e from, GBL::StackRrcUser_connReject const& record) {
//     return StackRrcUserPeerMsgInterface::get().getBase()->rrcConnectionReject(from, record);
//   }
//   const ProxyRPC::RequestRow<PB::StackRrcUser_connReject, GBL::StackRrcUser_connReject> kReject{
//       "RRCUSER_CONNREJECT_REQUEST", LoggingUtils::LOG_STCK_RRC,
//       "Failed to deserialize StackRrcUser_connReject", "Failed to call peerConnReject",
//       fillReject, callReject};
//   ProxyRPC::handleRequest<kReject>            // a SubscriptionCallback
//
//   static const ProxyRPC::Subscription kChain[] = {{kReject.topic, ProxyRPC::handleRequest<kReject>}, ...};
//   ProxyRPC::subscribeChain(*this, LoggingUtils::LOG_STCK_RRC, kChain, "remote StackRRCUserPeerMsg");
//
// Operations that take the channel alone use the record type NoRecord and no fill step.
// The channel is the message's `channelid()` unless the row names another getter.
//
// A service whose operations are facade methods writes its requests once, as a list in a
// `.def` file beside its header, one row a request,
//
//   PEER_REQUEST(peerConnReject, "RRCUSER_CONNREJECT_REQUEST", StackRrcUserPB::StackRrcUser_connReject,
//                GBL::StackRrcUser_connReject, fillReject, StackRrcUserPeerMsgInterface,
//                rrcConnectionReject, "Failed to deserialize StackRrcUser_connReject",
//                "Failed to call peerConnReject")
//
// {handler, topic, message, record, fill, facade, method, parse error line, call warning
// line[, scrub step]}, and includes it four times, each time with its row macro defined as one
// expansion: PROXY_REQUEST_DECLARATION in its header (each named subscription callback,
// callable directly; ProxyRPC.h), PROXY_REQUEST_ROW in its unnamed namespace (the rows, logged
// under the service's `kLog`), PROXY_REQUEST_HANDLER where its handlers are defined, and
// PROXY_REQUEST_SUBSCRIPTION inside a Subscription array (the pairs in list order, the order
// the hook subscribes them).

#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>

#include "application/proxy/ProxyRPC.h"
#include "framework/common/GblBase.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/message/GblMessage.h"

namespace ProxyRPC {

// The record of an operation that takes the channel alone.
struct NoRecord {};

// The channel of a request: its `channelid` field (`channelId` and `channelid` alike).
template <class Message>
GBL::ChannelId_e requestChannel(Message const& message) {
  return static_cast<GBL::ChannelId_e>(message.channelid());
}

template <class Message, class Record>
struct RequestRow {
  using MessageType = Message;
  using RecordType = Record;
  // Fills `record` (zeroed) from `message`; null when it takes it, else the reason it refuses.
  using Fill = const char* (*)(Record& record, Message const& message);
  using Operation = GBL::CmnResult (*)(GBL::ChannelId_e fromChannelId, Record const& record);
  using Channel = GBL::ChannelId_e (*)(Message const& message);
  // Wipes the message's secrets in place (the bytes, not only the length).
  using Scrub = void (*)(Message& message);

  const char* topic;
  LoggingUtils::LoggingId_e log;
  const char* parseError;   // error line when the payload does not parse
  const char* callWarning;  // warn line when the operation fails; null: the operation logs its own
  Fill fill;                // null: nothing to fill (NoRecord)
  Operation operation;
  Channel channel = requestChannel<Message>;
  Scrub scrub = nullptr;  // null: the message holds no secret
  // The handler the row serves (the subscription callback): its lines name it.
  const char* function = "runRequest";
};

// The scrub step of a list row: the one it names, or none.
template <class Message>
constexpr void (*scrubStep())(Message&) {
  return nullptr;
}
template <class Message>
constexpr void (*scrubStep(void (*scrub)(Message&)))(Message&) {
  return scrub;
}

// Runs a row's scrub step on the message when the frame's call ends, whichever way.
template <class Row>
class ScrubOnExit {
 public:
  ScrubOnExit(Row const& row, typename Row::MessageType& message) : row_(row), message_(message) {}
  ~ScrubOnExit() {
    if (row_.scrub != nullptr) row_.scrub(message_);
  }
  ScrubOnExit(ScrubOnExit const&) = delete;
  ScrubOnExit& operator=(ScrubOnExit const&) = delete;

 private:
  Row const& row_;
  typename Row::MessageType& message_;
};

// Steps 2 to 4 of the frame for one row (the payload is known to be there).
template <class Row>
GBL::CmnResult runRequest(Row const& row, const char* data, unsigned long length) {
  typename Row::MessageType message;
  const ScrubOnExit<Row> scrubbed(row, message);
  if (length > static_cast<unsigned long>(std::numeric_limits<int>::max()) ||
      !message.ParseFromArray(data, static_cast<int>(length))) {
    ENB_LOG_AS(row.function, row.log, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", row.parseError);
    return GBL::RESULT_FAILURE;
  }
  typename Row::RecordType record{};
  if (row.fill != nullptr) {
    if (const char* reason = row.fill(record, message)) {
      ENB_LOG_AS(row.function, row.log, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s: refused, %s",
                 row.topic, reason);
      return GBL::RESULT_FAILURE;
    }
  }
  if (row.operation(row.channel(message), record) != GBL::RESULT_SUCCESS) {
    if (row.callWarning != nullptr) {
      ENB_LOG_AS(row.function, row.log, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "%s", row.callWarning);
    }
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

// The subscription callback of one row (a static row object).
template <auto const& Row>
GBL::CmnResult handleRequest(const char* subject, const char* data, unsigned long length) {
  if (subject == nullptr || data == nullptr) return GBL::RESULT_FAILURE;
  return runRequest(Row, data, length);
}

// The implementation a facade hands out (what its getBase() points to).
template <class Facade>
using FacadeService = std::remove_pointer_t<decltype(std::declval<Facade&>().getBase())>;

// The operation of a row that calls `Method` of `Facade`'s current implementation with the
// channel and the record (the channel alone for NoRecord). Returns what the method returns.
template <class Facade, auto Method, class Record>
GBL::CmnResult callFacade(GBL::ChannelId_e from, Record const& record) {
  auto* service = Facade::get().getBase();
  if constexpr (std::is_same_v<Record, NoRecord>) {
    static_cast<void>(record);
    return (service->*Method)(from);
  } else {
    return (service->*Method)(from, record);
  }
}

// One pair of a hook's subscription chain.
struct Subscription {
  const char* topic;
  SubscriptionCallback handler;
};

// Subscribes the pairs in order (instance subjects). The first refused topic logs warn "Failed
// to start subscription for <topic>" under `log` and ends the chain; after the last one it
// logs info "Successfully started subscriptions for <service>". RESULT_FAILURE when a topic
// was refused.
GBL::CmnResult subscribeChain(ServiceHook const& hook, LoggingUtils::LoggingId_e log, Subscription const* pairs,
                              std::size_t count, const char* service);

template <std::size_t N>
GBL::CmnResult subscribeChain(ServiceHook const& hook, LoggingUtils::LoggingId_e log, Subscription const (&pairs)[N],
                              const char* service) {
  return subscribeChain(hook, log, pairs, N, service);
}

}  // namespace ProxyRPC

// Three of the expansions of a service's request list (see the top of this file; the
// declaration is in ProxyRPC.h).
#define PROXY_REQUEST_ROW(handler, topic, Message, Record, fill, Facade, method, parseError, callWarning, ...) \
  const ProxyRPC::RequestRow<Message, Record> kRow_##handler{                                                  \
      topic, kLog, parseError, callWarning, fill,                                                              \
      ProxyRPC::callFacade<Facade, &ProxyRPC::FacadeService<Facade>::method, Record>,                         \
      ProxyRPC::requestChannel<Message>, ProxyRPC::scrubStep<Message>(__VA_ARGS__), #handler};
#define PROXY_REQUEST_HANDLER(handler, ...)                                              \
  GBL::CmnResult handler(const char* subject, const char* data, unsigned long length) { \
    return ProxyRPC::handleRequest<kRow_##handler>(subject, data, length);              \
  }
#define PROXY_REQUEST_SUBSCRIPTION(handler, topic, ...) {topic, handler},
