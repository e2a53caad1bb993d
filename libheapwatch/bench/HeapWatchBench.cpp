// Cost of one tracked allocation and release (xmalloc/xfree) against malloc/free, with 1,
// 1,000 and 100,000 other blocks live. The index keeps the tracked cost flat as the list
// grows; compare the two families at each size for the ratio.

#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "libheapwatch/HeapWatch.h"

namespace {

void trackedPair(benchmark::State& state) {
  std::vector<void*> live;
  for (int64_t i = 0; i < state.range(0); ++i) live.push_back(xmalloc(32, "bench.c", 1));
  for (auto _ : state) {
    void* p = xmalloc(64, "bench.c", 2);
    benchmark::DoNotOptimize(p);
    xfree(p);
  }
  for (void* p : live) xfree(p);
}

void plainPair(benchmark::State& state) {
  std::vector<void*> live;
  for (int64_t i = 0; i < state.range(0); ++i) live.push_back(std::malloc(32));
  for (auto _ : state) {
    void* p = std::malloc(64);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  for (void* p : live) std::free(p);
}

}  // namespace

BENCHMARK(trackedPair)->Arg(1)->Arg(1000)->Arg(100000);
BENCHMARK(plainPair)->Arg(1)->Arg(1000)->Arg(100000);
