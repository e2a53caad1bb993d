// A UE's whole attach as a core network orders it, timed end to end: message 3 (0x7001
// posted by the layer-2/PHY simulator, another process, with its user-plane role), the
// connection set-up, the security (PDCP keys 0x3017, SecurityModeCommand, the UE's complete,
// every later PDU integrity-protected and ciphered), the capability enquiry and the UE's
// capability information (decoded by the cell), and the data bearer (RLC/MAC/PHY and PDCP
// reconfiguration, RRCConnectionReconfiguration, the UE's complete). Every step goes through
// the real rings, channels 14 and 15 on reactor 3, the reports on NATS, the controllers'
// rules (setup complete -> security, security complete -> enquiry, capability -> bearer) and
// their requests back over NATS; no hand in the loop.
//
// 1 UE and 16 and 64 UEs starting together, default log levels (debug for the stack identifiers) and
// production levels (warning). A UE's time runs from the command that starts the batch to the
// controllers' receipt of its reconfiguration complete; p50/p99/max come per run, beside the
// message-3-to-Msg4 times the simulator measured for the same UEs in the same iterations
// ("msg4_p50_us", "msg4_p99_us") and that road split by hop (HopSplit.h: "hop_<name>_p50_us",
// "..._p99_us"), and the moments the controllers took each UE's report of the end of each
// step, from the batch's start ("at_setup_", "at_security_", "at_capability_", "at_bearer_"
// p50/p99: the connection set-up complete, the security mode complete, the capability
// information, the reconfiguration complete), and the cell's datastore exchanges per UE with
// their time ("ds_trips_per_ue", "ds_us_per_ue"). The iteration's time is the batch's (its slowest UE). --realtime and
// --background_load set the standing and the load (BenchConditions.h; README.md).

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cfgctrlLower.pb.h"
#include "framework/distributeddata/RedisClient.h"
#include "sim/controllers/UeControllers.h"
#include "sim/controllers/bench/BenchConditions.h"
#include "sim/controllers/bench/BatchRelease.h"
#include "sim/controllers/bench/BenchTimes.h"
#include "sim/controllers/bench/HopSplit.h"
#include "sim/controllers/tests/StandaloneCell.h"
#include "tests/support/BenchIterations.h"
#include "tests/support/Tshark.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kKenb(32, '\x5a');
constexpr unsigned kFirstCrnti = 2000;

// The cell (sim/controllers/tests/StandaloneCell.h) with the whole chain of rules; set up once
// for the run.
struct Scenario {
  uetest::StandaloneCell cell;
  std::size_t done = 0;  // UEs through the whole scenario so far

  bool start() {
    cell.clampRealTime = false;  // main's conditions decide (bench/BenchConditions.h)
    if (!cell.start({"--uplane"})) return false;
    SimCtrl::UeControllers::SecurityPlan plan;
    plan.kenb = kKenb;
    cell.controllers.setSecurity(plan);
    cell.controllers.setCapabilityAfterSecurity(true);
    cell.controllers.setBearerAfterCapability(true);
    return true;
  }
};

Scenario* gScenario = nullptr;

Scenario& scenario() {
  if (gScenario == nullptr) {
    gScenario = new Scenario();  // lives until main deletes it once the link's and the broker's threads stopped
    if (!gScenario->start()) std::fprintf(stderr, "scenario bench: %s\n", gScenario->cell.error.c_str());
  }
  return *gScenario;
}

using enbbench::kDefault;
using enbbench::kProduction;
using enbbench::setLevels;
using enbbench::Times;

// Waits until the count of reports on `topic` reaches `n`.
bool reported(const char* topic, std::size_t n, std::string& why) {
  return enbbench::reportsCame(scenario().cell.controllers, topic, n, why);
}

// The reports that end the steps of an attach, and the names of their moments.
struct Step {
  const char* topic;
  const char* counter;
};
const Step kSteps[] = {{"STCK_CFG_CTRL_RRC_CONN_SETUP_COMPLETE", "at_setup_"},
                       {"STCK_CFG_CTRL_SECURITY_MODE_COMPLETE", "at_security_"},
                       {"DSC_RRC_UE_CAPABILITY_INFORMATION", "at_capability_"},
                       {"STCK_CFG_CTRL_RRC_CONNECTION_RECONFIGURE_COMPLETE", "at_bearer_"}};
constexpr std::size_t kStepCount = sizeof kSteps / sizeof kSteps[0];
using StepTimes = std::array<Times, kStepCount>;

// Adds the moments of the reports `from`... of each step, from `start`; false with `why` when
// a step has fewer than `ues` of them.
bool addSteps(const SimCtrl::UeControllers& controllers, const std::array<std::size_t, kStepCount>& from,
              unsigned ues, Clock::time_point start, StepTimes& steps, std::string& why) {
  for (std::size_t s = 0; s < kStepCount; ++s) {
    const auto at = controllers.arrivals(kSteps[s].topic);
    if (at.size() < from[s] + ues) {
      why = std::string("missing moments of ") + kSteps[s].topic;
      return false;
    }
    for (std::size_t i = from[s]; i < from[s] + ues; ++i) {
      steps[s].add(static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(at[i] - start).count()));
    }
  }
  return true;
}

