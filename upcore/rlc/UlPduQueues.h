#pragma once
// Uplink PDU queues that core 2 fills (UL_PDU_RQ_ALL_UES: 64 UE areas of 402,198 bytes, the
// queue offsets of kQciTable, QCI 1/5/9 with two areas and an in-use byte after each).
//
// Queue QCB_Shm_RM (28,728 bytes, big-endian): 0 confirm word, 4 s16RE_EST, 8 s16VRR,
// 12 reordering-expiry word (0xFFFFFFFF = none for 0, 4, 12), 16 slot-filled flags [1024],
// 1040 second per-slot bytes [1024], 2064 _inpo (core 2), 2068 _outp (upcore), 2072 _esiz (26),
// 2076 _ment (1024 or 32), 2080 _base u64, 2088/2092 core 2's counters, 2096 read count,
// 2100 empty count, 2104 slots. Slot (26 bytes): 0..5 descriptor bytes (copied), 12 u16PduLen,
// 14 u16HdrLen, 16 u16DataLen, 18 pPduBuf u64 (an RLC_PDU_POOL buffer, 0 = none).
//
// Work buffer gst_ul_pdu_qf (9,440 bytes): 0..5 slot bytes 0..5, 12..17 the three lengths,
// the PDU from byte 18 (at most 9,422 bytes).

#include <cstdint>

namespace upcore {

namespace ulq {
enum Control : unsigned {
  kConfirm = 0, kReEst = 4, kVrR = 8, kReorderExpiry = 12, kFilled = 16, kSecond = 1040, kInpo = 2064, kOutp = 2068,
  kEsiz = 2072, kMent = 2076, kBase = 2080, kReadCount = 2096, kEmptyCount = 2100, kSlots = 2104, kQueueBytes = 28728
};
enum Slot : unsigned { kPduLen = 12, kHdrLen = 14, kDataLen = 16, kPduBuf = 18, kSlotBytes = 26 };
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;
inline constexpr unsigned kMaxSlots = 1024;
inline constexpr unsigned kMaxPduBytes = 9422;
inline constexpr unsigned kWorkBytes = 9440;
inline constexpr unsigned kWorkPdu = 18;
}  // namespace ulq

struct RlcBearer;

// The uplink task's work buffer.
struct UlWorkBuffer {
  alignas(8) unsigned char bytes[ulq::kWorkBytes];
  std::uint16_t pduLen() const;
  std::uint16_t hdrLen() const;
  std::uint16_t dataLen() const;
  const unsigned char* pdu() const { return bytes + ulq::kWorkPdu; }
  void clearLengths();
};

// How a read treats the slot at _outp.
enum class TakePolicy {
  kInSequence,    // fn_genShmPDURQ: an unfilled slot stops the read (-4)
  kSkipUnfilled,  // fn_get_all_genShmPDURQ: an unfilled slot is skipped (-1)
  kUntilExpiry,   // fn_get_TmrExp_ShmPDURQ: as kSkipUnfilled, empty at the expiry slot
};

// Takes the PDU at _outp into `work`, returns its buffer to RLC_PDU_POOL at once and advances
// _outp. Results: 1 PDU copied; -1 slot skipped (unfilled with a skipping policy, or filled
// without buffer, or with a PDU longer than 9,422 bytes: such a slot is cleared, skipped and
// counted instead of blocking the bearer; or filled with a buffer the pool did not hand out:
// never read, its line printed, the slot cleared and skipped); -2 empty (empty count + 1); -3 indices out of
// range, or a slot address (_base) that is not the queue's own slot area (said; nothing moves);
// -4 slot not filled (kInSequence; nothing moves).
int takePdu(unsigned char* queue, UlWorkBuffer& work, TakePolicy policy);
int fn_genShmPDURQ(unsigned char* queue, UlWorkBuffer& work);
int fn_get_all_genShmPDURQ(unsigned char* queue, UlWorkBuffer& work);
int fn_get_TmrExp_ShmPDURQ(unsigned char* queue, UlWorkBuffer& work);

// Resets the control words, flags and indices. Returns 1.
int fn_clear_ShmPDURQ(unsigned char* queue);

// Binds a bearer record to its queue (the record's UE index, RB id and QCI; SRB when
// !isDrb). Returns 0 (and stores 0 in *created when given) or -1 with its line.
int fn_rlc_get_external_shm_v2(RlcBearer& bearer, bool isDrb, std::uint8_t* created = nullptr);

// Drains one queue (every buffer between _outp and _inpo through the deferred free ring) and
// resets its control words, flags and indices; its geometry stays as core 2 set it. A queue
// whose slot address is not its own slot area is not walked (said, counted in
// kRlcUlQueueBaseRefused) and reset all the same. Returns the PDUs (buffers) it dropped.
unsigned ulReleaseQueue(unsigned char* queue);

// Empties the uplink PDU queue just bound to `bearer` (at its set-up by a reconfiguration, which
// the UE learns of only after it) or about to be given up (at its release, `atRelease`): a PDU
// core 2 queued there then belongs to no bearer of this UE (it came for the index's earlier
// holder, or after this bearer's end), so each one is dropped,
// counted (kRlcUlStalePduDropped) and said in one line per queue that held any. Returns the
// PDUs dropped. Nothing happens without a queue. Can't fail.
unsigned ulEmptyBearerQueue(const RlcBearer& bearer, bool atRelease);

// Start-up, after the pools: the queues an earlier upcore left in UL_PDU_RQ_ALL_UES (the arena
// outlives upcore) are this one's again: every queue of every UE area drained to RLC_PDU_POOL
// and reset, every in-use byte of QCI 1/5/9 cleared. Returns the in-use bytes cleared.
unsigned ulReclaimAll();

// Drains the queue of a bearer being released (ulEmptyBearerQueue), resets it, gives a QCI 1/5/9 area back and clears the record's QCI.
void fn_pdcp_rlc_rel_external_shm(RlcBearer& bearer, bool isDrb);

}  // namespace upcore
