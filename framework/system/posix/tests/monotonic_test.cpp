// Timed waits must not depend on the system clock, which GPS sets while waits are pending.
// This program reads CLOCK_REALTIME through its own clock_gettime, which can be skewed: a
// wait whose deadline came from the system clock would then end at once or late. Tests must
// never set the machine's real clock.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "framework/system/posix/SysPosix.h"
#include "framework/system/queue/SysQueue.h"

namespace {
std::atomic<long> realtimeSkewSeconds{0};
}

extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) {
  long rc = syscall(SYS_clock_gettime, clock, ts);
  if (rc == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) ts->tv_sec += realtimeSkewSeconds.load();
  return static_cast<int>(rc);
}

namespace {

using Clock = std::chrono::steady_clock;

long elapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

class SkewedSystemClock : public ::testing::TestWithParam<long> {
 protected:
  void SetUp() override {
    timespec real{};
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &real);
    realtimeSkewSeconds = GetParam();
    timespec skewed{};
    clock_gettime(CLOCK_REALTIME, &skewed);
    ASSERT_NEAR(static_cast<double>(skewed.tv_sec - real.tv_sec), static_cast<double>(GetParam()), 2.0)
        << "the system clock reads are not skewed here; this test would prove nothing";
  }
  void TearDown() override { realtimeSkewSeconds = 0; }
};

TEST_P(SkewedSystemClock, ConditionTimedWaitKeepsItsDeadline) {
  auto& posix = *SysPosix::PosixInterface::get().getBase();
  std::uint16_t c = posix.conditionCreate();
  std::uint16_t m = posix.mutexCreate();
  ASSERT_NE(c, SysPosix::INVALID_ID);
  ASSERT_NE(m, SysPosix::INVALID_ID);
  (void)posix.mutexLock(m);
  auto start = Clock::now();
  EXPECT_EQ(posix.conditionTimedWait(c, m, 200 * 1000), GBL::RESULT_NO_RESULTS);
  long ms = elapsedMs(start);
  (void)posix.mutexUnlock(m);
  EXPECT_GE(ms, 200);
  EXPECT_LT(ms, 2000);
  (void)posix.conditionDestroy(c);
  (void)posix.mutexDestroy(m);
}

TEST_P(SkewedSystemClock, QueueTimedTakeKeepsItsDeadline) {
  auto& queues = *SysQueue::QueueInterface::get().getBase();
  std::uint16_t q = queues.create();
  ASSERT_NE(q, SysQueue::INVALID_ID);
  auto start = Clock::now();
  EXPECT_EQ(queues.getItemWithTimeout(q, 200 * 1000), nullptr);
  long ms = elapsedMs(start);
  EXPECT_GE(ms, 200);
  EXPECT_LT(ms, 2000);
  (void)queues.destroy(q);
}

// Forward by a few seconds (a wait on the system clock would end seconds late and fail
// cleanly) and back by an hour (it would end at once).
INSTANTIATE_TEST_SUITE_P(EitherWay, SkewedSystemClock, ::testing::Values(5L, -3600L));

}  // namespace
