#pragma once
// The tracking core shared by the library, the link-time wrappers and the preload object:
// the records of the live blocks, indexed by address and kept in allocation order, and the
// counters. Every operation takes one process-wide lock, so any thread may call it.
//
// The core allocates its own records and index through the allocator it is given
// (setAllocator), never through malloc directly: in the preload object malloc is the
// tracked function itself.

#include <cstddef>
#include <cstdint>

namespace heapwatch {

// A record's file name: 51 characters and the NUL. A longer name keeps its last 48
// characters behind "..." (the end of a path is what names the file).
inline constexpr std::size_t kFileNameSize = 52;

struct Allocator {
  void* (*allocate)(std::size_t);
  void (*release)(void*);
};

struct Counters {
  std::uint64_t allocCount;
  std::uint64_t allocFailCount;
  std::uint64_t freeCount;
  std::uint64_t freeFailCount;
  std::uint64_t allocMemTotal;
  std::uint64_t freeMemTotal;
};

// Sets the allocator of the records (the first call wins; later calls change nothing and
// return false). Until one is set, adding a record fails.
bool setAllocator(Allocator allocator);
bool hasAllocator();

// Records a block at the tail (the file name as kFileNameSize says). False when no record could be allocated (nothing changes).
// O(1) amortised.
bool addRecord(const void* address, std::uint32_t size, const char* file, int line);
// Forgets the first record of the address and adds its size to the free total. False when
// there is none. O(1) amortised.
bool removeRecord(const void* address);
// Forgets every record; the counters stay.
void clearRecords();

enum class Count { kAlloc, kAllocFail, kFree, kFreeFail };
void count(Count which);
Counters counters();
// Number of records (for tests and the benchmark).
std::size_t recordCount();

// The available-memory query of the host, or null when the host provides none.
using AvailableMemory = std::uint64_t (*)(std::uint64_t);
AvailableMemory hostAvailableMemory();

// Writes the report to `path`, opened without following a symbolic link, and its summary
// to `summaryFd` too (none when it is negative). `now` is the cycle count the ages are
// measured against. Allocates nothing. Returns close()'s result, or -1 when the file cannot
// be created.
int writeReport(const char* path, std::uint64_t now, int summaryFd);

// The cycle counter of the calling core.
std::uint64_t cycleCount();

}  // namespace heapwatch
