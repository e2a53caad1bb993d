#include <sched.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"

namespace SysMemory {
namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_MEM;

// ---- the block count ---------------------------------------------------------------------
// Each thread counts its own allocations and releases in a counter only it writes (a plain
// load and store, no locked instruction); a block freed by another thread than the one that
// allocated it makes one counter go down and another up, so single counters may go below
// zero and only the sum means something. A thread that ends adds its counter to `retired`.

struct ThreadCount;

struct CountRegistry {
  std::mutex lock;
  std::vector<ThreadCount*> live;
  std::atomic<std::int64_t> retired{0};
};

// Never destroyed: threads may end after the static objects are gone.
CountRegistry& registry() {
  static CountRegistry* r = new CountRegistry();
  return *r;
}

struct ThreadCount {
  std::atomic<std::int64_t> blocks{0};
  ThreadCount() {
    std::lock_guard<std::mutex> hold(registry().lock);
    registry().live.push_back(this);
  }
  ~ThreadCount() {
    CountRegistry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.retired.fetch_add(blocks.load(std::memory_order_relaxed), std::memory_order_relaxed);
    for (auto& t : r.live) {
      if (t == this) {
        t = r.live.back();
        r.live.pop_back();
        break;
      }
    }
  }
  void add(std::int64_t n) { blocks.store(blocks.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
};

thread_local bool tCountGone = false;
struct CountHolder {
  ThreadCount count;
  ~CountHolder() { tCountGone = true; }
};
thread_local CountHolder tCount;

void countBlocks(std::int64_t n) {
  if (__builtin_expect(tCountGone, 0)) {
    registry().retired.fetch_add(n, std::memory_order_relaxed);  // this thread is ending
  } else {
    tCount.count.add(n);
  }
}

// ---- recycled blocks -------------------------------------------------------------------
// Blocks of up to 1 KiB (five size classes) are kept for reuse: each thread keeps up to 64
// of a class, and threads trade batches of 32 through a shared depot. A message allocated by
// one thread and freed by another then goes back to its producer in batches, without either
// thread taking the C library's arena lock per block. Every block carries a 16-byte header
// naming its class (or none: sizes above 1 KiB go straight to the C library). The sanitizer
// build keeps no blocks, so that it sees every use after release.

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecycle = false;
#else
constexpr bool kRecycle = true;
#endif

constexpr std::size_t kClassSize[] = {64, 128, 256, 512, 1024};
constexpr unsigned kClasses = sizeof(kClassSize) / sizeof(kClassSize[0]);
constexpr std::uint32_t kDirect = 0xFFFFFFFFu;  // header class of a block not recycled
constexpr unsigned kThreadKeeps = 64;
constexpr unsigned kBatch = 32;
constexpr std::size_t kDepotKeeps = 4096;  // blocks per class; beyond, back to the C library

struct alignas(16) Header {
  std::uint32_t sizeClass;
  std::uint32_t unused[3];
};
static_assert(sizeof(Header) == 16, "blocks stay 16-byte aligned");

std::uint32_t classOf(std::size_t size) {
  for (std::uint32_t c = 0; c < kClasses; ++c) {
    if (size <= kClassSize[c]) return c;
  }
  return kDirect;
}

void* fromLibrary(std::uint32_t sizeClass, std::size_t size) {
  if (size > SIZE_MAX - sizeof(Header)) return nullptr;  // the header would wrap the size
  auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + (sizeClass == kDirect ? size : kClassSize[sizeClass])));
  if (h == nullptr) return nullptr;
  h->sizeClass = sizeClass;
  return h + 1;
}

void toLibrary(void* mem) { std::free(static_cast<Header*>(mem) - 1); }

// The depot's lock: held only to move one batch of pointers, so a thread that finds it
// taken spins briefly (and yields the processor if the holder lost its own) instead of
// sleeping in the kernel as a mutex would.
class DepotLock {
 public:
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire)) {
      for (unsigned spins = 0; held_.load(std::memory_order_relaxed); ++spins) {
        if (spins < 256) {
          __builtin_ia32_pause();
        } else {
          sched_yield();
        }
      }
    }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

