// Reading the general configuration and the S1 setup, uncached and cached: time per read
// and Redis round trips per read (counted by the client and, independently, by Redis's
// INFO commandstats), beside the entities the data lives in.
//
// The data of one general configuration read lives in 7 entities, that of one S1 setup
// read in 9 (enb, timers, cell, cell-access, phy, global-enb-id and 2 served PLMNs; the
// global eNB identity is read twice). A reader needs at least one round trip per batch of
// dependent lookups: 1 with a server-side script, 2 with pipelining (path index, then
// entities). The engine reads each record with one batch script (one more per level of
// lists whose elements hold further nodes). server_commands counts the script call and the
// commands it runs inside Redis (one HGET and one HGETALL per container).
//
// A cell setup reads the cell parameters, basic cell, resource manager, MIB, SIB1, SIB2,
// SIB3, SIB5 and S1 setup records of the default cell (the default-cell fixture): 9 records
// whose data one server-side script could fetch in a single round trip (min_round_trips).
// Cold: every record through its reader; cached: through the facades, where only the MIB
// and the S1 setup go to the datastore.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/datastoreApplication/ddGenOrvantaEnbSystemInfo.h"
#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "framework/datastore/records/DsRecordCache.h"
#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "tests/fixtures/datastore/DsFixture.h"

