// cellcore brings the stack up against the layer-2/PHY firmware simulator (another process
// on the same arena) when the environment controller starts it, in both platform variants,
// and from then on publishes the layer-2 statistics once a second, as a raw NATS subscriber
// sees them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "application/stacks/generic/stats/L2Stats.h"
#include "application/stacks/generic/stats/tests/RawNatsSubscriber.h"
#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "sim/controllers/EnvironmentController.h"
#include "CellcoreOnStack.h"
#include "sim/fixtures/DefaultCell.h"
#include "sim/fixtures/TraceSettings.h"
#include "tests/support/UdpTshark.h"
#include "sim/l2phy/tests/SimProcess.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);

struct Variant {
  const char* platformType;
  const char* ownStepLine;  // a line of cellcore's log that only the variant's own steps write
  std::vector<std::string> simArgs;
  bool phyController;  // platform type 4: l2phy_sim plays the PHY controller
};

class CellcoreStackTest : public e2etest::CellcoreOnStack, public ::testing::WithParamInterface<Variant> {
 protected:
  void SetUp() override {
    prepare(GetParam().platformType);
    // The trace on: its peer sees the PHY controller's messages, and cellcore still ends cleanly.
    std::string error;
    ASSERT_TRUE(simfix::storeTraceSettings("test", tracePeer_.port(), fapiPeer_.port(), macPeer_.port(), error)) << error;
    launch(GetParam().simArgs, "10.1.2.3");
  }
  enbtest::UdpReceiver tracePeer_, fapiPeer_, macPeer_;
};

// The trace datagrams with trace identifier `id`.
std::size_t tracedWithId(std::vector<std::vector<std::uint8_t>> const& datagrams, std::uint16_t id) {
  std::size_t n = 0;
  for (auto const& d : datagrams) n += d.size() >= 4 && (d[2] << 8 | d[3]) == id ? 1 : 0;
  return n;
}

