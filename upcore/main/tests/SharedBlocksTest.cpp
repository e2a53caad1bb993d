// The named blocks upcore finds in the arena: one smaller than its layout is refused with a
// line, as cellcore refuses one, and none of its bytes is read or written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "application/stacks/cavium/stats/StatsBlocks.h"
#include "platform/octeon/Arena.h"
#include "platform/octeon/Cvmx.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/main/Stats.h"
#include "upcore/testing/Lines.h"

namespace {

using namespace upcore;

class SharedBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(arena_.ok()); }
  // A block `name` of `size` bytes made by another program, every byte 0x5A.
  unsigned char* madeElsewhere(const char* name, std::uint64_t size) {
    auto* b = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(size, 8, name));
    if (b != nullptr) std::memset(b, 0x5A, size);
    return b;
  }
  static bool untouched(const unsigned char* b, std::uint64_t size) {
    for (std::uint64_t i = 0; i < size; ++i)
      if (b[i] != 0x5A) return false;
    return true;
  }
  octeon::testing::ScopedArena arena_{64ull << 20};
  upcoretest::Lines lines_;
};

// Every block upcore finds, one byte short of its layout and exactly its layout: the short one
// is not used (null, its line, its bytes as they were), the whole one is found as it stands.
TEST_F(SharedBlocksTest, AFoundBlockSmallerThanItsLayoutIsRefusedWithItsLine) {
  const struct {
    const char* name;
    std::uint64_t layout;
  } blocks[] = {
      {"ENB_STATS_SHM", kEnbStatsBytes},           {"ENB_PERF_STATS_SHM", kPerfStatsBytes},
      {L2Stats::Blocks::kCore1StartName, L2Stats::Blocks::kCore1StartBytes},
      {"PDCP_STQ_BPOOL_SHM", pool::kDescriptorBytes}, {"RLC_SDU_POOL", pool::kDescriptorBytes},
      {"RLC_SDU_POOL_FREE", dlq::kSduFreeBytes},
  };
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.name);
    const std::string shortName = std::string(b.name) + "_SHORT";
    unsigned char* shortBlock = madeElsewhere(shortName.c_str(), b.layout - 1);
    ASSERT_NE(shortBlock, nullptr);
    lines_.clear();
    bool created = true;
    EXPECT_EQ(findOrCreateBlock(shortName.c_str(), b.layout, true, "test", __func__, __LINE__, &created), nullptr);
    EXPECT_FALSE(created);
    EXPECT_EQ(findBlock(shortName.c_str(), b.layout), nullptr);
    EXPECT_EQ(lines_.count(shortName + " holds " + std::to_string(b.layout - 1) + " bytes, " + std::to_string(b.layout) +
                           " needed: not used\n"),
              2u)
        << ::testing::PrintToString(lines_.all());
    EXPECT_TRUE(untouched(shortBlock, b.layout - 1)) << "not even zero-filled";

    unsigned char* whole = madeElsewhere(b.name, b.layout);
    ASSERT_NE(whole, nullptr);
    lines_.clear();
    EXPECT_EQ(findOrCreateBlock(b.name, b.layout, true, "test", __func__, __LINE__, &created), whole);
    EXPECT_FALSE(created);
    EXPECT_EQ(findBlock(b.name, b.layout), whole);
    EXPECT_TRUE(lines_.all().empty()) << ::testing::PrintToString(lines_.all());
    EXPECT_TRUE(untouched(whole, b.layout)) << "a block found keeps its contents";
  }
}

// A block too small is told at each of the first sixteen look-ups (the start-up steps that
// find it), at once; the next one within the second (the clock standing still here) is not.
std::uint64_t standingClock() { return 7000000000ull; }

TEST_F(SharedBlocksTest, TheFirstSixteenLookUpsOfABlockTooSmallAreEachTold) {
  ASSERT_NE(madeElsewhere("RLC_SDU_POOL", pool::kDescriptorBytes - 1), nullptr);
  lines_.clear();
  setMonotonicClock(standingClock);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(findBlock("RLC_SDU_POOL", pool::kDescriptorBytes), nullptr);
  setMonotonicClock(nullptr);
  EXPECT_EQ(lines_.count("RLC_SDU_POOL holds " + std::to_string(pool::kDescriptorBytes - 1) + " bytes, " +
                         std::to_string(pool::kDescriptorBytes) + " needed: not used\n"),
            16u)
      << ::testing::PrintToString(lines_.all());
  EXPECT_EQ(lines_.all().size(), 16u) << ::testing::PrintToString(lines_.all());
}

