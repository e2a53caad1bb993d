// The preload object: LD_PRELOAD=libheapwatch_preload.so tracks every malloc, calloc,
// realloc and free of an unmodified program by call site (module and offset, CallerName.h)
// and writes the report ("mem_track_info.txt" in the working directory) when the program
// ends.
//
// The blocks and the core's own records come from glibc's __libc_* entry points. A
// thread-local flag lets allocations made while the core works (or while the report is
// written) through untracked, so nothing recurses.

#include <cstdint>
#include <cstdlib>

#include "libheapwatch/CallerName.h"
#include "libheapwatch/TrackCore.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* address, std::size_t size);
void __libc_free(void* address);
}

namespace {

__thread bool inside __attribute__((tls_model("initial-exec"))) = false;

class Inside {
 public:
  Inside() : was_(inside) { inside = true; }
  ~Inside() { inside = was_; }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
  bool nested() const { return was_; }

 private:
  bool was_;
};

void track(void* block, std::size_t size, const void* caller) {
  if (block == nullptr || size > UINT32_MAX) return;
  if (!heapwatch::hasAllocator()) heapwatch::setAllocator({__libc_malloc, __libc_free});
  char name[heapwatch::kCallerNameSize];
  heapwatch::addRecord(block, static_cast<std::uint32_t>(size), heapwatch::callerName(name, caller), 0);
}

__attribute__((destructor)) void reportAtExit() {
  Inside guard;
  heapwatch::writeReport("mem_track_info.txt", heapwatch::cycleCount());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* malloc(std::size_t size) {
  Inside guard;
  void* block = __libc_malloc(size);
  if (guard.nested()) return block;
  heapwatch::count(block != nullptr ? heapwatch::Count::kAlloc : heapwatch::Count::kAllocFail);
  track(block, size, __builtin_return_address(0));
  return block;
}

extern "C" __attribute__((visibility("default"))) void* calloc(std::size_t count, std::size_t size) {
  Inside guard;
  void* block = __libc_calloc(count, size);
  if (!guard.nested() && block != nullptr) track(block, count * size, __builtin_return_address(0));
  return block;
}

extern "C" __attribute__((visibility("default"))) void* realloc(void* address, std::size_t size) {
  Inside guard;
  void* moved = __libc_realloc(address, size);
  if (guard.nested() || (moved == nullptr && size != 0)) return moved;
  if (address != nullptr) heapwatch::removeRecord(address);
  track(moved, size, __builtin_return_address(0));
  return moved;
}

extern "C" __attribute__((visibility("default"))) void free(void* address) {
  Inside guard;
  if (!guard.nested()) {
    heapwatch::removeRecord(address);
    heapwatch::count(address != nullptr ? heapwatch::Count::kFree : heapwatch::Count::kFreeFail);
  }
  __libc_free(address);
}
