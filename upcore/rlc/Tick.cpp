#include "upcore/rlc/Tick.h"

#include <cstring>

#include "upcore/main/Log.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/main/Stats.h"
#include "upcore/rlc/Reassembly.h"
#include "upcore/rlc/RlcUpper.h"

namespace upcore {

namespace {

using namespace ulq;

RlcUpper* gUpper = nullptr;
RateLimit gNullQueueLines{10};

std::uint32_t controlWord(const unsigned char* q, unsigned at) { return octeon::loadBe32Acquire(q + at); }

int processOne(RlcBearer& b, const UlWorkBuffer& w) {
  if (b.srb) return fn_AmSrbPdu_Rsm(b, w);
  return b.mode == 0 ? fn_AmDrbPdu_Rsm(b, w) : fn_UmDrbPdu_Rsm(b, w);
}

std::uint32_t modulusOf(const RlcBearer& b) { return (!b.srb && b.mode == 1 && b.snBits == 5) ? 32 : 1024; }

// Takes `count` slots with `policy` and reassembles what they hold.
void consume(RlcBearer& b, unsigned char* q, std::uint32_t count, TakePolicy policy) {
  UlWorkBuffer& w = gst_ul_pdu_qf();
  w.clearLengths();
  bool um = !b.srb && b.mode == 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    int got = takePdu(q, w, policy);
    if (got == 1 && w.pduLen() != 0 && (!um || w.dataLen() != 0)) {
      processOne(b, w);
    } else if (um && got != 1) {
      rlcCount(kRlcUmReadNoPdu);
    }
    w.clearLengths();
  }
}

bool queueOrComplain(const RlcBearer& b) {
  if (b.ptrShmUlPDURQ != nullptr) return true;
  if (b.srb) {
    printLimited(gNullQueueLines, "[RLC_RM]p = (QCB_Shm_RM *)pst_RlcSrbInfo->ptrShmUlPDURQ is NULL !!");
  } else {
    printLimited(gNullQueueLines, "[RLC_RM]*#*# p = (QCB_Shm_RM *)pst_RlcDrbInfo->ptrShmUlPDURQ is NULL %u !!\n", b.ueIndex);
  }
  return false;
}

}  // namespace

void setRlcUpper(RlcUpper* upper) { gUpper = upper; }
RlcUpper* rlcUpper() { return gUpper; }

UlWorkBuffer& gst_ul_pdu_qf() {
  static UlWorkBuffer work;
  return work;
}

std::uint32_t rlcDistance(std::uint16_t target, std::uint16_t vrR, std::uint32_t modulus, bool fullWrapWhenEqual) {
  target = static_cast<std::uint16_t>(target % modulus);
  if (target == vrR) return fullWrapWhenEqual ? modulus : 0;
  if (vrR < target) return target - vrR;
  return target + modulus - vrR;
}

void fn_ProcRsmAmSrbPdu(RlcBearer& b, unsigned char* q) {
  consume(b, q, rlcDistance(static_cast<std::uint16_t>(controlWord(q, kVrR)), b.VR_R, 1024, false), TakePolicy::kInSequence);
}
void fn_ProcRsmAmDrbPdu(RlcBearer& b, unsigned char* q) { fn_ProcRsmAmSrbPdu(b, q); }
void fn_ProcRsmUmDrbPdu(RlcBearer& b, unsigned char* q) {
  consume(b, q, rlcDistance(static_cast<std::uint16_t>(controlWord(q, kVrR)), b.VR_R, modulusOf(b), false),
          TakePolicy::kInSequence);
}

void fn_ProcTmrExpUMDrb(RlcBearer& b, unsigned char* q) {
  std::uint32_t expiry = controlWord(q, kReorderExpiry);
  std::uint32_t count = rlcDistance(static_cast<std::uint16_t>(expiry), b.VR_R, modulusOf(b), true);
  if (pdcpLevelSet()) {
    print("[RLC_RM](%d)(D:%d)TmrExp UMD SN:%d \n", b.ueIndex, b.rbId, static_cast<int>(expiry));
    print("[RLC_RM] LOOP   u32NumLoopPDURQ: %d)(u16TmrExpVRR :%d) u16RsmVRR:%d p->s16VRR:%d \n", static_cast<int>(count),
          static_cast<int>(expiry & 0xffff), b.VR_R, static_cast<int>(controlWord(q, kVrR)));
  }
  consume(b, q, count, TakePolicy::kUntilExpiry);
  octeon::storeBe32Release(q + kReorderExpiry, kNone);
}

