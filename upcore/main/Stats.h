#pragma once
// upcore's counters and their exchange with cellcore.
//
// gstpdcpglobalstats: 416 bytes of big-endian 32-bit counters at named byte offsets (the
// layout cellcore reads from ENB_STATS_SHM offset 56). gRlcStats: RLC counters, 32-bit words,
// the first ten exported (ENB_STATS_SHM offset 472). gstpdcpqcistats: 81 per-QCI words
// (ENB_PERF_STATS_SHM offset 396). Every add to the blocks is atomic (both tasks count); the
// downlink receive batch holds its adds back and makes them when it ends (StatsBatch).

#include <cstdint>

#include "application/stacks/cavium/stats/StatsBlocks.h"
#include "upcore/main/SharedBlocks.h"

namespace upcore {

// Byte offsets of gstpdcpglobalstats.
enum PdcpStat : unsigned {
  kDlSduRecv = 16, kDlPduToQueue = 20, kUlSduToGtp = 24, kUlPduRecv = 28, kDlFailed = 32, kDlStorageDrop = 36,
  kUlFailed = 40, kUlGapSum = 44, kUlGapMax = 48, kDlStorageFull = 52, kDlTimerDiscard = 56, kDlBytesRecv = 60,
  kDlPduBytesToQueue = 64, kUlSduBytesToGtp = 68, kUlPduBytesRecv = 72,
  kRohcRows = 84, kIntegrityRows = 284, kCipherRows = 344,
  kDlNoBufferDrop = 404, kUeClaimInUse = 408,
};
inline constexpr unsigned kPdcpStatsBytes = 416;
// Integrity row r (0 none, 1 EIA1, 2 EIA2): id +0, DL protected +4, reserved +8, UL verified +12,
// UL verification failures +16 (kept in the EIA1 row for both algorithms).
inline constexpr unsigned integrityRow(unsigned r) { return kIntegrityRows + 20 * r; }
// Ciphering row r (0 none, 1 EEA1, 2 EEA2): id +0, DL PDUs +4, reserved +8, UL PDUs +12.
inline constexpr unsigned cipherRow(unsigned r) { return kCipherRows + 20 * r; }
inline constexpr unsigned kIntegrityFailures = integrityRow(1) + 16;  // byte 320

// gRlcStats words (byte offset = 4 * word).
enum RlcStatWord : unsigned {
  kRlcUmDlPut = 0, kRlcUmDlFull = 1, kRlcUmSduToPdcp = 2, kRlcUmSduNotSent = 3, kRlcUmReadNoPdu = 4,
  kRlcUmHeldSegment = 5, kRlcAmDlPut = 6, kRlcAmDlFull = 7, kRlcAmSduToPdcp = 8, kRlcAmSduNotSent = 9,
  // Not exported: uplink slots skipped because core 2 left no buffer in them.
  kRlcSlotWithoutBuffer = 10,
  // Not exported: new downlink SDUs turned away by the admission of their bearer's downlink
  // SDU queue (no queue, full, discarding, or 15 or fewer elements free), which has no
  // exported counter of its own (cellcore sees them only as received in the per-QCI record).
  kRlcDlAdmissionRefused = 11,
  // Not exported: uplink PDUs found in a bearer's uplink PDU queue at its set-up or release
  // (core 2 queued them for the index's earlier holder): dropped, never read as the bearer's.
  kRlcUlStalePduDropped = 12,
  // Not exported: uplink PDU queues whose slot address (_base, written by core 2) was not the
  // queue's own slot area when upcore went to walk them: not walked, their header reset.
  kRlcUlQueueBaseRefused = 13,
  // Not exported: discards not marked because a downlink SDU queue's read index (core 2's
  // word) or write index lay outside its elements.
  kRlcDlQueueIndexRefused = 14,
  // Not exported: RLC_SDU_POOL buffers that came back (core 2's return ring, or an element at a
  // queue's emptying) without upcore having handed them to core 2: refused, left as they were.
  kRlcDlReturnRefused = 15,
  // Not exported: downlink SDU queue uses that found the control block's depth, base or write
  // index not as upcore wrote them (or a queue upcore never attached): puts refused, emptying
  // done by upcore's own copy.
  kRlcDlQueueControlRefused = 16,
};
inline constexpr unsigned kRlcStatsBytes = 136;

// upcore's own counters, which no block shared with cellcore carries (byte offset = 4 * word).
enum OwnStatWord : unsigned {
  // Posts to cellcore that found "shmem_c1_c0" full and waited for a slot.
  kRingPostsWaited = 0,
  // Posts to cellcore refused: the ring stayed full past the wait, or its header could not be
  // read (each named with its signal and UE in a line).
  kRingPostsRefused = 1,
};
inline constexpr unsigned kOwnStatsBytes = 8;

using PdcpGlobalStats = BeCounters<kPdcpStatsBytes>;
using RlcStats = BeCounters<kRlcStatsBytes>;
using QciStats = BeCounters<81 * 4>;
using OwnStats = BeCounters<kOwnStatsBytes>;

PdcpGlobalStats& gstpdcpglobalstats();
RlcStats& gRlcStats();
QciStats& gstpdcpqcistats();
OwnStats& gOwnStats();

// Adds to one block held back in plain words until they are flushed (once a batch ends).
template <unsigned Words>
struct PendingCounts {
  std::uint32_t n[Words] = {};
  std::uint64_t touched[(Words + 63) / 64] = {};
  void add(unsigned word, std::uint32_t k) {
    n[word] += k;
    touched[word / 64] |= std::uint64_t{1} << (word % 64);
  }
  // One atomic add per word touched since the last flush.
  template <class Block>
  void flushTo(Block& block) {
    for (unsigned m = 0; m < (Words + 63) / 64; ++m) {
      for (std::uint64_t bits = touched[m]; bits != 0; bits &= bits - 1) {
        unsigned word = 64 * m + static_cast<unsigned>(__builtin_ctzll(bits));
        block.add(4u * word, n[word]);
        n[word] = 0;
      }
      touched[m] = 0;
    }
  }
};
struct BatchCounts {
  PendingCounts<kPdcpStatsBytes / 4> pdcp;
  PendingCounts<kRlcStatsBytes / 4> rlc;
  PendingCounts<81> qci;
};
// Set while a StatsBatch of this thread is open. Defined here, constant-initialised, so every
// count reads it straight from the thread's storage: an extern declaration would go through a
// wrapper function, which an optimised build with the undefined-behaviour checks reports as a
// load through a null pointer.
inline thread_local BatchCounts* tBatchCounts = nullptr;

// The counts of one downlink receive batch: while it is open, this thread's adds to the three
// blocks go to plain words and reach the shared counters when the outermost one closes, so a
// reader sees every count of a batch once it has ended. Other threads count straight on. The
// main task answers the statistics requests between its batches, so each copy holds whole
// batches.
class StatsBatch {
 public:
  StatsBatch();
  ~StatsBatch();
  StatsBatch(const StatsBatch&) = delete;
  StatsBatch& operator=(const StatsBatch&) = delete;

