#pragma once
// Timers: a module creates a timer for one of its messages and arms it once or
// periodically; at every expiry a duplicate of the message (its timerDuplicate()) is posted
// to the message's receiving channel, so the module sees timeouts as ordinary messages on
// its own reactor thread. A timer is named by its slot in a process-wide table of 464;
// 65535 means no timer.
//
// Ownership: a successful create takes the message; destroy frees it. When create fails
// the message stays with the caller. Each posted duplicate belongs to its receiver.
// Expiries run on notification threads. destroy() is safe against an expiry of the same
// timer that is under way: once destroy returns, no expiry touches the timer or its
// message, and a late expiry posts nothing.

#include <cstdint>

#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace SysTimer {

inline constexpr std::uint16_t kTimerCount = 464;
inline constexpr std::uint16_t kNoTimer = 0xFFFF;

class TimerBase : public GBL::Base {
 public:
  // A disarmed timer for `message` (never null): its id, or 65535 (message stays yours).
  virtual std::uint16_t create(GBL::Message* message) = 0;
  // Disarms and deletes the timer and frees its message; the id is free afterwards.
  virtual GBL::CmnResult destroy(std::uint16_t timerId) = 0;
  // Arms once after seconds + (milliSeconds % 1000) ms; a zero time disarms.
  virtual GBL::CmnResult startSingle(std::uint16_t timerId, std::uint32_t seconds, std::uint16_t milliSeconds) = 0;
  // Arms with that time as first expiry and period; a zero time disarms.
  virtual GBL::CmnResult startPeriodic(std::uint16_t timerId, std::uint32_t seconds, std::uint16_t milliSeconds) = 0;
  virtual GBL::CmnResult stop(std::uint16_t timerId) = 0;
};

class TimerProd final : public TimerBase {
 public:
  TimerProd();
  ~TimerProd() override;
  std::uint16_t create(GBL::Message* message) override;
  GBL::CmnResult destroy(std::uint16_t timerId) override;
  GBL::CmnResult startSingle(std::uint16_t timerId, std::uint32_t seconds, std::uint16_t milliSeconds) override;
  GBL::CmnResult startPeriodic(std::uint16_t timerId, std::uint32_t seconds, std::uint16_t milliSeconds) override;
  GBL::CmnResult stop(std::uint16_t timerId) override;
};

class TimerInterface final : public GBL::Facade<TimerInterface, TimerBase, TimerProd> {
 public:
  using Facade::Facade;
};

// One timer: the POSIX timer and the message whose duplicates it posts.
class Timer {
 public:
  // A record with its disarmed POSIX timer; null on failure (the message stays the
  // caller's). `cookie` is what the expiry function receives.
  static Timer* create(GBL::Message* message, std::uint32_t cookie);
  // Deletes the POSIX timer and frees the message and the record. 1 when the timer could
  // not be deleted (everything is freed all the same).
  static GBL::CmnResult destroy(Timer* timer);
  GBL::CmnResult startSingle(std::uint32_t seconds, std::uint16_t milliSeconds) const;
  GBL::CmnResult startPeriodic(std::uint32_t seconds, std::uint16_t milliSeconds) const;
  GBL::CmnResult stop() const;
  GBL::Message const* message() const { return _message; }

 private:
  // `operation` names the record operation (startSingle, startPeriodic, stop) in its line.
  GBL::CmnResult arm(std::uint32_t seconds, std::uint16_t milliSeconds, bool periodic, const char* operation) const;
  GBL::Message* _message;
  void* _timer;  // storage of the POSIX timer handle
};

// Expiries run so far that posted a duplicate, and that found nothing to post (for tests).
std::uint64_t expiriesPosted();

}  // namespace SysTimer
