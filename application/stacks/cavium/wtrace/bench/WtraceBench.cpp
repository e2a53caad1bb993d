// The ring reader's time per signal with the stack message trace off and on, against the
// plain ring receive in the same run; and what the trace costs the ring reader: trace on
// against trace off (the goal: under 20% more).
//
// Every iteration posts one uplink CCCH indication (MacTMDataInd, 5 + 60 bytes) into a link
// ring in plain memory and takes it again (16 of them one after the other in the cases
// named PerWake and /16: a loaded reader). The baseline copies the taken payload out (a
// plain receive); the project hands the slot to the core-2 router, which traces it and
// routes it to the RRC lower module (here a consumer that keeps nothing). With the trace on,
// each signal's body is copied into the ring reader's trace queue, and the trace's sender
// thread makes it one datagram to a UDP peer on the loopback interface: either given time to
// empty the queue outside the measurement (on the same schedule with the trace off), or, in
// the SenderRunning cases, sending while the reader traces, as in cellcore.
//
// Placement (ringbench::ReaderPlacement): with two processors (`taskset -c 4,5`) the measuring
// thread and the sender have one each; with one (`taskset -c 4`) they share it and the reader
// runs at real-time priority above the sender, as cellcore's ring reader does, so the sender
// runs only while the reader waits.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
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

using ringbench::QuietRrcLower;

// The uplink CCCH indication every iteration posts: MacTMDataInd, 5 + 60 bytes.
ringbench::OneRing ccchRing() {
  ringbench::OneRing ring(SIG_MacTMDataInd, 65);
  ring.body() = ringbench::uplinkBody(65);
  return ring;
}

// How the trace's sender empties the queue while a case runs.
enum class Sender {
  Paused,      // given time to empty it every 1,024 signals, outside the measurement
  Concurrent,  // as in cellcore: on its own processor, woken every millisecond or at half
               // queue, sending while the ring reader traces; the reader waits (outside the
               // measurement) only when 1,024 of its datagrams are not yet sent
};

// Signals traced and not yet sent (the datagrams counted as sent or dropped).
std::uint64_t unsent(std::uint64_t traced) {
  return traced - wtraceCounters().sent.load(std::memory_order_relaxed) - wtraceCounters().dropped.load(std::memory_order_relaxed);
}

// The ring reader: each iteration `perWake` signals posted, taken and routed one after the
// other.
void routerReceive(benchmark::State& state, bool traceOn, Sender sender, std::uint64_t perWake) {
  LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_OFF);
  LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_OFF);
  QuietRrcLower rrc;
  GBL::ScopedOverride o1(LinkRrcLowerInterface::get(), rrc);
  ringbench::ReaderPlacement placement;
  wtracebench::TraceSwitch trace(traceOn);  // its sender starts on the second processor
  if (trace.error() != nullptr) return state.SkipWithError(trace.error());
  placement.readerAhead();
  ringbench::OneRing ring = ccchRing();
  std::uint64_t n = 0, traced = 0;
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < perWake; ++i) shmMgrCore2Router(ring.receiveOne());
    n += perWake;
    if (sender == Sender::Paused && n >= 1024) {
      n = 0;
      state.PauseTiming();
      placement.readerPaused();
      wtraceFlushForTest();
      placement.readerAhead();
      state.ResumeTiming();
    } else if (sender == Sender::Concurrent && traceOn && n >= 256) {
      traced += n;
      n = 0;
      if (unsent(traced) > 1024) {
        state.PauseTiming();
        placement.readerPaused();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (unsent(traced) > 256 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        if (unsent(traced) > 256) state.SkipWithError("the sender stopped sending");
        placement.readerAhead();
        state.ResumeTiming();
      }
    }
  }
  placement.readerPaused();
  state.counters["realTimeReader"] = placement.realTime() ? 1 : 0;
  wtraceFlushForTest();
  state.counters["signals"] = benchmark::Counter(static_cast<double>(perWake), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["datagrams"] = static_cast<double>(wtraceCounters().sent.load());
  state.counters["dropped"] = static_cast<double>(wtraceCounters().dropped.load());
}

void plainReceive(benchmark::State& state) {
  ringbench::OneRing ring = ccchRing();
  ringbench::plainReceive(state, ring);
}

void BM_RingReaderTraceOff_project(benchmark::State& state) { routerReceive(state, false, Sender::Paused, 1); }
void BM_RingReaderTraceOff_baseline(benchmark::State& state) { plainReceive(state); }
void BM_RingReaderTraceOn_project(benchmark::State& state) { routerReceive(state, true, Sender::Paused, 1); }
void BM_RingReaderTraceOn_baseline(benchmark::State& state) { plainReceive(state); }

// The trace's cost: the same ring reader with the trace on (project) and off (baseline).
void BM_RingReaderTraceCost_project(benchmark::State& state) { routerReceive(state, true, Sender::Paused, 1); }
void BM_RingReaderTraceCost_baseline(benchmark::State& state) { routerReceive(state, false, Sender::Paused, 1); }
void BM_RingReaderTraceCostPerWake_project(benchmark::State& state) { routerReceive(state, true, Sender::Paused, 16); }
void BM_RingReaderTraceCostPerWake_baseline(benchmark::State& state) {
  routerReceive(state, false, Sender::Paused, 16);
}
// The same with the sender sending beside the ring reader, as in cellcore.
void BM_RingReaderTraceCostSenderRunning_project(benchmark::State& state) {
  routerReceive(state, true, Sender::Concurrent, static_cast<std::uint64_t>(state.range(0)));
}
void BM_RingReaderTraceCostSenderRunning_baseline(benchmark::State& state) {
  routerReceive(state, false, Sender::Concurrent, static_cast<std::uint64_t>(state.range(0)));
}

BENCHMARK(BM_RingReaderTraceOff_project);
BENCHMARK(BM_RingReaderTraceOff_baseline);
BENCHMARK(BM_RingReaderTraceOn_project);
BENCHMARK(BM_RingReaderTraceOn_baseline);
BENCHMARK(BM_RingReaderTraceCost_project);
BENCHMARK(BM_RingReaderTraceCost_baseline);
BENCHMARK(BM_RingReaderTraceCostPerWake_project);
BENCHMARK(BM_RingReaderTraceCostPerWake_baseline);
BENCHMARK(BM_RingReaderTraceCostSenderRunning_project)->Arg(1)->Arg(16);
BENCHMARK(BM_RingReaderTraceCostSenderRunning_baseline)->Arg(1)->Arg(16);

}  // namespace

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
