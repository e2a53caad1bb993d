// cellcore's link in this process, the layer-2/PHY firmware simulator in another: messages
// cross the rings both ways and the mailbox wakes the receiver.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmCore.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "platform/octeon/Cvmx.h"
#include "sim/l2phy/tests/SimProcess.h"
#include "tests/support/Shell.h"

namespace {

using namespace Cavium;
using l2phytest::SimProcess;

class LinkWithSimTest : public linktest::LinkFixture {
 protected:
  ShmMgrBase& mgr() { return *ShmMgrInterface::get().getBase(); }
  // Starts the link with `sectors` sectors and the simulator attached to it.
  std::unique_ptr<SimProcess> startBoth(std::uint8_t sectors) {
    platform.sectors = sectors;
    EXPECT_EQ(GBL::RESULT_SUCCESS, mgr().init(GBL::ChannelId_stackManager));
    auto sim = std::make_unique<SimProcess>(std::vector<std::string>{"--sectors", std::to_string(sectors)});
    EXPECT_EQ("ok", sim->command("attach 5000"));
    return sim;
  }
};

// A mistyped option must not start a simulator that silently does something else.
TEST(L2PhySimOptions, UnknownOrValuelessOptionsAreRefusedWithTheUsage) {
  const char* const cases[] = {"--bogus",           "--sectors",         "--platform-type", "--sectors x",
                               "--sectors 2x",      "--sectors -1",      "--create 1",      "sectors 1",
                               "--platform-type ''", "--sectors 1 --sect", "--pcap", "--uplane --core2"};
  for (const char* args : cases) {
    const std::string cmd = enbtest::shellQuoted(L2PHY_SIM_PATH) + " " + args + " </dev/null 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args << ": " << out;
    EXPECT_EQ(out, "usage: l2phy_sim [--sectors N] [--create] [--uplane | --core2] [--platform-type N] [--pcap FILE] "
                   "[--pdcp-pcap FILE]\n")
        << args;
  }
}

TEST_F(LinkWithSimTest, DriverInitStatusRequestAndConfirmCrossBothWays) {
  peers.answerDrvInit = true;
  auto sim = startBoth(1);
  ASSERT_EQ("ok", sim->command("status 1 0"));
  ASSERT_EQ("ok", sim->command("send 0 7014"));
  ASSERT_TRUE(peers.waitFor("statusCnf", 1));
  auto cnf = peers.calls("statusCnf");
  EXPECT_EQ(GBL::ChannelId_stacksCommon, cnf[0].from);
  EXPECT_EQ((std::vector<std::uint8_t>{1, 0}), cnf[0].body);
  EXPECT_EQ("ok 1", sim->command("count 2001"));
  EXPECT_EQ(1u, peers.calls("drvInitCompleteInd").size());
}

TEST_F(LinkWithSimTest, TheConfirmOfTheSecondSectorIsDrainedToo) {
  auto sim = startBoth(2);
  std::vector<unsigned char> setup(300, 0x11);
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().sendCellSetupReq(GBL::ChannelId_stacksRrc, 300, setup.data(), 1));
  ASSERT_TRUE(peers.waitFor("shmDataInd", 1));
  auto ind = peers.calls("shmDataInd");
  EXPECT_EQ(0x3001u, ind[0].sigId);
  EXPECT_EQ(5u, ind[0].body.size());
  auto last = sim->command("last 3000");
  EXPECT_EQ(0u, last.find("ok 1 1111"));
  EXPECT_EQ(5u + 600u, last.size());
}

TEST_F(LinkWithSimTest, AFullRequestRingRefusesSendsUntilTheFirmwareConsumes) {
  auto sim = startBoth(1);
  ASSERT_EQ("ok", sim->command("consume 0"));
  unsigned char record[1] = {0};
  for (int i = 0; i < 191; ++i) ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().sendCellDeleteReq(GBL::ChannelId_stacksRrc, 1, record)) << i;
  EXPECT_EQ(GBL::RESULT_FAILURE, mgr().sendCellDeleteReq(GBL::ChannelId_stacksRrc, 1, record));
  ASSERT_EQ("ok", sim->command("consume 1"));
  ASSERT_EQ("ok", sim->command("wait 3004 191 5000"));
  ASSERT_TRUE(peers.waitFor("shmDataInd", 191));
  EXPECT_EQ(GBL::RESULT_SUCCESS, mgr().sendCellDeleteReq(GBL::ChannelId_stacksRrc, 1, record));
}

