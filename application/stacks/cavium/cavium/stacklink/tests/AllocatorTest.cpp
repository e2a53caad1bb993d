// Memory-block allocator and the named-block utilities on both platform kinds.

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/CavMemBlk.h"
#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "platform/octeon/Cvmx.h"

namespace {

using namespace Cavium;
using namespace CavMemBlkLayout;

// Checks the memory-block allocator by calling it and then reading its shared big-endian tables
// directly, so both the returned pointers and the stored bookkeeping are verified. Tests run
// cavMemBlkInit before they expect a block. Some fork children that attach the arena again and
// report through exit codes, since a failed expectation in a child would not reach the parent. The
// last tests cover the named-block utilities, which use this allocator or not depending on the
// platform type, and the table printout.
constexpr std::uint64_t kUnit = 0x6400000;  // 100 MiB

class AllocatorTest : public linktest::LinkFixture {
 protected:
  // Forgetting this process's allocator state after the base set-up makes each test begin like a
  // process that has not called cavMemBlkInit.
  void SetUp() override {
    LinkFixture::SetUp();
    cavMemBlkForgetForTest();
  }
  void TearDown() override { cavMemBlkForgetForTest(); }
  // The first eight bytes of the named block's descriptor hold the table's physical address,
  // converted here to a usable pointer. Null means no table has been created yet, which some tests
  // check for.
  static unsigned char* baseTable() {
    const unsigned char* d = cavShmFindNamedAlloc(kBaseName);
    return d ? static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::loadBe64(d))) : nullptr;
  }
  // Offsets count from the start of a pool's entry: 0 is its base address, 8 its size,
  // kPoolAllocated the bytes handed out. poolField(1, 8) is therefore the size of the second pool.
  // The table must exist, as a null base is not checked.
  static std::uint64_t poolField(unsigned pool, std::size_t offset) {
    return octeon::loadBe64(baseTable() + kPools + pool * kEntryBytes + offset);
  }
  static unsigned poolCount() { return baseTable()[kPoolCount]; }
  // In a forked child: attaches the arena again and starts the allocator as another process
  // would; the child exits with 1 (attach) or 2 (init) when that fails.
  static void startAsAnotherProcess() {
    // A forked child inherits the parent's mapping and allocator state. Both are dropped before
    // cavMemBlkInit, so the child has to find the existing table through the arena.
    octeon::detachArena();
    if (octeon::attachArena() != 0) _exit(1);
    cavMemBlkForgetForTest();
    if (cavMemBlkInit(kUnit, 0, 1) != 0) _exit(2);
  }
};

TEST_F(AllocatorTest, InitOpensPoolZeroSizedForThreeSectorMemories) {
  EXPECT_EQ(nullptr, cavMemBlkAlloc(10, 8, "early"));
  EXPECT_EQ(1, cavMemBlkFindTry("early"));
  ASSERT_EQ(0, cavMemBlkInit(kUnit, 0x40000000, 1));
  EXPECT_EQ(2u, octeon::loadBe32(baseTable() + kOperType));
  ASSERT_EQ(1u, poolCount());
  // Room for three blocks of kUnit, each with a 32-byte guard on either side: 3 * (104857600 + 64)
  // = 314572992.
  EXPECT_EQ(314572992u, poolField(0, 8));
  EXPECT_EQ(314572992u, octeon::loadBe64(baseTable() + kTotalPoolBytes));
  EXPECT_STREQ("MEM_BLK_SHM_0", reinterpret_cast<const char*>(baseTable() + kPools + kPoolName));
  // A repeated init succeeds and leaves the existing pool alone instead of opening another.
  EXPECT_EQ(0, cavMemBlkInit(kUnit, 0x40000000, 1));
  EXPECT_EQ(1u, poolCount());
}

