#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "framework/system/list/SysList.h"
#include "framework/system/memory/SysMemory.h"
#include "tests/support/LogCapture.h"

namespace {

using SysList::INVALID_ID;

SysList::ListBase& lists() { return *SysList::ListInterface::get().getBase(); }
SysMemory::MemoryBase& memory() { return *SysMemory::MemoryInterface::get().getBase(); }

// Named items: the list only ever sees their addresses.
struct Item {
  std::string name;
};
Item A{"A"}, B{"B"}, C{"C"}, A1{"A1"}, A2{"A2"};

int startsWithA(void* item, void* /*key*/) { return static_cast<Item*>(item)->name[0] == 'A' ? 1 : 0; }
int matchesKey(void* item, void* key) { return item == key ? 1 : 0; }

// Takes everything out of a list, by name.
std::string drain(std::uint16_t id) {
  std::string out;
  for (void* item; (item = lists().getItem(id)) != nullptr;) out += static_cast<Item*>(item)->name + ",";
  return out;
}

// Lists made for one test, destroyed after; the memory count must come back.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { memoryAtStart_ = memory().poolCount(); }
  void TearDown() override {
    for (std::uint16_t id : made_) (void)lists().destroy(id, nullptr);
    EXPECT_EQ(memory().poolCount(), memoryAtStart_) << "every node went back to the memory service";
  }
  std::uint16_t make() {
    std::uint16_t id = lists().create();
    EXPECT_NE(id, INVALID_ID);
    made_.push_back(id);
    return id;
  }
  void fill(std::uint16_t id, std::initializer_list<Item*> items) {
    for (Item* i : items) ASSERT_EQ(lists().addItem(id, i), GBL::RESULT_SUCCESS);
  }
  std::vector<std::uint16_t> made_;
  std::uint32_t memoryAtStart_ = 0;
};

TEST_F(ListTest, TakesInAppendOrderAndAnEmptyTakeIsQuiet) {
  std::uint16_t id = make();
  fill(id, {&A, &B, &C});
  EXPECT_EQ(lists().getItemCount(id), 3u);
  enbtest::LogCapture log;
  EXPECT_EQ(drain(id), "A,B,C,");
  EXPECT_EQ(lists().getItem(id), nullptr);
  EXPECT_EQ(lists().getItemCount(id), 0u);
  EXPECT_FALSE(log.contains("Invalid"));
}

TEST_F(ListTest, RefusesInvalidIdentifiersAndNullItems) {
  std::uint16_t id = make();
  std::uint16_t gone = lists().create();
  ASSERT_EQ(SysList::ListInterface::get().destroy(gone, nullptr), GBL::RESULT_SUCCESS);
  enbtest::LogCapture log;
  EXPECT_EQ(lists().addItem(id, nullptr), GBL::RESULT_FAILURE);
  EXPECT_EQ(log.count("Invalid item"), 1);
  EXPECT_EQ(lists().getItemCount(id), 0u);
  log.clear();
  for (std::uint16_t bad : {std::uint16_t{400}, std::uint16_t{65535}, gone}) {
    EXPECT_EQ(lists().getItem(bad), nullptr);
    EXPECT_EQ(lists().addItem(bad, nullptr), GBL::RESULT_FAILURE);
    EXPECT_EQ(lists().destroy(bad, nullptr), GBL::RESULT_FAILURE);
    EXPECT_EQ(lists().getItemCount(bad), 0u);
    EXPECT_EQ(lists().lookupItem(bad, startsWithA, nullptr), nullptr);
  }
  EXPECT_EQ(log.count("Invalid listId"), 9);
  EXPECT_FALSE(log.contains("Invalid item"));
}

TEST_F(ListTest, MoveAllKeepsOrderAndLeavesTheSourceEmptyButUsable) {
  std::uint16_t from = make();
  std::uint16_t to = make();
  fill(from, {&A, &B});
  fill(to, {&C});
  EXPECT_EQ(lists().moveAllItems(from, to), GBL::RESULT_SUCCESS);
  EXPECT_EQ(lists().getItemCount(from), 0u);
  fill(from, {&A1});
  fill(to, {&A2});
  EXPECT_EQ(drain(to), "C,A,B,A2,");
  EXPECT_EQ(drain(from), "A1,");
}

TEST_F(ListTest, MoveAllOfNothingOrInvalidChangesNeitherList) {
  std::uint16_t from = make();
  std::uint16_t to = make();
  fill(to, {&C});
  EXPECT_EQ(lists().moveAllItems(from, to), GBL::RESULT_SUCCESS);
  enbtest::LogCapture log;
  EXPECT_EQ(lists().moveAllItems(400, to), GBL::RESULT_FAILURE);
  EXPECT_EQ(lists().moveAllItems(to, 65535), GBL::RESULT_FAILURE);
  EXPECT_EQ(lists().moveAllItems(to, to), GBL::RESULT_FAILURE) << "a list never moves into itself";
  EXPECT_EQ(log.count("Invalid listId"), 3);
  EXPECT_EQ(drain(to), "C,");
}

