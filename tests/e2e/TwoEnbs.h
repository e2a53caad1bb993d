#pragma once
// Two eNBs on one machine for the handover scenarios: each its own cellcore (on the simulated
// board), upcore and l2phy_sim (the firmware, core 2 beside the real upcore), its own
// datastore namespace, shared-memory arena, ENB_ROOT and GTP-U address, on the test
// program's one Redis and one NATS. The controllers of each instance are the story's
// (sim/controllers/HandoverStory.h).
//
//   e2etest::Enb source("enb1", 101), target("enb2", 102);
//   ASSERT_TRUE(source.prepare()) << source.error;   // datastore and root files
//   ASSERT_TRUE(source.start()) << source.error;     // the three programs, stack up, controllers
//   source.sim->command("ue add ...");
//   source.stop();                                   // SIGTERM to upcore and cellcore, the rest removed
//
// Each step waits on what the programs write or answer, within generous bounds.

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/controllers/EnvironmentController.h"
#include "EnvironmentStart.h"
#include "sim/devices/DspFiles.h"
#include "sim/fixtures/DefaultCell.h"
#include "sim/l2phy/tests/SimProcess.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"
#include "upcore/testing/GtpPayloads.h"

namespace e2etest {

// One object of the instance's namespace, every field (empty when it cannot be read).
inline std::map<std::string, std::string> datastoreObject(std::string const& instance, std::string const& path) {
  return dsfixture::readObject(path, instance.c_str());
}

// The environment ready for broadcast without a GNSS receiver.
inline const dsfixture::FixtureObject kOnePpsNotRequired{"/enb/one-pps", {{"good-one-pps-required", "false"}}};
// No guard over a UE's set-up: for a scenario that keeps UEs half set up on purpose (the
// controllers' rules set them up without security, as far as the scenario needs) for longer
// than the default configuration's 7 s may last on a busy machine.
inline const dsfixture::FixtureObject kNoSetUpGuard{"/enb-internal/timers", {{"guard-timeout-con", "0"}}};

// The servers both eNBs use, and how each program logs in.
struct EnbServers {
  int redisPort = 0;
  std::string natsPlainUrl;      // the broker's URL without credentials, as the datastore holds it
  std::string cellcorePassword;  // cellcore's broker password (its root-only file)
  std::string controllerUrl;     // the controllers' URL (the broker's "controller" user)
  // The test program's shared servers.
  static EnbServers shared() {
    return {enbtest::sharedRedis().port(), enbtest::sharedNats().plainUrl(), enbtest::sharedNats().password("cellcore"),
            enbtest::sharedNats().urlFor("controller")};
  }
};

class Enb {
 public:
  // `instance`: the datastore namespace and broker token; `pci`: its cell's physical cell id;
  // `gtpHost`: the last byte of its GTP-U address among this test's loopback addresses.
  Enb(std::string name, unsigned cellPci, unsigned gtpHost, EnbServers const& servers = EnbServers::shared())
      : instance(std::move(name)), pci(cellPci), gtpAddress(upcoretest::testAddress(gtpHost)), servers_(servers) {
    arena = "/enb-e2e-" + instance + "-" + std::to_string(::getpid());
    // The root is this eNB's programs', not this process's: ENB_ROOT stays as it was.
    if (callerHadRoot_) {
      ::setenv("ENB_ROOT", callerRoot_.c_str(), 1);
    } else {
      ::unsetenv("ENB_ROOT");
    }
  }
  ~Enb() { stop(); }
  Enb(Enb const&) = delete;
  Enb& operator=(Enb const&) = delete;

