// A UE's attach as the UE sees it: from its message 3 (0x7001 posted by the layer-2/PHY
// simulator, another process) to the Msg4 that answers it (0x300f read by the simulator),
// through the real link, channel 14 on reactor 3, the data session control report on NATS,
// the controllers' rules, the three requests back over NATS and their hooks. 1 UE, and 16 and
// 64 UEs posting together (64: every UE index the user plane holds; the cell refuses a UE on an
// index beyond them, so a larger batch cannot connect whole); with the debug log levels (debug
// for the stack identifiers, every line formatted) and the production levels (warning for all). The simulator times each UE;
// the iteration's time is the batch's (its slowest UE), and p50/p99/max come per run.
//
// In the same run, the two floors of that road, as many at once as well:
//   - the plain ring round trip between the two processes: a status request 0x2001 posted to
//     the simulator, its answer 0x2002 read and dispatched by the link;
//   - a NATS round trip through the same server: request published, a responder on another
//     connection publishes the reply, the requester's callback takes it.
// The table of BenchCompare.h gives project / baseline for each ("...VsRing", "...VsNats").
// Goal: p99 under 5 ms (the UE gives up at 64 ms). --realtime and --background_load set the
// standing and the load (BenchConditions.h). ENB_ATTACH_WINDOW sets the controllers'
// request window (default 64; 1 sends one request per server round trip).

#include <benchmark/benchmark.h>
#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/ShmCore.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "sim/controllers/UeControllers.h"
#include "sim/controllers/bench/BenchConditions.h"
#include "sim/controllers/bench/BatchRelease.h"
#include "sim/controllers/bench/BenchTimes.h"
#include "sim/controllers/bench/HopSplit.h"
#include "sim/l2phy/tests/SimProcess.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/BenchCompare.h"
#include "tests/support/BenchIterations.h"
#include "tests/support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// The stack manager's side of the link: counts the status confirms (the ring baseline).
class StatusCounter : public Cavium::LinkStackManagerProd {
 public:
  GBL::CmnResult statusCnf(GBL::ChannelId_e, std::uint16_t, const unsigned char*) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++answered_;
      arrivals_.push_back(Clock::now());
    }
    changed_.notify_all();
    return GBL::RESULT_SUCCESS;
  }
  // Times of the next `n` confirms after `since` answers; false on time-out.
  bool waitArrivals(std::size_t since, std::size_t n, std::vector<Clock::time_point>& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return answered_ >= since + n; })) return false;
    out.assign(arrivals_.begin() + static_cast<std::ptrdiff_t>(since), arrivals_.begin() + static_cast<std::ptrdiff_t>(since + n));
    return true;
  }
  std::size_t answered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t answered_ = 0;
  std::vector<Clock::time_point> arrivals_;
};

// The NATS baseline: a requester and a responder on their own connections.
struct NatsPair {
  natsConnection* requester = nullptr;
  natsConnection* responder = nullptr;
  natsSubscription* request = nullptr;
  natsSubscription* reply = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Clock::time_point> arrivals;

  // The reply is written at once (both connections send as soon as they publish, as the
  // cell's and the controllers' do), without waiting for the server's acknowledgement.
  static void onRequest(natsConnection* nc, natsSubscription*, natsMsg* msg, void*) {
    natsConnection_Publish(nc, "BENCH_RT_REPLY", natsMsg_GetData(msg), natsMsg_GetDataLength(msg));
    natsMsg_Destroy(msg);
  }
  static void onReply(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
    auto* self = static_cast<NatsPair*>(closure);
    natsMsg_Destroy(msg);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->arrivals.push_back(Clock::now());
    }
    self->changed.notify_all();
  }
  static natsStatus connect(natsConnection** nc, const std::string& url) {
    natsOptions* options = nullptr;
    natsStatus status = natsOptions_Create(&options);
    if (status == NATS_OK) status = natsOptions_SetURL(options, url.c_str());
    if (status == NATS_OK) status = natsOptions_SetSendAsap(options, true);
    if (status == NATS_OK) status = natsConnection_Connect(nc, options);
    natsOptions_Destroy(options);
    return status;
  }
  bool open(const std::string& url) {
    return connect(&requester, url) == NATS_OK && connect(&responder, url) == NATS_OK &&
           natsConnection_Subscribe(&request, responder, "BENCH_RT_REQUEST", onRequest, nullptr) == NATS_OK &&
           natsConnection_Subscribe(&reply, requester, "BENCH_RT_REPLY", onReply, this) == NATS_OK &&
           natsConnection_Flush(responder) == NATS_OK && natsConnection_Flush(requester) == NATS_OK;
  }
};

