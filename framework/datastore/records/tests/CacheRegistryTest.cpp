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

}  // namespace
