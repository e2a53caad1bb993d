/*
 * Exercises the posix service through its public interface: table limits and reuse, locking, timed
 * waits, thread configuration and process exit. The tests share one service and its tables, so
 * they give back what they create; some expect particular identifiers and depend on that. Log
 * captures check the lines an operation writes as well as its result. Exit behaviour is checked in
 * forked children, because it shows only when a process ends.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "framework/system/posix/SysPosix.h"
#include "tests/support/LogCapture.h"

namespace {

using SysPosix::INVALID_ID;
using Clock = std::chrono::steady_clock;

SysPosix::PosixBase& posix() { return *SysPosix::PosixInterface::get().getBase(); }

// Cuts off fractions of a millisecond, so 200 means that at least 200 ms really passed.
long elapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Creates objects until the table refuses, checks the refusal and the reuse of a freed
// identifier, and destroys everything it made.
template <class Create, class Destroy>
void exhaustTable(Create create, Destroy destroy, const char* runOutText, std::uint16_t tableSize) {
  // Starts before the first create so that the refusal line is captured.
  enbtest::LogCapture log;
  std::vector<std::uint16_t> ids;
  for (std::uint16_t id; (id = create()) != INVALID_ID;) {
    // The ASSERT checks in this loop also end it if a table handed out identifiers without limit.
    ASSERT_LT(id, tableSize);
    if (!ids.empty()) {
      // Only a rising order is asked for, not 0, 1, 2, so entries already in use elsewhere are
      // tolerated.
      EXPECT_GT(id, ids.back()) << "lowest free identifier first";
    }
    ids.push_back(id);
    ASSERT_LE(ids.size(), tableSize);
  }
  ASSERT_FALSE(ids.empty());
  // Filling from the lowest entry up ends on the last slot: 69 for a table of 70.
  EXPECT_EQ(ids.back(), tableSize - 1);
  EXPECT_TRUE(log.contains(runOutText));
  // Takes one from the middle, so that reuse of a hole is tested and not just the end of the
  // table. With identifiers 0 to 69, index 35 gives 35.
  std::uint16_t freed = ids[ids.size() / 2];
  EXPECT_EQ(destroy(freed), GBL::RESULT_SUCCESS);
  EXPECT_EQ(create(), freed);
  // The reused entry was the only free one, so the table is full again. ids still names each live
  // entry once, which lets the loop below destroy them all.
  EXPECT_EQ(create(), INVALID_ID);
  for (std::uint16_t id : ids) EXPECT_EQ(destroy(id), GBL::RESULT_SUCCESS);
}

TEST(PosixMutex, TableRunsOutAtSeventyAndReusesAFreedEntry) {
  exhaustTable([] { return posix().mutexCreate(); }, [](std::uint16_t id) { return posix().mutexDestroy(id); },
               "Run out of mutexes", SysPosix::MUTEX_TABLE_SIZE);
}

TEST(PosixMutex, RejectsIdentifiersOutsideTheTableOrFree) {
  enbtest::LogCapture log;
  std::uint16_t id = posix().mutexCreate();
  ASSERT_NE(id, INVALID_ID);
  EXPECT_EQ(posix().mutexDestroy(id), GBL::RESULT_SUCCESS);
  // Three kinds of bad identifier: the first one past the table, the invalid marker, and one that
  // was valid until its destroy.
  for (std::uint16_t bad : {std::uint16_t{70}, INVALID_ID, id}) {
    EXPECT_EQ(posix().mutexLock(bad), GBL::RESULT_FAILURE);
    EXPECT_EQ(posix().mutexUnlock(bad), GBL::RESULT_FAILURE);
    EXPECT_EQ(posix().mutexDestroy(bad), GBL::RESULT_FAILURE);
  }
  // Three identifiers times three operations, one line each.
  EXPECT_EQ(log.count("Invalid mutexId"), 9);
}

TEST(PosixMutex, LockWaitsForTheHolder) {
  std::uint16_t id = posix().mutexCreate();
  ASSERT_NE(id, INVALID_ID);
  ASSERT_EQ(posix().mutexLock(id), GBL::RESULT_SUCCESS);
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    EXPECT_EQ(posix().mutexLock(id), GBL::RESULT_SUCCESS);
    acquired = true;
    (void)posix().mutexUnlock(id);
  });
  // Gives the other thread time to reach the lock. If it starts late the check below still passes,
  // since acquired can become true only after the unlock.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired.load());
  EXPECT_EQ(posix().mutexUnlock(id), GBL::RESULT_SUCCESS);
  // The join also makes the final read of acquired certain to see the finished thread.
  other.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(posix().mutexDestroy(id), GBL::RESULT_SUCCESS);
}

// Shows that the control code section excludes a second thread, with the same timing scheme as the
// mutex test.
TEST(PosixControlCode, SecondThreadWaitsForTheEnd) {
  ASSERT_EQ(posix().controlCodeStart(), GBL::RESULT_SUCCESS);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    (void)posix().controlCodeStart();
    entered = true;
    (void)posix().controlCodeEnd();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load());
  EXPECT_EQ(posix().controlCodeEnd(), GBL::RESULT_SUCCESS);
  other.join();
  EXPECT_TRUE(entered.load());
}

// Walks the byte through its values: 0 is taken and becomes 1, 1 is released to 0, and an unlock
// of 0 or 2 is refused without a change to the byte.
TEST(PosixAtomicLock, FollowsTheByteStates) {
  auto& facade = SysPosix::PosixInterface::get();
  std::uint8_t byte = 0;
  EXPECT_EQ(facade.atomicLock(&byte), GBL::RESULT_SUCCESS);
  EXPECT_EQ(byte, 1);
  EXPECT_EQ(facade.atomicUnlock(&byte), GBL::RESULT_SUCCESS);
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(facade.atomicUnlock(&byte), GBL::RESULT_FAILURE);
  EXPECT_EQ(byte, 0);
  byte = 2;
  EXPECT_EQ(facade.atomicUnlock(&byte), GBL::RESULT_FAILURE);
  EXPECT_EQ(byte, 2);
  EXPECT_EQ(facade.atomicLock(nullptr), GBL::RESULT_FAILURE);
}

TEST(PosixAtomicLock, ExcludesUnderContentionAndWaitsOutASlowHolder) {
  auto& facade = SysPosix::PosixInterface::get();
  std::uint8_t byte = 0;
  // Deliberately a plain long: only the lock protects it, so a failure to exclude shows as lost
  // increments.
  long counter = 0;
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        (void)facade.atomicLock(&byte);
        ++counter;
        // Now and then hold the lock long enough that the waiters get past spinning.
        if (t == 0 && i % 5000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        (void)facade.atomicUnlock(&byte);
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads times 20000 rounds make 160000. Thread 0 holds the lock for 2 ms in rounds 0, 5000,
  // 10000 and 15000.
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
  EXPECT_EQ(byte, 0);
}

// A waiter spins only briefly and then gives the processor away, so a holder of lower
// priority on the same processor can finish (and a long hold costs the waiter little CPU).
TEST(PosixAtomicLock, AWaiterStopsSpinningAndYields) {
  auto& facade = SysPosix::PosixInterface::get();
  std::uint8_t byte = 0;
  ASSERT_EQ(facade.atomicLock(&byte), GBL::RESULT_SUCCESS);
  // Stays at -1 until the waiter has the lock, so it also tells whether the lock was obtained too
  // early.
  std::atomic<long> waiterCpuMs{-1};
  std::thread waiter([&] {
    (void)facade.atomicLock(&byte);
    timespec cpu{};
    // Measures processor time used by this thread alone, not elapsed time; sleeping in the backoff
    // adds almost nothing to it.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    waiterCpuMs = cpu.tv_sec * 1000 + cpu.tv_nsec / 1000000;
    (void)facade.atomicUnlock(&byte);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(waiterCpuMs.load(), -1) << "the waiter got the lock while it was held";
  (void)facade.atomicUnlock(&byte);
  waiter.join();
  EXPECT_GE(waiterCpuMs.load(), 0);
  // The hold lasts 300 ms. A waiter that only spun could burn about that much processor time,
  // while one that sleeps 50 microseconds at a time stays far below 150 ms.
  EXPECT_LT(waiterCpuMs.load(), 150) << "the waiter spun through the whole hold";
}

TEST(PosixCondition, TableRunsOutAtTwentyAndReusesAFreedEntry) {
  exhaustTable([] { return posix().conditionCreate(); },
               [](std::uint16_t id) { return posix().conditionDestroy(id); }, "Run out of conditions",
               SysPosix::CONDITION_TABLE_SIZE);
}

TEST(PosixCondition, RejectsInvalidConditionsAndMutexes) {
  enbtest::LogCapture log;
  std::uint16_t c = posix().conditionCreate();
  std::uint16_t m = posix().mutexCreate();
  ASSERT_NE(c, INVALID_ID);
  ASSERT_NE(m, INVALID_ID);
  // Created and destroyed after c, and no condition is created later in the test, so this
  // identifier stays free throughout the loop.
  std::uint16_t destroyed = posix().conditionCreate();
  ASSERT_EQ(posix().conditionDestroy(destroyed), GBL::RESULT_SUCCESS);
  for (std::uint16_t bad : {std::uint16_t{20}, INVALID_ID, destroyed}) {
    EXPECT_EQ(posix().conditionDestroy(bad), GBL::RESULT_FAILURE);
    EXPECT_EQ(posix().conditionSignal(bad), GBL::RESULT_FAILURE);
    EXPECT_EQ(posix().conditionBroadcast(bad), GBL::RESULT_FAILURE);
    // The mutex is not locked here, which is fine only because the identifiers are checked before
    // any pthread call.
    EXPECT_EQ(posix().conditionWait(bad, m), GBL::RESULT_FAILURE);
    EXPECT_EQ(posix().conditionTimedWait(bad, m, 10), GBL::RESULT_FAILURE);
  }
  // Now the condition is good and the mutex is bad; the log line still says "Invalid conditionId".
  EXPECT_EQ(posix().conditionWait(c, 70), GBL::RESULT_FAILURE);
  EXPECT_EQ(posix().conditionTimedWait(c, INVALID_ID, 10), GBL::RESULT_FAILURE);
  // Three bad identifiers times five operations give 15, and the two bad mutexes add 2.
  EXPECT_EQ(log.count("Invalid conditionId"), 17);
  // Signals with nobody waiting are not remembered.
  EXPECT_EQ(posix().conditionSignal(c), GBL::RESULT_SUCCESS);
  EXPECT_EQ(posix().conditionBroadcast(c), GBL::RESULT_SUCCESS);
  (void)posix().mutexLock(m);
  // A remembered signal would end this wait with RESULT_SUCCESS; instead the full 20 ms pass.
  EXPECT_EQ(posix().conditionTimedWait(c, m, 20000), GBL::RESULT_NO_RESULTS);
  (void)posix().mutexUnlock(m);
  (void)posix().conditionDestroy(c);
  (void)posix().mutexDestroy(m);
}

// Gives each timed-wait test a new condition and mutex. The tests lock the mutex themselves and
// must unlock it before TearDown destroys it.
class PosixTimedWait : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = posix().conditionCreate();
    m_ = posix().mutexCreate();
    ASSERT_NE(c_, INVALID_ID);
    ASSERT_NE(m_, INVALID_ID);
  }
  void TearDown() override {
    (void)posix().conditionDestroy(c_);
    (void)posix().mutexDestroy(m_);
  }
  // Starts as invalid because TearDown runs even when SetUp failed; the destroys then refuse the
  // identifier and do not touch somebody else's entry.
  std::uint16_t c_ = INVALID_ID;
  std::uint16_t m_ = INVALID_ID;
};

TEST_F(PosixTimedWait, ZeroIsRefusedAndOneMicrosecondTimesOutQuietly) {
  enbtest::LogCapture log;
  (void)posix().mutexLock(m_);
  EXPECT_EQ(posix().conditionTimedWait(c_, m_, 0), GBL::RESULT_FAILURE);
  // The shortest accepted wait. Its deadline has usually passed before the wait begins, and this
  // must count as a timeout, not an error.
  EXPECT_EQ(posix().conditionTimedWait(c_, m_, 1), GBL::RESULT_NO_RESULTS);
  (void)posix().mutexUnlock(m_);
  EXPECT_TRUE(log.contains("Invalid wait time specified"));
  EXPECT_FALSE(log.contains("Error while waiting"));
}

TEST_F(PosixTimedWait, KeepsItsDeadline) {
  (void)posix().mutexLock(m_);
  // Read before the deadline is computed inside the call, so a correct wait cannot measure less
  // than 200 ms.
  auto start = Clock::now();
  EXPECT_EQ(posix().conditionTimedWait(c_, m_, 200 * 1000), GBL::RESULT_NO_RESULTS);
  long ms = elapsedMs(start);
  (void)posix().mutexUnlock(m_);
  EXPECT_GE(ms, 200);
  // Leaves room for a loaded machine while still catching a deadline wrong by a second or more.
  EXPECT_LT(ms, 1000);
}

TEST_F(PosixTimedWait, SignalEndsTheWaitEarly) {
  std::atomic<bool> ready{false};
  (void)posix().mutexLock(m_);
  std::thread signaller([&] {
    // Taking the mutex guarantees the waiter is inside its wait.
    while (!ready.load()) std::this_thread::yield();
    (void)posix().mutexLock(m_);
    (void)posix().conditionSignal(c_);
    (void)posix().mutexUnlock(m_);
  });
  auto start = Clock::now();
  // Set while this thread holds the mutex. The signaller then blocks on that mutex until the wait
  // releases it, so the signal cannot come before the wait and be lost.
  ready = true;
  EXPECT_EQ(posix().conditionTimedWait(c_, m_, 10 * 1000 * 1000), GBL::RESULT_SUCCESS);
  (void)posix().mutexUnlock(m_);
  signaller.join();
  // Far below the 10 s limit of the wait, so a wait that merely ran out would be noticed.
  EXPECT_LT(elapsedMs(start), 5000);
}

// ---- threads ----

void* recordRun(void* arg) {
  static_cast<std::atomic<int>*>(arg)->fetch_add(1);
  return nullptr;
}

// A thread that runs until its gate opens.
struct Gate {
  std::atomic<bool> open{false};
  static void* wait(void* arg) {
    auto* g = static_cast<Gate*>(arg);
    while (!g->open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return nullptr;
  }
};

TEST(PosixThread, RunsTheStartFunctionAndJoinsOnDestroy) {
  std::atomic<int> runs{0};
  std::uint16_t id = posix().threadCreate(recordRun, &runs, nullptr);
  ASSERT_NE(id, INVALID_ID);
  EXPECT_EQ(posix().threadDestroy(id), GBL::RESULT_SUCCESS);
  // Needs no waiting: threadDestroy has joined the thread, so its run is over.
  EXPECT_EQ(runs.load(), 1);
  enbtest::LogCapture log;
  EXPECT_EQ(SysPosix::PosixInterface::get().threadDestroy(id), GBL::RESULT_FAILURE);
  EXPECT_EQ(posix().threadDestroy(10), GBL::RESULT_FAILURE);
  EXPECT_EQ(posix().threadDestroy(INVALID_ID), GBL::RESULT_FAILURE);
  // One line each for the identifier already destroyed, the first one past the table of ten, and
  // the invalid marker.
  EXPECT_EQ(log.count("Invalid threadId"), 3);
}

TEST(PosixThread, TableRunsOutAtTenAndReusesAFreedEntry) {
  enbtest::LogCapture log;
  Gate gates[SysPosix::THREAD_TABLE_SIZE];
  std::vector<std::uint16_t> ids;
  // The gated threads hold all slots at once; threads that ended would not show this as clearly,
  // though they too keep a slot until destroyed.
  for (Gate& g : gates) {
    std::uint16_t id = posix().threadCreate(Gate::wait, &g, nullptr);
    if (id == INVALID_ID) break;
    ids.push_back(id);
  }
  ASSERT_EQ(ids.size(), SysPosix::THREAD_TABLE_SIZE);
  std::atomic<int> runs{0};
  EXPECT_EQ(posix().threadCreate(recordRun, &runs, nullptr), INVALID_ID);
  EXPECT_TRUE(log.contains("Run out of threads"));
  // Only this thread may end, so the next create has exactly one slot to take.
  gates[3].open = true;
  EXPECT_EQ(posix().threadDestroy(ids[3]), GBL::RESULT_SUCCESS);
  std::uint16_t again = posix().threadCreate(recordRun, &runs, nullptr);
  EXPECT_EQ(again, ids[3]);
  EXPECT_EQ(posix().threadDestroy(again), GBL::RESULT_SUCCESS);
  // Still 1, since the create refused by the full table never ran its function.
  EXPECT_EQ(runs.load(), 1);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Opening gate 3 a second time changes nothing; its identifier is skipped below because it was
    // destroyed earlier.
    gates[i].open = true;
    if (i != 3) {
      EXPECT_EQ(posix().threadDestroy(ids[i]), GBL::RESULT_SUCCESS);
    }
  }
}

TEST(PosixThread, RefusedPriorityFreesTheEntry) {
  enbtest::LogCapture log;
  std::atomic<int> runs{0};
  // The fields are priority, policy and stack size. SCHED_OTHER allows only priority 0, so 5 is
  // refused before a thread starts.
  GBL::SysPosix_threadConfig_t config{5, SCHED_OTHER, 256 * 1024};
  EXPECT_EQ(posix().threadCreate(recordRun, &runs, &config), INVALID_ID);
  EXPECT_TRUE(log.contains("pthread_attr_setschedparam: failed("));
  EXPECT_TRUE(log.contains("Could not create thread"));
  GBL::SysPosix_threadConfig_t tinyStack{0, SCHED_OTHER, 16};
  EXPECT_EQ(posix().threadCreate(recordRun, &runs, &tinyStack), INVALID_ID);
  EXPECT_TRUE(log.contains("pthread_attr_setstacksize: failed("));
  // Identifier 0 also requires that earlier tests left the thread table empty.
  std::uint16_t id = posix().threadCreate(recordRun, &runs, nullptr);
  EXPECT_EQ(id, 0) << "the refused creates left no entry claimed";
  (void)posix().threadDestroy(id);
  EXPECT_EQ(runs.load(), 1);
}

// Every refusal of a thread start is a line of threadCreate, whichever step refused it:
// one row per refused step, {configuration, the line as "|function|text"}.
TEST(PosixThread, EachRefusedStartIsALineOfThreadCreate) {
  struct Row {
    GBL::SysPosix_threadConfig_t config;
    const char* line;
  };
  const Row rows[] = {
      {{5, SCHED_OTHER, 256 * 1024}, "|threadCreate|pthread_attr_setschedparam: failed(22)"},
      {{0, SCHED_OTHER, 16}, "|threadCreate|pthread_attr_setstacksize: failed(22)"},
      // A stack larger than the address space: the attribute is taken, the start refused.
      {{0, SCHED_OTHER, std::uint64_t{1} << 50}, "|threadCreate|pthread_create: failed("},
  };
  std::atomic<int> runs{0};
  for (const Row& row : rows) {
    // A new capture for each row keeps the counts of one refusal out of the next.
    enbtest::LogCapture log;
    EXPECT_EQ(posix().threadCreate(recordRun, &runs, &row.config), INVALID_ID) << row.line;
    EXPECT_EQ(log.count(row.line), 1) << log.text();
    EXPECT_EQ(log.count("|threadCreate|Could not create thread"), 1) << row.line;
  }
  // Checked after all rows: no refused configuration may have started the function.
  EXPECT_EQ(runs.load(), 0);
}

// What a thread found out about itself. The -1 values are no valid results, so a thread that never
// reported cannot pass for SCHED_OTHER, which is 0 on Linux.
struct Observed {
  int policy = -1;
  int priority = -1;
  std::size_t stack = 0;
};

// Runs inside the thread under test and asks the system for the scheduling and stack really in
// force. The test reads the result only after threadDestroy has joined the thread.
void* observeScheduling(void* arg) {
  auto* o = static_cast<Observed*>(arg);
  sched_param param{};
  pthread_getschedparam(pthread_self(), &o->policy, &param);
  o->priority = param.sched_priority;
  pthread_attr_t attr;
  // pthread_getattr_np describes the running thread, unlike a new attribute object, which would
  // only hold defaults.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &o->stack);
    pthread_attr_destroy(&attr);
  }
  return nullptr;
}

// Sets or clears ENB_RT_CLAMP for one scope.
class ClampSetting {
 public:
  // A null value removes the variable. The environment belongs to the whole process, so no other
  // thread should read or change it meanwhile.
  explicit ClampSetting(const char* value) {
    const char* old = std::getenv("ENB_RT_CLAMP");
    had_ = old != nullptr;
    // Copied into a string because the pointer from getenv may no longer hold the old value after
    // setenv.
    if (had_) old_ = old;
    if (value != nullptr) setenv("ENB_RT_CLAMP", value, 1); else unsetenv("ENB_RT_CLAMP");
  }
  ~ClampSetting() {
    if (had_) setenv("ENB_RT_CLAMP", old_.c_str(), 1); else unsetenv("ENB_RT_CLAMP");
  }

 private:
  bool had_ = false;
  std::string old_;
};

// A request for SCHED_FIFO at 40 must run as SCHED_OTHER at 0, but with its stack size kept. It
// needs no real-time permission, unlike the next test.
TEST(PosixThread, ClampRunsRealTimeRequestsUnderOrdinaryScheduling) {
  ClampSetting clamp("1");
  Observed seen;
  GBL::SysPosix_threadConfig_t config{40, SCHED_FIFO, 1024 * 1024};
  std::uint16_t id = posix().threadCreate(observeScheduling, &seen, &config);
  ASSERT_NE(id, INVALID_ID);
  (void)posix().threadDestroy(id);
  EXPECT_EQ(seen.policy, SCHED_OTHER);
  EXPECT_EQ(seen.priority, 0);
  EXPECT_GE(seen.stack, 1024u * 1024u);
}

TEST(PosixThread, WithoutClampTheRequestedPolicyHolds) {
  ClampSetting clamp(nullptr);
  Observed seen;
  GBL::SysPosix_threadConfig_t config{1, SCHED_FIFO, 4 * 1024 * 1024};
  std::uint16_t id = posix().threadCreate(observeScheduling, &seen, &config);
  // An ordinary user may be refused SCHED_FIFO, which says nothing about the service, so the test
  // is skipped and does not fail.
  if (id == INVALID_ID) GTEST_SKIP() << "real-time scheduling not permitted here";
  (void)posix().threadDestroy(id);
  EXPECT_EQ(seen.policy, SCHED_FIFO);
  EXPECT_EQ(seen.priority, 1);
  EXPECT_GE(seen.stack, 4u * 1024u * 1024u);
}

// Carries the identifier from the creating test to the thread, which cannot know it when it
// starts; INVALID_ID means not yet handed over.
std::atomic<std::uint16_t> selfId{INVALID_ID};
// Can be fulfilled only once, so just one thread in the process may run destroyMyself.
std::promise<GBL::CmnResult> selfResult;

void* destroyMyself(void*) {
  while (selfId.load() == INVALID_ID) std::this_thread::yield();
  selfResult.set_value(posix().threadDestroy(selfId.load()));
  return nullptr;
}

TEST(PosixThread, AThreadDestroyingItselfIsDetachedNotStuck) {
  auto result = selfResult.get_future();
  std::uint16_t id = posix().threadCreate(destroyMyself, nullptr, nullptr);
  ASSERT_NE(id, INVALID_ID);
  selfId = id;
  // Limits the wait so that a thread stuck in its own destroy fails the test and does not hang it.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(result.get(), GBL::RESULT_SUCCESS);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  static std::atomic<int> runs{0};
  std::uint16_t again = posix().threadCreate(recordRun, &runs, nullptr);
  // Getting the same identifier back shows that the self-destroy freed the table entry.
  EXPECT_EQ(again, id);
  (void)posix().threadDestroy(again);
}

// ---- exit ----

void* sleepForever(void*) {
  for (;;) pause();
  return nullptr;
}

struct Waiter {
  std::uint16_t condition;
  std::uint16_t mutex;
};

void* waitForever(void* arg) {
  auto* w = static_cast<Waiter*>(arg);
  (void)posix().mutexLock(w->mutex);
  // The loop takes up spurious wakeups, so the thread never leaves the wait for good.
  for (;;) (void)posix().conditionWait(w->condition, w->mutex);
  return nullptr;
}

// Runs `body` in a child process that then exits normally; the child must be gone within a
// few seconds with status 0.
template <class Body>
void expectChildExitsPromptly(Body body) {
  pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    alarm(10);  // a hung exit dies of SIGALRM instead of holding up the run
    body();
    // A normal exit runs the destructors of static objects, which is the behaviour under test;
    // _exit would skip them.
    std::exit(0);
  }
  int status = 0;
  auto start = Clock::now();
  // Polls without blocking so that the time limit can be enforced. The limit of 8 s comes before
  // the child's own alarm at 10 s.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (elapsedMs(start) > 8000) {
      kill(pid, SIGKILL);
      // Collects the killed child so that it does not remain as a zombie.
      waitpid(pid, &status, 0);
      FAIL() << "the child hung at exit";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Leaves three kinds of thread behind at exit: one asleep, one that ended without being destroyed,
// and one blocked on a condition of the service.
TEST(PosixExit, DoesNotWaitForTableThreadsStillRunning) {
  expectChildExitsPromptly([] {
    posix().threadCreate(sleepForever, nullptr, nullptr);
    std::atomic<int> runs{0};
    posix().threadCreate(recordRun, &runs, nullptr);  // ended, never destroyed
    // Static because the waiting thread goes on using it after this lambda has returned and the
    // exit is under way.
    static Waiter w{posix().conditionCreate(), posix().mutexCreate()};
    posix().threadCreate(waitForever, &w, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
}

TEST(PosixExit, DoesNotBlockOnAConditionAnOutsideThreadWaitsOn) {
  expectChildExitsPromptly([] {
    static Waiter w{posix().conditionCreate(), posix().mutexCreate()};
    pthread_t outside;
    // Started directly with pthread_create, so the thread table knows nothing of it; only the
    // condition's count of waiters can tell the destructor that it is there.
    pthread_create(&outside, nullptr, waitForever, &w);
    // Lets the thread reach its wait before exit begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
}

}  // namespace
