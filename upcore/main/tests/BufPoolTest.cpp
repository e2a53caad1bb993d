// Fixed-size buffer pools: the descriptor and node layout, the "two nodes always stay" rule,
// refused returns, damaged guards, and one taker with one returner on other threads and in
// other processes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/octeon/Cvmx.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "sim/l2phy/core2/Core2.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/testing/Lines.h"

namespace {

using namespace upcore;
using namespace upcore::pool;

class BufPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(arena_.ok()); }
  unsigned char* makePool(const char* name, std::uint32_t size, std::uint32_t count) {
    auto* desc = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(kDescriptorBytes, 8, name));
    EXPECT_NE(desc, nullptr);
    EXPECT_EQ(create_fixed_size_buf_pool(desc, name, size, count), 1);
    return desc;
  }
  octeon::testing::ScopedArena arena_;
  upcoretest::Lines lines_;
};

TEST_F(BufPoolTest, DescriptorAndNodesAreLaidOutBigEndianWithStoredAddresses) {
  unsigned char* d = makePool("P", 16, 3);
  std::uint64_t start = loadBe64(d + kStart);
  EXPECT_EQ(loadBe32(d + kBufferSize), 16u);
  EXPECT_EQ(loadBe32(d + kTotal), 3u);
  EXPECT_EQ(loadBe64(d + kEnd), start + 3 * 48);
  EXPECT_STREQ(reinterpret_cast<char*>(d + kName), "P");
  EXPECT_EQ(loadBe64(d + kHead), start);
  EXPECT_EQ(loadBe64(d + kTail), start + 2 * 48);
  EXPECT_EQ(loadBe32(d + kNodeCount), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    unsigned char* node = toPtr(start + 48 * i);
    const unsigned char guard[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(std::memcmp(node, guard, 4), 0);
    EXPECT_EQ(loadBe64(node + kNodeNext), i < 2 ? start + 48 * (i + 1) : 0u);
    EXPECT_EQ(loadBe64(node + kNodeBuffer), start + 48 * i + 32);
  }
}

TEST_F(BufPoolTest, PoolOfThreeHandsOutExactlyOneBuffer) {
  unsigned char* d = makePool("P", 64, 3);
  unsigned char* b = alloc_fixed_size_buf(d);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(alloc_fixed_size_buf(d), nullptr);
  EXPECT_EQ(loadBe32(d + kEmptyCount), 1u);
  EXPECT_EQ(poolFreeCount(d), 2u);
  ASSERT_EQ(free_fixed_size_buf(d, b), 1);
  EXPECT_EQ(loadBe64(d + kTail), toAddr(b - 32));
  EXPECT_EQ(poolFreeCount(d), 3u);
}

TEST_F(BufPoolTest, RefusedReturnsChangeNothing) {
  unsigned char* d = makePool("P", 64, 4);
  unsigned char* b = alloc_fixed_size_buf(d);
  unsigned char* second = alloc_fixed_size_buf(d);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(second, b + 96);
  // The buffer in front of the second node's header holds zeros: read as a node, it would pass
  // for a taken one (its next word 0), so only the offset rule keeps a header address out.
  std::memset(b, 0, 64);
  std::uint64_t start = loadBe64(d + kStart), end = loadBe64(d + kEnd);
  struct Case {
    const char* what;
    unsigned char* address;
    const char* line;
  } cases[] = {
      {"above the end", toPtr(end + 1), nullptr},
      {"below the start", toPtr(start - 1), nullptr},
      {"not a buffer start", b + 8, "Refused free of a buffer not taken from this pool"},
      {"the pool's start (the first node's header)", toPtr(start), "Refused free of a buffer not taken from this pool"},
      {"a taken node's start", second - 32, "Refused free of a buffer not taken from this pool"},
      {"its header's next word", second - 24, "Refused free of a buffer not taken from this pool"},
      {"its header's last byte", second - 1, "Refused free of a buffer not taken from this pool"},
      {"the end address", toPtr(end), "Refused free of a buffer not taken from this pool"},
      {"a free buffer", toPtr(start + 2 * 96 + 32), "Refused free of a buffer not taken from this pool"},
  };
  for (const auto& c : cases) {
    lines_.clear();
    EXPECT_EQ(free_fixed_size_buf(d, c.address), 0) << c.what;
    ASSERT_EQ(lines_.all().size(), 1u) << c.what;
    if (c.line == nullptr) {
      char text[128];
      std::snprintf(text, sizeof text, "Trying to free buffer out of range retbuf=%p\n", static_cast<void*>(c.address));
      EXPECT_EQ(lines_.all()[0], text) << c.what;
    } else {
      EXPECT_EQ(lines_.all()[0].rfind(c.line, 0), 0u) << c.what;
    }
    EXPECT_EQ(loadBe32(d + kFreeCount), 0u) << c.what;
    EXPECT_FALSE(isTakenBuffer(d, c.address)) << c.what;
  }
  EXPECT_EQ(free_fixed_size_buf(d, second), 1);
  EXPECT_EQ(loadBe32(d + kFreeCount), 1u);
  EXPECT_EQ(free_fixed_size_buf(d, b), 1);
  EXPECT_EQ(free_fixed_size_buf(d, b), 0) << "a double free is refused";
  EXPECT_EQ(loadBe32(d + kFreeCount), 2u);
  // Without a pool (one that was not made) nothing is taken, taken back or read as taken.
  EXPECT_EQ(alloc_fixed_size_buf(nullptr), nullptr);
  EXPECT_EQ(free_fixed_size_buf(nullptr, b), 0);
  EXPECT_FALSE(isTakenBuffer(nullptr, b));
}

// A buffer core 2's firmware takes by the shared format alone (head, allocCount and the node's
// next; the node's word at 4 left with whatever bytes it holds) comes back on its return, once:
// its second return is refused, whether it is still the tail or other returns came after it.
TEST_F(BufPoolTest, ABufferTakenByTheSharedFormatAloneComesBackOnce) {
  const std::uint32_t words[] = {0, 1, 0xFFFFFFFFu};
  for (const std::uint32_t word : words) {
    SCOPED_TRACE(word);
    unsigned char* d = makePool(("FW_" + std::to_string(word)).c_str(), 64, 6);
    const std::uint64_t start = loadBe64(d + kStart);
    for (unsigned i = 0; i < 6; ++i) storeBe32(toPtr(start + 96 * i) + 4, word);
    unsigned char* first = l2phy::firmwareTake(d);
    unsigned char* second = l2phy::firmwareTake(d);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(loadBe32(d + kAllocCount), 2u);
    EXPECT_TRUE(isTakenBuffer(d, first));
    EXPECT_EQ(free_fixed_size_buf(d, first), 1);
    EXPECT_FALSE(isTakenBuffer(d, first));
    lines_.clear();
    EXPECT_EQ(free_fixed_size_buf(d, first), 0) << "a second return, the buffer the tail";
    EXPECT_EQ(free_fixed_size_buf(d, second), 1);
    EXPECT_EQ(free_fixed_size_buf(d, first), 0) << "a second return, another returned after it";
    EXPECT_EQ(lines_.all().size(), 2u);
    EXPECT_EQ(loadBe32(d + kFreeCount), 2u);
    EXPECT_EQ(poolFreeCount(d), 6u);
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(loadBe32(toPtr(start + 96 * i) + 4), word) << "node " << i << "'s word at 4";
    // The buffers go round again, taken by either side.
    unsigned char* again = alloc_fixed_size_buf(d);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(free_fixed_size_buf(d, again), 1);
  }
}

// Core 2 takes by moving the head on and then clearing the taken node's next word: a take that
// read the head before core 2 moved it may find that node's next already 0. It refuses (the node
// is core 2's now); following the 0 would lose the whole list and hand the node out twice.
TEST_F(BufPoolTest, ATakeThatFindsItsHeadsNextClearedRefusesAndKeepsTheList) {
  unsigned char* d = makePool("P", 16, 5);
  const std::uint64_t head = loadBe64(d + kHead), next = loadBe64(toPtr(head) + kNodeNext);
  storeBe64(toPtr(head) + kNodeNext, 0);  // as core 2's take leaves it before upcore reads the head
  EXPECT_EQ(alloc_fixed_size_buf(d), nullptr);
  EXPECT_EQ(loadBe64(d + kHead), head) << "the list is kept";
  EXPECT_EQ(loadBe32(d + kAllocCount), 0u);
  storeBe64(toPtr(head) + kNodeNext, next);
  EXPECT_EQ(alloc_fixed_size_buf(d), toPtr(head + 32));
}

TEST_F(BufPoolTest, NodeWithDamagedGuardIsNeverHandedOut) {
  unsigned char* d = makePool("P", 8, 5);
  unsigned char* first = alloc_fixed_size_buf(d);
  ASSERT_NE(first, nullptr);
  std::memset(first + 8, 0x55, 4);  // an overrun of the first buffer hits the second node's guard
  EXPECT_EQ(alloc_fixed_size_buf(d), nullptr);
  unsigned char* third = alloc_fixed_size_buf(d);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third, first + 2 * 40);
}

