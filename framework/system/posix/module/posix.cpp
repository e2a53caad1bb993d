/*
 * Serves mutexes, condition variables and threads through 16-bit identifiers that index fixed
 * tables, plus one global critical section and spin locks on a caller's byte. A create claims a
 * free entry, sets up its pthread object and marks the entry ready last; a destroy retires the
 * entry, tears the object down and frees the entry last. Calls in between accept only ready
 * entries and turn pthread return codes into results and log lines. Construction frees the tables
 * before the first claim, and destruction tears down what is left unless a thread may still be
 * using it.
 */
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framework/common/LoggingUtils.h"
#include "framework/system/posix/CpuRelax.h"
#include "framework/system/posix/IdTable.h"
#include "framework/system/posix/SysPosix.h"

namespace SysPosix {
namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_POSIX;

// The native mutex holds a usable object only from a successful mutexCreate to the matching
// mutexDestroy; state tells whether it may be touched.
struct MutexEntry {
  EntryState state;
  pthread_mutex_t mutex;
};

struct ConditionEntry {
  EntryState state;
  std::atomic<std::uint32_t> waiters;  // threads inside a wait; while any, nothing is torn down at exit
  pthread_cond_t condition;
};

// handle means something only while joined is 0. Code that joins or detaches must look at joined
// first, since a claimed entry may not have a handle yet.
struct ThreadEntry {
  EntryState state;
  pthread_t handle;
  std::atomic<std::uint8_t> joined;  // no started thread remains to be joined
};

// The four service locks; each table lock guards only the claim of a free entry.
pthread_mutex_t controlCodeLock;
pthread_mutex_t mutexTableLock;
pthread_mutex_t conditionTableLock;
pthread_mutex_t threadTableLock;
// Lets the constructor and destructor treat the locks alike; a new service lock has to be added
// here to be initialised and destroyed.
pthread_mutex_t* const kServiceLocks[] = {&controlCodeLock, &mutexTableLock, &conditionTableLock, &threadTableLock};

MutexEntry mutexTable[MUTEX_TABLE_SIZE];
ConditionEntry conditionTable[CONDITION_TABLE_SIZE];
ThreadEntry threadTable[THREAD_TABLE_SIZE];

// Bounded spinning of atomicLock before it starts to yield, and then to sleep: a waiter
// with a real-time priority must let a lower-priority holder on its processor run.
constexpr unsigned kSpinTries = 100;
constexpr unsigned kYieldTries = 100;
// 50 microseconds for each sleep, which bounds how late a sleeping waiter notices a release, apart
// from scheduling delay.
constexpr long kBackoffNanoseconds = 50 * 1000;

// The helpers below write their lines as lines of `operation`, the public operation they
// serve (mutexCreate, conditionCreate, threadCreate), as every line of the service names it.
void logEmergencyAs(const char* operation, const char* text) {
  // The text goes through "%s" so that a percent sign in it is never read as a format.
  ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "%s", text);
}

// Claims the lowest free entry of a table under its table lock. A lock failure is logged
// and the claim goes on: the claim itself is atomic.
template <class Entry, std::size_t N>
std::uint16_t claimUnderLock(Entry (&table)[N], pthread_mutex_t& tableLock, const char* operation) {
  if (pthread_mutex_lock(&tableLock) != 0) logEmergencyAs(operation, "Can't use mutex");
  // INVALID_ID comes back when no entry is free. Otherwise the entry belongs to the caller, who
  // must end with markReady or markFree, or the slot stays lost.
  std::uint16_t id = claimLowestFree(table);
  if (pthread_mutex_unlock(&tableLock) != 0) logEmergencyAs(operation, "Can't use mutex");
  return id;
}

// Only the exact value "1" asks for the clamp; unset, "0" or "true" do not. The variable is read
// again on each call, so a change affects threads configured later.
bool rtClampRequested() {
  const char* clamp = std::getenv("ENB_RT_CLAMP");
  return clamp != nullptr && std::strcmp(clamp, "1") == 0;
}