TEST_F(LinkWithSimTest, MessagesAPeerQueuedBeforeTheLinkStartedAreKeptAndDelivered) {
  SimProcess sim({"--create"});
  ASSERT_EQ("ok", sim.command("attach 5000"));
  ASSERT_EQ("ok 191", sim.command("fill 0 7002 300"));
  platform.sectors = 1;
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().init(GBL::ChannelId_stackManager));
  ASSERT_TRUE(peers.waitFor("shmDataInd", 191));
  auto ind = peers.calls("shmDataInd");
  for (std::uint32_t i = 0; i < 191; ++i) ASSERT_EQ(i, octeon::loadBe32(ind[i].body.data())) << i;
}

// Rings cellcore made are cellcore's to set up, also for a simulator that makes missing rings
// itself: a header written there first is written again by cellcore, which wipes what the
// simulator sent meanwhile (a ready indication was lost that way).
TEST_F(LinkWithSimTest, ASimulatorThatMakesRingsLeavesTheHeadersOfRingsCellcoreMadeToCellcore) {
  const std::size_t size = 394024;  // one sector of "shmem_c0_c2" / "shmem_c2_c0"
  auto* request = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(size, 8, "shmem_c0_c2"));
  auto* ret = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(size, 8, "shmem_c2_c0"));
  ASSERT_NE(nullptr, request);
  ASSERT_NE(nullptr, ret);
  SimProcess sim({"--create"});
  EXPECT_EQ("err rings not found", sim.command("attach 100"));
  EXPECT_FALSE(Ring::headerValid(request, Ring::Geometry{Ring::kSlotBytes, 192}));
  EXPECT_FALSE(Ring::headerValid(ret, Ring::Geometry{Ring::kSlotBytes, 192}));
  platform.sectors = 1;
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().init(GBL::ChannelId_stackManager));  // writes both headers
  ASSERT_EQ("ok", sim.command("attach 5000"));
  ASSERT_EQ("ok", sim.command("send 0 7001 0102"));
  ASSERT_TRUE(peers.waitFor("shmDataInd", 1));
  EXPECT_EQ((std::vector<std::uint8_t>{1, 2}), peers.calls("shmDataInd")[0].body);
}

TEST_F(LinkWithSimTest, BadLengthsAndBadHeadersAreCountedAndTheRingRecovers) {
  auto sim = startBoth(1);
  auto& counters = shmLinkCounters();
  auto lengths = counters.badSlotLength.load(), headers = counters.badRingHeader.load();
  ASSERT_EQ("ok", sim->command("raw 0 3001 3000 aabb"));
  ASSERT_EQ("ok", sim->command("send 0 7001 0102"));
  ASSERT_TRUE(peers.waitFor("shmDataInd", 1));
  EXPECT_EQ(lengths + 1, counters.badSlotLength.load());
  ASSERT_EQ("ok", sim->command("corrupt 0 200 0"));
  for (int i = 0; i < 500 && counters.badRingHeader.load() == headers; ++i) usleep(10000);
  EXPECT_EQ(headers + 1, counters.badRingHeader.load());
  ASSERT_EQ("ok", sim->command("send 0 7001 0304"));
  ASSERT_TRUE(peers.waitFor("shmDataInd", 2));
  auto ind = peers.calls("shmDataInd");
  EXPECT_EQ((std::vector<std::uint8_t>{1, 2}), ind[0].body);
  EXPECT_EQ((std::vector<std::uint8_t>{3, 4}), ind[1].body);
}

