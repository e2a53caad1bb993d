// The general configuration cache and the record cache: hits without datastore traffic,
// invalidation by reconfiguration notices (element-wise path overlap), setters that drop
// the cache and announce the write, namespaces, and no stale copy after a concurrent write.

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "application/datastoreApplication/ddGenOrvantaEnbEEProm.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGPSData.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRuntimeStatus.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "framework/datastore/records/DsRecordCache.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace {

using namespace DatastoreGen;
using GBL::RESULT_FAILURE;
using GBL::RESULT_SUCCESS;

// Redis is the only server these tests ask for: notices are handed over in this process through
// lifecycle().deliver, so no broker is requested.
static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

using rectest::FakeLifecycle;
using rectest::lifecycle;

// Tests compare this counter before and after a call instead of checking its absolute value. An
// unchanged count shows that the answer came from memory.
std::uint64_t roundTrips() { return DistributedData::RedisClientImplementation::roundTrips(); }

// Each test starts with no cached copy and with guard-timeout-con 7 stored in the namespace
// "test", which is the one a null instance reads here.
class GeneralConfigCache : public rectest::RecordsTest {
 protected:
  void SetUp() override {
    lifecycle();
    rectest::RecordsTest::SetUp();
    // The cache belongs to the process and not to the fixture, so a copy left by an earlier test
    // could otherwise answer the first read.
    generalConfigInvalidateCache();
    seedGeneral("test", 7);
  }
  // Fills the three containers that the general configuration is seeded from; only the timer
  // varies. It writes to the store without sending a notice, so a copy already cached for that
  // namespace stays in place.
  void seedGeneral(const char* ns, int guardCon) {
    seed("/enb-internal/feature-flags", {{"channel-dimensioning-enabled", "true"}, {"mocn-enabled", "false"}}, ns);
    seed("/enb-internal/start-restart", {{"start-type", "restart"}}, ns);
    seed("/enb-internal/timers", {{"guard-timeout-con", std::to_string(guardCon)}}, ns);
  }
  // Reads through the cache. A failed read gives -1, which no test seeds, so it shows up as a
  // plain mismatch in the caller's check.
  int guardCon(const char* instance = nullptr) {
    GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig g{};
    if (DDOrvantaEnbGeneralConfigInterface::get().getGeneralConfig(g, instance) != RESULT_SUCCESS) return -1;
    return g.guardTimeoutCon;
  }
};

// The first read fills the cache and the second must leave the round trip count unchanged. The
// subscription is checked too, because a kept copy can only follow other processes' writes if
// notices reach it.
TEST_F(GeneralConfigCache, ASecondReadIsServedWithoutTheDatastore) {
  EXPECT_EQ(guardCon(), 7);
  const auto before = roundTrips();
  EXPECT_EQ(guardCon(), 7);
  EXPECT_EQ(roundTrips(), before);
  EXPECT_TRUE(generalConfigCacheSubscribed());
}

// Every row stores a new value and delivers one notice, so the next read tells whether the copy
// was dropped: the new value means dropped, the previous one means kept.
TEST_F(GeneralConfigCache, NoticesDropTheCopyWhenTheyConcernItsContainers) {
  struct Case {
    const char* xpath;
    bool drops;
  };
  const Case cases[] = {
      {"/enb-internal/timers", true},
      {"/orvanta-enb-internal:enb-internal/timers", true},  // module prefix
      {"/enb", true},                                       // a parent of three containers
      {"/enb/s1-hand-out/extra", true},                     // inside a container
      {"/enb-internal/platform", false},
      {"/enb/cu-cell-list/cell[local-cell-id='1']/cbrs", false},
      {"/enb/s1-hand-outer", false},  // a longer name is no child
  };
  int value = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xpath);
    ASSERT_EQ(guardCon(), value);  // cached
    // The increment happens inside the call, so from here on value is what the store holds and
    // value - 1 is what the cache held before the notice.
    seed("/enb-internal/timers", {{"guard-timeout-con", std::to_string(++value)}});
    lifecycle().deliver(c.xpath);
    if (c.drops) {
      EXPECT_EQ(guardCon(), value);
    } else {
      EXPECT_EQ(guardCon(), value - 1);  // still the cached copy
      // Brings the cache level with the store for the next row. The first four rows end with 11
      // cached; the fifth stores 12 and still reads 11, and without this drop the sixth row's
      // opening check for 12 would fail.
      generalConfigInvalidateCache();
    }
  }
}