TEST_F(BufPoolTest, CreationWithoutSizeOrCountBuildsNothing) {
  auto* d = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(kDescriptorBytes, 8, "P"));
  std::uint64_t before = cvmx_bootmem_available_mem(0);
  EXPECT_EQ(create_fixed_size_buf_pool(d, "P", 0, 10), 0);
  EXPECT_EQ(create_fixed_size_buf_pool(d, "P", 10, 0), 0);
  EXPECT_EQ(create_fixed_size_buf_pool(nullptr, "P", 10, 10), 0);
  EXPECT_EQ(cvmx_bootmem_available_mem(0), before);
}

// A descriptor made over the bytes an earlier pool's descriptor left there (memory an earlier
// boot left) is written whole even when no pool is built in it (nothing to build, or no room
// for its buffers): the pool hands out nothing, and takes back no buffer of the pool those
// bytes describe.
TEST_F(BufPoolTest, APoolNotBuiltOverAnEarlierDescriptorsBytesReadsNoneOfThem) {
  unsigned char* other = makePool("OTHER", 64, 4);
  unsigned char* taken = alloc_fixed_size_buf(other);
  ASSERT_NE(taken, nullptr);
  const std::uint32_t counts[] = {0, 0xFFFFFFFFu};
  for (const std::uint32_t count : counts) {
    SCOPED_TRACE(count);
    const std::string name = "OVER_OLD_BYTES_" + std::to_string(count);
    auto* d = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(kDescriptorBytes, 8, name.c_str()));
    ASSERT_NE(d, nullptr);
    std::memcpy(d, other, kDescriptorBytes);
    EXPECT_EQ(create_fixed_size_buf_pool(d, "STQ", 64, count), 0);
    EXPECT_EQ(alloc_fixed_size_buf(d), nullptr);
    EXPECT_EQ(free_fixed_size_buf(d, taken), 0);
    EXPECT_FALSE(isTakenBuffer(d, taken));
    EXPECT_EQ(poolFreeCount(d), 0u);
    EXPECT_TRUE(isTakenBuffer(other, taken));
    EXPECT_EQ(poolFreeCount(other), 3u);
  }
  EXPECT_EQ(free_fixed_size_buf(other, taken), 1);
}