// Writes one big-endian word from a process of its own (a child sharing the arena mapping),
// as a faulty third party would: no lock, no mailbox bit.
void corruptFromAnotherProcess(unsigned char* word, std::uint32_t value) {
  const pid_t child = fork();
  if (child == 0) {
    octeon::storeBe32(word, value);
    octeon::syncw();
    _exit(0);
  }
  int status = 0;
  ASSERT_GT(child, 0);
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The firmware refuses to post into a corrupt header, so it raises no mailbox bit for the
// messages it cannot send: the receiver must find and repair the header by itself.
TEST_F(LinkWithSimTest, AHeaderCorruptedByAThirdProcessIsRepairedAndTrafficResumes) {
  auto sim = startBoth(1);
  auto& counters = shmLinkCounters();
  const struct {
    std::size_t word;
    std::uint32_t value;
  } cases[] = {{Ring::kInpo, 200}, {Ring::kMent, 7}, {Ring::kOutp, 0xffffffffu}};
  std::size_t delivered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ("ok", sim->command("send 0 7001 0102"));
    ASSERT_TRUE(peers.waitFor("shmDataInd", ++delivered));
    const auto repairs = counters.ringHeaderRepairs.load();
    corruptFromAnotherProcess(shmTableRx[1].ring.header(0) + c.word, c.value);
    std::string answer;
    for (int i = 0; i < 2000 && (answer = sim->command("send 0 7001 0304")) != "ok"; ++i) usleep(5000);
    ASSERT_EQ("ok", answer);
    ASSERT_TRUE(peers.waitFor("shmDataInd", ++delivered));
    EXPECT_EQ(std::vector<std::uint8_t>({3, 4}), peers.calls("shmDataInd").back().body);
    EXPECT_EQ(repairs + 1, counters.ringHeaderRepairs.load());
  }
}

TEST_F(LinkWithSimTest, ChunkedUserPlaneMessagesAreReassembledAndBadChunksDropped) {
  auto sim = startBoth(1);
  ASSERT_EQ("ok", sim->command("up 4000 5000"));
  ASSERT_EQ("ok", sim->command("up 4000 4096"));
  ASSERT_EQ("ok", sim->command("upraw 4000 3000"));
  ASSERT_EQ("ok", sim->command("up 3016 27"));
  ASSERT_TRUE(peers.waitFor("shmDataInd", 3));
  auto ind = peers.calls("shmDataInd");
  ASSERT_EQ(3u, ind.size());
  const std::size_t sizes[] = {5000, 4096, 27};
  for (int m = 0; m < 3; ++m) {
    ASSERT_EQ(sizes[m], ind[m].body.size());
    for (std::size_t i = 0; i < sizes[m]; ++i) ASSERT_EQ(static_cast<std::uint8_t>(i * 7 + 1), ind[m].body[i]) << m << " " << i;
  }
  EXPECT_EQ(0x3016u, ind[2].sigId);
}

TEST_F(LinkWithSimTest, SonReportsAndTheSubBandMaskCrossProcesses) {
  auto sim = startBoth(1);
  ASSERT_EQ("ok", sim->command("cqi 3 77 1 9 4 01020304"));
  ASSERT_EQ("busy", sim->command("cqi 3 78 1 9 4 01020304"));
  GBL::StackRrcUser_cqiReportValues cqi{};
  (void)mgr().getCqiReportValues(GBL::ChannelId_stacksRrc, cqi);
  ASSERT_EQ(1, cqi.numUes);
  EXPECT_EQ(77, cqi.report[0].crnti);
  EXPECT_EQ(2, cqi.report[0].ri);
  EXPECT_EQ(4u, cqi.report[0].cqiListSize);
  EXPECT_EQ("ok", sim->command("cqi 3 78 0 9 0"));
  ASSERT_EQ("ok", sim->command("tput 5 1250"));
  GBL::StackRrcUser_throughputValues tput{};
  (void)mgr().getUeThroughputValues(GBL::ChannelId_stacksRrc, tput);
  EXPECT_EQ(10u, tput.ueThroughput[5]);
  GBL::StackRrcUser_subBandMask mask{};
  mask.numSubBands = 13;
  mask.numBands = 13;
  mask.mask[0] = 1;
  (void)mgr().setSubBandMask(GBL::ChannelId_stacksRrc, mask);
  EXPECT_EQ("ok " + std::to_string(0x07FFFFF) + " 22 1", sim->command("mask"));
}

TEST_F(LinkWithSimTest, FapiEventsFlowOnceFapiLoggingIsConfigured) {
  auto sim = startBoth(1);
  ASSERT_EQ("ok", sim->command("fapi 1000"));
  unsigned char on = 1;
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().sendFapiConfigReq(GBL::ChannelId_stackManager, 1, &on));
  ASSERT_TRUE(peers.waitFor("fapi", 30));
  EXPECT_TRUE(peers.calls("trace").size() <= 1u);  // the FAPI events are not traced
}