TEST_P(CellcoreStackTest, TheStartedStackComesUpAndPublishesItsStatisticsOnceASecond) {
  ASSERT_TRUE(waitFor("Successfully started sending out beacons")) << text();
  l2statstest::RawNatsSubscriber watcher;
  ASSERT_TRUE(watcher.subscribe(enbtest::sharedNats().host(), enbtest::sharedNats().port(), "Topic_L2_STATS.test", "test",
                                enbtest::sharedNats().password("test")));
  auto const subscribed = std::chrono::steady_clock::now();
  // Nothing is published before the stack is up.
  EXPECT_EQ(std::string::npos, text().find("failed to publishL2Stats"));

  if (GetParam().phyController) {
    ASSERT_EQ("ok", sim_->command("phyc good"));
  }
  SimCtrl::EnvironmentController controller;
  ASSERT_TRUE(controller.connect(enbtest::sharedNats().url(), "test")) << controller.lastError();
  ASSERT_TRUE(startEnvironment(controller)) << text();
  // The firmware attaches to the rings (on platform type 4 once cellcore's stack start has made
  // the allocator's pools), keeps the statistics with one UE and reports its driver ready.
  ASSERT_TRUE(attachFirmware());
  ASSERT_EQ("ok", sim_->command("stats 1 core1"));
  ASSERT_EQ("ok", sim_->command("statsue 9 291 1000 2000 0.5 0.25"));
  ASSERT_EQ("ok", sim_->command("send 0 7014"));

  ASSERT_TRUE(waitFor(GetParam().ownStepLine)) << text();
  ASSERT_TRUE(waitFor(e2etest::kStackUpLine, std::chrono::seconds(60))) << text();
  if (GetParam().phyController) {
    // One valid PHY initialisation request of 14,816 bytes, with the DSP images read from
    // ENB_ROOT/dsp; its good answer and the firmware's DrvInitCompleteInd each ask for the status.
    // The whole request: DSP download, RF interface and sector TLVs, every address inside the
    // blocks cellcore made (the DSP images and sector memories in the memory-block pools).
    EXPECT_EQ("ok 1 14816 valid", sim_->command("phyc wait 1 20000")) << text();
    EXPECT_NE(std::string::npos, text().find("Got PHY-INIT response")) << text();
    // The trace started before the request: the PHY controller's response and the status
    // request it led to were mirrored.
    // Other signals may be mirrored in between, and each tracing thread queues its own
    // datagrams (the request is reactor 4's, the response the link reader's), so they arrive
    // in any order: read whatever comes until all three were seen.
    auto traced = tracePeer_.receive(4, 10000);  // request, response, status request and confirm
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto allSeen = [&traced] {
      return tracedWithId(traced, 0x7900) != 0 && tracedWithId(traced, 0x7901) != 0 && tracedWithId(traced, 0x2001) != 0;
    };
    while (!allSeen() && std::chrono::steady_clock::now() < deadline) {
      traced = tracePeer_.receive(traced.size() + 1, 1000);
    }
    EXPECT_EQ(1u, tracedWithId(traced, 0x7900));
    EXPECT_EQ(1u, tracedWithId(traced, 0x7901));
    EXPECT_LE(1u, tracedWithId(traced, 0x2001));
  } else {
    // The DSP loader loaded the tables and the three DSPs (after the radio's settling pause,
    // whatever the handshake did meanwhile), and every DSP confirmed its CRC; the RF driver took
    // the radio configuration's list.
    EXPECT_TRUE(waitForConsole("procDspDownloading: CRC_Result = 0, Return Result = 0")) << console();
    EXPECT_NE(std::string::npos, console().find("cazac table downloading is done")) << console();
    EXPECT_NE(std::string::npos, text().find("rfInput[2] = <" + std::string("/usr/bin/ad9362_init_mira20Mhz.txt") + ">"))
        << text();
  }
  if (GetParam().phyController) {
    EXPECT_LE(1u, std::stoul(sim_->command("count 2001").substr(3)));  // one or two askings, as they meet
  } else {
    EXPECT_EQ("ok 1", sim_->command("count 2001"));
  }

  ASSERT_TRUE(watcher.waitFor(3, 20s));
  auto got = watcher.messages();
  // A once-a-second timer that started after the subscription cannot have published more than
  // one message per whole second since then, plus the first; a slow machine only delivers fewer.
  // (Gaps between arrivals are not checked: one late delivery followed by a punctual one makes a
  // short gap without any fault.)
  auto const sinceSubscribed = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - subscribed);
  EXPECT_LE(got.size(), static_cast<std::size_t>(sinceSubscribed.count()) + 1);
  L2Stats::RemoteL2StatsMessage* report =
      L2Stats::RemoteL2StatsMessage::deserialize(got.back().payload.data(), got.back().payload.size());
  ASSERT_NE(nullptr, report);
  EXPECT_STREQ("test", report->getOriginator());
  L2Stats::_L2SingleUeStats const* ues = report->getL2UeStats();
  ASSERT_NE(nullptr, ues);
  EXPECT_EQ(9, ues[0].ueIdx);
  EXPECT_EQ(291, ues[0].crnti);
  EXPECT_EQ(1000u, ues[0].dlThroughput);
  EXPECT_EQ(2000u, ues[0].ulThroughput);
  EXPECT_EQ(500000u, ues[0].dlBler);
  EXPECT_EQ(250000u, ues[0].ulBler);
  EXPECT_EQ(L2Stats::kEndOfList, ues[1].ueIdx);
  GBL::RemoteMessage::destroyMessage(report);

  // A firmware far slower than the collection's wait (50 polls 1 ms apart; 5 s is a hundred
  // times that, so no load can make it look in time): the collections fail and nothing is
  // published; answering at once again brings the publications back. (The exact limit, 49 ms
  // in and 50 ms out, is shown by l2phy_stats_test on a clock of its own.)
  std::size_t const failedBefore = count("failed to publishL2Stats");
  ASSERT_EQ("ok", sim_->command("statsdelay 5000"));
  auto const failDeadline = std::chrono::steady_clock::now() + 30s;
  while (count("failed to publishL2Stats") == failedBefore && std::chrono::steady_clock::now() < failDeadline) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_LT(failedBefore, count("failed to publishL2Stats")) << text();
  ASSERT_EQ("ok", sim_->command("statsdelay 0"));
  std::size_t const publishedBefore = watcher.messages().size();
  EXPECT_TRUE(watcher.waitFor(publishedBefore + 1, 30s)) << text();
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, CellcoreStackTest,
    ::testing::Values(Variant{"tarvok-non-eeprom", "DAC offset successfully configured (34438)", {"--create"}, false},
                      Variant{"nerith-73xx", "Got PHY-INIT response", {"--platform-type", "4"}, true}),
    [](::testing::TestParamInfo<Variant> const& p) {
      return p.index == 0 ? std::string("LocalDsp") : std::string("PhyController");
    });

// A DSP whose image does not match its CRC fails the bring-up step: the stack manager logs the
// loader's code, nothing claims the stack is up, the loader's console says why, and the
// environment goes on waiting for the stack (its retry tick calls init again).
class CellcoreDspFailureTest : public e2etest::CellcoreOnStack {
 protected:
  void SetUp() override {
    Sim::LocalDspFiles files;
    files.goodCrc = false;
    prepare("tarvok-non-eeprom", files);
    launch({"--create"}, "10.1.2.4");
  }
};

TEST_F(CellcoreDspFailureTest, ACrcMismatchFailsTheBringUpWithTheLoadersText) {
  ASSERT_TRUE(waitFor("Successfully started sending out beacons")) << text();
  SimCtrl::EnvironmentController controller;
  ASSERT_TRUE(controller.connect(enbtest::sharedNats().url(), "test")) << controller.lastError();
  ASSERT_TRUE(startEnvironment(controller)) << text();
  ASSERT_TRUE(waitFor("DSP download failed (6)", std::chrono::seconds(60))) << text();
  EXPECT_NE(std::string::npos, console().find("procDspDownloading: CRC_Result = 7, Return Result = 6")) << console();
  // The environment took the start (its initialisation group answers it and retries what it
  // waits for every 20 seconds), rather than staying in its top state with nothing retrying.
  ASSERT_TRUE(waitFor("Successfully PUBLISHED to <CTRL_ENVIRONMENT_START_RESPONSE")) << text();
  EXPECT_EQ(std::string::npos, text().find("Stack Initialization Failed"));
  EXPECT_EQ(std::string::npos, text().find(e2etest::kStackUpLine));
  // The radio was configured once: a retried init repeats only the download.
  EXPECT_EQ(1u, count("DAC offset successfully configured"));
}

}  // namespace