// Everything the road needs, set up once for the whole run.
struct Road {
  enbtest::RedisServer redis;
  enbtest::NatsServer nats;
  octeon::testing::ScopedArena arena;
  rectest::Boot boot;
  linktest::TestPlatformConfig platform;
  StatusCounter status;
  std::unique_ptr<ProxyRPC::BrokerUrlFixed> url;
  std::unique_ptr<l2phytest::SimProcess> sim;
  std::unique_ptr<enbtest::SchedulerRun> scheduler;
  SimCtrl::ControllerLink link;
  std::unique_ptr<SimCtrl::UeControllers> controllers;
  NatsPair natsPair;
  std::string error;

  bool fail(const std::string& why) {
    error = why;
    return false;
  }

  bool start() {
    if (!redis.start() || !nats.start() || !arena.ok()) return fail("servers or arena");
    boot.port = static_cast<std::uint16_t>(redis.port());
    Bootstrap::BootstrapInterface::get().setCurrent(&boot);
    DistributedData::RedisClientImplementation::get().reloadSettings();
    std::string why;
    if (!dsfixture::loadDefaultCellsAndUeConfig("test", &why) ||
        !dsfixture::storeObjects({{"/enb/cu-cell-list/cell[local-cell-id='1']/cell-access", {{"max-ues-served", "64"}}}},
                                 "test", &why)) {
      return fail("datastore fixture: " + why);
    }
    url = std::make_unique<ProxyRPC::BrokerUrlFixed>(nats.url());
    ProxyRPC::BrokerUrlInterface::get().setCurrent(url.get());
    Cavium::PlatformConfigInterface::get().setCurrent(&platform);
    Cavium::LinkStackManagerInterface::get().setCurrent(&status);
    Cavium::Asn1UtilsInterface::get().getBase()->rrcInit();
    if (SysSchedule::resetTables() != GBL::RESULT_SUCCESS) return fail("scheduler tables");
    if (Cavium::ShmMgrInterface::get().getBase()->init(GBL::ChannelId_stackManager) != GBL::RESULT_SUCCESS) {
      return fail("link");
    }
    sim = std::make_unique<l2phytest::SimProcess>(std::vector<std::string>{"--uplane"});
    if (sim->command("attach 5000") != "ok") return fail("simulator attach");
    static GBL::SchChannelTable channels[] = {
        {GBL::ChannelId_rrcLower, StackRrcUser::stackrrcLowerInit, StackRrcUser::stackrrcLowerCleanup,
         StackRrcUser::stackrrcLowerHandler},
        {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
    static GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
    scheduler = std::make_unique<enbtest::SchedulerRun>(table);
    static StackRRCUserHandler::StackRRCUserConnectionServiceHook connectionHook;
    static StackRRCUserHandler::StackRRCUserLocalServiceHook localHook;
    if (!link.connect(nats.url(), "test")) return fail("controller link: " + link.lastError());
    // ENB_ATTACH_WINDOW: the controllers' request window (1: every request waits for its own
    // acknowledgement, as the rules once did).
    if (const char* window = std::getenv("ENB_ATTACH_WINDOW")) link.setWindow(static_cast<unsigned>(std::atoi(window)));
    controllers = std::make_unique<SimCtrl::UeControllers>(link);
    if (!controllers->start()) return fail("controllers");
    if (!natsPair.open(nats.url())) return fail("NATS pair");
    return true;
  }

  void stop() {
    if (scheduler) scheduler->stop();
    sim.reset();  // the simulator quits before the arena goes
    Cavium::shmLinkShutdown();
  }
};

Road* gRoad = nullptr;

Road& road() {
  if (gRoad == nullptr) {
    gRoad = new Road();  // lives until main deletes it once the link's and the broker's threads stopped
    if (!gRoad->start()) std::fprintf(stderr, "attach bench: %s\n", gRoad->error.c_str());
  }
  return *gRoad;
}

// ---- log levels and percentiles (BenchTimes.h) ----
using enbbench::kDefault;
using enbbench::kProduction;
using enbbench::setLevels;
using enbbench::Times;

bool ready(benchmark::State& state) {
  if (road().error.empty()) return true;
  state.SkipWithError(road().error.c_str());
  return false;
}

// ---- the project: message 3 to Msg4 ----

// One batch: `ues` UEs (C-RNTIs 1000...) post their message 3 together; the simulator's times
// of their Msg4 are added to `times`, their hops to `hops`. Waits until the cell is quiet
// again (every UE connected, its setup completion and both confirms reported, then the UEs
// released) so batches do not overlap and the next one finds its UE indexes free.
bool attachBatch(unsigned ues, Times& times, enbbench::HopSplit& hops, double& slowestNs, std::string& why) {
  Road& r = road();
  r.controllers->setFirstUeIndex(0);  // the user plane holds UE indexes 0..63
  static const char* const kReports[] = {"STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", "STCK_CFG_CTRL_RLC_MAC_PHY_SETUP_CNF",
                                         "STCK_CFG_CTRL_PDCP_SETUP_CNF"};
  const auto before = enbbench::countsOf(*r.controllers, {kReports[0], kReports[1], kReports[2]});
  if (r.sim->command("ue many 1000 " + std::to_string(ues) + " 8") != "ok " + std::to_string(ues)) {
    why = "the UEs were not started";
    return false;
  }
  if (r.sim->command("ue wait connected " + std::to_string(ues) + " 5000") != "ok") {
    why = "not every UE connected";
    return false;
  }
  for (std::size_t t = 0; t < 3; ++t) {
    if (!enbbench::reportsCame(*r.controllers, kReports[t], before[t] + ues, why)) return false;
  }
  const long n = hops.take(r.sim->command("ue latency stamps"), times, slowestNs, why);
  if (n < 0) return false;
  if (n != static_cast<long>(ues)) {
    why = "the simulator timed " + std::to_string(n) + " of " + std::to_string(ues) + " UEs";
    return false;
  }
  if (r.controllers->failures() != 0) {
    why = "a rule failed";
    return false;
  }
  return enbbench::releaseBatch(*r.controllers, *r.sim, 1000, ues, why);
}

void BM_Msg3ToMsg4(benchmark::State& state) {
  if (!ready(state)) return;
  const auto ues = static_cast<unsigned>(state.range(0));
  setLevels(static_cast<int>(state.range(1)));
  Times times;
  enbbench::HopSplit hops;
  for (auto _ : state) {
    double slowest = 0;
    std::string why;
    if (!attachBatch(ues, times, hops, slowest, why)) {
      // A request lost on the way shows here: sends the link found a full ring for so far.
      why += "; the link found a full ring " + std::to_string(Cavium::shmLinkCounters().sendRingFull.load()) + " times";
      state.SkipWithError(why.c_str());
      break;
    }
    state.SetIterationTime(slowest / 1e9);
  }
  times.report(state);
  hops.report(state);
  setLevels(kDefault);
}

// ---- the floors ----

// `n` status requests posted together to the simulator; each answer's time from the post.
void BM_RingRoundTrip(benchmark::State& state) {
  if (!ready(state)) return;
  Road& r = road();
  const auto n = static_cast<std::size_t>(state.range(0));
  setLevels(static_cast<int>(state.range(1)));
  Times times;
  std::vector<Clock::time_point> arrivals;
  for (auto _ : state) {
    const std::size_t since = r.status.answered();
    const auto start = Clock::now();
    for (std::size_t i = 0; i < n; ++i) (void)Cavium::ShmMgrInterface::get().getBase()->sendStatusReq(GBL::ChannelId_stackManager);
    if (!r.status.waitArrivals(since, n, arrivals)) {
      state.SkipWithError("status confirms missing");
      break;
    }
    double slowest = 0;
    for (const auto& t : arrivals) {
      const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t - start).count());
      times.add(ns);
      slowest = std::max(slowest, ns);
    }
    state.SetIterationTime(slowest / 1e9);
  }
  times.report(state);
  setLevels(kDefault);
}