// Calls the handler directly instead of delivering through the lifecycle fake. It reports success
// for a notice that does not concern it as well, so only the value read afterwards shows whether
// the cache was dropped.
TEST_F(GeneralConfigCache, TheNamedHandlerFollowsTheSameRule) {
  ASSERT_EQ(guardCon(), 7);
  seed("/enb-internal/timers", {{"guard-timeout-con", "8"}});
  GeneralConfigReconfHandler handler;
  LifecycleMgmt::_ReconfiguratonRequest notice{};
  std::snprintf(notice.xPath, sizeof notice.xPath, "/enb-internal/platform");
  EXPECT_EQ(handler.handle(notice), RESULT_SUCCESS);
  EXPECT_EQ(guardCon(), 7);
  std::snprintf(notice.xPath, sizeof notice.xPath, "/enb-internal/timers");
  EXPECT_EQ(handler.handle(notice), RESULT_SUCCESS);
  EXPECT_EQ(guardCon(), 8);
}

TEST_F(GeneralConfigCache, SetStartTypeDropsTheCacheAndAnnouncesTheContainer) {
  ASSERT_EQ(guardCon(), 7);
  // The fake collects sent notices across calls, so the list is emptied to leave only what the
  // setter below publishes.
  lifecycle().sent.clear();
  auto* gc = DDOrvantaEnbGeneralConfigInterface::get().getBase();
  ASSERT_EQ(gc->setStartType(GBL::DsOrvantaEnbInternal_start_type_sw_download, nullptr), RESULT_SUCCESS);
  // The fake records each notice as path@instance, and a null instance appears as "own".
  EXPECT_EQ(lifecycle().sent, std::vector<std::string>{"/enb-internal/start-restart@own"});
  GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig g{};
  const auto before = roundTrips();
  ASSERT_EQ(gc->getGeneralConfig(g, nullptr), RESULT_SUCCESS);
  // Any increase will do: the point is that the datastore was asked again, not how many requests
  // one read takes.
  EXPECT_GT(roundTrips(), before);  // read again
  EXPECT_EQ(g.startType, GBL::DsOrvantaEnbInternal_start_type_sw_download);

  // A notice that cannot be published: logged, the write stands.
  lifecycle().publishResult = RESULT_FAILURE;
  log_.clear();
  EXPECT_EQ(gc->setStartType(GBL::DsOrvantaEnbInternal_start_type_factory, nullptr), RESULT_SUCCESS);
  lifecycle().publishResult = RESULT_SUCCESS;
  EXPECT_EQ(storeLines(), std::vector<std::string>{"setStartType|Failed to send notification of successfull write"});
  // A failed write sends nothing.
  lifecycle().sent.clear();
  log_.clear();
  // The cast forces in a value that the setter refuses. Only the last log line is compared, so
  // lines logged earlier on the way to the failure do not matter.
  EXPECT_EQ(gc->setStartType(static_cast<GBL::DsOrvantaEnbInternal_start_type_e>(9), nullptr), RESULT_FAILURE);
  EXPECT_TRUE(lifecycle().sent.empty());
  EXPECT_EQ(storeLines().back(), "setStartType|Failed to call distributed_GeneralConfig_setStartType");
}

// Goes through the distributed_ functions instead of the interface setter. They publish nothing,
// yet the read that follows must return 12 and not the cached 7, so the drop cannot depend on a
// notice coming back.
TEST_F(GeneralConfigCache, AWriteInThisProcessDropsItsOwnCopyWithoutANotice) {
  ASSERT_EQ(guardCon(), 7);
  GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig g{};
  // The setter takes the whole record, so the stored one is read first and a single field changed;
  // the other fields are then written back as they were.
  ASSERT_EQ(distributed_GeneralConfigGetGeneralConfig(g, nullptr), RESULT_SUCCESS);
  g.guardTimeoutCon = 12;
  lifecycle().sent.clear();
  ASSERT_EQ(distributed_GeneralConfigSetGeneralConfig(g, nullptr), RESULT_SUCCESS);
  EXPECT_TRUE(lifecycle().sent.empty());
  EXPECT_EQ(guardCon(), 12);
}

