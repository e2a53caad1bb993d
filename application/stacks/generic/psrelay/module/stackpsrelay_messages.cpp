// The relay channel message.

#include <cstring>

#include "application/stacks/generic/psrelay/PsRelay.h"
#include "framework/common/LoggingUtils.h"

namespace StackUplaneUser {
namespace {
constexpr auto kLog = LoggingUtils::LOG_STCK_UPLN;
}

StackPsRelayMessage::StackPsRelayMessage(GBL::ChannelId_e fromChannelId)
    : GBL::Message(fromChannelId, GBL::ChannelId_stackUplane), messageId_(UPLANE_MSG_PERIODIC_INDICATION) {}

StackPsRelayMessage::~StackPsRelayMessage() {
  GBL::poolFree(record_);
  record_ = nullptr;
}

StackPsRelayMessage* StackPsRelayMessage::createMessage(GBL::ChannelId_e fromChannelId) {
  void* block = psRelayAllocateMessage(sizeof(StackPsRelayMessage));
  return block != nullptr ? new (block) StackPsRelayMessage(fromChannelId) : nullptr;
}

void* psRelayAllocateMessage(std::size_t size) {
  void* block = GBL::poolAlloc(size);
  if (block == nullptr) ENB_LOG_ERROR(kLog, "Can't create Message");
  return block;
}

void* psRelayCopyRecord(void const* record, std::size_t size) {
  void* copy = GBL::poolAlloc(size);
  if (copy == nullptr) {
    ENB_LOG_ALERT(kLog, "Can't create Message");
    return nullptr;
  }
  std::memcpy(copy, record, size);
  return copy;
}

void psRelayWrongKind(const char* accessor, std::uint32_t kind) {
  ENB_LOG_WARN(kLog, "%s called on wrong messageType(%d)", accessor, static_cast<int>(kind));
}

}  // namespace StackUplaneUser
