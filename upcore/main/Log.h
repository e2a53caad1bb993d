#pragma once
// upcore's printed lines. Every message of the user plane is one printed line on standard
// output (the texts are the program's own, used exactly). Tests replace the sink to read the
// lines back; hot-path lines go through a RateLimit so a flood of bad input cannot turn into
// a flood of output (and the lines that do appear say how many were held back).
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

// Monotonic time in nanoseconds (ages and timers never follow the wall clock, which GPS sets).
// Tests inject their own clock; null restores CLOCK_MONOTONIC.
std::uint64_t monotonicNs();
void setMonotonicClock(std::uint64_t (*clock)());

// The limit of one kind of line that outside input can cause at a high rate (a UE's PDUs,
// datagrams, core 2's slots): the first `burst` events are let through, then at most one per
// `intervalMs` of the monotonic clock; the events held back in between are counted, and the
// next line let through says how many. Thread-safe; can't fail.
class RateLimit {
 public:
  constexpr explicit RateLimit(std::uint32_t burst, std::uint32_t intervalMs = 1000)
      : burst_(burst), intervalNs_(std::uint64_t{intervalMs} * 1000000u) {}
  // True when this event may print; `held` is then the number of events held back since the
  // last one let through (0 otherwise).
  bool allow(std::uint64_t& held);

 private:
  void restartOnNewEpoch();

  std::atomic<std::uint32_t> passed_{0};  // events let through in the burst
  std::atomic<std::uint64_t> nextAt_{0};  // monotonic time from which the next may pass
  std::atomic<std::uint64_t> held_{0};
  std::atomic<std::uint32_t> epoch_{0};
  std::uint32_t burst_;
  std::uint64_t intervalNs_;
};

// The lines of one event under a RateLimit (one datagram, one PDU): the first line printed
// decides for the whole event, so an event's lines appear together or not at all, and the
// count of events held back before it ends that first line as " [N more suppressed]". Without
// a limit every line is printed. One thread at a time; can't fail.
class LimitedLines {
 public:
  explicit LimitedLines(RateLimit* limit = nullptr) : limit_(limit) {}
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  enum class State { kUndecided, kPrint, kQuiet };
  RateLimit* limit_;
  State state_ = State::kUndecided;
};

// One event of one line under `limit` (LimitedLines of a single line).
void printLimited(RateLimit& limit, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace upcore