// `n` requests published together; each reply's time from the first publish.
void BM_NatsRoundTrip(benchmark::State& state) {
  if (!ready(state)) return;
  NatsPair& p = road().natsPair;
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string body(64, 'x');
  Times times;
  for (auto _ : state) {
    std::size_t since = 0;
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      since = p.arrivals.size();
    }
    const auto start = Clock::now();
    for (std::size_t i = 0; i < n; ++i) {
      natsConnection_Publish(p.requester, "BENCH_RT_REQUEST", body.data(), static_cast<int>(body.size()));
    }
    std::unique_lock<std::mutex> lock(p.mutex);
    if (!p.changed.wait_for(lock, std::chrono::seconds(5), [&] { return p.arrivals.size() >= since + n; })) {
      state.SkipWithError("NATS replies missing");
      break;
    }
    double slowest = 0;
    for (std::size_t i = since; i < since + n; ++i) {
      const double ns =
          static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(p.arrivals[i] - start).count());
      times.add(ns);
      slowest = std::max(slowest, ns);
    }
    state.SetIterationTime(slowest / 1e9);
  }
  times.report(state);
}

// The cell's own work for one UE's attach, without the broker and the simulator's answer:
// the three requests the rules send (RLC/MAC/PHY setup, PDCP setup, connection setup with its
// Msg4), called as their hooks call them, each put into its ring. Between iterations, untimed,
// the UE's lower layers and PDCP are released (the cell sets up no live UE index again). Each
// round is a new UE on the index, C-RNTI 1000 and 1001 in turn, kept across the cases (each
// case's count of rounds may be odd): these calls bring no RRCConnectionRequest, and a set-up
// naming the C-RNTI whose release freed the index, with none from it since, is that released
// UE's come again, which the cell refuses.
void BM_CellWorkPerUe(benchmark::State& state) {
  static std::uint16_t lastOnIndex = 1000;
  if (!ready(state)) return;
  setLevels(static_cast<int>(state.range(0)));
  GBL::StackRrcUser_rlcMacPhySetupReq lower{};
  lower.crnti = 1000;
  lower.ueIdx = 1;
  lower.dimConfig = {1, 16, 1, 38, 13, 1, 1};
  lower.cqiReportType = {1, 40, GBL::rrcReportModeAperiodic_rm30};
  GBL::StackRrcUser_pdcpSetupReq pdcp{1000, 1};
  GBL::StackRrcUser_connSetup setup{};
  setup.tempcrnti = 1000;
  setup.ueIdx = 1;
  setup.transactionId = 1;
  setup.dimConfig = lower.dimConfig;
  setup.cqiReportType = lower.cqiReportType;
  setup.msg3 = {6, {0x50, 0x10, 0x20, 0x30, 0x40, 0x56}};
  GBL::StackRrcUser_rlcMacPhyReleaseReq lowerRelease{};
  lowerRelease.crnti = lower.crnti;
  lowerRelease.ueIdx = lower.ueIdx;
  const GBL::StackRrcUser_pdcpReleaseReq pdcpRelease{lower.ueIdx};
  auto* local = StackRrcUser::StackRrcUserLocalInterface::get().getBase();
  auto* connection = StackRrcUser::StackRrcUserConnectionInterface::get().getBase();
  auto countOf = [](const char* sig) {
    std::istringstream count(road().sim->command(std::string("count ") + sig));
    std::string ok;
    std::size_t n = 0;
    count >> ok >> n;
    return n;
  };
  std::size_t sent = countOf("300f");
  std::size_t released = countOf("300a");
  for (auto _ : state) {
    const auto crnti = static_cast<std::uint16_t>(lastOnIndex == 1000 ? 1001 : 1000);
    lastOnIndex = lower.crnti = setup.tempcrnti = pdcp.crnti = lowerRelease.crnti = crnti;
    const auto start = Clock::now();
    const bool ok = local->rlcMacPhySetupReq(GBL::ChannelId_stacksRrc, lower) == GBL::RESULT_SUCCESS &&
                    local->pdcpSetupReq(GBL::ChannelId_stacksRrc, pdcp) == GBL::RESULT_SUCCESS &&
                    connection->rrcConnectionSetup(GBL::ChannelId_stacksRrc, setup) == GBL::RESULT_SUCCESS;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // The simulator takes the three, and the release, before the next round (the rings never fill).
    if (!ok || road().sim->command("wait 300f " + std::to_string(++sent) + " 5000") != "ok") {
      state.SkipWithError("a request failed or did not reach the simulator");
      break;
    }
    if (local->rlcMacPhyReleaseReq(GBL::ChannelId_stacksRrc, lowerRelease) != GBL::RESULT_SUCCESS ||
        local->pdcpReleaseReq(GBL::ChannelId_stacksRrc, pdcpRelease) != GBL::RESULT_SUCCESS ||
        road().sim->command("wait 300a " + std::to_string(++released) + " 5000") != "ok") {
      state.SkipWithError("the release failed or did not reach the simulator");
      break;
    }
  }
  setLevels(kDefault);
}
BENCHMARK(BM_CellWorkPerUe)->ArgName("production")->Arg(kDefault)->Arg(kProduction)->UseManualTime()->Unit(
    benchmark::kMicrosecond)->Iterations(enbbench::fixedIterations(200));

