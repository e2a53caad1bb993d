#pragma once
// A Google Benchmark main that sets each project figure beside its baseline measured in the
// same run. Benchmarks come in pairs named "<case>_project" and "<case>_baseline" (any
// arguments after them, "BM_Copy_project/64"); after the usual output a table gives, per
// case, both times per iteration and speed = baseline time / project time (above 1: the
// project is faster), and for every counter both report, project / baseline with the way
// that is better for that counter and which side is ahead (counterDirection: by the
// counter's name, else a rate is better higher; counters that only describe the case, such
// as sizes, get no verdict). With --benchmark_repetitions the medians are compared.
//
// Use: ENB_BENCHMARK_MAIN_WITH_COMPARISON() once in the benchmark's source.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace enbbench {

enum class Better { kHigher, kLower, kNeither };

// Which way a counter is better, from the parts of its name ("cpu_ns_per_pdu": ns, a cost;
// "delivered_per_s": per_s, a rate): a cost, a loss or a latency is better lower, a rate or a
// throughput higher. A name none of the parts match is better higher when the counter is a
// rate, else it gets no verdict (sizes, counts of the case: "bytes", "cells").
inline Better counterDirection(const std::string& name, const benchmark::Counter& counter) {
  static const char* const kHigher[] = {"per_s", "/s", "gbit", "rate"};
  static const char* const kLower[] = {"ns",     "us",      "ms",   "cpu",      "lost",   "drop",   "discard",
                                       "refus",  "wait",    "gap",  "latency",  "jitter", "p50",    "p90",
                                       "p99",    "trips",   "rtt",  "commands", "signal", "overhead"};
  std::string lower;
  for (char ch : name) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  // A part matches at the start of the name or after a separator, so that "ns" finds
  // "cpu_ns_per_pdu" but not "transmissions".
  auto has = [&lower](const char* part) {
    for (std::size_t at = lower.find(part); at != std::string::npos; at = lower.find(part, at + 1)) {
      if (at == 0 || lower[at - 1] == '_' || lower[at - 1] == '/' || part[0] == '/') return true;
    }
    return false;
  };
  for (const char* part : kHigher) {
    if (has(part)) return Better::kHigher;
  }
  for (const char* part : kLower) {
    if (has(part)) return Better::kLower;
  }
  return (counter.flags & benchmark::Counter::kIsRate) != 0 ? Better::kHigher : Better::kNeither;
}

// The counter line's last column: the better way and the side ahead.
inline std::string verdict(Better better, double project, double baseline) {
  if (better == Better::kNeither) return "describes the case";
  const bool higher = better == Better::kHigher;
  std::string text = higher ? "higher is better" : "lower is better";
  if (project == baseline) return text + ": even";
  return text + ((project > baseline) == higher ? ": project ahead" : ": baseline ahead");
}

class CompareReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // single runs, or the median of repetitions
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.error_occurred || (r.run_type != Run::RT_Iteration && !median)) continue;
      std::string name = r.run_name.str();
      for (const char* side : {"_project", "_baseline"}) {
        std::size_t at = name.find(side);
        if (at == std::string::npos) continue;
        std::string key = name.substr(0, at) + name.substr(at + std::string(side).size());
        Figures& f = cases_[key];
        if (f.order == 0) f.order = ++seen_;
        Side& s = side[1] == 'p' ? f.project : f.baseline;
        s.ns = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        s.counters = r.counters;
        s.have = true;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::vector<std::pair<int, const std::string*>> order;
    for (const auto& c : cases_) order.emplace_back(c.second.order, &c.first);
    std::sort(order.begin(), order.end());
    std::printf("\n%-52s %14s %14s %8s\n", "case (time per iteration)", "project", "baseline", "speed");
    std::printf("%-52s %14s %14s %8s\n", "  counter", "", "", "p/b");
    for (const auto& o : order) {
      const Figures& f = cases_[*o.second];
      if (!f.project.have || !f.baseline.have) continue;
      std::printf("%-52s %12.1f%s %12.1f%s %7.2fx\n", o.second->c_str(), f.project.ns, unit(), f.baseline.ns, unit(),
                  f.project.ns > 0 ? f.baseline.ns / f.project.ns : 0.0);
      for (const auto& c : f.project.counters) {
        auto b = f.baseline.counters.find(c.first);
        if (b == f.baseline.counters.end()) continue;
        double pv = c.second.value, bv = b->second.value;
        std::printf("  %-50s %14.4g %14.4g %7.2fx  %s\n", c.first.c_str(), pv, bv, bv != 0 ? pv / bv : 0.0,
                    verdict(counterDirection(c.first, c.second), pv, bv).c_str());
      }
    }
  }

 private:
  static const char* unit() { return "ns"; }
  struct Side {
    bool have = false;
    double ns = 0;
    benchmark::UserCounters counters;
  };
  struct Figures {
    int order = 0;
    Side project;
    Side baseline;
  };
  std::map<std::string, Figures> cases_;
  int seen_ = 0;
};

inline int runWithComparison(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CompareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace enbbench

#define ENB_BENCHMARK_MAIN_WITH_COMPARISON() \
  int main(int argc, char** argv) { return enbbench::runWithComparison(argc, argv); }
