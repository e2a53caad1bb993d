#pragma once
// The relay's side of a cell in one process, for the benchmark and the demo: private
// redis-server and nats-server, the datastore fixtures, an arena with the link's rings, the
// user-plane stand-in, channel 18 on a reactor, the relay's hook and a data session
// controller on the broker. start() brings it all up (false when a step fails).

#include <cstdlib>
#include <memory>
#include <string>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/generic/psrelay/PsRelay.h"
#include "application/stacks/generic/psrelay/PsRelayHooks.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "sim/controllers/DscRelayController.h"
#include "sim/uplane_relay/UplaneRelaySim.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/TestSupport.h"

namespace relaycell {

struct RelayCell {
  enbtest::RedisServer redis;
  enbtest::NatsServer nats;
  octeon::testing::ScopedArena arena{256ull << 20};
  rectest::Boot boot;
  std::unique_ptr<GBL::ScopedOverride> useBoot, useUrl;
  std::unique_ptr<ProxyRPC::BrokerUrlFixed> url;
  simrelay::UplaneRelaySim uplane;
  std::unique_ptr<enbtest::SchedulerRun> run;
  GBL::SchChannelTable channels[2] = {
      {GBL::ChannelId_stackUplane, StackUplaneUser::psrelayInit, StackUplaneUser::psrelayCleanup,
       StackUplaneUser::psrelayHandler},
      {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[2] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  SimCtrl::DscRelayController dsc;
  std::string error;

  // `quiet`: only error lines of the process are written.
  bool start(bool quiet) {
    setenv("ENB_RT_CLAMP", "1", 1);
    setenv("LEFTIP", "127.0.0.1", 1);
    if (quiet) {
      auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
      for (int id = 0; id < LoggingUtils::LOG_MAX; ++id) log->setLogLevel(id, LoggingUtils::LEVEL_ERROR);
    }
    if (!redis.start() || !nats.start()) return fail("servers: " + redis.lastError() + nats.lastError());
    if (!arena.ok()) return fail("no arena");
    boot.port = static_cast<std::uint16_t>(redis.port());
    useBoot = std::make_unique<GBL::ScopedOverride>(Bootstrap::BootstrapInterface::get(), boot);
    url = std::make_unique<ProxyRPC::BrokerUrlFixed>(nats.url());
    useUrl = std::make_unique<GBL::ScopedOverride>(ProxyRPC::BrokerUrlInterface::get(), *url);
    DistributedData::RedisClientImplementation::get().reloadSettings();
    std::string ue = dsfixture::defaultCellsFile();
    ue.replace(ue.rfind("default-cells.conf"), std::string::npos, "ue-config.conf");
    if (!dsfixture::loadDefaultCells("test", &error) || !dsfixture::loadFile(ue.c_str(), "test", &error) ||
        !dsfixture::storeObjects(
            {{"/enb-internal/platform", {{"platform-type", "tarvok-eeprom-01"}, {"number-of-sectors", "1"}}}}, "test",
            &error)) {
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
  bool fail(std::string what) {
    error = std::move(what);
    return false;
  }
};

}  // namespace relaycell
