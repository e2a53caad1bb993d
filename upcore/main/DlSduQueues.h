#pragma once
// Downlink SDU queues towards core 2 and the buffer-return rings.
//
// DL_SDU_RQ_ALL_UES (15,339,904 bytes): 64 UE areas of 239,686 bytes; each holds the queues
// of one UE at the offsets of kQciTable (upcore/main/QciTable.h). A queue is a 56-byte control
// block and its 21-byte elements; single producer (upcore's main task), single consumer
// (core 2). Control block (big-endian): 0 _inpo (upcore), 4 _outp (core 2), 8 _esiz (21),
// 12 _ment (depth), 16 _base u64 (element 0), 24 byteCountA, 28 byteCountB, 32 0,
// 36 _discard_n_outp (all ones while core 2 is not discarding), 40 putTries, 44..55 0.
// Element: 0 sduSn u16, 2 sduLen u16, 4 cnfReq u8, 12 discardReq u8, 13 sduBuf u64.
// A queue is full when (_inpo + 1) mod _ment == _outp. Core 2 can write every word of the
// block: upcore keeps its own copy of each queue's depth and write index (its base is always
// the queue's own elements) and goes by it, and checks the block's words against it; it keeps
// its own record of the RLC_SDU_POOL buffers it handed to core 2 too (startHandedSduRecord).
//
// RLC_SDU_POOL_FREE (0x20008 bytes): write index u32 (core 2), read index u32 (upcore),
// 16,384 buffer addresses. The deferred free ring of uplink PDU buffers (upcore's own memory):
// write u32, read u32, 8,192 addresses.

#include <cstdint>

namespace upcore {

namespace dlq {
enum Control : unsigned {
  kInpo = 0, kOutp = 4, kEsiz = 8, kMent = 12, kBase = 16, kByteCountA = 24, kByteCountB = 28,
  kDiscard = 36, kPutTries = 40, kControlBytes = 56
};
enum Element : unsigned { kSduSn = 0, kSduLen = 2, kCnfReq = 4, kDiscardReq = 12, kSduBuf = 13, kElementBytes = 21 };
inline constexpr std::uint32_t kIdle = 0xFFFFFFFFu;
inline constexpr std::uint32_t kIdleAtRelease = 0xDEADBEEFu;
inline constexpr std::uint16_t kMaxPduBytes = 2100;
inline constexpr std::uint32_t kSduFreeEntries = 16384;
inline constexpr std::uint32_t kSduFreeBytes = 0x20008;
inline constexpr std::uint32_t kPduFreeEntries = 8192;
inline constexpr std::uint32_t kPduFreeBytes = 8 + 8 * kPduFreeEntries;
}  // namespace dlq

extern unsigned char* gptrShmDlSDURQ_C1_C2;
extern unsigned char* gptrShmUlPDURQ_C2_C1;
extern unsigned char* gptrrlc_sdu_buffpool_free;
extern unsigned char* gptrrlcrx_pdu_buffpool_free;

// Start-up, in this order. Each prints its lines; the last returns 0, or -1 when a block is
// missing (the uplink block is not tried when the downlink one failed).
void pdcp_init_shm_C1_C2_buffpollfree();
void pdcp_init_shm_C1_DlUL_Rlcrxbuffpollfree();
int fn_pdcp_rlc_init_C1_C2_shm_v2();

// Attaches the queue of a bearer: `qci` 1..9 for a DRB (QCI 1, 5, 9 take the first free of
// their two areas and mark it in use), 0 for an SRB (RB id 1: SRB1, else SRB2). Initialises the
// control block. Returns the queue, or null with its line (block missing, QCI outside 1..9,
// both areas in use).
unsigned char* dlAttach(std::uint16_t ueIndex, std::uint16_t qci, std::uint8_t rbId);

// Queues one DRB PDU (1..2,100 bytes) in a fresh RLC_SDU_POOL buffer. `um` picks the RLC
// counters; `cnfReq` asks core 2 to confirm delivery. Returns 0, or -1 (counted) for a QCI
// outside 1..9, a PDU too long, a queue this process did not attach or whose control block
// no longer holds the depth, base (its own elements) and write index upcore wrote (line "DL
// SDU queue <q>: control block overwritten (...): not used", kRlcDlQueueControlRefused), core
// 2's read index outside the elements ("DL SDU queue <q>: read index <r> outside its <m>
// elements: not used", kRlcDlQueueIndexRefused), a discard running, a full queue or no buffer. The element is written at upcore's own write
// index over the queue's own elements, and its buffer marked as handed to core 2.
int dlPutDrb(unsigned char* queue, std::uint16_t qci, bool um, bool cnfReq, std::uint16_t sn, std::uint16_t length,
             const std::uint8_t* pdu);
// The same for a PDU already built at the start of `buffer`, a buffer taken from RLC_SDU_POOL:
// on 0 the queue owns the buffer (core 2 hands it back); on -1 (counted as above) it stays
// the caller's.
int dlPutDrbBuffer(unsigned char* queue, std::uint16_t qci, bool um, bool cnfReq, std::uint16_t sn, std::uint16_t length,
                   unsigned char* buffer);
// The puts of one receive batch, published together. While an object lives on a thread, a
// put there writes its element (and its buffer) at once but holds back the control-block
// stores (try count, _inpo, byte counts), which are made per queue when the object ends:
// core 2 spins on that cache line and takes it back after every store, so a store per PDU
// cost a transfer of the line each way per PDU, now once a batch. The thread itself sees the
// queues with what it holds (full, admission, discard marks, emptiness); emptying or attaching
// a queue publishes what is held first. Core 2 sees the batch's PDUs when it ends (at most
// kGtpRxBatch datagrams later). An object inside another does nothing. Main task.
class DlPublishBatch {
 public:
  DlPublishBatch();
  ~DlPublishBatch();
  DlPublishBatch(const DlPublishBatch&) = delete;
  DlPublishBatch& operator=(const DlPublishBatch&) = delete;

