/*
 * Builds, posts and reads the messages that carry requests to the socket channel and answers back
 * through it. A constructor generated for each message kind copies the caller's record, and adopt
 * stores that copy with the kind's id; if the copy fails, the id stays 0 and post refuses the
 * message. post hands a good message to the scheduler, and the receiver reaches the record through
 * the accessor of its kind, which checks the id first. The message owns its copy until the
 * destructor frees it.
 */
#include "framework/system/socket/SocketMessage.h"

#include "framework/common/LoggingUtils.h"
#include "framework/system/schedule/Schedule.h"

namespace SysSocketGlobal {
namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_SOCKT;

// Copy of a requester's record as the message keeps it: the whole record, or the header
// and `len` bytes for the two data kinds.
template <class In>
void* copyOf(In const& data, std::size_t& size) {
  // Set even when create yields null; adopt ignores the size in that case.
  size = sizeof(In);
  return GBL::Mgr<In>::create(data);
}
template <>
void* copyOf(GBL::SysSock_dataReq_t const& data, std::size_t& size) {
  // The header takes 8 bytes, so 100 bytes of data give a payload of 108.
  size = 8 + static_cast<std::size_t>(data.len);
  return GBL::Mgr<SocketCompressedDataReq_t>::create(reinterpret_cast<SocketCompressedDataReq_t const&>(data), data.len);
}
template <>
void* copyOf(GBL::SysSock_dataInd_t const& data, std::size_t& size) {
  // The socket thread's dataInd allocates just 8 + len bytes for the record it passes in, so
  // copying sizeof(In) bytes would read past the end of a short one.
  size = 8 + static_cast<std::size_t>(data.len);
  return GBL::Mgr<GBL::SysSock_dataInd_t>::create(data, data.len);
}

// Indexed by message id: 0 is the invalid message, 1 the startup message, and the listed kinds
// follow from 2. The ids in the list must run in the same order without gaps, or pname returns the
// wrong name.
constexpr char const* kNames[] = {"Invalid Message", "MSG_STARTUP",
#define ENB_X(id, name, accessor, In, Kept) #name,
                                  ENB_SOCKET_MESSAGE_KINDS(ENB_X)
#undef ENB_X
};

}  // namespace

// Leaves _messageId alone: the constructors start it at 0 and adopt alone sets it to a kind.
void SocketMessage::initAll() {
  ENB_LOG_ENTER(kLog, "void");
  _payload = nullptr;
  _payloadSize = 0;
  ENB_LOG_EXIT(kLog, "void");
}

// A step of the constructors: its line is the constructor's.
void SocketMessage::adopt(std::uint32_t id, void* copy, std::size_t size) {
  // A constructor can't return a failure, so it shows in the state left behind: null payload, size
  // 0 and id 0.
  if (copy == nullptr) {
    ENB_LOG_AS("SocketMessage", kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "Out of memory");
    return;
  }
  _payload = copy;
  _payloadSize = size;
  // Set only once the payload is in place, so a kind's id implies that there is a record to read.
  _messageId = id;
}

// The one rule of the seventeen accessors; its lines are those of `accessor`.
template <class Kept>
Kept const* SocketMessage::payloadAs(std::uint32_t id, char const* accessor) const {
  ENB_LOG_AS(accessor, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "this = %p",
             static_cast<void const*>(this));
  Kept const* result = nullptr;
  // The payload is untyped, and the id is the only evidence of what it holds. Asking a message of
  // one kind for another kind's record gives null and an alert line instead of a wrongly typed
  // pointer.
  if (_messageId == id) {
    result = static_cast<Kept const*>(_payload);
  } else {
    ENB_LOG_AS(accessor, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "Invalid message decode");
  }
  ENB_LOG_AS(accessor, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "msg = %p",
             static_cast<void const*>(result));
  return result;
}

