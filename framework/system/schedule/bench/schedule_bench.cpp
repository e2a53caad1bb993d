// Message post-to-handler latency (p50/p99) and throughput through a reactor, with 1, 4
// and 16 producer threads, against a plain mutex + condition-variable queue with one
// consumer thread as the baseline.
//
// The consumer and every producer are pinned, each to a processor of its own where the
// process may use enough of them (both sides alike): left to itself on a busy machine, the
// kernel often runs a woken consumer on its producer's processor, and the two then take
// turns on one processor, which measures the machine's load more than either queue.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "tests/support/BenchCompare.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPerProducer = 20000;

struct Stamp : GBL::Message {
  Stamp() : GBL::Message(GBL::ChannelId_environment, GBL::ChannelId_pubsub), sent(Clock::now()) {}
  Clock::time_point sent;
};

// Latencies recorded by the consumer (one thread at a time).
struct Recorder {
  std::vector<std::int64_t> samples;
  std::atomic<int> count{0};
  void record(Clock::time_point sent) {
    samples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count());
    count.fetch_add(1, std::memory_order_release);
  }
  void reset(std::size_t expected) {
    samples.clear();
    samples.reserve(expected);
    count.store(0);
  }
  void waitFor(int n) const {
    while (count.load(std::memory_order_acquire) < n) std::this_thread::yield();
  }
  void report(benchmark::State& state, std::int64_t total) {
    std::sort(samples.begin(), samples.end());
    state.counters["p50_ns"] = static_cast<double>(samples[samples.size() / 2]);
    state.counters["p99_ns"] = static_cast<double>(samples[samples.size() * 99 / 100]);
    state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  }
};

Recorder recorder;

void onStamp(GBL::Message* m) {
  recorder.record(static_cast<Stamp*>(m)->sent);
  GBL::Message::destroyMessage(m);
}

// The processors this process may use, in order.
std::vector<int> allowedProcessors() {
  std::vector<int> cpus;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  return cpus;
}

// Pins the calling thread: the consumer is role 0, producer p role p + 1 (wrapping around
// the allowed processors when there are fewer).
void pinRole(int role) {
  static const std::vector<int> cpus = allowedProcessors();
  if (cpus.size() < 2) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpus[static_cast<std::size_t>(role) % cpus.size()], &one);
  sched_setaffinity(0, sizeof one, &one);
}

void pinConsumer(GBL::ChannelId_e) { pinRole(0); }

// Gives the calling thread every allowed processor again.
void unpin() {
  static const std::vector<int> cpus = allowedProcessors();
  cpu_set_t all;
  CPU_ZERO(&all);
  for (int cpu : cpus) CPU_SET(cpu, &all);
  if (!cpus.empty()) sched_setaffinity(0, sizeof all, &all);
}

void runProducers(int producers, void (*post)()) {
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([post, p] {
      pinRole(p + 1);
      for (int i = 0; i < kPerProducer; ++i) post();
    });
  for (auto& t : threads) t.join();
}

void BM_PostToHandler_project(benchmark::State& state) {
  int producers = static_cast<int>(state.range(0));
  (void)SysSchedule::resetTables();
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_pubsub, &pinConsumer, nullptr, &onStamp},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  enbtest::SchedulerRun run(table);
  std::int64_t total = 0;
  for (auto _ : state) {
    recorder.reset(static_cast<std::size_t>(producers) * kPerProducer);
    runProducers(producers, [] {
      Stamp* s = GBL::poolNew<Stamp>();
      if (enbtest::scheduler()->channelSendMessage(s) != 0) GBL::Message::destroyMessage(s);
    });
    recorder.waitFor(producers * kPerProducer);
    total += static_cast<std::int64_t>(producers) * kPerProducer;
  }
  recorder.report(state, total);
  run.stop();
  (void)SysSchedule::resetTables();
}
BENCHMARK(BM_PostToHandler_project)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

// One message at a time: the latency of a post to an idle reactor, without backlog.
void BM_ReactorPostToIdleHandler(benchmark::State& state) {
  (void)SysSchedule::resetTables();
  GBL::SchChannelTable channels[] = {{GBL::ChannelId_pubsub, &pinConsumer, nullptr, &onStamp},
                                     {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  enbtest::SchedulerRun run(table);
  recorder.reset(1 << 20);
  std::int64_t total = 0;
  pinRole(1);
  for (auto _ : state) {
    Stamp* s = GBL::poolNew<Stamp>();
    if (enbtest::scheduler()->channelSendMessage(s) != 0) GBL::Message::destroyMessage(s);
    recorder.waitFor(static_cast<int>(++total));
  }
  unpin();
  recorder.report(state, total);
  run.stop();
  (void)SysSchedule::resetTables();
}
BENCHMARK(BM_ReactorPostToIdleHandler)->Iterations(20000)->UseRealTime();

// Baseline: std::mutex + std::condition_variable queue, one consumer thread.
struct PlainQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Clock::time_point*> items;
  bool stop = false;
};
PlainQueue plain;

void BM_PostToHandler_baseline(benchmark::State& state) {
  int producers = static_cast<int>(state.range(0));
  plain.stop = false;
  std::thread consumer([] {
    pinRole(0);
    for (;;) {
      std::unique_lock<std::mutex> lock(plain.mutex);
      plain.ready.wait(lock, [] { return !plain.items.empty() || plain.stop; });
      if (plain.items.empty()) return;
      Clock::time_point* item = plain.items.front();
      plain.items.pop_front();
      lock.unlock();
      recorder.record(*item);
      delete item;
    }
  });
  std::int64_t total = 0;
  for (auto _ : state) {
    recorder.reset(static_cast<std::size_t>(producers) * kPerProducer);
    runProducers(producers, [] {
      auto* item = new Clock::time_point(Clock::now());
      {
        std::lock_guard<std::mutex> lock(plain.mutex);
        plain.items.push_back(item);
      }
      plain.ready.notify_one();
    });
    recorder.waitFor(producers * kPerProducer);
    total += static_cast<std::int64_t>(producers) * kPerProducer;
  }
  {
    std::lock_guard<std::mutex> lock(plain.mutex);
    plain.stop = true;
  }
  plain.ready.notify_one();
  consumer.join();
  recorder.report(state, total);
}
BENCHMARK(BM_PostToHandler_baseline)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