// Project and baseline pairs under one name each: ".../ues/levels".
void BM_AttachVsRing_project(benchmark::State& s) { BM_Msg3ToMsg4(s); }
void BM_AttachVsRing_baseline(benchmark::State& s) { BM_RingRoundTrip(s); }
void BM_AttachVsNats_project(benchmark::State& s) { BM_Msg3ToMsg4(s); }
void BM_AttachVsNats_baseline(benchmark::State& s) { BM_NatsRoundTrip(s); }

void cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"ues", "production"});
  for (int ues : {1, 16, 64}) {
    for (int levels : {kDefault, kProduction}) b->Args({ues, levels});
  }
  b->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(enbbench::fixedIterations(200));
}

BENCHMARK(BM_AttachVsRing_baseline)->Apply(cases);
BENCHMARK(BM_AttachVsRing_project)->Apply(cases);
BENCHMARK(BM_AttachVsNats_baseline)->Apply(cases);
BENCHMARK(BM_AttachVsNats_project)->Apply(cases);

}  // namespace

int main(int argc, char** argv) {
  enbbench::Conditions conditions(argc, argv);  // first: what the road starts inherits its standing
  const int rc = enbbench::runWithComparison(argc, argv);
  if (gRoad != nullptr) {
    gRoad->stop();
    delete gRoad;  // its arena, servers and folders go with it
  }
  return rc;
}
