/* An ordinary program with two leaks (1111 and 3333 bytes) and blocks it releases (2222
 * bytes, and a block grown by realloc to 4444). Built unchanged for the preload object; built
 * with HEAPWATCH_WRAPPED it is linked with the wrappers and writes the report itself. Prints
 * "LEAK <line> <size>" on standard error for each leak, the line of its allocating call, and
 * "plain leaker done" on standard output at its end: its only output there. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef HEAPWATCH_WRAPPED
#include "libheapwatch/HeapWatch.h"
#endif

// Called through a volatile pointer so the compiler cannot drop an allocation whose block
// is never used.
void* (*volatile allocate)(size_t) = malloc;

static __attribute__((noinline)) void leak(size_t size) {
  char* p = static_cast<char*>(allocate(size)); fprintf(stderr, "LEAK %d %zu\n", __LINE__, size);
  if (p != nullptr) memset(p, 1, size);
}

int main(void) {
  leak(1111);
  char* released = static_cast<char*>(malloc(2222));
  char* grown = static_cast<char*>(realloc(nullptr, 10));
  grown = static_cast<char*>(realloc(grown, 4444));
  leak(3333);
  free(released);
  free(grown);
  std::fputs("plain leaker done\n", stdout);
  std::fflush(stdout);
#ifdef HEAPWATCH_WRAPPED
  return report_mem_track_info() == 0 ? 0 : 1;
#else
  return 0;
#endif
}
