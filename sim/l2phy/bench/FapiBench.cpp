// FAPI capture time per 1 ms TTI at full load, against the plain ring receive of the TTI's
// three event signals in the same run.
//
// Full load: the firmware mirrors DL_CONFIG, UL_CONFIG, HI_DCI0 and TX requests and the
// seven indications every TTI, with ten UEs in each direction carrying `bytes` of MAC PDU
// each (ten downlink and ten uplink MAC-LTE frames to build). The project runs the three
// capture events of a TTI as the core-2 router hands them over; the logging thread drains
// and sends to UDP peers on the loopback interface. The baseline posts and takes the three
// event signals through a link ring in plain memory. The time per iteration is the
// capture's share of the 1 ms TTI (10 us = 1 %).
//   FapiTti       TTIs back to back: the logging thread sends on another core meanwhile.
//   FapiTtiPaced  one TTI at a time, each timed alone, the logging thread left to sleep as
//                 between the TTIs of a running cell (it drains when woken or on its own).
//
// The ring reader's own work for one loaded TTI, with the capture off and on. A loaded TTI
// brings on the rings, besides the three events (our reading of the firmware's side; the
// firmware simulator sends the events and the UEs' signalling apart):
//   layer-2 ring   0x7030; a CCCH indication (MacTMDataInd, 65 bytes: the message 3 of a
//                  UE that the TTI's RACH indication announced); a UE configuration confirm
//                  (RlcMacPhySetupCnf, 14 bytes); 0x7031; 0x7032
//   user-plane ring  a PDCP data indication (PdcpDataInd, 100 bytes: an uplink RRC message)
// that is, one connection set-up begun and one RRC message every millisecond, more signalling
// than a small cell carries: the fewer signals, the larger the capture's share. Each slot goes
// to its ring's router; the three indications and confirms reach the production RRC lower
// adapter, which posts them to a running RRC lower channel (stacklink/bench/
// CellcoreRingReader.h: a reactor reads and frees them; the ring reader has a processor of
// its own). The trace is off. Pairs (the PDU bytes only change what the capture copies):
//   LoadedTtiCaptureOn    capture on against the plain receive of the TTI's six signals
//   LoadedTtiCaptureOff   capture off against the same plain receive
//   LoadedTtiCaptureCost  capture on against capture off: what the capture adds to the TTI
// and with the stack message trace (to a UDP peer on the loopback interface; it traces the
// three RRC signals, not the events):
//   LoadedTtiTraceCost            trace on (capture off) against both off
//   LoadedTtiTraceAndCaptureCost  both on against both off: what the two observers add

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRouters.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "application/stacks/cavium/cavium/stacklink/bench/CellcoreRingReader.h"
#include "application/stacks/cavium/cavium/stacklink/bench/RingReceiveBench.h"
#include "application/stacks/cavium/cavium/stacklink/tests/LinkTestSupport.h"
#include "application/stacks/cavium/fapi/module/tdd/FapiFilter.h"
#include "application/stacks/cavium/fapi/module/tdd/FapiLogging.h"
#include "application/stacks/cavium/fapi/tests/FapiTestSupport.h"
#include "application/stacks/cavium/wtrace/bench/TraceSwitch.h"
#include "platform/octeon/Cvmx.h"
#include "sim/l2phy/FapiMirror.h"
#include "tests/support/BenchCompare.h"
#include "tests/support/UdpTshark.h"

