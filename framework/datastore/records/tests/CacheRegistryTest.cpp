// The process's registry of record caches: which paths concern a cache, and a cache that
// is gone is never reached by an invalidation; a cache's hits and stores, and the text keys.

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "framework/bootstrap/Bootstrap.h"
#include "framework/datastore/records/DsRecordCache.h"
#include "framework/datastore/records/DsInvalidationSource.h"
#include "tests/support/LogCapture.h"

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

// A cache's counts move only with what they count: a miss that reads and keeps its copy is a
// store, the copy handed out again a hit; a failed read, a key never cached, an instance name
// too long for a namespace (37 characters, one of 36 is kept), a read overtaken by an
// invalidation (with its line) and a read with no bootstrap to name a namespace keep nothing.
TEST(CacheRegistry, HitsAndStoresCountWhatTheyName) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_DEBUG);
  DsRecords::RecordCache<int> cache("countTest", "countCache", "getCount", {"/t/count"});
  int reads = 0;
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
  DsRecords::RecordCache<int>* self = &cache;
  bool invalidateWhileReading = false;
  auto reader = [&](int& out, const char*) {
    ++reads;
    out = 40 + reads;
    if (invalidateWhileReading) self->invalidate();
    return result;
  };
  auto expect = [&](const char* what, int wantReads, std::uint64_t wantHits, std::uint64_t wantStores) {
    EXPECT_EQ(reads, wantReads) << what;
    EXPECT_EQ(cache.hits(), wantHits) << what;
    EXPECT_EQ(cache.stores(), wantStores) << what;
  };
  int v = 0;
  ASSERT_EQ(cache.get(v, 1, nullptr, reader), GBL::RESULT_SUCCESS);
  expect("a miss", 1, 0, 1);
  ASSERT_EQ(cache.get(v, 1, nullptr, reader), GBL::RESULT_SUCCESS);
  EXPECT_EQ(v, 41);
  expect("the copy again", 1, 1, 1);
  result = GBL::RESULT_FAILURE;
  EXPECT_EQ(cache.get(v, 2, nullptr, reader), GBL::RESULT_FAILURE);
  expect("a failed read", 2, 1, 1);
  result = GBL::RESULT_SUCCESS;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(cache.get(v, DsRecords::kUncachedKey, nullptr, reader), GBL::RESULT_SUCCESS);
  expect("a key never cached", 4, 1, 1);
  const std::string longest(36, 'n'), tooLong(37, 'n');
  for (int i = 0; i < 2; ++i) ASSERT_EQ(cache.get(v, 1, tooLong.c_str(), reader), GBL::RESULT_SUCCESS);
  expect("an instance name of 37 characters", 6, 1, 1);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(cache.get(v, 1, longest.c_str(), reader), GBL::RESULT_SUCCESS);
  expect("an instance name of 36 characters", 7, 2, 2);
  invalidateWhileReading = true;
  ASSERT_EQ(cache.get(v, 3, nullptr, reader), GBL::RESULT_SUCCESS);
  EXPECT_EQ(v, 48);  // the caller still gets what was read
  expect("a read overtaken by an invalidation", 8, 2, 2);
  EXPECT_TRUE(log.contains("localStoreGetCountIntoCache|Could not update countCache please verify your cache sizes"))
      << log.text();
  invalidateWhileReading = false;
  ASSERT_EQ(cache.get(v, 1, nullptr, reader), GBL::RESULT_SUCCESS);
  expect("the first key after the invalidation", 9, 2, 3);
  {
    // No bootstrap to name a namespace: each get reads through and keeps nothing.
    struct NotABootstrap : GBL::Base {
    } none;
    GBL::ScopedOverride noBootstrap(Bootstrap::BootstrapInterface::get(), none);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(cache.get(v, 4, nullptr, reader), GBL::RESULT_SUCCESS);
    expect("no bootstrap", 11, 2, 3);
  }
}

// An invalidation source that takes listeners only when told to, and tells them of a path.
class TestSource : public DsRecords::InvalidationSourceBase {
 public:
  GBL::CmnResult subscribe(DsRecords::InvalidationListener* listener) override {
    ++offers;
    if (!taking) return GBL::RESULT_FAILURE;
    listeners.push_back(listener);
    return GBL::RESULT_SUCCESS;
  }
  void notify(const char* xpath) {
    for (auto* l : listeners) l->pathChanged(xpath);
  }
  bool taking = false;
  int offers = 0;
  std::vector<DsRecords::InvalidationListener*> listeners;
};

// A module's listener is offered at each store until the source takes it (each refusal with
// its line), then never again; a notice drops the copies of the module's caches it concerns,
// with the module's one line, and leaves the others' copies and every unconcerned notice alone.
TEST(CacheRegistry, AModulesListenerIsOfferedUntilTakenAndDropsWhatANoticeConcerns) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_INFO);
  static TestSource source;  // a listener taken must outlive its registration
  GBL::ScopedOverride use(DsRecords::InvalidationSourceInterface::get(), source);
  DsRecords::RecordCache<int> a("listenTest", "cacheA", "getA", {"/t/a"}, DsRecords::CacheLines::Steps);
  DsRecords::RecordCache<int> b("listenTest", "cacheB", "getB", {"/t/a/b"});
  DsRecords::RecordCache<int> c("listenTest", "cacheC", "getC", {"/t/c"});
  int reads = 0;
  auto reader = [&](int& out, const char*) {
    out = ++reads;
    return GBL::RESULT_SUCCESS;
  };
  int v = 0;
  ASSERT_EQ(a.get(v, 1, nullptr, reader), GBL::RESULT_SUCCESS);
  EXPECT_EQ(source.offers, 1);
  EXPECT_FALSE(a.subscribed());
  EXPECT_EQ(log.count("checkInvalidateSubscription|Failed to add listenTestReconfHandler as a handler for reconfiguration events"),
            1)
      << log.text();
  EXPECT_EQ(log.count("localStoreGetAIntoCache|updating cache for cacheA"), 1) << log.text();
  source.taking = true;
  ASSERT_EQ(b.get(v, 1, nullptr, reader), GBL::RESULT_SUCCESS);
  ASSERT_EQ(c.get(v, 1, nullptr, reader), GBL::RESULT_SUCCESS);
  EXPECT_EQ(log.count("getB|updating cache for cacheB"), 1) << log.text();
  EXPECT_EQ(source.offers, 2);
  ASSERT_EQ(source.listeners.size(), 1u);
  EXPECT_TRUE(a.subscribed() && b.subscribed() && c.subscribed());
  log.clear();
  source.notify("/t/other");
  EXPECT_FALSE(log.contains("invalidated cache for listenTest"));
  source.notify("/t/a[id='x']/b/leaf");
  EXPECT_EQ(log.count("invalidated cache for listenTest"), 1) << log.text();
  EXPECT_EQ(reads, 3);
  for (auto* cache : {&a, &b, &c}) ASSERT_EQ(cache->get(v, 1, nullptr, reader), GBL::RESULT_SUCCESS);
  EXPECT_EQ(reads, 5) << "a and b read again, c handed out";
  EXPECT_EQ(c.hits(), 1u);
  EXPECT_EQ(source.offers, 2);
}

}  // namespace