// The reads alternate between the two namespaces, so a copy handed to the wrong one would show as
// 99 where 7 is expected, or the reverse.
TEST_F(GeneralConfigCache, EachNamespaceHasItsOwnCopy) {
  seedGeneral("enb-b", 99);
  EXPECT_EQ(guardCon(), 7);
  EXPECT_EQ(guardCon("enb-b"), 99);
  EXPECT_EQ(guardCon(), 7);
  EXPECT_EQ(guardCon("enb-b"), 99);
}

TEST_F(GeneralConfigCache, SettersOfOtherModulesAnnounceTheirContainers) {
  struct Case {
    const char* name;
    // The lambdas capture the runtime and gps pointers by reference, so those locals must stay in
    // scope for as long as the table is used.
    std::function<GBL::CmnResult()> set;
    // Compared as a whole and in order: a missing, extra or swapped notice fails the row. The
    // coordinate setter is the row that announces two containers.
    std::vector<std::string> notices;
  };
  auto* runtime = DDOrvantaEnbRuntimeStatusInterface::get().getBase();
  auto* gps = DDOrvantaEnbGPSDataInterface::get().getBase();
  const std::vector<Case> cases = {
      {"endpoint",
       [] {
         GBL::DsOrvantaGeneralTypes_Ip_address a{};
         std::snprintf(a.address, sizeof a.address, "192.0.2.1");
         return DDOrvantaEnbS1ConfigInterface::get().getBase()->setEndPointIpAddress(a, "enb-c");
       },
       {"/enb-internal/uplane-endpoint@enb-c"}},
      {"admin state", [&] { return runtime->setAdminState(GBL::DsOrvantaGeneralTypes_admin_state_locked, 2, nullptr); },
       {"/enb/cu-cell-list/cell/oam-state-management@own"}},
      {"op state", [&] { return runtime->setOpState(GBL::DsOrvantaGeneralTypes_op_state_enabled, 2, nullptr); },
       {"/enb/cu-cell-list/cell/oam-state-management@own"}},
      {"rf tx", [&] { return runtime->setRftxStatus(GBL::DsOrvantaGeneralTypes_rf_tx_status_on_air, 2, nullptr); },
       {"/enb/cu-cell-list/cell/oam-state-management@own"}},
      {"pps", [&] { return runtime->setGpsState(GBL::DsOrvantaEnbInternal_pps_state_pps_good, 2, nullptr); },
       {"/enb-internal/gnss-internal@own"}},
      {"s1ap", [&] { return runtime->setS1apState(true, 2, nullptr); }, {"/enb-internal/s1ap@own"}},
      {"location status", [&] { return gps->setLocStatus(GBL::DsOrvantaGnss_location_status_available, nullptr); },
       {"/enb/gnss@own"}},
      {"coordinate",
       [&] {
         GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate c{};
         return gps->setGpsCoordinate(c, nullptr);
       },
       {"/enb-internal/gnss-internal@own", "/enb/gnss@own"}},
      {"eeprom",
       [] {
         GBL::_DsOrvantaEnb_EEPromData_EepromData e{};
         return DDOrvantaEnbEEPromInterface::get().getBase()->setEEPromData(e, nullptr);
       },
       {"/enb/hardware/manufacturing-info@own"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a row would also see the notices of the rows before it.
    lifecycle().sent.clear();
    EXPECT_EQ(c.set(), RESULT_SUCCESS);
    EXPECT_EQ(lifecycle().sent, c.notices);
  }
}

// ---- the record cache itself ----

struct Small {
  int value;
};

// Plays the race on a single thread: the reader callback itself changes the store and delivers the
// invalidation before it returns. It follows that get must not hold a non-recursive lock that
// invalidation also needs while the reader runs, or this test would hang.
TEST(RecordCache, AReadRacingAnInvalidationIsNotKept) {
  lifecycle();
  rectest::Boot boot;
  // boot is declared before the override that refers to it, so it is destroyed after it.
  GBL::ScopedOverride useBoot(Bootstrap::BootstrapInterface::get(), boot);
  DsRecords::RecordCache<Small> cache("Small", "localGetSmallCache", "getSmall", {"/enb/small"});
  int datastore = 1;
  int reads = 0;
  auto reader = [&](Small& s, const char*) {
    ++reads;
    s.value = datastore;
    // A write and its notice arrive while this read is under way.
    datastore = 2;
    // Falls between the load of the value and its storing. The cache has to notice that it was
    // invalidated since the read began and refuse to keep the 1.
    cache.invalidateIfConcerned("/enb/small");
    return RESULT_SUCCESS;
  };
  Small s{};
  ASSERT_EQ(cache.get(s, 0, nullptr, reader), RESULT_SUCCESS);
  EXPECT_EQ(s.value, 1);  // the caller gets what it read
  EXPECT_EQ(cache.stores(), 0u);
  auto plain = [&](Small& r, const char*) {
    ++reads;
    r.value = datastore;
    return RESULT_SUCCESS;
  };
  // Same key and instance as before, so a kept copy would be returned here. Instead the reader
  // runs a second time, gets 2, and this result is the one stored.
  ASSERT_EQ(cache.get(s, 0, nullptr, plain), RESULT_SUCCESS);
  EXPECT_EQ(s.value, 2);  // read again, not the stale copy
  ASSERT_EQ(cache.get(s, 0, nullptr, plain), RESULT_SUCCESS);
  EXPECT_EQ(reads, 2);  // the third call was a hit
  EXPECT_EQ(cache.hits(), 1u);
  EXPECT_EQ(cache.stores(), 1u);
}

// Four threads keep refilling the cache while this one writes and invalidates 200 times. If a
// reader that loaded 4 could still store it after the notice for 5, the check below would read 4
// and fail.
TEST(RecordCache, ConcurrentReadersNeverKeepAValueOlderThanTheLastNotice) {
  lifecycle();
  rectest::Boot boot;
  GBL::ScopedOverride useBoot(Bootstrap::BootstrapInterface::get(), boot);
  DsRecords::RecordCache<Small> cache("Small", "localGetSmallCache", "getSmall", {"/enb/small"});
  std::atomic<int> datastore{0};
  auto reader = [&](Small& s, const char*) {
    s.value = datastore.load();
    // Widens the gap between loading the value and the cache storing it, which is where a stale
    // copy could slip in.
    std::this_thread::yield();
    return RESULT_SUCCESS;
  };
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      Small s{};
      while (!stop.load()) (void)cache.get(s, 0, nullptr, reader);
    });
  }
  for (int v = 1; v <= 200; ++v) {
    // The write must come before its notice. In the reverse order a reader could load the old
    // value after the invalidation and rightly keep it.
    datastore.store(v);                      // the write
    cache.invalidateIfConcerned("/enb/small");  // its notice
    Small s{};
    ASSERT_EQ(cache.get(s, 0, nullptr, reader), RESULT_SUCCESS);
    ASSERT_EQ(s.value, v) << "a copy read before the notice was kept";
  }
  stop.store(true);
  for (auto& t : readers) t.join();
}

