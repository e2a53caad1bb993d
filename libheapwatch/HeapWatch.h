#ifndef LIBHEAPWATCH_HEAPWATCH_H
#define LIBHEAPWATCH_HEAPWATCH_H
/* Heap tracking library: allocations made through these functions are recorded with the
 * source file and line of their call site until they are released; report_mem_track_info()
 * writes the blocks still allocated to "mem_track_info.txt" in the current directory.
 *
 * Only calls that go through these functions are tracked: the library replaces nothing.
 * Every function may be called from any thread and before mem_track_init() (the library
 * then initialises itself on first use).
 *
 *   #include "libheapwatch/HeapWatch.h"
 *   char* p = (char*)HW_MALLOC(64);    // xmalloc(64, __FILE__, __LINE__)
 *   HW_FREE(p);
 *   report_mem_track_info();
 *
 * The report's free boot memory lines come from cvmx_bootmem_available_mem(), which the
 * host program provides; without it the lines say that the host provides none. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Looks up the C library's malloc and free (dlsym, RTLD_NEXT) and prints "mem_track_init".
 * Prints "find malloc failed" / "find free failed" when a lookup fails. */
void mem_track_init(void);

/* size bytes from the C library; on success the block is recorded with file and line and
 * the alloc count rises, else the alloc fail count rises. Returns the block or null. */
void* xmalloc(unsigned int size, const char* file, int line);

/* count * size zeroed bytes from the C library's calloc, recorded as one block of
 * count * size bytes. A product that does not fit 32 bits is refused (null, nothing
 * allocated). The alloc counts are not touched. Returns the block or null. */
void* xcalloc(unsigned int count, unsigned int size, const char* file, int line);

/* Forgets the block (if recorded) and releases it: a non-null address raises the free
 * count and is released even when it was never recorded; null raises the free fail count. */
void xfree(void* address);

/* Records a block. A file name longer than 51 characters keeps its last 48 behind "..."
 * (the end of a path names the file); null means "". */
void add_node(void* address, unsigned int size, const char* file, int line);

/* Forgets the first record of the address, adding its size to the free total. No record,
 * no effect. */
void remove_node(void* address);

/* Forgets every record; the counters stay. The blocks themselves are not released. */
void clear(void);

/* Writes the summary to standard output and the summary and the records, in allocation
 * order, to "mem_track_info.txt" (created or truncated; a symbolic link there is refused).
 * Returns the result of closing the file; does nothing (and returns -1) when the file
 * cannot be created. */
int report_mem_track_info(void);

#ifdef __cplusplus
}
#endif

/* Opt-in call-site macros. */
#define HW_MALLOC(size) xmalloc((size), __FILE__, __LINE__)
#define HW_CALLOC(count, size) xcalloc((count), (size), __FILE__, __LINE__)
#define HW_FREE(address) xfree(address)

#endif