TEST_F(AllocatorTest, SectorMemoriesFillPoolZeroAndOthersComeFromNewPools) {
  ASSERT_EQ(0, cavMemBlkInit(kUnit, 0x40000000, 1));
  auto* s1 = static_cast<unsigned char*>(cavMemBlkAlloc(kUnit, 8, "sector1memory"));
  ASSERT_NE(nullptr, s1);
  ASSERT_NE(nullptr, cavMemBlkAlloc(kUnit, 8, "sector2memory"));
  ASSERT_NE(nullptr, cavMemBlkAlloc(kUnit, 8, "sector3memory"));
  // Three sector blocks with their guards use pool 0 to the last byte, so the fourth one below has
  // to open pool 1.
  EXPECT_EQ(poolField(0, 8), poolField(0, kPoolAllocated));
  // The guards touch the block: 0xAB fills the 32 bytes before it, 0xCD the 32 bytes after its
  // requested length.
  EXPECT_EQ(0xAB, s1[-1]);
  EXPECT_EQ(0xAB, s1[-32]);
  EXPECT_EQ(0xCD, s1[kUnit]);
  EXPECT_EQ(0xCD, s1[kUnit + 31]);
  ASSERT_NE(nullptr, cavMemBlkAlloc(kUnit, 8, "sector4memory"));
  ASSERT_EQ(2u, poolCount());
  EXPECT_EQ(0x12C00000u, poolField(1, 8));
  // A block of another name never comes from pool 0; a large one gets a pool of its own.
  auto* small = static_cast<unsigned char*>(cavMemBlkAlloc(21, 8, "CAV_SON_SUB_MASK"));
  auto* next = static_cast<unsigned char*>(cavMemBlkAlloc(100, 128, "after"));
  ASSERT_TRUE(small && next);
  // 85 is the 21 bytes of the first block, its 32-byte rear guard and the 32-byte front guard of
  // the next. Blocks are packed, with no padding added for the 128 passed as alignment.
  EXPECT_EQ(small + 85, next);
  ASSERT_NE(nullptr, cavMemBlkAlloc(0x12C00000, 8, "huge"));
  ASSERT_EQ(3u, poolCount());
  // The request equals the size of pool 1, so with its guards it could not fit a pool of that
  // size; the new pool is opened 128 bytes larger than the request.
  EXPECT_EQ(0x12C00000u + 128, poolField(2, 8));
}

TEST_F(AllocatorTest, FindingOrAllocatingAnExistingNameCountsReferences) {
  ASSERT_EQ(0, cavMemBlkInit(kUnit, 0, 1));
  void* a = cavMemBlkAlloc(64, 8, "block");
  ASSERT_NE(nullptr, a);
  std::uint64_t used = poolField(1, kPoolAllocated);
  EXPECT_EQ(a, cavMemBlkAlloc(64, 8, "block"));
  // Asking for an existing name carves nothing, so the pool's allocated bytes stay as they were.
  EXPECT_EQ(used, poolField(1, kPoolAllocated));
  CavMemBlkAllocEntry* e = cavMemBlkFind("block");
  ASSERT_NE(nullptr, e);
  // The first allocation, the repeated one and cavMemBlkFind each count one reference.
  EXPECT_EQ(3, octeon::loadBe16(e->bytes + kRefCount));
  EXPECT_EQ(reinterpret_cast<std::uint64_t>(a), octeon::loadBe64(e->bytes));
  EXPECT_EQ(64u, octeon::loadBe64(e->bytes + 8));
  EXPECT_EQ(1, cavMemBlkFindTry("missing"));
  EXPECT_EQ(nullptr, cavMemBlkFind("missing"));
  // Five frees against three references: the count stops at 0 and does not wrap.
  for (int i = 0; i < 5; ++i) cavMemBlkFree("block");
  EXPECT_EQ(0, octeon::loadBe16(e->bytes + kRefCount));
  EXPECT_EQ(1, cavMemBlkFree("missing"));
}