// One listener per module, whatever the number of its caches: one registration, one line per
// notice, every concerned cache of the module emptied.
TEST(RecordCache, TheCachesOfAModuleShareOneListener) {
  lifecycle();
  rectest::Boot boot;
  GBL::ScopedOverride useBoot(Bootstrap::BootstrapInterface::get(), boot);
  // All three caches pass the same module name, "Twin", and that is what makes them share a
  // listener. Being static, they live on after the test.
  static DsRecords::RecordCache<Small> first("Twin", "localGetFirstCache", "getFirst", {"/enb/first"});
  static DsRecords::RecordCache<Small> second("Twin", "localGetSecondCache", "getSecond", {"/enb/second"});
  static DsRecords::RecordCache<Small> third("Twin", "localGetThirdCache", "getThird", {"/enb/third"});
  int reads = 0;
  auto reader = [&reads](Small& s, const char*) {
    s.value = ++reads;
    return RESULT_SUCCESS;
  };
  // Handlers from earlier tests stay registered in the fake, so only the growth is checked.
  const std::size_t handlersBefore = lifecycle().handlers.size();
  Small s{};
  for (auto* c : {&first, &second, &third}) ASSERT_EQ(c->get(s, 0, nullptr, reader), RESULT_SUCCESS);
  EXPECT_EQ(lifecycle().handlers.size(), handlersBefore + 1);
  EXPECT_TRUE(first.subscribed() && second.subscribed() && third.subscribed());
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_DEBUG);
  lifecycle().deliver("/enb");  // contains all three
  // One line per registered handler, that is per module (the other modules' caches of this process
  // registered theirs in earlier tests).
  EXPECT_EQ(log.count("RECEIVED LIFECYCLEEVENT!! /enb"), static_cast<int>(lifecycle().handlers.size()));
  // The line is logged once for the module, although three caches were emptied.
  EXPECT_EQ(log.count("invalidated cache for Twin"), 1);
  for (auto* c : {&first, &second, &third}) ASSERT_EQ(c->get(s, 0, nullptr, reader), RESULT_SUCCESS);
  EXPECT_EQ(reads, 6);  // every cache read again
  // This path lies inside the second cache's container only. The first and third answer from
  // memory, so the count goes from 6 to 7.
  lifecycle().deliver("/enb/second/value");
  for (auto* c : {&first, &second, &third}) ASSERT_EQ(c->get(s, 0, nullptr, reader), RESULT_SUCCESS);
  EXPECT_EQ(reads, 7);  // only the cache the notice concerns
}