// A block made over bytes an earlier boot left: zero-filled when asked, else as they were (its
// owner writes it whole).
TEST_F(SharedBlocksTest, ABlockMadeOverOldBytesIsZeroFilledOnlyWhenAsked) {
  for (const bool zeroFill : {true, false}) {
    SCOPED_TRACE(zeroFill ? "zero-filled" : "as it was");
    unsigned char* next = octeon::arenaBase() + (octeon::arenaSize() - cvmx_bootmem_available_mem(0));
    std::memset(next, 0x5A, 4096 + 64);
    bool created = false;
    unsigned char* b = findOrCreateBlock(zeroFill ? "ZERO_FILLED" : "AS_IT_WAS", 4096, zeroFill, "test", __func__, __LINE__,
                                         &created);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(created);
    ASSERT_GE(b, next);
    ASSERT_LE(b, next + 64);
    EXPECT_EQ(std::count(b, b + 4096, zeroFill ? 0 : 0x5A), 4096);
  }
}

// A block the arena has no room for is not made: null, and nothing said to be created.
TEST_F(SharedBlocksTest, ABlockTheArenaHasNoRoomForIsNotMade) {
  for (const bool zeroFill : {true, false}) {
    SCOPED_TRACE(zeroFill ? "to be zero-filled" : "as it is");
    bool created = true;
    EXPECT_EQ(findOrCreateBlock("BEYOND_THE_ARENA", octeon::arenaSize() + 4096, zeroFill, "test", __func__, __LINE__, &created),
              nullptr);
    EXPECT_FALSE(created);
    EXPECT_EQ(cvmx_bootmem_find_named_block("BEYOND_THE_ARENA"), nullptr);
  }
}

// The start count's block of 0 to 7 bytes (cellcore, which reads 8, refuses it too): no count
// is read from or written into it, and the start says cellcore cannot tell it from the last.
TEST_F(SharedBlocksTest, AStartCountBlockTooSmallForTheCountIsNeitherReadNorWritten) {
  namespace B = L2Stats::Blocks;
  unsigned char* start = madeElsewhere(B::kCore1StartName, 3);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(countStart(), 0u);
  EXPECT_TRUE(untouched(start, 3));
  EXPECT_TRUE(lines_.has("CORE1_START_SHM holds 3 bytes, 8 needed: not used\n")) << ::testing::PrintToString(lines_.all());
  EXPECT_TRUE(lines_.has("[countStart] ERROR in allocating SHM CORE1_START_SHM: cellcore does not tell this start from the last\n"));
}

// One of the size both programs read is counted in: one more each start.
TEST_F(SharedBlocksTest, AStartCountBlockOfItsSizeCountsEachStart) {
  namespace B = L2Stats::Blocks;
  unsigned char* start = madeElsewhere(B::kCore1StartName, B::kCore1StartBytes);
  ASSERT_NE(start, nullptr);
  octeon::storeBe32(start + B::kCore1StartCount, 41);
  EXPECT_EQ(countStart(), 42u);
  EXPECT_EQ(countStart(), 43u);
  EXPECT_EQ(octeon::loadBe32(start + B::kCore1StartCount), 43u);
}

}  // namespace

// The start count at each value an earlier start can leave: one more, with its line; the
// count after 4294967295 is 1, since 0 reads as no upcore started yet; a block not there yet
// is made and counts the first start.
TEST(StartCountTest, EachStartCountsOneMoreAndNeverZero) {
  namespace B = L2Stats::Blocks;
  struct Case {
    bool found;
    std::uint32_t left, counted;
  };
  const Case cases[] = {
      {false, 0, 1}, {true, 0, 1}, {true, 1, 2}, {true, 0xFFFFFFFEu, 0xFFFFFFFFu}, {true, 0xFFFFFFFFu, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    octeon::testing::ScopedArena arena(64ull << 20);
    ASSERT_TRUE(arena.ok());
    if (c.found) {
      auto* block = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(B::kCore1StartBytes, 8, B::kCore1StartName));
      ASSERT_NE(block, nullptr);
      octeon::storeBe32(block + B::kCore1StartCount, c.left);
    }
    upcoretest::Lines lines;
    EXPECT_EQ(countStart(), c.counted);
    const unsigned char* block = static_cast<const unsigned char*>(findBlock(B::kCore1StartName, B::kCore1StartBytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(octeon::loadBe32(block + B::kCore1StartCount), c.counted);
    EXPECT_EQ(lines.count("upcore start " + std::to_string(c.counted) + "\n"), 1u) << ::testing::PrintToString(lines.all());
  }
}
