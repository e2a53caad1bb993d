#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "framework/system/memory/SysMemory.h"
#include "framework/system/posix/SysPosix.h"
#include "tests/support/LogCapture.h"
#include "framework/system/queue/SysQueue.h"

namespace {

using SysQueue::INVALID_ID;
using Clock = std::chrono::steady_clock;

SysQueue::QueueBase& queues() { return *SysQueue::QueueInterface::get().getBase(); }
SysMemory::MemoryBase& memory() { return *SysMemory::MemoryInterface::get().getBase(); }

long elapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Items are small integers disguised as pointers; the queue never looks at them.
void* itemOf(std::uintptr_t v) { return reinterpret_cast<void*>(v); }
std::uintptr_t valueOf(void* item) { return reinterpret_cast<std::uintptr_t>(item); }

// One queue for the length of a test, destroyed after.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memoryAtStart_ = memory().poolCount();
    id_ = queues().create();
    ASSERT_NE(id_, INVALID_ID);
  }
  void TearDown() override {
    if (id_ != INVALID_ID) {
      EXPECT_EQ(SysQueue::QueueInterface::get().destroy(id_), GBL::RESULT_SUCCESS);
    }
    EXPECT_EQ(memory().poolCount(), memoryAtStart_) << "every node went back to the memory service";
  }
  std::uint16_t id_ = INVALID_ID;
  std::uint32_t memoryAtStart_ = 0;
};

TEST_F(QueueTest, ItemsComeOutInOrderFromBothGetters) {
  for (std::uintptr_t v : {1, 2, 3, 4}) ASSERT_EQ(queues().addItem(id_, itemOf(v)), GBL::RESULT_SUCCESS);
  EXPECT_EQ(valueOf(queues().getItem(id_)), 1u);
  EXPECT_EQ(valueOf(queues().getItemWithTimeout(id_, 1000)), 2u);
  EXPECT_EQ(valueOf(queues().getItem(id_)), 3u);
  EXPECT_EQ(valueOf(queues().getItemWithTimeout(id_, 0)), 4u);
  EXPECT_EQ(queues().getItemWithTimeout(id_, 0), nullptr);
}

TEST_F(QueueTest, KeepsOrderAcrossManyItemsAddedAndTakenInWaves) {
  std::uintptr_t added = 0;
  std::uintptr_t taken = 0;
  for (std::uintptr_t wave : {1000u, 7u, 300u, 62u, 63u, 2000u}) {
    for (std::uintptr_t i = 0; i < wave; ++i) ASSERT_EQ(queues().addItem(id_, itemOf(++added)), GBL::RESULT_SUCCESS);
    for (std::uintptr_t i = 0; i < wave / 2 + 1 && taken < added; ++i) {
      ASSERT_EQ(valueOf(queues().getItemWithTimeout(id_, 0)), ++taken);
    }
  }
  while (taken < added) ASSERT_EQ(valueOf(queues().getItem(id_)), ++taken);
  EXPECT_EQ(queues().getItemWithTimeout(id_, 0), nullptr);
}

TEST_F(QueueTest, RefusesNullItemsAndInvalidIdentifiersWithoutBlocking) {
  enbtest::LogCapture log;
  EXPECT_EQ(queues().addItem(id_, nullptr), GBL::RESULT_FAILURE);
  EXPECT_EQ(log.count("Invalid item"), 1);
  std::uint16_t gone = queues().create();
  ASSERT_EQ(queues().destroy(gone), GBL::RESULT_SUCCESS);
  log.clear();
  for (std::uint16_t bad : {std::uint16_t{200}, std::uint16_t{65535}, gone}) {
    EXPECT_EQ(queues().addItem(bad, nullptr), GBL::RESULT_FAILURE);
    EXPECT_EQ(queues().destroy(bad), GBL::RESULT_FAILURE);
    EXPECT_EQ(queues().getItem(bad), nullptr);
    EXPECT_EQ(queues().getItemWithTimeout(bad, 10 * 1000 * 1000), nullptr);
  }
  EXPECT_EQ(log.count("Invalid queueId"), 12);
  EXPECT_FALSE(log.contains("Invalid item"));
  EXPECT_EQ(queues().getItemWithTimeout(id_, 0), nullptr) << "the refused null was not queued";
}

