// The ring reader's time per signal as it runs in cellcore, with the stack message trace off
// and on, against the plain ring receive in the same run; and the trace's cost there: trace on
// against trace off (the goal: under 20% more).
//
// Every iteration posts one signal into a link ring in plain memory and takes it again, as the
// ring reader takes it. The project hands the slot to its ring's router, whose consumer is the
// production one: the RRC lower adapter copies the body into a message from the memory service
// and posts it to the RRC lower channel of a running scheduler, where a reactor thread reads
// and frees it as the RRC lower module does (stacklink/bench/CellcoreRingReader.h). The baseline
// takes the slot and copies its payload out (the plain receive). With the trace on, the trace
// copies each body into the ring reader's trace queue and its sender thread sends each as one
// datagram to a UDP peer on the loopback interface.
//
// Signals, each a common uplink signal that reaches a production consumer:
//   ccch65     uplink CCCH indication (MacTMDataInd, 5 + 60 bytes), layer-2 ring
//   pdcp100    PDCP data indication (PdcpDataInd, 5 + 95 bytes), user-plane ring
//   pdcp1500   PDCP data indication (5 + 1495 bytes), user-plane ring
// (the user-plane router joins each message in its reassembly buffer before it routes it).
//
// With two processors the ring reader has one of its own, the reactor and the trace's sender
// share the other; with one (`taskset -c <one>`) all share it and the ring reader runs at
// real-time priority above them, as in cellcore (see CellcoreRingReader.h). Every 1024 signals (every 64 KiB of bodies for longer ones), outside
// the measurement, the reactor is let take every message posted so far and the trace's sender
// empty its queue, with the trace off too.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRouters.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "application/stacks/cavium/cavium/stacklink/bench/CellcoreRingReader.h"
#include "application/stacks/cavium/cavium/stacklink/bench/RingReceiveBench.h"
#include "application/stacks/cavium/wtrace/bench/TraceSwitch.h"
#include "application/stacks/cavium/wtrace/module/Wtrace.h"
#include "framework/common/LoggingUtils.h"
#include "tests/support/BenchCompare.h"

namespace {

using namespace Cavium;

// Signals between two catch-ups: at most 64 KiB of bodies, a quarter of the trace queue, so
// that the queue never fills (a dropped body would cost the ring reader less).
std::uint64_t catchUpEvery(std::uint16_t bytes) { return std::min<std::uint64_t>(1024, 65536 / bytes); }

// One measured signal: its ring's router, identifier and body length.
struct Signal {
  void (*router)(unsigned char*);
  std::uint16_t sigId;
  std::uint16_t bytes;
};
constexpr Signal kCcch65{shmMgrCore2Router, SIG_MacTMDataInd, 65};
constexpr Signal kPdcp100{shmMgrCore1Router, SIG_PdcpDataInd, 100};
constexpr Signal kPdcp1500{shmMgrCore1Router, SIG_PdcpDataInd, 1500};

ringbench::OneRing ringOf(const Signal& signal) {
  ringbench::OneRing ring(signal.sigId, signal.bytes);
  ring.body() = ringbench::uplinkBody(signal.bytes);
  return ring;
}

void plainReceive(benchmark::State& state, const Signal& signal) {
  ringbench::OneRing ring = ringOf(signal);
  ringbench::plainReceive(state, ring);
}

void ringReader(benchmark::State& state, const Signal& signal, bool traceOn) {
  auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
  log->setLogLevel(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_ERROR);
  log->setLogLevel(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_OFF);
  ringbench::ReaderPlacement placement;
  ringbench::RunningRrcLower rrc;
  if (rrc.error() != nullptr) return state.SkipWithError(rrc.error());
  wtracebench::TraceSwitch trace(traceOn);  // its sender starts beside the reactor
  if (trace.error() != nullptr) return state.SkipWithError(trace.error());
  placement.readerAhead();
  ringbench::OneRing ring = ringOf(signal);
  const std::uint64_t every = catchUpEvery(signal.bytes);
  std::uint64_t posted = 0;
  for (auto _ : state) {
    signal.router(ring.receiveOne());
    if (++posted % every == 0) {
      state.PauseTiming();
      placement.readerPaused();
      if (!rrc.catchUp(posted)) state.SkipWithError("the RRC lower channel did not take every signal");
      wtraceFlushForTest();
      placement.readerAhead();
      state.ResumeTiming();
    }
  }
  placement.readerPaused();
  state.counters["realTimeReader"] = placement.realTime() ? 1 : 0;
  if (!rrc.catchUp(posted)) state.SkipWithError("the RRC lower channel did not take every signal");
  wtraceFlushForTest();
  state.counters["handled"] = static_cast<double>(rrc.handled());
  state.counters["datagrams"] = static_cast<double>(wtraceCounters().sent.load());
  state.counters["dropped"] = static_cast<double>(wtraceCounters().dropped.load());
  state.counters["refused"] = static_cast<double>(wtraceCounters().refused.load());
  shmMgrCore1RouterReset();
}

void BM_TraceOff_project(benchmark::State& state, Signal signal) { ringReader(state, signal, false); }
void BM_TraceOff_baseline(benchmark::State& state, Signal signal) { plainReceive(state, signal); }
void BM_TraceOn_project(benchmark::State& state, Signal signal) { ringReader(state, signal, true); }
void BM_TraceOn_baseline(benchmark::State& state, Signal signal) { plainReceive(state, signal); }
// The trace's cost: the same ring reader with the trace on (project) and off (baseline).
void BM_TraceCost_project(benchmark::State& state, Signal signal) { ringReader(state, signal, true); }
void BM_TraceCost_baseline(benchmark::State& state, Signal signal) { ringReader(state, signal, false); }

#define SIGNAL_CASES(bench)                 \
  BENCHMARK_CAPTURE(bench, ccch65, kCcch65); \
  BENCHMARK_CAPTURE(bench, pdcp100, kPdcp100); \
  BENCHMARK_CAPTURE(bench, pdcp1500, kPdcp1500)

SIGNAL_CASES(BM_TraceOff_project);
SIGNAL_CASES(BM_TraceOff_baseline);
SIGNAL_CASES(BM_TraceOn_project);
SIGNAL_CASES(BM_TraceOn_baseline);
SIGNAL_CASES(BM_TraceCost_project);
SIGNAL_CASES(BM_TraceCost_baseline);

#undef SIGNAL_CASES

}  // namespace

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
