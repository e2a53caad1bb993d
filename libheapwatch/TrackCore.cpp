// The tracking core: records in a doubly linked list (allocation order) and a hash index by
// address with chains, both under one lock. Records and the index come from the allocator
// the front end sets, so the core never calls malloc itself.

#include "libheapwatch/TrackCore.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace heapwatch {
namespace {

struct Record {
  std::uint64_t address;
  std::uint32_t size;
  char file[kFileNameSize];
  std::int32_t line;
  std::uint64_t cycle;
  std::uint64_t sequence;  // allocation order among records of one address
  Record* next;            // allocation order
  Record* prev;
  Record* chain;           // index bucket
};

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
Allocator alloc{nullptr, nullptr};
Record* head = nullptr;
Record* tail = nullptr;
Record** buckets = nullptr;
std::size_t bucketCount = 0;  // a power of two, or 0 before the first record
std::size_t records = 0;
std::uint64_t nextSequence = 0;
Counters totals{};

class Guard {
 public:
  Guard() { pthread_mutex_lock(&lock); }
  ~Guard() { pthread_mutex_unlock(&lock); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

std::size_t bucketOf(std::uint64_t address, std::size_t countOfBuckets) {
  // Blocks are at least 16-byte aligned; mix the rest so neighbours spread.
  std::uint64_t h = (address >> 4) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> 32) & (countOfBuckets - 1);
}

// Doubles the index when it holds more records than buckets. A failed allocation keeps the
// old index: lookups stay correct, only longer.
void growIndexIfFull() {
  if (records < bucketCount) return;
  std::size_t newCount = bucketCount == 0 ? 1024 : bucketCount * 2;
  auto** fresh = static_cast<Record**>(alloc.allocate(newCount * sizeof(Record*)));
  if (fresh == nullptr) return;
  std::memset(fresh, 0, newCount * sizeof(Record*));
  for (Record* r = head; r != nullptr; r = r->next) {
    std::size_t b = bucketOf(r->address, newCount);
    r->chain = fresh[b];
    fresh[b] = r;
  }
  if (buckets != nullptr) alloc.release(buckets);
  buckets = fresh;
  bucketCount = newCount;
}

void unlinkRecord(Record* r) {
  Record** link = &buckets[bucketOf(r->address, bucketCount)];
  while (*link != r) link = &(*link)->chain;
  *link = r->chain;
  (r->prev != nullptr ? r->prev->next : head) = r->next;
  (r->next != nullptr ? r->next->prev : tail) = r->prev;
  --records;
}

// A small output buffer on the stack that goes to one or two descriptors with write(2):
// the report must not allocate (in the preload object malloc is the tracked function).
class Out {
 public:
  Out(int fd, int copyFd) : fd_(fd), copy_(copyFd) {}
  ~Out() { flush(); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  void text(const char* s) { append(s, std::strlen(s)); }
  template <typename... A>
  void format(const char* fmt, A... args) {
    char line[256];
    int n = std::snprintf(line, sizeof line, fmt, args...);
    if (n < 0) return;
    append(line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
  }
  void dashes(int n) {
    char line[80];
    std::memset(line, '-', static_cast<std::size_t>(n));
    line[n] = '\n';
    append(line, static_cast<std::size_t>(n) + 1);
  }
  void flush() {
    writeAll(fd_, buf_, used_);
    if (copy_ >= 0) writeAll(copy_, buf_, used_);
    used_ = 0;
  }

 private:
  void append(const char* s, std::size_t n) {
    if (used_ + n > sizeof buf_) flush();
    if (n > sizeof buf_) {
      writeAll(fd_, s, n);
      if (copy_ >= 0) writeAll(copy_, s, n);
      return;
    }
    std::memcpy(buf_ + used_, s, n);
    used_ += n;
  }
  static void writeAll(int fd, const char* s, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd, s, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      s += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  int fd_;
  int copy_;
  char buf_[4096];
  std::size_t used_ = 0;
};

void writeSummary(Out& out, const Counters& c) {
  out.dashes(76);
  out.text("\t                             Memory Leak Summary                          \n");
  out.dashes(76);
  out.format("Alloc Count\t\t: %llu \n", static_cast<unsigned long long>(c.allocCount));
  out.format("Alloc Fail Count\t: %llu \n", static_cast<unsigned long long>(c.allocFailCount));
  out.format("Free Count\t\t: %llu \n", static_cast<unsigned long long>(c.freeCount));
  out.format("Free Fail Count\t\t: %llu \n", static_cast<unsigned long long>(c.freeFailCount));
  out.format("Alloc Mem Total\t\t: %llu \n", static_cast<unsigned long long>(c.allocMemTotal));
  out.format("Free Mem Total\t\t: %llu \n", static_cast<unsigned long long>(c.freeMemTotal));
}

void writeFreeMemory(Out& out, AvailableMemory available, std::uint64_t minimumBlock) {
  if (available == nullptr) {
    out.format("\nREM MEM (%llu): not available: the host provides no cvmx_bootmem_available_mem\n",
               static_cast<unsigned long long>(minimumBlock));
    return;
  }
  out.format("\nREM MEM (%llu): %ld\n", static_cast<unsigned long long>(minimumBlock),
             static_cast<long>(available(minimumBlock)));
}

// Copies `file` into a record's name (null means ""). A name that does not fit keeps its
// end, where the file's own name is, behind a "..." that marks the cut.
void keepFileName(char (&name)[kFileNameSize], const char* file) {
  constexpr std::size_t kRoom = kFileNameSize - 1;
  constexpr char kCut[] = "...";
  constexpr std::size_t kCutLength = sizeof kCut - 1;
  std::size_t length = file == nullptr ? 0 : std::strlen(file);
  if (length <= kRoom) {
    std::memcpy(name, file == nullptr ? "" : file, length);
    name[length] = '\0';
    return;
  }
  std::memcpy(name, kCut, kCutLength);
  std::memcpy(name + kCutLength, file + length - (kRoom - kCutLength), kRoom - kCutLength);
  name[kRoom] = '\0';
}

}  // namespace

bool setAllocator(Allocator allocator) {
  Guard g;
  if (alloc.allocate != nullptr || allocator.allocate == nullptr || allocator.release == nullptr) return false;
  alloc = allocator;
  return true;
}

bool hasAllocator() {
  Guard g;
  return alloc.allocate != nullptr;
}

bool addRecord(const void* address, std::uint32_t size, const char* file, int line) {
  Guard g;
  if (alloc.allocate == nullptr) return false;
  growIndexIfFull();
  if (bucketCount == 0) return false;
  auto* r = static_cast<Record*>(alloc.allocate(sizeof(Record)));
  if (r == nullptr) return false;
  r->address = reinterpret_cast<std::uintptr_t>(address);
  r->size = size;
  keepFileName(r->file, file);
  r->line = line;
  r->cycle = cycleCount();
  r->sequence = nextSequence++;
  r->next = nullptr;
  r->prev = tail;
  (tail != nullptr ? tail->next : head) = r;
  tail = r;
  std::size_t b = bucketOf(r->address, bucketCount);
  r->chain = buckets[b];
  buckets[b] = r;
  ++records;
  totals.allocMemTotal += size;
  return true;
}

bool removeRecord(const void* address) {
  Guard g;
  if (bucketCount == 0) return false;
  auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
  Record* first = nullptr;
  for (Record* r = buckets[bucketOf(key, bucketCount)]; r != nullptr; r = r->chain) {
    if (r->address == key && (first == nullptr || r->sequence < first->sequence)) first = r;
  }
  if (first == nullptr) return false;
  totals.freeMemTotal += first->size;
  unlinkRecord(first);
  alloc.release(first);
  return true;
}

void clearRecords() {
  Guard g;
  while (head != nullptr) {
    Record* r = head;
    unlinkRecord(r);
    alloc.release(r);
  }
}

void count(Count which) {
  Guard g;
  switch (which) {
    case Count::kAlloc: ++totals.allocCount; break;
    case Count::kAllocFail: ++totals.allocFailCount; break;
    case Count::kFree: ++totals.freeCount; break;
    case Count::kFreeFail: ++totals.freeFailCount; break;
  }
}

Counters counters() {
  Guard g;
  return totals;
}

std::size_t recordCount() {
  Guard g;
  return records;
}

AvailableMemory hostAvailableMemory() {
  // The C name first; a host built with the platform's C++ declaration exports the
  // mangled one.
  void* symbol = dlsym(RTLD_DEFAULT, "cvmx_bootmem_available_mem");
  if (symbol == nullptr) symbol = dlsym(RTLD_DEFAULT, "_Z26cvmx_bootmem_available_memm");
  return reinterpret_cast<AvailableMemory>(symbol);
}

int writeReport(const char* path, std::uint64_t now, int summaryFd) {
  AvailableMemory available = hostAvailableMemory();
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  {
    Guard g;
    {
      Out both(fd, summaryFd);
      writeSummary(both, totals);
    }
    {
      Out screen(summaryFd, -1);
      screen.text("\n");
    }
    Out file(fd, -1);
    file.dashes(76);
    file.format("%-32s %-6s %-12s %-12s %-16s\n", "File", "Line", "Address", "Size(bytes)", "Alloc cycle");
    file.dashes(76);
    for (Record* r = head; r != nullptr; r = r->next) {
      file.format("%-32s ", r->file);
      file.format("%-6d ", r->line);
      file.format("%-12p ", reinterpret_cast<void*>(static_cast<std::uintptr_t>(r->address)));
      file.format("%-12u ", r->size);
      file.format("%-16lld \n", static_cast<long long>(now - r->cycle));
    }
    file.flush();
    Out(fd, summaryFd).dashes(75);
    writeFreeMemory(file, available, 8);
    writeFreeMemory(file, available, 1);
  }
  return ::close(fd);
}

std::uint64_t cycleCount() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
#endif
}

}  // namespace heapwatch
