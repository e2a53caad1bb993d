// The untemplated halves of the remote record messages.

#include "application/stacks/generic/rrc/RemoteRecordMessage.h"

#include <cstring>

#include "framework/common/CommonTypes.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/message/GblMessage.h"

namespace StackRrcUser {
namespace {
constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
}

void* remoteMessageAllocate(const char* function, std::size_t size) {
  void* block = GBL::poolAlloc(size);
  if (block == nullptr) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Can't create Message");
  }
  return block;
}

void* remoteRecordCopy(const char* function, void const* record, std::size_t size) {
  void* copy = GBL::poolAlloc(size);
  if (copy == nullptr) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "Can't create Message");
    return nullptr;
  }
  GBL::cmnMemCopy(copy, record, size);
  return copy;
}

void remoteRecordFree(void* copy) { GBL::poolFree(copy); }

void remoteWrongKind(const char* accessor, std::uint32_t messageId) {
  ENB_LOG_AS(accessor, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "%s called on wrong messageType(%d)",
             accessor, static_cast<int>(messageId));
}

}  // namespace StackRrcUser
