/*
 * Keeps a fixed table of POSIX timers, each of which posts a duplicate of its stored message to
 * the scheduler when it expires. Creating a timer claims a slot and gives the kernel timer a
 * cookie made of slot number and generation. The expiry unpacks that cookie on its own thread and
 * duplicates the message only if the slot still carries the same generation. Starting and stopping
 * rearm the record under the slot's lock. Where both locks are needed, the table lock comes before
 * the slot lock.
 */
#include "framework/system/timer/SysTimer.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "framework/common/LoggingUtils.h"
#include "framework/system/schedule/Schedule.h"

namespace SysTimer {
namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_TIMER;

// A slot's lock fences the expiry against destroy: the expiry duplicates the message while
// holding it, and only when the slot still holds the timer generation it was armed for.
struct Slot {
  // Covers the three fields below.
  std::mutex lock;
  bool inUse = false;
  // Raised by every create and destroy of the slot, so a cookie from an earlier use no longer
  // matches.
  std::uint16_t generation = 0;
  Timer* record = nullptr;
};

// The index into this table is the timer identifier handed to callers.
Slot slots[kTimerCount];
// Guards which slots are in use: taken before a slot's lock by create and destroy.
std::mutex tableLock;
// Counts only duplicates the scheduler accepted; stale expiries and refused messages are left out.
std::atomic<std::uint64_t> posted{0};

// Slot 3 with generation 5 gives 0x00030005. The handler takes the two halves apart again, so both
// places must keep the same layout.
std::uint32_t cookieOf(std::uint16_t slot, std::uint16_t generation) {
  return (static_cast<std::uint32_t>(slot) << 16) | generation;
}

// The expiry: runs on a notification thread for every expiry.
void localTimerHandler(sigval value) {
  ENB_LOG_ENTER(kLog, "sig = %p", static_cast<void*>(&value));
  // The cookie travelled as a signed int; casting back restores the same 32 bits before the shift.
  auto cookie = static_cast<std::uint32_t>(value.sival_int);
  std::uint16_t index = static_cast<std::uint16_t>(cookie >> 16);
  std::uint16_t generation = static_cast<std::uint16_t>(cookie & 0xFFFF);
  GBL::Message* duplicate = nullptr;
  bool live = false;
  // Checked before the index is used on the table.
  if (index < kTimerCount) {
    Slot& slot = slots[index];
    std::lock_guard<std::mutex> guard(slot.lock);
    // Suppose a timer was made with generation 1, destroyed (2) and its slot reused (3): a late
    // expiry still carrying 1 does not match and posts nothing.
    live = slot.inUse && slot.generation == generation && slot.record != nullptr;
    // Duplicating has to happen under the lock, since destroy frees the record and its message
    // once it has had the lock. Sending follows after the lock is released, so the scheduler call
    // does not hold up work on this slot.
    if (live) duplicate = slot.record->message()->timerDuplicate();
  }
  if (live) {
    // A message that cannot be duplicated is posted as null all the same: the scheduler
    // refuses it with its own line ("Message == nullptr") before ours.
    if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(duplicate) == GBL::RESULT_SUCCESS) {
      posted.fetch_add(1);
    } else {
      ENB_LOG_ALERT(kLog, "Can't send timer");
      // A refused duplicate still belongs to this function; an accepted one is not touched again.
      GBL::Message::destroyMessage(duplicate);
    }
  }
  ENB_LOG_EXIT(kLog, "void");
}

// The record of a timer in use; null, written as a line of `operation` (the start or stop
// it was asked for), when the identifier names none.
Timer* recordOf(std::uint16_t timerId, const char* operation) {
  // The range test comes first so that a bad identifier never indexes the table. For a valid one
  // the caller must hold the slot's lock, as the record could otherwise be freed while in use.
  if (timerId >= kTimerCount || !slots[timerId].inUse || slots[timerId].record == nullptr) {
    ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "Invalid timerId");
    return nullptr;
  }
  return slots[timerId].record;
}

}  // namespace

std::uint64_t expiriesPosted() { return posted.load(); }

// ---------------------------------------------------------------- record

