// Timers: expiries post duplicates to the message's channel; ids, limits, the time rules,
// and destroy racing a running expiry (run under AddressSanitizer in CI).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LogCapture.h"
#include "framework/system/schedule/tests/SchedulerHarness.h"
#include "framework/system/timer/SysTimer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::atomic<int> delivered{0};
std::atomic<int> liveTicks{0};
Clock::time_point lastDelivery;

struct Tick : GBL::Message {
  explicit Tick(GBL::ChannelId_e to) : GBL::Message(GBL::ChannelId_ledController, to) { ++liveTicks; }
  ~Tick() override { --liveTicks; }
  GBL::Message* timerDuplicate() const override { return GBL::poolNew<Tick>(getToChannelId()); }
};

// A message class without its own duplicate operation.
struct Plain : GBL::Message {
  Plain() : GBL::Message(GBL::ChannelId_ledController, GBL::ChannelId_ledController) {}
};

void onTick(GBL::Message* m) {
  lastDelivery = Clock::now();
  delivered.fetch_add(1);
  GBL::Message::destroyMessage(m);
}

SysTimer::TimerBase* timers() { return SysTimer::TimerInterface::get().getBase(); }

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SysSchedule::resetTables(), GBL::RESULT_SUCCESS);
    run = std::make_unique<enbtest::SchedulerRun>(table);
    delivered = 0;
  }
  void TearDown() override {
    run->stop();
    run.reset();
    (void)SysSchedule::resetTables();
    EXPECT_EQ(liveTicks.load(), 0);
  }
  GBL::SchChannelTable channels[2] = {{GBL::ChannelId_ledController, nullptr, nullptr, &onTick},
                                      {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
  GBL::SchReactorTable table[2] = {enbtest::reactorRow(GBL::ReactorId_3, channels), enbtest::endRow()};
  std::unique_ptr<enbtest::SchedulerRun> run;
};

// glibc runs SIGEV_THREAD expiries from a helper thread that it starts through its own
// internal pthread_create, which ThreadSanitizer does not intercept: the helper has no
// sanitizer state and crashes at its first malloc, on the first expiry. Under
// ThreadSanitizer only the tests that never arm a timer run.
#if defined(__SANITIZE_THREAD__)
constexpr bool kExpiriesCanRun = false;
#else
constexpr bool kExpiriesCanRun = true;
#endif

// The tests in which timers expire.
class ArmedTimers : public Timers {
 protected:
  void SetUp() override {
    Timers::SetUp();
    if (!kExpiriesCanRun) GTEST_SKIP() << "timer expiries cannot run under ThreadSanitizer";
  }
};

bool waitDelivered(int count, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  while (delivered.load() < count && Clock::now() < end) std::this_thread::sleep_for(1ms);
  return delivered.load() >= count;
}

// The duplicates posted within 400 ms from `postedBefore` on, after a timer of a short
// period was stopped. An expiry the system raised just before the stop may still post once
// after it, later when the machine is busy; a timer still running posts every period.
std::uint64_t expiriesAfter(std::uint64_t postedBefore) {
  std::this_thread::sleep_for(400ms);
  return SysTimer::expiriesPosted() - postedBefore;
}

// Waits (at most 10 s) until only `count` ticks live: duplicates posted before a timer was
// stopped or destroyed may still wait in the channel when the machine is busy.
bool ticksSettleAt(int count) {
  auto end = Clock::now() + 10s;
  while (liveTicks.load() != count && Clock::now() < end) std::this_thread::sleep_for(1ms);
  return liveTicks.load() == count;
}

TEST_F(ArmedTimers, APeriodicTimerPostsOneDuplicatePerPeriodUntilStopped) {
  std::uint16_t id = timers()->create(GBL::poolNew<Tick>(GBL::ChannelId_ledController));
  ASSERT_NE(id, SysTimer::kNoTimer);
  auto start = Clock::now();
  ASSERT_EQ(timers()->startPeriodic(id, 0, 40), 0);
  ASSERT_TRUE(waitDelivered(5, 2s));
  EXPECT_GE(Clock::now() - start, 190ms);
  ASSERT_EQ(timers()->stop(id), 0);
  EXPECT_LE(expiriesAfter(SysTimer::expiriesPosted()), 1u);
  EXPECT_TRUE(ticksSettleAt(1));  // what was posted is handled: the timer's own message is left
  EXPECT_EQ(timers()->destroy(id), 0);
}

TEST_F(ArmedTimers, MillisecondsAreTakenModuloOneThousand) {
  std::uint16_t id = timers()->create(GBL::poolNew<Tick>(GBL::ChannelId_ledController));
  auto start = Clock::now();
  ASSERT_EQ(timers()->startSingle(id, 0, 1150), 0);  // 150 ms, not 1.15 s
  ASSERT_TRUE(waitDelivered(1, 2s));
  EXPECT_LT(lastDelivery - start, 1100ms);  // late on a busy machine, but before 1.15 s
  EXPECT_GE(lastDelivery - start, 140ms);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(delivered.load(), 1);  // single shot
  (void)timers()->destroy(id);
}

TEST_F(ArmedTimers, AZeroTimeDisarms) {
  std::uint16_t id = timers()->create(GBL::poolNew<Tick>(GBL::ChannelId_ledController));
  ASSERT_EQ(timers()->startPeriodic(id, 0, 20), 0);
  ASSERT_EQ(timers()->startSingle(id, 0, 2000), 0);
  EXPECT_LE(expiriesAfter(SysTimer::expiriesPosted()), 1u);
  (void)timers()->destroy(id);
}

TEST_F(Timers, IdsAreLowestFreeFirstAndInvalidIdsAreRefused) {
  std::vector<std::uint16_t> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(timers()->create(GBL::poolNew<Tick>(GBL::ChannelId_ledController)));
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(timers()->destroy(3), 0);
  EXPECT_EQ(timers()->create(GBL::poolNew<Tick>(GBL::ChannelId_ledController)), 3);
  for (std::uint16_t bad : {std::uint16_t{464}, std::uint16_t{65535}, std::uint16_t{6}}) {
    EXPECT_EQ(timers()->startSingle(bad, 1, 0), 1);
    EXPECT_EQ(timers()->stop(bad), 1);
    EXPECT_EQ(timers()->destroy(bad), 1);
  }
  for (std::uint16_t id = 0; id < 6; ++id) EXPECT_EQ(timers()->destroy(id), 0);
  EXPECT_EQ(timers()->destroy(0), 1);
}

// A refused identifier is a line of the operation it was given to, and a zero time disarms
// without a line of its own: one row per path, {the call, the line as "|function|text", how
// many}.
TEST_F(Timers, EachRefusalIsALineOfItsOperation) {
  struct Row {
    const char* what;
    void (*run)();
    const char* line;
    int times;
  };
  const Row rows[] = {
      {"start once, id out of range", [] { (void)timers()->startSingle(464, 1, 0); }, "|startSingle|Invalid timerId", 1},
      {"start once, free id", [] { (void)timers()->startSingle(7, 1, 0); }, "|startSingle|Invalid timerId", 1},
      {"start periodic, free id", [] { (void)timers()->startPeriodic(7, 1, 0); }, "|startPeriodic|Invalid timerId", 1},
      {"stop, id out of range", [] { (void)timers()->stop(65535); }, "|stop|Invalid timerId", 1},
      {"destroy, free id", [] { (void)timers()->destroy(7); }, "|destroy|Invalid timerId", 1},
      {"a zero time",
       [] {
         std::uint16_t id = timers()->create(GBL::poolNew<Tick>(GBL::ChannelId_ledController));
         (void)timers()->startSingle(id, 0, 0);
         (void)timers()->stop(id);
         (void)timers()->destroy(id);
       },
       "disarms", 0},
  };
  for (const Row& row : rows) {
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_FRM_TIMER, LoggingUtils::LEVEL_DEBUG);
    row.run();
    EXPECT_EQ(log.count(row.line), row.times) << row.what << "\n" << log.text();
  }
}

