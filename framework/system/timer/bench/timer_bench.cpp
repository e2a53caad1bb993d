// Timer period and jitter at 250 ms and 1 s: a periodic timer's duplicates are timed where
// the receiving handler runs, on its reactor thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "framework/system/timer/SysTimer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Tick : GBL::Message {
  Tick() : GBL::Message(GBL::ChannelId_ledController, GBL::ChannelId_ledController) {}
  GBL::Message* timerDuplicate() const override { return GBL::poolNew<Tick>(); }
};

std::mutex arrivalsLock;
std::vector<Clock::time_point> arrivals;

void onTick(GBL::Message* m) {
  {
    std::lock_guard<std::mutex> lock(arrivalsLock);
    arrivals.push_back(Clock::now());
  }
  GBL::Message::destroyMessage(m);
}

void BM_TimerPeriodAndJitter(benchmark::State& state) {
  auto periodMs = static_cast<std::uint16_t>(state.range(0));
  constexpr int kPeriods = 12;
  (void)SysSchedule::resetTables();
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_ledController, nullptr, nullptr, &onTick},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  enbtest::SchedulerRun run(table);
  SysTimer::TimerBase* timers = SysTimer::TimerInterface::get().getBase();
  std::vector<double> deviations;
  double sum = 0;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(arrivalsLock);
      arrivals.clear();
    }
    std::uint16_t id = timers->create(GBL::poolNew<Tick>());
    (void)timers->startPeriodic(id, periodMs / 1000, static_cast<std::uint16_t>(periodMs % 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(periodMs * kPeriods + periodMs / 2));
    (void)timers->destroy(id);
    std::lock_guard<std::mutex> lock(arrivalsLock);
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
      double ms = std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count();
      sum += ms;
      deviations.push_back(std::fabs(ms - periodMs));
    }
  }
  run.stop();
  (void)SysSchedule::resetTables();
  if (deviations.empty()) return;
  std::sort(deviations.begin(), deviations.end());
  state.counters["mean_period_ms"] = sum / static_cast<double>(deviations.size());
  state.counters["jitter_p50_us"] = deviations[deviations.size() / 2] * 1000.0;
  state.counters["jitter_max_us"] = deviations.back() * 1000.0;
}
BENCHMARK(BM_TimerPeriodAndJitter)->Arg(250)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
