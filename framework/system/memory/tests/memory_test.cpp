/*
 * Checks the memory service through its interface: the block count must follow the pointers handed
 * out and given back. The count is process-wide, so each test reads it first and compares with
 * that value, not with zero. The threaded tests join their threads before the last read, because
 * poolCount() can be off while others allocate or free.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "framework/system/memory/SysMemory.h"

// A refused allocation must come back as null, also under AddressSanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
// ThreadSanitizer's runtime takes its defaults from this function; without the option it would end
// the process on the huge requests below.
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
  // Leaves room for the 16-byte header, so the size check passes it on and malloc itself refuses.
  void* huge = memory().poolAlloc(SIZE_MAX - 4096);
  EXPECT_EQ(huge, nullptr);
  EXPECT_EQ(memory().poolCount(), start);
}

TEST(MemoryService, ASizeThatLeavesNoRoomForTheBlockHeaderIsRefused) {
  std::uint32_t start = memory().poolCount();
  // The first three exceed SIZE_MAX - 16 and are refused before malloc; the last passes that check
  // and asks malloc for exactly SIZE_MAX bytes.
  for (std::size_t size : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - 15, SIZE_MAX - 16}) {
    EXPECT_EQ(memory().poolAlloc(size), nullptr) << size;
  }
  EXPECT_EQ(memory().poolCount(), start);
}

// Blocks made on one thread and freed on another (a message's life) are counted once and
// handed out again without ever being handed to two owners at once: every live block keeps
// the pattern its owner wrote.
TEST(MemoryService, BlocksFreedByAnotherThreadComeBackWholeAndCounted) {
  std::uint32_t start = memory().poolCount();
  constexpr int kRounds = 40;
  constexpr int kPerRound = 500;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<unsigned char*> made(kPerRound);
    std::thread producer([&] {
      for (int i = 0; i < kPerRound; ++i) {
        // Mixes recycled and direct blocks: i = 27 gives 1000 bytes, i = 28 gives 1037, above the
        // 1024 limit.
        std::size_t size = 1 + static_cast<std::size_t>((i * 37) % 1500);
        made[i] = static_cast<unsigned char*>(memory().poolAlloc(size));
        ASSERT_NE(made[i], nullptr);
        std::fill(made[i], made[i] + size, static_cast<unsigned char>(i));
      }
    });
    producer.join();
    std::thread consumer([&] {
      for (int i = 0; i < kPerRound; ++i) {
        std::size_t size = 1 + static_cast<std::size_t>((i * 37) % 1500);
        for (std::size_t k = 0; k < size; ++k) ASSERT_EQ(made[i][k], static_cast<unsigned char>(i)) << i;
        memory().poolFree(made[i]);
      }
    });
    consumer.join();
  }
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
      // 20000 is 625 times 32, so nothing is left here unless those numbers change.
      for (void* p : held) memory().poolFree(p);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(memory().poolCount(), start);
}

}  // namespace
