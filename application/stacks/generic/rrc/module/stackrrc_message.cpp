// The channel-15 message: an id and at most one owned payload copy.

#include <cstring>

#include "application/stacks/generic/rrc/StackRrc.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

const char* const kNames[] = {"RRC_CONNECTION_REJECT",       "RRC_CONNECTION_REESTABLISH_REJECT",
                              "RRC_UE_CAPABILITY_ENQUIRY",   "RRC_DL_INFORMATION_TRANSFER",
                              "RRC_PAGING_IND",              "RRC_PAGING_SYSMOD"};

void const* addressOf(void const* p) { return p; }

}  // namespace

ScheduleRrcMessage::ScheduleRrcMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId, void* payload)
    : GBL::Message(fromChannelId, GBL::ChannelId_stacksRrc), messageId_(messageId) {
  ENB_TRACE_SCOPE(kLog, "fromChannelId = %d, messageId = %u", static_cast<int>(fromChannelId),
                  static_cast<unsigned>(messageId));
  initAll();
  payload_ = payload;
  trace.exit("this = %p, messageId = %u, payload = %p", addressOf(this), static_cast<unsigned>(messageId_),
             payload_);
}

// The message holds one payload pointer for its five kinds: clearing it clears them all.
void ScheduleRrcMessage::initAll() {
  ENB_TRACE_SCOPE(kLog);
  payload_ = nullptr;
}

ScheduleRrcMessage* ScheduleRrcMessage::createMessage(GBL::ChannelId_e fromChannelId, MessageId_e const& messageId) {
  ENB_TRACE_SCOPE(kLog, "fromChannelId = %d, messageId = %u", static_cast<int>(fromChannelId),
                  static_cast<unsigned>(messageId));
  void* block = GBL::poolAlloc(sizeof(ScheduleRrcMessage));
  if (block == nullptr) {
    ENB_LOG_ERROR(kLog, "Can't create Message");
    trace.exit("message = %p", block);
    return nullptr;
  }
  ScheduleRrcMessage* message = new (block) ScheduleRrcMessage(fromChannelId, messageId, nullptr);
  trace.exit("message = %p", addressOf(message));
  return message;
}

ScheduleRrcMessage* ScheduleRrcMessage::createWithPayload(GBL::ChannelId_e fromChannelId, MessageId_e messageId,
                                                          void const* record, std::size_t size) {
  // One body for the five payload factories: its traces and lines are createMessage's; the
  // copy is the constructor's step, so its line names the constructor.
  ENB_TRACE_SCOPE_AS("createMessage", kLog, "fromChannelId = %d, data = %p", static_cast<int>(fromChannelId), record);
  void* copy = GBL::poolAlloc(size);
  if (copy == nullptr) {
    ENB_LOG_AS("ScheduleRrcMessage", kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "Out of memory");
    trace.exit("message = %p", copy);
    return nullptr;
  }
  std::memcpy(copy, record, size);
  void* block = GBL::poolAlloc(sizeof(ScheduleRrcMessage));
  if (block == nullptr) {
    ENB_LOG_AS("createMessage", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Can't create Message");
    GBL::poolFree(copy);
    trace.exit("message = %p", block);
    return nullptr;
  }
  ScheduleRrcMessage* message = new (block) ScheduleRrcMessage(fromChannelId, messageId, copy);
  trace.exit("message = %p", addressOf(message));
  return message;
}

ScheduleRrcMessage::~ScheduleRrcMessage() {
  ENB_TRACE_SCOPE(kLog, "this = %p, messageId = %u", addressOf(this), static_cast<unsigned>(messageId_));
  GBL::poolFree(payload_);
  payload_ = nullptr;
}

GBL::Message* ScheduleRrcMessage::timerDuplicate() const {
  ENB_TRACE_SCOPE(kLog, "this = %p", addressOf(this));
  GBL::Message* copy = createMessage(getFromChannelId(), messageId_);
  trace.exit("message = %p", addressOf(copy));
  return copy;
}

ScheduleRrcMessage::MessageId_e ScheduleRrcMessage::getMessageId() const {
  ENB_TRACE_SCOPE(kLog);
  trace.exit("messageId = %u", static_cast<unsigned>(messageId_));
  return messageId_;
}

const char* ScheduleRrcMessage::pname() const {
  return messageId_ >= RRC_CONNECTION_REJECT && messageId_ <= RRC_PAGING_SYSMOD ? kNames[messageId_ - 1]
                                                                                 : "Invalid Message";
}

const void* ScheduleRrcMessage::payloadOf(MessageId_e kind, const char* accessor) const {
  ENB_TRACE_SCOPE_AS(accessor, kLog);
  if (messageId_ != kind || payload_ == nullptr) {
    ENB_LOG_AS(accessor, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "Invalid message decode");
    trace.exit("payload = %p", addressOf(nullptr));
    return nullptr;
  }
  trace.exit("payload = %p", payload_);
  return payload_;
}

}  // namespace StackRrcUser
