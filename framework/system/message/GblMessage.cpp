/*
 * Routes message and payload storage to the memory service and implements the message base class.
 * A message is destroyed in two steps, destructor then poolFree(), because its storage comes from
 * the pool and not from new.
 */
#include "framework/system/message/GblMessage.h"

#include <cstring>

#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"

namespace GBL {
namespace {
constexpr auto kLog = LoggingUtils::LOG_FRM_MSG;
}

void* poolAlloc(std::size_t size) { return SysMemory::MemoryInterface::get().getBase()->poolAlloc(size); }

void poolFree(void* block) {
  if (block != nullptr) SysMemory::MemoryInterface::get().getBase()->poolFree(block);
}

void cmnMemCopyBytes(void* destination, void const* source, std::size_t size) {
  // memcpy requires valid pointers even for zero bytes, so an empty copy may pass null.
  if (size != 0) std::memcpy(destination, source, size);
}

Message::Message(ChannelId_e from, ChannelId_e to) : fromChannelId_(from), toChannelId_(to) {
  ENB_LOG_ENTER(kLog, "this = %p,", static_cast<void*>(this));
  ENB_LOG_EXIT(kLog, "void");
}

Message::~Message() {
  ENB_LOG_ENTER(kLog, "this = %p", static_cast<void*>(this));
  fromChannelId_ = ChannelId_invalid;
  toChannelId_ = ChannelId_invalid;
  ENB_LOG_EXIT(kLog, "void");
}

Message* Message::timerDuplicate() const {
  ENB_LOG_EMERG(kLog, "timerDuplicate not implemented");
  return nullptr;
}

ChannelId_e Message::getFromChannelId() const {
  ENB_LOG_ENTER(kLog, "this = %p", static_cast<void const*>(this));
  ENB_LOG_EXIT(kLog, "fromChannelId = %u", static_cast<unsigned>(fromChannelId_));
  return fromChannelId_;
}

ChannelId_e Message::getToChannelId() const {
  ENB_LOG_ENTER(kLog, "this = %p", static_cast<void const*>(this));
  ENB_LOG_EXIT(kLog, "toChannelId = %u", static_cast<unsigned>(toChannelId_));
  return toChannelId_;
}

void Message::destroyMessage(Message* message) {
  ENB_LOG_ENTER(kLog, "message = %p", static_cast<void*>(message));
  if (message != nullptr) {
    // The destructor must run while the storage is still owned. The service finds its block header
    // just before the address it is given, so the Message part must sit at the very start of the
    // allocated object.
    message->~Message();
    poolFree(message);
  }
  ENB_LOG_EXIT(kLog, "void");
}

}  // namespace GBL