namespace {

using namespace Cavium;

// FAPI logging started over the firmware's mirror blocks, which hold one full TTI.
class CaptureRig {
 public:
  explicit CaptureRig(std::uint16_t bytes) {
    LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_STCK_SM,
                                                                      LoggingUtils::LEVEL_OFF);
    settings_.fapiTo(fapiPeer_.port(), macPeer_.port());
    auto* req = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(L2Phy::kFapiMirrorBlockBytes, 8, L2Phy::kFapiRequestBlock));
    auto* ind = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(L2Phy::kFapiMirrorBlockBytes, 8, L2Phy::kFapiIndicationBlock));
    auto* data = static_cast<unsigned char*>(cvmx_bootmem_alloc_named(L2Phy::kFapiPduDataBytes, 8, L2Phy::kFapiPduDataBlock));
    if (req == nullptr || ind == nullptr || data == nullptr) {
      error_ = "no mirror blocks";
      return;
    }
    L2Phy::FapiMirror(req, ind, data).write(L2Phy::FapiMirror::fullLoad(3, bytes));  // a subframe with UE data only
    fapiLoggingResetForTest();
    FapiFilter::reloadForTest();
    fapiLogging_init();
    if (!fapiCaptureActive()) error_ = "FAPI logging did not start";
  }
  ~CaptureRig() {
    fapiLoggingResetForTest();
    FapiFilter::reloadForTest();
  }
  // Null when logging runs; else why it does not.
  const char* error() const { return error_; }
  static void tti() {
    for (FapiEvent e : {FAPI_TTI_START, FAPI_TTI_END, FAPI_SCHEDULER}) fapiLogging_event(e);
  }
  static void report(benchmark::State& state) {
    state.counters["framesDropped"] = static_cast<double>(fapiCounters().framesDropped.load());
    state.counters["discarded"] = static_cast<double>(fapiCounters().discarded.load());
  }

 private:
  octeon::testing::ScopedArena arena_{1ull << 30};
  linktest::TestPlatformConfig platform_;
  fapitest::Settings settings_;
  fapitest::ConfigRequests shm_;
  enbtest::UdpReceiver fapiPeer_, macPeer_;
  GBL::ScopedOverride o1_{PlatformConfigInterface::get(), platform_};
  GBL::ScopedOverride o2_{DatastoreGen::DDOrvantaEnbInternalWiresharkInterface::get(), settings_};
  GBL::ScopedOverride o3_{ShmMgrInterface::get(), shm_};
  const char* error_ = nullptr;
};

// Lets the logging thread empty the ring, outside the measurement.
void waitUntilDrained() {
  while (fapiBuffers().notEmpty()) std::this_thread::yield();
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_FapiTti_project(benchmark::State& state) {
  CaptureRig rig(static_cast<std::uint16_t>(state.range(0)));
  if (rig.error() != nullptr) return state.SkipWithError(rig.error());
  for (auto _ : state) {
    CaptureRig::tti();
    if (fapiBuffers().isFull()) {  // let the logging thread catch up outside the measurement
      state.PauseTiming();
      waitUntilDrained();
      state.ResumeTiming();
    }
  }
  CaptureRig::report(state);
}

void BM_FapiTtiPaced_project(benchmark::State& state) {
  CaptureRig rig(static_cast<std::uint16_t>(state.range(0)));
  if (rig.error() != nullptr) return state.SkipWithError(rig.error());
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    CaptureRig::tti();
    state.SetIterationTime(secondsSince(t0));
    if (fapiBuffers().waiting() >= 16) waitUntilDrained();  // woken by now: let it finish
  }
  CaptureRig::report(state);
}

// The three event signals of a TTI through a link ring in plain memory.
class PlainRing {
 public:
  PlainRing() { Ring::initHeader(area_.data(), kGeometry); }
  void receiveTti() {
    for (std::uint16_t sig : {0x7030, 0x7031, 0x7032}) {
      (void)Ring::post(area_.data(), kGeometry, sig, nullptr, 0, nullptr, 0);
      unsigned char* slot = nullptr;
      (void)Ring::rxTake(area_.data(), kGeometry, &slot);
      std::memcpy(copy_, Ring::slotPayload(slot), Ring::slotLength(slot));
      benchmark::DoNotOptimize(copy_);
    }
  }

 private:
  static constexpr Ring::Geometry kGeometry{Ring::kSlotBytes, 64};
  std::vector<unsigned char> area_ = std::vector<unsigned char>(kGeometry.areaBytes());
  unsigned char copy_[Ring::kSlotPayloadBytes];
};

void BM_FapiTti_baseline(benchmark::State& state) {
  PlainRing ring;
  for (auto _ : state) ring.receiveTti();
}

