// Costs of the operating-system abstraction on the message path, each beside the plain
// C++ / C library equivalent:
//   - queue post-to-take latency (ping-pong between two threads over two queues) and
//     many-producer throughput, against a std::mutex + std::condition_variable queue;
//   - poolAlloc/poolFree against malloc/free, single- and multi-threaded;
//   - the suppressed trace check that each of these operations makes;
//   - one thread adding then taking 1000 items (the bare cost of each side).
//
// Each case runs as a "_project" / "_baseline" pair; the table at the end gives the ratios of
// the same run (medians with --benchmark_repetitions). See ../README.md for the design.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"
#include "tests/support/BenchCompare.h"
#include "framework/system/queue/SysQueue.h"

namespace {

// The baseline: an unbounded queue on one std::mutex and one std::condition_variable.
class StdQueue {
 public:
  void addItem(void* item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(item);
    }
    ready_.notify_one();
  }
  void* getItem() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return !items_.empty(); });
    void* item = items_.front();
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<void*> items_;
};

// The service under test, shaped like the baseline.
class SysQueueAdapter {
 public:
  SysQueueAdapter() : id_(q().create()) {}
  ~SysQueueAdapter() { (void)q().destroy(id_); }
  void addItem(void* item) { (void)q().addItem(id_, item); }
  void* getItem() { return q().getItem(id_); }

 private:
  static SysQueue::QueueBase& q() { return *SysQueue::QueueInterface::get().getBase(); }
  std::uint16_t id_;
};

void* token(std::uintptr_t v) { return reinterpret_cast<void*>(v); }

// One item in flight: the main thread posts to `there`, an echo thread takes it and posts it
// back to `back`. Each iteration is one round trip (two post-to-take hops).
template <class Queue>
void BM_PingPong(benchmark::State& state) {
  Queue there;
  Queue back;
  std::thread echo([&] {
    for (;;) {
      void* item = there.getItem();
      back.addItem(item);
      if (item == token(2)) return;
    }
  });
  for (auto _ : state) {
    there.addItem(token(1));
    benchmark::DoNotOptimize(back.getItem());
  }
  there.addItem(token(2));
  back.getItem();
  echo.join();
  state.SetLabel("round trip = 2 hops");
}

// state.range(0) producers post 100000 items in all; the main thread takes them.
template <class Queue>
void BM_ManyProducers(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  constexpr int kItems = 100000;
  Queue queue;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&queue, producers] {
        for (int i = 0; i < kItems / producers; ++i) queue.addItem(token(1));
      });
    }
    for (int i = 0; i < (kItems / producers) * producers; ++i) benchmark::DoNotOptimize(queue.getItem());
    for (auto& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * (kItems / producers) * producers);
}

// One thread alone: 1000 items added, then 1000 taken. Costs of each side without any
// contention or wake-up.
template <class Queue>
void BM_AddThenTake(benchmark::State& state) {
  Queue queue;
  constexpr int kBatch = 1000;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) queue.addItem(token(1));
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(queue.getItem());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The memory service (project) beside the C library it wraps (baseline).
void BM_AllocFree_project(benchmark::State& state) {
  auto& memory = *SysMemory::MemoryInterface::get().getBase();
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* p = memory.poolAlloc(size);
    benchmark::DoNotOptimize(p);
    memory.poolFree(p);
  }
}

void BM_AllocFree_baseline(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

// One suppressed debug-level check, as every trace line of these services makes (a queue item
// costs about five of them between addItem, the mutex and getItem).
void BM_SuppressedTraceCheck(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoggingUtils::lineEnabled(LoggingUtils::LOG_FRM_QUEUE, LoggingUtils::LEVEL_DEBUG));
  }
}

// The queue cases as project / baseline pairs.
void BM_PingPong_project(benchmark::State& state) { BM_PingPong<SysQueueAdapter>(state); }
void BM_PingPong_baseline(benchmark::State& state) { BM_PingPong<StdQueue>(state); }
void BM_ManyProducers_project(benchmark::State& state) { BM_ManyProducers<SysQueueAdapter>(state); }
void BM_ManyProducers_baseline(benchmark::State& state) { BM_ManyProducers<StdQueue>(state); }
void BM_AddThenTake_project(benchmark::State& state) { BM_AddThenTake<SysQueueAdapter>(state); }
void BM_AddThenTake_baseline(benchmark::State& state) { BM_AddThenTake<StdQueue>(state); }

}  // namespace

BENCHMARK(BM_SuppressedTraceCheck);
BENCHMARK(BM_PingPong_project)->UseRealTime();
BENCHMARK(BM_PingPong_baseline)->UseRealTime();
BENCHMARK(BM_ManyProducers_project)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyProducers_baseline)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddThenTake_project);
BENCHMARK(BM_AddThenTake_baseline);
BENCHMARK(BM_AllocFree_project)->Arg(64)->Arg(1024)->ThreadRange(1, 8);
BENCHMARK(BM_AllocFree_baseline)->Arg(64)->Arg(1024)->ThreadRange(1, 8);

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
