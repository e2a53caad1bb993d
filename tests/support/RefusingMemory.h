#pragma once
// Test helper: a memory service that refuses every block of one size (the message, record
// or context whose allocation a test makes fail) and hands every other request to the
// production service.
//
//   enbtest::RefusingMemory memory(sizeof(LCMRemoteMessage));
//   GBL::ScopedOverride scarce(SysMemory::MemoryInterface::get(), memory);

#include <cstddef>
#include <cstdint>

#include "framework/system/memory/SysMemory.h"

namespace enbtest {

class RefusingMemory : public SysMemory::MemoryBase {
 public:
  explicit RefusingMemory(std::size_t refused) : refused_(refused) {}
  void* poolAlloc(std::size_t size) override { return size == refused_ ? nullptr : real().poolAlloc(size); }
  void poolFree(void* mem) override { real().poolFree(mem); }
  std::uint32_t poolCount() override { return real().poolCount(); }

 private:
  static SysMemory::MemoryBase& real() { return SysMemory::MemoryInterface::implementation(); }
  std::size_t refused_;
};

}  // namespace enbtest
