// Statistics exchange with cellcore: the state-word handshake (also from another process),
// the copies at their offsets, resets, per-QCI ratios and bit rates.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/octeon/testing/ScopedArena.h"
#include "upcore/main/SharedBlocks.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "application/stacks/cavium/stats/StackStats.h"
#include "upcore/main/Stats.h"
#include "upcore/testing/Lines.h"

namespace {

using namespace upcore;

// Plays cellcore's part against upcore's statistics: a test counts events, writes a request into a
// block's state word, runs pollStatsRequests and reads the answer from the shared bytes. The
// counters are reached through globals and could carry over between tests, so SetUp first makes
// the blocks in a fresh arena and then sets the counters back. One test asks from a forked process
// instead, and another attaches cellcore's own code to the same blocks.
class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    intialiseCore1StatsShm();
    ASSERT_NE(gPtrStats, nullptr);
    ASSERT_NE(gPerfPtrStats, nullptr);
    pdcpStatsInit();
    rlc_stat_initialize();
    gstpdcpqcistats().clear(0, gstpdcpqcistats().size());
    resetBitRates();
  }
  octeon::testing::ScopedArena arena_;
  upcoretest::Lines lines_;
};

TEST_F(StatsTest, CopyRequestCopiesBothBlocksAndAnswersTwo) {
  pdcpCount(kDlSduRecv, 7);
  rlcCount(kRlcAmSduToPdcp, 3);
  // State 1 asks for a copy, 2 answers it. The PDCP copy at 56 is addressed by byte offset, the
  // RLC copy at 472 by counter index, hence the factor 4 only there.
  storeBe32(gPtrStats, 1);
  pollStatsRequests();
  EXPECT_EQ(loadBe32(gPtrStats), 2u);
  EXPECT_EQ(loadBe32(gPtrStats + 56 + kDlSduRecv), 7u);
  EXPECT_EQ(loadBe32(gPtrStats + 56 + kRohcRows + 20 * 6), 101u) << "row ids travel with the copy";
  EXPECT_EQ(loadBe32(gPtrStats + 472 + 4 * kRlcAmSduToPdcp), 3u);
  pdcpCount(kDlSduRecv);
  EXPECT_EQ(gstpdcpglobalstats().get(kDlSduRecv), 8u) << "counting goes on";
  pollStatsRequests();
  EXPECT_EQ(loadBe32(gPtrStats + 56 + kDlSduRecv), 7u) << "state 2 is not answered again";
}

TEST_F(StatsTest, ResetClearsTheCountersButKeepsRowIds) {
  pdcpCount(kUlFailed, 4);
  rlcCount(kRlcUmDlPut, 2);
  // State 8 asks for a reset and is answered with 0, not 2. Row ids lie among the counters, so
  // zeroing the whole range would lose them.
  storeBe32(gPtrStats, 8);
  pollStatsRequests();
  EXPECT_EQ(loadBe32(gPtrStats), 0u);
  EXPECT_EQ(gstpdcpglobalstats().get(kUlFailed), 0u);
  EXPECT_EQ(gRlcStats().get(0), 0u);
  EXPECT_EQ(gstpdcpglobalstats().get(kRohcRows + 20 * 9), 104u);
  EXPECT_EQ(gstpdcpglobalstats().get(cipherRow(2)), 2u);
  EXPECT_EQ(loadBe32(gPtrStats + 56 + kUlFailed), 0u) << "nothing copied";
}

TEST_F(StatsTest, PerformanceRecordHasRatiosAndCoversOnlyTheTimeSinceTheLast) {
  qciCount(3, 3);
  qciCount(13, 1500);
  qciCount(34, 1);
  qciCount(44, 4);
  storeBe32(gPerfPtrStats + 4, 1);
  pollStatsRequests();
  EXPECT_EQ(loadBe32(gPerfPtrStats + 4), 2u);
  const unsigned char* rec = gPerfPtrStats + 396;
  // Ratios are per million: 3 to 1500 gives 2000, and below, 1 to 4 gives 250000.
  EXPECT_EQ(loadBe32(rec + 4 * 23), 2000u);
  EXPECT_EQ(loadBe32(rec + 4 * 54), 250000u);
  EXPECT_EQ(loadBe32(rec + 4 * 25), 0u) << "no SDUs received: ratio 0";
  storeBe32(gPerfPtrStats + 4, 1);
  pollStatsRequests();
  EXPECT_EQ(loadBe32(rec + 4 * 3), 0u);
  EXPECT_EQ(loadBe32(rec + 4 * 23), 0u);
}

TEST_F(StatsTest, BitRateOfTenSamples) {
  for (int s = 0; s < 10; ++s) {
    qciCount(60 + 9, 125000);
    fn_dlbitrate_sum_allqci();
  }
  storeBe32(gPerfPtrStats + 4, 1);
  pollStatsRequests();
  const unsigned char* rec = gPerfPtrStats + 396;
  // Ten samples of 125000 bytes are 10000000 bits in one second; divided by 1024 that is 9765.6,
  // cut to 9765. With equal samples the peak is the same.
  EXPECT_EQ(loadBe32(rec + 4 * 79), 9765u);
  EXPECT_EQ(loadBe32(rec + 4 * 80), 9765u) << "peak of the 100 ms all-QCI rates";
}

// upcore started first: the blocks it created are the ones cellcore's statistics attach to
// (a smaller block would be refused, and no layer-2 statistics would ever be published).
TEST_F(StatsTest, CellcoreAttachesTheBlocksUpcoreCreatedFirst) {
  struct LocalDspPlatform final : Cavium::PlatformConfigBase {
    GBL::CmnResult getPlatformConfig(Cavium::PlatformConfig& config) override {
      config.platformType = 1;
      config.numberOfSectors = 1;
      return GBL::RESULT_SUCCESS;
    }
  } platform;
  GBL::ScopedOverride usePlatform(Cavium::PlatformConfigInterface::get(), platform);
  EXPECT_EQ(L2Stats::caviuml2statsInitShardMem(), 0u);
  EXPECT_EQ(L2Stats::attachedStatsBlock(), gPtrStats);
  EXPECT_EQ(L2Stats::attachedPerfBlock(), gPerfPtrStats);
  // Detach while the arena still exists, or the attached pointers would outlive the blocks.
  L2Stats::detachForTest();
}

// cellcore's side in another process: it asks, waits for 2 and reads the copy.
TEST_F(StatsTest, HandshakeWithAnotherProcess) {
  pdcpCount(kUlPduRecv, 42);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A failed expectation in the child would not reach the parent, so the exit code reports: 2
    // for no block, 1 for no answer or a wrong count.
    unsigned char* block = findBlock("ENB_STATS_SHM", kEnbStatsBytes);
    if (block == nullptr) _exit(2);
    octeon::storeBe32Release(block, 1);
    for (int i = 0; i < 20000 && octeon::loadBe32Acquire(block) != 2; ++i) usleep(500);
    _exit(octeon::loadBe32Acquire(block) == 2 && loadBe32(block + 56 + kUlPduRecv) == 42 ? 0 : 1);
  }
  int status = 0;
  for (;;) {
    // The parent has to poll while it waits: a blocking waitpid would leave the request unanswered
    // until the child gives up after some 10 seconds.
    pollStatsRequests();
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