// One batch: `ues` UEs (C-RNTIs 2000...) start together; each one's time to its bearer goes to
// `whole`, its message-3-to-Msg4 time to `msg4` and that road's hops to `hops`. Returns when
// the cell is quiet again (every confirm of the batch reported, the UEs released: the
// user-plane role must have dropped their PDCP entities before the next batch's set-up) so
// that batches do not overlap.
// The cell's datastore exchanges during batches (the broker's delivery thread reads the MME
// set for each PDCP request it carries; every UE's later requests wait behind those reads).
struct DatastoreShare {
  std::uint64_t trips = 0;
  std::uint64_t ns = 0;
  std::uint64_t ues = 0;
  // Counters "ds_trips_per_ue" and "ds_us_per_ue" (their time, summed over threads).
  void report(benchmark::State& state) const {
    const double n = ues == 0 ? 1.0 : static_cast<double>(ues);
    state.counters["ds_trips_per_ue"] = static_cast<double>(trips) / n;
    state.counters["ds_us_per_ue"] = static_cast<double>(ns) / 1e3 / n;
  }
};

bool batch(unsigned ues, Times& whole, Times& msg4, enbbench::HopSplit& hops, StepTimes& steps, double& slowestNs,
           DatastoreShare& datastore, std::string& why) {
  Scenario& s = scenario();
  s.cell.controllers.setFirstUeIndex(0);  // the user plane holds UE indexes 0..63
  std::array<std::size_t, kStepCount> from{};
  for (std::size_t t = 0; t < kStepCount; ++t) from[t] = s.cell.controllers.arrivals(kSteps[t].topic).size();
  const std::string kenb = enbtest::hexOf(std::vector<std::uint8_t>(kKenb.begin(), kKenb.end()));
  const auto tripsBefore = DistributedData::RedisClientImplementation::roundTrips();
  const auto nsBefore = DistributedData::RedisClientImplementation::exchangeNanoseconds();
  const auto start = Clock::now();
  if (s.cell.sim->command("ue many " + std::to_string(kFirstCrnti) + " " + std::to_string(ues) + " 8 key=" + kenb) !=
      "ok " + std::to_string(ues)) {
    why = "the UEs were not started";
    return false;
  }
  slowestNs = 0;
  for (unsigned k = 1; k <= ues; ++k) {  // each completion's arrival, in order
    if (!reported(kSteps[3].topic, s.done + k, why)) {
      why += enbbench::uesWithout<StackCfgCtrlLowerPB::StackRrcUser_connReconfCmpl>(s.cell.controllers, *s.cell.sim,
                                                                                   kSteps[3].topic, s.done, kFirstCrnti, ues);
      return false;
    }
    const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    whole.add(ns);
    slowestNs = std::max(slowestNs, ns);
  }
  s.done += ues;
  // Security keys and the bearer: two PDCP reconfigurations per UE.
  if (!reported("STCK_CFG_CTRL_RLC_MAC_PHY_RECONFIG_CNF", s.done, why) ||
      !reported("STCK_CFG_CTRL_PDCP_RECONFIG_CNF", 2 * s.done, why)) {
    return false;
  }
  datastore.trips += DistributedData::RedisClientImplementation::roundTrips() - tripsBefore;
  datastore.ns += DistributedData::RedisClientImplementation::exchangeNanoseconds() - nsBefore;
  datastore.ues += ues;
  double slowestMsg4 = 0;
  const long n = hops.take(s.cell.sim->command("ue latency stamps"), msg4, slowestMsg4, why);
  if (n < 0) return false;
  if (n != static_cast<long>(ues)) {
    why = "the simulator timed " + std::to_string(n) + " of " + std::to_string(ues) + " Msg4s";
    return false;
  }
  if (s.cell.controllers.failures() != 0) {
    why = "a rule failed";
    return false;
  }
  if (!addSteps(s.cell.controllers, from, ues, start, steps, why)) return false;
  return enbbench::releaseBatch(s.cell.controllers, *s.cell.sim, kFirstCrnti, ues, why);
}

void BM_AttachSecurityCapabilityBearer(benchmark::State& state) {
  if (!scenario().cell.error.empty()) {
    state.SkipWithError(scenario().cell.error.c_str());
    return;
  }
  const auto ues = static_cast<unsigned>(state.range(0));
  setLevels(static_cast<int>(state.range(1)));
  Times whole;
  Times msg4;
  enbbench::HopSplit hops;
  StepTimes steps;
  DatastoreShare datastore;
  for (auto _ : state) {
    double slowest = 0;
    std::string why;
    if (!batch(ues, whole, msg4, hops, steps, slowest, datastore, why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    state.SetIterationTime(slowest / 1e9);
  }
  whole.report(state, "");
  msg4.report(state, "msg4_");
  hops.report(state);
  datastore.report(state);
  for (std::size_t t = 0; t < kStepCount; ++t) {
    state.counters[std::string(kSteps[t].counter) + "p50_us"] = steps[t].at(0.50) / 1e3;
    state.counters[std::string(kSteps[t].counter) + "p99_us"] = steps[t].at(0.99) / 1e3;
  }
  setLevels(kDefault);
}

BENCHMARK(BM_AttachSecurityCapabilityBearer)
    ->ArgNames({"ues", "production"})
    ->Args({1, kDefault})
    ->Args({1, kProduction})
    ->Args({16, kDefault})
    ->Args({16, kProduction})
    ->Args({64, kDefault})
    ->Args({64, kProduction})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(enbbench::fixedIterations(100));

}  // namespace

int main(int argc, char** argv) {
  enbbench::Conditions conditions(argc, argv);  // first: what the road starts inherits its standing
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gScenario != nullptr) {
    gScenario->cell.stop();
    delete gScenario;  // its arena, servers and folders go with it
  }
  return 0;
}