// Each refusal leaves its operation with the exit trace of its result: {the call, its two
// traces}.
TEST_F(Timers, EachRefusalEndsWithTheExitTraceOfItsResult) {
  struct Row {
    void (*run)();
    std::vector<std::string> traces;
  };
  const Row rows[] = {
      {[] { (void)SysTimer::Timer::destroy(nullptr); },
       {"ENTER destroy timer = (nil)", "EXIT destroy returnCode = 1"}},
      {[] { (void)timers()->destroy(7); }, {"ENTER destroy timerId = 7", "EXIT destroy returnCode = 1"}},
      {[] { (void)timers()->startSingle(464, 1, 0); },
       {"ENTER startSingle timerId = 464, seconds = 1, milliSeconds = 0", "EXIT startSingle returnCode = 1"}},
      {[] { (void)timers()->startPeriodic(7, 1, 0); },
       {"ENTER startPeriodic timerId = 7, seconds = 1, milliSeconds = 0", "EXIT startPeriodic returnCode = 1"}},
      {[] { (void)timers()->stop(65535); }, {"ENTER stop timerId = 65535", "EXIT stop returnCode = 1"}},
  };
  for (const Row& row : rows) {
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_FRM_TIMER, LoggingUtils::LEVEL_DEBUG);
    row.run();
    EXPECT_EQ(log.traces("FRM_TIMER"), row.traces) << row.traces.front();
  }
}

