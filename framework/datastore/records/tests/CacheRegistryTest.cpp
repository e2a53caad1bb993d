// The process's registry of record caches: which paths concern a cache, and a cache that
// is gone is never reached by an invalidation.

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "framework/datastore/records/DsRecordCache.h"

namespace {

using DsRecords::RecordCacheBase;

class CountingCache : public RecordCacheBase {
 public:
  explicit CountingCache(int* drops)
      : RecordCacheBase("registryTest", "countingCache", "getCounted", {"/t/counted"}), drops_(drops) {}

 private:
  void dropAll() override { ++*drops_; }
  int* drops_;
};

TEST(CacheRegistry, APathConcernsTheCacheWhenItOverlapsOneOfItsPaths) {
  int drops = 0;
  CountingCache cache(&drops);
  struct Case {
    const char* xpath;
    bool concerned;
  } cases[] = {{"/t/counted", true}, {"/t/counted[id='a']/leaf", true}, {"/t/other", false}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xpath != nullptr ? c.xpath : "(none)");
    drops = 0;
    EXPECT_EQ(cache.dropIfConcerned(c.xpath), c.concerned);
    EXPECT_EQ(cache.invalidateIfConcerned(c.xpath), c.concerned);
    EXPECT_EQ(drops, c.concerned ? 2 : 0);
  }
}

// A cache built where a destroyed one stood is reached once: the destroyed one left the
// registry with its destructor.
TEST(CacheRegistry, ADestroyedCacheLeavesTheRegistry) {
  alignas(CountingCache) static unsigned char place[sizeof(CountingCache)];
  int first = 0, second = 0;
  auto* gone = new (place) CountingCache(&first);
  gone->~CountingCache();
  auto* cache = new (place) CountingCache(&second);
  DsRecords::invalidatePath("/t/counted");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  cache->~CountingCache();
}

// The caches' text keys: 32 texts get a number each, in the order of their first use, and keep
// it; every later text gets none (its records are read through, never cached).
TEST(CacheRegistry, ThirtyTwoTextsGetCacheKeysAndNoMore) {
  std::vector<std::uint32_t> keys;
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t k = DsRecords::textCacheKey(("text " + std::to_string(i)).c_str());
    if (k == DsRecords::kUncachedKey) break;
    keys.push_back(k);
  }
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), 31u);
  for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_EQ(keys[i], keys[i - 1] + 1);
  EXPECT_EQ(DsRecords::textCacheKey("text 0"), keys.front());
  EXPECT_EQ(DsRecords::textCacheKey("text 31"), keys.back());
  EXPECT_EQ(DsRecords::textCacheKey("another text"), DsRecords::kUncachedKey);
}

}  // namespace