void BM_FapiTtiPaced_baseline(benchmark::State& state) {
  PlainRing ring;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    ring.receiveTti();
    state.SetIterationTime(secondsSince(t0));
  }
}

// The signals of one loaded TTI, posted into the layer-2 and user-plane rings in plain memory
// (each in its ring's order) and then taken, the layer-2 ring first.
class LoadedTtiRings {
 public:
  LoadedTtiRings() {
    for (auto& area : areas_) Ring::initHeader(area.data(), kGeometry);
  }
  // The ring reader: each slot handed to its ring's router.
  void route() {
    post();
    drain(kLayer2, shmMgrCore2Router);
    drain(kUserPlane, shmMgrCore1Router);
  }
  // The plain receive: each slot's payload copied out.
  void receive() {
    post();
    drain(kLayer2, ringbench::copyPayloadOut);
    drain(kUserPlane, ringbench::copyPayloadOut);
  }
  // Signals each TTI hands to the RRC lower channel.
  static constexpr std::uint64_t kToRrcLower = 3;

 private:
  static constexpr Ring::Geometry kGeometry{Ring::kSlotBytes, 64};
  enum { kLayer2, kUserPlane };
  struct Slot {
    int ring;
    std::uint16_t sigId;
    std::vector<unsigned char> body;
  };
  void post() {
    for (const Slot& s : slots_) {
      (void)Ring::post(areas_[s.ring].data(), kGeometry, s.sigId, s.body.data(), s.body.size(), nullptr, 0);
    }
  }
  template <class Take>
  void drain(int ring, Take take) {
    unsigned char* slot = nullptr;
    while (Ring::rxTake(areas_[ring].data(), kGeometry, &slot) == Ring::RxStatus::Taken) take(slot);
  }

  std::vector<unsigned char> areas_[2] = {std::vector<unsigned char>(kGeometry.areaBytes()),
                                          std::vector<unsigned char>(kGeometry.areaBytes())};
  const std::vector<Slot> slots_ = {
      {kLayer2, SIG_FapiTtiStart, {}},
      {kLayer2, SIG_MacTMDataInd, ringbench::uplinkBody(65)},
      {kLayer2, SIG_RlcMacPhySetupCnf, std::vector<unsigned char>(14, 0x11)},
      {kLayer2, SIG_FapiTtiEnd, {}},
      {kLayer2, SIG_FapiScheduler, {}},
      {kUserPlane, SIG_PdcpDataInd, ringbench::uplinkBody(100)},
  };
};

// The observers of a loaded TTI that are on.
struct Observers {
  bool capture;
  bool trace;
};

// The ring reader's work for loaded TTIs back to back with the observers `on`. Outside the
// measurement, the logging thread empties a full ring and, every 256 TTIs, the reactor takes
// every message posted so far and the trace's sender empties its queue.
void loadedTtis(benchmark::State& state, Observers on) {
  LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_STCK_CMN,
                                                                    LoggingUtils::LEVEL_ERROR);
  LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_STCK_RRC,
                                                                    LoggingUtils::LEVEL_OFF);
  if (traceHookInstalled()) return state.SkipWithError("a trace hook is installed");
  ringbench::ReaderPlacement placement;
  ringbench::RunningRrcLower rrc;
  if (rrc.error() != nullptr) return state.SkipWithError(rrc.error());
  std::unique_ptr<CaptureRig> rig;
  if (on.capture) {
    rig = std::make_unique<CaptureRig>(static_cast<std::uint16_t>(state.range(0)));
    if (rig->error() != nullptr) return state.SkipWithError(rig->error());
  }
  wtracebench::TraceSwitch trace(on.trace);  // its sender starts beside the reactor
  if (trace.error() != nullptr) return state.SkipWithError(trace.error());
  placement.readerAhead();
  LoadedTtiRings rings;
  std::uint64_t ttis = 0;
  for (auto _ : state) {
    rings.route();
    const bool catchUp = ++ttis % 256 == 0;
    if (catchUp || (on.capture && fapiBuffers().isFull())) {
      state.PauseTiming();
      placement.readerPaused();
      if (catchUp && !rrc.catchUp(ttis * LoadedTtiRings::kToRrcLower)) {
        state.SkipWithError("the RRC lower channel did not take every signal");
      }
      if (on.capture) waitUntilDrained();
      if (catchUp) wtraceFlushForTest();
      placement.readerAhead();
      state.ResumeTiming();
    }
  }
  placement.readerPaused();
  if (!rrc.catchUp(ttis * LoadedTtiRings::kToRrcLower)) {
    state.SkipWithError("the RRC lower channel did not take every signal");
  }
  state.counters["handledPerTti"] = ttis != 0 ? static_cast<double>(rrc.handled()) / static_cast<double>(ttis) : 0.0;
  if (on.capture) CaptureRig::report(state);
  if (on.trace) {
    wtraceFlushForTest();
    state.counters["traceDropped"] = static_cast<double>(wtraceCounters().dropped.load());
  }
  shmMgrCore1RouterReset();
}

