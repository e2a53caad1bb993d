/* Known leaks at known lines through the library's C interface. Prints "LEAK <line> <size>"
 * on standard error for every block it leaves allocated, in allocation order, then writes
 * the report and forgets the records, so that the blocks are unreachable (as a checker such
 * as valgrind sees a leak). Its first allocation comes before mem_track_init. */
#include <stdio.h>

#include "libheapwatch/HeapWatch.h"

static __attribute__((noinline)) void leakEarly(void) {
  (void)HW_MALLOC(100); fprintf(stderr, "LEAK %d 100\n", __LINE__);
}

static __attribute__((noinline)) void leakZeroed(void) {
  (void)HW_CALLOC(4, 8); fprintf(stderr, "LEAK %d 32\n", __LINE__);
}

static __attribute__((noinline)) void leakLate(void) {
  (void)HW_MALLOC(300); fprintf(stderr, "LEAK %d 300\n", __LINE__);
}

int main(void) {
  leakEarly();
  mem_track_init();
  void* released = HW_MALLOC(200);
  leakZeroed();
  leakLate();
  HW_FREE(released);
  int closed = report_mem_track_info();
  clear();
  return closed == 0 ? 0 : 1;
}
