#pragma once
// POSIX service: threads, mutexes and condition variables addressed by small identifiers
// (indices into fixed process-wide tables), so that callers never hold an operating-system
// handle; plus spin locks on bytes that the callers own.
//
//   auto* posix = SysPosix::PosixInterface::get().getBase();
//   std::uint16_t m = posix->mutexCreate();          // SysPosix::INVALID_ID when none is left
//   posix->mutexLock(m); ... posix->mutexUnlock(m);
//
// Tables: THREAD_TABLE_SIZE threads, MUTEX_TABLE_SIZE mutexes, CONDITION_TABLE_SIZE
// conditions. A create claims the lowest free entry and returns its index, INVALID_ID
// (65535) when the table is full; every other operation first checks that the identifier is
// below the table size and in use ("Invalid xxxId", result 1).
//
// Timed waits measure their deadline on the monotonic clock, so setting the system clock
// (GPS time) does not move them.
//
// Real-time priorities: with the environment variable ENB_RT_CLAMP=1, threadCreate() runs
// threads asked for SCHED_FIFO or SCHED_RR under ordinary scheduling instead (same stack
// size), so that a spinning bug cannot stall the machine during tests.

#include <cstddef>
#include <cstdint>

#include "framework/common/GblBase.h"

namespace GBL {

// Scheduling configuration of a new thread; owned by the caller, read only during
// threadCreate().
struct SysPosix_threadConfig_t {
  std::int32_t priority;   // POSIX scheduling priority
  std::int32_t policy;     // SCHED_OTHER (0), SCHED_FIFO (1) or SCHED_RR (2)
  std::uint64_t stackSize; // bytes
};

}  // namespace GBL

namespace SysPosix {

constexpr std::uint16_t INVALID_ID = 0xFFFF;  // no thread, mutex or condition
constexpr std::uint16_t THREAD_TABLE_SIZE = 10;
constexpr std::uint16_t MUTEX_TABLE_SIZE = 70;
constexpr std::uint16_t CONDITION_TABLE_SIZE = 20;

// Start function of a thread: takes the argument given to threadCreate(); its return value
// is discarded by the join.
using ThreadStart_t = void* (*)(void*);

class PosixBase : public GBL::Base {
 public:
  // Enters the process-wide critical section (not recursive; only the thread that entered
  // may leave). 0, or 1 when the lock call failed.
  virtual GBL::CmnResult controlCodeStart() = 0;
  // Leaves it. 0, or 1 when the unlock call failed.
  virtual GBL::CmnResult controlCodeEnd() = 0;

  // A new normal (non-recursive) mutex: the lowest free identifier 0..69, or INVALID_ID
  // ("Run out of mutexes").
  virtual std::uint16_t mutexCreate() = 0;
  // Destroys a mutex that no thread holds or waits on; the entry is freed even when the
  // destroy call fails (then 1). 1 for an invalid identifier.
  virtual GBL::CmnResult mutexDestroy(std::uint16_t mutexId) = 0;
  // Locks, waiting until free. 1 for an invalid identifier or a failed lock call.
  virtual GBL::CmnResult mutexLock(std::uint16_t mutexId) = 0;
  // Unlocks (holder only). 1 for an invalid identifier or a failed unlock call.
  virtual GBL::CmnResult mutexUnlock(std::uint16_t mutexId) = 0;

  // Spin lock on a caller-owned byte (0 free, 1 held): turns it from 0 to 1, spinning a
  // bounded number of times and then yielding the processor between tries. 0 once held;
  // 1 only for a null pointer.
  virtual GBL::CmnResult atomicLock(std::uint8_t* lock) = 0;
  // Turns a held byte (1) back to 0 and returns 0; any other content (or null): 1, byte
  // unchanged.
  virtual GBL::CmnResult atomicUnlock(std::uint8_t* lock) = 0;