// A take from a pool that holds no list (it could not be built) is refused on every packet:
// its line comes a few times, then at most once a second, not once a take.
TEST_F(BufPoolTest, TakesFromAPoolWithoutListAreSaidAFewTimesNotOnEachTake) {
  auto* d = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(kDescriptorBytes, 8, "NOT_BUILT"));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(create_fixed_size_buf_pool(d, "NOT_BUILT", 2100, 0), 0);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(alloc_fixed_size_buf(d), nullptr);
  std::size_t said = 0;
  for (const std::string& l : lines_.all()) said += l.find("MASTER LIST POOL IS NULL") != std::string::npos ? 1 : 0;
  EXPECT_GE(said, 1u);
  EXPECT_LE(said, 13u);  // three, then one a second over however long the loop took
}

// A take the pool refuses (its last two nodes stay) happens on every packet while it is short:
// the list as it stands (the buffers it has, its head and tail) is said once in 10,001 refusals
// of any pool, the empty take once in 5,000. Both counts run on over the process, so a window of
// that many refusals holds exactly one of each.
TEST_F(BufPoolTest, RefusedTakesSayTheListAsItStandsOnceInTenThousandAndOne) {
  unsigned char* d = makePool("P", 8, 4);
  ASSERT_NE(alloc_fixed_size_buf(d), nullptr);
  ASSERT_NE(alloc_fixed_size_buf(d), nullptr);
  const std::uint64_t head = loadBe64(d + kHead), tail = loadBe64(d + kTail);
  char headLine[96], tailLine[96];
  std::snprintf(headLine, sizeof headLine, "The Available List Head Address is %p \n", static_cast<void*>(toPtr(head)));
  std::snprintf(tailLine, sizeof tailLine, "The Available List Tail Address is %p \n", static_cast<void*>(toPtr(tail)));
  lines_.clear();
  for (int i = 0; i < 10001; ++i) ASSERT_EQ(alloc_fixed_size_buf(d), nullptr);
  EXPECT_EQ(loadBe32(d + kEmptyCount), 10001u);
  EXPECT_EQ(lines_.count("The Available List Count is 2 \n"), 1u);
  EXPECT_EQ(lines_.count(headLine), 1u);
  EXPECT_EQ(lines_.count(tailLine), 1u);
  lines_.clear();
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(alloc_fixed_size_buf(d), nullptr);
  EXPECT_EQ(lines_.count("listNode NULL in alloc_fixed_size_buf"), 1u);
  EXPECT_EQ(poolFreeCount(d), 2u) << "refused takes take nothing";
}

