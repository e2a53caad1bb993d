#pragma once
// upcore's printed lines. Every message of the user plane is one printed line on standard
// output (the texts are the program's own, used exactly). Tests replace the sink to read the
// lines back; hot-path lines go through a RateLimit so a flood of bad input cannot turn into
// a flood of output.
//
// The verbose switches: lines "at level 2" appear only while the switch is 2 or more.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace upcore {

// Verbose switches of PDCP and GTP-U (both 0 at start).
extern std::atomic<int> pdcpLogLevel;
extern std::atomic<int> gtpuLogLevel;

inline bool pdcpLevel2() { return pdcpLogLevel.load(std::memory_order_relaxed) >= 2; }
inline bool pdcpLevelSet() { return pdcpLogLevel.load(std::memory_order_relaxed) != 0; }

// Prints one formatted line (the text is printed as formatted; nothing is added). Lines from
// several threads never interleave. Can't fail; a line longer than 1,023 bytes is cut.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces where lines go (null restores standard output). For tests.
using LineSink = std::function<void(const std::string&)>;
void setLineSink(LineSink sink);

// Restarts every RateLimit (tests call it so that each test sees the first lines again).
void resetRateLimits();
extern std::atomic<std::uint32_t> gRateLimitEpoch;

// Lets the first `burst` events through, then one in every `every` (deterministic, so tests
// can count). Thread-safe.
class RateLimit {
 public:
  constexpr RateLimit(std::uint32_t burst, std::uint32_t every) : burst_(burst), every_(every) {}
  bool allow() {
    std::uint32_t epoch = gRateLimitEpoch.load(std::memory_order_relaxed);
    if (epoch_.exchange(epoch, std::memory_order_relaxed) != epoch) count_.store(0, std::memory_order_relaxed);
    std::uint32_t n = count_.fetch_add(1, std::memory_order_relaxed);
    return n < burst_ || ((n - burst_) % every_) == every_ - 1;
  }

 private:
  std::atomic<std::uint32_t> count_{0};
  std::atomic<std::uint32_t> epoch_{0};
  std::uint32_t burst_;
  std::uint32_t every_;
};

// print() when `limit` lets this event through: for lines outside input can cause at a high
// rate (a UE's PDUs, core 2's slots).
void printLimited(RateLimit& limit, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Monotonic time in nanoseconds (ages and timers never follow the wall clock, which GPS sets).
// Tests inject their own clock; null restores CLOCK_MONOTONIC.
std::uint64_t monotonicNs();
void setMonotonicClock(std::uint64_t (*clock)());

}  // namespace upcore
