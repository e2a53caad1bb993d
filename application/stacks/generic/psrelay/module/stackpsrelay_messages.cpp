// The relay channel message.

#include <cstring>

#include "application/stacks/generic/psrelay/PsRelay.h"
#include "framework/common/LoggingUtils.h"

namespace StackUplaneUser {
namespace {
// Builds and tears down the message that carries a request to channel 18, and holds the
// allocation, copy and trace helpers that the remote message class uses as well. A factory takes a
// pool block, constructs the message in it with placement new and traces the result; a request's
// record is a separate pool block that the destructor gives back. Failures surface as null
// pointers, which callers have to test.
constexpr auto kLog = LoggingUtils::LOG_STCK_UPLN;

// The debug traces of the constructors and the destructor name them as the operations they
// trace.
constexpr const char* kConstructor = "StackPsRelayMessage";
constexpr const char* kDestructor = "~StackPsRelayMessage";
constexpr const char* kFactory = "createMessage";
#define UPLN_TRACE(function, marker, ...) \
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::marker, __VA_ARGS__)

}  // namespace

// The form without a record: its kind is final from the initialiser list on, so it writes its own
// exit trace and needs no traceBuilt call.
StackPsRelayMessage::StackPsRelayMessage(GBL::ChannelId_e fromChannelId)
    : GBL::Message(fromChannelId, GBL::ChannelId_stackUplane), messageId_(UPLANE_MSG_PERIODIC_INDICATION) {
  UPLN_TRACE(kConstructor, MARK_ENTER, "this = %p, fromChannelId = %u", static_cast<void*>(this),
             static_cast<unsigned>(fromChannelId));
  UPLN_TRACE(kConstructor, MARK_EXIT, "this = %p, messageId = %u, NO MESSAGE DATA = %p", static_cast<void*>(this),
             static_cast<unsigned>(messageId_), record_);
}

// The kind starts as invalid and stays so until a record copy is in place. A message left in this
// state matches no request case in dispatch and is dropped. The exit trace is left to traceBuilt,
// since kind and record are not settled yet.
StackPsRelayMessage::StackPsRelayMessage(GBL::ChannelId_e fromChannelId, const char* recordName, void const* record)
    : GBL::Message(fromChannelId, GBL::ChannelId_stackUplane), messageId_(UPLANE_MSG_INVALID) {
  UPLN_TRACE(kConstructor, MARK_ENTER, "this = %p, fromChannelId = %u, %s = %p", static_cast<void*>(this),
             static_cast<unsigned>(fromChannelId), recordName, record);
}

void StackPsRelayMessage::traceBuilt(const char* recordName) const {
  UPLN_TRACE(kConstructor, MARK_EXIT, "this = %p, messageId = %u, _%s = %p", static_cast<void const*>(this),
             static_cast<unsigned>(messageId_), recordName, record_);
}

StackPsRelayMessage::~StackPsRelayMessage() {
  UPLN_TRACE(kDestructor, MARK_ENTER, "this = %p", static_cast<void*>(this));
  // Frees the record's block; the block holding the message itself is not released by the
  // destructor.
  GBL::poolFree(record_);
  record_ = nullptr;
  UPLN_TRACE(kDestructor, MARK_EXIT, "void");
}

StackPsRelayMessage* StackPsRelayMessage::createMessage(GBL::ChannelId_e fromChannelId) {
  psRelayTraceCreate(fromChannelId, nullptr, nullptr);
  void* block = psRelayAllocateMessage(sizeof(StackPsRelayMessage));
  // Storage and construction are separate steps here, so a null block must skip the constructor.
  // The null is still traced and returned.
  StackPsRelayMessage* message = block != nullptr ? new (block) StackPsRelayMessage(fromChannelId) : nullptr;
  psRelayTraceCreated(message);
  return message;
}

void psRelayTraceCreate(GBL::ChannelId_e fromChannelId, const char* recordName, void const* record) {
  // A null name marks the periodic form, which has no record to print.
  if (recordName == nullptr) {
    UPLN_TRACE(kFactory, MARK_ENTER, "fromChannelId=%u", static_cast<unsigned>(fromChannelId));
  } else {
    UPLN_TRACE(kFactory, MARK_ENTER, "fromChannelId=%u, %s=%p", static_cast<unsigned>(fromChannelId), recordName, record);
  }
}

void psRelayTraceCreated(void const* message) { UPLN_TRACE(kFactory, MARK_EXIT, "message=%p", message); }

// Both message classes take their storage in their factory, createMessage, which the line names.
void* psRelayAllocateMessage(std::size_t size) {
  void* block = GBL::poolAlloc(size);
  if (block == nullptr) ENB_LOG_AS(kFactory, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Can't create Message");
  return block;
}

void* psRelayCopyRecord(void const* record, std::size_t size, const char* constructor) {
  void* copy = GBL::poolAlloc(size);
  if (copy == nullptr) {
    ENB_LOG_AS(constructor, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "Can't create Message");
    return nullptr;
  }
  // A bytewise copy, so a record type must stay plain: a pointer or an owning member added to one
  // would be shared between the copy and the source. The caller's record may go away once this
  // returns.
  std::memcpy(copy, record, size);
  return copy;
}

void psRelayWrongKind(const char* accessor, std::uint32_t kind) {
  // The accessor's name is used twice, as the function the line is logged under and as the first
  // argument of the text.
  ENB_LOG_AS(accessor, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "%s called on wrong messageType(%d)",
             accessor, static_cast<int>(kind));
}

#undef UPLN_TRACE

}  // namespace StackUplaneUser
