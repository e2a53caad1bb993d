#pragma once
// Fixture of the scenarios that run the cellcore program with its stack: private datastore
// contents (the default cell), the target files under a temporary root (with the generated
// DSP files of the platform), the layer-2/PHY simulator on an arena of its own that cellcore
// then attaches, and cellcore itself; stopped with SIGTERM (expecting status 0) after the test.
// Platform type 4 runs the cellcore program as built (its DSPs are the PHY controller's, here
// l2phy_sim's; the PHY controller's RF configuration comes from phyc-rf.conf); the local-DSP platforms run it on the simulated board (CELLCORE_BOARD_PROGRAM:
// DSPs, RF chip and DACs are device models in the process).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "sim/controllers/EnvironmentController.h"
#include "EnvironmentStart.h"
#include "sim/devices/DspFiles.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "sim/fixtures/DefaultCell.h"
#include "sim/l2phy/tests/SimProcess.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"

namespace e2etest {

class CellcoreOnStack : public ::testing::Test {
 protected:
  // The datastore (flushed, then the default cell of `platformType` in namespace "test") and
  // the root's bootstrap file, logging configuration and UUID source.
  void prepare(const char* platformType, Sim::LocalDspFiles const& dspFiles = {}) {
    ddtest::RawRedis(enbtest::sharedRedis().port()).run({"FLUSHALL"});
    simfix::CellFixture cell;
    cell.instance = "test";
    // As deployed: the datastore holds the broker's URL without credentials; cellcore logs in
    // as its user with the password of its root-only file.
    cell.natsUrl = enbtest::sharedNats().plainUrl();
    ASSERT_TRUE(root_.writeFile("/etc/enb/broker/cellcore.password", enbtest::sharedNats().password("cellcore") + "\n", 0600));
    cell.platformType = platformType;
    cell.downlinkEarfcn = "3100";  // band 7: 2655 MHz down, 2535 MHz up
    cell.logSeverity = logSeverity_;
    std::string error;
    ASSERT_TRUE(simfix::loadDefaultCell(cell, error)) << error;
    root_.writeFile("/mnt/common/bootstrap.txt", "redis.hostname: 127.0.0.1\nredis.port: " +
                                                     std::to_string(enbtest::sharedRedis().port()) +
                                                     "\nredis.db: 0\ninstance.filter: test\n");
    root_.writeFile("/etc/zlog.conf", "[formats]\nplain = \"%m%n\"\n[rules]\nuser.* \"" + log() + "\"; plain\n");
    root_.makeDir("/var/log");
    root_.makeDir("/proc/sys/kernel/random");
    ASSERT_EQ(::symlink("/proc/sys/kernel/random/uuid", root_.pathOf("/proc/sys/kernel/random/uuid").c_str()), 0);
    if (std::string(platformType) == "nerith-73xx") {
      ASSERT_TRUE(Sim::writePhyControllerDspFiles(root_.path(), error)) << error;
      ASSERT_TRUE(dsfixture::loadFile(ENB_E2E_DIR "/phyc-rf.conf", "test", &error)) << error;
    } else {
      ASSERT_TRUE(Sim::writeLocalDspFiles(root_.path(), dspFiles, error)) << error;
      program_ = CELLCORE_BOARD_PROGRAM;
    }
  }
  // The firmware simulator first, on an arena of its own that cellcore then attaches; the
  // eNB's own address for cellcore is `leftIp`.
  void launch(std::vector<std::string> const& simArgs, std::string const& leftIp) {
    ::setenv("OCTEON_ARENA", arena_.c_str(), 1);
    ::setenv("OCTEON_ARENA_SIZE", "1073741824", 1);
    sim_ = std::make_unique<l2phytest::SimProcess>(simArgs);
    std::vector<std::pair<std::string, std::string>> environment{{"ENB_ROOT", root_.path()},
                                                         {"BOOTSTRAP_FILENAME", root_.pathOf("/mnt/common/bootstrap.txt")},
                                                         {"ZLOG_CONF_PATH", root_.pathOf("/etc/zlog.conf")},
                                                         {"OCTEON_ARENA", arena_},
                                                         {"OCTEON_ARENA_SIZE", "1073741824"},
                                                         {"ENB_RT_CLAMP", "1"},
                                                         {"LEFTIP", leftIp}};
    environment.insert(environment.end(), extraEnvironment_.begin(), extraEnvironment_.end());
    cellcore_ = std::make_unique<enbtest::PeerProcess>(program_, std::vector<std::string>{}, environment);
  }
  void TearDown() override {
    if (cellcore_) {
      (void)cellcore_->signal(SIGTERM);
      EXPECT_EQ(cellcore_->waitExit(std::chrono::seconds(20)), 0);
    }
    sim_.reset();
    ::shm_unlink(arena_.c_str());
  }

  // The environment start request until cellcore's environment takes it (EnvironmentStart.h).
  bool startEnvironment(SimCtrl::EnvironmentController& controller) {
    return startEnvironmentOf(controller, [this] { return text(); });
  }
  // Attaches the firmware simulator to the rings once cellcore's link start has set them up
  // ("SHM configured"): the simulator then finds cellcore's rings instead of racing cellcore
  // to make them (a ring name both make at once fails cellcore's link start, retried 20 s later).
  ::testing::AssertionResult attachFirmware() {
    if (!waitFor("SHM configured", std::chrono::seconds(60))) {
      return ::testing::AssertionFailure() << "cellcore's link did not start\n" << text();
    }
    std::string answer = sim_->command("attach 20000", 25000);
    if (answer != "ok") return ::testing::AssertionFailure() << "attach: \"" << answer << "\"";
    return ::testing::AssertionSuccess();
  }
  std::size_t count(std::string const& needle) const {
    std::string all = text();
    std::size_t n = 0;
    for (std::size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
  }

  std::string log() const { return root_.pathOf("/var/log/cellcore.log"); }
  // What the simulated board's DSP loader and RF driver wrote.
  std::string console() const { return enbtest::readFile(root_.pathOf("/var/log/board-console.log")); }
  bool waitForConsole(std::string const& line, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return enbtest::waitForText(root_.pathOf("/var/log/board-console.log"), line, timeout);
  }
  std::string text() const { return enbtest::readFile(log()); }
  bool waitFor(std::string const& line, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return enbtest::waitForText(log(), line, timeout);
  }

  enbtest::TempRoot root_;
  ddtest::ClientAt client_{"127.0.0.1", enbtest::sharedRedis().port()};
  std::string arena_ = "/cellcore-e2e-test-" + std::to_string(::getpid());
  std::string program_ = CELLCORE_PROGRAM;
  // The level the datastore's logger list gives every identifier: the scenarios wait on debug
  // lines; empty leaves the built-in levels (a test of what a deployed cell writes).
  std::string logSeverity_ = "debug";
  // More of cellcore's environment, set before launch (the board's EEPROM image, say).
  std::vector<std::pair<std::string, std::string>> extraEnvironment_;
  std::unique_ptr<l2phytest::SimProcess> sim_;
  std::unique_ptr<enbtest::PeerProcess> cellcore_;
};

}  // namespace e2etest
