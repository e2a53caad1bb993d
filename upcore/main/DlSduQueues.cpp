#include "upcore/main/DlSduQueues.h"

#include <cstring>
#include <new>

#include "platform/octeon/Cvmx.h"
#include "upcore/main/BufPool.h"
#include "upcore/main/Log.h"
#include "upcore/main/QciTable.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/main/Stats.h"

namespace upcore {

unsigned char* gptrShmDlSDURQ_C1_C2 = nullptr;
unsigned char* gptrShmUlPDURQ_C2_C1 = nullptr;
unsigned char* gptrrlc_sdu_buffpool_free = nullptr;
unsigned char* gptrrlcrx_pdu_buffpool_free = nullptr;

namespace {

using namespace dlq;

alignas(8) unsigned char gDeferredPduFree[kPduFreeBytes];
RateLimit gRingNullLines{10};

RateLimit gControlLines{10};
RateLimit gReturnLines{10};
RateLimit gIndexLines{10};

// upcore's own copy of what it wrote into a downlink queue's control block: the depth (_ment;
// 0 while this process has not attached the queue) and the write index as last published
// (_inpo); the base is always the queue's own elements, right behind the control block. Core 2
// can write every word of the block, so upcore never takes these three back from it.
struct OwnQueue {
  std::uint32_t depth = 0;
  std::uint32_t inpo = 0;
};

// Where the queues of a UE area lie (the two SRBs, then QCI 1 to 9, a second area after the
// first for QCI 1, 5 and 9) and how deep each one is.
struct QueueAt {
  std::uint32_t offset, depth;
};
constexpr unsigned kQueuesPerUe = 14;
struct QueueLayout {
  QueueAt at[kQueuesPerUe] = {};
  constexpr QueueLayout() {
    unsigned n = 0;
    for (std::uint32_t offset : kDlSrbOffset) at[n++] = {offset, kSrbDlDepth};
    for (unsigned qci = 1; qci <= 9; ++qci) {
      const QciGeometry& g = kQciTable[qci];
      at[n++] = {g.dlOffset[0], g.dlDepth};
      if (g.twoBearers) at[n++] = {g.dlOffset[1], g.dlDepth};
    }
  }
};
constexpr QueueLayout kLayout;
static_assert(kLayout.at[kQueuesPerUe - 1].offset == kQciTable[9].dlOffset[1], "every queue of an area listed");
OwnQueue gOwnQueues[64 * kQueuesPerUe];

// The own copy of queue `q`, null when `q` is no queue of DL_SDU_RQ_ALL_UES.
OwnQueue* ownOf(const unsigned char* q) {
  const std::uint64_t block = toAddr(gptrShmDlSDURQ_C1_C2), at = toAddr(q);
  if (gptrShmDlSDURQ_C1_C2 == nullptr || at < block || at - block >= kDlBlockBytes) return nullptr;
  const auto ue = static_cast<unsigned>((at - block) / kDlUeAreaBytes);
  const auto offset = static_cast<std::uint32_t>((at - block) % kDlUeAreaBytes);
  for (unsigned i = 0; i < kQueuesPerUe; ++i)
    if (kLayout.at[i].offset == offset) return &gOwnQueues[ue * kQueuesPerUe + i];
  return nullptr;
}

// What a DlPublishBatch of this thread holds back for one queue: its write index, put tries
// and bytes not yet stored in the control block.
struct HeldQueue {
  unsigned char* q;
  OwnQueue* own;
  std::uint32_t inpo, tries, bytes;
};
constexpr unsigned kHeldQueues = 16;
struct HeldPublication {
  bool active = false;
  unsigned count = 0;
  HeldQueue queues[kHeldQueues];
};
thread_local HeldPublication tHeld;

HeldQueue* heldOf(const unsigned char* q) {
  for (unsigned i = 0; i < tHeld.count; ++i)
    if (tHeld.queues[i].q == q) return &tHeld.queues[i];
  return nullptr;
}

// Stores what is held, queue by queue, in the order a single put stores it: try count, then
// _inpo (release: the elements before it are written), then the byte counts.
void publishHeld() {
  for (unsigned i = 0; i < tHeld.count; ++i) {
    HeldQueue& h = tHeld.queues[i];
    storeBe32(h.q + kPutTries, loadBe32(h.q + kPutTries) + h.tries);
    h.own->inpo = h.inpo;
    octeon::storeBe32Release(h.q + kInpo, h.inpo);
    storeBe32(h.q + kByteCountA, loadBe32(h.q + kByteCountA) + h.bytes);
    storeBe32(h.q + kByteCountB, loadBe32(h.q + kByteCountB) + h.bytes);
  }
  tHeld.count = 0;
}

// The held entry of `q` while a batch is active (made on first use), else null.
HeldQueue* holding(unsigned char* q, OwnQueue& own) {
  if (!tHeld.active) return nullptr;
  if (HeldQueue* h = heldOf(q)) return h;
  if (tHeld.count == kHeldQueues) publishHeld();
  tHeld.queues[tHeld.count] = {q, &own, own.inpo, 0, 0};
  return &tHeld.queues[tHeld.count++];
}

// The write index as this thread sees it: upcore's own, with what its batch holds back.
std::uint32_t inpo(const unsigned char* q, const OwnQueue& own) {
  if (tHeld.active)
    if (const HeldQueue* h = heldOf(q)) return h->inpo;
  return own.inpo;
}
std::uint32_t outp(const unsigned char* q) { return octeon::loadBe32Acquire(q + kOutp); }
std::uint32_t discardWord(const unsigned char* q) { return octeon::loadBe32Acquire(q + kDiscard); }
unsigned char* element(unsigned char* q, std::uint32_t i) { return q + kControlBytes + kElementBytes * i; }
bool full(const unsigned char* q, const OwnQueue& own) { return (inpo(q, own) + 1) % own.depth == outp(q); }

// True when the control block of `q` still holds the geometry and write index upcore wrote
// there (`own`); else said, ending with `outcome`, and counted. Within a batch the block holds
// the write index of the last publication, which is the own one.
bool controlAsWritten(const unsigned char* q, const OwnQueue& own, const char* outcome) {
  const std::uint32_t depth = loadBe32(q + kMent), written = loadBe32(q + kInpo);
  const std::uint64_t base = loadBe64(q + kBase);
  if (depth == own.depth && base == toAddr(q + kControlBytes) && written == own.inpo) return true;
  printLimited(gControlLines,
               "DL SDU queue %p: control block overwritten (_ment %u, _base 0x%llx, _inpo %u; upcore wrote %u, %p, %u): %s\n",
               static_cast<const void*>(q), depth, static_cast<unsigned long long>(base), written, own.depth,
               static_cast<const void*>(q + kControlBytes), own.inpo, outcome);
  rlcCount(kRlcDlQueueControlRefused);
  return false;
}

// The own copy of `q` when this process attached the queue, else null.
OwnQueue* attachedCopy(const unsigned char* q) {
  OwnQueue* own = ownOf(q);
  return own != nullptr && own->depth != 0 ? own : nullptr;
}

// The own copy of `q` when the queue may be put to: upcore attached it and its control block
// holds what upcore wrote. Core 2 reads the elements by those words, so a queue whose words
// were overwritten is not put to (said and counted): no PDU goes where core 2 would not find it.
OwnQueue* puttable(const unsigned char* q) {
  OwnQueue* own = attachedCopy(q);
  if (own == nullptr) {
    printLimited(gControlLines, "DL SDU queue %p is no queue upcore attached: not used\n", static_cast<const void*>(q));
    rlcCount(kRlcDlQueueControlRefused);
    return nullptr;
  }
  if (!controlAsWritten(q, *own, "not used")) return nullptr;
  // Core 2's read index outside the elements would never meet the write index: the queue would
  // never be full, and puts would go over PDUs core 2 has not read.
  const std::uint32_t read = outp(q);
  if (read < own->depth) return own;
  printLimited(gIndexLines, "DL SDU queue %p: read index %u outside its %u elements: not used\n", static_cast<const void*>(q),
               read, own->depth);
  rlcCount(kRlcDlQueueIndexRefused);
  return nullptr;
}

void initControl(unsigned char* q, std::uint32_t depth) {
  publishHeld();
  if (OwnQueue* own = ownOf(q)) *own = {depth, 0};
  storeBe32(q + kInpo, 0);
  storeBe32(q + kOutp, 0);
  storeBe32(q + kByteCountA, 0);
  storeBe32(q + kByteCountB, 0);
  storeBe32(q + 32, 0);
  std::memset(q + kPutTries, 0, kControlBytes - kPutTries);
  storeBe64(q + kBase, toAddr(q + kControlBytes));
  storeBe32(q + kEsiz, kElementBytes);
  storeBe32(q + kMent, depth);
  octeon::storeBe32Release(q + kDiscard, kIdle);
}

// The buffers the main task keeps for its next downlink takes (see fn_ReleaseTxSduBufferpool),
// last kept first taken, with the pool they belong to: buffers kept from a pool that is no
// longer RLC_SDU_POOL (a new start of PDCP) are forgotten, not touched.
struct KeptBuffers {
  unsigned char* pool = nullptr;
  unsigned count = 0;
  unsigned char* buffers[kKeptSduBuffers];
};
KeptBuffers gKept;

KeptBuffers& kept() {
  if (gKept.pool != rlc_sdu_pool) {
    gKept.pool = rlc_sdu_pool;
    gKept.count = 0;
  }
  return gKept;
}

// upcore's own record of the RLC_SDU_POOL buffers it handed to core 2: a bit per node, set when
// the buffer goes into a queue element, cleared when it comes back (core 2's return, or the
// emptying of its queue). The pool's taken rule reads nodes core 2 writes too and cannot tell
// a buffer core 2 holds from one upcore took for itself (a receive slot's, one kept for the
// next PDUs, one handed out again after its return): only a buffer marked here comes back.
// With the bit, the element it went into (its queue and index): a marked buffer whose element
// is still queued is one handed out again after its return, or not read yet, so a return of
// it is held (see gHeldReturns) until core 2 has read that element. The pool's geometry is
// copied when the record is made, from a descriptor found whole or built by this process.
constexpr std::uint32_t kNoElement = 0xFFFFFFFFu;
constexpr unsigned kElementBits = 11;  // the deepest queue holds 2,048 elements
static_assert(kQciTable[9].dlDepth <= (1u << kElementBits), "element index fits");
struct HandedBuffers {
  const unsigned char* pool = nullptr;
  std::uint64_t start = 0, stride = 0;
  std::uint32_t total = 0;
  std::uint64_t* bits = nullptr;
  std::uint32_t* element = nullptr;  // own queue number << kElementBits | element index
};
HandedBuffers gHanded;

// Returns of marked buffers whose element was still queued when they came: core 2 may give a
// buffer back before it moves its read index past the element, and a second return of a buffer
// handed out again must not take it from its new element. Each is looked at again at the next
// drain; one that finds no room here is refused.
constexpr unsigned kHeldReturns = 256;
struct HeldReturns {
  unsigned count = 0;
  unsigned char* buffers[kHeldReturns];
};
HeldReturns gHeldReturns;

void dropHandedRecord() {
  delete[] gHanded.bits;
  delete[] gHanded.element;
  gHanded = HandedBuffers{};
  gHeldReturns.count = 0;
}

// Makes the record for rlc_sdu_pool. At a start upcore holds no buffer of its own, so every one
// the pool counts as taken is core 2's to give back: queued by an earlier upcore, in core 2's
// hands, or on the return ring. False (line) when the record has no memory: nothing is marked.
bool makeHandedRecord() {
  dropHandedRecord();
  gHanded.pool = rlc_sdu_pool;
  if (rlc_sdu_pool == nullptr) return true;
  const std::uint32_t total = loadBe32(rlc_sdu_pool + pool::kTotal);
  gHanded.bits = new (std::nothrow) std::uint64_t[total / 64 + 1]();
  gHanded.element = new (std::nothrow) std::uint32_t[total + 1];
  if (gHanded.bits == nullptr || gHanded.element == nullptr) {
    print("RLC_SDU_POOL: no memory for the record of the %u buffers handed to core 2\n", total);
    dropHandedRecord();
    gHanded.pool = rlc_sdu_pool;
    return false;
  }
  gHanded.start = loadBe64(rlc_sdu_pool + pool::kStart);
  gHanded.stride = std::uint64_t{loadBe32(rlc_sdu_pool + pool::kBufferSize)} + pool::kNodeHead;
  gHanded.total = total;
  for (std::uint32_t i = 0; i < total; ++i) {
    gHanded.element[i] = kNoElement;
    if (isTakenBuffer(rlc_sdu_pool, toPtr(gHanded.start + i * gHanded.stride + pool::kNodeHead)))
      gHanded.bits[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  return true;
}

HandedBuffers& handed() {
  if (gHanded.pool != rlc_sdu_pool) (void)makeHandedRecord();
  return gHanded;
}

// The node index of `buffer` in the record's pool; false when it is no buffer start of it.
bool handedIndex(const HandedBuffers& h, const unsigned char* buffer, std::uint32_t& index) {
  const std::uint64_t address = toAddr(buffer);
  if (h.total == 0 || address < h.start + pool::kNodeHead) return false;
  const std::uint64_t offset = address - h.start - pool::kNodeHead, node = offset / h.stride;
  if (node * h.stride != offset || node >= h.total) return false;
  index = static_cast<std::uint32_t>(node);
  return true;
}

bool marked(const HandedBuffers& h, std::uint32_t i) { return (h.bits[i / 64] & (std::uint64_t{1} << (i % 64))) != 0; }

// Marks `buffer` as handed to core 2 in element `at` of the queue whose own copy is `own`.
void markHanded(const unsigned char* buffer, const OwnQueue& own, std::uint32_t at) {
  HandedBuffers& h = handed();
  std::uint32_t i = 0;
  if (!handedIndex(h, buffer, i)) return;
  h.bits[i / 64] |= std::uint64_t{1} << (i % 64);
  h.element[i] = static_cast<std::uint32_t>(&own - gOwnQueues) << kElementBits | at;
}

// Whether element `where` of the record still holds `buffer` queued for core 2 (between its
// read index and upcore's own write index).
bool stillQueued(std::uint32_t where, const unsigned char* buffer) {
  if (where == kNoElement) return false;
  const unsigned number = where >> kElementBits;
  const std::uint32_t at = where & ((1u << kElementBits) - 1);
  const OwnQueue& own = gOwnQueues[number];
  if (own.depth == 0 || at >= own.depth) return false;
  unsigned char* q = gptrShmDlSDURQ_C1_C2 + std::uint64_t{number / kQueuesPerUe} * kDlUeAreaBytes +
                     kLayout.at[number % kQueuesPerUe].offset;
  const std::uint32_t m = own.depth, from = outp(q) & (m - 1), to = inpo(q, own);
  if ((at + m - from) % m >= (to + m - from) % m) return false;
  return loadBe64(element(q, at) + kSduBuf) == toAddr(buffer);
}

enum class Return { kTaken, kHeld, kRefused };

// Core 2's return of `buffer`: taken back (its mark cleared) when upcore handed it to core 2
// and core 2 has read its element; held while that element is still queued; else refused.
Return core2Return(const unsigned char* buffer) {
  HandedBuffers& h = handed();
  std::uint32_t i = 0;
  if (!handedIndex(h, buffer, i) || !marked(h, i)) return Return::kRefused;
  if (stillQueued(h.element[i], buffer)) return Return::kHeld;
  h.bits[i / 64] &= ~(std::uint64_t{1} << (i % 64));
  return Return::kTaken;
}

void sayRefusedReturn(const unsigned char* buffer, const char* why) {
  printLimited(gReturnLines, "Refused return of a buffer %s retbuf=%p\n", why, static_cast<const void*>(buffer));
  rlcCount(kRlcDlReturnRefused);
}

// The emptying of a queue takes back the buffer of one of its elements: true when upcore
// handed it to core 2 and has not had it back; else said and counted, the buffer left as it
// is (it is upcore's own, or back already, or none of the pool).
bool takeBackQueued(const unsigned char* buffer) {
  HandedBuffers& h = handed();
  std::uint32_t i = 0;
  if (!handedIndex(h, buffer, i) || !marked(h, i)) {
    sayRefusedReturn(buffer, "upcore did not hand to core 2");
    return false;
  }
  h.bits[i / 64] &= ~(std::uint64_t{1} << (i % 64));
  return true;
}

// A buffer taken back from core 2, kept for the main task's next downlink takes (`keep`, when
// there is room and the pool counts it as taken), else given back to the pool.
void keepOrFree(unsigned char* buffer, bool keep) {
  KeptBuffers& k = kept();
  if (keep && k.count < kKeptSduBuffers && isTakenBuffer(k.pool, buffer)) {
    k.buffers[k.count++] = buffer;
    return;
  }
  free_fixed_size_buf(rlc_sdu_pool, buffer);
}

// One buffer core 2 handed back (`held`: one held before, looked at again). True when it is
// held (again).
bool onCore2Return(unsigned char* buffer, bool keep, bool held) {
  switch (core2Return(buffer)) {
    case Return::kTaken:
      keepOrFree(buffer, keep);
      return false;
    case Return::kHeld:
      if (held) return true;
      if (gHeldReturns.count < kHeldReturns) {
        gHeldReturns.buffers[gHeldReturns.count++] = buffer;
        return true;
      }
      sayRefusedReturn(buffer, "still queued for core 2");
      return false;
    case Return::kRefused:
      break;
  }
  sayRefusedReturn(buffer, "upcore did not hand to core 2");
  return false;
}

// The returns held before, in their order: those whose element core 2 has read since are taken.
void lookAgainAtHeldReturns(bool keep) {
  unsigned left = 0;
  for (unsigned i = 0; i < gHeldReturns.count; ++i)
    if (onCore2Return(gHeldReturns.buffers[i], keep, true)) gHeldReturns.buffers[left++] = gHeldReturns.buffers[i];
  gHeldReturns.count = left;
}

void keepOrFreeReturned(unsigned char* buffer) { (void)onCore2Return(buffer, true, false); }
void freeReturned(unsigned char* buffer) { (void)onCore2Return(buffer, false, false); }

void freeUplinkPdu(unsigned char* buffer) { free_fixed_size_buf(rlc_pdu_pool, buffer); }

void countPutTry(unsigned char* q, OwnQueue& own) {
  if (HeldQueue* h = holding(q, own)) {
    ++h->tries;
    return;
  }
  storeBe32(q + kPutTries, loadBe32(q + kPutTries) + 1);
}

// Writes the element of `buffer` (holding the PDU) and publishes it, counting the put try.
//
// Core 2 spins on the control block, so every upcore write to it costs a transfer of its cache
// line: the control-block writes (try count, _inpo, byte counts) come together, after the
// buffer and element are written, so the line moves once per PDU, not three times. The
// element's place and the next write index come from upcore's own copy, never from the block.
void publishBuffer(unsigned char* q, OwnQueue& own, std::uint16_t sn, std::uint16_t length, std::uint8_t cnfReq,
                   unsigned char* buffer) {
  std::uint32_t in = inpo(q, own);
  unsigned char* e = element(q, in);
  std::memset(e, 0, kElementBytes);
  storeBe16(e + kSduSn, sn);
  storeBe16(e + kSduLen, length);
  e[kCnfReq] = cnfReq;
  storeBe64(e + kSduBuf, toAddr(buffer));
  markHanded(buffer, own, in);
  if (HeldQueue* h = holding(q, own)) {
    ++h->tries;
    h->inpo = (in + 1) % own.depth;
    h->bytes += length;
    return;
  }
  countPutTry(q, own);
  own.inpo = (in + 1) % own.depth;
  octeon::storeBe32Release(q + kInpo, own.inpo);
  storeBe32(q + kByteCountA, loadBe32(q + kByteCountA) + length);
  storeBe32(q + kByteCountB, loadBe32(q + kByteCountB) + length);
}

// Copies the PDU into a fresh pool buffer and publishes it. False (nothing published, the try
// counted) when no buffer is left.
bool publish(unsigned char* q, OwnQueue& own, std::uint16_t sn, std::uint16_t length, std::uint8_t cnfReq,
             const std::uint8_t* pdu) {
  unsigned char* buffer = takeDlSduBuffer();
  if (buffer == nullptr) {
    countPutTry(q, own);
    return false;
  }
  std::memcpy(buffer, pdu, length);
  publishBuffer(q, own, sn, length, cnfReq, buffer);
  return true;
}

// Takes up to `limit` buffers off a return ring, each handed to `take`.
void drainRing(unsigned char* ring, std::uint32_t mask, unsigned limit, void (*take)(unsigned char*), const char* nullLine,
               unsigned& done) {
  const std::uint32_t first = loadBe32(ring + 4);
  std::uint32_t read = first;
  std::uint32_t write = octeon::loadBe32Acquire(ring);
  while ((read & mask) != (write & mask) && done < limit) {
    unsigned char* entry = ring + 8 + 8 * (read & mask);
    std::uint64_t buffer = loadBe64(entry);
    if (buffer != 0) {
      take(toPtr(buffer));
    } else {
      printLimited(gRingNullLines, "%s", nullLine);
    }
    storeBe64(entry, 0);
    read = (read + 1) & mask;
    ++done;
  }
  // The read index shares its cache line with the write index the producer writes: stored
  // once for the entries of this call (after them), so the line moves once, not per entry.
  if (read != first) octeon::storeBe32Release(ring + 4, read);
}

}  // namespace

void pdcp_init_shm_C1_C2_buffpollfree() {
  gptrrlc_sdu_buffpool_free = findOrCreateBlock("RLC_SDU_POOL_FREE", kSduFreeBytes, true, "pdcp_shm_proc", __func__, __LINE__);
  print(gptrrlc_sdu_buffpool_free != nullptr ? "SHM Create Successful for Bpool free : shmem_c1_c2 "
                                             : "SHM Create Error for bpool free : shmem_c1_c2 ");
}

void pdcp_init_shm_C1_DlUL_Rlcrxbuffpollfree() {
  print("\nREM MEM at FREE POOL creation: %ld\n", static_cast<long>(cvmx_bootmem_available_mem(0)));
  std::memset(gDeferredPduFree, 0, sizeof gDeferredPduFree);
  gptrrlcrx_pdu_buffpool_free = gDeferredPduFree;
  print("SHM Create Successful for Bpool free PDU POOL FREE : shmem_c1_dlul_rlcrx ");
}

int fn_pdcp_rlc_init_C1_C2_shm_v2() {
  if (pdcpLevel2()) {
    print("[RLC] sizeof (DL_SDU_RQ_ALL_UES) is %lu vs %lu \n", static_cast<unsigned long>(kDlBlockBytes),
          static_cast<unsigned long>(kDlBlockBytes));
    print("[RLC] sizeof (UL_RLC_PDURQ_ALL_UES) is %lu vs %lu \n", static_cast<unsigned long>(kUlBlockBytes),
          static_cast<unsigned long>(kUlBlockBytes));
  }
  struct Want {
    const char* name;
    std::uint32_t bytes;
    unsigned char** into;
  };
  for (Want w : {Want{"DL_SDU_RQ_ALL_UES", kDlBlockBytes, &gptrShmDlSDURQ_C1_C2},
                 Want{"UL_PDU_RQ_ALL_UES", kUlBlockBytes, &gptrShmUlPDURQ_C2_C1}}) {
    bool created = false;
    *w.into = findOrCreateBlock(w.name, w.bytes, true, "pdcp_shm_proc", __func__, __LINE__, &created);
    if (w.into == &gptrShmDlSDURQ_C1_C2)
      for (OwnQueue& own : gOwnQueues) own = OwnQueue{};  // this process has attached none of them yet
    if (*w.into == nullptr) {
      print("[RLC]SHM Create Error : %s", w.name);
      return -1;
    }
    if (pdcpLevel2()) print(created ? "[RLC]SHM Create Successful : %s" : "[RLC]SHM Open Successful : %s", w.name);
  }
  return 0;
}

unsigned char* dlAttach(std::uint16_t ueIndex, std::uint16_t qci, std::uint8_t rbId) {
  if (gptrShmDlSDURQ_C1_C2 == nullptr) {
    print("[RLC]gptrShmDlSDURQ_C1_C2 : NULL Critical ERR");
    return nullptr;
  }
  if (ueIndex >= 64) return nullptr;
  unsigned char* area = gptrShmDlSDURQ_C1_C2 + std::uint64_t{ueIndex} * kDlUeAreaBytes;
  if (qci == 0) {
    unsigned char* q = area + kDlSrbOffset[rbId == 1 ? 0 : 1];
    if (pdcpLevel2()) print("SHM Create Successful : DL_RLC_SDU_RQ_QCI_SRB [ue_id=%d] [rb_id=%d] \n", ueIndex, rbId);
    initControl(q, kSrbDlDepth);
    return q;
  }
  if (!validQci(qci)) {
    print("Shm create failure :  Unsupported QCI = %d\n", qci);
    return nullptr;
  }
  const QciGeometry& g = kQciTable[qci];
  unsigned char* q = area + g.dlOffset[0];
  if (g.twoBearers) {
    std::uint32_t bytes = dlQueueBytes(g.dlDepth);
    unsigned char* second = area + g.dlOffset[1];
    if (q[bytes] == 0) {
      q[bytes] = 1;
    } else if (second[bytes] == 0) {
      q = second;
      q[bytes] = 1;
    } else {
      print("SHM Create QCI %d Error: DL_RLC_SDU_RQ_QCI_%d [ue_id=%d] [rb_id=%d] \n", qci, qci, ueIndex, rbId);
      return nullptr;
    }
    if (pdcpLevel2()) print(q == second ? "Second Bearer of QCI %d " : "First Bearer of QCI %d ", qci);
  }
  if (pdcpLevel2()) print("SHM Create Successful : DL_RLC_SDU_RQ_QCI_%d [ue_id=%d] [rb_id=%d] \n", qci, ueIndex, rbId);
  initControl(q, g.dlDepth);
  return q;
}

namespace {

// The checks of a DRB put, counted as dlPutDrb says. The queue's own copy when the PDU may be
// queued, else null.
OwnQueue* drbPutAllowed(unsigned char* q, std::uint16_t qci, bool um, std::uint16_t length) {
  if (!validQci(qci)) {
    print("DL Data Put Failure :  Unsupported QCI = %d\n", qci);
    pdcpCount(kDlFailed);
    return nullptr;
  }
  if (length > kMaxPduBytes || length == 0) {
    print(qci <= 4 ? "DL Data lenth is longer than QCI%d. Length = %d\n" : "DL Data lenth is larger than QCI%d. Length = %d\n",
          qci, length);
    pdcpCount(kDlFailed);
    return nullptr;
  }
  OwnQueue* own = puttable(q);
  if (own == nullptr) {
    pdcpCount(kDlFailed);
    return nullptr;
  }
  if (discardWord(q) != kIdle) {
    if (pdcpLevel2()) print("DL Data Put Failure : TX QUE is Full , ON discard procedure ");
    pdcpCount(kDlFailed);
    return nullptr;
  }
  if (full(q, *own)) {
    countPutTry(q, *own);
    pdcpCount(kDlFailed);
    rlcCount(um ? kRlcUmDlFull : kRlcAmDlFull);
    return nullptr;
  }
  return own;
}

}  // namespace

int dlPutDrb(unsigned char* q, std::uint16_t qci, bool um, bool cnfReq, std::uint16_t sn, std::uint16_t length,
             const std::uint8_t* pdu) {
  OwnQueue* own = drbPutAllowed(q, qci, um, length);
  if (own == nullptr || !publish(q, *own, sn, length, cnfReq ? 1 : 0, pdu)) return -1;
  rlcCount(um ? kRlcUmDlPut : kRlcAmDlPut);
  return 0;
}

int dlPutDrbBuffer(unsigned char* q, std::uint16_t qci, bool um, bool cnfReq, std::uint16_t sn, std::uint16_t length,
                   unsigned char* buffer) {
  OwnQueue* own = drbPutAllowed(q, qci, um, length);
  if (own == nullptr) return -1;
  publishBuffer(q, *own, sn, length, cnfReq ? 1 : 0, buffer);
  rlcCount(um ? kRlcUmDlPut : kRlcAmDlPut);
  return 0;
}

int dlPutSrb(unsigned char* q, std::uint16_t length, const std::uint8_t* pdu) {
  if (length > kMaxPduBytes || length == 0) {
    print("DL Data lenth is too long. Length = %d\n", length);
    pdcpCount(kDlFailed);
    return -1;
  }
  OwnQueue* own = puttable(q);
  if (own == nullptr) {
    pdcpCount(kDlFailed);
    return -1;
  }
  if (discardWord(q) != kIdle) {
    if (pdcpLevel2()) print("DL Data Put Failure : TX QUE is Full , ON discard procedure ");
    pdcpCount(kDlStorageFull);
    return -1;
  }
  if (full(q, *own)) {
    countPutTry(q, *own);
    if (pdcpLevel2()) print("TX QUE is full. PDCP SDU(SRB) is discarded!!");
    pdcpCount(kDlStorageFull);
    return -1;
  }
  if (!publish(q, *own, 0, length, 0, pdu)) return -1;
  pdcpCount(kDlPduToQueue);
  pdcpCount(kDlPduBytesToQueue, length);
  rlcCount(kRlcAmDlPut);
  return 0;
}

int dlDiscardSn(unsigned char* q, std::uint16_t sn) {
  const OwnQueue* own = attachedCopy(q);
  if (own == nullptr) return 0;
  const std::uint32_t m = own->depth;
  // The read index is core 2's word: one past the elements would make the walk mark bytes
  // beyond the queue (and never meet the write index, upcore's own).
  const std::uint32_t from = outp(q), to = inpo(q, *own);
  if (from >= m || to >= m) {
    printLimited(gIndexLines, "DL SDU queue %p: read index %u, write index %u outside its %u elements, SN %u not marked\n",
                 static_cast<void*>(q), from, to, m, static_cast<unsigned>(sn));
    rlcCount(kRlcDlQueueIndexRefused);
    return 0;
  }
  for (std::uint32_t i = from; i != to; i = (i + 1) % m) {
    unsigned char* e = element(q, i);
    if (loadBe16(e + kSduSn) == sn) {
      e[kDiscardReq] = 1;
      return 1;
    }
  }
  return 0;
}

bool dlEmpty(unsigned char* q, bool srb, std::uint16_t ueIndex) {
  publishHeld();  // what a batch holds back is queued: emptied with the rest
  std::uint32_t word = discardWord(q);
  if (word != kIdle && word != kIdleAtRelease) {
    print(srb ? "DL SDU SRB Queue is not in sync between PDCP and RLC during Release  for UEID = %d\n"
              : "DL SDU DRB Queue is not in sync between PDCP and RLC during Release  for UEID = %d\n",
          ueIndex);
    print(srb ? "DL SDU SRB Queue else PQheadptr->_discard_n_outp = %u \n" : "DL SDU DRB else Queue is  %u \n", word);
    return false;
  }
  // The walk goes by upcore's own depth and write index over the queue's own elements: what
  // core 2 may have written into the block neither stops it nor leads it elsewhere. Only
  // buffers upcore handed to core 2 and has not had back are taken back.
  if (OwnQueue* own = attachedCopy(q)) {
    (void)controlAsWritten(q, *own, "emptied by upcore's own copy");
    const std::uint32_t m = own->depth;
    for (std::uint32_t i = outp(q) & (m - 1); i != own->inpo; i = (i + 1) & (m - 1)) {
      unsigned char* e = element(q, i);
      std::uint64_t buffer = loadBe64(e + kSduBuf);
      if (buffer != 0) {
        if (takeBackQueued(toPtr(buffer))) free_fixed_size_buf(rlc_sdu_pool, toPtr(buffer));
        storeBe64(e + kSduBuf, 0);
      }
    }
    own->inpo = 0;
  }
  storeBe32(q + kInpo, 0);
  storeBe32(q + kOutp, 0);
  std::memset(q + kByteCountA, 0, 12);
  octeon::storeBe32Release(q + kDiscard, kIdle);
  return true;
}

void dlDetachArea(unsigned char* q, std::uint16_t qci) {
  if (q == nullptr || !validQci(qci) || !kQciTable[qci].twoBearers) return;
  q[dlQueueBytes(kQciTable[qci].dlDepth)] = 0;
}

unsigned dlReclaimAll() {
  if (gptrShmDlSDURQ_C1_C2 == nullptr) return 0;
  unsigned marks = 0;
  // A queue is emptied only where its control block is one dlAttach wrote (its table depth,
  // its own elements, a write index inside them): what an area never attached holds is no
  // buffer of the pool. The earlier upcore's write index is taken as this one's own for the
  // walk; the queue is this process's to attach again afterwards.
  auto reclaim = [&marks](unsigned char* q, std::uint32_t depth, bool marked, bool srb, std::uint16_t ue) {
    const std::uint32_t written = loadBe32(q + kInpo);
    if (loadBe32(q + kMent) == depth && loadBe64(q + kBase) == toAddr(q + kControlBytes)) {
      OwnQueue* own = ownOf(q);
      if (written < depth) {
        *own = {depth, written};
        (void)dlEmpty(q, srb, ue);
      } else {
        printLimited(gIndexLines, "DL SDU queue %p of UE %u: write index %u outside its %u elements: not emptied\n",
                     static_cast<void*>(q), static_cast<unsigned>(ue), written, depth);
        rlcCount(kRlcDlQueueIndexRefused);
      }
      *own = OwnQueue{};
    }
    unsigned char* mark = q + dlQueueBytes(depth);
    if (marked && *mark != 0) {
      *mark = 0;
      ++marks;
    }
  };
  for (std::uint16_t ue = 0; ue < 64; ++ue) {
    unsigned char* area = gptrShmDlSDURQ_C1_C2 + std::uint64_t{ue} * kDlUeAreaBytes;
    for (std::uint32_t offset : kDlSrbOffset) reclaim(area + offset, kSrbDlDepth, false, true, ue);
    for (unsigned qci = 1; qci <= 9; ++qci) {
      const QciGeometry& g = kQciTable[qci];
      reclaim(area + g.dlOffset[0], g.dlDepth, g.twoBearers, false, ue);
      if (g.twoBearers) reclaim(area + g.dlOffset[1], g.dlDepth, true, false, ue);
    }
  }
  return marks;
}

bool dlAdmits(const unsigned char* q) {
  const OwnQueue* own = attachedCopy(q);
  if (own == nullptr || discardWord(q) != kIdle) return false;
  const std::uint32_t m = own->depth;
  std::uint32_t used = (inpo(q, *own) + m - outp(q)) % m;
  std::uint32_t freeSlots = m - 1 - used;
  return freeSlots > 15;
}

bool dlIsEmpty(const unsigned char* q) {
  const OwnQueue* own = attachedCopy(q);
  return own == nullptr || inpo(q, *own) == outp(q);
}


unsigned fn_ReleaseTxSduBufferpool(unsigned limit, bool keep) {
  unsigned done = 0;
  if (gptrrlc_sdu_buffpool_free != nullptr) {
    (void)handed();
    if (gHeldReturns.count != 0) lookAgainAtHeldReturns(keep);
    drainRing(gptrrlc_sdu_buffpool_free, kSduFreeEntries - 1, limit, keep ? keepOrFreeReturned : freeReturned,
              "[RLC_SDU] NULL Pointer During Deletion of RLC SDU \n ", done);
  }
  if (!keep) giveBackKeptSduBuffers();
  return done;
}

DlPublishBatch::DlPublishBatch() : active_(!tHeld.active) { tHeld.active = true; }

DlPublishBatch::~DlPublishBatch() {
  if (!active_) return;
  publishHeld();
  tHeld.active = false;
}

unsigned char* takeDlSduBuffer() {
  (void)handed();  // the record of a new pool is made before upcore takes from it
  KeptBuffers& k = kept();
  if (k.count > 0) return k.buffers[--k.count];
  return alloc_fixed_size_buf(rlc_sdu_pool);
}

unsigned dlSduBuffersKept() { return kept().count; }

void forgetKeptSduBuffers() {
  gKept.pool = rlc_sdu_pool;
  gKept.count = 0;
}

bool startHandedSduRecord() { return makeHandedRecord(); }

bool handedToCore2(const unsigned char* buffer) {
  const HandedBuffers& h = handed();
  std::uint32_t i = 0;
  return handedIndex(h, buffer, i) && marked(h, i);
}

unsigned heldSduReturns() { return gHeldReturns.count; }

std::uint32_t handedSduBuffers() {
  const HandedBuffers& h = handed();
  std::uint32_t n = 0;
  for (std::uint32_t w = 0; h.bits != nullptr && w <= h.total / 64; ++w) n += static_cast<std::uint32_t>(__builtin_popcountll(h.bits[w]));
  return n;
}

void giveBackKeptSduBuffers() {
  KeptBuffers& k = kept();
  for (unsigned i = 0; i < k.count; ++i) free_fixed_size_buf(k.pool, k.buffers[i]);
  k.count = 0;
}

bool pushDeferredPduFree(std::uint64_t buffer) {
  unsigned char* ring = gptrrlcrx_pdu_buffpool_free;
  if (ring == nullptr) return false;
  std::uint32_t write = loadBe32(ring);
  std::uint32_t read = octeon::loadBe32Acquire(ring + 4);
  if (((write + 1) & (kPduFreeEntries - 1)) == (read & (kPduFreeEntries - 1))) {
    print(" CORE1: RLCRx PDU Buffer Index for Free of PDU is Full");
    return false;
  }
  storeBe64(ring + 8 + 8 * (write & (kPduFreeEntries - 1)), buffer);
  octeon::sync();
  octeon::storeBe32Release(ring, (write + 1) & (kPduFreeEntries - 1));
  return true;
}

unsigned fn_ReleaseRxPduBufferpool(unsigned limit) {
  unsigned done = 0;
  if (gptrrlcrx_pdu_buffpool_free != nullptr) {
    drainRing(gptrrlcrx_pdu_buffpool_free, kPduFreeEntries - 1, limit, freeUplinkPdu,
              "[RLC_RM] NULL Pointer During Deletion of RLC Rx PDU \n ", done);
  }
  return done;
}

}  // namespace upcore
