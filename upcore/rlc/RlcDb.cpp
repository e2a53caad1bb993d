#include "upcore/rlc/RlcDb.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "upcore/main/Log.h"
#include "upcore/main/QciTable.h"
#include "upcore/rlc/Tick.h"
#include "upcore/rlc/UlPduQueues.h"

namespace upcore {

namespace {

RlcUe gRlcMem[kMaxUes];
// SDU storage areas per UE: 0, 1 = SRB1, SRB2 (elements of kSrbElementBytes); 2.. = DRB areas.
unsigned char gSrbAreas[kMaxUes][2][kSduQueueElements * kSrbElementBytes];
unsigned char gDrbAreas[kMaxUes][12][kSduQueueElements * kDrbElementBytes];

// First DRB area index of each QCI (two consecutive for QCI 1, 5, 9) and the storage slot
// numbers of the two-area QCIs.
constexpr int kDrbArea[10] = {-1, 2, 4, 5, 6, 7, 9, 10, 11, 12};
constexpr std::uint32_t kStorageSlot[10] = {0, 1, 0, 0, 0, 3, 0, 0, 0, 5};

bool ueInUse(const RlcUe& u) { return u.inUse; }
bool bearerInUse(const RlcBearer& b) { return b.inUse; }

void resetHoldQueue(SduHoldQueue& q, std::uint32_t esiz, unsigned char* base) {
  q = SduHoldQueue{};
  q._esiz = esiz;
  q._ment = base != nullptr ? kSduQueueElements : 0;
  q._base = base;
}

}  // namespace

RlcUe* pst_ShmRlcMem = nullptr;
std::mutex mutexLock[kMaxUes];

namespace {
std::atomic<std::thread::id> gUeLockOwner[kMaxUes];
std::atomic<std::uint64_t> gUeLockViolations{0};
}  // namespace

UeLock::UeLock(std::uint16_t ueIndex) : ue_(ueIndex < kMaxUes ? ueIndex : -1) {
  if (ue_ < 0) return;
  mutexLock[ue_].lock();
  gUeLockOwner[ue_].store(std::this_thread::get_id(), std::memory_order_relaxed);
}

UeLock::UeLock(std::uint16_t ueIndex, std::try_to_lock_t) : ue_(ueIndex < kMaxUes ? ueIndex : -1) {
  if (ue_ < 0) return;
  if (!mutexLock[ue_].try_lock()) {
    ue_ = -1;
    return;
  }
  gUeLockOwner[ue_].store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void UeLock::unlock() {
  if (ue_ < 0) return;
  gUeLockOwner[ue_].store(std::thread::id{}, std::memory_order_relaxed);
  mutexLock[ue_].unlock();
  ue_ = -1;
}

bool ueLockHeldHere(std::uint16_t ueIndex) {
  return ueIndex < kMaxUes && gUeLockOwner[ueIndex].load(std::memory_order_relaxed) == std::this_thread::get_id();
}

bool requireUeLock(std::uint16_t ueIndex, const char* where) {
  if (ueLockHeldHere(ueIndex)) return true;
  if (gUeLockViolations.fetch_add(1, std::memory_order_relaxed) % 100 == 0)
    print("%s: UE %d's queues touched without its mutex\n", where, ueIndex);
  return false;
}

std::uint64_t ueLockViolations() { return gUeLockViolations.load(std::memory_order_relaxed); }

unsigned char* sduStorage(std::uint16_t ueIndex, int area) {
  if (ueIndex >= kMaxUes || area < 0 || area >= 14) return nullptr;
  return area < 2 ? gSrbAreas[ueIndex][area] : gDrbAreas[ueIndex][area - 2];
}

void fn_RlcDBInit() {
  resetMainTaskPasses();
  pst_ShmRlcMem = gRlcMem;
  for (auto& ue : gRlcMem) ue = RlcUe{};
}

int fn_GetRlcUeInfo(RlcUe*& out, std::uint16_t ueIndex, std::uint32_t& cause) {
  cause = kCauseOk;
  out = findRecord(
      gRlcMem, ueIndex, 0, kMaxUes - 1, RecordKind::kUe, Access::kLookup, cause, ueInUse,
      [] { print("[RLC_RM]UE ID is not appropriate"); }, [] {});
  if (out != nullptr && out->ueIndex != ueIndex) {
    print("[RLC_RM]Checking for UE ID %d, but UE ID found in DB is %d, Returning Error \n", ueIndex, out->ueIndex);
    out = nullptr;
  }
  return out != nullptr ? 0 : -1;
}

int fn_GetRlcSrbInfo(RlcBearer*& out, RlcUe& ue, std::uint8_t rbId, std::uint32_t& cause) {
  cause = kCauseOk;
  out = findRecord(
      ue.srb, rbId, 1, 2, RecordKind::kBearer, Access::kLookup, cause, bearerInUse,
      [&] { print("[RLC_RM] RBID Out Of Range Call ID= %d, RB ID = %d-RLC\n", ue.ueIndex, rbId); },
      [&] {
        if (pdcpLevel2()) print("[RLC_RM]NOT Established RLC Entity Info!! RBID = %d-RLC ueid %d\n", rbId, ue.ueIndex);
      });
  return out != nullptr ? 0 : -1;
}

int fn_GetRlcDrbInfo(RlcBearer*& out, RlcUe& ue, std::uint8_t rbId, std::uint32_t& cause) {
  cause = kCauseOk;
  out = findRecord(
      ue.drb, rbId, 1, 10, RecordKind::kBearer, Access::kLookup, cause, bearerInUse,
      [&] { print("[RLC_RM] RBID Out Of Range Call ID= %d, RB ID = %d-RLC\n", ue.ueIndex, rbId); }, [] {});
  return out != nullptr ? 0 : -1;
}

int fn_AllocRlcUeInfo(RlcUe*& out, std::uint16_t ueIndex, std::uint32_t& cause) {
  cause = kCauseOk;
  out = findRecord(
      gRlcMem, ueIndex, 0, kMaxUes - 1, RecordKind::kUe, Access::kClaim, cause, ueInUse,
      [&] { print("[RLC_RM] fn_AllocateUeDbInfo : RBID Out Of Range Call ID= %d\n", ueIndex); },
      [&] { print("[RLC_RM]fn_AllocateUeDbInfo: Already Allocated CallId = %d]\n", ueIndex); });
  if (out == nullptr) return -1;
  out->ueIndex = ueIndex;
  return 0;
}

namespace {

int allocBearer(RlcBearer*& out, RlcUe& ue, RlcBearer* records, unsigned last, std::uint8_t rbId, std::uint32_t& cause,
                const char* rangeLine) {
  cause = kCauseOk;
  out = findRecord(
      records, rbId, 1, last, RecordKind::kBearer, Access::kClaim, cause, bearerInUse,
      [&] { print(rangeLine, ue.ueIndex, rbId); },
      [&] { print("[RLC_RM]Already Allocated CallId = %d, RB_ID = %d\n", ue.ueIndex, rbId); });
  if (out == nullptr) return -1;
  out->ueIndex = ue.ueIndex;
  out->rbId = rbId;
  return 0;
}

// UE `ueIndex`'s entry and bearer `rbId` claimed in it by `alloc` (the SRB or the DRB table);
// nullptr, after the failing step's line, when the UE has no entry or the bearer can't be had.
RlcBearer* claimUeBearer(std::uint16_t ueIndex, std::uint8_t rbId,
                         int (*alloc)(RlcBearer*&, RlcUe&, std::uint8_t, std::uint32_t&), const char* allocFailure) {
  RlcUe* ue = nullptr;
  RlcBearer* b = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetRlcUeInfo(ue, ueIndex, cause) != 0) {
    print("[RLC_RM] RLC Ue Configuration Error");
    return nullptr;
  }
  if (alloc(b, *ue, rbId, cause) != 0) {
    print("%s", allocFailure);
    return nullptr;
  }
  return b;
}

}  // namespace

int fn_AllocRlcSrbInfo(RlcBearer*& out, RlcUe& ue, std::uint8_t rbId, std::uint32_t& cause) {
  return allocBearer(out, ue, ue.srb, 2, rbId, cause, "[RLC_RM] RBID Out Of Range Call ID= %d, RB ID =%d\n");
}

int fn_AllocRlcDrbInfo(RlcBearer*& out, RlcUe& ue, std::uint8_t rbId, std::uint32_t& cause) {
  return allocBearer(out, ue, ue.drb, 10, rbId, cause, "[RLC_RM] RBID Out Of Range Call ID= %d, RB ID = %d\n");
}

int fn_RlcSetupUeReq(std::uint16_t ueIndex) {
  RlcUe* ue = nullptr;
  std::uint32_t cause = 0;
  if (fn_AllocRlcUeInfo(ue, ueIndex, cause) != 0) {
    print("[RLC_RM] RLC Ue Configuration Error");
    return -1;
  }
  ue->inUse = true;
  return 0;
}

int fn_Resource_MemAssignSrb(RlcBearer& b) {
  RlcUe& ue = gRlcMem[b.ueIndex];
  int area = b.rbId == 1 ? 0 : 1;
  if (ue.areaInUse[area]) {
    print("[RLC_RM] Can't Create SDU TX Queue");
    return -1;
  }
  if (fn_rlc_get_external_shm_v2(b, false) != 0 || b.ptrShmUlPDURQ == nullptr) {
    print("[RLC_RM](%d)(%d) fn_rlc_get_external_shm_v2():SRB\n", b.ueIndex, b.rbId);
    return -1;
  }
  ue.areaInUse[area] = true;
  b.area = area;
  resetHoldQueue(b.sdu_tq, kSrbElementBytes, sduStorage(b.ueIndex, area));
  return 0;
}

// Binds the DRB's uplink PDU queue; a refusal names the binding after the queue lookup's own line.
int bindDrbUplinkQueue(RlcBearer& b) {
  b.ptrShmUlPDURQ = nullptr;
  if (fn_rlc_get_external_shm_v2(b, true) == 0 && b.ptrShmUlPDURQ != nullptr) return 0;
  print("[RLC_RM](%d)(%d) fn_rlc_get_external_shm_v2():DRB\n", b.ueIndex, b.rbId);
  return -1;
}

int fn_Resource_MemAssignDrb(RlcBearer& b) {
  if (b.ueIndex >= kMaxUes) return -1;
  if (!validQci(static_cast<unsigned>(b.qci))) {
    // No area for such a QCI; its uplink binding is still tried, and refuses it with its lines.
    print("[RLC_RM](%d)(%d) NOT applicable QCI(%d):AssignMemFree\n", b.ueIndex, b.rbId, b.qci);
    (void)bindDrbUplinkQueue(b);
    return -1;
  }
  RlcUe& ue = gRlcMem[b.ueIndex];
  int area = kDrbArea[b.qci];
  bool two = kQciTable[b.qci].twoBearers;
  if (ue.areaInUse[area] && two && !ue.areaInUse[area + 1]) ++area;
  if (ue.areaInUse[area]) {
    // Every area of the QCI is taken: a DRB too many for the UE, said at level 2.
    if (pdcpLevel2()) print("[RLC_RM] Can't Create SDU TX Queue");
    return -1;
  }
  if (bindDrbUplinkQueue(b) != 0) return -1;
  ue.areaInUse[area] = true;
  b.area = area;
  b.storageSlot = two ? kStorageSlot[b.qci] + static_cast<std::uint32_t>(area - kDrbArea[b.qci]) : 0;
  resetHoldQueue(b.sdu_tq, kDrbElementBytes, sduStorage(b.ueIndex, area));
  return 0;
}

int fn_RlcAddSrbReq(std::uint16_t ueIndex, std::uint8_t rbId, std::uint8_t mode) {
  if (mode != 0) {
    print("[RLC_RM]CRLC Setup Should be AM MODE!!!");
    return -1;
  }
  RlcBearer* b = claimUeBearer(ueIndex, rbId, fn_AllocRlcSrbInfo, "[RLC_RM] RLC Ue fn_AllocRlcSrbInfo  Error");
  if (b == nullptr) return -1;
  b->srb = true;
  b->mode = 0;
  b->windowSize = 512;
  b->VR_R = 0;
  b->maxSduSize = 2100;
  b->maxPduSize = 2100;
  b->qci = 0;
  b->UmDtIndCnt = 0;
  if (fn_Resource_MemAssignSrb(*b) != 0) {
    print("[RLC_RM] RLC Ue Mem Assign Error");
    return -1;
  }
  b->inUse = true;
  return 0;
}

int fn_RlcAddDrbReq(std::uint16_t ueIndex, std::uint8_t rbId, std::uint8_t mode, std::uint8_t snLengthCode,
                    std::int16_t qci) {
  RlcBearer* b = claimUeBearer(ueIndex, rbId, fn_AllocRlcDrbInfo, "[RLC_RM] RLC Ue fn_AllocRlcDrbInfo Error");
  if (b == nullptr) return -1;
  bool fiveBit = mode == 1 && snLengthCode == 0;
  b->srb = false;
  b->snBits = fiveBit ? 5 : 10;
  b->windowSize = fiveBit ? 16 : 512;
  b->mode = mode;
  b->qci = qci;
  b->VR_R = 0;
  b->maxSduSize = 2100;
  b->maxPduSize = validQci(static_cast<unsigned>(qci)) ? 9422 : 2100;
  b->UmDtIndCnt = 0;
  if (fn_Resource_MemAssignDrb(*b) != 0) {
    print("[RLC_RM] RLC Ue Mem Assign Error");
    b->qci = 0;
    return -1;
  }
  b->inUse = true;
  return 0;
}

void fn_Resource_MemRelSrb(RlcBearer& b) {
  RlcUe& ue = gRlcMem[b.ueIndex % kMaxUes];
  if (b.area >= 0 && ue.areaInUse[b.area]) {
    ue.areaInUse[b.area] = false;
    b.sdu_tq._base = nullptr;
  } else if (pdcpLevel2()) {
    print("[RLC_RM] SDUTQ SRB Already rleased ");
  }
  b.area = -1;
  fn_pdcp_rlc_rel_external_shm(b, false);
}

void fn_Resource_MemRelDrb(RlcBearer& b) {
  RlcUe& ue = gRlcMem[b.ueIndex % kMaxUes];
  if (b.area >= 0 && ue.areaInUse[b.area]) {
    ue.areaInUse[b.area] = false;
    b.sdu_tq._base = nullptr;
    b.storageSlot = 0;
  } else if (pdcpLevel2()) {
    print("[RLC_RM] SDUTQ QCI %d Already rleased ", b.qci);
  }
  b.area = -1;
  fn_pdcp_rlc_rel_external_shm(b, true);
}

void fn_ReleaseRlcSrb(RlcBearer& b) {
  fn_Resource_MemRelSrb(b);
  unsigned char* queue = b.ptrShmUlPDURQ;  // left in a released record, rewritten by the next add
  b = RlcBearer{};                         // drops a held partial SDU with the rest
  b.ptrShmUlPDURQ = queue;
}

void fn_ReleaseRlcDrb(RlcBearer& b) {
  b.inUse = false;
  fn_Resource_MemRelDrb(b);
  unsigned char* queue = b.ptrShmUlPDURQ;
  b = RlcBearer{};
  b.ptrShmUlPDURQ = queue;
}

namespace {

int releaseOne(std::uint16_t ueIndex, std::uint8_t rbId, bool srb) {
  if (ueIndex >= kMaxUes) return -1;
  UeLock hold(ueIndex);
  RlcUe* ue = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetRlcUeInfo(ue, ueIndex, cause) != 0) {
    print(srb ? "[RLC_RM] RLC Ue fn_GetRlcUeInfo-Relase Error - fn_RlcReleaseSRB"
              : "[RLC_RM] RLC Ue fn_GetRlcUeInfo-Relase Error - fn_RlcReleaseDRB");
    return -1;
  }
  if (srb && rbId >= 1 && rbId <= 2) fn_ReleaseRlcSrb(ue->srb[rbId - 1]);
  if (!srb && rbId >= 1 && rbId <= 10) fn_ReleaseRlcDrb(ue->drb[rbId - 1]);
  return 0;
}

}  // namespace

