#pragma once
// Payload copies and typed access shared by the in-process and the remote lifecycle
// messages: each holds one owned copy of a request record and a kind that says which.

#include <cstdint>

#include "framework/common/LoggingUtils.h"
#include "framework/system/message/GblMessage.h"

namespace LifecycleMgmt::detail {

// A memory-service copy of `request`, setting `messageType` to `kind`; null after the
// alert "Can't create Message", written as a line of `operation`, the constructor that
// copies (the kind then stays as it was, 0).
template <class T>
T* copyPayload(T const& request, std::uint32_t kind, std::uint32_t& messageType, const char* operation) {
  T* copy = GBL::Mgr<T>::create(request);
  if (copy == nullptr) {
    ENB_LOG_AS(operation, LoggingUtils::LOG_APPL_LCM, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE,
               "Can't create Message");
    return nullptr;
  }
  messageType = kind;
  return copy;
}

// `payload` when the message is of kind `wanted` and holds it; otherwise null after the
// warning "%s called on wrong messageType(%d)" naming the accessor.
template <class T>
T* payloadOfKind(std::uint32_t messageType, std::uint32_t wanted, T* payload, const char* accessor) {
  if (messageType == wanted && payload != nullptr) return payload;
  ENB_LOG_AS(accessor, LoggingUtils::LOG_APPL_LCM, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
             "%s called on wrong messageType(%d)", accessor, static_cast<int>(messageType));
  return nullptr;
}

}  // namespace LifecycleMgmt::detail