TEST_F(QueueTest, GetItemBlocksUntilAnItemArrives) {
  const auto start = Clock::now();  // before the producer starts its pause, whenever it runs
  std::thread producer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)queues().addItem(id_, itemOf(7));
  });
  EXPECT_EQ(valueOf(queues().getItem(id_)), 7u);
  EXPECT_GE(elapsedMs(start), 40);
  producer.join();
}

TEST_F(QueueTest, TimedTakeKeepsItsDeadlineOnAnEmptyQueue) {
  auto start = Clock::now();
  EXPECT_EQ(queues().getItemWithTimeout(id_, 150 * 1000), nullptr);
  long ms = elapsedMs(start);
  EXPECT_GE(ms, 150);
  EXPECT_LT(ms, 1000);
  start = Clock::now();
  EXPECT_EQ(queues().getItemWithTimeout(id_, 0), nullptr);
  EXPECT_LT(elapsedMs(start), 50) << "a time-out of 0 does not wait";
}

TEST_F(QueueTest, TimedTakeWakesForAnItemBeforeTheDeadline) {
  std::thread producer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)queues().addItem(id_, itemOf(9));
  });
  auto start = Clock::now();
  EXPECT_EQ(valueOf(queues().getItemWithTimeout(id_, 5 * 1000 * 1000)), 9u);
  EXPECT_LT(elapsedMs(start), 2000);
  producer.join();
}