Timer* Timer::create(GBL::Message* message, std::uint32_t cookie) {
  ENB_LOG_ENTER(kLog, "message = %p", static_cast<void*>(message));
  // Pool memory runs no constructor, so the members are assigned by hand below.
  auto* timer = static_cast<Timer*>(GBL::poolAlloc(sizeof(Timer)));
  if (timer == nullptr) {
    ENB_LOG_ERROR(kLog, "buffer == nullptr");
  } else {
    // The record keeps the pointer itself, not a copy. The failure paths below do not destroy the
    // message, so it stays with the caller when null is returned.
    timer->_message = message;
    timer->_timer = GBL::poolAlloc(sizeof(timer_t));
    if (timer->_timer == nullptr) {
      ENB_LOG_ERROR(kLog, "Can't create timer_t");
      ENB_LOG_ERROR(kLog, "timer->_timer == nullptr");
      GBL::poolFree(timer);
      timer = nullptr;
    } else {
      std::memset(timer->_timer, 0, sizeof(timer_t));
      sigevent event{};
      // The C library calls the handler as if on a new thread, not in a signal handler, which is
      // why it may take a mutex and log.
      event.sigev_notify = SIGEV_THREAD;
      event.sigev_notify_function = &localTimerHandler;
      event.sigev_value.sival_int = static_cast<int>(cookie);
      // Monotonic: the GPS sets the wall clock, which must not move timeouts.
      int ret = timer_create(CLOCK_MONOTONIC, &event, static_cast<timer_t*>(timer->_timer));
      // On success the timer exists but is not running; it first counts down when arm sets a time.
      // On failure the inner block is freed first, because its address is stored in the outer one.
      if (ret != 0) {
        ENB_LOG_ERROR(kLog, "timer_create returned = %d", ret);
        GBL::poolFree(timer->_timer);
        GBL::poolFree(timer);
        timer = nullptr;
      }
    }
  }
  ENB_LOG_EXIT(kLog, "timer = %p", static_cast<void*>(timer));
  return timer;
}

// Releases everything the record owns: kernel timer, handle block, message and the record itself.
// An error on the way changes the result or is logged but does not stop the rest from being
// released.
GBL::CmnResult Timer::destroy(Timer* timer) {
  ENB_LOG_ENTER(kLog, "timer = %p", static_cast<void*>(timer));
  if (timer == nullptr) {
    ENB_LOG_ERROR(kLog, "timer == nullptr");
    ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(GBL::RESULT_FAILURE));
    return GBL::RESULT_FAILURE;
  }
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
  if (timer->_timer != nullptr) {
    timer_t handle = *static_cast<timer_t*>(timer->_timer);
    itimerspec zero{};
    // Disarmed before deletion; a failure here is only logged and leaves the result alone.
    if (timer_settime(handle, 0, &zero, nullptr) != 0) ENB_LOG_EMERG(kLog, "timer_settime(0) failed");
    if (timer_delete(handle) != 0) result = GBL::RESULT_FAILURE;
    GBL::poolFree(timer->_timer);
    timer->_timer = nullptr;
  } else {
    ENB_LOG_ERROR(kLog, "timer->_timer == nullptr");
    result = GBL::RESULT_FAILURE;
  }
  // From a successful create on, the message belongs to the record and ends with it.
  if (timer->_message != nullptr) {
    GBL::Message::destroyMessage(timer->_message);
    timer->_message = nullptr;
  } else {
    ENB_LOG_ERROR(kLog, "timer->_message == nullptr");
  }
  GBL::poolFree(timer);
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

// Shared by both starts and stop. The operation name is passed in so that an error line is logged
// under the public call and not under arm.
GBL::CmnResult Timer::arm(std::uint32_t seconds, std::uint16_t milliSeconds, bool periodic,
                          const char* operation) const {
  if (_timer == nullptr) {
    ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "_timer == nullptr");
    return GBL::RESULT_FAILURE;
  }
  itimerspec setting{};
  setting.it_value.tv_sec = static_cast<time_t>(seconds);
  // tv_nsec must stay below one billion, hence the remainder: 250 becomes 250000000. Whole seconds
  // belong in the seconds argument.
  setting.it_value.tv_nsec = static_cast<long>(milliSeconds % 1000) * 1000000L;
  if (periodic) setting.it_interval = setting.it_value;  // a zero time disarms the timer
  // Flag 0 makes the time relative to now. Arming a running timer replaces its old setting, so a
  // restart needs no stop first.
  return timer_settime(*static_cast<timer_t*>(_timer), 0, &setting, nullptr) == 0 ? GBL::RESULT_SUCCESS
                                                                                  : GBL::RESULT_FAILURE;
}

