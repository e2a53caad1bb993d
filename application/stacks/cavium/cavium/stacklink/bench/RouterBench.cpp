// The ring reader's own time per signal with the stack message trace off: one slot taken
// from a link ring and handed to its router (project), against the plain ring receive, the
// same slot taken and its payload copied out (baseline), in the same run.
//
// Every iteration posts one signal into a ring in plain memory and takes it again. The
// router's consumers keep nothing; the trace hook is the production one (the trace off), and
// the link's log lines are below their level, as in service. Cases: an uplink CCCH indication
// to the RRC lower module (MacTMDataInd, 65 bytes, the layer-2 ring), a cell setup confirm
// (the first row of that ring's table), and a PDCP data indication on the user-plane ring
// (reassembled: the router copies its body as the plain receive does).

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/bench/RingReceiveBench.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRouters.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "framework/common/LoggingUtils.h"
#include "tests/support/BenchCompare.h"

namespace {

using namespace Cavium;

using ringbench::OneRing;
using ringbench::QuietRrcLower;

void plainReceive(benchmark::State& state, std::uint16_t sigId, std::size_t bodyBytes) {
  OneRing ring(sigId, bodyBytes);
  ringbench::plainReceive(state, ring);
}

void routerReceive(benchmark::State& state, void (*router)(unsigned char*), std::uint16_t sigId, std::size_t bodyBytes) {
  auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
  log->setLogLevel(LoggingUtils::LOG_STCK_CMN, LoggingUtils::LEVEL_ERROR);
  QuietRrcLower rrc;
  GBL::ScopedOverride quiet(LinkRrcLowerInterface::get(), rrc);
  if (LinkTraceInterface::get().current() != LinkTraceInterface::get().production()) {
    state.SkipWithError("a trace hook is installed");
  }
  OneRing ring(sigId, bodyBytes);
  for (auto _ : state) {
    router(ring.receiveOne());
  }
  shmMgrCore1RouterReset();
}

void BM_Core2TmDataInd_project(benchmark::State& s) { routerReceive(s, shmMgrCore2Router, SIG_MacTMDataInd, 65); }
void BM_Core2TmDataInd_baseline(benchmark::State& s) { plainReceive(s, SIG_MacTMDataInd, 65); }
void BM_Core2CellSetupCnf_project(benchmark::State& s) { routerReceive(s, shmMgrCore2Router, SIG_RrcCellSetupCnf, 16); }
void BM_Core2CellSetupCnf_baseline(benchmark::State& s) { plainReceive(s, SIG_RrcCellSetupCnf, 16); }
void BM_Core1PdcpDataInd_project(benchmark::State& s) { routerReceive(s, shmMgrCore1Router, SIG_PdcpDataInd, 100); }
void BM_Core1PdcpDataInd_baseline(benchmark::State& s) { plainReceive(s, SIG_PdcpDataInd, 100); }

BENCHMARK(BM_Core2TmDataInd_project);
BENCHMARK(BM_Core2TmDataInd_baseline);
BENCHMARK(BM_Core2CellSetupCnf_project);
BENCHMARK(BM_Core2CellSetupCnf_baseline);
BENCHMARK(BM_Core1PdcpDataInd_project);
BENCHMARK(BM_Core1PdcpDataInd_baseline);

}  // namespace

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
