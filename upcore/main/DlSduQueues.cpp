#include "upcore/main/DlSduQueues.h"

#include <cstring>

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

std::uint32_t ment(const unsigned char* q) { return loadBe32(q + kMent); }

// What a DlPublishBatch of this thread holds back for one queue: its write index, put tries
// and bytes not yet stored in the control block.
struct HeldQueue {
  unsigned char* q;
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
    octeon::storeBe32Release(h.q + kInpo, h.inpo);
    storeBe32(h.q + kByteCountA, loadBe32(h.q + kByteCountA) + h.bytes);
    storeBe32(h.q + kByteCountB, loadBe32(h.q + kByteCountB) + h.bytes);
  }
  tHeld.count = 0;
}

// The held entry of `q` while a batch is active (made on first use), else null.
HeldQueue* holding(unsigned char* q) {
  if (!tHeld.active) return nullptr;
  if (HeldQueue* h = heldOf(q)) return h;
  if (tHeld.count == kHeldQueues) publishHeld();
  tHeld.queues[tHeld.count] = {q, loadBe32(q + kInpo), 0, 0};
  return &tHeld.queues[tHeld.count++];
}

// The write index as this thread sees it: with what its batch holds back.
std::uint32_t inpo(const unsigned char* q) {
  if (tHeld.active)
    if (const HeldQueue* h = heldOf(q)) return h->inpo;
  return loadBe32(q + kInpo);
}
std::uint32_t outp(const unsigned char* q) { return octeon::loadBe32Acquire(q + kOutp); }
std::uint32_t discardWord(const unsigned char* q) { return octeon::loadBe32Acquire(q + kDiscard); }
unsigned char* element(unsigned char* q, std::uint32_t i) { return toPtr(loadBe64(q + kBase)) + kElementBytes * i; }
bool full(const unsigned char* q) { return ment(q) == 0 || (inpo(q) + 1) % ment(q) == outp(q); }