  // The namespace's default cell (PCI `pci`, log level debug, the broker's URL without
  // credentials, no discard timer on QCI 9), the relay's EGTP settings, and the root's files: bootstrap, logging, the
  // broker password of cellcore, the board's DSP images, upcore's boot environment.
  bool prepare() {
    const std::string bootstrap = "redis.hostname: 127.0.0.1\nredis.port: " + std::to_string(servers_.redisPort) +
                                  "\nredis.db: 0\ninstance.filter: " + instance + "\n";
    if (!root.writeFile("/mnt/common/bootstrap.txt", bootstrap) ||
        !root.writeFile("/etc/zlog.conf", "[formats]\nplain = \"%m%n\"\n[rules]\nuser.* \"" + log() + "\"; plain\n") ||
        !root.writeFile("/etc/enb/broker/cellcore.password", servers_.cellcorePassword + "\n", 0600) ||
        !root.makeDir("/var/log") || !root.makeDir("/proc/sys/kernel/random") ||
        !root.writeScript("/bin/fprintenv", upcoretest::bootEnvironmentScript(gtpAddress))) {
      return fail("root files");
    }
    if (::symlink("/proc/sys/kernel/random/uuid", root.pathOf("/proc/sys/kernel/random/uuid").c_str()) != 0) {
      return fail("UUID source");
    }
    // This program's own datastore client reads the same bootstrap (one Redis for both eNBs).
    ::setenv("BOOTSTRAP_FILENAME", root.pathOf("/mnt/common/bootstrap.txt").c_str(), 1);
    simfix::CellFixture cell;
    cell.instance = instance;
    cell.natsUrl = servers_.natsPlainUrl;
    cell.platformType = "tarvok-non-eeprom";
    cell.logSeverity = "debug";
    if (!simfix::loadDefaultCell(cell, error) || !dsfixture::loadDefaultCellsAndUeConfig(instance.c_str(), &error)) {
      return fail("fixtures: " + error);
    }
    if (!dsfixture::storeObjects({{"/enb-internal", {{"socket-interface", "lo"}}},
                                  {"/enb-internal/egtp/ue-egtp-config[egtp-config-type='drbAm']",
                                   {{"egtp-config-type", "drbAm"}, {"delivery-order", "1"}}},
                                  {"/enb-internal/egtp/ue-egtp-config[egtp-config-type='drbUm']",
                                   {{"egtp-config-type", "drbUm"}, {"delivery-order", "0"}}},
                                  {"/enb/cu-cell-list/cell[local-cell-id='1']/phy", {{"physical-cell-id", std::to_string(pci)}}},
                                  // Stored SDUs wait for their confirm however long a step of the
                                  // story takes (no SDU leaves by the clock on a loaded machine).
                                  {"/enb/bearer-configs/drb-qci-9/pdcp-config", {{"discard-timer", "infinity"}}}},
                                 instance.c_str(), &error)) {
      return fail("objects: " + error);
    }
    if (!Sim::writeLocalDspFiles(root.path(), Sim::LocalDspFiles{}, error)) return fail("DSP files: " + error);
    return true;
  }

  // prepare(), then `objects` stored over the default cell and the board's LED files, without
  // which the environment never gets to running: where a scenario of one eNB starts from.
  bool prepareBoard(std::vector<dsfixture::FixtureObject> const& objects = {}) {
    if (!prepare()) return false;
    if (!objects.empty() && !dsfixture::storeObjects(objects, instance.c_str(), &error)) return fail("objects: " + error);
    for (const char* led : {"user", "lte", "sync"}) {
      if (!root.writeFile(std::string("/sys/class/leds/") + led + "-led/brightness", "")) return fail("LED files");
    }
    return true;
  }

  // The firmware on a new arena of this eNB's own, cellcore on the simulated board (its
  // output in /var/log/cellcore.out of the root, upcore's in /var/log/upcore.log), the
  // environment started by its controller until the stack is up, upcore on the rings the
  // stack start laid out, core 2 on upcore's queues.
  bool start() {
    ::setenv("OCTEON_ARENA", arena.c_str(), 1);
    ::setenv("OCTEON_ARENA_SIZE", "1073741824", 1);
    sim = std::make_unique<l2phytest::SimProcess>(std::vector<std::string>{"--create", "--core2"});
    cellcore = std::make_unique<enbtest::PeerProcess>(CELLCORE_BOARD_PROGRAM, std::vector<std::string>{}, programEnvironment(),
                                                      root.pathOf("/var/log/cellcore.out"));
    if (!waitForLog("environmentInit|channelId = 29", std::chrono::seconds(60))) return fail("cellcore's environment channel");
    SimCtrl::EnvironmentController environmentControl;
    if (!environmentControl.connect(servers_.controllerUrl, instance)) return fail("environment controller: " + environmentControl.lastError());
    if (!startEnvironmentOf(environmentControl, [this] { return logText(); })) return fail("the environment start");
    if (!waitForLog("SHM configured", std::chrono::seconds(60))) return fail("cellcore's link");
    if (sim->command("attach 20000", 25000) != "ok" || sim->command("send 0 7014") != "ok") return fail("l2phy_sim's attach");
    if (!waitForLog(kStackUpLine, std::chrono::seconds(60))) return fail("stack up");
    return startUpcore();
  }