// A table of the most pools it holds (16) is whole, not corrupt: blocks are still carved and
// found; only a 17th pool is refused.
TEST_F(AllocatorTest, ATableOfTheMostPoolsStillServes) {
  ASSERT_EQ(0, cavMemBlkInit(kUnit, 0, 1));
  constexpr std::uint64_t kSmallPool = 1 << 20;
  while (poolCount() < kMaxPools) ASSERT_EQ(0, cavMemBlksMemCreate(kSmallPool)) << poolCount();
  EXPECT_EQ(1, cavMemBlksMemCreate(kSmallPool)) << "a 17th pool";
  EXPECT_EQ(kMaxPools, poolCount());
  const unsigned long corrupt = cavMemBlkCorruptCount();
  // Pool indexes start at 0, so this is the sixteenth pool.
  EXPECT_NE(nullptr, cavMemBlkCreate(static_cast<int>(kMaxPools) - 1, 64, "in-the-last-pool"));
  EXPECT_NE(nullptr, cavMemBlkAlloc(64, 8, "in-a-full-table"));
  EXPECT_NE(nullptr, cavMemBlkFind("in-the-last-pool"));
  // Pool 0 would have the room, but it serves only the sector memories, and 2 MiB exceeds each of
  // the 1 MiB pools.
  EXPECT_EQ(nullptr, cavMemBlkAlloc(2 * kSmallPool, 8, "fits-no-pool")) << "no pool is opened past the 16th";
  EXPECT_EQ(kMaxPools, poolCount());
  // Running out of pools is an ordinary refusal and must not be counted as corruption.
  EXPECT_EQ(corrupt, cavMemBlkCorruptCount());
}

TEST_F(AllocatorTest, RefusesUnusableNamesAndAFullAllocationTable) {
  ASSERT_EQ(0, cavMemBlkInit(kUnit, 0, 1));
  EXPECT_EQ(nullptr, cavMemBlkAlloc(0, 8, "zero"));
  EXPECT_EQ(nullptr, cavMemBlkAlloc(8, 8, nullptr));
  EXPECT_EQ(nullptr, cavMemBlkAlloc(8, 8, std::string(128, 'n').c_str()));
  // Filling the table to exactly kMaxAllocs also shows that the three refused requests above used
  // up no entries.
  for (unsigned i = 0; i < kMaxAllocs; ++i) {
    ASSERT_NE(nullptr, cavMemBlkAlloc(8, 8, ("b" + std::to_string(i)).c_str())) << i;
  }
  EXPECT_EQ(nullptr, cavMemBlkAlloc(8, 8, "one-too-many"));
  EXPECT_NE(nullptr, cavMemBlkFind("b0"));
  EXPECT_EQ(kMaxAllocs, baseTable()[kAllocCount]);
}