void loadedTtisPlain(benchmark::State& state) {
  LoadedTtiRings rings;
  for (auto _ : state) rings.receive();
}

constexpr Observers kNone{false, false}, kCapture{true, false}, kTrace{false, true}, kBoth{true, true};

void BM_LoadedTtiCaptureOn_project(benchmark::State& state) { loadedTtis(state, kCapture); }
void BM_LoadedTtiCaptureOn_baseline(benchmark::State& state) { loadedTtisPlain(state); }
void BM_LoadedTtiCaptureOff_project(benchmark::State& state) { loadedTtis(state, kNone); }
void BM_LoadedTtiCaptureOff_baseline(benchmark::State& state) { loadedTtisPlain(state); }
void BM_LoadedTtiCaptureCost_project(benchmark::State& state) { loadedTtis(state, kCapture); }
void BM_LoadedTtiCaptureCost_baseline(benchmark::State& state) { loadedTtis(state, kNone); }
void BM_LoadedTtiTraceCost_project(benchmark::State& state) { loadedTtis(state, kTrace); }
void BM_LoadedTtiTraceCost_baseline(benchmark::State& state) { loadedTtis(state, kNone); }
void BM_LoadedTtiTraceAndCaptureCost_project(benchmark::State& state) { loadedTtis(state, kBoth); }
void BM_LoadedTtiTraceAndCaptureCost_baseline(benchmark::State& state) { loadedTtis(state, kNone); }

BENCHMARK(BM_FapiTti_project)->Arg(100)->Arg(1500)->UseRealTime();
BENCHMARK(BM_FapiTti_baseline)->Arg(100)->Arg(1500)->UseRealTime();
BENCHMARK(BM_FapiTtiPaced_project)->Arg(100)->Arg(1500)->UseManualTime();
BENCHMARK(BM_FapiTtiPaced_baseline)->Arg(100)->Arg(1500)->UseManualTime();
BENCHMARK(BM_LoadedTtiCaptureOn_project)->Arg(100)->Arg(1500)->UseRealTime();
BENCHMARK(BM_LoadedTtiCaptureOn_baseline)->Arg(100)->Arg(1500)->UseRealTime();
BENCHMARK(BM_LoadedTtiCaptureOff_project)->UseRealTime();
BENCHMARK(BM_LoadedTtiCaptureOff_baseline)->UseRealTime();
BENCHMARK(BM_LoadedTtiCaptureCost_project)->Arg(100)->Arg(1500)->UseRealTime();
BENCHMARK(BM_LoadedTtiCaptureCost_baseline)->Arg(100)->Arg(1500)->UseRealTime();
BENCHMARK(BM_LoadedTtiTraceCost_project)->UseRealTime();
BENCHMARK(BM_LoadedTtiTraceCost_baseline)->UseRealTime();
BENCHMARK(BM_LoadedTtiTraceAndCaptureCost_project)->Arg(100)->Arg(1500)->UseRealTime();
BENCHMARK(BM_LoadedTtiTraceAndCaptureCost_baseline)->Arg(100)->Arg(1500)->UseRealTime();

}  // namespace

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