// Applies a thread configuration to the attribute object; false (logged) at the first
// refused attribute.
bool applyThreadConfig(pthread_attr_t& attr, const GBL::SysPosix_threadConfig_t& requested, const char* operation) {
  using LoggingUtils::LEVEL_EMERGENCY;
  using LoggingUtils::MARK_NONE;
  GBL::SysPosix_threadConfig_t config = requested;
  // Only the two real-time policies are changed; other requests pass as they are, and the stack
  // size is kept in either case.
  if (rtClampRequested() && (config.policy == SCHED_FIFO || config.policy == SCHED_RR)) {
    ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_INFO, MARK_NONE, "ENB_RT_CLAMP: policy %d priority %d run as SCHED_OTHER",
               config.policy, config.priority);
    config.policy = SCHED_OTHER;
    // SCHED_OTHER accepts only priority 0 on Linux, so keeping the real-time priority would make
    // pthread_attr_setschedparam refuse the clamped request.
    config.priority = 0;
  }
  // The policy goes in before the priority because the priority is checked against the policy
  // already in the attributes: 40 fits SCHED_FIFO but is refused under SCHED_OTHER.
  if (pthread_attr_setschedpolicy(&attr, config.policy) != 0) return false;
  // By default a new thread inherits its creator's scheduling and the policy and priority set here
  // would be ignored.
  int rc = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  if (rc != 0) {
    ENB_LOG_AS(operation, kLog, LEVEL_EMERGENCY, MARK_NONE, "pthread_attr_setinheritsched: failed(%d)", rc);
    return false;
  }
  sched_param param{};
  param.sched_priority = config.priority;
  rc = pthread_attr_setschedparam(&attr, &param);
  if (rc != 0) {
    ENB_LOG_AS(operation, kLog, LEVEL_EMERGENCY, MARK_NONE, "pthread_attr_setschedparam: failed(%d)", rc);
    return false;
  }
  // Sizes below the system minimum are refused here; a huge one can pass and be refused only by
  // pthread_create.
  rc = pthread_attr_setstacksize(&attr, static_cast<std::size_t>(config.stackSize));
  if (rc != 0) {
    ENB_LOG_AS(operation, kLog, LEVEL_EMERGENCY, MARK_NONE, "pthread_attr_setstacksize: failed(%d)", rc);
    return false;
  }
  return true;
}

// Starts the thread of a claimed entry; false (logged) when the start was refused.
bool startThread(ThreadEntry& entry, pthread_attr_t& attr, ThreadStart_t start, void* arg, const char* operation) {
  // Set before the start so that an entry whose handle is not yet written, or whose start is
  // refused, is never joined.
  entry.joined.store(1, std::memory_order_relaxed);
  int rc = pthread_create(&entry.handle, &attr, start, arg);
  if (rc != 0) {
    ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_EMERGENCY, LoggingUtils::MARK_NONE, "pthread_create: failed(%d) ()", rc);
    return false;
  }
  // From here on handle is valid and somebody owes the thread a join or a detach: threadDestroy,
  // or joinIfEnded at exit.
  entry.joined.store(0, std::memory_order_relaxed);
  return true;
}

bool validConditionAndMutex(std::uint16_t conditionId, std::uint16_t mutexId) {
  // Both identifiers are checked before either table is indexed by the waits, so a bad mutex is
  // refused just like a bad condition.
  return isReady(conditionTable, conditionId) && isReady(mutexTable, mutexId);
}