TEST_F(BufPoolTest, RestartFindsTheDescriptorAndKeepsThePool) {
  unsigned char* d = findOrCreatePool("RLC_SDU_POOL", "RLC_SDU_POOL", 2100, 10, "t", "f", "RLC SDU");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(lines_.has("RLC SDU POOL CREATION SUCCESSFUL"));
  unsigned char* b = alloc_fixed_size_buf(d);
  ASSERT_NE(b, nullptr);
  lines_.clear();
  EXPECT_EQ(findOrCreatePool("RLC_SDU_POOL", "RLC_SDU_POOL", 2100, 10, "t", "f", "RLC SDU"), d);
  EXPECT_TRUE(lines_.all().empty());
  EXPECT_EQ(poolFreeCount(d), 9u) << "the buffer taken before stays taken";
}

// A restart over a descriptor one of whose words was overwritten builds the pool afresh with
// its line, as a pool never built: a wild head would be read at the next take, a wild tail
// written through at the next return. The pool built then hands out and takes back.
TEST_F(BufPoolTest, ARestartOverADamagedDescriptorBuildsThePoolAfresh) {
  struct Damage {
    const char* word;
    unsigned at;
    unsigned bytes;
    std::int64_t by;  // added to the word as found
  };
  const Damage cases[] = {
      {"head", kHead, 8, 0x100000000000},  {"head", kHead, 8, 8},     {"tail", kTail, 8, -0x100000},
      {"tail", kTail, 8, 2132 * 100},      {"start", kStart, 8, 2132}, {"start", kStart, 8, 0x200000000000},
      {"end", kEnd, 8, 2132},              {"buffer size", kBufferSize, 4, 1},
      {"buffer count", kNodeCount, 4, 1},  {"free count", kFreeCount, 4, 20},
      {"free count", kAllocCount, 4, 10},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(std::string(d.word) + " " + std::to_string(d.by));
    const std::string block = "POOL_" + std::to_string(&d - cases);
    unsigned char* desc = findOrCreatePool(block.c_str(), "RLC_SDU_POOL", 2100, 10, "t", "f", "RLC SDU");
    ASSERT_NE(desc, nullptr);
    ASSERT_NE(alloc_fixed_size_buf(desc), nullptr);
    EXPECT_EQ(poolDescriptorFault(desc, 2100), nullptr);
    if (d.bytes == 8) storeBe64(desc + d.at, loadBe64(desc + d.at) + static_cast<std::uint64_t>(d.by));
    else storeBe32(desc + d.at, loadBe32(desc + d.at) + static_cast<std::uint32_t>(d.by));
    lines_.clear();
    EXPECT_EQ(findOrCreatePool(block.c_str(), "RLC_SDU_POOL", 2100, 10, "t", "f", "RLC SDU"), desc);
    EXPECT_TRUE(lines_.has(std::string("RLC_SDU_POOL found with its descriptor damaged (") + d.word + "): built afresh\n"));
    EXPECT_TRUE(lines_.has("RLC SDU POOL CREATION SUCCESSFUL"));
    EXPECT_EQ(poolDescriptorFault(desc, 2100), nullptr);
    EXPECT_EQ(poolFreeCount(desc), 10u);
    unsigned char* b = alloc_fixed_size_buf(desc);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(free_fixed_size_buf(desc, b), 1);
  }
}