// Defines the constructor, createMessage and accessor of one kind. In is the record type the
// caller passes and Kept the type the accessor returns. In must differ from kind to kind, because
// the overloads are told apart by it alone.
#define ENB_X(id, name, accessor, In, Kept)                                                                  \
  SocketMessage::SocketMessage(GBL::ChannelId_e from, In const& data)                             \
      : GBL::Message(from, GBL::ChannelId_socket), _messageId(0), _payload(nullptr), _payloadSize(0) { \
    ENB_LOG_ENTER(kLog, "this = %p, fromChannelId = %u, data = %p", static_cast<void*>(this),              \
                  static_cast<unsigned>(from), static_cast<void const*>(&data));                  \
    initAll();                                                                                             \
    std::size_t size = 0;                                                                                  \
    void* copy = copyOf(data, size);                                                                       \
    adopt(id, copy, size);                                                                                 \
    ENB_LOG_EXIT(kLog, "this = %p, messageId = %u, _" #accessor " = %p", static_cast<void*>(this),         \
                 static_cast<unsigned>(_messageId), _payload);                                             \
  }                                                                                                        \
  SocketMessage* SocketMessage::createMessage(GBL::ChannelId_e from, In const& data) {           \
    ENB_LOG_ENTER(kLog, "fromChannelId = %u, data = %p", static_cast<unsigned>(from),             \
                  static_cast<void const*>(&data));                                                        \
    SocketMessage* message = GBL::poolNew<SocketMessage>(from, data);                             \
    if (message == nullptr) ENB_LOG_ERROR(kLog, "Can't create Message");                                   \
    ENB_LOG_EXIT(kLog, "message = %p", static_cast<void*>(message));                                       \
    return message;                                                                                        \
  }                                                                                                        \
  Kept const* SocketMessage::accessor() const { return payloadAs<Kept>(id, #accessor); }
// Stands after the copyOf specialisations, which must be declared before the constructors first
// use them.
ENB_SOCKET_MESSAGE_KINDS(ENB_X)
#undef ENB_X

SocketMessage::~SocketMessage() {
  ENB_LOG_ENTER(kLog, "this = %p", static_cast<void*>(this));
  // Pointers obtained from an accessor point into this block and end with the message; a receiver
  // that needs the data longer must copy it.
  GBL::poolFree(_payload);
  _payload = nullptr;
  _payloadSize = 0;
  ENB_LOG_EXIT(kLog, "void");
}

// Takes the message over in every case: it is destroyed here unless the scheduler accepts it. The
// log lines carry the name in operation, so they read as the caller's own.
GBL::CmnResult SocketMessage::post(SocketMessage* message, char const* operation) {
  using LoggingUtils::MARK_NONE;
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  // Covers both ways in which createMessage can fail: null when there was no memory for the
  // message, id 0 when there was none for the record's copy. The null test must come first, as
  // getMessageId needs an object.
  if (message == nullptr || message->getMessageId() == 0) {
    ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_ERROR, MARK_NONE, "Could not create Message instance");
    GBL::Message::destroyMessage(message);
  } else if (GBL::CmnResult const sent = SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(message);
             sent == GBL::kReceiverStops) {
    // The socket channel stops (the scheduler said so): nothing to answer or carry out any more.
    ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_INFO, MARK_NONE, "%s dropped: the socket channel stops",
               message->pname());
    // Comes after the log line, which still reads the message's name.
    GBL::Message::destroyMessage(message);
    // Kept apart from RESULT_FAILURE so that callers can tell a stopping channel from a real
    // error. This case is also tested before the general one below, which would log it as an
    // error.
    result = GBL::kReceiverStops;
  } else if (sent != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_ERROR, MARK_NONE, "Could not send Message %p to Socket",
               static_cast<void*>(message));
    GBL::Message::destroyMessage(message);
  } else {
    result = GBL::RESULT_SUCCESS;
    // Logs the result and not the message: the receiver owns it by now and may already have freed
    // it on its own thread.
    ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "returnCode = %u",
               static_cast<unsigned>(result));
  }
  return result;
}

std::uint32_t SocketMessage::getMessageId() const {
  ENB_LOG_ENTER(kLog, "this = %p", static_cast<void const*>(this));
  ENB_LOG_EXIT(kLog, "_messageId = %u", _messageId);
  return _messageId;
}

char const* SocketMessage::pname() const {
  // An id past the end of the table falls back to the name of id 0, so the result is never null
  // and can go straight into a log line.
  return _messageId < sizeof(kNames) / sizeof(kNames[0]) ? kNames[_messageId] : kNames[0];
}

}  // namespace SysSocketGlobal