// Absolute monotonic deadline `waitMicroseconds` from now, saturating far in the future.
timespec monotonicDeadline(std::uint64_t waitMicroseconds) {
  constexpr std::uint64_t kNsPerSecond = 1000000000ULL;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint64_t nowNs = static_cast<std::uint64_t>(now.tv_sec) * kNsPerSecond + static_cast<std::uint64_t>(now.tv_nsec);
  // About 146 years in nanoseconds. The bound keeps the sum below within 64 bits and its seconds
  // within a signed time_t.
  constexpr std::uint64_t kMaxNs = static_cast<std::uint64_t>(INT64_MAX / 2);
  // The limit is compared in microseconds, by division, because waitMicroseconds * 1000 could
  // overflow. With the clock at 5.9 s and a wait of 200000, waitNs is 200000000 and the deadline
  // 6100000000, which splits into 6 s and 100000000 ns. A wait of UINT64_MAX ends at kMaxNs
  // instead of wrapping into the past.
  std::uint64_t waitNs = waitMicroseconds > (kMaxNs - nowNs) / 1000 ? kMaxNs - nowNs : waitMicroseconds * 1000;
  std::uint64_t deadlineNs = nowNs + waitNs;
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadlineNs / kNsPerSecond);
  deadline.tv_nsec = static_cast<long>(deadlineNs % kNsPerSecond);
  return deadline;
}

// Exit-time join: joins a thread that has ended; leaves a running one alone so that exit
// never waits on it. True when the thread is still running.
bool joinIfEnded(ThreadEntry& entry) {
  // An entry with nothing to join is reported as not running, without looking at its handle.
  if (entry.joined.load(std::memory_order_relaxed) != 0) return false;
  // The try variant returns at once with an error while the thread runs; pthread_join would block
  // exit here.
  if (pthread_tryjoin_np(entry.handle, nullptr) == 0) {
    entry.joined.store(1, std::memory_order_relaxed);
    return false;
  }
  return true;
}

}  // namespace

PosixProd::PosixProd() {
  // Build the logging service first so that it outlives this one at exit.
  LoggingUtils::LoggingUtilsInterface::get();
  for (pthread_mutex_t* lock : kServiceLocks) {
    // A failed initialisation is logged and construction goes on with the remaining locks.
    if (pthread_mutex_init(lock, nullptr) != 0) ENB_LOG_EMERG(kLog, "pthread_mutex_init() failed");
  }
  // Only the states are prepared; the native objects are initialised one by one when an entry is
  // created.
  for (auto& e : mutexTable) markFree(e);
  for (auto& e : conditionTable) {
    e.waiters.store(0);
    markFree(e);
  }
  for (auto& e : threadTable) markFree(e);
}

PosixProd::~PosixProd() {
  // Threads first. A thread that still runs (one of the table's, or any thread waiting on a
  // condition) may still use any lock, mutex or condition, so while one does every object
  // is left alive until the process ends: exit never waits for it and never pulls an
  // object from under it.
  bool inUse = false;
  for (auto& e : threadTable) {
    if (e.state.load() == ENTRY_FREE) continue;
    // The loop does not stop at the first running thread, so the ended ones after it are still
    // joined.
    if (joinIfEnded(e)) inUse = true;
    markFree(e);
  }
  for (auto& e : conditionTable) {
    // Catches threads that did not come from threadTable, which the loop above cannot see.
    // Destroying a condition that has waiters is undefined in POSIX and may block.
    if (e.state.load() != ENTRY_FREE && e.waiters.load() != 0) inUse = true;
  }
  if (inUse) return;
  // Reached only when no table thread was found running and no condition has a waiter.
  for (pthread_mutex_t* lock : kServiceLocks) {
    if (pthread_mutex_destroy(lock) != 0) ENB_LOG_EMERG(kLog, "pthread_mutex_destroy failed");
  }
  for (auto& e : mutexTable) {
    if (e.state.load() == ENTRY_FREE) continue;
    if (pthread_mutex_destroy(&e.mutex) != 0) ENB_LOG_EMERG(kLog, "pthread_mutex_destroy failed");
    markFree(e);
  }
  for (auto& e : conditionTable) {
    if (e.state.load() == ENTRY_FREE) continue;
    if (pthread_cond_destroy(&e.condition) != 0) ENB_LOG_EMERG(kLog, "pthread_cond_destroy failed");
    markFree(e);
  }
}

