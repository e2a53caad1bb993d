// PDCP's start-up over the shared blocks of an earlier upcore: the queues that start left
// claimed are given back, and one line says how many of each way.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/octeon/Arena.h"
#include "platform/octeon/Cvmx.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/QciTable.h"
#include "upcore/main/Stats.h"
#include "upcore/pdcp/PdcpDb.h"
#include "upcore/rlc/UlPduQueues.h"
#include "upcore/testing/Lines.h"

namespace {

using namespace upcore;

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    poolCounts() = {40, 40, 40};
    pdcp_main();
    ASSERT_NE(gptrShmDlSDURQ_C1_C2, nullptr);
    ASSERT_NE(gptrShmUlPDURQ_C2_C1, nullptr);
  }
  void TearDown() override { poolCounts() = PoolCounts{}; }
  octeon::testing::ScopedArena arena_;
  upcoretest::Lines lines_;
};

// In-use bytes an earlier start left, downlink and uplink, each way alone and both: the next
// start clears them all and names the counts in its line; a start that finds none says nothing.
TEST_F(StartUpTest, TheNextStartNamesTheQueuesGivenBackEachWay) {
  struct Mark {
    std::uint16_t ue;
    unsigned qci, area;
  };
  struct Case {
    std::vector<Mark> dl, ul;
    const char* line;  // null: no line
  };
  const Case cases[] = {
      {{}, {}, nullptr},
      {{}, {{0, 1, 0}}, "bearer queues of an earlier start given back: 0 downlink, 1 uplink\n"},
      {{{63, 9, 1}}, {}, "bearer queues of an earlier start given back: 1 downlink, 0 uplink\n"},
      {{{2, 5, 0}, {2, 5, 1}}, {{2, 1, 1}, {40, 9, 0}, {63, 5, 1}},
       "bearer queues of an earlier start given back: 2 downlink, 3 uplink\n"},
  };
  auto dlMark = [](const Mark& m) {
    const QciGeometry& g = kQciTable[m.qci];
    return gptrShmDlSDURQ_C1_C2 + std::uint64_t{m.ue} * kDlUeAreaBytes + g.dlOffset[m.area] + dlQueueBytes(g.dlDepth);
  };
  auto ulMark = [](const Mark& m) {
    return gptrShmUlPDURQ_C2_C1 + std::uint64_t{m.ue} * kUlUeAreaBytes + kQciTable[m.qci].ulOffset[m.area] + ulq::kQueueBytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line == nullptr ? "none" : c.line);
    for (const Mark& m : c.dl) *dlMark(m) = 1;
    for (const Mark& m : c.ul) *ulMark(m) = 1;
    lines_.clear();
    pdcp_main();
    std::vector<std::string> given;
    for (const std::string& l : lines_.all()) {
      if (l.find("given back") != std::string::npos) given.push_back(l);
    }
    EXPECT_EQ(given, c.line == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    for (const Mark& m : c.dl) EXPECT_EQ(*dlMark(m), 0) << m.ue;
    for (const Mark& m : c.ul) EXPECT_EQ(*ulMark(m), 0) << m.ue;
  }
}

