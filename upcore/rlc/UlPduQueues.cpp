#include "upcore/rlc/UlPduQueues.h"

#include <cstring>

#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/Log.h"
#include "upcore/main/QciTable.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/main/Stats.h"
#include "upcore/rlc/RlcDb.h"

namespace upcore {

using namespace ulq;

std::uint16_t UlWorkBuffer::pduLen() const { return loadBe16(bytes + kPduLen); }
std::uint16_t UlWorkBuffer::hdrLen() const { return loadBe16(bytes + kHdrLen); }
std::uint16_t UlWorkBuffer::dataLen() const { return loadBe16(bytes + kDataLen); }
void UlWorkBuffer::clearLengths() { std::memset(bytes + 12, 0, 6); }

namespace {

RateLimit gSlotLines{10};
RateLimit gBaseReadLines{10};
RateLimit gBaseWalkLines{10};

// The queue's slot area, when the slot address core 2 wrote into the header (_base) is it; null
// otherwise (0: a queue core 2 has not set up). Slots are read and cleared only through this,
// so a damaged header never points upcore's reads and writes elsewhere in the arena.
unsigned char* ownSlots(unsigned char* q) {
  return loadBe64(q + kBase) == toAddr(q + kSlots) ? q + kSlots : nullptr;
}

std::uint32_t word(const unsigned char* q, unsigned at) { return octeon::loadBe32Acquire(q + at); }

void advance(unsigned char* q, std::uint32_t out, std::uint32_t ment) {
  q[kFilled + out] = 0;
  q[kSecond + out] = 0;
  octeon::storeBe32Release(q + kOutp, (out + 1) % ment);
}

// A slot that cannot be read is cleared and passed over, so one bad slot never holds up its
// bearer; its buffer (if any) goes back to the pool.
int skipBadSlot(unsigned char* q, unsigned char* slot, std::uint32_t out, std::uint32_t ment, const char* why) {
  std::uint64_t buffer = loadBe64(slot + kPduBuf);
  if (buffer != 0) free_fixed_size_buf(rlc_pdu_pool, toPtr(buffer));
  std::memset(slot, 0, kSlotBytes);
  rlcCount(kRlcSlotWithoutBuffer);
  printLimited(gSlotLines, "[RLC_RM] uplink slot %u skipped: %s\n", out, why);
  advance(q, out, ment);
  return -1;
}

}  // namespace

int takePdu(unsigned char* q, UlWorkBuffer& work, TakePolicy policy) {
  std::uint32_t in = word(q, kInpo), out = word(q, kOutp), ment = word(q, kMent);
  if (policy == TakePolicy::kInSequence) {
    if (!(out < ment && out < kMaxSlots && q[kFilled + out] == 1)) {
      std::memset(work.bytes, 0, 8);
      return -4;
    }
    if (in >= ment) return -3;
  } else {
    if (ment == 0 || ment > kMaxSlots) return -3;
    bool empty = in == out;
    if (policy == TakePolicy::kUntilExpiry) empty = empty || (word(q, kReorderExpiry) % ment) == out;
    if (empty) {
      storeBe32(q + kEmptyCount, loadBe32(q + kEmptyCount) + 1);
      return -2;
    }
    if (in >= ment || out >= ment) return -3;
    if (q[kFilled + out] != 1) {
      if (pdcpLevel2()) {
        print("[RLC_RM] chkQCBRM_Occupy - fn_get_all_genShmPDURQ() s16RE_EST(%d) outptr(%d)\n",
              static_cast<int>(word(q, kReEst)), static_cast<int>(out));
      }
      work.clearLengths();
      advance(q, out, ment);
      return -1;
    }
  }
  if (policy == TakePolicy::kInSequence && in == out) {
    storeBe32(q + kEmptyCount, loadBe32(q + kEmptyCount) + 1);
    return -2;
  }
  unsigned char* slots = ownSlots(q);
  if (slots == nullptr) {
    // Read like a queue of bad geometry: nothing is touched, the bearer's release resets it.
    printLimited(gBaseReadLines, "[RLC_RM] uplink queue %p: slot address %p is not its own slot area, not read\n",
                 static_cast<void*>(q), static_cast<void*>(toPtr(loadBe64(q + kBase))));
    work.clearLengths();
    return -3;
  }
  unsigned char* slot = slots + kSlotBytes * out;
  std::memcpy(work.bytes, slot, 6);
  std::memcpy(work.bytes + 12, slot + kPduLen, 6);
  storeBe32(q + kReadCount, loadBe32(q + kReadCount) + 1);
  std::uint64_t buffer = loadBe64(slot + kPduBuf);
  std::uint16_t length = loadBe16(slot + kPduLen);
  if (buffer == 0) {
    work.clearLengths();
    return skipBadSlot(q, slot, out, ment, "no buffer");
  }
  if (length > kMaxPduBytes) {
    work.clearLengths();
    return skipBadSlot(q, slot, out, ment, "PDU longer than 9422 bytes");
  }
  // The address comes from core 2's slot: only a buffer the pool handed out is read. One the
  // pool would refuse back is never copied; the slot is passed over so the bearer goes on.
  if (!isTakenBuffer(rlc_pdu_pool, toPtr(buffer))) {
    print(policy == TakePolicy::kInSequence ? "RLC PDU free is FAILED" : "RLC PDU FREE FAILED");
    work.clearLengths();
    std::memset(slot, 0, kSlotBytes);
    advance(q, out, ment);
    return -1;
  }
  std::memcpy(work.bytes + kWorkPdu, toPtr(buffer), length);
  free_fixed_size_buf(rlc_pdu_pool, toPtr(buffer));
  std::memset(slot, 0, kSlotBytes);
  advance(q, out, ment);
  return 1;
}

int fn_genShmPDURQ(unsigned char* q, UlWorkBuffer& w) { return takePdu(q, w, TakePolicy::kInSequence); }
int fn_get_all_genShmPDURQ(unsigned char* q, UlWorkBuffer& w) { return takePdu(q, w, TakePolicy::kSkipUnfilled); }
int fn_get_TmrExp_ShmPDURQ(unsigned char* q, UlWorkBuffer& w) { return takePdu(q, w, TakePolicy::kUntilExpiry); }

int fn_clear_ShmPDURQ(unsigned char* q) {
  storeBe32(q + kConfirm, kNone);
  storeBe32(q + kReEst, kNone);
  storeBe32(q + kReorderExpiry, kNone);
  storeBe32(q + kVrR, 0);
  std::memset(q + kFilled, 0, 2 * kMaxSlots);
  storeBe32(q + kInpo, 0);
  octeon::storeBe32Release(q + kOutp, 0);
  return 1;
}

int fn_rlc_get_external_shm_v2(RlcBearer& b, bool isDrb, std::uint8_t* created) {
  if (b.ueIndex >= 64) return -1;
  if (gptrShmUlPDURQ_C2_C1 == nullptr) {
    print("[RLC] gptrShmUlPDURQ_C2_C1 : NULL Critical ERR");
    return -1;
  }
  unsigned char* area = gptrShmUlPDURQ_C2_C1 + std::uint64_t{b.ueIndex} * kUlUeAreaBytes;
  if (!isDrb) {
    b.ptrShmUlPDURQ = area + kUlSrbOffset[b.rbId == 1 ? 0 : 1];
    if (pdcpLevel2()) {
      print("ptrShmUlPDURQ: 0x %p \n", static_cast<void*>(b.ptrShmUlPDURQ));
      print("[RLC_RM]SHM Create Successful : UL_RLC_PDURQ_QCI_SRB [ue_id=%d] [rb_id=%d] \n", b.ueIndex, b.rbId);
    }
  } else {
    if (!validQci(static_cast<unsigned>(b.qci))) {
      print("[RLC_RM]SHM Open Error : UL_RLC_PDURQ_QCI_%d [ue_id=%d] [rb_id=%d] \n", b.qci, b.ueIndex, b.rbId + 2);
      return -1;
    }
    const QciGeometry& g = kQciTable[b.qci];
    unsigned char* q = area + g.ulOffset[0];
    if (g.twoBearers) {
      unsigned char* second = area + g.ulOffset[1];
      if (q[kQueueBytes] == 0) {
        q[kQueueBytes] = 1;
        if (pdcpLevel2()) print(b.qci == 1 ? "UL Firrst Bearer of QCI 1 " : "UL First Bearer of QCI %d ", b.qci);
      } else if (second[kQueueBytes] == 0) {
        q = second;
        q[kQueueBytes] = 1;
        if (pdcpLevel2()) print("UL Second Bearer of QCI %d ", b.qci);
      } else {
        print("SHM Create QCI %d Error: S_UL_PDURQ_UE [ue_id=%d] [rb_id=%d] \n", b.qci, b.ueIndex, b.rbId);
        return -1;
      }
    }
    b.ptrShmUlPDURQ = q;
    if (pdcpLevel2()) {
      print("[RLC_RM]SHM Create Successful : UL_RLC_PDURQ_QCI_%d [ue_id=%d] [rb_id=%d] \n", b.qci, b.ueIndex, b.rbId);
    }
  }
  if (created != nullptr) *created = 0;
  return 0;
}

unsigned ulReleaseQueue(unsigned char* q) {
  unsigned dropped = 0;
  std::uint32_t ment = word(q, kMent);
  std::uint32_t in = word(q, kInpo);
  std::uint32_t out = word(q, kOutp);
  unsigned char* base = ownSlots(q);
  if (base == nullptr && loadBe64(q + kBase) != 0) {
    // The PDUs' buffers cannot be found: they stay out of the pool, the queue is reset.
    printLimited(gBaseWalkLines, "[RLC_RM] uplink queue %p: slot address %p is not its own slot area, not walked, reset\n",
                 static_cast<void*>(q), static_cast<void*>(toPtr(loadBe64(q + kBase))));
    rlcCount(kRlcUlQueueBaseRefused);
  }
  if (ment != 0 && ment <= kMaxSlots && in < ment && out < ment && base != nullptr) {
    for (std::uint32_t i = out; i != in; i = (i + 1) % ment) {
      unsigned char* slot = base + kSlotBytes * i;
      std::uint64_t buffer = loadBe64(slot + kPduBuf);
      if (buffer != 0) {
        pushDeferredPduFree(buffer);
        storeBe64(slot + kPduBuf, 0);
        ++dropped;
      }
    }
  }
  storeBe32(q + kInpo, 0);
  storeBe32(q + kOutp, 0);
  std::memset(q + kFilled, 0, 2 * kMaxSlots);
  storeBe32(q + kVrR, 0);
  storeBe32(q + kConfirm, kNone);
  storeBe32(q + kReEst, kNone);
  storeBe32(q + kReorderExpiry, kNone);
  return dropped;
}

unsigned ulEmptyBearerQueue(const RlcBearer& b, bool atRelease) {
  if (b.ptrShmUlPDURQ == nullptr) return 0;
  unsigned dropped = ulReleaseQueue(b.ptrShmUlPDURQ);
  if (dropped == 0) return 0;
  rlcCount(kRlcUlStalePduDropped, dropped);
  print("UE %u %s %u: %u uplink PDU(s) queued for no bearer of this UE dropped at the bearer's %s\n",
        static_cast<unsigned>(b.ueIndex), b.srb ? "SRB" : "RB", static_cast<unsigned>(b.rbId), dropped,
        atRelease ? "release" : "set-up");
  return dropped;
}

void fn_pdcp_rlc_rel_external_shm(RlcBearer& b, bool isDrb) {
  unsigned char* q = b.ptrShmUlPDURQ;
  (void)ulEmptyBearerQueue(b, true);
  if (!isDrb) return;
  if (validQci(static_cast<unsigned>(b.qci)) && kQciTable[b.qci].twoBearers) {
    if (q == nullptr) {
      print("********************** PDU NULLLLLLLLLLLL************************");
    } else {
      q[kQueueBytes] = 0;
    }
  }
  b.qci = 0;
}

unsigned ulReclaimAll() {
  if (gptrShmUlPDURQ_C2_C1 == nullptr) return 0;
  unsigned marks = 0;
  auto reclaim = [&marks](unsigned char* q, bool marked) {
    ulReleaseQueue(q);
    // A queue holds at most kMaxSlots buffers: they go back to RLC_PDU_POOL before the next
    // queue's fill the deferred ring.
    (void)fn_ReleaseRxPduBufferpool(dlq::kPduFreeEntries);
    if (marked && q[kQueueBytes] != 0) {
      q[kQueueBytes] = 0;
      ++marks;
    }
  };
  for (unsigned ue = 0; ue < 64; ++ue) {
    unsigned char* area = gptrShmUlPDURQ_C2_C1 + std::uint64_t{ue} * kUlUeAreaBytes;
    for (std::uint32_t offset : kUlSrbOffset) reclaim(area + offset, false);
    for (unsigned qci = 1; qci <= 9; ++qci) {
      const QciGeometry& g = kQciTable[qci];
      reclaim(area + g.ulOffset[0], g.twoBearers);
      if (g.twoBearers) reclaim(area + g.ulOffset[1], true);
    }
  }
  return marks;
}

}  // namespace upcore