TEST_F(ListTest, LookupFindsTheFirstMatchAndLeavesItInPlace) {
  std::uint16_t id = make();
  fill(id, {&A1, &B, &A2});
  EXPECT_EQ(lists().lookupItem(id, startsWithA, nullptr), &A1);
  EXPECT_EQ(SysList::ListInterface::get().lookupItem(id, matchesKey, &A2), &A2);
  EXPECT_EQ(lists().lookupItem(id, matchesKey, &C), nullptr);
  enbtest::LogCapture log;
  EXPECT_EQ(lists().lookupItem(id, nullptr, nullptr), nullptr);
  EXPECT_FALSE(log.contains("Invalid"));
  EXPECT_EQ(SysList::ListInterface::get().getItemCount(id), 3u);
}

TEST_F(ListTest, MoveMatchingSplitsIntoANewListKeepingBothOrders) {
  std::uint16_t id = make();
  fill(id, {&A1, &B, &A2});
  std::uint16_t matched = INVALID_ID;
  ASSERT_EQ(SysList::ListInterface::get().moveMatchingItems(id, startsWithA, nullptr, &matched),
            GBL::RESULT_SUCCESS);
  ASSERT_NE(matched, INVALID_ID);
  made_.push_back(matched);
  fill(id, {&C});  // lands after B: the source's tail moved back to B
  EXPECT_EQ(drain(matched), "A1,A2,");
  EXPECT_EQ(drain(id), "B,C,");

  std::uint16_t none = INVALID_ID;
  fill(id, {&B});
  ASSERT_EQ(lists().moveMatchingItems(id, startsWithA, nullptr, &none), GBL::RESULT_SUCCESS);
  made_.push_back(none);
  EXPECT_EQ(lists().getItemCount(none), 0u);
  EXPECT_EQ(lists().getItemCount(id), 1u);

  std::uint16_t refused = 7;
  EXPECT_EQ(lists().moveMatchingItems(id, nullptr, nullptr, &refused), GBL::RESULT_FAILURE);
  EXPECT_EQ(refused, INVALID_ID);
  refused = 7;
  EXPECT_EQ(lists().moveMatchingItems(400, startsWithA, nullptr, &refused), GBL::RESULT_FAILURE);
  EXPECT_EQ(refused, INVALID_ID);
}

std::vector<void*> released;
void recordRelease(void* item) { released.push_back(item); }

TEST_F(ListTest, DestroyHandsTheReleaseCallbackNullThenEveryItem) {
  std::uint16_t id = lists().create();
  fill(id, {&A, &B});
  released.clear();
  EXPECT_EQ(lists().destroy(id, recordRelease), GBL::RESULT_SUCCESS);
  EXPECT_EQ(released, (std::vector<void*>{nullptr, &A, &B}));
  EXPECT_EQ(lists().destroy(id, recordRelease), GBL::RESULT_FAILURE);
}

TEST_F(ListTest, TableRunsOutAtFourHundredAndReusesAFreedEntry) {
  enbtest::LogCapture log;
  std::vector<std::uint16_t> ids;
  for (std::uint16_t id; (id = lists().create()) != INVALID_ID;) {
    if (!ids.empty()) {
      EXPECT_GT(id, ids.back());
    }
    ids.push_back(id);
  }
  made_ = ids;
  ASSERT_EQ(ids.back(), SysList::LIST_TABLE_SIZE - 1);
  EXPECT_TRUE(log.contains("Run out of lists"));
  std::uint16_t none = 7;
  EXPECT_EQ(lists().moveMatchingItems(ids[0], startsWithA, nullptr, &none), GBL::RESULT_FAILURE);
  EXPECT_EQ(none, INVALID_ID);
  std::uint16_t freed = ids[ids.size() / 2];
  (void)lists().destroy(freed, nullptr);
  EXPECT_EQ(lists().create(), freed);
}

// Many appenders at once with one taker draining concurrently: nothing lost, nothing
// doubled, every appender's items in its own order.
TEST_F(ListTest, ManyAppendersWithAConcurrentTakerLoseNothing) {
  std::uint16_t id = make();
  constexpr int kProducers = 8;
  constexpr std::uintptr_t kPerProducer = 50000;
  std::atomic<int> finished{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (std::uintptr_t seq = 1; seq <= kPerProducer; ++seq) {
        void* item = reinterpret_cast<void*>((static_cast<std::uintptr_t>(p) << 32) | seq);
        ASSERT_EQ(lists().addItem(id, item), GBL::RESULT_SUCCESS);
      }
      finished.fetch_add(1);
    });
  }
  std::vector<std::uintptr_t> lastSeq(kProducers, 0);
  std::uintptr_t taken = 0;
  while (taken < kProducers * kPerProducer) {
    void* item = lists().getItem(id);
    if (item == nullptr) {
      ASSERT_FALSE(finished.load() == kProducers && lists().getItemCount(id) == 0) << "items were lost";
      std::this_thread::yield();
      continue;
    }
    std::uintptr_t v = reinterpret_cast<std::uintptr_t>(item);
    std::size_t p = v >> 32;
    ASSERT_LT(p, lastSeq.size());
    ASSERT_EQ(v & 0xFFFFFFFFu, lastSeq[p] + 1) << "appender " << p << " out of order or lost";
    lastSeq[p] = v & 0xFFFFFFFFu;
    ++taken;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(lists().getItem(id), nullptr);
}

}  // namespace