void initControl(unsigned char* q, std::uint32_t depth) {
  publishHeld();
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
RateLimit gKeptLines{10};
RateLimit gIndexLines{10};

KeptBuffers& kept() {
  if (gKept.pool != rlc_sdu_pool) {
    gKept.pool = rlc_sdu_pool;
    gKept.count = 0;
  }
  return gKept;
}

// Keeps a buffer core 2 handed back, when it is one this pool gave out and there is room.
// True when the buffer is dealt with: kept, or refused with the pool's line as a second return
// of a buffer already kept. False: it goes back to the pool as usual (which checks it).
bool keepReturned(unsigned char* buffer) {
  KeptBuffers& k = kept();
  if (k.count == kKeptSduBuffers || !isTakenBuffer(k.pool, buffer)) return false;
  for (unsigned i = 0; i < k.count; ++i) {
    if (k.buffers[i] == buffer) {
      printLimited(gKeptLines, "Refused free of a buffer not taken from this pool retbuf=%p\n", static_cast<void*>(buffer));
      return true;
    }
  }
  k.buffers[k.count++] = buffer;
  return true;
}

void countPutTry(unsigned char* q) {
  if (HeldQueue* h = holding(q)) {
    ++h->tries;
    return;
  }
  storeBe32(q + kPutTries, loadBe32(q + kPutTries) + 1);
}

// Writes the element of `buffer` (holding the PDU) and publishes it, counting the put try.
//
// Core 2 spins on the control block, so every upcore write to it costs a transfer of its cache
// line: the control-block writes (try count, _inpo, byte counts) come together, after the
// buffer and element are written, so the line moves once per PDU, not three times.
void publishBuffer(unsigned char* q, std::uint16_t sn, std::uint16_t length, std::uint8_t cnfReq, unsigned char* buffer) {
  std::uint32_t in = inpo(q);
  unsigned char* e = element(q, in);
  std::memset(e, 0, kElementBytes);
  storeBe16(e + kSduSn, sn);
  storeBe16(e + kSduLen, length);
  e[kCnfReq] = cnfReq;
  storeBe64(e + kSduBuf, toAddr(buffer));
  if (HeldQueue* h = holding(q)) {
    ++h->tries;
    h->inpo = (in + 1) % ment(q);
    h->bytes += length;
    return;
  }
  countPutTry(q);
  octeon::storeBe32Release(q + kInpo, (in + 1) % ment(q));
  storeBe32(q + kByteCountA, loadBe32(q + kByteCountA) + length);
  storeBe32(q + kByteCountB, loadBe32(q + kByteCountB) + length);
}

// Copies the PDU into a fresh pool buffer and publishes it. False (nothing published, the try
// counted) when no buffer is left.
bool publish(unsigned char* q, std::uint16_t sn, std::uint16_t length, std::uint8_t cnfReq, const std::uint8_t* pdu) {
  unsigned char* buffer = takeDlSduBuffer();
  if (buffer == nullptr) {
    countPutTry(q);
    return false;
  }
  std::memcpy(buffer, pdu, length);
  publishBuffer(q, sn, length, cnfReq, buffer);
  return true;
}

// Takes up to `limit` buffers off a return ring, each kept (`keep`, may be null, says true) or
// given back to `pool`.
void drainRing(unsigned char* ring, std::uint32_t mask, unsigned limit, unsigned char* pool, bool (*keep)(unsigned char*),
               const char* nullLine, unsigned& done) {
  const std::uint32_t first = loadBe32(ring + 4);
  std::uint32_t read = first;
  std::uint32_t write = octeon::loadBe32Acquire(ring);
  while ((read & mask) != (write & mask) && done < limit) {
    unsigned char* entry = ring + 8 + 8 * (read & mask);
    std::uint64_t buffer = loadBe64(entry);
    if (buffer != 0) {
      if (keep == nullptr || !keep(toPtr(buffer))) free_fixed_size_buf(pool, toPtr(buffer));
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

// The checks of a DRB put, counted as dlPutDrb says. True when the PDU may be queued.
bool drbPutAllowed(unsigned char* q, std::uint16_t qci, bool um, std::uint16_t length) {
  if (!validQci(qci)) {
    print("DL Data Put Failure :  Unsupported QCI = %d\n", qci);
    pdcpCount(kDlFailed);
    return false;
  }
  if (length > kMaxPduBytes || length == 0) {
    print(qci <= 4 ? "DL Data lenth is longer than QCI%d. Length = %d\n" : "DL Data lenth is larger than QCI%d. Length = %d\n",
          qci, length);
    pdcpCount(kDlFailed);
    return false;
  }
  if (discardWord(q) != kIdle) {
    if (pdcpLevel2()) print("DL Data Put Failure : TX QUE is Full , ON discard procedure ");
    pdcpCount(kDlFailed);
    return false;
  }
  if (full(q)) {
    countPutTry(q);
    pdcpCount(kDlFailed);
    rlcCount(um ? kRlcUmDlFull : kRlcAmDlFull);
    return false;
  }
  return true;
}

}  // namespace

int dlPutDrb(unsigned char* q, std::uint16_t qci, bool um, bool cnfReq, std::uint16_t sn, std::uint16_t length,
             const std::uint8_t* pdu) {
  if (!drbPutAllowed(q, qci, um, length)) return -1;
  if (!publish(q, sn, length, cnfReq ? 1 : 0, pdu)) return -1;
  rlcCount(um ? kRlcUmDlPut : kRlcAmDlPut);
  return 0;
}

int dlPutDrbBuffer(unsigned char* q, std::uint16_t qci, bool um, bool cnfReq, std::uint16_t sn, std::uint16_t length,
                   unsigned char* buffer) {
  if (!drbPutAllowed(q, qci, um, length)) return -1;
  publishBuffer(q, sn, length, cnfReq ? 1 : 0, buffer);
  rlcCount(um ? kRlcUmDlPut : kRlcAmDlPut);
  return 0;
}

int dlPutSrb(unsigned char* q, std::uint16_t length, const std::uint8_t* pdu) {
  if (length > kMaxPduBytes || length == 0) {
    print("DL Data lenth is too long. Length = %d\n", length);
    pdcpCount(kDlFailed);
    return -1;
  }
  if (discardWord(q) != kIdle) {
    if (pdcpLevel2()) print("DL Data Put Failure : TX QUE is Full , ON discard procedure ");
    pdcpCount(kDlStorageFull);
    return -1;
  }
  if (full(q)) {
    countPutTry(q);
    if (pdcpLevel2()) print("TX QUE is full. PDCP SDU(SRB) is discarded!!");
    pdcpCount(kDlStorageFull);
    return -1;
  }
  if (!publish(q, 0, length, 0, pdu)) return -1;
  pdcpCount(kDlPduToQueue);
  pdcpCount(kDlPduBytesToQueue, length);
  rlcCount(kRlcAmDlPut);
  return 0;
}

int dlDiscardSn(unsigned char* q, std::uint16_t sn) {
  std::uint32_t m = ment(q);
  if (m == 0) return 0;
  // The read index is core 2's word: one past the elements would make the walk mark bytes
  // beyond the queue (and never meet the write index).
  const std::uint32_t from = outp(q), to = inpo(q);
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
  std::uint32_t m = ment(q);
  if (m != 0 && loadBe64(q + kBase) != 0) {
    for (std::uint32_t i = outp(q) & (m - 1); i != (inpo(q) & (m - 1)); i = (i + 1) & (m - 1)) {
      unsigned char* e = element(q, i);
      std::uint64_t buffer = loadBe64(e + kSduBuf);
      if (buffer != 0) {
        free_fixed_size_buf(rlc_sdu_pool, toPtr(buffer));
        storeBe64(e + kSduBuf, 0);
      }
    }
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
  // its own elements): what an area never attached holds is no buffer of the pool.
  auto reclaim = [&marks](unsigned char* q, std::uint32_t depth, bool marked, bool srb, std::uint16_t ue) {
    if (ment(q) == depth && loadBe64(q + kBase) == toAddr(q + kControlBytes)) (void)dlEmpty(q, srb, ue);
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
  std::uint32_t m = ment(q);
  if (m == 0 || discardWord(q) != kIdle) return false;
  std::uint32_t used = (inpo(q) + m - outp(q)) % m;
  std::uint32_t freeSlots = m - 1 - used;
  return freeSlots > 15;
}

bool dlIsEmpty(const unsigned char* q) { return inpo(q) == outp(q); }


unsigned fn_ReleaseTxSduBufferpool(unsigned limit, bool keep) {
  unsigned done = 0;
  if (gptrrlc_sdu_buffpool_free != nullptr) {
    drainRing(gptrrlc_sdu_buffpool_free, kSduFreeEntries - 1, limit, rlc_sdu_pool, keep ? keepReturned : nullptr,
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
  KeptBuffers& k = kept();
  if (k.count > 0) return k.buffers[--k.count];
  return alloc_fixed_size_buf(rlc_sdu_pool);
}

unsigned dlSduBuffersKept() { return kept().count; }

void forgetKeptSduBuffers() {
  gKept.pool = rlc_sdu_pool;
  gKept.count = 0;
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
    drainRing(gptrrlcrx_pdu_buffpool_free, kPduFreeEntries - 1, limit, rlc_pdu_pool, nullptr,
              "[RLC_RM] NULL Pointer During Deletion of RLC Rx PDU \n ", done);
  }
  return done;
}

}  // namespace upcore
