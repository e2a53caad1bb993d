#pragma once
// Test helpers: runs a module table on real reactor threads in the background, and records
// events from callbacks on any thread so that a test can wait for them with a time limit.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/system/memory/SysMemory.h"
#include "framework/system/schedule/Schedule.h"
#include "framework/system/schedule/ScheduleInternal.h"
#include <cstdio>
#include <cstdlib>

namespace enbtest {

class EventLog {
 public:
  void add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  // Waits until `count` events are there (or the time is up); returns a copy.
  std::vector<std::string> waitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
    return events_;
  }
  bool waitForEvent(std::string const& event, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (auto const& e : events_)
        if (e == event) return true;
      return false;
    });
  }
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

inline SysSchedule::ScheduleBase* scheduler() { return SysSchedule::ScheduleInterface::get().getBase(); }
inline std::uint32_t blocksInUse() { return SysMemory::MemoryInterface::get().getBase()->poolCount(); }

// reactorInitAll on a thread of its own; stop() shuts the system down and checks that it
// returned in time.
class SchedulerRun {
 public:
  // Returns once every reactor of the table has been started (or refused), or once
  // reactorInitAll has returned by itself.
  explicit SchedulerRun(GBL::SchReactorTable* table) {
    done_ = std::async(std::launch::async, [table] { scheduler()->reactorInitAll(table); });
    using SysSchedule::detail::ReactorState;
    for (int i = 0; i < 1000; ++i) {
      if (done_.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) return;
      bool started = SysSchedule::detail::internalReactors[GBL::ReactorId_main].state.load() != ReactorState::kFree;
      for (std::size_t r = 0; started && table[r].reactorId != GBL::ReactorId_end; ++r) {
        if (table[r].reactorId >= GBL::kReactorCount) break;
        ReactorState state = SysSchedule::detail::internalReactors[table[r].reactorId].state.load();
        started = state == ReactorState::kRunning || state == ReactorState::kFailed;
      }
      if (started) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~SchedulerRun() {
    if (done_.valid()) stop();
  }
  // True when reactorInitAll returned by itself within `limit` (a registration failure).
  bool returnsWithin(std::chrono::milliseconds limit) {
    return done_.wait_for(limit) == std::future_status::ready;
  }
  void stop(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (!done_.valid()) return;
    if (done_.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) scheduler()->systemShutdown();
    if (done_.wait_for(limit) != std::future_status::ready) {
      // Never hang the test program: a scheduler that does not stop is a failure.
      std::fprintf(stderr, "FATAL: the scheduler did not shut down in time\n");
      std::_Exit(3);
    }
    done_.get();
  }

 private:
  std::future<void> done_;
};

// A reactor at cellcore's priority for it (reactor 3: 40, every other: 20), SCHED_FIFO
// (ordinary scheduling under ENB_RT_CLAMP=1, as in every test).
inline GBL::SchReactorTable reactorRow(GBL::ReactorId_e id, GBL::SchChannelTable* channels, std::uint8_t latency = 0) {
  const std::uint32_t priority = id == GBL::ReactorId_3 ? 40 : 20;
  return GBL::SchReactorTable{id, channels, priority, 1 /* SCHED_FIFO, clamped by ENB_RT_CLAMP */, 1u << 20, latency};
}
inline GBL::SchReactorTable endRow() { return GBL::SchReactorTable{GBL::ReactorId_end, nullptr, 0, 0, 0, 0}; }

}  // namespace enbtest
