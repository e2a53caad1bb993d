/*
 * Decides, with atomics and no lock, whether a repeated log line may be written now, and counts
 * those that may not. The time comes from a replaceable clock, and the count handed out by allow()
 * is turned into text by SuppressedNote.
 */
#include "framework/common/LogRateLimit.h"

#include <cstdio>
#include <ctime>

namespace LoggingUtils {

namespace {

std::uint64_t systemMonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::atomic<std::uint64_t (*)()> gClock{nullptr};

}  // namespace

std::uint64_t monotonicMs() {
  auto clock = gClock.load(std::memory_order_acquire);
  return clock != nullptr ? clock() : systemMonotonicMs();
}

void setMonotonicClockMs(std::uint64_t (*clock)()) { gClock.store(clock, std::memory_order_release); }

bool LineRateLimit::allow(std::uint64_t& held) {
  held = 0;
  const std::uint64_t now = monotonicMs();
  // The first occurrence always passes and opens the first interval.
  if (!started_.exchange(true, std::memory_order_acq_rel)) {
    nextAtMs_.store(now + intervalMs_, std::memory_order_release);
    return true;
  }
  std::uint64_t next = nextAtMs_.load(std::memory_order_acquire);
  // One thread wins the slot of this interval; the others count as held back.
  if (now >= next && nextAtMs_.compare_exchange_strong(next, now + intervalMs_, std::memory_order_acq_rel)) {
    // Reads and clears the count in one step, so an occurrence added by another thread meanwhile
    // goes into this note or the next, never lost between them.
    held = held_.exchange(0, std::memory_order_acq_rel);
    return true;
  }
  held_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

void LineRateLimit::reset() {
  held_.store(0, std::memory_order_relaxed);
  nextAtMs_.store(0, std::memory_order_relaxed);
  // Cleared last, with release order, so that a thread which finds it false also sees the two
  // zeros stored above.
  started_.store(false, std::memory_order_release);
}

SuppressedNote::SuppressedNote(std::uint64_t held) {
  text[0] = '\0';
  if (held != 0) std::snprintf(text, sizeof text, " (%llu more suppressed)", static_cast<unsigned long long>(held));
}

}  // namespace LoggingUtils
