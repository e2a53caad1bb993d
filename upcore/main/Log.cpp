/*
 * Formats printed lines into a fixed stack buffer and hands them, one at a time under a single
 * lock, to the installed sink or to standard output. Limited lines first pass through a token-like
 * gate built on atomics and the monotonic clock, which also yields the count of held-back events
 * that the formatter appends. Resetting the limits only raises a shared epoch; a limit notices it
 * on its next event.
 */
#include "upcore/main/Log.h"

#include <time.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace upcore {

std::atomic<int> pdcpLogLevel{0};
std::atomic<int> gtpuLogLevel{0};
std::atomic<std::uint32_t> gRateLimitEpoch{0};

void resetRateLimits() { gRateLimitEpoch.fetch_add(1, std::memory_order_relaxed); }

namespace {

// Built on first use, so a print during another file's static initialisation still finds a
// constructed lock.
std::mutex& sinkLock() {
  static std::mutex lock;
  return lock;
}
LineSink& sink() {
  static LineSink s;
  return s;
}
std::atomic<std::uint64_t (*)()> gClock{nullptr};

}  // namespace

namespace {

// Formats one line; with `held` events held back, " [held more suppressed]" ends its text
// (before the line end, when it has one).
void emit(std::uint64_t held, const char* format, va_list args) {
  char line[1024];
  int n = std::vsnprintf(line, sizeof line, format, args);
  if (n < 0) line[0] = '\0';
  // vsnprintf returns the untruncated length: a 1,500-byte text gives n = 1500, but only 1,023
  // bytes are in the buffer.
  std::size_t used = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof line - 1);
  if (held != 0) {
    bool lineEnd = used > 0 && line[used - 1] == '\n';
    std::size_t at = lineEnd ? used - 1 : used;
    char suffix[64];
    auto k = static_cast<std::size_t>(
        std::snprintf(suffix, sizeof suffix, " [%llu more suppressed]%s", static_cast<unsigned long long>(held), lineEnd ? "\n" : ""));
    // With held = 7 and a line end, k is 21, so the suffix starts at 1002 at the latest and its
    // terminator lands on the last byte.
    at = std::min(at, sizeof line - 1 - k);  // a cut line makes room for the count
    std::memcpy(line + at, suffix, k + 1);
  }
  // The lock stays held during the sink call, so a sink must not call print or setLineSink.
  std::lock_guard<std::mutex> hold(sinkLock());
  if (sink()) {
    sink()(line);
    return;
  }
  std::fputs(line, stdout);
  std::fflush(stdout);
}

}  // namespace

void print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit(0, format, args);
  va_end(args);
}

void RateLimit::restartOnNewEpoch() {
  std::uint32_t epoch = gRateLimitEpoch.load(std::memory_order_relaxed);
  // The exchange lets one thread per new epoch do the reset.
  if (epoch_.exchange(epoch, std::memory_order_relaxed) == epoch) return;
  passed_.store(0, std::memory_order_relaxed);
  nextAt_.store(0, std::memory_order_relaxed);
  held_.store(0, std::memory_order_relaxed);
}

bool RateLimit::allow(std::uint64_t& held) {
  restartOnNewEpoch();
  held = 0;
  std::uint64_t now = monotonicNs();
  std::uint32_t passed = passed_.load(std::memory_order_relaxed);
  while (passed < burst_) {
    // A failed exchange reloads `passed`, so the burst bound is checked again.
    if (passed_.compare_exchange_weak(passed, passed + 1, std::memory_order_relaxed)) {
      nextAt_.store(now + intervalNs_, std::memory_order_relaxed);
      held = held_.exchange(0, std::memory_order_relaxed);
      return true;
    }
  }
  std::uint64_t at = nextAt_.load(std::memory_order_relaxed);
  // With burst 2 and 1,000 ms, events at 0, 100, 200 and 1,100 ms give pass, pass, held, then pass
  // with held = 1. Threads that lose this exchange count as held.
  if (now >= at && nextAt_.compare_exchange_strong(at, now + intervalNs_, std::memory_order_relaxed)) {
    held = held_.exchange(0, std::memory_order_relaxed);
    return true;
  }
  held_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

void LimitedLines::print(const char* format, ...) {
  std::uint64_t held = 0;
  if (state_ == State::kUndecided) {
    // Later lines skip this, so an event is counted once and their `held` stays 0.
    bool pass = limit_ == nullptr || limit_->allow(held);
    state_ = pass ? State::kPrint : State::kQuiet;
  }
  if (state_ == State::kQuiet) return;
  va_list args;
  va_start(args, format);
  emit(held, format, args);
  va_end(args);
}

void printLimited(RateLimit& limit, const char* format, ...) {
  std::uint64_t held = 0;
  if (!limit.allow(held)) return;
  va_list args;
  va_start(args, format);
  emit(held, format, args);
  va_end(args);
}

void setLineSink(LineSink s) {
  std::lock_guard<std::mutex> hold(sinkLock());
  sink() = std::move(s);
}

std::uint64_t monotonicNs() {
  auto clock = gClock.load(std::memory_order_acquire);
  if (clock != nullptr) return clock();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

void setMonotonicClock(std::uint64_t (*clock)()) { gClock.store(clock, std::memory_order_release); }

}  // namespace upcore