// A rate set long after FAPI logging was switched on starts from then: the firmware does not
// write the TTIs of the time before back to back (3 events each, a catch-up burst ahead of any
// capture), so the events seen by the time the first arrives are those of a few TTIs.
TEST_F(LinkWithSimTest, AFapiRateSetLaterStartsFromThenWithoutACatchUpBurst) {
  auto sim = startBoth(1);
  unsigned char on = 1;
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().sendFapiConfigReq(GBL::ChannelId_stackManager, 1, &on));
  // Two seconds with FAPI logging on and no rate: 2,000 TTIs a catch-up would write at once.
  const auto onSince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - onSince < std::chrono::seconds(2)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(peers.calls("fapi").empty());
  const auto set = std::chrono::steady_clock::now();
  ASSERT_EQ("ok", sim->command("fapi 1000"));
  ASSERT_TRUE(peers.waitFor("fapi", 1, 30000));
  // A fifth of a second more: a catch-up would have written its 2,000 TTIs by then.
  const auto seen = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - seen < std::chrono::milliseconds(200)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string ttis = sim->command("ttis");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - set).count();
  ASSERT_EQ(ttis.rfind("ok ", 0), 0u) << ttis;
  // At 1,000 TTIs a second since the rate was set, and one more.
  EXPECT_LE(std::stod(ttis.substr(3)), 1000 * seconds + 1) << "after " << seconds << " s";
}

// Platform type 4: the link polls, and every block lives in the memory-block allocator's
// pools, where the simulator must find it too.
class LinkWithSimOnPoolsTest : public LinkWithSimTest {
 protected:
  void SetUp() override {
    LinkWithSimTest::SetUp();
    platform.platformType = kPlatformTypeNerith73xx;
    platform.sectors = 2;
  }
  // As the stack manager starts the link on this platform: the allocator first.
  void startLink() {
    ASSERT_EQ(GBL::RESULT_SUCCESS, ShMemUtilsInterface::get().initMemBlocks());
    ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().init(GBL::ChannelId_stackManager));
  }
};

TEST_F(LinkWithSimOnPoolsTest, RequestsConfirmsUserPlaneAndSonCrossBothWays) {
  peers.answerDrvInit = true;
  startLink();
  ASSERT_EQ(nullptr, cvmx_bootmem_find_named_block("shmem_c0_c2"));  // a pool block, not a boot-memory one
  SimProcess bootOnly({"--sectors", "2"});
  EXPECT_EQ("err rings not found", bootOnly.command("attach 50"));
  SimProcess sim({"--sectors", "2", "--platform-type", "4"});
  ASSERT_EQ("ok", sim.command("attach 5000"));

  ASSERT_EQ("ok", sim.command("send 1 7014"));
  ASSERT_TRUE(peers.waitFor("statusCnf", 2));  // the status request went to both sectors
  EXPECT_EQ("ok 2", sim.command("count 2001"));
  std::vector<unsigned char> setup(100, 0x22);
  ASSERT_EQ(GBL::RESULT_SUCCESS, mgr().sendCellSetupReq(GBL::ChannelId_stacksRrc, 100, setup.data(), 1));
  ASSERT_TRUE(peers.waitFor("shmDataInd", 1));
  EXPECT_EQ(0x3001u, peers.calls("shmDataInd")[0].sigId);
  EXPECT_EQ(0u, sim.command("last 3000").find("ok 1 2222"));

  ASSERT_EQ("ok", sim.command("up 4000 5000"));
  ASSERT_TRUE(peers.waitFor("shmDataInd", 2));
  EXPECT_EQ(5000u, peers.calls("shmDataInd")[1].body.size());

  ASSERT_EQ("ok", sim.command("cqi 0 91 0 7 2 0a0b"));
  GBL::StackRrcUser_cqiReportValues cqi{};
  (void)mgr().getCqiReportValues(GBL::ChannelId_stacksRrc, cqi);
  ASSERT_EQ(1, cqi.numUes);
  EXPECT_EQ(91, cqi.report[0].crnti);
}

TEST_F(LinkWithSimOnPoolsTest, RingsTheSimulatorMadeFirstAreFoundWithTheirMessages) {
  SimProcess sim({"--sectors", "2", "--platform-type", "4", "--create"});
  ASSERT_EQ("ok", sim.command("attach 5000"));
  ASSERT_EQ("ok 191", sim.command("fill 1 7002 300"));
  startLink();
  ASSERT_TRUE(peers.waitFor("shmDataInd", 191));
  auto ind = peers.calls("shmDataInd");
  for (std::uint32_t i = 0; i < 191; ++i) ASSERT_EQ(i, octeon::loadBe32(ind[i].body.data())) << i;
  EXPECT_EQ(0, cavMemBlkFindTry("shmem_c2_c0"));
}

}  // namespace
