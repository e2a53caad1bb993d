// The stack manager in this process with the real link, the layer-2/PHY firmware simulator in
// another: the bring-up of both platform variants and the readiness handshake, its slow and
// its failing paths.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "application/environment/Environment.h"
#include "application/stacks/cavium/cavium/keys/GenUtils.h"
#include "application/stacks/cavium/cavium/stacklink/CavMemBlk.h"
#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "application/stacks/cavium/stackmanager/StackManager.h"
#include "application/stacks/cavium/stats/StackStats.h"
#include "framework/system/utils/SysUtil.h"
#include "sim/l2phy/tests/SimProcess.h"

namespace {

using l2phytest::SimProcess;

// The environment's side: the stack's reports.
class Reports final : public Environment::EnvironmentStackMessageBase {
 public:
  GBL::CmnResult sendStackInitResult(GBL::ChannelId_e from, GBL::CmnResult result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    list_.push_back({from, result});
    changed_.notify_all();
    return GBL::RESULT_SUCCESS;
  }
  bool waitFor(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return list_.size() >= n; });
  }
  std::vector<std::pair<GBL::ChannelId_e, GBL::CmnResult>> list() {
    std::lock_guard<std::mutex> lock(mutex_);
    return list_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<GBL::ChannelId_e, GBL::CmnResult>> list_;
};

// The 5 s radio pause passes at once; the link's short sleeps stay real.
class QuickPause final : public SysUtil::SysUtilProd {
 public:
  std::uint32_t usleep(std::uint32_t microseconds) override {
    if (microseconds >= 1000000) {
      pauses += microseconds / 1000000;
      return 0;
    }
    return SysUtil::SysUtilProd::usleep(microseconds);
  }
  std::atomic<unsigned> pauses{0};
};

std::atomic<bool> radioFails{false};
std::atomic<unsigned> radioCalls{0}, dspCalls{0}, phyInitCalls{0};

class StackManagerWithSimTest : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  StackManagerWithSimTest() {
    auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
    for (auto id : {LoggingUtils::LOG_STCK_SM, LoggingUtils::LOG_STCK_CMN, LoggingUtils::LOG_APPL_PMC}) {
      log->setLogLevel(id, LoggingUtils::LEVEL_OFF);
    }
    StackManager::resetForTest();
    radioFails = false;
    radioCalls = dspCalls = phyInitCalls = 0;
    Cavium::registerRadioConfigurator([]() -> GBL::CmnResult {
      ++radioCalls;
      return radioFails ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
    });
    Cavium::registerDspDownloader([](std::uint32_t, std::uint32_t, char const*, std::uint32_t) -> std::uint32_t {
      ++dspCalls;
      return 0;
    });
    StackManager::BringUpHooks hooks;
    hooks.dspReading = [](const char*) { return 0; };
    hooks.sendPhyInitReq = []() {
      ++phyInitCalls;
      return 0;
    };
    StackManager::registerBringUpHooks(hooks);
    StackManager::installStackManager();
    platform.platformType = GetParam();
  }
  ~StackManagerWithSimTest() override {
    sim.reset();
    Cavium::shmLinkShutdown();
    cavMemBlkForgetForTest();
    StackManager::resetForTest();
    StackStats::resetForTest();
    StackManager::registerBringUpHooks({});
    Cavium::registerRadioConfigurator(nullptr);
    Cavium::registerDspDownloader(nullptr);
  }
  void SetUp() override { ASSERT_TRUE(arena.ok()); }

  GBL::CmnResult init() {
    return StackManager::StackManagerInterface::get().getBase()->init(GBL::ChannelId_environment);
  }
  // The firmware simulator attached to the rings the link made.
  void startSim() {
    std::vector<std::string> args;
    if (GetParam() == Cavium::kPlatformTypeNerith73xx) args = {"--platform-type", "4"};
    sim = std::make_unique<SimProcess>(args);
    ASSERT_EQ("ok", sim->command("attach 5000"));
  }
  std::string cmd(std::string const& line) { return sim->command(line); }

  octeon::testing::ScopedArena arena;
  linktest::TestPlatformConfig platform;
  Reports reports;
  QuickPause pause;
  std::unique_ptr<SimProcess> sim;

 private:
  GBL::ScopedOverride platform_{Cavium::PlatformConfigInterface::get(), platform};
  GBL::ScopedOverride reports_{Environment::EnvironmentStackMessageInterface::get(), reports};
  GBL::ScopedOverride pause_{SysUtil::SysUtilInterface::get(), pause};
  GBL::ScopedOverride link_{Cavium::LinkStackManagerInterface::get(),
                            *Cavium::LinkStackManagerInterface::get().current()};
};

