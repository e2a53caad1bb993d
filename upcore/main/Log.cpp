#include "upcore/main/Log.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace upcore {

std::atomic<int> pdcpLogLevel{0};
std::atomic<int> gtpuLogLevel{0};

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

void print(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(sinkLock());
  if (sink()) {
    sink()(line);
    return;
  }
  std::fputs(line, stdout);
  std::fflush(stdout);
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
