// A current handset's UECapabilityInformation handled per second, from the PDCP data
// indication to the report handed to the data session control (UL-DCCH decode, the
// UE-EUTRA-Capability decoded to its six values for the serving band, the container wrapped
// again), beside the codec's bare decode of the same UL-DCCH PDU; and the capability core
// alone beside the bare decode of the UE-EUTRA-Capability it reads. The datastore is a
// private redis-server holding the default cells; "rtt/op" counts its exchanges per
// answer (the cell records come from the readers' caches).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserCapability.h"
#include "application/stacks/cavium/rrcuser/tests/HandsetCapability.h"
#include "platform/octeon/BigEndian.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/BenchCompare.h"
#include "tests/support/TestSupport.h"

namespace {

// The data session control: counts the reports (publishing is the broker's cost, not ours).
class CountingDsc : public DataSessionControl::DscRrcProxy {
 public:
  GBL::CmnResult ueCapabilityInformation(GBL::ChannelId_e, const GBL::StackRrcUser_ueCapabInfo& r) override {
    ++reports;
    category = r.ueRadCapInfo.decoded.ueCategory;
    return GBL::RESULT_SUCCESS;
  }
  unsigned long reports = 0;
  unsigned category = 0;
};

struct Road {
  enbtest::RedisServer redis;
  rectest::Boot boot;
  CountingDsc dsc;
  std::vector<std::uint8_t> eutra;       // the handset's UE-EUTRA-Capability
  std::vector<std::uint8_t> ulDcch;      // its UECapabilityInformation
  std::vector<std::uint8_t> indication;  // as the user-plane core hands it in
  bool ok = false;

  Road() {
    if (!redis.start()) return;
    for (int id = 0; id < LoggingUtils::LOG_MAX; ++id) {
      LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(id, LoggingUtils::LEVEL_ERROR);
    }
    boot.port = static_cast<std::uint16_t>(redis.port());
    Bootstrap::BootstrapInterface::get().setCurrent(&boot);
    DistributedData::RedisClientImplementation::get().reloadSettings();
    if (!dsfixture::loadDefaultCells("test")) return;
    DataSessionControl::DscRrcInterface::get().setCurrent(&dsc);
    Cavium::Asn1UtilsInterface::get().getBase()->rrcInit();
    eutra = rrcusertest::encodeCapability(rrcusertest::handsetCapability({7}));
    ulDcch = rrcusertest::ulDcchCapabilityInformation(1, {{"eutra", eutra}});
    indication.assign(5, 0);
    octeon::storeBe16(indication.data(), 7);
    octeon::storeBe16(indication.data() + 3, static_cast<std::uint16_t>(ulDcch.size()));
    indication.insert(indication.end(), ulDcch.begin(), ulDcch.end());
    ok = !eutra.empty() && !ulDcch.empty();
  }
};

Road& road() {
  static Road* r = new Road;  // lives to the end: the facades name its parts
  return *r;
}

void setUp(benchmark::State& state) {
  if (!road().ok) state.SkipWithError("no redis-server or no capability");
}

void BM_CapabilityAnswer_project(benchmark::State& state) {
  setUp(state);
  Road& r = road();
  const unsigned long before = r.dsc.reports;
  const auto rtt = rectest::roundTrips();
  for (auto _ : state) {
    benchmark::DoNotOptimize(StackRrcUser::shmDataInd(StackRrcUser::kSigPdcpDataInd,
                                                      static_cast<std::uint16_t>(r.indication.size()),
                                                      r.indication.data()));
  }
  if (r.dsc.reports - before != static_cast<unsigned long>(state.iterations()) || r.dsc.category != 4) state.SkipWithError("answer not reported");
  state.SetItemsProcessed(state.iterations());
  state.counters["rtt/op"] = static_cast<double>(rectest::roundTrips() - rtt) / static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(r.ulDcch.size());
}

void BM_CapabilityAnswer_baseline(benchmark::State& state) {
  setUp(state);
  Road& r = road();
  asn1::UL_DCCH_Message out;
  std::string err;
  for (auto _ : state) {
    benchmark::DoNotOptimize(asn1::decodePdu(asn1::Pdu::UL_DCCH_Message, r.ulDcch.data(), r.ulDcch.size(), out, err));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["rtt/op"] = 0;
  state.counters["bytes"] = static_cast<double>(r.ulDcch.size());
}

void BM_CapabilityValues_project(benchmark::State& state) {
  setUp(state);
  Road& r = road();
  GBL::UeEutraCapabilityDecoded values{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(StackRrcUser::eutraCapabilityValues(
        {static_cast<std::uint16_t>(r.eutra.size()), r.eutra.data()}, 7, values));
  }
  if (!values.halfDuplex) state.SkipWithError("band 7 not read");
  state.SetItemsProcessed(state.iterations());
}

void BM_CapabilityValues_baseline(benchmark::State& state) {
  setUp(state);
  Road& r = road();
  asn1::UE_EUTRA_Capability out;
  std::string err;
  for (auto _ : state) {
    benchmark::DoNotOptimize(asn1::decodePdu(asn1::Pdu::UE_EUTRA_Capability, r.eutra.data(), r.eutra.size(), out, err));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CapabilityAnswer_project);
BENCHMARK(BM_CapabilityAnswer_baseline);
BENCHMARK(BM_CapabilityValues_project);
BENCHMARK(BM_CapabilityValues_baseline);

}  // namespace

ENB_BENCHMARK_MAIN_WITH_COMPARISON();
