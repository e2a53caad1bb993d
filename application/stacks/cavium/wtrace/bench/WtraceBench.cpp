// The ring reader's time per signal with the stack message trace off and on, against the
// plain ring receive in the same run; and what the trace costs the ring reader: trace on
// against trace off (the goal: under 20% more).
//
// Every iteration posts one uplink CCCH indication (MacTMDataInd, 5 + 60 bytes) into a link
// ring in plain memory and takes it again. The baseline copies the taken payload out (a
// plain receive); the project hands the slot to the core-2 router, which traces it and
// routes it to the RRC lower module (here a consumer that keeps nothing). With the trace on,
// each signal's body is copied into the ring reader's trace queue, and the trace's sender
// thread makes it one datagram to a UDP peer on the loopback interface (it is given time to
// empty the queue outside the measurement, on the same schedule with the trace off).

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRouters.h"
#include "application/stacks/cavium/cavium/stacklink/bench/RingReceiveBench.h"
#include "application/stacks/cavium/wtrace/module/Wtrace.h"
#include "application/stacks/cavium/wtrace/tests/WiresharkSettings.h"
#include "framework/common/LoggingUtils.h"
#include "tests/support/BenchCompare.h"
#include "tests/support/UdpTshark.h"

namespace {

using namespace Cavium;

using ringbench::QuietRrcLower;

// No default cell: the platform code stays unknown without asking a datastore.
struct NoCells : DatastoreGen::DDOrvantaEnbS1ConfigProd {
  GBL::CmnResult getAvailableCellIds(GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList& r, char const*) override {
    r = {};
    return GBL::RESULT_SUCCESS;
  }
};

// The uplink CCCH indication every iteration posts: MacTMDataInd, 5 + 60 bytes.
ringbench::OneRing ccchRing() {
  ringbench::OneRing ring(0x7001, 65);
  auto& body = ring.body();
  body[0] = 0, body[1] = 0, body[2] = 70, body[3] = 0, body[4] = 60;
  return ring;
}

void plainReceive(benchmark::State& state) {
  ringbench::OneRing ring = ccchRing();
  ringbench::plainReceive(state, ring);
}

void routerReceive(benchmark::State& state, bool traceOn) {
  LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_OFF);
  LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_OFF);
  QuietRrcLower rrc;
  NoCells cells;
  wtracetest::WiresharkSettings settings;
  enbtest::UdpReceiver peer;
  std::snprintf(settings.record.traceIpAddress, sizeof settings.record.traceIpAddress, "127.0.0.1");
  settings.record.rrcLoggingEnabled = traceOn;
  settings.record.rrcLoggingPort = peer.port();
  GBL::ScopedOverride o1(LinkRrcLowerInterface::get(), rrc);
  GBL::ScopedOverride o2(DatastoreGen::DDOrvantaEnbS1ConfigInterface::get(), cells);
  GBL::ScopedOverride o3(DatastoreGen::DDOrvantaEnbInternalWiresharkInterface::get(), settings);
  wtraceResetForTest();
  wtrace_init();
  if (wtraceActive() != traceOn) state.SkipWithError("the trace did not start as asked");
  ringbench::OneRing ring = ccchRing();
  std::uint64_t n = 0;
  for (auto _ : state) {
    shmMgrCore2Router(ring.receiveOne());
    if (++n % 1024 == 0) {  // the sender keeps up outside the measurement
      state.PauseTiming();
      wtraceFlushForTest();
      state.ResumeTiming();
    }
  }
  wtraceFlushForTest();
  state.counters["datagrams"] = static_cast<double>(wtraceCounters().sent.load());
  state.counters["dropped"] = static_cast<double>(wtraceCounters().dropped.load());
  wtraceResetForTest();
}

void BM_RingReaderTraceOff_project(benchmark::State& state) { routerReceive(state, false); }
void BM_RingReaderTraceOff_baseline(benchmark::State& state) { plainReceive(state); }
void BM_RingReaderTraceOn_project(benchmark::State& state) { routerReceive(state, true); }
void BM_RingReaderTraceOn_baseline(benchmark::State& state) { plainReceive(state); }

// The trace's cost: the same ring reader with the trace on (project) and off (baseline).
void BM_RingReaderTraceCost_project(benchmark::State& state) { routerReceive(state, true); }
void BM_RingReaderTraceCost_baseline(benchmark::State& state) { routerReceive(state, false); }

BENCHMARK(BM_RingReaderTraceOff_project);
BENCHMARK(BM_RingReaderTraceOff_baseline);
BENCHMARK(BM_RingReaderTraceOn_project);
BENCHMARK(BM_RingReaderTraceOn_baseline);
BENCHMARK(BM_RingReaderTraceCost_project);
BENCHMARK(BM_RingReaderTraceCost_baseline);

}  // namespace

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