// The exit lines differ per operation as the logs of this service always spelled them.
GBL::CmnResult Timer::startSingle(std::uint32_t seconds, std::uint16_t milliSeconds) const {
  ENB_LOG_ENTER(kLog, "seconds = %u, milliSeconds = %u", seconds, static_cast<unsigned>(milliSeconds));
  const GBL::CmnResult result = arm(seconds, milliSeconds, false, __func__);
  ENB_LOG_EXIT(kLog, "returnCode= %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult Timer::startPeriodic(std::uint32_t seconds, std::uint16_t milliSeconds) const {
  ENB_LOG_ENTER(kLog, "seconds = %u, milliSeconds = %u", seconds, static_cast<unsigned>(milliSeconds));
  const GBL::CmnResult result = arm(seconds, milliSeconds, true, __func__);
  ENB_LOG_EXIT(kLog, "returnCod e= %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult Timer::stop() const {
  ENB_LOG_ENTER(kLog, "void");
  // Zero time disarms the timer. Unlike destroy, stop leaves the slot's generation alone, so an
  // expiry already handed to its thread can still post its message.
  const GBL::CmnResult result = arm(0, 0, false, __func__);
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

// ---------------------------------------------------------------- service

TimerProd::TimerProd() = default;
TimerProd::~TimerProd() = default;

std::uint16_t TimerProd::create(GBL::Message* message) {
  ENB_LOG_ENTER(kLog, "message = %p", static_cast<void*>(message));
  std::uint16_t id = kNoTimer;
  if (message != nullptr) {
    // Held until the slot is filled, so two creates cannot choose the same free slot.
    std::lock_guard<std::mutex> guard(tableLock);
    // The lowest free identifier wins, so a freed one is soon reused; the generation tells the
    // uses apart.
    for (std::uint16_t i = 0; i < kTimerCount; ++i) {
      if (!slots[i].inUse) {
        id = i;
        break;
      }
    }
    if (id == kNoTimer) {
      ENB_LOG_EMERG(kLog, "Run out of timers");
    } else {
      Slot& slot = slots[id];
      // The expiry reads the slot under this lock alone, so the table lock is not enough for
      // changing the fields.
      std::lock_guard<std::mutex> slotGuard(slot.lock);
      slot.inUse = true;
      // Must come before the cookie is built from it. The cast lets it wrap from 65535 to 0.
      slot.generation = static_cast<std::uint16_t>(slot.generation + 1);
      slot.record = Timer::create(message, cookieOf(id, slot.generation));
      // The slot becomes free again but keeps its raised generation, and the caller still owns the
      // message.
      if (slot.record == nullptr) {
        slot.inUse = false;
        ENB_LOG_EMERG(kLog, "Can't create timer");
        id = kNoTimer;
      }
    }
  }
  ENB_LOG_EXIT(kLog, "timerId = %u", static_cast<unsigned>(id));
  return id;
}

GBL::CmnResult TimerProd::destroy(std::uint16_t timerId) {
  ENB_LOG_ENTER(kLog, "timerId = %u", static_cast<unsigned>(timerId));
  Timer* record = nullptr;
  if (timerId < kTimerCount) {
    // The table lock first, as create takes it: create reads inUse under it alone.
    std::lock_guard<std::mutex> tableGuard(tableLock);
    Slot& slot = slots[timerId];
    std::lock_guard<std::mutex> guard(slot.lock);  // waits for an expiry under way
    if (slot.inUse) record = slot.record;
    // Emptying the slot under both locks means that a second destroy of the same identifier finds
    // no record and fails.
    slot.record = nullptr;
    slot.generation = static_cast<std::uint16_t>(slot.generation + 1);  // late expiries post nothing
    slot.inUse = false;
  }
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (record == nullptr) {
    ENB_LOG_EMERG(kLog, "Invalid timerId");
  } else {
    // Runs after both locks are released. Nothing else can reach the record by now, because the
    // slot no longer points to it.
    result = Timer::destroy(record);
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

namespace {
// Runs op on the timer's record with the slot locked for the whole call, so destroy cannot free
// the record in between.
template <class Op>
GBL::CmnResult withRecord(std::uint16_t timerId, const char* operation, Op op) {
  // An identifier out of range has no slot and so no lock to take; recordOf is called only for its
  // log line.
  if (timerId >= kTimerCount) {
    (void)recordOf(timerId, operation);  // refused, with its line
    return GBL::RESULT_FAILURE;
  }
  std::lock_guard<std::mutex> guard(slots[timerId].lock);
  Timer* record = recordOf(timerId, operation);
  return record != nullptr ? op(*record) : GBL::RESULT_FAILURE;
}
}  // namespace

GBL::CmnResult TimerProd::startSingle(std::uint16_t timerId, std::uint32_t seconds, std::uint16_t milliSeconds) {
  ENB_LOG_ENTER(kLog, "timerId = %u, seconds = %u, milliSeconds = %u", static_cast<unsigned>(timerId), seconds,
                static_cast<unsigned>(milliSeconds));
  // __func__ stands outside the lambda and so names this method; inside, it would name the
  // lambda's call operator. Capturing by reference is fine because op runs before withRecord
  // returns.
  GBL::CmnResult result = withRecord(timerId, __func__, [&](Timer& t) { return t.startSingle(seconds, milliSeconds); });
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult TimerProd::startPeriodic(std::uint16_t timerId, std::uint32_t seconds, std::uint16_t milliSeconds) {
  ENB_LOG_ENTER(kLog, "timerId = %u, seconds = %u, milliSeconds = %u", static_cast<unsigned>(timerId), seconds,
                static_cast<unsigned>(milliSeconds));
  GBL::CmnResult result = withRecord(timerId, __func__, [&](Timer& t) { return t.startPeriodic(seconds, milliSeconds); });
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult TimerProd::stop(std::uint16_t timerId) {
  ENB_LOG_ENTER(kLog, "timerId = %u", static_cast<unsigned>(timerId));
  GBL::CmnResult result = withRecord(timerId, __func__, [](Timer& t) { return t.stop(); });
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace SysTimer