  // upcore on the arena's rings (again, after it was killed), core 2 on its queues.
  bool startUpcore() {
    std::vector<std::pair<std::string, std::string>> upcoreEnvironment = programEnvironment();
    upcoreEnvironment.push_back({"UPCORE_SMALL_POOLS", "1"});
    upcore = std::make_unique<enbtest::PeerProcess>(UPCORE_PROGRAM, std::vector<std::string>{}, upcoreEnvironment,
                                                    root.pathOf("/var/log/upcore.log"));
    return findUpcoreQueues();
  }

  // A firmware started again on the arena after the last one was killed: it finds cellcore's
  // rings and upcore's queues, keeps the statistics blocks and sends its DrvInitCompleteInd.
  // The arena is this eNB's own, whichever eNB was started last.
  bool restartFirmware() {
    ::setenv("OCTEON_ARENA", arena.c_str(), 1);
    ::setenv("OCTEON_ARENA_SIZE", "1073741824", 1);
    sim = std::make_unique<l2phytest::SimProcess>(std::vector<std::string>{"--core2"});
    if (sim->command("attach 20000", 25000) != "ok") return fail("l2phy_sim's attach, again");
    if (!findUpcoreQueues()) return false;
    if (sim->command("stats 1") != "ok" || sim->command("send 0 7014") != "ok") return fail("l2phy_sim's start, again");
    return true;
  }

  // What cellcore and upcore run with: this eNB's root, datastore, logging, arena and address,
  // then the test's own `settings`.
  std::vector<std::pair<std::string, std::string>> programEnvironment() const {
    std::vector<std::pair<std::string, std::string>> environment = {
        {"ENB_ROOT", root.path()},
        {"BOOTSTRAP_FILENAME", root.pathOf("/mnt/common/bootstrap.txt")},
        {"ZLOG_CONF_PATH", root.pathOf("/etc/zlog.conf")},
        {"OCTEON_ARENA", arena},
        {"OCTEON_ARENA_SIZE", "1073741824"},
        {"ENB_RT_CLAMP", "1"},
        {"LEFTIP", upcoretest::dotted(gtpAddress)}};
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
  }

  // upcore and cellcore by SIGTERM (their exit statuses kept), the firmware quits, the arena
  // goes. Once only.
  void stop() {
    if (upcore) {
      (void)upcore->signal(SIGTERM);
      upcoreStatus = upcore->waitExit(std::chrono::seconds(20));
      upcore.reset();
    }
    if (cellcore) {
      (void)cellcore->signal(SIGTERM);
      cellcoreStatus = cellcore->waitExit(std::chrono::seconds(20));
      cellcore.reset();
    }
    sim.reset();
    ::shm_unlink(arena.c_str());
  }

  // Whether the arena is there in /dev/shm.
  bool arenaExists() const {
    struct stat st {};
    return ::stat(("/dev/shm" + arena).c_str(), &st) == 0;
  }
  std::string log() const { return root.pathOf("/var/log/cellcore.log"); }
  std::string logText() const { return enbtest::readFile(log()); }
  bool waitForLog(std::string const& line, std::chrono::milliseconds bound) const {
    return enbtest::waitForText(log(), line, bound);
  }

  const std::string instance;
  const unsigned pci;
  const std::uint32_t gtpAddress;
  std::string arena;

 private:
  const bool callerHadRoot_ = std::getenv("ENB_ROOT") != nullptr;
  const std::string callerRoot_ = callerHadRoot_ ? std::getenv("ENB_ROOT") : "";

 public:
  enbtest::TempRoot root;
  std::unique_ptr<l2phytest::SimProcess> sim;
  std::unique_ptr<enbtest::PeerProcess> cellcore;
  std::unique_ptr<enbtest::PeerProcess> upcore;
  std::vector<std::pair<std::string, std::string>> settings;  // set before start()
  int cellcoreStatus = -1;
  int upcoreStatus = -1;
  std::string error;

 private:
  EnbServers servers_;
  bool findUpcoreQueues() {
    bool found = false;
    for (int i = 0; i < 400 && !found; ++i) {
      found = sim->command("core2") == "ok";
      if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found || fail("upcore's queue blocks");
  }
  bool fail(std::string const& what) {
    error = instance + ": " + what + "\n" + logText().substr(logText().size() > 4000 ? logText().size() - 4000 : 0);
    return false;
  }
};

}  // namespace e2etest