int fn_RlcReleaseSRB(std::uint16_t ueIndex, std::uint8_t rbId) { return releaseOne(ueIndex, rbId, true); }
int fn_RlcReleaseDRB(std::uint16_t ueIndex, std::uint8_t rbId) { return releaseOne(ueIndex, rbId, false); }

void fn_RlcReleaseCall(std::uint16_t ueIndex) {
  RlcUe* ue = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetRlcUeInfo(ue, ueIndex, cause) != 0) {
    if (pdcpLevel2()) print("[RLC_RM] RLC Ue fn_GetRlcUeInfo-Relase Error");
    return;
  }
  for (auto& s : ue->srb) {
    if (s.inUse) fn_ReleaseRlcSrb(s);
  }
  for (auto& d : ue->drb) {
    if (d.inUse) fn_ReleaseRlcDrb(d);
  }
  ue->ueIndex = 0;
  ue->inUse = false;
}

void fn_snapshotRlcDrbInfo(std::uint16_t ueIndex, std::uint8_t rbId) {
  RlcUe* ue = nullptr;
  RlcBearer* b = nullptr;
  std::uint32_t cause = 0;
  if (fn_GetRlcUeInfo(ue, ueIndex, cause) != 0) {
    print("[RLC_RM]Wrong UE ID Data Ind cause =%d \n", cause);
    return;
  }
  if (fn_GetRlcDrbInfo(b, *ue, rbId, cause) != 0) {
    print("[RLC_RM]Wrong RB ID Data Ind cause =%d \n", cause);
    return;
  }
  print("[RLC_RM]u16Rsm_VR_R  : %d\n", b->VR_R);
}

}  // namespace upcore
