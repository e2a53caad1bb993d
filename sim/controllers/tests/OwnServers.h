#pragma once
// The part every cell of a program of its own shares (a demo step, a benchmark: no test
// fixture starts the servers there): private redis-server and nats-server on free ports, the
// process's bootstrap and broker URL pointed at them, an arena for the link's rings, and the
// platform record the link reads. The cells (StandaloneCell.h, PsRelayCell.h) build on it.

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/proxy/ProxyRPC.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/TestSupport.h"

namespace owncell {

struct OwnServers {
  enbtest::RedisServer redis;
  enbtest::NatsServer nats;
  octeon::testing::ScopedArena arena{256ull << 20};
  rectest::Boot boot;
  std::unique_ptr<GBL::ScopedOverride> useBoot, useUrl;
  std::unique_ptr<ProxyRPC::BrokerUrlFixed> url;
  std::string error;
  // Runs every thread at ordinary scheduling (ENB_RT_CLAMP=1), as a demo step must; a
  // benchmark that gave itself real-time standing (bench/BenchConditions.h) turns it off.
  bool clampRealTime = true;

  // Servers up, the arena there, bootstrap and broker URL overridden, the datastore client on
  // the new server; false with `error` otherwise.
  bool startServers() {
    if (clampRealTime) setenv("ENB_RT_CLAMP", "1", 1);
    if (!redis.start() || !nats.start()) return fail("servers: " + redis.lastError() + nats.lastError());
    if (!arena.ok()) return fail("no arena");
    boot.port = static_cast<std::uint16_t>(redis.port());
    useBoot = std::make_unique<GBL::ScopedOverride>(Bootstrap::BootstrapInterface::get(), boot);
    url = std::make_unique<ProxyRPC::BrokerUrlFixed>(nats.url());
    useUrl = std::make_unique<GBL::ScopedOverride>(ProxyRPC::BrokerUrlInterface::get(), *url);
    DistributedData::RedisClientImplementation::get().reloadSettings();
    return true;
  }
  // The platform record of a one-sector board (namespace "test").
  bool storePlatform() {
    return dsfixture::storeObjects(
        {{"/enb-internal/platform", {{"platform-type", "tarvok-eeprom-01"}, {"number-of-sectors", "1"}}}}, "test", &error);
  }
  // The cell takes as many UEs as the user plane holds (the fixture's cell takes 32; the
  // benchmarks attach 64, on UE indexes 0..63).
  bool serveUserPlaneUes() {
    return dsfixture::storeObjects(
        {{"/enb/cu-cell-list/cell[local-cell-id='1']/cell-access", {{"max-ues-served", "64"}}}}, "test", &error);
  }
  // Every log identifier at `level`.
  static void setAllLevels(LoggingUtils::Level_e level) {
    auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
    for (int id = 0; id < LoggingUtils::LOG_MAX; ++id) log->setLogLevel(id, level);
  }
  bool fail(std::string what) {
    error = std::move(what);
    return false;
  }
};

}  // namespace owncell
