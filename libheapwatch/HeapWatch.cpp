// The library's exported functions over the tracking core. The C library's allocator is
// looked up with dlsym(RTLD_NEXT) once, by mem_track_init or by the first call that needs
// it, so calls made before mem_track_init work.

#include "libheapwatch/HeapWatch.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>

#include "libheapwatch/TrackCore.h"

#define HEAPWATCH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using MallocFn = void* (*)(std::size_t);
using FreeFn = void (*)(void*);
using CallocFn = void* (*)(std::size_t, std::size_t);

MallocFn lib_malloc = nullptr;
FreeFn lib_free = nullptr;
CallocFn lib_calloc = nullptr;
pthread_once_t lookedUp = PTHREAD_ONCE_INIT;

void lookUp() {
  lib_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
  lib_free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
  lib_calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
  if (lib_malloc != nullptr && lib_free != nullptr) heapwatch::setAllocator({lib_malloc, lib_free});
}

// True when the allocator entry points are known.
bool ready() {
  pthread_once(&lookedUp, lookUp);
  return lib_malloc != nullptr && lib_free != nullptr;
}

}  // namespace

HEAPWATCH_EXPORT void mem_track_init(void) {
  pthread_once(&lookedUp, lookUp);
  std::puts("mem_track_init");
  if (lib_malloc == nullptr) std::fputs("find malloc failed", stdout);
  if (lib_free == nullptr) std::fputs("find free failed", stdout);
}

HEAPWATCH_EXPORT void* xmalloc(unsigned int size, const char* file, int line) {
  void* block = ready() ? lib_malloc(size) : nullptr;
  if (block == nullptr) {
    heapwatch::count(heapwatch::Count::kAllocFail);
    return nullptr;
  }
  heapwatch::addRecord(block, size, file, line);
  heapwatch::count(heapwatch::Count::kAlloc);
  return block;
}

HEAPWATCH_EXPORT void* xcalloc(unsigned int count, unsigned int size, const char* file, int line) {
  std::uint64_t bytes = static_cast<std::uint64_t>(count) * size;
  if (bytes > UINT32_MAX || !ready() || lib_calloc == nullptr) return nullptr;
  void* block = lib_calloc(count, size);
  if (block != nullptr) heapwatch::addRecord(block, static_cast<std::uint32_t>(bytes), file, line);
  return block;
}

HEAPWATCH_EXPORT void xfree(void* address) {
  heapwatch::removeRecord(address);
  if (address == nullptr) {
    heapwatch::count(heapwatch::Count::kFreeFail);
    return;
  }
  if (ready()) lib_free(address);
  heapwatch::count(heapwatch::Count::kFree);
}

HEAPWATCH_EXPORT void add_node(void* address, unsigned int size, const char* file, int line) {
  if (ready()) heapwatch::addRecord(address, size, file, line);
}

HEAPWATCH_EXPORT void remove_node(void* address) { heapwatch::removeRecord(address); }

HEAPWATCH_EXPORT void clear(void) { heapwatch::clearRecords(); }

HEAPWATCH_EXPORT int report_mem_track_info(void) {
  std::fflush(stdout);  // the summary goes out with write(2) after what stdio holds
  return heapwatch::writeReport("mem_track_info.txt", heapwatch::cycleCount(), STDOUT_FILENO);
}