  // A new condition variable (monotonic clock): the lowest free identifier 0..19, or
  // INVALID_ID ("Run out of conditions").
  virtual std::uint16_t conditionCreate() = 0;
  // Destroys a condition no thread waits on; the entry is freed either way. 1 for an
  // invalid identifier or a failed destroy call.
  virtual GBL::CmnResult conditionDestroy(std::uint16_t conditionId) = 0;
  // Waits on the condition, releasing the caller's held mutex meanwhile. 0 when woken (the
  // caller re-tests its predicate); 1 for an invalid condition or mutex identifier or a
  // failed wait.
  virtual GBL::CmnResult conditionWait(std::uint16_t conditionId, std::uint16_t mutexId) = 0;
  // As conditionWait, for at most `waitMicroseconds` (monotonic clock): 0 when woken,
  // RESULT_NO_RESULTS (5) at the deadline, 1 for invalid identifiers, a wait time of 0 or a
  // failed wait.
  virtual GBL::CmnResult conditionTimedWait(std::uint16_t conditionId, std::uint16_t mutexId,
                                            std::uint64_t waitMicroseconds) = 0;
  // Wakes one waiter. 1 for an invalid identifier or a failed call.
  virtual GBL::CmnResult conditionSignal(std::uint16_t conditionId) = 0;
  // Wakes every waiter. 1 for an invalid identifier or a failed call.
  virtual GBL::CmnResult conditionBroadcast(std::uint16_t conditionId) = 0;

  // Starts a joinable thread running start(arg). With a configuration, the thread runs with
  // exactly its policy, priority and stack size (see ENB_RT_CLAMP above); with null, with
  // the default attributes. The lowest free identifier 0..9, or INVALID_ID ("Run out of
  // threads", or a refused attribute or start: "Could not create thread").
  virtual std::uint16_t threadCreate(ThreadStart_t start, void* arg, const GBL::SysPosix_threadConfig_t* config) = 0;
  // Waits until the thread has ended and frees its identifier; 0 also when the join failed.
  // A thread that destroys its own identifier is detached instead of joined. 1 for an
  // invalid identifier.
  virtual GBL::CmnResult threadDestroy(std::uint16_t threadId) = 0;
};

// The production implementation. There is exactly one; its tables and locks are process-wide.
// At exit it joins the threads that have ended and leaves running ones alone, so exit never
// hangs; while any table thread still runs or any thread waits on a condition, it leaves every
// lock, mutex and condition alive instead of destroying them under that thread.
class PosixProd : public PosixBase {
 public:
  PosixProd();
  ~PosixProd() override;
  GBL::CmnResult controlCodeStart() override;
  GBL::CmnResult controlCodeEnd() override;
  std::uint16_t mutexCreate() override;
  GBL::CmnResult mutexDestroy(std::uint16_t mutexId) override;
  GBL::CmnResult mutexLock(std::uint16_t mutexId) override;
  GBL::CmnResult mutexUnlock(std::uint16_t mutexId) override;
  GBL::CmnResult atomicLock(std::uint8_t* lock) override;
  GBL::CmnResult atomicUnlock(std::uint8_t* lock) override;
  std::uint16_t conditionCreate() override;
  GBL::CmnResult conditionDestroy(std::uint16_t conditionId) override;
  GBL::CmnResult conditionWait(std::uint16_t conditionId, std::uint16_t mutexId) override;
  GBL::CmnResult conditionTimedWait(std::uint16_t conditionId, std::uint16_t mutexId,
                                    std::uint64_t waitMicroseconds) override;
  GBL::CmnResult conditionSignal(std::uint16_t conditionId) override;
  GBL::CmnResult conditionBroadcast(std::uint16_t conditionId) override;
  std::uint16_t threadCreate(ThreadStart_t start, void* arg, const GBL::SysPosix_threadConfig_t* config) override;
  GBL::CmnResult threadDestroy(std::uint16_t threadId) override;
};

class PosixInterface final : public GBL::Facade<PosixInterface, PosixBase, PosixProd> {
 public:
  using Facade::Facade;

  // Forwarders to the current implementation.
  virtual GBL::CmnResult atomicLock(std::uint8_t* lock) { return getBase()->atomicLock(lock); }
  virtual GBL::CmnResult atomicUnlock(std::uint8_t* lock) { return getBase()->atomicUnlock(lock); }
  GBL::CmnResult threadDestroy(unsigned short threadId) const {
    return const_cast<PosixInterface*>(this)->getBase()->threadDestroy(threadId);
  }
};

}  // namespace SysPosix
