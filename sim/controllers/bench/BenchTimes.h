#pragma once
// What the UE benchmarks of the controllers share: the log levels they run under and the
// percentiles of their samples.
//
//   enbbench::setLevels(enbbench::kProduction);
//   enbbench::Times times;  times.add(ns);  ...  times.report(state);   // p50_us, p99_us, max_us

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/common/LoggingUtils.h"

namespace enbbench {

enum Levels { kDefault = 0, kProduction = 1 };

// kDefault: debug (8) for the stack and application identifiers, warning (5) for the
// framework's (every signal's line formatted, as with a logger list at "debug"; the built-in
// levels are info for those identifiers); production: warning for all.
inline void setLevels(int levels) {
  auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
  for (int id = 0; id < LoggingUtils::LOG_MAX; ++id) {
    const bool framework = id < LoggingUtils::LOG_STCK_CMN;
    log->setLogLevel(id, levels == kProduction || framework ? LoggingUtils::LEVEL_WARNING : LoggingUtils::LEVEL_DEBUG);
  }
}

// Nanosecond samples and their percentiles (nearest rank).
struct Times {
  std::vector<double> ns;
  void add(double v) { ns.push_back(v); }
  double at(double q) {
    if (ns.empty()) return 0;
    std::sort(ns.begin(), ns.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(ns.size() - 1) + 0.5);
    return ns[std::min(i, ns.size() - 1)];
  }
  // Counters "<prefix>p50_us", "<prefix>p99_us" and "<prefix>max_us".
  void report(benchmark::State& state, const std::string& prefix = std::string()) {
    state.counters[prefix + "p50_us"] = at(0.50) / 1e3;
    state.counters[prefix + "p99_us"] = at(0.99) / 1e3;
    state.counters[prefix + "max_us"] = at(1.0) / 1e3;
  }
};

}  // namespace enbbench
