// Data-path costs in ns per operation, each as a "_project" / "_baseline" pair of the same run
// (the table at the end gives the ratios): a downlink DRB PDU built with EEA2, and without
// ciphering, against a plain copy of the same bytes; uplink reassembly of one RLC PDU carrying
// three SDUs against plain copies of the three SDUs.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/octeon/testing/ScopedArena.h"
#include "tests/support/BenchCompare.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/Log.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/pdcp/PdcpDb.h"
#include "upcore/pdcp/PdcpPaths.h"
#include "upcore/rlc/Reassembly.h"
#include "upcore/rlc/RlcDb.h"
#include "upcore/testing/RlcPduGen.h"

namespace {

using namespace upcore;

struct Quiet {
  Quiet() { setLineSink([](const std::string&) {}); }
  ~Quiet() { setLineSink(nullptr); }
};

// One UE with an AM DRB keyed for EEA2 (or not), in a fresh arena.
struct Bed {
  octeon::testing::ScopedArena arena{1ull << 30};
  Quiet quiet;
  PdcpDrbDbInfo* drb = nullptr;
  explicit Bed(bool cipher) {
    poolCounts() = {64, 64, 64};
    pdcp_main();
    PdcpUeDbInfo* ue = nullptr;
    std::uint32_t cause = 0;
    fn_AllocateUeDbInfo(ue, 0, cause);
    ue->inUse = true;
    ue->cipheringConfigured = cipher;
    ue->ciphering.algorithm = 2;
    for (int i = 0; i < 16; ++i) ue->ciphering.upKey[i] = static_cast<std::uint8_t>(i * 7);
    PdcpDrbDbInfo* d = nullptr;
    fn_AllocatePdcpDrbInfo(d, *ue, 1, cause);
    d->rlcMode = 0;
    d->qci = 9;
    applySnParameters(*d, false);
    d->inUse = true;
    drb = d;
  }
};

void DlPduBuildEea2_project(benchmark::State& state) {
  Bed bed(true);
  std::vector<std::uint8_t> sdu(static_cast<std::size_t>(state.range(0)), 0x5a), pdu(2200);
  std::uint16_t n = 0, sn = 0;
  for (auto _ : state) {
    fn_RlcDataPduProc(*bed.drb, static_cast<std::uint16_t>(sdu.size()), sdu.data(), n, pdu.data(), sn, 0);
    sn = static_cast<std::uint16_t>((sn + 1) & 4095);
    benchmark::DoNotOptimize(pdu.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(DlPduBuildEea2_project)->Arg(64)->Arg(512)->Arg(1400);

void DlPduBuildNoCipher_project(benchmark::State& state) {
  Bed bed(false);
  std::vector<std::uint8_t> sdu(static_cast<std::size_t>(state.range(0)), 0x5a), pdu(2200);
  std::uint16_t n = 0;
  for (auto _ : state) {
    fn_RlcDataPduProc(*bed.drb, static_cast<std::uint16_t>(sdu.size()), sdu.data(), n, pdu.data(), 1, 0);
    benchmark::DoNotOptimize(pdu.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(DlPduBuildNoCipher_project)->Arg(64)->Arg(512)->Arg(1400);

// The plain copy's buffers, at the same addresses for every case of the run. Two heap blocks
// land wherever the allocator puts them: a destination whose address differs from the
// source's by a multiple of 4 KiB makes the processor take the stores for loads of the same
// place (4K aliasing) and stall, so the same 512-byte copy took three times as long in one
// case as in another of the same run. Here the destination starts 2 KiB + 2 bytes after the
// source (the 2 bytes stand for the PDCP header).
struct alignas(4096) CopyBuffers {
  std::uint8_t sdu[2048];
  std::uint8_t pdu[2248];
};
CopyBuffers copyBuffers;

void PlainCopy(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::memset(copyBuffers.sdu, 0x5a, bytes);
  for (auto _ : state) {
    std::memcpy(copyBuffers.pdu + 2, copyBuffers.sdu, bytes);
    benchmark::DoNotOptimize(copyBuffers.pdu);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
void DlPduBuildEea2_baseline(benchmark::State& state) { PlainCopy(state); }
void DlPduBuildNoCipher_baseline(benchmark::State& state) { PlainCopy(state); }
BENCHMARK(DlPduBuildEea2_baseline)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(DlPduBuildNoCipher_baseline)->Arg(64)->Arg(512)->Arg(1400);

// One AMD PDU with three SDUs reassembled and handed on (to nobody above).
void ReassembleAmPdu_project(benchmark::State& state) {
  octeon::testing::ScopedArena arena(1ull << 30);
  Quiet quiet;
  fn_RlcDBInit();
  RlcBearer b;
  b.inUse = true;
  b.mode = 0;
  b.snBits = 10;
  std::vector<std::uint8_t> storage(kSduQueueElements * kDrbElementBytes);
  b.sdu_tq._esiz = kDrbElementBytes;
  b.sdu_tq._ment = kSduQueueElements;
  b.sdu_tq._base = storage.data();
  UlWorkBuffer w;
  auto pdu = upcoretest::makeRlcPdu(upcoretest::RlcFormat::kAm, 0, 0,
                                    {upcoretest::sdu(400, 1), upcoretest::sdu(500, 2), upcoretest::sdu(300, 3)});
  std::memcpy(w.bytes + 18, pdu.bytes.data(), pdu.bytes.size());
  storeBe16(w.bytes + 12, static_cast<std::uint16_t>(pdu.bytes.size()));
  storeBe16(w.bytes + 14, pdu.hdrLen);
  storeBe16(w.bytes + 16, pdu.dataLen);
  for (auto _ : state) {
    b.VR_R = 0;  // the same in-sequence PDU again
    benchmark::DoNotOptimize(fn_AmDrbPdu_Rsm(b, w));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReassembleAmPdu_project);

// The same three SDUs copied out of one buffer into three queue elements.
void ReassembleAmPdu_baseline(benchmark::State& state) {
  std::vector<std::uint8_t> pdu = upcoretest::join({upcoretest::sdu(400, 1), upcoretest::sdu(500, 2), upcoretest::sdu(300, 3)});
  std::vector<std::uint8_t> storage(3 * 2048);
  for (auto _ : state) {
    std::memcpy(storage.data(), pdu.data(), 400);
    std::memcpy(storage.data() + 2048, pdu.data() + 400, 500);
    std::memcpy(storage.data() + 4096, pdu.data() + 900, 300);
    benchmark::DoNotOptimize(storage.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReassembleAmPdu_baseline);

}  // namespace

ENB_BENCHMARK_MAIN_WITH_COMPARISON()