 private:
  BatchCounts counts_;
  bool outer_;
};

inline void rlcCount(RlcStatWord w, std::uint32_t n = 1) {
  if (tBatchCounts != nullptr)
    tBatchCounts->rlc.add(w, n);
  else
    gRlcStats().add(4u * w, n);
}
inline void pdcpCount(PdcpStat at, std::uint32_t n = 1) {
  if (tBatchCounts != nullptr)
    tBatchCounts->pdcp.add(at / 4, n);
  else
    gstpdcpglobalstats().add(at, n);
}
inline void qciCount(unsigned word, std::uint32_t n = 1) {
  if (tBatchCounts != nullptr)
    tBatchCounts->qci.add(word, n);
  else
    gstpdcpqcistats().add(4u * word, n);
}

inline void ownCount(OwnStatWord w, std::uint32_t n = 1) { gOwnStats().add(4u * w, n); }

// Clears the global block and writes the ids of the ROHC, integrity and ciphering rows.
void pdcpStatsInit();
// Clears the exported words and the internal ones of gRlcStats.
void rlc_stat_initialize();

// Statistics blocks shared with cellcore and the firmware: one layout, so one size whichever
// program creates them first (cellcore refuses a block smaller than its layout).
inline constexpr std::uint32_t kEnbStatsBytes = L2Stats::Blocks::kStatsBytes;
inline constexpr std::uint32_t kPerfStatsBytes = L2Stats::Blocks::kPerfBytes;
extern unsigned char* gPtrStats;
extern unsigned char* gPerfPtrStats;

// Finds or creates ENB_STATS_SHM (zero-filled when new) and ENB_PERF_STATS_SHM.
void intialiseCore1StatsShm();
// Finds or creates CORE1_START_SHM and counts this start in it (L2Stats::Blocks): cellcore
// tells a new upcore by it. Call once the start-up has made the shared queues this process's
// and before the tasks answer anything. The count written, or 0 when the block is missing.
std::uint32_t countStart();
// Answers the core-1 state word (1: copy, then 2; 8: reset, then 0). Call when it reads 1 or 8.
void dumpCore1StatsToShm();
// Answers the performance state word (1 -> 2) with the per-QCI record, then clears it.
void dumpCore1PerformanceStatsToShm();
// One 100-tick bit-rate sample.
void fn_dlbitrate_sum_allqci();
// One turn of the main task's poll: answers whatever request the two state words hold.
void pollStatsRequests();
// Resets the bit-rate state (start-up and tests).
void resetBitRates();

}  // namespace upcore
