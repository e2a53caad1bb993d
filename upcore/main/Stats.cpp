/*
 * Keeps upcore's counters in process-local blocks and hands them to cellcore through two shared
 * blocks, each driven by a state word. pollStatsRequests reads those words and calls the matching
 * dump, which copies counters out before storing its answer, or resets them. Until
 * intialiseCore1StatsShm has set the block pointers, both dumps return at once. The bit-rate
 * sampler and the performance dump share plain, unsynchronised state, so they must not run at the
 * same time.
 */
#include "upcore/main/Stats.h"

#include <cstring>

#include "platform/octeon/BigEndian.h"
#include "upcore/main/Log.h"

namespace upcore {

unsigned char* gPtrStats = nullptr;
unsigned char* gPerfPtrStats = nullptr;

PdcpGlobalStats& gstpdcpglobalstats() {
  static PdcpGlobalStats stats;
  return stats;
}
RlcStats& gRlcStats() {
  static RlcStats stats;
  return stats;
}
QciStats& gstpdcpqcistats() {
  static QciStats stats;
  return stats;
}
OwnStats& gOwnStats() {
  static OwnStats stats;
  return stats;
}

// A nested batch finds the pointer set and leaves it, so its own counts_ stay empty and its adds
// land in the outermost batch.
StatsBatch::StatsBatch() : outer_(tBatchCounts == nullptr) {
  if (outer_) tBatchCounts = &counts_;
}

StatsBatch::~StatsBatch() {
  if (!outer_) return;
  // Cleared first, so later counts of this thread go straight to the shared counters and not into
  // an object about to end.
  tBatchCounts = nullptr;
  counts_.pdcp.flushTo(gstpdcpglobalstats());
  counts_.rlc.flushTo(gRlcStats());
  counts_.qci.flushTo(gstpdcpqcistats());
}

namespace {

constexpr std::uint32_t kRohcRowIds[10] = {0, 1, 2, 3, 4, 6, 101, 102, 103, 104};
// The 416 PDCP bytes copied to 56 end at 472, where the RLC copy begins.
constexpr unsigned kCore1State = 0, kPdcpCopyAt = 56, kRlcCopyAt = 472;
constexpr unsigned kPerfState = 4, kPerfRecordAt = 396;

struct BitRates {
  std::uint32_t samples[10][10] = {};  // per QCI (index QCI), ten samples in bits
  unsigned index[10] = {};
  std::uint32_t rate[10] = {};         // gu32dlbitrateSumQci
  std::uint32_t allQci[10] = {};       // gu32MaxPdcpSduBitrateDlperSamplng
  unsigned allIndex = 0;
};
BitRates& bitRates() {
  static BitRates b;
  return b;
}

// The ids are ordinary words of the counter block, so clearing it wipes them and they must be
// written again after each clear.
void writeRowIds() {
  auto& s = gstpdcpglobalstats();
  for (unsigned r = 0; r < 10; ++r) s.set(kRohcRows + 20 * r, kRohcRowIds[r]);
  for (unsigned r = 0; r < 3; ++r) {
    s.set(integrityRow(r), r);
    s.set(cipherRow(r), r);
  }
}

}  // namespace

void pdcpStatsInit() {
  print("Initializing PDCP Global Statistics ");
  gstpdcpglobalstats().clear(0, kPdcpStatsBytes);
  writeRowIds();
}

void rlc_stat_initialize() {
  auto& r = gRlcStats();
  r.clear(0, 56);
  r.clear(64, 8);
  r.clear(92, 20);
  r.clear(128, 8);
  r.set(4u * kRlcSlotWithoutBuffer, 0);
}

void resetBitRates() { bitRates() = BitRates{}; }

void intialiseCore1StatsShm() {
  gPtrStats = findOrCreateBlock("ENB_STATS_SHM", kEnbStatsBytes, true, "core1_stats", __func__, __LINE__);
  if (gPtrStats == nullptr) {
    print("[%s] Line %d, ERROR in allocating SHM %s\n", __func__, 59, "ENB_STATS_SHM");
    return;
  }
  gPerfPtrStats = findOrCreateBlock("ENB_PERF_STATS_SHM", kPerfStatsBytes, false, "core1_stats", __func__, __LINE__);
  if (gPerfPtrStats == nullptr) print("[%s] Line %d, ERROR in allocating performance SHM %s\n", __func__, 86, "ENB_PERF_STATS_SHM");
}

std::uint32_t countStart() {
  namespace B = L2Stats::Blocks;
  unsigned char* block = findOrCreateBlock(B::kCore1StartName, B::kCore1StartBytes, false, "core1_stats", __func__, __LINE__);
  if (block == nullptr) {
    print("[%s] ERROR in allocating SHM %s: cellcore does not tell this start from the last\n", __func__, B::kCore1StartName);
    return 0;
  }
  std::uint32_t count = octeon::loadBe32(block + B::kCore1StartCount) + 1;
  if (count == 0) count = 1;  // 0 reads as no upcore started yet
  octeon::storeBe32Release(block + B::kCore1StartCount, count);
  octeon::sync();
  print("upcore start %u\n", count);
  return count;
}

void dumpCore1StatsToShm() {
  if (gPtrStats == nullptr) return;
  std::uint32_t state = octeon::loadBe32Acquire(gPtrStats + kCore1State);
  if (state == 1) {
    gstpdcpglobalstats().copyOut(0, kPdcpStatsBytes, gPtrStats + kPdcpCopyAt);
    gRlcStats().copyOut(0, 40, gPtrStats + kRlcCopyAt);
    // Release order makes both copies visible before the 2 that announces them. The state is then
    // read again, so a reset request that has already followed is answered in this same call.
    octeon::storeBe32Release(gPtrStats + kCore1State, 2);
    octeon::sync();
    state = octeon::loadBe32Acquire(gPtrStats + kCore1State);
  }
  if (state == 8) {
    // Just the ten exported words are reset; the internal RLC counts behind them run on.
    gRlcStats().clear(0, 40);
    gstpdcpglobalstats().clear(0, kPdcpStatsBytes);
    writeRowIds();  // the rows stay identifiable after a reset
    octeon::storeBe32Release(gPtrStats + kCore1State, 0);
    octeon::sync();
  }
}

void dumpCore1PerformanceStatsToShm() {
  if (gPerfPtrStats == nullptr) return;
  auto& q = gstpdcpqcistats();
  // Parts per million, 0 for an empty whole: 3 of 4 gives 750000. The product needs 64 bits, as a
  // part of 5000 already makes 5000000000.
  auto ratio = [](std::uint32_t part, std::uint32_t whole) {
    return whole == 0 ? 0u : static_cast<std::uint32_t>(std::uint64_t{part} * 1000000u / whole);
  };
  for (unsigned c = 1; c <= 9; ++c) {
    q.set(4 * (20 + c), ratio(q.get(4 * c), q.get(4 * (10 + c))));
    q.set(4 * (50 + c), ratio(q.get(4 * (30 + c)), q.get(4 * (40 + c))));
    q.set(4 * (70 + c), bitRates().rate[c]);
  }
  std::uint32_t peak = 0;
  for (std::uint32_t s : bitRates().allQci) peak = s > peak ? s : peak;
  q.set(4 * 80, peak);
  q.copyOut(0, q.size(), gPerfPtrStats + kPerfRecordAt);
  // The rates and samples live in BitRates, so they survive this clear.
  q.clear(0, q.size());
  octeon::storeBe32Release(gPerfPtrStats + kPerfState, 2);
  octeon::sync();
}

void fn_dlbitrate_sum_allqci() {
  auto& b = bitRates();
  auto& q = gstpdcpqcistats();
  std::uint64_t sum = 0;
  for (unsigned c = 1; c <= 9; ++c) {
    std::uint32_t bits = q.get(4 * (60 + c)) * 8u;
    sum += bits;
    b.samples[c][b.index[c]] = bits;
    // The rate changes on every tenth sample and holds in between. Ten samples of 12800 bytes are
    // 1024000 bits, which gives 1000.
    if (b.index[c] == 9) {
      std::uint64_t total = 0;
      for (std::uint32_t s : b.samples[c]) total += s;
      b.rate[c] = static_cast<std::uint32_t>(total / 1024);
    }
    q.set(4 * (60 + c), 0);
    b.index[c] = (b.index[c] + 1) % 10;
  }
  // Times ten scales one sample to the ten-sample span of the per-QCI rates: 102400 bits in one
  // sample also give 1000.
  b.allQci[b.allIndex] = static_cast<std::uint32_t>(sum * 10 / 1024);
  b.allIndex = (b.allIndex + 1) % 10;
}

void pollStatsRequests() {
  if (gPtrStats != nullptr) {
    std::uint32_t s = octeon::loadBe32Acquire(gPtrStats + kCore1State);
    if (s == 1 || s == 8) dumpCore1StatsToShm();
  }
  if (gPerfPtrStats != nullptr && octeon::loadBe32Acquire(gPerfPtrStats + kPerfState) == 1) {
    dumpCore1PerformanceStatsToShm();
  }
}

}  // namespace upcore