namespace {

void reEstablish(RlcBearer& b, unsigned char* q) {
  auto target = static_cast<std::uint16_t>(controlWord(q, kReEst));
  if (target % modulusOf(b) != b.VR_R) {
    UlWorkBuffer& w = gst_ul_pdu_qf();
    std::uint32_t count = rlcDistance(target, b.VR_R, modulusOf(b), false);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (fn_get_all_genShmPDURQ(q, w) == 1 && w.pduLen() != 0) processOne(b, w);
      w.clearLengths();
    }
  }
  b.VR_R = 0;
  b.sdu_tq._inpo = b.sdu_tq._outp = b.sdu_tq.total_sz = 0;  // a held partial SDU is dropped
  fn_clear_ShmPDURQ(q);
}

}  // namespace

void fn_ProcReEstSrb(RlcBearer& b, unsigned char* q) { reEstablish(b, q); }
void fn_ProcReEstDrb(RlcBearer& b, unsigned char* q) { reEstablish(b, q); }

void fn_proc_Tti_Notify_Srb(RlcBearer& b) {
  if (!queueOrComplain(b)) return;
  unsigned char* q = b.ptrShmUlPDURQ;
  if (controlWord(q, kReEst) != kNone) {
    fn_ProcReEstSrb(b, q);
    if (pdcpLevelSet()) print("[RLC_RM][ueId;%d] SRB fn_ProcReEstSrb\n", b.ueIndex);
    return;
  }
  fn_ProcRsmAmSrbPdu(b, q);
}

void fn_proc_Tti_Notify_ULDrb(RlcBearer& b) {
  if (!queueOrComplain(b)) return;
  unsigned char* q = b.ptrShmUlPDURQ;
  if (controlWord(q, kReEst) != kNone) {
    fn_ProcReEstDrb(b, q);
  } else if (b.mode == 0) {
    fn_ProcRsmAmDrbPdu(b, q);
  } else if (controlWord(q, kReorderExpiry) == kNone) {
    fn_ProcRsmUmDrbPdu(b, q);
  } else {
    fn_ProcTmrExpUMDrb(b, q);
  }
}

void fn_Rlc_Reassembly_Self_ULNotify() {
  if (pst_ShmRlcMem == nullptr) return;
  for (unsigned u = 0; u < kMaxUes; ++u) {
    UeLock hold(static_cast<std::uint16_t>(u));
    RlcUe& ue = pst_ShmRlcMem[u];
    if (!ue.inUse) continue;
    for (auto& s : ue.srb) {
      if (s.inUse) fn_proc_Tti_Notify_Srb(s);
    }
    for (auto& d : ue.drb) {
      if (d.inUse) fn_proc_Tti_Notify_ULDrb(d);
    }
  }
}

void fn_ProcAmDataCnf(RlcBearer& b, unsigned char* q) {
  std::uint32_t confirm = controlWord(q, kConfirm);
  if (confirm == kNone) return;
  octeon::storeBe32Release(q + kConfirm, kNone);
  std::uint8_t record[6];
  storeBe16(record, b.ueIndex);
  record[2] = 1;
  record[3] = b.rbId;
  storeBe16(record + 4, static_cast<std::uint16_t>(confirm));
  if (gUpper != nullptr) gUpper->dataCnf(record);
}

void fn_proc_Tti_Notify_Drb(RlcBearer& b) {
  if (!queueOrComplain(b)) return;
  if (b.mode == 0) fn_ProcAmDataCnf(b, b.ptrShmUlPDURQ);
}

namespace {
unsigned gSkippedPasses[kMaxUes];  // the main task's own
}  // namespace

void resetMainTaskPasses() {
  for (unsigned& n : gSkippedPasses) n = 0;
}

void fn_Rlc_Reassembly_Self_Notify() {
  if (pst_ShmRlcMem == nullptr) return;
  for (unsigned u = 0; u < kMaxUes; ++u) {
    const auto ueIndex = static_cast<std::uint16_t>(u);
    UeLock hold = gSkippedPasses[u] < kMaxSkippedPasses ? UeLock(ueIndex, std::try_to_lock) : UeLock(ueIndex);
    if (!hold.owns()) {
      ++gSkippedPasses[u];
      continue;
    }
    gSkippedPasses[u] = 0;
    RlcUe& ue = pst_ShmRlcMem[u];
    if (!ue.inUse) continue;
    for (auto& d : ue.drb) {
      if (d.inUse) fn_proc_Tti_Notify_Drb(d);
    }
    if (gUpper != nullptr) gUpper->mainTaskPass(static_cast<std::uint16_t>(u));
  }
}

}  // namespace upcore
