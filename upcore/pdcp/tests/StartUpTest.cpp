// PDCP's start-up over the shared blocks of an earlier upcore: the queues that start left
// claimed are given back, and one line says how many of each way.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/octeon/testing/ScopedArena.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/QciTable.h"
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

// A first start makes the storage pool of a fresh arena: at a PDCP log level it says so, at the
// default level it prints nothing of it.
TEST_F(StartUpTest, AFirstStartNamesItsPoolOnlyAtALogLevel) {
  for (int level : {0, 2}) {
    SCOPED_TRACE(level);
    octeon::testing::ScopedArena fresh;
    ASSERT_TRUE(fresh.ok());
    pdcpLogLevel = level;
    lines_.clear();
    pdcp_main();
    pdcpLogLevel = 0;
    EXPECT_EQ(lines_.count("POOL CREATION SUCCESSFUL"), level == 0 ? 0u : 1u);
    EXPECT_EQ(lines_.count("POOL CREATION Failed"), 0u);
  }
}

}  // namespace