// A refused subscription must not fail the read: the caller still gets its record, and the refusal
// shows in subscribed() and in the log.
TEST(RecordCache, AFailedSubscriptionIsTriedAgainAtTheNextStore) {
  lifecycle();
  rectest::Boot boot;
  GBL::ScopedOverride useBoot(Bootstrap::BootstrapInterface::get(), boot);
  enbtest::LogCapture log;
  // Makes the fake refuse one subscription, so the second attempt goes through.
  lifecycle().refuseSubscriptions = 1;
  static DsRecords::RecordCache<Small> cache("Retry", "localGetRetryCache", "getRetry", {"/enb/retry"});
  auto reader = [](Small& s, const char*) {
    s.value = 1;
    return RESULT_SUCCESS;
  };
  Small s{};
  ASSERT_EQ(cache.get(s, 0, nullptr, reader), RESULT_SUCCESS);
  EXPECT_FALSE(cache.subscribed());
  EXPECT_TRUE(log.contains("Failed to add RetryReconfHandler as a handler for reconfiguration events"));
  // Forces the next get to read and store again, which is the moment the subscription is retried;
  // a hit would not get that far.
  cache.invalidate();
  ASSERT_EQ(cache.get(s, 0, nullptr, reader), RESULT_SUCCESS);
  EXPECT_TRUE(cache.subscribed());
}

// The cell list behind GBL::cmnGetDefaultCellId: served from memory until a notice
// concerns the cell list, and never across a reload of the client's settings (another
// server, or the same one rewritten behind the process's back).
TEST_F(GeneralConfigCache, TheAvailableCellsAreKeptUntilTheCellListChanges) {
  using Cells = GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList;
  auto cells = [] {
    Cells c{};
    if (DDOrvantaEnbS1ConfigInterface::get().getBase()->getAvailableCellIds(c, nullptr) != RESULT_SUCCESS) return -1;
    // Packs the number of cells and the first cell's id into one number: 107 is one cell with id 7
    // first, 207 is two cells with 7 still first. This stays readable while the ids are below 100.
    return c.count * 100 + static_cast<int>(c.cellIDList[0].localCellId);
  };
  seed("/enb/cu-cell-list/cell[local-cell-id='7']", {{"local-cell-id", "7"}});
  EXPECT_EQ(cells(), 107);
  const auto before = roundTrips();
  EXPECT_EQ(cells(), 107);
  EXPECT_EQ(roundTrips(), before);
  seed("/enb/cu-cell-list/cell[local-cell-id='9']", {{"local-cell-id", "9"}});
  lifecycle().deliver("/enb/cu-cell-list/cell[local-cell-id='9']/rf/downlink-earfcn");  // inside a cell: dropped
  EXPECT_EQ(cells(), 207);
  // Empties the server without telling the cache. Only cell 3 is then stored, so 207 below can
  // come only from memory.
  raw_->flush();
  seed("/enb/cu-cell-list/cell[local-cell-id='3']", {{"local-cell-id", "3"}});
  EXPECT_EQ(cells(), 207);  // no notice: the copy stands
  // The port is the same as before: reloading the settings is enough to drop the copy, and the
  // read then finds the single cell 3, giving 103.
  pointAt(enbtest::sharedRedis().port());
  EXPECT_EQ(cells(), 103);
}

