// The untemplated halves of the remote record messages.

#include "application/stacks/generic/rrc/RemoteRecordMessage.h"

#include <cstring>

#include "framework/common/LoggingUtils.h"
#include "framework/system/message/GblMessage.h"

namespace StackRrcUser {
namespace {
constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
}

void* remoteMessageAllocate(std::size_t size) {
  void* block = GBL::poolAlloc(size);
  if (block == nullptr) ENB_LOG_ERROR(kLog, "Can't create Message");
  return block;
}

void* remoteRecordCopy(void const* record, std::size_t size) {
  void* copy = GBL::poolAlloc(size);
  if (copy == nullptr) {
    ENB_LOG_ALERT(kLog, "Can't create Message");
    return nullptr;
  }
  std::memcpy(copy, record, size);
  return copy;
}

void remoteRecordFree(void* copy) { GBL::poolFree(copy); }

void remoteWrongKind(const char* accessor, std::uint32_t messageId) {
  ENB_LOG_WARN(kLog, "%s called on wrong messageType(%d)", accessor, static_cast<int>(messageId));
}

}  // namespace StackRrcUser