TEST_P(StackManagerWithSimTest, TheStackComesUpWhenTheFirmwareReportsRadioAndModemReady) {
  ASSERT_EQ(GBL::RESULT_SUCCESS, init());
  startSim();
  bool phyController = GetParam() == Cavium::kPlatformTypeNerith73xx;
  EXPECT_EQ(phyController ? 0u : 1u, radioCalls.load());
  EXPECT_EQ(phyController ? 0u : 1u, dspCalls.load());
  EXPECT_EQ(phyController ? 0u : 5u, pause.pauses.load());
  EXPECT_EQ(phyController ? 1u : 0u, phyInitCalls.load());
  ASSERT_EQ("ok", cmd("send 0 7014"));
  ASSERT_TRUE(reports.waitFor(1));
  EXPECT_EQ(GBL::ChannelId_stackManager, reports.list()[0].first);
  EXPECT_EQ(GBL::RESULT_SUCCESS, reports.list()[0].second);
  EXPECT_EQ("ok 1", cmd("count 2001"));
}

TEST_P(StackManagerWithSimTest, ASlowFirmwareIsAskedAgainUntilItIsReady) {
  // A cap no stall of this test between its commands can reach (5 ms apart: over an hour).
  StackManager::setStatusRetryForTest(5, 1000000);
  ASSERT_EQ(GBL::RESULT_SUCCESS, init());
  startSim();
  ASSERT_EQ("ok", cmd("status 0 1"));
  ASSERT_EQ("ok", cmd("send 0 7014"));
  ASSERT_EQ("ok", cmd("wait 2001 3 10000"));
  EXPECT_TRUE(reports.list().empty());
  ASSERT_EQ("ok", cmd("status 1 1"));
  ASSERT_TRUE(reports.waitFor(1));
  EXPECT_EQ(GBL::RESULT_SUCCESS, reports.list()[0].second);
}

// Messages of one ring arrive in order: a bad indication and a bad confirm sent before a good
// indication have been handled (and have sent nothing) once the good one's request arrives.
TEST_P(StackManagerWithSimTest, MalformedAnswersOfTheFirmwareSendNothing) {
  ASSERT_EQ(GBL::RESULT_SUCCESS, init());
  startSim();
  ASSERT_EQ("ok", cmd("send 0 7014 00000000"));
  ASSERT_EQ("ok", cmd("send 0 2002 010101"));
  ASSERT_EQ("ok", cmd("send 0 7021"));
  ASSERT_EQ("ok", cmd("send 0 7014"));
  ASSERT_TRUE(reports.waitFor(1));
  EXPECT_EQ("ok 1", cmd("count 2001"));
  EXPECT_EQ(1u, reports.list().size());
}

TEST_P(StackManagerWithSimTest, AFirmwareThatStaysNotReadyEndsInAFailureReport) {
  StackManager::setStatusRetryForTest(1, 3);
  ASSERT_EQ(GBL::RESULT_SUCCESS, init());
  startSim();
  ASSERT_EQ("ok", cmd("status 0 0"));
  ASSERT_EQ("ok", cmd("send 0 7014"));
  ASSERT_TRUE(reports.waitFor(1));
  EXPECT_EQ(GBL::RESULT_FAILURE, reports.list()[0].second);
  EXPECT_EQ("ok 4", cmd("count 2001"));  // the first request and three retries
}

// A failed step and the environment's retry: the link (and its ring reader) started by the
// first attempt serves the handshake after the second.
TEST_P(StackManagerWithSimTest, ARetriedInitCompletesOnTheLinkOfTheFirstAttempt) {
  if (GetParam() == Cavium::kPlatformTypeNerith73xx) GTEST_SKIP() << "no radio configuration in this variant";
  radioFails = true;
  EXPECT_EQ(GBL::RESULT_SUCCESS, init());  // the platform record was read: the environment retries
  EXPECT_EQ(Cavium::ShmLinkState::Running, Cavium::shmLinkState());
  startSim();
  radioFails = false;
  EXPECT_EQ(GBL::RESULT_SUCCESS, init());
  EXPECT_EQ(2u, radioCalls.load());
  EXPECT_EQ(1u, dspCalls.load());
  ASSERT_EQ("ok", cmd("send 0 7014"));
  ASSERT_TRUE(reports.waitFor(1));
  EXPECT_EQ(GBL::RESULT_SUCCESS, reports.list()[0].second);
  EXPECT_EQ("ok 1", cmd("count 2001"));
}

INSTANTIATE_TEST_SUITE_P(Platforms, StackManagerWithSimTest, ::testing::Values(1u, 4u),
                         [](::testing::TestParamInfo<std::uint32_t> const& p) {
                           return p.param == 4u ? std::string("PhyController") : std::string("LocalDsp");
                         });

}  // namespace
