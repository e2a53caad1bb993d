#include "upcore/main/Log.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace upcore {

std::atomic<int> pdcpLogLevel{0};
std::atomic<int> gtpuLogLevel{0};
std::atomic<std::uint32_t> gRateLimitEpoch{0};

void resetRateLimits() { gRateLimitEpoch.fetch_add(1, std::memory_order_relaxed); }

namespace {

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

void emit(const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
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
  emit(format, args);
  va_end(args);
}

void printLimited(RateLimit& limit, const char* format, ...) {
  if (!limit.allow()) return;
  va_list args;
  va_start(args, format);
  emit(format, args);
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
