// Cost of log statements: a suppressed line should cost about as much as the level check
// (a facade call and a table read), a few nanoseconds; written lines go through the zlog
// stand-in into a file.
#include <benchmark/benchmark.h>

#include <cstring>

#include "framework/common/CommonTypes.h"
#include "framework/common/LoggingUtils.h"
#include "tests/support/BenchCompare.h"
#include "tests/support/LogCapture.h"

namespace {

void BM_EmptyLoop(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    ++value;
  }
}
BENCHMARK(BM_EmptyLoop)->ThreadRange(1, 32);

void BM_SuppressedLogStatement(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    ENB_LOG_DEBUG(LoggingUtils::LOG_FRM_QUEUE, "queue %d item %p", value, static_cast<void*>(&value));
    benchmark::DoNotOptimize(value);
    ++value;
  }
}
BENCHMARK(BM_SuppressedLogStatement)->ThreadRange(1, 32);

void BM_FacadeGetBase(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LoggingUtils::LoggingUtilsInterface::get().getBase());
}
BENCHMARK(BM_FacadeGetBase);

enbtest::LogCapture* capture = nullptr;
void startCapture(const benchmark::State&) { capture = new enbtest::LogCapture; }
void stopCapture(const benchmark::State&) {
  delete capture;
  capture = nullptr;
}

void BM_WrittenLogLineToFile(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    ENB_LOG_WARN(LoggingUtils::LOG_FRM_QUEUE, "queue %d is full, dropping item %p", value, static_cast<void*>(&value));
    ++value;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WrittenLogLineToFile)->Setup(startCapture)->Teardown(stopCapture)->Threads(1)->Threads(8);

// cmnMemCopy (project) beside memcpy (baseline).
void BM_MemCopy64_project(benchmark::State& state) {
  char src[64] = {1};
  char dst[64];
  for (auto _ : state) {
    GBL::cmnMemCopy(dst, src, sizeof dst);
    benchmark::DoNotOptimize(dst);
  }
}
BENCHMARK(BM_MemCopy64_project);

void BM_MemCopy64_baseline(benchmark::State& state) {
  char src[64] = {1};
  char dst[64];
  for (auto _ : state) {
    std::memcpy(dst, src, sizeof dst);
    benchmark::DoNotOptimize(dst);
  }
}
BENCHMARK(BM_MemCopy64_baseline);

}  // namespace

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
