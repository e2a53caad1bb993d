#pragma once
// The relay's side of a cell in one process, for the benchmark and the demo: private
// redis-server and nats-server, the datastore fixtures, an arena with the link's rings, the
// user-plane stand-in, channel 18 on a reactor (the Cavium side installed as its platform side), the relay's hook and a data session
// controller on the broker. start() brings it all up (false when a step fails).

#include <cstdlib>
#include <memory>
#include <string>

#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/uplaneuser/UplaneUser.h"
#include "application/stacks/generic/psrelay/PsRelay.h"
#include "application/stacks/generic/psrelay/PsRelayHooks.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "sim/controllers/DscRelayController.h"
#include "sim/controllers/tests/OwnServers.h"
#include "sim/uplane_relay/UplaneRelaySim.h"
#include "tests/fixtures/datastore/DsFixture.h"

namespace relaycell {

struct RelayCell : owncell::OwnServers {
  simrelay::UplaneRelaySim uplane;
  std::unique_ptr<enbtest::SchedulerRun> run;
  GBL::SchChannelTable channels[2] = {
      {GBL::ChannelId_stackUplane, StackUplaneUser::psrelayInit, StackUplaneUser::psrelayCleanup,
       StackUplaneUser::psrelayHandler},
      {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[2] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  SimCtrl::DscRelayController dsc;

  // `quiet`: only error lines of the process are written.
  bool start(bool quiet) {
    StackUplaneUser::caviumPsRelayInstall();
    setenv("LEFTIP", "127.0.0.1", 1);
    if (quiet) setAllLevels(LoggingUtils::LEVEL_ERROR);
    if (!startServers()) return false;
    std::string ue = dsfixture::defaultCellsFile();
    ue.replace(ue.rfind("default-cells.conf"), std::string::npos, "ue-config.conf");
    if (!dsfixture::loadDefaultCells("test", &error) || !dsfixture::loadFile(ue.c_str(), "test", &error) ||
        !storePlatform()) {
      return fail("fixtures: " + error);
    }
    if (Cavium::ShmMgrInterface::get().getBase()->init(GBL::ChannelId_stackManager) != GBL::RESULT_SUCCESS) {
      return fail("the link's rings");
    }
    if (!uplane.start()) return fail("the user-plane stand-in");
    run = std::make_unique<enbtest::SchedulerRun>(table);
    static StackUPlanePSRelayService::StackUPlanePSRelayServiceHook hook;
    if (!dsc.connect(nats.url(), "test")) return fail("controller: " + dsc.lastError());
    return true;
  }
  void stop() {
    if (run) run->stop();
    uplane.stop();
    Cavium::shmLinkShutdown();
  }
};

}  // namespace relaycell
