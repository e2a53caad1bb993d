#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "framework/system/memory/SysMemory.h"

// A refused allocation must come back as null, also under AddressSanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

SysMemory::MemoryBase& memory() { return *SysMemory::MemoryInterface::get().getBase(); }

TEST(MemoryService, CountsEveryBlockUntilItIsFreed) {
  std::uint32_t start = memory().poolCount();
  void* a = memory().poolAlloc(16);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(memory().poolCount(), start + 1);
  void* zero = memory().poolAlloc(0);
  EXPECT_EQ(memory().poolCount(), start + 1 + (zero != nullptr ? 1 : 0));
  memory().poolFree(zero);
  memory().poolFree(a);
  EXPECT_EQ(memory().poolCount(), start);
}

TEST(MemoryService, FreeOfNullChangesNothing) {
  std::uint32_t start = memory().poolCount();
  memory().poolFree(nullptr);
  EXPECT_EQ(memory().poolCount(), start);
}

TEST(MemoryService, RefusedAllocationIsNullAndUncounted) {
  std::uint32_t start = memory().poolCount();
  void* huge = memory().poolAlloc(SIZE_MAX - 4096);
  EXPECT_EQ(huge, nullptr);
  EXPECT_EQ(memory().poolCount(), start);
}

TEST(MemoryService, ConcurrentAllocationsNeverLoseACount) {
  std::uint32_t start = memory().poolCount();
  constexpr int kThreads = 16;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      std::vector<void*> held;
      for (int i = 0; i < kRounds; ++i) {
        held.push_back(memory().poolAlloc(static_cast<std::size_t>(8 + i % 64)));
        if (held.size() == 32) {
          for (void* p : held) memory().poolFree(p);
          held.clear();
        }
      }
      for (void* p : held) memory().poolFree(p);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(memory().poolCount(), start);
}

}  // namespace
