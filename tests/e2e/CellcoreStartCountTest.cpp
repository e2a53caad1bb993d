// The user plane's start count misleading cellcore: cellcore on the simulated board, the real
// upcore and l2phy_sim (core 2 beside it) of one eNB, UEs attached by the controllers' rules;
// then the count in "CORE1_START_SHM" changes while the same upcore runs on (a block written
// by another program). cellcore takes it for a new upcore: the stack goes down, every UE is
// reported lost, and the UEs' PDCP releases go to upcore too, which still held them, so that
// new UEs on the same indexes are set up there at once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "application/stacks/cavium/stats/StatsBlocks.h"
#include "cfgctrlLower.pb.h"
#include "platform/octeon/Arena.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"
#include "sim/controllers/CellConfigController.h"
#include "sim/controllers/EnvironmentController.h"
#include "sim/controllers/UeControllers.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/TestSupport.h"
#include "PeerFaults.h"
#include "TwoEnbs.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
constexpr auto kBound = 60s;
constexpr unsigned kUes = 4;

class CellcoreStartCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Its UEs stay half set up (no security) until the count changes: no guard.
    ASSERT_TRUE(enb_.prepareBoard({e2etest::kOnePpsNotRequired, e2etest::kNoSetUpGuard})) << enb_.error;
    ASSERT_TRUE(enb_.start()) << enb_.error;
    ASSERT_EQ(enb_.sim->command("stats 1"), "ok");
    const std::string url = e2etest::EnbServers::shared().controllerUrl;
    ASSERT_TRUE(environment_.connect(url, enb_.instance)) << environment_.lastError();
    ASSERT_TRUE(cellControl_.connect(url, enb_.instance)) << cellControl_.lastError();
    ASSERT_TRUE(link_.connect(url, enb_.instance)) << link_.lastError();
    ASSERT_TRUE(controllers_.start());
  }
  void TearDown() override {
    octeon::detachArena();
    enb_.stop();
    EXPECT_EQ(enb_.cellcoreStatus, 0);
    EXPECT_EQ(enb_.upcoreStatus, 0);
  }
  bool stateReported(bool ready) { return e2etest::environmentStateReported(environment_, ready, kBound); }
  ::testing::AssertionResult cellSetUp() { return e2etest::cellSetUpConfirmed(cellControl_, kBound); }
  // `kUes` UEs from C-RNTI `first` attached by the rules; `completes` set-up completes in all.
  ::testing::AssertionResult attach(unsigned first, std::size_t completes) {
    const std::string answer = enb_.sim->command("ue many " + std::to_string(first) + " " + std::to_string(kUes));
    if (answer != "ok " + std::to_string(kUes)) return ::testing::AssertionFailure() << "ue many: " << answer;
    if (!controllers_.waitFor("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", completes, kBound)) {
      return ::testing::AssertionFailure() << controllers_.reports("STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE").size() << " of "
                                           << completes << " set-up completes";
    }
    return ::testing::AssertionSuccess();
  }
  // The UE indexes whose PDCP set-up upcore confirmed with `result`.
  std::set<unsigned> pdcpSetUps(NETWORKBUFFER::Result_e result) const {
    std::set<unsigned> out;
    for (std::string const& body : controllers_.reports("STCK_CFG_CTRL_PDCP_SETUP_CNF")) {
      StackCfgCtrlLowerPB::PdcpSetupCnf cnf;
      if (cnf.ParseFromString(body) && cnf.result() == result) out.insert(cnf.ueidx());
    }
    return out;
  }
  // The lines of cellcore's log that tell its course: the environment's states, the stack's
  // loss and return, errors.
  std::string course() const {
    std::istringstream all(enb_.logText());
    std::string out, line;
    for (unsigned n = 0; std::getline(all, line) && n < 300;) {
      for (const char* mark : {"CHG STA", "user.err", "sendStatus", "lost", "again"}) {
        if (line.find(mark) == std::string::npos) continue;
        out += line.substr(0, 300) + "\n";
        ++n;
        break;
      }
    }
    return out;
  }
  // The statistics rounds the firmware answered ("statscount": "ok <collections> <resets>").
  unsigned long collections() const {
    const std::string answer = enb_.sim->command("statscount");
    if (answer.rfind("ok ", 0) != 0) return 0;
    return std::strtoul(answer.c_str() + 3, nullptr, 10);
  }
  std::string upcoreLog() const { return enbtest::readFile(enb_.root.pathOf("/var/log/upcore.log")); }

  e2etest::Enb enb_{"startcount", 101, 51};
  SimCtrl::EnvironmentController environment_;
  SimCtrl::CellConfigController cellControl_;
  SimCtrl::ControllerLink link_;
  SimCtrl::UeControllers controllers_{link_};
};

TEST_F(CellcoreStartCountTest, ACountThatMisledCostsTheConnectionsButNotTheIndexes) {
  ASSERT_TRUE(environment_.start(9));
  ASSERT_TRUE(stateReported(true));
  ASSERT_TRUE(cellSetUp());
  controllers_.setFirstUeIndex(1);
  ASSERT_TRUE(attach(5000, kUes));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_PDCP_SETUP_CNF", kUes, kBound));
  const std::set<unsigned> indexes = pdcpSetUps(NETWORKBUFFER::RESULT_SUCCESS);
  ASSERT_EQ(indexes.size(), kUes);

  // Cellcore has read the count upcore wrote. The firmware counts a round when it answers, and
  // cellcore reads the count only after that answer: a count changed between the two would be
  // the first cellcore sees, no change at all. Rounds run one after another, so once the
  // firmware has answered a second round, the first round's read is done.
  for (auto until = std::chrono::steady_clock::now() + kBound;
       collections() < 2 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GE(collections(), 2u) << enb_.sim->command("statscount");

  // Another count in upcore's block, upcore running on with the UEs' PDCP entities.
  namespace B = L2Stats::Blocks;
  ASSERT_EQ(octeon::attachArena(), 0) << octeon::lastArenaError();
  const cvmx_bootmem_named_block_desc_t* d = cvmx_bootmem_find_named_block(B::kCore1StartName);
  ASSERT_NE(d, nullptr);
  auto* start = static_cast<unsigned char*>(cvmx_phys_to_ptr(octeon::namedBlockBase(d->bytes)));
  octeon::storeBe32Release(start + B::kCore1StartCount, octeon::loadBe32(start + B::kCore1StartCount) + 1);

  // Taken for a new upcore: the stack down, every UE reported lost; back at once.
  ASSERT_TRUE(enb_.waitForLog("user plane (core 1) started again", 2 * kBound)) << course();
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", kUes, kBound));
  EXPECT_TRUE(stateReported(true)) << course();
  ASSERT_TRUE(cellSetUp()) << course();

  // The same indexes serve new UEs: upcore was told to release the old UEs' entities, so each
  // new set-up is confirmed and none finds its index in use.
  controllers_.setFirstUeIndex(*indexes.begin());
  ASSERT_TRUE(attach(6000, 2 * kUes));
  ASSERT_TRUE(controllers_.waitFor("STCK_CFG_CTRL_PDCP_SETUP_CNF", 2 * kUes, kBound));
  EXPECT_TRUE(pdcpSetUps(NETWORKBUFFER::RESULT_FAILURE).empty()) << upcoreLog();
  EXPECT_EQ(upcoreLog().find("its stale context is released"), std::string::npos) << upcoreLog();
  for (unsigned c = 6000; c < 6000 + kUes; ++c) {
    EXPECT_EQ(enb_.sim->command("ue state " + std::to_string(c)).rfind("ok connected", 0), 0u) << c;
  }
}

}  // namespace
