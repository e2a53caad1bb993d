#pragma once
// The iteration count of a benchmark case that fixes its own (a batch of UEs attached per
// iteration, whose percentiles want many): n, or fewer when ENB_BENCH_ITERATIONS asks for fewer.
// scripts/bench-runs.py sets it, since its run is to see every case run clean, not to measure it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

namespace enbbench {

inline benchmark::IterationCount fixedIterations(benchmark::IterationCount n) {
  const char* brief = std::getenv("ENB_BENCH_ITERATIONS");
  if (brief == nullptr) return n;
  char* end = nullptr;
  const long long k = std::strtoll(brief, &end, 10);
  if (end == brief || *end != '\0' || k < 1) return n;
  return std::min<benchmark::IterationCount>(n, k);
}

}  // namespace enbbench