// Enters the critical section shared by the whole process and returns while holding it. The mutex
// has default attributes and is not recursive: a thread that starts twice without an end blocks on
// itself. The same thread must call controlCodeEnd.
GBL::CmnResult PosixProd::controlCodeStart() {
  ENB_LOG_ENTER(kLog, "void");
  GBL::CmnResult result = pthread_mutex_lock(&controlCodeLock) == 0 ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult PosixProd::controlCodeEnd() {
  ENB_LOG_ENTER(kLog, "void");
  GBL::CmnResult result = pthread_mutex_unlock(&controlCodeLock) == 0 ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

// ---- mutexes ----

std::uint16_t PosixProd::mutexCreate() {
  ENB_LOG_ENTER(kLog, "void");
  // __func__ is evaluated here, so lines written by the helper carry the name mutexCreate.
  std::uint16_t id = claimUnderLock(mutexTable, mutexTableLock, __func__);
  if (id == INVALID_ID) {
    ENB_LOG_EMERG(kLog, "Run out of mutexes");
  } else {
    int rc = pthread_mutex_init(&mutexTable[id].mutex, nullptr);
    if (rc != 0) {
      ENB_LOG_EMERG(kLog, "pthread_mutex_init -> %d", rc);
      // Without this the claimed entry would be neither usable nor claimable again.
      markFree(mutexTable[id]);
      id = INVALID_ID;
    } else {
      // Comes after the initialisation because isReady lets other threads lock the mutex from this
      // moment.
      markReady(mutexTable[id]);
    }
  }
  ENB_LOG_EXIT(kLog, "mutexId = %u", static_cast<unsigned>(id));
  return id;
}

GBL::CmnResult PosixProd::mutexDestroy(std::uint16_t mutexId) {
  ENB_LOG_ENTER(kLog, "mutexId = %u", static_cast<unsigned>(mutexId));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  // The range test must come first, since retire takes the entry itself and the index would
  // otherwise leave the table. A second destroy of the same identifier fails at retire.
  if (mutexId >= MUTEX_TABLE_SIZE || !retire(mutexTable[mutexId])) {
    ENB_LOG_ERROR(kLog, "Invalid mutexId");
  } else {
    int rc = pthread_mutex_destroy(&mutexTable[mutexId].mutex);
    // Freed only after the native destroy, so that a concurrent create cannot initialise a mutex
    // in this slot meanwhile. The slot is given back even if the destroy was refused, so the
    // identifier is gone after that failure too.
    markFree(mutexTable[mutexId]);
    if (rc != 0) {
      ENB_LOG_EMERG(kLog, "pthread_mutex_destroy(%u) -> %d", static_cast<unsigned>(mutexId), rc);
    } else {
      result = GBL::RESULT_SUCCESS;
    }
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

// The lock and unlock sit inside every critical section of the framework: their trace
// level is checked once, outside the section (the lock checks before locking, the unlock
// writes both of its lines after unlocking).
GBL::CmnResult PosixProd::mutexLock(std::uint16_t mutexId) {
  const bool trace = LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_DEBUG);
  if (trace) ENB_LOG_ENTER(kLog, "mutexId = %u", static_cast<unsigned>(mutexId));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  // isReady is handed the identifier with the table, so out-of-range values such as INVALID_ID are
  // refused before the entry is indexed.
  if (!isReady(mutexTable, mutexId)) {
    ENB_LOG_ERROR(kLog, "Invalid mutexId");
  } else if (int rc = pthread_mutex_lock(&mutexTable[mutexId].mutex); rc != 0) {
    ENB_LOG_EMERG(kLog, "pthread_mutex_lock -> %d", rc);
  } else {
    result = GBL::RESULT_SUCCESS;
  }
  if (trace) ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult PosixProd::mutexUnlock(std::uint16_t mutexId) {
  const bool valid = isReady(mutexTable, mutexId);
  // For an invalid identifier rc is a placeholder; valid alone then decides the result and the log
  // line.
  const int rc = valid ? pthread_mutex_unlock(&mutexTable[mutexId].mutex) : 0;
  const GBL::CmnResult result = valid && rc == 0 ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
  const bool trace = LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_DEBUG);
  if (trace) ENB_LOG_ENTER(kLog, "mutexId = %u", static_cast<unsigned>(mutexId));
  if (!valid) {
    ENB_LOG_ERROR(kLog, "Invalid mutexId");
  } else if (rc != 0) {
    ENB_LOG_EMERG(kLog, "pthread_mutex_unlock -> %d", rc);
  }
  if (trace) ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

// ---- spin locks ----

GBL::CmnResult PosixProd::atomicLock(std::uint8_t* lock) {
  if (lock == nullptr) return GBL::RESULT_FAILURE;
  for (unsigned attempt = 0;; ++attempt) {
    // Set anew for each try, because a failed exchange overwrites it with the byte's current
    // value.
    std::uint8_t expected = 0;
    // Only a change from 0 to 1 takes the lock, so a byte with any other value counts as held. The
    // strong form does not fail while the byte is 0.
    if (__atomic_compare_exchange_n(lock, &expected, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
      return GBL::RESULT_SUCCESS;
    }
    // Wait for the byte to look free before the next compare-and-swap.
    while (__atomic_load_n(lock, __ATOMIC_RELAXED) != 0) {
      // Attempts 0 to 99 relax the processor, 100 to 199 yield and later ones sleep. The count
      // carries on when another thread wins a released lock, so a waiter that loses does not start
      // over with spinning.
      if (attempt < kSpinTries) {
        cpuRelax();
      } else if (attempt < kSpinTries + kYieldTries) {
        sched_yield();
      } else {
        timespec pause{0, kBackoffNanoseconds};
        nanosleep(&pause, nullptr);
      }
      ++attempt;
    }
  }
}

// Releases only a byte that holds exactly 1. A byte of 0 or 2 is left unchanged and gives
// RESULT_FAILURE. Ownership is not recorded, so the caller must be the holder.
GBL::CmnResult PosixProd::atomicUnlock(std::uint8_t* lock) {
  if (lock == nullptr) return GBL::RESULT_FAILURE;
  std::uint8_t expected = 1;
  bool released = __atomic_compare_exchange_n(lock, &expected, 0, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return released ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

// ---- condition variables ----

std::uint16_t PosixProd::conditionCreate() {
  ENB_LOG_ENTER(kLog, "void");
  std::uint16_t id = claimUnderLock(conditionTable, conditionTableLock, __func__);
  if (id == INVALID_ID) {
    ENB_LOG_EMERG(kLog, "Run out of conditions");
  } else {
    // Deadlines are measured on the monotonic clock: the system clock follows GPS time.
    pthread_condattr_t attr;
    int rc = pthread_condattr_init(&attr);
    if (rc == 0) {
      // Must be set before pthread_cond_init, which takes the clock from the attributes; the
      // default is CLOCK_REALTIME, and monotonicDeadline would then be compared with the wrong
      // clock.
      rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
      if (rc == 0) rc = pthread_cond_init(&conditionTable[id].condition, &attr);
      pthread_condattr_destroy(&attr);
    }
    if (rc != 0) {
      ENB_LOG_EMERG(kLog, "pthread_cond_init -> %d", rc);
      markFree(conditionTable[id]);
      id = INVALID_ID;
    } else {
      // The count starts at zero before the entry becomes ready, as a wait may raise it right
      // after markReady.
      conditionTable[id].waiters.store(0);
      markReady(conditionTable[id]);
    }
  }
  ENB_LOG_EXIT(kLog, "conditionId = %u", static_cast<unsigned>(id));
  return id;
}

// No thread may be waiting on the condition: POSIX leaves destroying it then undefined, and
// waiters is not consulted here.
GBL::CmnResult PosixProd::conditionDestroy(std::uint16_t conditionId) {
  ENB_LOG_ENTER(kLog, "conditionId = %u", static_cast<unsigned>(conditionId));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (conditionId >= CONDITION_TABLE_SIZE || !retire(conditionTable[conditionId])) {
    ENB_LOG_ERROR(kLog, "Invalid conditionId");
  } else {
    int rc = pthread_cond_destroy(&conditionTable[conditionId].condition);
    markFree(conditionTable[conditionId]);
    if (rc != 0) {
      ENB_LOG_EMERG(kLog, "pthread_cond_destroy -> %d", rc);
    } else {
      result = GBL::RESULT_SUCCESS;
    }
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

// The caller must hold the mutex; it is released while waiting and held again on return.
// RESULT_SUCCESS may also follow a spurious wakeup, so callers have to test their own predicate in
// a loop.
GBL::CmnResult PosixProd::conditionWait(std::uint16_t conditionId, std::uint16_t mutexId) {
  ENB_LOG_ENTER(kLog, "conditionId = %u, mutexId = %u", static_cast<unsigned>(conditionId),
                static_cast<unsigned>(mutexId));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (!validConditionAndMutex(conditionId, mutexId)) {
    ENB_LOG_ERROR(kLog, "Invalid conditionId");
  } else {
    ConditionEntry& c = conditionTable[conditionId];
    // Counted before the mutex is released by the wait, so the destructor sees this thread for as
    // long as it may touch the condition.
    c.waiters.fetch_add(1);
    int rc = pthread_cond_wait(&c.condition, &mutexTable[mutexId].mutex);
    c.waiters.fetch_sub(1);
    if (rc != 0) {
      ENB_LOG_EMERG(kLog, "pthread_cond_wait -> %d", rc);
    } else {
      result = GBL::RESULT_SUCCESS;
    }
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

// Follows the contract of conditionWait with a time limit. RESULT_NO_RESULTS means that the time
// ran out, while RESULT_FAILURE stands for bad arguments or a pthread error.
GBL::CmnResult PosixProd::conditionTimedWait(std::uint16_t conditionId, std::uint16_t mutexId,
                                             std::uint64_t waitMicroseconds) {
  ENB_LOG_ENTER(kLog, "conditionId = %u, mutexId = %u", static_cast<unsigned>(conditionId),
                static_cast<unsigned>(mutexId));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (!validConditionAndMutex(conditionId, mutexId)) {
    ENB_LOG_ERROR(kLog, "Invalid conditionId");
  } else if (waitMicroseconds == 0) {
    ENB_LOG_ERROR(kLog, "Invalid wait time specified");
  } else {
    // Fixed once per call: a caller that loops after a spurious wakeup and passes the same
    // duration starts a full new wait.
    timespec deadline = monotonicDeadline(waitMicroseconds);
    ConditionEntry& c = conditionTable[conditionId];
    c.waiters.fetch_add(1);
    int rc = pthread_cond_timedwait(&c.condition, &mutexTable[mutexId].mutex, &deadline);
    c.waiters.fetch_sub(1);
    if (rc == 0) {
      result = GBL::RESULT_SUCCESS;
    } else if (rc == ETIMEDOUT) {
      // A timeout is an ordinary outcome and writes no warning.
      result = GBL::RESULT_NO_RESULTS;
    } else {
      ENB_LOG_WARN(kLog, "Error while waiting for condition - > %d", rc);
    }
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

// Wakes at least one waiter if there is any. With none the signal is lost, so the state it
// announces must be kept by the caller, under the mutex.
GBL::CmnResult PosixProd::conditionSignal(std::uint16_t conditionId) {
  ENB_LOG_ENTER(kLog, "conditionId = %u", static_cast<unsigned>(conditionId));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (!isReady(conditionTable, conditionId)) {
    ENB_LOG_ERROR(kLog, "Invalid conditionId");
  } else if (int rc = pthread_cond_signal(&conditionTable[conditionId].condition); rc != 0) {
    ENB_LOG_EMERG(kLog, "pthread_cond_signal -> %d", rc);
  } else {
    result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

// Wakes all current waiters, which then take their mutex again one after another.
GBL::CmnResult PosixProd::conditionBroadcast(std::uint16_t conditionId) {
  ENB_LOG_ENTER(kLog, "conditionId = %u", static_cast<unsigned>(conditionId));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (!isReady(conditionTable, conditionId)) {
    ENB_LOG_ERROR(kLog, "Invalid conditionId");
  } else if (int rc = pthread_cond_broadcast(&conditionTable[conditionId].condition); rc != 0) {
    ENB_LOG_EMERG(kLog, "pthread_cond_broadcast -> %d", rc);
  } else {
    result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

// ---- threads ----

std::uint16_t PosixProd::threadCreate(ThreadStart_t start, void* arg, const GBL::SysPosix_threadConfig_t* config) {
  ENB_LOG_ENTER(kLog, "start = %p, arg = %p, config = %p", reinterpret_cast<void*>(start), arg,
                static_cast<const void*>(config));
  std::uint16_t id = claimUnderLock(threadTable, threadTableLock, __func__);
  if (id == INVALID_ID) {
    ENB_LOG_EMERG(kLog, "Run out of threads");
    ENB_LOG_EXIT(kLog, "threadId = %u", static_cast<unsigned>(id));
    return id;
  }
  ThreadEntry& entry = threadTable[id];
  bool started = false;
  if (start != nullptr) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
      // A null config keeps the default attributes. The && stops at a refused attribute, so no
      // thread runs with only part of its configuration.
      started = (config == nullptr || applyThreadConfig(attr, *config, __func__)) &&
                startThread(entry, attr, start, arg, __func__);
      // The attributes are read only during pthread_create, so destroying them does not affect a
      // running thread.
      if (pthread_attr_destroy(&attr) != 0) ENB_LOG_WARN(kLog, "pthread_attr_destroy failed");
    }
  }
  if (started) {
    // The new thread may already be running, but its identifier is accepted only from here. A
    // thread that destroys itself has to get the identifier from its creator.
    markReady(entry);
  } else {
    ENB_LOG_EMERG(kLog, "Could not create thread");
    markFree(entry);
    id = INVALID_ID;
  }
  ENB_LOG_EXIT(kLog, "threadId = %u", static_cast<unsigned>(id));
  return id;
}

// Blocks until the thread ends, unless the thread destroys itself; it does not ask the thread to
// stop, so the caller must arrange that first.
GBL::CmnResult PosixProd::threadDestroy(std::uint16_t threadId) {
  ENB_LOG_ENTER(kLog, "threadId = %u", static_cast<unsigned>(threadId));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (threadId >= THREAD_TABLE_SIZE || !retire(threadTable[threadId])) {
    ENB_LOG_ERROR(kLog, "Invalid threadId");
  } else {
    ThreadEntry& entry = threadTable[threadId];
    if (entry.joined.load(std::memory_order_relaxed) == 0) {
      // A thread cannot join itself: it is detached so that its resources still go back.
      int rc = pthread_equal(entry.handle, pthread_self()) ? pthread_detach(entry.handle)
                                                          : pthread_join(entry.handle, nullptr);
      if (rc == 0) entry.joined.store(1, std::memory_order_relaxed);
    }
    // Done after the join, so the slot and its handle are not reused while the old thread is still
    // being waited for.
    markFree(entry);
    result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace SysPosix
