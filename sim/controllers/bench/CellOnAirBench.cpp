// The cell on air as a controller drives it, end to end in one process: a controller's
// CellSetupReq on the broker -> the hook -> the cell setup built from the datastore -> the
// request on the real ring -> the layer-2/PHY simulator took it; the same for a paging
// request through channel 15. Cell setup cold (every record read from the datastore again)
// and cached. Each is set beside a plain libnats publish-to-callback loop of the same
// payload on the same server (the baseline), so the table shows the cost above the broker.

#include <benchmark/benchmark.h>
#include <nats/nats.h>

#include <atomic>
#include <string>
#include <thread>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserHooks.h"
#include "application/stacks/generic/rrc/StackRrc.h"
#include "application/stacks/generic/rrc/StackRrcPeerHooks.h"
#include "framework/datastore/records/DsRecordCache.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "rrcuserCellConfig.pb.h"
#include "rrcuserPeerMsg.pb.h"
#include "sim/controllers/ControllerLink.h"
#include "sim/l2phy/Firmware.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/BenchCompare.h"
#include "tests/support/TestSupport.h"

namespace {

// Everything the road needs, set up once for the whole run.
struct Road {
  enbtest::RedisServer redis;
  enbtest::NatsServer nats;
  octeon::testing::ScopedArena arena;
  rectest::Boot boot;
  linktest::TestPlatformConfig platform;
  ProxyRPC::BrokerUrlFixed* url = nullptr;
  L2Phy::Firmware* firmware = nullptr;
  enbtest::SchedulerRun* scheduler = nullptr;
  SimCtrl::ControllerLink controller;
  std::string setup;
  std::string paging;
  bool ok = false;

  // The platform record of one sector (the cell setup sends one request per sector).
  static bool oneSector() {
    auto* dd = &DistributedData::DataDistributionInterface::get();
    DistributedData::DDconnection* conn = dd->openConnection();
    if (conn == nullptr) return false;
    GBL::KeyValueSet set(1);
    (void)set.bindString("platform-type", "tarvok-eeprom-01");
    (void)set.bindString("number-of-sectors", "1");
    static const char kNs[37] = "test";
    const bool ok = dd->storeObject(*conn, kNs, "/enb-internal/platform", set) == GBL::RESULT_SUCCESS;
    (void)dd->releaseConnection(conn);
    return ok;
  }