// Timers made and deleted from several threads at once (never armed, so this one also runs
// under ThreadSanitizer): every id handed out is in use by one thread only.
TEST_F(Timers, CreateAndDestroyFromSeveralThreadsAtOnce) {
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&failures] {
      for (int i = 0; i < 200; ++i) {
        std::uint16_t id = timers()->create(GBL::poolNew<Tick>(GBL::ChannelId_ledController));
        if (id == SysTimer::kNoTimer || timers()->stop(id) != 0 || timers()->destroy(id) != 0) ++failures;
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(Timers, TheTableHolds464AndAFailedCreateLeavesTheMessageWithTheCaller) {
  std::vector<std::uint16_t> ids;
  for (int i = 0; i < 464; ++i) {
    ids.push_back(timers()->create(GBL::poolNew<Tick>(GBL::ChannelId_ledController)));
    ASSERT_NE(ids.back(), SysTimer::kNoTimer);
  }
  Tick* spare = GBL::poolNew<Tick>(GBL::ChannelId_ledController);
  EXPECT_EQ(timers()->create(spare), SysTimer::kNoTimer);
  GBL::Message::destroyMessage(spare);  // still ours
  for (auto id : ids) (void)timers()->destroy(id);
}

// The block count once it has stopped moving: what the scheduler's start or an earlier
// test still has in flight is freed first, so the count is a baseline to come back to.
// Blocks in flight only add to the count, so the baseline is the lowest count, once it has
// held for 200 ms (a busy machine can leave a block in flight for longer than a few ms).
std::uint32_t settledBlocks() {
  std::uint32_t lowest = enbtest::blocksInUse();
  int heldFor = 0;
  for (int i = 0; i < 1000 && heldFor < 20; ++i) {
    std::this_thread::sleep_for(10ms);
    const std::uint32_t now = enbtest::blocksInUse();
    heldFor = now == lowest ? heldFor + 1 : 0;
    if (now < lowest) lowest = now;
  }
  return lowest;
}

// Waits (at most 10 s) for the block count to be `count` again: an expiry that began just
// before its timer was destroyed may still be freeing its duplicate.
bool blocksReturnTo(std::uint32_t count) {
  for (int i = 0; i < 1000 && enbtest::blocksInUse() != count; ++i) std::this_thread::sleep_for(10ms);
  return enbtest::blocksInUse() == count;
}

TEST_F(ArmedTimers, AnExpiryThatCannotPostLeaksNothing) {
  const std::uint32_t blocks = settledBlocks();
  std::uint16_t plain = timers()->create(GBL::poolNew<Plain>());
  std::uint16_t lost = timers()->create(GBL::poolNew<Tick>(GBL::ChannelId_son));  // nobody serves it
  (void)timers()->startPeriodic(plain, 0, 10);
  (void)timers()->startPeriodic(lost, 0, 10);
  std::this_thread::sleep_for(100ms);
  (void)timers()->destroy(plain);
  (void)timers()->destroy(lost);
  EXPECT_EQ(delivered.load(), 0);
  EXPECT_TRUE(blocksReturnTo(blocks)) << enbtest::blocksInUse() << " blocks in use, " << blocks
                                      << " before";  // every refused duplicate was freed
}

TEST_F(ArmedTimers, TheStartsExitLinesAndAnUndeliverableExpirysLines) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_TIMER, LoggingUtils::LEVEL_DEBUG);
  log.enable(LoggingUtils::LOG_FRM_SCHED, LoggingUtils::LEVEL_ERROR);
  std::uint16_t id = timers()->create(GBL::poolNew<Plain>());
  ASSERT_EQ(timers()->startSingle(id, 0, 10), 0);
  auto end = Clock::now() + 30s;
  while (log.count("Can't send timer") == 0 && Clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_GE(log.count("Can't send timer"), 1) << log.text();
  ASSERT_EQ(timers()->startPeriodic(id, 100, 0), 0);
  ASSERT_EQ(timers()->stop(id), 0);
  EXPECT_EQ(timers()->destroy(id), 0);
  const std::string text = log.text();
  // Without a duplicate the null message is posted and refused by the scheduler first.
  const auto refused = text.find("Message == nullptr");
  ASSERT_NE(refused, std::string::npos) << text;
  EXPECT_LT(refused, text.find("Can't send timer"));
  EXPECT_EQ(log.count("returnCode= 0"), 1);  // single
  EXPECT_EQ(log.count("returnCod e= 0"), 1);  // periodic
}

TEST_F(ArmedTimers, DestroyWhileExpiriesRunIsSafe) {
  // 1 ms timers destroyed while their expiries run, from several threads at once. A use
  // after free here shows under AddressSanitizer.
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([] {
      for (int i = 0; i < 150; ++i) {
        std::uint16_t id = timers()->create(GBL::poolNew<Tick>(GBL::ChannelId_ledController));
        ASSERT_NE(id, SysTimer::kNoTimer);
        (void)timers()->startPeriodic(id, 0, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 300 * (i % 5)));
        ASSERT_EQ(timers()->destroy(id), 0);
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_TRUE(ticksSettleAt(0));  // duplicates still queued are handled and freed
  EXPECT_GT(delivered.load(), 0);
}

}  // namespace
