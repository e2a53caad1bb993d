#pragma once
// Test doubles of the framework services the modules post through: a scheduler that keeps
// every posted message (the test hands them to the handlers itself, in order) and a timer
// service that keeps the timers' messages and records how they were armed.

#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/system/message/GblMessage.h"
#include "framework/system/schedule/Schedule.h"
#include "framework/system/timer/SysTimer.h"

namespace apptest {

class CapturingScheduler : public SysSchedule::ScheduleBase {
 public:
  ~CapturingScheduler() override { clear(); }
  void reactorInitAll(GBL::SchReactorTable*) override {}
  void reactorShutdown(GBL::ReactorId_e) override {}
  void systemShutdown() override {}
  void startMonitoring() override {}
  GBL::CmnResult announceChannel(GBL::ReactorId_e, GBL::ChannelId_e, GBL::SchInit, GBL::SchCleanup,
                                 GBL::SchHandler) override {
    return GBL::RESULT_SUCCESS;
  }
  // Keeps the message (ours from now on) unless `refuse` is set. Any thread.
  GBL::CmnResult channelSendMessage(GBL::Message* message) override {
    std::lock_guard<std::mutex> hold(lock);
    if (refuse || message == nullptr) return GBL::RESULT_FAILURE;
    posted.push_back(message);
    return GBL::RESULT_SUCCESS;
  }
  // Takes the posted messages out (the caller owns them).
  std::vector<GBL::Message*> take() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<GBL::Message*> out;
    out.swap(posted);
    return out;
  }
  void clear() {
    for (GBL::Message* m : take()) GBL::Message::destroyMessage(m);
  }

  std::mutex lock;
  bool refuse = false;
  std::vector<GBL::Message*> posted;
};

class FakeTimers : public SysTimer::TimerBase {
 public:
  struct Timer {
    GBL::Message* message = nullptr;
    std::uint32_t seconds = 0;
    std::uint16_t milliseconds = 0;
    bool periodic = false;
    bool running = false;
    bool destroyed = false;
  };
  ~FakeTimers() override {
    for (Timer& t : timers) {
      if (!t.destroyed) GBL::Message::destroyMessage(t.message);
    }
  }
  std::uint16_t create(GBL::Message* message) override {
    if (refuseCreate || message == nullptr) return SysTimer::kNoTimer;
    timers.push_back(Timer{message});
    return static_cast<std::uint16_t>(timers.size() - 1);
  }
  GBL::CmnResult destroy(std::uint16_t id) override {
    if (id >= timers.size() || timers[id].destroyed) return GBL::RESULT_FAILURE;
    GBL::Message::destroyMessage(timers[id].message);
    timers[id].message = nullptr;
    timers[id].destroyed = true;
    timers[id].running = false;
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult startSingle(std::uint16_t id, std::uint32_t s, std::uint16_t ms) override { return arm(id, s, ms, false); }
  GBL::CmnResult startPeriodic(std::uint16_t id, std::uint32_t s, std::uint16_t ms) override { return arm(id, s, ms, true); }
  GBL::CmnResult stop(std::uint16_t id) override {
    stopped.push_back(id);
    if (id >= timers.size() || timers[id].destroyed) return GBL::RESULT_FAILURE;
    timers[id].running = false;
    return GBL::RESULT_SUCCESS;
  }
  // One expiry: the timer's message duplicated as the timer service does (null when none).
  GBL::Message* expire(std::uint16_t id) const {
    return id < timers.size() && timers[id].running ? timers[id].message->timerDuplicate() : nullptr;
  }
  std::size_t live() const {
    std::size_t n = 0;
    for (Timer const& t : timers) n += t.destroyed ? 0 : 1;
    return n;
  }

  bool refuseCreate = false;
  std::vector<Timer> timers;
  std::vector<std::uint16_t> stopped;  // every identifier asked to stop, valid or not

 private:
  GBL::CmnResult arm(std::uint16_t id, std::uint32_t s, std::uint16_t ms, bool periodic) {
    if (id >= timers.size() || timers[id].destroyed) return GBL::RESULT_FAILURE;
    timers[id].seconds = s;
    timers[id].milliseconds = ms;
    timers[id].periodic = periodic;
    timers[id].running = true;
    return GBL::RESULT_SUCCESS;
  }
};

}  // namespace apptest
