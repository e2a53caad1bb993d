#pragma once
// One cell in a program of its own (a demo step, a benchmark), where no test fixture starts
// the servers: redis-server and nats-server on free ports, the default cells and the
// UE-specific configuration in the datastore, the real link on a private arena, the
// layer-2/PHY simulator (another process, with `simArgs`), channels 14 (RRC lower) and 15
// (generic RRC) on reactor 3, the cell's request hooks (connection, local, handover, peer
// messages) and the data session / stack configuration controllers with their rules. Every
// log identifier is switched off at the start (a program sets its own levels after).
//
//   static uetest::StandaloneCell cell;              // lives to the end: broker threads use it
//   if (!cell.start({"--uplane"})) { ... cell.error ... }
//   cell.sim->command("ue add ...");  cell.controllers.waitFor(...);
//   cell.stop();

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverHooks.h"
#include "application/stacks/generic/rrc/StackRrc.h"
#include "application/stacks/generic/rrc/StackRrcPeerHooks.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "sim/controllers/UeControllers.h"
#include "sim/controllers/tests/OwnServers.h"
#include "sim/l2phy/tests/SimProcess.h"

namespace uetest {

// Channels 14 (RRC lower) and 15 (generic RRC) as cellcore runs them on reactor 3.
inline std::array<GBL::SchChannelTable, 3> rrcChannels() {
  return {{{GBL::ChannelId_rrcLower, StackRrcUser::stackrrcLowerInit, StackRrcUser::stackrrcLowerCleanup,
            StackRrcUser::stackrrcLowerHandler},
           {GBL::ChannelId_stacksRrc, StackRrcUser::stackrrcInit, StackRrcUser::stackrrcCleanup,
            StackRrcUser::stackrrcHandler},
           {GBL::ChannelId_end, nullptr, nullptr, nullptr}}};
}

struct StandaloneCell : owncell::OwnServers {
  std::unique_ptr<l2phytest::SimProcess> sim;
  std::array<GBL::SchChannelTable, 3> channels = rrcChannels();
  GBL::SchReactorTable table[2] = {enbtest::reactorRow(GBL::ReactorId_3, channels.data()), enbtest::endRow()};
  std::unique_ptr<enbtest::SchedulerRun> run;
  SimCtrl::ControllerLink link;
  SimCtrl::UeControllers controllers{link};

  // Everything above, in order; false with `error` when a part does not come up.
  bool start(const std::vector<std::string>& simArgs) {
    setAllLevels(LoggingUtils::LEVEL_OFF);
    if (!startServers()) return false;
    if (!dsfixture::loadDefaultCellsAndUeConfig("test", &error) || !storePlatform() || !serveUserPlaneUes()) {
      return fail("fixtures: " + error);
    }
    Cavium::Asn1UtilsInterface::get().getBase()->rrcInit();
    if (Cavium::ShmMgrInterface::get().getBase()->init(GBL::ChannelId_stackManager) != GBL::RESULT_SUCCESS) {
      return fail("the link's rings");
    }
    sim = std::make_unique<l2phytest::SimProcess>(simArgs);
    if (sim->command("attach 5000") != "ok") return fail("l2phy_sim did not attach");
    run = std::make_unique<enbtest::SchedulerRun>(table);
    // As in cellcore: one object of each hook per process.
    static StackRRCUserHandler::StackRRCUserConnectionServiceHook connectionHook;
    static StackRRCUserHandler::StackRRCUserLocalServiceHook localHook;
    static StackRRCUserPeerMsgService::StackRRCUserPeerMsgServiceHook peerHook;
    if (!link.connect(nats.url(), "test")) return fail("controllers: " + link.lastError());
    if (!controllers.start()) return fail("controllers' subscriptions");
    return true;
  }
  // The simulator quits, the reactors stop and the link goes.
  void stop() {
    if (sim) sim->command("quit", 2000);
    sim.reset();
    if (run) run->stop();
    Cavium::shmLinkShutdown();
  }
};

}  // namespace uetest
