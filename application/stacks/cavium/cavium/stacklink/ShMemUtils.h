#pragma once
// Named shared-memory block utilities: the one service through which modules find a named
// block, or create it when missing. On platform type 4 blocks come from the memory-block
// allocator's pools; on every other platform from the boot-memory named blocks. The
// platform is read again on every call.
//
// findMemBlock gives a record whose first field (u64 BE) is the block's address and whose
// second (u64 BE) is its size; convert the address with cvmx_phys_to_ptr.

#include <cstdint>

#include "framework/common/GblBase.h"

namespace Cavium {

class ShMemUtilsBase : public GBL::Base {
 public:
  // Prepares the allocator on platform type 4 (100 MiB unit, 1 GiB, 1 sector). RESULT_SUCCESS
  // when the platform record could be read (and on type 4 the allocator initialised).
  virtual GBL::CmnResult initMemBlocks() = 0;
  // The record of the block `name`, or null (absent, or the platform record unreadable).
  virtual const unsigned char* findMemBlock(const char* name) = 0;
  // A new block of `size` bytes named `name` (on type 4 the existing one of that name), or
  // null. `alignment` is honoured only off type 4.
  virtual void* allocateMemBlock(unsigned long size, unsigned int alignment, const char* name) = 0;
};

class ShMemUtilsProd : public ShMemUtilsBase {
 public:
  GBL::CmnResult initMemBlocks() override;
  const unsigned char* findMemBlock(const char* name) override;
  void* allocateMemBlock(unsigned long size, unsigned int alignment, const char* name) override;
};

class ShMemUtilsInterface final : public GBL::Facade<ShMemUtilsInterface, ShMemUtilsBase, ShMemUtilsProd> {
 public:
  using Facade::Facade;
  virtual GBL::CmnResult initMemBlocks() { return getBase()->initMemBlocks(); }
  virtual const unsigned char* findMemBlock(const char* name) { return getBase()->findMemBlock(name); }
  virtual void* allocateMemBlock(unsigned long size, unsigned int alignment, const char* name) {
    return getBase()->allocateMemBlock(size, alignment, name);
  }
};

// The block's address from a findMemBlock record (null for a null record).
void* memBlockAddress(const unsigned char* record);
// The block's size from a findMemBlock record (0 for a null record).
std::uint64_t memBlockSize(const unsigned char* record);

}  // namespace Cavium