struct Depot {
  DepotLock lock;
  std::vector<void*> blocks[kClasses];
};
Depot& depot() {
  static Depot* d = [] {
    auto* made = new Depot();  // never destroyed, as the registry
    for (auto& list : made->blocks) list.reserve(kDepotKeeps);  // no allocation under the lock
    return made;
  }();
  return *d;
}

struct ThreadCache {
  void* blocks[kClasses][kThreadKeeps];
  unsigned count[kClasses] = {};

  // Takes up to a batch from the depot; false when it has none.
  bool refill(std::uint32_t c) {
    Depot& d = depot();
    std::lock_guard<DepotLock> hold(d.lock);
    std::vector<void*>& shared = d.blocks[c];
    while (!shared.empty() && count[c] < kBatch) {
      blocks[c][count[c]++] = shared.back();
      shared.pop_back();
    }
    return count[c] > 0;
  }
  // Gives a batch (or, with all = true, every block) to the depot.
  void spill(std::uint32_t c, bool all) {
    unsigned keep = all ? 0 : count[c] - kBatch;
    Depot& d = depot();
    std::lock_guard<DepotLock> hold(d.lock);
    std::vector<void*>& shared = d.blocks[c];
    while (count[c] > keep) {
      void* mem = blocks[c][--count[c]];
      if (shared.size() < kDepotKeeps) {
        shared.push_back(mem);
      } else {
        toLibrary(mem);
      }
    }
  }
  ~ThreadCache() {
    for (std::uint32_t c = 0; c < kClasses; ++c) {
      if (count[c] > 0) spill(c, true);
    }
  }
};

thread_local bool tCacheGone = false;
struct CacheHolder {
  ThreadCache cache;
  ~CacheHolder() { tCacheGone = true; }
};
thread_local CacheHolder tCache;

void* allocateBlock(std::size_t size) {
  std::uint32_t c = classOf(size);
  if (!kRecycle || c == kDirect || tCacheGone) return fromLibrary(c, size);
  ThreadCache& cache = tCache.cache;
  if (cache.count[c] == 0 && !cache.refill(c)) return fromLibrary(c, size);
  return cache.blocks[c][--cache.count[c]];
}

void releaseBlock(void* mem) {
  std::uint32_t c = (static_cast<Header*>(mem) - 1)->sizeClass;
  if (!kRecycle || c == kDirect || tCacheGone) {
    toLibrary(mem);
    return;
  }
  ThreadCache& cache = tCache.cache;
  if (cache.count[c] == kThreadKeeps) cache.spill(c, false);
  cache.blocks[c][cache.count[c]++] = mem;
}

}  // namespace

MemoryProd::MemoryProd() {
  // Build the logging service first so that it outlives this one at exit.
  LoggingUtils::LoggingUtilsInterface::get();
  ENB_LOG_INFO(kLog, "Support for atomics is enabled");
  CountRegistry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.retired.store(0, std::memory_order_relaxed);
  for (ThreadCount* t : r.live) t->blocks.store(0, std::memory_order_relaxed);
}

void* MemoryProd::poolAlloc(std::size_t size) {
  // One level check for both trace lines: this is on every message path.
  const bool trace = LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_DEBUG);
  if (trace) ENB_LOG_ENTER(kLog, "size = %zu", size);
  void* mem = allocateBlock(size);
  if (mem != nullptr) countBlocks(1);
  if (trace) ENB_LOG_EXIT(kLog, "mem = %p", mem);
  return mem;
}

void MemoryProd::poolFree(void* mem) {
  const bool trace = LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_DEBUG);
  if (trace) ENB_LOG_ENTER(kLog, "mem = %p", mem);
  if (mem != nullptr) {
    countBlocks(-1);
    releaseBlock(mem);
  }
  if (trace) ENB_LOG_EXIT(kLog, "void");
}

std::uint32_t MemoryProd::poolCount() {
  ENB_LOG_ENTER(kLog, "void");
  CountRegistry& r = registry();
  std::int64_t sum = 0;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    sum = r.retired.load(std::memory_order_relaxed);
    for (ThreadCount* t : r.live) sum += t->blocks.load(std::memory_order_relaxed);
  }
  // Read while other threads allocate and free, the sum can be off by the changes made during
  // the read, and so dip below zero for an instant: that reads as none in use.
  return sum < 0 ? 0u : static_cast<std::uint32_t>(sum);
}

}  // namespace SysMemory