// One taker and one returner on different threads, handing buffers over through a
// single-producer single-consumer ring: nothing is lost, nothing is handed out twice.
TEST_F(BufPoolTest, OneTakerAndOneReturnerOnTwoThreads) {
  unsigned char* d = makePool("P", 64, 64);
  constexpr unsigned kRing = 32, kRounds = 200000;
  std::atomic<unsigned char*> ring[kRing] = {};
  std::atomic<unsigned> taken{0};
  std::thread returner([&] {
    unsigned done = 0, at = 0;
    while (done < kRounds) {
      unsigned char* b = ring[at].exchange(nullptr, std::memory_order_acquire);
      if (b == nullptr) continue;
      EXPECT_EQ(b[0], static_cast<unsigned char>(done));
      EXPECT_EQ(free_fixed_size_buf(d, b), 1);
      at = (at + 1) % kRing;
      ++done;
    }
  });
  unsigned at = 0;
  for (unsigned i = 0; i < kRounds;) {
    if (ring[at].load(std::memory_order_acquire) != nullptr) continue;
    unsigned char* b = alloc_fixed_size_buf(d);
    if (b == nullptr) continue;
    b[0] = static_cast<unsigned char>(i);
    ring[at].store(b, std::memory_order_release);
    at = (at + 1) % kRing;
    ++i;
    taken.fetch_add(1);
  }
  returner.join();
  EXPECT_EQ(poolFreeCount(d), 64u);
  EXPECT_EQ(loadBe32(d + kAllocCount), kRounds);
  EXPECT_EQ(loadBe32(d + kFreeCount), kRounds);
}

// The same across processes: a child takes (as core 2 takes RLC PDU buffers) and posts the
// addresses through a ring in the arena; this process returns them.
TEST_F(BufPoolTest, OneTakerProcessAndOneReturnerProcess) {
  unsigned char* d = makePool("P", 64, 64);
  constexpr unsigned kRing = 32, kRounds = 50000;
  auto* ring = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(8 * kRing, 8, "HANDOVER"));
  ASSERT_NE(ring, nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsigned at = 0;
    for (unsigned i = 0; i < kRounds;) {
      if (loadAddrAcquire(ring + 8 * at) != 0) continue;
      unsigned char* b = alloc_fixed_size_buf(d);
      if (b == nullptr) continue;
      b[0] = static_cast<unsigned char>(i);
      storeAddrRelease(ring + 8 * at, toAddr(b));
      at = (at + 1) % kRing;
      ++i;
    }
    _exit(0);
  }
  unsigned at = 0, bad = 0;
  for (unsigned done = 0; done < kRounds;) {
    std::uint64_t b = loadAddrAcquire(ring + 8 * at);
    if (b == 0) continue;
    if (toPtr(b)[0] != static_cast<unsigned char>(done) || free_fixed_size_buf(d, toPtr(b)) != 1) ++bad;
    storeAddrRelease(ring + 8 * at, 0);
    at = (at + 1) % kRing;
    ++done;
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(poolFreeCount(d), 64u);
}

TEST(BufPoolFullSize, TheThreePoolsOfTheProgramAtFullSize) {
  octeon::testing::ScopedArena arena(4ull << 30);
  ASSERT_TRUE(arena.ok());
  upcoretest::Lines lines;
  PoolCounts full;
  struct Want {
    const char* block;
    const char* name;
    std::uint32_t size, count;
  } wants[] = {{"PDCP_STQ_BPOOL_SHM", "PDCP_STORAGEQ_POOL", 2084, full.pdcpStorage},
               {"RLC_SDU_POOL", "RLC_SDU_POOL", 2100, full.rlcSdu},
               {"RLC_PDU_POOL", "RLC_PDU_POOL", 9422, full.rlcPdu}};
  for (const auto& w : wants) {
    unsigned char* d = findOrCreatePool(w.block, w.name, w.size, w.count, "t", "f", "X");
    ASSERT_NE(d, nullptr) << w.block;
    EXPECT_EQ(poolFreeCount(d), w.count) << w.block;
    EXPECT_EQ(loadBe64(d + kEnd) - loadBe64(d + kStart), std::uint64_t{w.count} * (w.size + 32)) << w.block;
    unsigned char* b = alloc_fixed_size_buf(d);
    ASSERT_NE(b, nullptr);
    std::memset(b, 0xA5, w.size);  // the whole buffer is ours: the next guard stays intact
    EXPECT_EQ(free_fixed_size_buf(d, b), 1);
  }
  EXPECT_EQ(full.pdcpStorage, 129025u);
  EXPECT_EQ(full.rlcSdu, 129025u);
  EXPECT_EQ(full.rlcPdu, 16129u);
}

}  // namespace
