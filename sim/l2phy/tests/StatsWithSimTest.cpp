// The layer-2 statistics collection in this process against the firmware simulator in
// another, through the shared blocks: answers just under and just over the collector's limit
// of 50 polls 1 ms apart.
//
// The simulator answers each request `statsdelay` ms after it first saw it. Its answers run
// on a clock that the collector's own sleeps advance (each 1 ms sleep is one "statstick
// 1000"), so an answer falls on an exact poll of the collector however slowly either process
// runs: the limit is shown to the millisecond without depending on the machine's load.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "application/stacks/cavium/stats/StackStats.h"
#include "application/stacks/cavium/stats/StatsBlocks.h"
#include "application/stacks/cavium/stats/tests/StatsRecorders.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/utils/SysUtil.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "sim/l2phy/tests/SimProcess.h"

namespace {

namespace B = L2Stats::Blocks;
using l2phytest::SimProcess;

// The collector's sleeps advance the simulator's clock instead of passing real time. With
// `userPlane` set, a sleep also answers the core-1 word at once, as upcore would.
class SimClockSleep final : public SysUtil::SysUtilProd {
 public:
  std::uint32_t usleep(std::uint32_t microseconds) override {
    ++sleeps;
    if (userPlane != nullptr) {
      std::uint32_t w = octeon::loadBe32Acquire(userPlane + B::kCore1State);
      if (w == B::kCollect || w == B::kReset) {
        octeon::storeBe32Release(userPlane + B::kCore1State, w == B::kCollect ? B::kCollected : B::kIdle);
      }
    }
    if (sim->command("statstick " + std::to_string(microseconds)) != "ok") ++failedTicks;
    return 0;
  }
  SimProcess* sim = nullptr;
  unsigned char* userPlane = nullptr;  // the stats block, when this stands in for upcore
  unsigned sleeps = 0;
  unsigned failedTicks = 0;
};

using statstest::answers;
using statstest::Publisher;

// The UE the simulator reports in slot 3, and what the collection makes of it.
constexpr const char* kUeCommand = "statsue 3 4660 250000 64000 0.25 0.125";
void expectTheSimulatorsUe(L2Stats::_L2SingleUeStats const* ues) {
  EXPECT_EQ(3, ues[0].ueIdx);
  EXPECT_EQ(4660, ues[0].crnti);
  EXPECT_EQ(250000u, ues[0].dlThroughput);
  EXPECT_EQ(64000u, ues[0].ulThroughput);
  EXPECT_EQ(250000u, ues[0].dlBler);
  EXPECT_EQ(125000u, ues[0].ulBler);
  EXPECT_EQ(L2Stats::kEndOfList, ues[1].ueIdx);
}

class StatsWithSimTest : public ::testing::Test {
 protected:
  StatsWithSimTest() {
    auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
    for (auto id : {LoggingUtils::LOG_APPL_PMC, LoggingUtils::LOG_STCK_CMN}) log->setLogLevel(id, LoggingUtils::LEVEL_OFF);
    answers.clear();
  }
  ~StatsWithSimTest() override {
    sim.reset();
    L2Stats::detachForTest();
  }
  // The blocks are made here; the simulator finds them, answers for both cores (it stands in
  // for the user plane too) and reports one UE.
  void SetUp() override {
    ASSERT_TRUE(arena.ok());
    ASSERT_EQ(0u, L2Stats::caviuml2statsInitShardMem());
    stats = L2Stats::attachedStatsBlock();
    ASSERT_NE(nullptr, stats);
    sim = std::make_unique<SimProcess>(std::vector<std::string>{});
    clock.sim = sim.get();
    ASSERT_EQ("ok", sim->command("stats 1 core1"));
    ASSERT_EQ("ok", sim->command(kUeCommand));
    ASSERT_EQ("ok", sim->command("statstick 0"));  // the answers' own clock from here on
  }
  void delay(unsigned ms) { ASSERT_EQ("ok", sim->command("statsdelay " + std::to_string(ms))); }
  std::uint32_t word(std::size_t offset) { return octeon::loadBe32Acquire(stats + offset); }

  octeon::testing::ScopedArena arena{256ull << 20};
  linktest::TestPlatformConfig platform;  // a local-DSP platform: boot-memory blocks
  SimClockSleep clock;
  Publisher publisher;
  std::unique_ptr<SimProcess> sim;
  unsigned char* stats = nullptr;

