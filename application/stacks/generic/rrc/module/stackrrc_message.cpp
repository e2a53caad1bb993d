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

}  // namespace

ScheduleRrcMessage::ScheduleRrcMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId, void* payload)
    : GBL::Message(fromChannelId, GBL::ChannelId_stacksRrc), messageId_(messageId), payload_(payload) {}

ScheduleRrcMessage* ScheduleRrcMessage::createMessage(GBL::ChannelId_e fromChannelId, MessageId_e const& messageId) {
  void* block = GBL::poolAlloc(sizeof(ScheduleRrcMessage));
  if (block == nullptr) {
    ENB_LOG_ERROR(kLog, "Can't create Message");
    return nullptr;
  }
  return new (block) ScheduleRrcMessage(fromChannelId, messageId, nullptr);
}

ScheduleRrcMessage* ScheduleRrcMessage::createWithPayload(GBL::ChannelId_e fromChannelId, MessageId_e messageId,
                                                          void const* record, std::size_t size) {
  // The copy is the constructor's step, the message's storage the factory's: their lines name
  // those operations.
  void* copy = GBL::poolAlloc(size);
  if (copy == nullptr) {
    ENB_LOG_AS("ScheduleRrcMessage", kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "Out of memory");
    return nullptr;
  }
  std::memcpy(copy, record, size);
  void* block = GBL::poolAlloc(sizeof(ScheduleRrcMessage));
  if (block == nullptr) {
    ENB_LOG_AS("createMessage", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Can't create Message");
    GBL::poolFree(copy);
    return nullptr;
  }
  return new (block) ScheduleRrcMessage(fromChannelId, messageId, copy);
}

ScheduleRrcMessage::~ScheduleRrcMessage() {
  GBL::poolFree(payload_);
  payload_ = nullptr;
}

GBL::Message* ScheduleRrcMessage::timerDuplicate() const { return createMessage(getFromChannelId(), messageId_); }

const char* ScheduleRrcMessage::pname() const {
  return messageId_ >= RRC_CONNECTION_REJECT && messageId_ <= RRC_PAGING_SYSMOD ? kNames[messageId_ - 1]
                                                                                 : "Invalid Message";
}

const void* ScheduleRrcMessage::payloadOf(MessageId_e kind, const char* accessor) const {
  if (messageId_ != kind || payload_ == nullptr) {
    ENB_LOG_AS(accessor, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "Invalid message decode");
    return nullptr;
  }
  return payload_;
}

}  // namespace StackRrcUser
