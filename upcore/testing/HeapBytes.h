// The bytes the allocator holds for the program, for tests that check memory is given back. The
// sanitizers' allocators leave mallinfo2 empty, so under them their own count is read.
#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// From the sanitizer runtime (its header is not installed with the compiler here).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace upcoretest {

inline long long heapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<long long>(mallinfo2().uordblks);
#endif
}

}  // namespace upcoretest