  Road() {
    if (!redis.start() || !nats.start() || !arena.ok()) return;
    for (int id = 0; id < LoggingUtils::LOG_MAX; ++id) {
      LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(id, LoggingUtils::LEVEL_ERROR);
    }
    boot.port = static_cast<std::uint16_t>(redis.port());
    Bootstrap::BootstrapInterface::get().setCurrent(&boot);
    DistributedData::RedisClientImplementation::get().reloadSettings();
    if (!dsfixture::loadDefaultCells("test") || !oneSector()) return;
    url = new ProxyRPC::BrokerUrlFixed(nats.url());
    ProxyRPC::BrokerUrlInterface::get().setCurrent(url);
    Cavium::PlatformConfigInterface::get().setCurrent(&platform);
    Cavium::Asn1UtilsInterface::get().getBase()->rrcInit();
    if (Cavium::ShmMgrInterface::get().getBase()->init(GBL::ChannelId_stackManager) != GBL::RESULT_SUCCESS) return;
    L2Phy::Options options;
    firmware = new L2Phy::Firmware(options);
    if (!firmware->attach(5000)) return;
    firmware->start();
    static GBL::SchChannelTable channels[] = {
        {GBL::ChannelId_stacksRrc, StackRrcUser::stackrrcInit, StackRrcUser::stackrrcCleanup, StackRrcUser::stackrrcHandler},
        {GBL::ChannelId_rrcLower, StackRrcUser::stackrrcLowerInit, StackRrcUser::stackrrcLowerCleanup,
         StackRrcUser::stackrrcLowerHandler},
        {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
    static GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
    scheduler = new enbtest::SchedulerRun(table);
    static StackRRCUserHandler::StackRRCUserServiceHook cellHook;
    static StackRRCUserPeerMsgService::StackRRCUserPeerMsgServiceHook peerHook;
    if (!controller.connect(nats.url(), "test")) return;
    StackRrcUserPB::CellSetupReq request;
    request.set_channelid(12);
    setup = request.SerializeAsString();
    StackRrcUserPB::StackRrcUser_paging p;
    p.set_channelid(7);
    p.set_ueidentityindex(0x123);
    auto* record = p.add_pagingrecord();
    record->set_cndomain(StackRrcUserPB::stackCnDomain_ps);
    record->mutable_pagingid()->set_choice(StackRrcUserPB::stackUePagingIdentityChoice_imsi);
    record->mutable_pagingid()->mutable_imsi()->set_len(15);
    record->mutable_pagingid()->mutable_imsi()->set_val(std::string("\x00\x01\x11\x22\x33\x44\x55\x66", 8));
    paging = p.SerializeAsString();
    ok = true;
  }

  // The reactors stop, the firmware quits and the link goes; the arena, the servers and their
  // folders go with the road itself.
  void stop() {
    if (scheduler != nullptr) scheduler->stop();
    if (firmware != nullptr) firmware->stop();
    Cavium::shmLinkShutdown();
    delete scheduler;
    delete firmware;
    scheduler = nullptr;
    firmware = nullptr;
  }
};

Road* gRoad = nullptr;

Road& road() {
  if (gRoad == nullptr) gRoad = new Road();  // lives until main has stopped its threads
  return *gRoad;
}

// Publishes `body` on `topic` and waits until the simulator took one more `sig`.
bool throughRoad(const char* topic, const std::string& body, std::uint16_t sig) {
  Road& r = road();
  const std::size_t target = r.firmware->receivedCount(sig) + 1;
  if (!r.controller.publish(topic, body)) return false;
  return r.firmware->waitReceived(sig, target, 5000);
}

void roadCase(benchmark::State& state, const char* topic, const std::string& (*body)(), std::uint16_t sig, bool cold) {
  if (!road().ok) {
    state.SkipWithError("the road could not be set up");
    return;
  }
  for (auto _ : state) {
    if (cold) DsRecords::invalidatePath("/enb");
    if (!throughRoad(topic, body(), sig)) {
      state.SkipWithError("the request did not reach the ring");
      break;
    }
  }
}

const std::string& setupBody() { return road().setup; }
const std::string& pagingBody() { return road().paging; }

// ---- the baseline: a plain publisher/subscriber pair on the same server ----
std::atomic<std::uint64_t> rawReceived{0};
void onRaw(natsConnection*, natsSubscription*, natsMsg* msg, void*) {
  natsMsg_Destroy(msg);
  rawReceived.fetch_add(1, std::memory_order_release);
}
struct RawPair {
  natsConnection* publisher = nullptr;
  natsConnection* subscriber = nullptr;
  natsSubscription* subscription = nullptr;
  RawPair() {
    natsConnection_ConnectTo(&publisher, road().nats.url().c_str());
    natsConnection_ConnectTo(&subscriber, road().nats.url().c_str());
    natsConnection_Subscribe(&subscription, subscriber, "BENCH_RAW", onRaw, nullptr);
    natsConnection_Flush(subscriber);
  }
};
void rawCase(benchmark::State& state, const std::string& (*body)()) {
  static RawPair* pair = new RawPair();
  const std::string& payload = body();
  for (auto _ : state) {
    const std::uint64_t target = rawReceived.load() + 1;
    natsConnection_Publish(pair->publisher, "BENCH_RAW", payload.data(), static_cast<int>(payload.size()));
    natsConnection_Flush(pair->publisher);
    while (rawReceived.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }
}

void BM_CellSetupCold_project(benchmark::State& s) { roadCase(s, "RRCUSER_CELLSETUP_REQUEST", setupBody, 0x3000, true); }
void BM_CellSetupCold_baseline(benchmark::State& s) { rawCase(s, setupBody); }
void BM_CellSetupCached_project(benchmark::State& s) { roadCase(s, "RRCUSER_CELLSETUP_REQUEST", setupBody, 0x3000, false); }
void BM_CellSetupCached_baseline(benchmark::State& s) { rawCase(s, setupBody); }
void BM_Paging_project(benchmark::State& s) { roadCase(s, "RRCUSER_PAGINGPAGEIND_REQUEST", pagingBody, 0x3010, false); }
void BM_Paging_baseline(benchmark::State& s) { rawCase(s, pagingBody); }

BENCHMARK(BM_CellSetupCold_project)->UseRealTime();
BENCHMARK(BM_CellSetupCold_baseline)->UseRealTime();
BENCHMARK(BM_CellSetupCached_project)->UseRealTime();
BENCHMARK(BM_CellSetupCached_baseline)->UseRealTime();
BENCHMARK(BM_Paging_project)->UseRealTime();
BENCHMARK(BM_Paging_baseline)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int rc = enbbench::runWithComparison(argc, argv);
  if (gRoad != nullptr) {
    gRoad->stop();
    delete gRoad;
  }
  return rc;
}