// Wake-ups that bring no item (spurious ones) must not end the wait before its deadline.
TEST_F(QueueTest, TimedTakeSleepsThroughWakeUpsWithoutAnItem) {
  enbtest::LogCapture quiet;  // the waker's probes of unused conditions log; keep them here
  std::atomic<bool> done{false};
  std::thread waker([&] {
    auto& posix = *SysPosix::PosixInterface::get().getBase();
    while (!done.load()) {
      for (std::uint16_t c = 0; c < SysPosix::CONDITION_TABLE_SIZE; ++c) (void)posix.conditionBroadcast(c);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto start = Clock::now();
  EXPECT_EQ(queues().getItemWithTimeout(id_, 200 * 1000), nullptr);
  EXPECT_GE(elapsedMs(start), 200);
  done = true;
  waker.join();
}

// Wraps the real POSIX service; when armed, the consumer's next mutexLock first lets another
// thread post an item, so that the item arrives between the consumer's look at the empty
// queue and its wait.
class PostBeforeLock : public SysPosix::PosixBase {
 public:
  PostBeforeLock(std::uint16_t queueId, void* item) : queueId_(queueId), item_(item) {}
  void arm() {
    consumer_ = std::this_thread::get_id();
    armed_ = true;
  }
  GBL::CmnResult mutexLock(std::uint16_t id) override {
    if (armed_.load() && std::this_thread::get_id() == consumer_) {
      armed_ = false;
      std::thread([this] { (void)queues().addItem(queueId_, item_); }).join();
    }
    return real().mutexLock(id);
  }
  GBL::CmnResult controlCodeStart() override { return real().controlCodeStart(); }
  GBL::CmnResult controlCodeEnd() override { return real().controlCodeEnd(); }
  std::uint16_t mutexCreate() override { return real().mutexCreate(); }
  GBL::CmnResult mutexDestroy(std::uint16_t id) override { return real().mutexDestroy(id); }
  GBL::CmnResult mutexUnlock(std::uint16_t id) override { return real().mutexUnlock(id); }
  GBL::CmnResult atomicLock(std::uint8_t* b) override { return real().atomicLock(b); }
  GBL::CmnResult atomicUnlock(std::uint8_t* b) override { return real().atomicUnlock(b); }
  std::uint16_t conditionCreate() override { return real().conditionCreate(); }
  GBL::CmnResult conditionDestroy(std::uint16_t id) override { return real().conditionDestroy(id); }
  GBL::CmnResult conditionWait(std::uint16_t c, std::uint16_t m) override { return real().conditionWait(c, m); }
  GBL::CmnResult conditionTimedWait(std::uint16_t c, std::uint16_t m, std::uint64_t us) override {
    return real().conditionTimedWait(c, m, us);
  }
  GBL::CmnResult conditionSignal(std::uint16_t id) override { return real().conditionSignal(id); }
  GBL::CmnResult conditionBroadcast(std::uint16_t id) override { return real().conditionBroadcast(id); }
  std::uint16_t threadCreate(SysPosix::ThreadStart_t f, void* a, const GBL::SysPosix_threadConfig_t* c) override {
    return real().threadCreate(f, a, c);
  }
  GBL::CmnResult threadDestroy(std::uint16_t id) override { return real().threadDestroy(id); }

 private:
  static SysPosix::PosixBase& real() { return SysPosix::PosixInterface::implementation(); }
  std::uint16_t queueId_;
  void* item_;
  std::thread::id consumer_;
  std::atomic<bool> armed_{false};
};

TEST_F(QueueTest, TimedTakeNeverMissesAnItemPostedAsItStartsWaiting) {
  PostBeforeLock racing(id_, itemOf(5));
  GBL::ScopedOverride override(SysPosix::PosixInterface::get(), racing);
  racing.arm();
  auto start = Clock::now();
  EXPECT_EQ(valueOf(queues().getItemWithTimeout(id_, 2 * 1000 * 1000)), 5u);
  EXPECT_LT(elapsedMs(start), 1000) << "the take waited out its time-out for an item already there";
}

TEST_F(QueueTest, BlockingTakeNeverMissesAnItemPostedAsItStartsWaiting) {
  PostBeforeLock racing(id_, itemOf(6));
  GBL::ScopedOverride override(SysPosix::PosixInterface::get(), racing);
  racing.arm();
  EXPECT_EQ(valueOf(queues().getItem(id_)), 6u);
}

// Many producers, one consumer: nothing lost, nothing duplicated, each producer's items in
// the order it added them. Producers that pause before each item let the consumer fall
// asleep again and again, so every item must wake it (a lost wake-up shows as a null before
// the generous deadline of the timed takes, or as a hang of the blocking ones). Producers
// that pause only at the start of each block of kBlock items make the queue change its
// fences again and again (a burst of thousands without a sleep, then a sleep every few
// items), while they add.
enum class Takes { Blocking, Timed, Alternating };
enum class Pauses { None, BeforeEach, AtEachBlockStart };
constexpr std::uintptr_t kBlock = 3000;

bool pausesBefore(Pauses pauses, std::uintptr_t seq) {
  return pauses == Pauses::BeforeEach || (pauses == Pauses::AtEachBlockStart && seq % kBlock < 40);
}

void produceAndCheck(std::uint16_t id, int producerCount, std::uintptr_t perProducer, Pauses pauses, Takes takes) {
  std::vector<std::thread> producers;
  for (int p = 0; p < producerCount; ++p) {
    producers.emplace_back([=] {
      for (std::uintptr_t seq = 1; seq <= perProducer; ++seq) {
        if (pausesBefore(pauses, seq)) std::this_thread::sleep_for(std::chrono::microseconds(20 + 37 * ((seq + p) % 5)));
        ASSERT_EQ(queues().addItem(id, itemOf((static_cast<std::uintptr_t>(p) << 32) | seq)), GBL::RESULT_SUCCESS);
      }
    });
  }
  std::vector<std::uintptr_t> lastSeq(producerCount, 0);
  for (std::uintptr_t n = 0; n < producerCount * perProducer; ++n) {
    const bool timed = takes == Takes::Timed || (takes == Takes::Alternating && n % 2 == 0);
    void* item = timed ? queues().getItemWithTimeout(id, 5 * 1000 * 1000) : queues().getItem(id);
    ASSERT_NE(item, nullptr) << "item " << n << " never came";
    std::uintptr_t v = valueOf(item);
    std::size_t p = v >> 32;
    ASSERT_LT(p, lastSeq.size());
    ASSERT_EQ(v & 0xFFFFFFFFu, lastSeq[p] + 1) << "producer " << p << " out of order or lost";
    lastSeq[p] = v & 0xFFFFFFFFu;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(queues().getItemWithTimeout(id, 0), nullptr);
}

TEST_F(QueueTest, ManyProducersLoseNothingWithBlockingTakes) {
  produceAndCheck(id_, 8, 40000, Pauses::None, Takes::Blocking);
}
TEST_F(QueueTest, ManyProducersLoseNothingWithTimedTakes) { produceAndCheck(id_, 8, 40000, Pauses::None, Takes::Timed); }
TEST_F(QueueTest, PausingProducersNeverLeaveTheConsumerAsleep) {
  produceAndCheck(id_, 4, 300, Pauses::BeforeEach, Takes::Alternating);
}
TEST_F(QueueTest, ProducersBetweenBurstsAndPausesNeverLeaveTheConsumerAsleep) {
  produceAndCheck(id_, 2, 4 * kBlock, Pauses::AtEachBlockStart, Takes::Alternating);
}

// A memory service that has nothing to give while `empty` is set; releases go to the real one.
class ScarceMemory : public SysMemory::MemoryBase {
 public:
  void* poolAlloc(std::size_t size) override { return empty ? nullptr : real().poolAlloc(size); }
  void poolFree(void* mem) override { real().poolFree(mem); }
  std::uint32_t poolCount() override { return real().poolCount(); }
  bool empty = true;

 private:
  static SysMemory::MemoryBase& real() { return SysMemory::MemoryInterface::implementation(); }
};

// When the next node can't be allocated, adding fails, reported, and queues nothing; once
// memory is back, adding works again and every accepted item comes out once, in order.
TEST_F(QueueTest, AddingFailsCleanlyWhenNoNodeCanBeHad) {
  ScarceMemory scarce;
  std::uintptr_t added = 0;
  {
    GBL::ScopedOverride override(SysMemory::MemoryInterface::get(), scarce);
    enbtest::LogCapture log;
    while (queues().addItem(id_, itemOf(added + 1)) == GBL::RESULT_SUCCESS) ASSERT_LT(++added, 100000u);
    EXPECT_EQ(queues().addItem(id_, itemOf(added + 1)), GBL::RESULT_FAILURE) << "it keeps failing, never hangs";
    EXPECT_TRUE(log.contains("Can't create QueueNode_t"));
    EXPECT_TRUE(log.contains("|addItem|Out of memory")) << "the line names the public operation";
    scarce.empty = false;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(queues().addItem(id_, itemOf(++added)), GBL::RESULT_SUCCESS);
  }
  for (std::uintptr_t v = 1; v <= added; ++v) ASSERT_EQ(valueOf(queues().getItemWithTimeout(id_, 0)), v);
  EXPECT_EQ(queues().getItemWithTimeout(id_, 0), nullptr);
}

TEST_F(QueueTest, DestroyDropsQueuedItemsWithoutTouchingThem) {
  int a = 1;
  int b = 2;
  (void)queues().addItem(id_, &a);
  (void)queues().addItem(id_, &b);
  EXPECT_EQ(queues().destroy(id_), GBL::RESULT_SUCCESS);
  EXPECT_EQ(queues().destroy(id_), GBL::RESULT_FAILURE);
  id_ = INVALID_ID;
  EXPECT_EQ(a + b, 3);
}

TEST(QueueTable, ReusesTheLowestFreedIdentifier) {
  std::uint16_t a = queues().create();
  std::uint16_t b = queues().create();
  ASSERT_NE(a, INVALID_ID);
  ASSERT_NE(b, INVALID_ID);
  EXPECT_GT(b, a);
  (void)queues().destroy(a);
  EXPECT_EQ(queues().create(), a);
  (void)queues().destroy(a);
  (void)queues().destroy(b);
}

// Each queue holds one condition of the POSIX service, which has fewer than the queue
// table: when they run out, create fails cleanly instead of handing out a dead queue.
TEST(QueueTable, CreateFailsCleanlyWhenThePosixServiceRunsOut) {
  enbtest::LogCapture log;
  std::uint32_t memoryAtStart = memory().poolCount();
  std::vector<std::uint16_t> ids;
  for (std::uint16_t id; (id = queues().create()) != INVALID_ID;) ids.push_back(id);
  ASSERT_FALSE(ids.empty());
  EXPECT_LE(ids.size(), SysPosix::CONDITION_TABLE_SIZE);
  EXPECT_TRUE(log.contains("Run out of conditions"));
  // The failed create left neither a queue entry nor a mutex behind.
  std::uint16_t mutex = SysPosix::PosixInterface::get().getBase()->mutexCreate();
  EXPECT_NE(mutex, SysPosix::INVALID_ID);
  (void)SysPosix::PosixInterface::get().getBase()->mutexDestroy(mutex);
  std::uint16_t freed = ids[ids.size() / 2];
  (void)queues().destroy(freed);
  EXPECT_EQ(queues().create(), freed);
  for (std::uint16_t id : ids) EXPECT_EQ(queues().destroy(id), GBL::RESULT_SUCCESS);
  EXPECT_EQ(memory().poolCount(), memoryAtStart);
}

// A POSIX service with unlimited objects that do nothing, to reach the queue table's own
// limit.
class UnlimitedPosix : public SysPosix::PosixBase {
 public:
  GBL::CmnResult controlCodeStart() override { return GBL::RESULT_SUCCESS; }
  GBL::CmnResult controlCodeEnd() override { return GBL::RESULT_SUCCESS; }
  std::uint16_t mutexCreate() override { return next_++; }
  GBL::CmnResult mutexDestroy(std::uint16_t) override { return GBL::RESULT_SUCCESS; }
  GBL::CmnResult mutexLock(std::uint16_t) override { return GBL::RESULT_SUCCESS; }
  GBL::CmnResult mutexUnlock(std::uint16_t) override { return GBL::RESULT_SUCCESS; }
  GBL::CmnResult atomicLock(std::uint8_t*) override { return GBL::RESULT_SUCCESS; }
  GBL::CmnResult atomicUnlock(std::uint8_t*) override { return GBL::RESULT_SUCCESS; }
  std::uint16_t conditionCreate() override { return next_++; }
  GBL::CmnResult conditionDestroy(std::uint16_t) override { return GBL::RESULT_SUCCESS; }
  GBL::CmnResult conditionWait(std::uint16_t, std::uint16_t) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult conditionTimedWait(std::uint16_t, std::uint16_t, std::uint64_t) override {
    return GBL::RESULT_FAILURE;
  }
  GBL::CmnResult conditionSignal(std::uint16_t) override { return GBL::RESULT_SUCCESS; }
  GBL::CmnResult conditionBroadcast(std::uint16_t) override { return GBL::RESULT_SUCCESS; }
  std::uint16_t threadCreate(SysPosix::ThreadStart_t, void*, const GBL::SysPosix_threadConfig_t*) override {
    return SysPosix::INVALID_ID;
  }
  GBL::CmnResult threadDestroy(std::uint16_t) override { return GBL::RESULT_FAILURE; }

 private:
  std::uint16_t next_ = 1000;
};

// As UnlimitedPosix, but no mutex can be locked.
class LocklessPosix : public UnlimitedPosix {
 public:
  GBL::CmnResult mutexLock(std::uint16_t) override { return GBL::RESULT_FAILURE; }
};

// As UnlimitedPosix, but it has no condition left.
class ConditionlessPosix : public UnlimitedPosix {
 public:
  std::uint16_t conditionCreate() override { return SysPosix::INVALID_ID; }
};

// Every refused create is a line of create, whichever part of the set-up was refused: one
// row per refusal, {the line as "|function|text", the facade and service that refuse}.
TEST(QueueTable, EachRefusedCreateIsALineOfCreate) {
  queues();  // built over the real services before the overrides
  ScarceMemory noMemory;
  ConditionlessPosix noCondition;
  struct Row {
    const char* line;
    GBL::Interface& facade;
    GBL::Base& refusing;
  };
  const Row rows[] = {
      {"|create|Out of memory", SysMemory::MemoryInterface::get(), noMemory},
      {"|create|Can't create queue lock", SysPosix::PosixInterface::get(), noCondition},
  };
  for (const Row& row : rows) {
    GBL::ScopedOverride override(row.facade, row.refusing);
    enbtest::LogCapture log;
    EXPECT_EQ(queues().create(), INVALID_ID) << row.line;
    EXPECT_EQ(log.count(row.line), 1) << log.text();
  }
}

TEST(QueueTable, RunsOutAtTwoHundredQueues) {
  queues();  // built over the real POSIX service before the override
  UnlimitedPosix fake;
  GBL::ScopedOverride override(SysPosix::PosixInterface::get(), fake);
  enbtest::LogCapture log;
  std::vector<std::uint16_t> ids;
  for (std::uint16_t id; (id = queues().create()) != INVALID_ID;) ids.push_back(id);
  EXPECT_EQ(ids.size(), SysQueue::QUEUE_TABLE_SIZE);
  EXPECT_EQ(ids.back(), SysQueue::QUEUE_TABLE_SIZE - 1);
  EXPECT_TRUE(log.contains("Run out of queues"));
  (void)queues().destroy(3);
  EXPECT_EQ(queues().create(), 3);
  for (std::uint16_t id : ids) EXPECT_EQ(queues().destroy(id), GBL::RESULT_SUCCESS);
}

// When the POSIX service fails under a queue, operations report it and give their failure
// result: nothing is queued without the lock, and a failed wait neither hangs nor takes an
// item that is not there.
TEST(QueueTable, PosixFailuresGiveFailureResultsWithoutHanging) {
  queues();
  UnlimitedPosix waitsFail;
  LocklessPosix locksFail;
  std::uint16_t id = INVALID_ID;
  {
    GBL::ScopedOverride override(SysPosix::PosixInterface::get(), waitsFail);
    id = queues().create();
    ASSERT_NE(id, INVALID_ID);
    enbtest::LogCapture log;
    EXPECT_EQ(queues().getItem(id), nullptr);
    EXPECT_TRUE(log.contains(":getPosixInterface().conditionWait failed"));
    auto start = Clock::now();
    EXPECT_EQ(queues().getItemWithTimeout(id, 5 * 1000 * 1000), nullptr);
    EXPECT_LT(elapsedMs(start), 1000);
  }
  {
    GBL::ScopedOverride override(SysPosix::PosixInterface::get(), locksFail);
    enbtest::LogCapture log;
    // Free slots of the newest node are claimed without the mutex; linking the next node
    // needs it, so adding fails there, reported, and queues nothing.
    std::uintptr_t added = 0;
    while (queues().addItem(id, itemOf(added + 1)) == GBL::RESULT_SUCCESS) ASSERT_LT(++added, 100000u);
    EXPECT_TRUE(log.contains("|addItem|SysPosix::PosixInterface::get().mutexLock("));
    for (std::uintptr_t v = 1; v <= added; ++v) EXPECT_EQ(valueOf(queues().getItem(id)), v);
    EXPECT_EQ(queues().getItem(id), nullptr) << "an empty queue can't be waited on without the mutex";
    EXPECT_EQ(queues().getItemWithTimeout(id, 0), nullptr) << "the refused item was not queued";
    EXPECT_EQ(queues().addItem(id, itemOf(1)), GBL::RESULT_FAILURE) << "a later add fails the same way";
    EXPECT_EQ(queues().create(), INVALID_ID) << "the table lock can't be taken";
    EXPECT_TRUE(log.contains("Can't use mutex"));
  }
  GBL::ScopedOverride override(SysPosix::PosixInterface::get(), waitsFail);
  EXPECT_EQ(queues().destroy(id), GBL::RESULT_SUCCESS);
}

}  // namespace
