#pragma once
// The record name of a block tracked by caller address (link-time wrappers and the preload
// object): "caller 0x<address>", written into a caller's buffer without allocating.

#include <cstdio>

namespace heapwatch {

inline constexpr std::size_t kCallerNameSize = 40;

inline const char* callerName(char (&buf)[kCallerNameSize], const void* caller) {
  std::snprintf(buf, sizeof buf, "caller %p", caller);
  return buf;
}

}  // namespace heapwatch
