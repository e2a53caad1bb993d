#pragma once
// The limit of one repeated log line (a warning that a periodic job or a peer's flood can
// raise every time): the first occurrence is let through, then at most one per interval of
// the monotonic clock; the occurrences held back in between are counted, and the next line let
// through says how many ("(%llu more suppressed)").
//
//   static LoggingUtils::LineRateLimit limit(60000);
//   std::uint64_t held = 0;
//   if (limit.allow(held)) ENB_LOG_WARN(kLog, "Failed to collect%s", LoggingUtils::SuppressedNote(held).text);

#include <atomic>
#include <cstdint>

namespace LoggingUtils {

// Monotonic time in milliseconds (never the wall clock, which GPS sets). Tests inject their
// own clock; null restores CLOCK_MONOTONIC.
std::uint64_t monotonicMs();
void setMonotonicClockMs(std::uint64_t (*clock)());

class LineRateLimit {
 public:
  constexpr explicit LineRateLimit(std::uint32_t intervalMs) : intervalMs_(intervalMs) {}
  // True when this occurrence may be logged; `held` is then the number held back since the
  // last one let through (0 otherwise). Thread-safe; can't fail.
  bool allow(std::uint64_t& held);
  // Starts again as if nothing had been logged (tests).
  void reset();

 private:
  std::atomic<bool> started_{false};
  std::atomic<std::uint64_t> nextAtMs_{0};  // from this time the next line may pass
  std::atomic<std::uint64_t> held_{0};
  std::uint32_t intervalMs_;
};

// The " (N more suppressed)" end of a line let through after held-back ones; empty for 0.
struct SuppressedNote {
  explicit SuppressedNote(std::uint64_t held);
  char text[48];
};

}  // namespace LoggingUtils