TEST_F(AllocatorTest, AnotherProcessFindsTheBlocksAndOneNameGivesOneBlock) {
  ASSERT_EQ(0, cavMemBlkInit(kUnit, 0, 1));
  auto* mine = static_cast<unsigned char*>(cavMemBlkAlloc(100, 8, "shared"));
  ASSERT_NE(nullptr, mine);
  std::strcpy(reinterpret_cast<char*>(mine), "from parent");
  pid_t pid = fork();
  if (pid == 0) {
    startAsAnotherProcess();
    auto* found = static_cast<unsigned char*>(cavMemBlkAlloc(100, 8, "shared"));
    // Comparing raw pointers across processes relies on the arena being mapped at the same address
    // in both. The string shows that the memory itself is shared.
    if (found != mine || std::strcmp(reinterpret_cast<char*>(found), "from parent") != 0) _exit(3);
    _exit(cavMemBlkAlloc(50, 8, "child") != nullptr ? 0 : 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(0, cavMemBlkFindTry("child"));
  EXPECT_EQ(2u, poolCount());  // pool 0 and the pool that "shared" opened, which "child" shares
}

TEST_F(AllocatorTest, ProcessesAllocatingTheSameNamesAtOnceGetOneBlockPerName) {
  ASSERT_EQ(0, cavMemBlkInit(kUnit, 0, 1));
  constexpr int kProcesses = 4, kNames = 40;
  // The result grid comes straight from the boot memory allocator, so it adds no entry to the
  // table counted below. Each child writes only its own row, so no lock is needed: process 2, name
  // 5 goes to index 2 * 40 + 5 = 85.
  auto* seen = static_cast<std::uint64_t*>(cvmx_bootmem_alloc_named(sizeof(std::uint64_t) * kProcesses * kNames, 8, "seen"));
  ASSERT_NE(nullptr, seen);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      startAsAnotherProcess();
      for (int n = 0; n < kNames; ++n) {
        void* block = cavMemBlkAlloc(64, 8, ("race" + std::to_string(n)).c_str());
        seen[p * kNames + n] = reinterpret_cast<std::uint64_t>(block);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 160 requests for 40 names must leave 40 entries; a lost race would show up as a duplicate.
  EXPECT_EQ(kNames, baseTable()[kAllocCount]);
  for (int n = 0; n < kNames; ++n) {
    ASSERT_NE(0u, seen[n]);
    for (int p = 1; p < kProcesses; ++p) EXPECT_EQ(seen[n], seen[p * kNames + n]) << n;
    CavMemBlkAllocEntry* e = cavMemBlkFind(("race" + std::to_string(n)).c_str());
    ASSERT_NE(nullptr, e);
    // One reference from each of the four children, plus one from the cavMemBlkFind just above,
    // gives 5.
    EXPECT_EQ(kProcesses + 1, octeon::loadBe16(e->bytes + kRefCount));
  }
}

TEST_F(AllocatorTest, NamedBlockUtilitiesFollowThePlatformType) {
  ShMemUtilsInterface& blocks = ShMemUtilsInterface::get();
  platform.platformType = 1;
  EXPECT_EQ(GBL::RESULT_SUCCESS, blocks.initMemBlocks());
  // On this platform type the utilities work without the allocator's table, and a second
  // allocation under the same name is refused.
  EXPECT_EQ(nullptr, baseTable());
  void* boot = blocks.allocateMemBlock(100, 128, "boot");
  ASSERT_NE(nullptr, boot);
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(boot) % 128);
  EXPECT_EQ(boot, memBlockAddress(blocks.findMemBlock("boot")));
  EXPECT_EQ(nullptr, blocks.allocateMemBlock(100, 8, "boot"));

  platform.platformType = kPlatformTypeNerith73xx;
  EXPECT_EQ(GBL::RESULT_SUCCESS, blocks.initMemBlocks());
  ASSERT_NE(nullptr, baseTable());
  void* carved = blocks.allocateMemBlock(21, 128, "carved");
  ASSERT_NE(nullptr, carved);
  // Here a repeated name returns the existing block, unlike on the first platform type.
  EXPECT_EQ(carved, blocks.allocateMemBlock(21, 8, "carved"));
  EXPECT_EQ(carved, memBlockAddress(blocks.findMemBlock("carved")));
  EXPECT_EQ(21u, memBlockSize(blocks.findMemBlock("carved")));

  // With this set all three calls fail, even the lookup of a block that exists.
  platform.fail = true;
  EXPECT_EQ(nullptr, blocks.findMemBlock("carved"));
  EXPECT_EQ(nullptr, blocks.allocateMemBlock(8, 8, "other"));
  EXPECT_EQ(GBL::RESULT_FAILURE, blocks.initMemBlocks());
}

TEST_F(AllocatorTest, PrintsBothTables) {
  // Printing before init, with no table yet, still returns 0.
  ASSERT_EQ(0, cavMemBlkPrintTables());
  ASSERT_EQ(0, cavMemBlkInit(kUnit, 0, 1));
  ASSERT_NE(nullptr, cavMemBlkAlloc(8, 8, "printed"));
  testing::internal::CaptureStdout();
  cavMemBlkPrintTables();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("MEM BLOCK BASE TABLE"));
  // Pool 1 appears because "printed" is not a sector memory and so could not come from pool 0.
  EXPECT_NE(std::string::npos, out.find("MEM_BLK_SHM_1"));
  EXPECT_NE(std::string::npos, out.find("printed"));
}

}  // namespace
