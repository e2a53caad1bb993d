// The relay end to end: a data session control's tunnel setup (and the UE release after it)
// from the broker through the hook, channel 18, the GTP record on the real ring, the
// user-plane stand-in, the confirm through the ring receiver, to the completion read back by
// the controller; against the bare broker round trip on the same server measured in the same
// run (the controller's request echoed back by a plain subscriber). Request-to-completion
// latency (one request in flight, p50/p99 in microseconds) and requests per second (a burst
// of 32 UEs set up, then released).

#include <benchmark/benchmark.h>
#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "application/stacks/cavium/uplaneuser/UplaneUser.h"
#include "sim/controllers/tests/PsRelayCell.h"
#include "tests/support/BenchCompare.h"

namespace {

using Clock = std::chrono::steady_clock;

// The relay's cell, and the baseline's peer: a plain subscriber that echoes every request
// back as a "completion".
struct Cell : relaycell::RelayCell {
  natsConnection* echo = nullptr;
  natsSubscription* echoSub = nullptr;
  SimCtrl::ControllerLink plain;

  bool startAll() {
    if (!start(true)) return false;
    if (!plain.connect(nats.url(), "test") || !plain.listen("BENCH_ECHO_BACK")) return false;
    natsConnection_ConnectTo(&echo, nats.url().c_str());
    natsConnection_Subscribe(&echoSub, echo, "BENCH_ECHO.test", onEcho, nullptr);
    return natsConnection_Flush(echo) == NATS_OK;
  }
  static void onEcho(natsConnection* nc, natsSubscription*, natsMsg* msg, void*) {
    natsConnection_Publish(nc, "BENCH_ECHO_BACK.test", natsMsg_GetData(msg), natsMsg_GetDataLength(msg));
    natsConnection_Flush(nc);
    natsMsg_Destroy(msg);
  }
};

Cell& cell() {
  static Cell* c = [] {
    auto* made = new Cell();
    if (!made->startAll()) {
      std::fprintf(stderr, "the relay's bench cell did not start: %s\n", made->error.c_str());
      std::abort();
    }
    return made;
  }();
  return *c;
}

GBL::StackPsRelay_tunnelSetupReq setupOf(std::uint8_t ue) {
  GBL::StackPsRelay_tunnelSetupReq r{};
  r.ueIdx = ue;
  r.first = 1;
  r.tunnelList.numConfigs = 1;
  GBL::TunnelSetupConfig& c = r.tunnelList.config[0];
  c.bearerId = 5;
  c.remoteIpAddr.type = GBL::IpAddrType_IPv4;
  c.remoteIpAddr.in4Addr = 0x7F000002;
  c.remoteTeId = 0x100u + ue;
  c.qci = 9;
  c.rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
  return r;
}

// Waits for one completion; ends the benchmark with an error when none comes.
bool completed(benchmark::State& state) {
  SimCtrl::RelayCompletion done;
  if (cell().dsc.next(done, std::chrono::seconds(5)) && done.result == 0) return true;
  state.SkipWithError("a request was not completed");
  return false;
}
bool echoed(benchmark::State& state) {
  SimCtrl::Received back;
  if (cell().plain.next(back, std::chrono::seconds(5))) return true;
  state.SkipWithError("the echo did not come back");
  return false;
}

void reportPercentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// One request in flight: setup, then release, each timed to its completion.
void BM_RequestToCompletion_project(benchmark::State& state) {
  Cell& c = cell();
  std::vector<double> us;
  unsigned ue = 0;
  for (auto _ : state) {
    const std::uint8_t u = static_cast<std::uint8_t>(ue++ % StackUplaneUser::kPsRelayUes);
    auto t0 = Clock::now();
    if (!c.dsc.send(setupOf(u)) || !completed(state)) break;
    auto t1 = Clock::now();
    if (!c.dsc.send(GBL::StackPsRelay_ueReleaseReq{u}) || !completed(state)) break;
    auto t2 = Clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  state.SetItemsProcessed(state.iterations() * 2);
  reportPercentiles(state, us);
}

void BM_RequestToCompletion_baseline(benchmark::State& state) {
  Cell& c = cell();
  std::vector<double> us;
  const std::string body(64, 'x');
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      auto t0 = Clock::now();
      if (!c.plain.publish("BENCH_ECHO", body) || !echoed(state)) return;
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  state.SetItemsProcessed(state.iterations() * 2);
  reportPercentiles(state, us);
}

constexpr unsigned kBurst = 32;

// 32 UEs set up at once, then released at once: requests per second with many in flight.
void BM_Burst_project(benchmark::State& state) {
  Cell& c = cell();
  for (auto _ : state) {
    for (unsigned u = 0; u < kBurst; ++u) (void)c.dsc.send(setupOf(static_cast<std::uint8_t>(u)));
    for (unsigned u = 0; u < kBurst; ++u)
      if (!completed(state)) return;
    for (unsigned u = 0; u < kBurst; ++u) (void)c.dsc.send(GBL::StackPsRelay_ueReleaseReq{static_cast<std::uint8_t>(u)});
    for (unsigned u = 0; u < kBurst; ++u)
      if (!completed(state)) return;
  }
  state.SetItemsProcessed(state.iterations() * kBurst * 2);
}

void BM_Burst_baseline(benchmark::State& state) {
  Cell& c = cell();
  const std::string body(64, 'x');
  for (auto _ : state) {
    for (unsigned i = 0; i < 2 * kBurst; ++i) (void)c.plain.publish("BENCH_ECHO", body);
    for (unsigned i = 0; i < 2 * kBurst; ++i)
      if (!echoed(state)) return;
  }
  state.SetItemsProcessed(state.iterations() * kBurst * 2);
}

}  // namespace

BENCHMARK(BM_RequestToCompletion_project)->UseRealTime();
BENCHMARK(BM_RequestToCompletion_baseline)->UseRealTime();
BENCHMARK(BM_Burst_project)->UseRealTime();
BENCHMARK(BM_Burst_baseline)->UseRealTime();

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
