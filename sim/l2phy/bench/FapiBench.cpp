// FAPI capture time per 1 ms TTI at full load, against the plain ring receive of the TTI's
// three event signals in the same run.
//
// Full load: the firmware mirrors DL_CONFIG, UL_CONFIG, HI_DCI0 and TX requests and the
// seven indications every TTI, with ten UEs in each direction carrying `bytes` of MAC PDU
// each (ten downlink and ten uplink MAC-LTE frames to build). The project runs the three
// capture events of a TTI as the core-2 router hands them over; the logging thread drains
// and sends in the background, to UDP peers on the loopback interface. The baseline posts
// and takes the three event signals through a link ring in plain memory. The time per
// iteration is the capture's share of the 1 ms TTI (10 us = 1 %).

#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "application/stacks/cavium/fapi/module/tdd/FapiFilter.h"
#include "application/stacks/cavium/fapi/module/tdd/FapiLogging.h"
#include "application/stacks/cavium/fapi/tests/FapiTestSupport.h"
#include "platform/octeon/Cvmx.h"
#include "sim/l2phy/FapiMirror.h"
#include "tests/support/BenchCompare.h"
#include "tests/support/UdpTshark.h"

namespace {

using namespace Cavium;

void BM_FapiTti_project(benchmark::State& state) {
  const auto bytes = static_cast<std::uint16_t>(state.range(0));
  LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_OFF);
  octeon::testing::ScopedArena arena(1ull << 30);
  linktest::TestPlatformConfig platform;
  fapitest::Settings settings;
  fapitest::ConfigRequests shm;
  enbtest::UdpReceiver fapiPeer, macPeer;
  settings.fapiTo(fapiPeer.port(), macPeer.port());
  GBL::ScopedOverride o1(PlatformConfigInterface::get(), platform);
  GBL::ScopedOverride o2(DatastoreGen::DDOrvantaEnbInternalWiresharkInterface::get(), settings);
  GBL::ScopedOverride o3(ShmMgrInterface::get(), shm);
  auto* req = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(L2Phy::kFapiMirrorBlockBytes, 8, L2Phy::kFapiRequestBlock));
  auto* ind = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(L2Phy::kFapiMirrorBlockBytes, 8, L2Phy::kFapiIndicationBlock));
  auto* data = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(L2Phy::kFapiPduDataBytes, 8, L2Phy::kFapiPduDataBlock));
  if (req == nullptr || ind == nullptr || data == nullptr) {
    state.SkipWithError("no mirror blocks");
    return;
  }
  L2Phy::FapiMirror mirror(req, ind, data);
  mirror.write(L2Phy::FapiMirror::fullLoad(3, bytes));  // a subframe with UE data only
  fapiLoggingResetForTest();
  FapiFilter::reloadForTest();
  fapiLogging_init();
  if (!fapiCaptureActive()) {
    state.SkipWithError("FAPI logging did not start");
    return;
  }
  for (auto _ : state) {
    for (FapiEvent e : {FAPI_TTI_START, FAPI_TTI_END, FAPI_SCHEDULER}) fapiLogging_event(e);
    if (fapiBuffers().isFull()) {  // let the logging thread catch up outside the measurement
      state.PauseTiming();
      while (fapiBuffers().notEmpty()) std::this_thread::yield();
      state.ResumeTiming();
    }
  }
  state.counters["framesDropped"] = static_cast<double>(fapiCounters().framesDropped.load());
  state.counters["discarded"] = static_cast<double>(fapiCounters().discarded.load());
  fapiLoggingResetForTest();
  FapiFilter::reloadForTest();
}

void BM_FapiTti_baseline(benchmark::State& state) {
  constexpr Ring::Geometry g{Ring::kSlotBytes, 64};
  std::vector<unsigned char> area(g.areaBytes());
  Ring::initHeader(area.data(), g);
  unsigned char copy[Ring::kSlotPayloadBytes];
  for (auto _ : state) {
    for (std::uint16_t sig : {0x7030, 0x7031, 0x7032}) {
      (void)Ring::post(area.data(), g, sig, nullptr, 0, nullptr, 0);
      unsigned char* slot = nullptr;
      (void)Ring::rxTake(area.data(), g, &slot);
      std::memcpy(copy, Ring::slotPayload(slot), Ring::slotLength(slot));
      benchmark::DoNotOptimize(copy);
    }
  }
}

BENCHMARK(BM_FapiTti_project)->Arg(100)->Arg(1500)->UseRealTime();
BENCHMARK(BM_FapiTti_baseline)->Arg(100)->Arg(1500)->UseRealTime();

}  // namespace

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