 private:
  bool active_;
};

// Queues one SRB PDU (SN 0). Returns 0 or -1 (counted).
int dlPutSrb(unsigned char* queue, std::uint16_t length, const std::uint8_t* pdu);

// Marks the oldest queued element with `sn` for discard. 1 when one was marked, else 0.
int dlDiscardSn(unsigned char* queue, std::uint16_t sn);

// Empties a queue (every queued buffer upcore handed to core 2 back to RLC_SDU_POOL, indices 0)
// unless core 2 is discarding (then the queue is left as it is and the two lines naming `kind`
// "DRB"/"SRB" are printed). Returns true when emptied. The walk goes from core 2's read index
// (masked to the depth) to upcore's own write index by upcore's own depth; a control block
// whose depth, base or write index is no longer what upcore wrote is said ("DL SDU queue <q>:
// control block overwritten (...): emptied by upcore's own copy") and counted
// (kRlcDlQueueControlRefused).
bool dlEmpty(unsigned char* queue, bool srb, std::uint16_t ueIndex);
// Gives a QCI 1/5/9 area back (clears its in-use byte).
void dlDetachArea(unsigned char* queue, std::uint16_t qci);

// Start-up, after the pools: the queues an earlier upcore left in DL_SDU_RQ_ALL_UES (the arena
// outlives upcore) are this one's again: every queue it had attached emptied (its buffers back
// to RLC_SDU_POOL, as dlEmpty does), every in-use byte of QCI 1/5/9 cleared. Returns the
// in-use bytes cleared.
unsigned dlReclaimAll();

// Admission of new downlink data: false when the queue is not attached, full, discarding, or
// has 15 or fewer free slots (room kept for status reports and re-sends). By upcore's own depth
// and write index.
bool dlAdmits(const unsigned char* queue);
// True when nothing is queued.
bool dlIsEmpty(const unsigned char* queue);

// Returns up to `limit` buffers that core 2 handed back through RLC_SDU_POOL_FREE. With `keep`
// (the main task between ticks, as it reads datagrams) up to kKeptSduBuffers of them stay with
// the main task for its next downlink takes, last kept first taken: a steady downlink then
// cycles through buffers still in this core's caches, where the pool's list, taken at its
// head and returned at its tail, hands out every one of its buffers in turn, each cold. A
// buffer is kept only when the pool would take it back (a second return of a kept buffer is
// refused with the pool's line). The tick keeps them too while the downlink runs (datagrams
// were read since the tick before): giving the kept ones back at every tick had the next
// takes come cold from the pool, a sixth more CPU time per 1,400-byte PDU at capacity. Without
// `keep` (the tick of an idle downlink, the stop) every buffer kept goes back to the pool too,
// so the pool's counts are whole again. Returns how many came off the ring. Main task.
inline constexpr unsigned kKeptSduBuffers = 64;
unsigned fn_ReleaseTxSduBufferpool(unsigned limit = 512, bool keep = false);
// A buffer for a downlink PDU: the last one kept, else one of RLC_SDU_POOL. Null when the pool
// has none. Main task.
unsigned char* takeDlSduBuffer();
// How many buffers are kept (taken in the pool's counts, free for the downlink).
unsigned dlSduBuffersKept();
// Gives every kept buffer back to RLC_SDU_POOL (the tick, the stop). Can't fail.
void giveBackKeptSduBuffers();
// Forgets the kept buffers without touching them: a new start of PDCP, whose pool may be a new
// one at the same address. Can't fail.
void forgetKeptSduBuffers();
// upcore's own record of the RLC_SDU_POOL buffers it handed to core 2 (a bit per buffer: set
// when the buffer goes into a queue element, cleared when it comes back; with the element it
// went into): core 2's return of a buffer not so marked (one upcore holds itself, a receive
// slot's or one kept, or one back already) is refused with the line "Refused return of a
// buffer upcore did not hand to core 2 retbuf=<address>" and counted (kRlcDlReturnRefused),
// and so is a buffer not so marked that the emptying of a queue finds in an element. A return
// of a marked buffer whose element is still queued (core 2 has not moved its read index past
// it: a second return of a buffer handed out again, or a return ahead of the read index) is
// held, up to 256 of them, and looked at again at each drain until core 2 has read that
// element; one more is refused ("Refused return of a buffer still queued for core 2 ..."). The record is made afresh for the pool now in
// rlc_sdu_pool (also on the first use after rlc_sdu_pool changed): at a start upcore holds no
// buffer of its own, so every buffer the pool counts as taken is taken as core 2's. False
// (with a line) when there is no memory for it: then nothing comes back. Main task.
bool startHandedSduRecord();
// Whether `buffer` is marked in that record. Can't fail.
bool handedToCore2(const unsigned char* buffer);
// How many of core 2's returns are held (their element still queued). Can't fail.
unsigned heldSduReturns();
// How many buffers the record holds as handed to core 2. Can't fail.
std::uint32_t handedSduBuffers();
// Pushes an uplink PDU buffer onto the deferred free ring; false (line printed) when full.
bool pushDeferredPduFree(std::uint64_t buffer);
// Returns up to `limit` buffers of the deferred ring to RLC_PDU_POOL.
unsigned fn_ReleaseRxPduBufferpool(unsigned limit = 256);

}  // namespace upcore
