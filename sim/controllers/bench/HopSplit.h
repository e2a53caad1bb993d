#pragma once
// A UE's message-3-to-Msg4 road split by hop, for the attach benchmarks. The layer-2/PHY
// simulator gives each UE's two ends ("ue latency stamps": message 3 posted, Msg4 read);
// cellcore's points (framework/common/HopProbe.h) and the controllers' come from the
// recorder this file installs. All are moments of the monotonic clock, which the processes
// share, so the hops of one UE add up to its message-3-to-Msg4 time:
//
//   ring_up     message 3 posted by the simulator -> read off the ring by the link's receiver
//   handoff     the receiver -> its RRC procedure starts on reactor 3
//   rrc         the procedure -> its connection request report handed to the broker
//   nats_out    the report -> the controller takes it
//   ctrl        the controller's rules -> the connection set-up published (after the lower
//               layers' set-up requests, and any wait for the request window)
//   nats_back   that publication -> the cell's connection set-up procedure takes it
//   setup       the procedure -> the Msg4 put into the ring to the firmware
//   ring_down   the ring -> the simulator reads the Msg4
//
//   enbbench::HopSplit split;                            // installs the recorder
//   split.take(sim->command("ue latency stamps"), msg4, why);   // after each batch
//   split.report(state);    // "hop_<name>_p50_us", "hop_<name>_p99_us", "hop_ues" (the UEs split)

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "framework/common/HopProbe.h"
#include "sim/controllers/bench/BenchTimes.h"

namespace enbbench {

class HopSplit {
 public:
  static constexpr std::size_t kPoints = static_cast<std::size_t>(HopProbe::Point::Count);
  static constexpr std::size_t kHops = kPoints + 1;

  HopSplit() { HopProbe::install(&record); }
  ~HopSplit() { HopProbe::install(nullptr); }
  HopSplit(const HopSplit&) = delete;
  HopSplit& operator=(const HopSplit&) = delete;

  // Adds the UEs of a "ue latency stamps" answer: each UE's whole time to `whole`, its hops to
  // the split (a UE missing a point, or whose points are out of order, only to `whole`).
  // Returns the number of UEs; -1 with `why` when the answer is not one.
  long take(const std::string& answer, Times& whole, double& slowestNs, std::string& why) {
    std::istringstream in(answer);
    std::string ok;
    long n = -1;
    in >> ok >> n;
    if (ok != "ok" || n < 0) {
      why = "the simulator's stamps: " + answer;
      return -1;
    }
    slowestNs = 0;
    for (long i = 0; i < n; ++i) {
      std::string item;
      in >> item;
      unsigned crnti = 0;
      long long posted = 0, read = 0;
      if (std::sscanf(item.c_str(), "%u:%lld:%lld", &crnti, &posted, &read) != 3 || crnti > 0xffff) {
        why = "the simulator's stamp " + item;
        return -1;
      }
      const double ns = static_cast<double>(read - posted);
      whole.add(ns);
      slowestNs = std::max(slowestNs, ns);
      addHops(crnti, posted, read);
    }
    return n;
  }

  void report(benchmark::State& state) {
    static const char* const kNames[kHops] = {"ring_up", "handoff", "rrc",       "nats_out",
                                              "ctrl",    "nats_back", "setup", "ring_down"};
    for (std::size_t h = 0; h < kHops; ++h) {
      const std::string prefix = std::string("hop_") + kNames[h] + "_";
      state.counters[prefix + "p50_us"] = hops_[h].at(0.50) / 1e3;
      state.counters[prefix + "p99_us"] = hops_[h].at(0.99) / 1e3;
    }
    state.counters["hop_ues"] = static_cast<double>(hops_[0].ns.size());  // the UEs split (of all timed)
  }

 private:
  // The latest moment of each point, by C-RNTI (a UE's later message 3 overwrites its earlier).
  static std::array<std::atomic<std::int64_t>, kPoints>& stampsOf(std::uint32_t crnti) {
    static std::array<std::array<std::atomic<std::int64_t>, kPoints>, 0x10000> stamps{};
    return stamps[crnti & 0xffffu];
  }
  static void record(HopProbe::Point point, std::uint32_t key, std::int64_t ns) {
    stampsOf(key)[static_cast<std::size_t>(point)].store(ns, std::memory_order_relaxed);
  }

  void addHops(unsigned crnti, std::int64_t posted, std::int64_t read) {
    std::array<std::int64_t, kHops + 1> at{};
    at[0] = posted;
    for (std::size_t p = 0; p < kPoints; ++p) at[p + 1] = stampsOf(crnti)[p].exchange(0, std::memory_order_relaxed);
    at[kHops] = read;
    for (std::size_t i = 1; i <= kHops; ++i) {
      if (at[i] < at[i - 1]) return;  // a point missing or of another message 3
    }
    for (std::size_t h = 0; h < kHops; ++h) hops_[h].add(static_cast<double>(at[h + 1] - at[h]));
  }

  std::array<Times, kHops> hops_;
};

}  // namespace enbbench