namespace {

using namespace DatastoreGen;

struct Setup {
  enbtest::RedisServer redis;
  std::unique_ptr<ddtest::ClientAt> client;
  std::unique_ptr<ddtest::RawRedis> raw;
  bool ok = false;
};

void seed(DistributedData::DDconnection* conn, const char* path, std::map<std::string, std::string> leaves) {
  GBL::KeyValueSet set(1);
  for (const auto& l : leaves) (void)set.bindString(l.first.c_str(), l.second.c_str());
  static const char ns[37] = "test";
  (void)DistributedData::DataDistributionInterface::get().storeObject(*conn, ns, path, set);
}

// Built by the first benchmark that runs; destroyed at exit (after the benchmarks' own
// statics, before the client's services), which stops the server and removes its folder.
Setup& setup() {
  static const std::unique_ptr<Setup> s = [] {
    auto st = std::make_unique<Setup>();
    if (!st->redis.start()) return st;
    st->client = std::make_unique<ddtest::ClientAt>("127.0.0.1", st->redis.port());
    st->raw = std::make_unique<ddtest::RawRedis>(st->redis.port());
    auto& dd = DistributedData::DataDistributionInterface::get();
    auto* conn = dd.openConnection();
    seed(conn, "/enb-internal/feature-flags", {{"channel-dimensioning-enabled", "true"}, {"mocn-enabled", "false"}});
    seed(conn, "/enb-internal/start-restart", {{"start-type", "restart"}});
    seed(conn, "/enb-internal/timers", {{"guard-timeout-con", "7"}, {"time-to-wait", "10"}});
    seed(conn, "/enb/oam-state-management", {{"persist-admin-state", "true"}});
    seed(conn, "/enb/s1-hand-in", {{"timer-s1-handin", "5"}});
    seed(conn, "/enb/s1-hand-out", {{"timer-s1-reloc-prep", "5"}});
    seed(conn, "/enb/user-inactivity", {{"ue-inactivity-time", "30"}});
    seed(conn, "/enb", {{"enb-name", "bench"}, {"default-paging-cycle", "128"}});
    seed(conn, "/enb/cu-cell-list/cell[local-cell-id='1']", {{"local-cell-id", "1"}, {"tracking-area-code", "1"}});
    seed(conn, "/enb/cu-cell-list/cell[local-cell-id='1']/cell-access", {{"csg-identity", "1"}});
    seed(conn, "/enb/cu-cell-list/cell[local-cell-id='1']/phy", {{"physical-cell-id", "1"}});
    seed(conn, "/enb/global-enb-id", {{"enb-id", "1"}, {"enb-id-type", "macro"}});
    seed(conn, "/enb/cu-cell-list/cell[local-cell-id='1']/served-plmn-list/served-plmn[plmn-id='00101']",
         {{"plmn-id", "00101"}, {"mme-set", "DEFAULT_MME_SET"}});
    seed(conn, "/enb/cu-cell-list/cell[local-cell-id='1']/served-plmn-list/served-plmn[plmn-id='00102']",
         {{"plmn-id", "00102"}, {"mme-set", "DEFAULT_MME_SET"}});
    (void)dd.releaseConnection(conn);
    st->ok = dsfixture::loadDefaultCells("test");
    return st;
  }();
  return *s;
}

std::uint64_t serverCommands(ddtest::RawRedis& raw) {
  auto r = raw.run({"INFO", "commandstats"});
  if (!r || r->type != REDIS_REPLY_STRING) return 0;
  std::string text(r->str, r->len);
  std::uint64_t total = 0;
  for (std::size_t at = text.find("calls="); at != std::string::npos; at = text.find("calls=", at + 1)) {
    total += std::strtoull(text.c_str() + at + 6, nullptr, 10);
  }
  return total;
}

// Runs `read` and reports time, client round trips and server commands per read (the
// INFO call of the measurement itself is taken out).
template <class F>
void measure(benchmark::State& state, F read, double entities, double leastRoundTrips = 1) {
  auto& s = setup();
  if (!s.ok) {
    state.SkipWithError("redis-server did not start");
    return;
  }
  (void)read();  // warm (connection, cache)
  const auto tripsBefore = DistributedData::RedisClientImplementation::roundTrips();
  const auto commandsBefore = serverCommands(*s.raw);
  for (auto _ : state) {
    if (read() != GBL::RESULT_SUCCESS) {
      state.SkipWithError("read failed");
      return;
    }
  }
  const auto commands = serverCommands(*s.raw) - commandsBefore - 1;
  const double n = static_cast<double>(state.iterations());
  state.counters["round_trips"] = static_cast<double>(DistributedData::RedisClientImplementation::roundTrips() - tripsBefore) / n;
  state.counters["server_commands"] = static_cast<double>(commands) / n;
  state.counters["entities"] = entities;
  state.counters["min_round_trips"] = leastRoundTrips;
}

void BM_GeneralConfigUncached(benchmark::State& state) {
  GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig g{};
  measure(state, [&] { return distributed_GeneralConfigGetGeneralConfig(g, nullptr); }, 7);
}
void BM_GeneralConfigCached(benchmark::State& state) {
  GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig g{};
  auto& facade = DDOrvantaEnbGeneralConfigInterface::get();
  measure(state, [&] { return facade.getGeneralConfig(g, nullptr); }, 7);
}
void BM_S1SetupUncached(benchmark::State& state) {
  GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo s{};
  measure(state, [&] { return distributed_S1ConfigGetS1SetupInfo(s, 1, nullptr); }, 9);
}
// The S1 facade reads uncached; this measures the record cache put in front of it.
void BM_S1SetupCached(benchmark::State& state) {
  using S1 = GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo;
  static DsRecords::RecordCache<S1> cache("S1Setup", "localGetS1SetupInfoCache", "getS1SetupInfo", {"/enb"});
  S1 s{};
  measure(state,
          [&] {
            return cache.get(s, 1, nullptr, [](S1& r, const char* i) { return distributed_S1ConfigGetS1SetupInfo(r, 1, i); });
          },
          9);
}

// Everything a cell setup reads for the default cell; 0 when every read succeeded.
struct CellSetupRecords {
  GBL::_DsOrvantaEnb_CellParameters_CellParameters cell{};
  GBL::_DsOrvantaEnb_BasicCellParameters_BasicCellParams basic{};
  GBL::_DsOrvantaEnb_ResMgrParameters_ResMgrParameters resMgr{};
  GBL::_DsOrvantaEnb_MIB_MibConfig mib{};
  GBL::_DsOrvantaEnb_Sib1_Sib1Config sib1{};
  GBL::_DsOrvantaEnb_Sib2_Sib2Config sib2{};
  GBL::_DsOrvantaEnb_Sib3_Sib3Config sib3{};
  GBL::_DsOrvantaEnb_Sib5_Sib5Config sib5{};
  GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo s1{};
};
constexpr unsigned kCell = dsfixture::kFddCellId;
constexpr double kCellSetupEntities = 60;  // containers and list elements the 9 records read

GBL::CmnResult readCellSetupCold(CellSetupRecords& r) {
  int failed = 0;
  failed += distributed_CellConfigGetCellParameters(r.cell, kCell, nullptr);
  failed += distributed_CellConfigGetBasicCellParameters(r.basic, kCell, nullptr);
  failed += distributed_CellConfigGetResMgrParameters(r.resMgr, kCell, nullptr);
  failed += distributed_SystemInfoGetMIB(r.mib, kCell, nullptr);
  failed += distributed_SystemInfoGetSib1(r.sib1, kCell, nullptr);
  failed += distributed_SystemInfoGetSib2(r.sib2, kCell, nullptr);
  failed += distributed_SystemInfoGetSib3(r.sib3, kCell, nullptr);
  failed += distributed_SystemInfoGetSib5(r.sib5, kCell, nullptr);
  failed += distributed_S1ConfigGetS1SetupInfo(r.s1, kCell, nullptr);
  return failed == 0 ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

GBL::CmnResult readCellSetupCached(CellSetupRecords& r) {
  auto& cc = *DDOrvantaEnbCellConfigInterface::get().getBase();
  auto& si = *DDOrvantaEnbSystemInfoInterface::get().getBase();
  int failed = 0;
  failed += cc.getCellParameters(r.cell, kCell, nullptr);
  failed += cc.getBasicCellParameters(r.basic, kCell, nullptr);
  failed += cc.getResMgrParameters(r.resMgr, kCell, nullptr);
  failed += si.getMib(r.mib, kCell, nullptr);
  failed += si.getSib1(r.sib1, kCell, nullptr);
  failed += si.getSib2(r.sib2, kCell, nullptr);
  failed += si.getSib3(r.sib3, kCell, nullptr);
  failed += si.getSib5(r.sib5, kCell, nullptr);
  failed += DDOrvantaEnbS1ConfigInterface::get().getBase()->getS1SetupInfo(r.s1, kCell, nullptr);
  return failed == 0 ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

void BM_CellSetupCold(benchmark::State& state) {
  CellSetupRecords r;
  measure(state, [&] { return readCellSetupCold(r); }, kCellSetupEntities);
}
void BM_CellSetupCached(benchmark::State& state) {
  CellSetupRecords r;
  measure(state, [&] { return readCellSetupCached(r); }, kCellSetupEntities);
}
// The largest record alone: SIB2 (20 containers).
void BM_Sib2Cold(benchmark::State& state) {
  GBL::_DsOrvantaEnb_Sib2_Sib2Config r{};
  measure(state, [&] { return distributed_SystemInfoGetSib2(r, kCell, nullptr); }, 20);
}

// What one UE's connection setup reads of the UE-specific configuration (the UE fixture
// over the default cells): SRB1, SRB2, the bearer of QCI 9, the eGTP entry of its RLC mode,
// and the cell's MAC, PHY and measurement configuration: 7 records in 30 containers. Cold
// through the readers (one batch round trip each); cached through the facade (none).
struct UeSetupRecords {
  GBL::_DsOrvantaEnb_Srb1Config_Srb1Config srb1{};
  GBL::_DsOrvantaEnb_Srb2Config_Srb2Config srb2{};
  GBL::_DsOrvantaEnb_DrbQCI9Config_DrbQCI9 drb{};
  GBL::_DsOrvantaEnb_EgtpConfig_EgtpConfig egtp{};
  GBL::_DsOrvantaEnb_MacConfig_MacConfig mac{};
  GBL::_DsOrvantaEnb_PhyConfig_PhyConfig phy{};
  GBL::_DsOrvantaEnb_MeasConfig_MeasConfig meas{};
};
constexpr auto kDrbAm = static_cast<GBL::DsOrvantaEnbInternal_erb_egtp_cfg_type_e>(0);
constexpr double kUeSetupEntities = 30;

bool ueFixtureLoaded() {
  static const bool loaded = setup().ok && dsfixture::loadFile(dsfixture::ueSpecificFile(), "test", nullptr);
  return loaded;
}
GBL::CmnResult readUeSetupCold(UeSetupRecords& r) {
  int failed = ueFixtureLoaded() ? 0 : 1;
  failed += distributed_UeSpecificConfigGetSrb1Config(r.srb1, nullptr);
  failed += distributed_UeSpecificConfigGetSrb2Config(r.srb2, nullptr);
  failed += distributed_UeSpecificConfigGetDrbQCI9Config(r.drb, nullptr);
  failed += distributed_UeSpecificConfigGetEgtpConfig(r.egtp, kDrbAm, nullptr);
  failed += distributed_UeSpecificConfigGetMacConfig(r.mac, kCell, nullptr);
  failed += distributed_UeSpecificConfigGetPhyConfig(r.phy, kCell, nullptr);
  failed += distributed_UeSpecificConfigGetMeasConfig(r.meas, kCell, nullptr);
  return failed == 0 ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}
GBL::CmnResult readUeSetupCached(UeSetupRecords& r) {
  auto& ue = *DDOrvantaEnbUeSpecificConfigInterface::get().getBase();
  int failed = ueFixtureLoaded() ? 0 : 1;
  failed += ue.getSrb1Config(r.srb1, nullptr);
  failed += ue.getSrb2Config(r.srb2, nullptr);
  failed += ue.getDrbQCI9Config(r.drb, nullptr);
  failed += ue.getEgtpConfig(r.egtp, kDrbAm, nullptr);
  failed += ue.getMacConfig(r.mac, kCell, nullptr);
  failed += ue.getPhyConfig(r.phy, kCell, nullptr);
  failed += ue.getMeasConfig(r.meas, kCell, nullptr);
  return failed == 0 ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}
void BM_UeSetupCold(benchmark::State& state) {
  UeSetupRecords r;
  measure(state, [&] { return readUeSetupCold(r); }, kUeSetupEntities);
}
void BM_UeSetupCached(benchmark::State& state) {
  UeSetupRecords r;
  measure(state, [&] { return readUeSetupCached(r); }, kUeSetupEntities);
}

BENCHMARK(BM_UeSetupCold);
BENCHMARK(BM_UeSetupCached);
BENCHMARK(BM_CellSetupCold);
BENCHMARK(BM_CellSetupCached);
BENCHMARK(BM_Sib2Cold);
BENCHMARK(BM_GeneralConfigUncached);
BENCHMARK(BM_GeneralConfigCached);
BENCHMARK(BM_S1SetupUncached);
BENCHMARK(BM_S1SetupCached);

}  // namespace