 private:
  GBL::ScopedOverride platform_{Cavium::PlatformConfigInterface::get(), platform};
  GBL::ScopedOverride clock_{SysUtil::SysUtilInterface::get(), clock};
  GBL::ScopedOverride publisher_{L2Stats::L2StatsPublisherInterface::get(), publisher};
};

// Each of the three waits (user plane, then the firmware's two steps) takes its answer at the
// 50th poll at the latest: 49 ms after the request. An answer 50 ms after it arrives during the
// last sleep, too late; the failed collection is followed by a reset (too late as well), which
// leaves both words idle for the next one.
TEST_F(StatsWithSimTest, AnswersWithinFortyNineMillisecondsAreCollectedAndLaterOnesAreNot) {
  struct Case {
    unsigned delayMs;
    bool published;
  };
  const Case cases[] = {{1, true}, {49, true}, {50, false}, {51, false}, {500, false}, {20, true}};
  std::size_t published = 0;
  for (auto const& c : cases) {
    delay(c.delayMs);
    clock.sleeps = 0;
    EXPECT_EQ(c.published ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE, L2Stats::publishL2Stats()) << c.delayMs;
    EXPECT_EQ(0u, clock.failedTicks);
    if (c.published) {
      EXPECT_EQ(3 * c.delayMs, clock.sleeps) << c.delayMs;  // each answer at its exact poll
      ASSERT_EQ(++published, publisher.lists.size()) << c.delayMs;
      expectTheSimulatorsUe(publisher.lists.back().data());
    } else {
      // The user plane's collection and reset waits, 50 polls each; the firmware was not asked.
      EXPECT_EQ(100u, clock.sleeps) << c.delayMs;
      EXPECT_EQ(published, publisher.lists.size()) << c.delayMs;
    }
    EXPECT_EQ(0u, word(B::kCore1State)) << c.delayMs;
    EXPECT_EQ(0u, word(B::kCore2State)) << c.delayMs;
  }
  EXPECT_EQ("ok 3 0", sim->command("statscount"));  // three second steps answered, no reset
}

// The firmware's two waits have the same limit: with the user plane answering at once, the
// firmware's answers 49 ms after each step are collected, 50 ms after the first step are
// late, and so is its answer to the reset that follows.
TEST_F(StatsWithSimTest, TheFirmwaresWaitsHaveTheSameLimit) {
  ASSERT_EQ("ok", sim->command("stats 1"));  // the firmware's word only
  clock.userPlane = stats;
  delay(49);
  clock.sleeps = 0;
  EXPECT_EQ(GBL::RESULT_SUCCESS, L2Stats::publishL2Stats());
  EXPECT_EQ(1u + 2 * 49, clock.sleeps);  // the user plane's wait, then the firmware's two
  ASSERT_EQ(1u, publisher.lists.size());
  expectTheSimulatorsUe(publisher.lists[0].data());
  delay(50);
  clock.sleeps = 0;
  EXPECT_EQ(GBL::RESULT_FAILURE, L2Stats::publishL2Stats());
  EXPECT_EQ(1u + 50 + 1 + 50, clock.sleeps);  // collection, then the reset of both words
  EXPECT_EQ(1u, publisher.lists.size());
  EXPECT_EQ(0u, word(B::kCore1State));
  EXPECT_EQ(0u, word(B::kCore2State));
  // The firmware did answer the reset, during the collector's last sleep: too late to count.
  EXPECT_EQ("ok 1 1", sim->command("statscount"));
  EXPECT_EQ(0u, clock.failedTicks);
}

// A request whose answer came 1 ms too late leaves that answer in the word: the next request
// fails at its first check without asking anyone, until a reset answered in time clears it.
TEST_F(StatsWithSimTest, ALateAnswerBlocksRequestsUntilAResetInTime) {
  L2Stats::L2StatsMessage request(StackStats::StackStatsMessageBase::MessageId_request, statstest::requester<1>);
  delay(50);
  EXPECT_EQ(GBL::RESULT_FAILURE, L2Stats::caviumRequestL2Stats(&request));
  EXPECT_EQ(B::kCollected, word(B::kCore1State));  // the late answer
  clock.sleeps = 0;
  EXPECT_EQ(GBL::RESULT_FAILURE, L2Stats::caviumRequestL2Stats(&request));
  EXPECT_EQ(0u, clock.sleeps);
  EXPECT_EQ(B::kCollected, word(B::kCore1State));
  L2Stats::caviumReportL2Stats();
  EXPECT_TRUE(answers.empty());  // nothing was queued

  delay(49);
  EXPECT_EQ(GBL::RESULT_SUCCESS, L2Stats::caviumResetL2Stats());
  EXPECT_EQ(0u, word(B::kCore1State));
  EXPECT_EQ(0u, word(B::kCore2State));
  EXPECT_EQ("ok 0 1", sim->command("statscount"));
  ASSERT_EQ(GBL::RESULT_SUCCESS, L2Stats::caviumRequestL2Stats(&request));
  L2Stats::caviumReportL2Stats();
  ASSERT_EQ(1u, answers.size());
  EXPECT_EQ(GBL::RESULT_SUCCESS, answers[0].result);
  expectTheSimulatorsUe(answers[0].stats.sectors[0].ues);
  EXPECT_EQ("ok 1 1", sim->command("statscount"));
  EXPECT_EQ(0u, clock.failedTicks);
}

}  // namespace
