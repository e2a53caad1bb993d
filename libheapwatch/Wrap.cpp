// Link-time wrappers: a program linked with -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,
// --wrap=free (the heapwatch_wrap target adds these) has every allocation of its own
// objects recorded through the library, named by the call site's module and offset
// (CallerName.h). The blocks come from the program's own allocator (__real_*), so they mix
// freely with blocks allocated elsewhere; the records keep the byte totals (the call counts
// belong to xmalloc/xfree).

#include <cstdint>
#include <cstdlib>

#include "libheapwatch/CallerName.h"
#include "libheapwatch/HeapWatch.h"

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* address, std::size_t size);
void __real_free(void* address);

namespace {
void record(void* block, std::size_t size, const void* caller) {
  if (block == nullptr || size > UINT32_MAX) return;  // beyond what a record holds: untracked
  char name[heapwatch::kCallerNameSize];
  add_node(block, static_cast<unsigned>(size), heapwatch::callerName(name, caller), 0);
}
}  // namespace

void* __wrap_malloc(std::size_t size) {
  void* block = __real_malloc(size);
  record(block, size, __builtin_return_address(0));
  return block;
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
  void* block = __real_calloc(count, size);
  record(block, count * size, __builtin_return_address(0));  // calloc refused an overflow
  return block;
}

void* __wrap_realloc(void* address, std::size_t size) {
  void* moved = __real_realloc(address, size);
  if (moved == nullptr && size != 0) return nullptr;  // the old block stays, and its record
  if (address != nullptr) remove_node(address);
  record(moved, size, __builtin_return_address(0));
  return moved;
}

void __wrap_free(void* address) {
  if (address != nullptr) remove_node(address);
  __real_free(address);
}
}
