#include <atomic>
#include <cstdlib>

#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"

namespace SysMemory {
namespace {

// Blocks handed out by poolAlloc() and not yet given back. Sequentially consistent
// read-modify-writes give the full barriers around each change.
std::atomic<std::int32_t> blocksInUse{0};

constexpr auto kLog = LoggingUtils::LOG_FRM_MEM;

}  // namespace

MemoryProd::MemoryProd() {
  // Build the logging service first so that it outlives this one at exit.
  LoggingUtils::LoggingUtilsInterface::get();
  ENB_LOG_INFO(kLog, "Support for atomics is enabled");
  blocksInUse.store(0, std::memory_order_seq_cst);
}

void* MemoryProd::poolAlloc(std::size_t size) {
  ENB_LOG_ENTER(kLog, "size = %zu", size);
  void* mem = std::malloc(size);
  if (mem != nullptr) blocksInUse.fetch_add(1, std::memory_order_seq_cst);
  ENB_LOG_EXIT(kLog, "mem = %p", mem);
  return mem;
}

void MemoryProd::poolFree(void* mem) {
  ENB_LOG_ENTER(kLog, "mem = %p", mem);
  if (mem != nullptr) {
    blocksInUse.fetch_sub(1, std::memory_order_seq_cst);
    std::free(mem);
  }
  ENB_LOG_EXIT(kLog, "void");
}

std::uint32_t MemoryProd::poolCount() {
  ENB_LOG_ENTER(kLog, "void");
  return static_cast<std::uint32_t>(blocksInUse.load(std::memory_order_relaxed));
}

}  // namespace SysMemory
