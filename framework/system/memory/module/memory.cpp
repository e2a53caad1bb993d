#include <atomic>
#include <cstdlib>

#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"

namespace SysMemory {
namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_MEM;

// The block count is kept in several counters, each on its own cache line, and each thread
// changes only the one it was given: threads allocating at the same time then never fight
// over one cache line. A block may be freed by another thread than the one that allocated it,
// so single counters can go below zero; their sum is the number of blocks in use.
constexpr unsigned kCounters = 64;

struct alignas(64) BlockCounter {
  std::atomic<std::int32_t> blocks{0};
};

BlockCounter counters[kCounters];
std::atomic<unsigned> nextCounter{0};

BlockCounter& myCounter() {
  thread_local BlockCounter& mine = counters[nextCounter.fetch_add(1, std::memory_order_relaxed) % kCounters];
  return mine;
}

}  // namespace

MemoryProd::MemoryProd() {
  // Build the logging service first so that it outlives this one at exit.
  LoggingUtils::LoggingUtilsInterface::get();
  ENB_LOG_INFO(kLog, "Support for atomics is enabled");
  for (auto& c : counters) c.blocks.store(0, std::memory_order_seq_cst);
}

void* MemoryProd::poolAlloc(std::size_t size) {
  // One level check for both trace lines: this is on every message path.
  const bool trace = LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_DEBUG);
  if (trace) ENB_LOG_ENTER(kLog, "size = %zu", size);
  void* mem = std::malloc(size);
  if (mem != nullptr) myCounter().blocks.fetch_add(1, std::memory_order_seq_cst);
  if (trace) ENB_LOG_EXIT(kLog, "mem = %p", mem);
  return mem;
}

void MemoryProd::poolFree(void* mem) {
  const bool trace = LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_DEBUG);
  if (trace) ENB_LOG_ENTER(kLog, "mem = %p", mem);
  if (mem != nullptr) {
    myCounter().blocks.fetch_sub(1, std::memory_order_seq_cst);
    std::free(mem);
  }
  if (trace) ENB_LOG_EXIT(kLog, "void");
}

std::uint32_t MemoryProd::poolCount() {
  ENB_LOG_ENTER(kLog, "void");
  std::int32_t sum = 0;
  for (auto& c : counters) sum += c.blocks.load(std::memory_order_seq_cst);
  // Read while other threads allocate and free, the sum can be off by the changes made during
  // the read, and so dip below zero for an instant: that reads as none in use.
  return sum < 0 ? 0u : static_cast<std::uint32_t>(sum);
}

}  // namespace SysMemory