// A record named by a text key (the MME sets): each set is kept under its own name until a
// notice concerns the set list, so the default MME's address a UE's security needs is read once.
TEST_F(GeneralConfigCache, MmeSetsAreKeptByNameUntilTheSetListChanges) {
  // Keeps three outcomes apart: "-" for a failed read, an empty string for a set without any MME,
  // otherwise the address of the first MME.
  auto address = [](const char* set) {
    GBL::DsOrvantaGeneralTypes_Item_id id{};
    std::snprintf(id.id, sizeof id.id, "%s", set);
    GBL::_DsOrvantaEnb_MMESet_MmeSet s{};
    if (DDOrvantaEnbS1ConfigInterface::get().getBase()->getMMESet(s, id, nullptr) != RESULT_SUCCESS) return std::string("-");
    return s.mmeList.count == 0 ? std::string() : std::string(s.mmeList.mmeList[0].ipAddress.address);
  };
  // The same path serves to store the MME and, further down, as the notice that announces its
  // change.
  const auto mme = [](const char* set) {
    return std::string("/enb/mme-set-list/mme-set[mme-set-id='") + set + "']/mme-list/mme[mme-id='1']";
  };
  seed("/enb/mme-set-list/mme-set[mme-set-id='A']", {{"mme-set-id", "A"}});
  seed(mme("A"), {{"mme-id", "1"}, {"ip-address", "10.0.0.1"}});
  seed("/enb/mme-set-list/mme-set[mme-set-id='B']", {{"mme-set-id", "B"}});
  seed(mme("B"), {{"mme-id", "1"}, {"ip-address", "10.0.0.2"}});
  EXPECT_EQ(address("A"), "10.0.0.1");
  EXPECT_EQ(address("B"), "10.0.0.2");
  // Both sets are in memory by now. Reading A and then B again without traffic shows that the
  // second set did not push out the first.
  const auto before = roundTrips();
  EXPECT_EQ(address("A"), "10.0.0.1");
  EXPECT_EQ(address("B"), "10.0.0.2");
  EXPECT_EQ(roundTrips(), before);
  seed(mme("A"), {{"mme-id", "1"}, {"ip-address", "10.0.0.9"}});
  EXPECT_EQ(address("A"), "10.0.0.1");  // no notice: the copy stands
  lifecycle().deliver(mme("A").c_str());
  EXPECT_EQ(address("A"), "10.0.0.9");
  EXPECT_EQ(address("B"), "10.0.0.2");
}

TEST(RecordPaths, SchemaFormsAndOverlap) {
  // The schema form drops module prefixes and key predicates, so a notice for one cell can be
  // compared with a container path that names no cell.
  EXPECT_EQ(DsRecords::schemaPathOf("/x:enb/x:cu-cell-list/cell[local-cell-id='1']/rf"), "/enb/cu-cell-list/cell/rf");
  // The quoted key contains both a bracket and a slash. Neither may end the predicate or start a
  // new element; otherwise part of the key would remain in the path.
  EXPECT_EQ(DsRecords::schemaPathOf("/enb/mme-set-list/mme-set[mme-set-id='a]/b']/mme-list"),
            "/enb/mme-set-list/mme-set/mme-list");
  EXPECT_TRUE(DsRecords::pathsOverlap("/enb", "/enb/gnss"));
  EXPECT_TRUE(DsRecords::pathsOverlap("/enb/gnss", "/enb/gnss"));
  // "/enb/gn" is a prefix of the other path as text, but "gn" and "gnss" are different elements,
  // so comparing characters alone would give the wrong answer.
  EXPECT_FALSE(DsRecords::pathsOverlap("/enb/gn", "/enb/gnss"));
}

}  // namespace