// A start over an uplink queue whose header names slots other than its own (core 2's word,
// damaged): the start does not walk it, says so once and resets it, and writes nothing where
// the address points, be it the arena's own header or another UE's queue; the arena still
// attaches in a later process, and its blocks are found there.
TEST_F(StartUpTest, AStartOverAQueueHeaderNamingOtherSlotsLeavesTheArenaWhole) {
  unsigned char* other = gptrShmUlPDURQ_C2_C1 + std::uint64_t{11} * kUlUeAreaBytes + kUlSrbOffset[0] + ulq::kSlots;
  for (unsigned i = 0; i < 5; ++i) storeBe64(other + ulq::kSlotBytes * i + ulq::kPduBuf, 0x1234 + i);
  struct Case {
    const char* what;
    unsigned char* base;
  } cases[] = {{"the arena's start", octeon::arenaBase()}, {"another UE's queue's slots", other}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char* q = gptrShmUlPDURQ_C2_C1 + std::uint64_t{10} * kUlUeAreaBytes + kQciTable[9].ulOffset[0];
    storeBe32(q + ulq::kMent, 1024);
    storeBe32(q + ulq::kEsiz, ulq::kSlotBytes);
    storeBe64(q + ulq::kBase, toAddr(c.base));
    storeBe32(q + ulq::kOutp, 0);
    storeBe32(q + ulq::kInpo, 5);
    const std::vector<unsigned char> before(c.base, c.base + 5 * ulq::kSlotBytes);
    lines_.clear();
    pdcp_main();
    char line[160];
    std::snprintf(line, sizeof line, "[RLC_RM] uplink queue %p: slot address %p is not its own slot area, not walked, reset\n",
                  static_cast<void*>(q), static_cast<void*>(c.base));
    EXPECT_EQ(lines_.count(line), 1u);
    EXPECT_EQ(loadBe32(q + ulq::kInpo), 0u);
    EXPECT_EQ(std::vector<unsigned char>(c.base, c.base + 5 * ulq::kSlotBytes), before);
    const std::string name = octeon::arenaName();
    const std::uint64_t size = octeon::arenaSize();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      octeon::detachArena();
      const bool attached = octeon::attachArena(name, size, octeon::kDefaultArenaBase) == 0;
      _exit(attached && cvmx_bootmem_find_named_block("UL_PDU_RQ_ALL_UES") != nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a later process attaches the arena";
    EXPECT_NE(cvmx_bootmem_alloc_named(64, 8, c.base == other ? "AFTER_OTHER" : "AFTER_ARENA"), nullptr);
  }
}

// A start counts RLC afresh: the counts of the start before are cleared, the exported ones
// and upcore's own alike.
TEST_F(StartUpTest, AStartClearsTheRlcCountsOfTheLast) {
  for (unsigned word : {kRlcUmDlPut, kRlcAmSduNotSent, kRlcSlotWithoutBuffer}) gRlcStats().add(4u * word, 7);
  pdcp_main();
  for (unsigned word : {kRlcUmDlPut, kRlcAmSduNotSent, kRlcSlotWithoutBuffer}) EXPECT_EQ(gRlcStats().get(4u * word), 0u) << word;
}

// A first start makes the storage pool of a fresh arena: at a PDCP log level it says so, at the
// default level it prints nothing of it, and the start leaves the default level set. A pool block
// too small (another program's) is not used and the start stops there, said at a log level alike.
TEST_F(StartUpTest, AFirstStartNamesItsPoolOnlyAtALogLevel) {
  struct Row {
    int level;
    bool tooSmall;
    const char* line;  // null: none
  } rows[] = {{0, false, nullptr}, {2, false, "POOL CREATION SUCCESSFUL"}, {0, true, nullptr},
              {2, true, "POOL BUFF SHM CREATION Failed"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "level " << r.level << (r.tooSmall ? ", block too small" : ""));
    octeon::testing::ScopedArena fresh;
    ASSERT_TRUE(fresh.ok());
    if (r.tooSmall) {
      ASSERT_NE(cvmx_bootmem_alloc_named(8, 8, "PDCP_STQ_BPOOL_SHM"), nullptr);
    }
    pdcpLogLevel = r.level;
    lines_.clear();
    pdcp_main();
    EXPECT_EQ(pdcpLogLevel.load(), r.tooSmall ? r.level : 0) << "a start that sets the database up is at the default level";
    pdcpLogLevel = 0;
    std::vector<std::string> said;
    for (const std::string& l : lines_.all()) {
      if (l.rfind("POOL ", 0) == 0) said.push_back(l);  // the storage pool's own lines
    }
    EXPECT_EQ(said, r.line == nullptr ? std::vector<std::string>{} : std::vector<std::string>{r.line});
  }
}

// At a PDCP log level a start names the storage pool it builds, not one it finds: over a
// descriptor block that holds no pool (an earlier start made the block but could not build the
// pool) it builds the pool and says so; over the pool of an earlier start it says nothing.
TEST_F(StartUpTest, AStartNamesTheStoragePoolItBuildsNotOneItFinds) {
  struct Row {
    const char* what;
    bool emptyBlock;  // the block made beforehand, holding no pool; else the pool a start built
    const char* line;  // null: none
  } rows[] = {{"a block holding no pool", true, "POOL CREATION SUCCESSFUL"},
              {"the pool of an earlier start", false, nullptr}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    octeon::testing::ScopedArena fresh;
    ASSERT_TRUE(fresh.ok());
    if (r.emptyBlock) {
      void* block = cvmx_bootmem_alloc_named(pool::kDescriptorBytes, 8, "PDCP_STQ_BPOOL_SHM");
      ASSERT_NE(block, nullptr);
      std::memset(block, 0, pool::kDescriptorBytes);
    } else {
      pdcp_main();
    }
    pdcpLogLevel = 2;
    lines_.clear();
    pdcp_main();
    pdcpLogLevel = 0;
    std::vector<std::string> said;
    for (const std::string& l : lines_.all()) {
      if (l.rfind("POOL ", 0) == 0) said.push_back(l);  // the storage pool's own lines
    }
    EXPECT_EQ(said, r.line == nullptr ? std::vector<std::string>{} : std::vector<std::string>{r.line});
    EXPECT_NE(pdcp_stQ_pool, nullptr);
  }
}

}  // namespace
