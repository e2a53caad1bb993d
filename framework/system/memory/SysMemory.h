#pragma once
// Memory service: the one place where the framework and the modules obtain and release heap
// blocks (messages, payload copies, queue and list nodes, copied texts). Blocks come from the
// C library allocator; the service keeps one process-wide count of the blocks in use, which
// poolCount() reports for diagnostics.
//
//   void* p = SysMemory::MemoryInterface::get().getBase()->poolAlloc(16);
//   ...
//   SysMemory::MemoryInterface::get().getBase()->poolFree(p);
//
// A block from poolAlloc() must be released with poolFree() and with nothing else, and a
// block obtained elsewhere must never be passed to poolFree(), or the count goes wrong.

#include <cstddef>
#include <cstdint>

#include "framework/common/GblBase.h"

namespace SysMemory {

// Abstract memory service. Every operation may be called from any thread at any time.
class MemoryBase : public GBL::Base {
 public:
  // A new uninitialised block of at least `size` bytes (0 included: the C library decides),
  // owned by the caller until poolFree(). Null when the C library has no memory; the count
  // is then unchanged. Never logs a failure: callers report their own.
  virtual void* poolAlloc(std::size_t size) = 0;
  // Releases a block from poolAlloc(). Null changes nothing. Can't fail.
  virtual void poolFree(void* mem) = 0;
  // The number of blocks handed out and not yet given back, as read at this moment.
  virtual std::uint32_t poolCount() = 0;
};

// Production implementation over malloc/free with per-thread block caches and per-thread
// counters (each written only by its thread). The count is process-wide (not a member); the
// constructor resets it to 0.
class MemoryProd : public MemoryBase {
 public:
  MemoryProd();
  ~MemoryProd() override = default;
  void* poolAlloc(std::size_t size) override;
  void poolFree(void* mem) override;
  std::uint32_t poolCount() override;
};

class MemoryInterface final : public GBL::Facade<MemoryInterface, MemoryBase, MemoryProd> {
 public:
  using Facade::Facade;
};

}  // namespace SysMemory
