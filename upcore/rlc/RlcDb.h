#pragma once
// RLC receive side: the bearer database (upcore's own memory, plain records named as in
// TS 36.322) and the per-UE locks.
//
// Every operation that creates, changes or releases a UE's records runs with that UE's mutex
// held (mutexLock); fn_RlcReleaseSRB / fn_RlcReleaseDRB take it themselves, the others are
// called with it held. The mutexes are not recursive.

#include <cstdint>
#include <mutex>

#include "application/stacks/cavium/cavium/stacksignals/StackSignals.h"
#include "upcore/main/RecordTable.h"

namespace upcore {

inline constexpr unsigned kMaxUes = Cavium::kUserPlaneUeSlots;
inline constexpr unsigned kSrbElementBytes = 12 + 8188;  // SRB SDUs up to 8,188 bytes
inline constexpr unsigned kDrbElementBytes = 19 + 2109;  // DRB SDUs up to 2,100 bytes, UM layout
inline constexpr unsigned kSduQueueElements = 6;

// sdu_tq: a ring of _ment elements of _esiz bytes at _base; reassembly keeps at most the one
// partial SDU of the bearer in it.
struct SduHoldQueue {
  std::uint32_t _inpo = 0, _outp = 0, _esiz = 0, _ment = 0;
  unsigned char* _base = nullptr;
  std::uint32_t total_sz = 0, pentrycnt = 0, quefulcnt = 0, gentrycnt = 0, queemtcnt = 0;
};

struct RlcBearer {
  bool inUse = false;
  std::uint16_t ueIndex = 0;
  std::uint8_t rbId = 0;
  std::uint8_t mode = 0;          // 0 acknowledged, 1 unacknowledged
  bool srb = false;
  std::uint8_t snBits = 10;       // 10 or 5 (UM only)
  std::uint16_t windowSize = 0;   // 512, or 16 with 5-bit SNs
  std::uint16_t VR_R = 0;         // u16Rsm_VR_R: next expected SN
  SduHoldQueue sdu_tq;
  std::uint16_t maxSduSize = 0, maxPduSize = 0;
  std::int32_t qci = 0;
  unsigned char* ptrShmUlPDURQ = nullptr;
  std::uint16_t UmDtIndCnt = 0;   // SDUs of the current PDU that may be handed over
  std::uint32_t storageSlot = 0;  // SDU storage area: 1..6 for the two areas of QCI 1/5/9
  int area = -1;                  // index of the UE's SDU storage area held
};

struct RlcUe {
  bool inUse = false;
  std::uint16_t ueIndex = 0;
  RlcBearer srb[2];
  RlcBearer drb[10];
  bool areaInUse[14] = {};
};

extern RlcUe* pst_ShmRlcMem;     // 64 UE records
extern std::mutex mutexLock[kMaxUes];

// Holds a UE's mutex for a scope and notes the holding thread, so code that must run under it
// can check that it does (an index of 64 or more has no mutex: nothing is held).
class UeLock {
 public:
  explicit UeLock(std::uint16_t ueIndex);
  // Only when the mutex is free at once (owns() says whether it was taken).
  UeLock(std::uint16_t ueIndex, std::try_to_lock_t);
  ~UeLock() { unlock(); }
  UeLock(const UeLock&) = delete;
  UeLock& operator=(const UeLock&) = delete;
  void unlock();
  bool owns() const { return ue_ >= 0; }

 private:
  int ue_;
};
// True when the calling thread holds the UE's mutex through a UeLock.
bool ueLockHeldHere(std::uint16_t ueIndex);
// The lock assertion of the paths that change a UE's queues: false (counted, one line per
// hundred) when the caller does not hold the UE's mutex.
bool requireUeLock(std::uint16_t ueIndex, const char* where);
std::uint64_t ueLockViolations();

// Initialises the database, the storage areas and the locks' state. Once at start-up.
void fn_RlcDBInit();

// Lookups and claims (cause per RecordTable.h). 0 / -1.
int fn_GetRlcUeInfo(RlcUe*& out, std::uint16_t ueIndex, std::uint32_t& cause);
int fn_GetRlcSrbInfo(RlcBearer*& out, RlcUe& ue, std::uint8_t rbId, std::uint32_t& cause);
int fn_GetRlcDrbInfo(RlcBearer*& out, RlcUe& ue, std::uint8_t rbId, std::uint32_t& cause);
int fn_AllocRlcUeInfo(RlcUe*& out, std::uint16_t ueIndex, std::uint32_t& cause);
int fn_AllocRlcSrbInfo(RlcBearer*& out, RlcUe& ue, std::uint8_t rbId, std::uint32_t& cause);
int fn_AllocRlcDrbInfo(RlcBearer*& out, RlcUe& ue, std::uint8_t rbId, std::uint32_t& cause);

// Set-up and adds (called with the UE's mutex held). 0 / -1. A failed add gives back what it
// took (storage area, uplink queue area) and leaves the bearer free.
int fn_RlcSetupUeReq(std::uint16_t ueIndex);
int fn_RlcAddSrbReq(std::uint16_t ueIndex, std::uint8_t rbId, std::uint8_t mode);
int fn_RlcAddDrbReq(std::uint16_t ueIndex, std::uint8_t rbId, std::uint8_t mode, std::uint8_t snLengthCode,
                    std::int16_t qci);
int fn_Resource_MemAssignSrb(RlcBearer& bearer);
int fn_Resource_MemAssignDrb(RlcBearer& bearer);

// Releases. fn_RlcReleaseSRB/DRB take the UE's mutex; the rest run under it.
int fn_RlcReleaseSRB(std::uint16_t ueIndex, std::uint8_t rbId);
int fn_RlcReleaseDRB(std::uint16_t ueIndex, std::uint8_t rbId);
void fn_ReleaseRlcSrb(RlcBearer& bearer);
void fn_ReleaseRlcDrb(RlcBearer& bearer);
void fn_Resource_MemRelSrb(RlcBearer& bearer);
void fn_Resource_MemRelDrb(RlcBearer& bearer);
void fn_RlcReleaseCall(std::uint16_t ueIndex);
void fn_snapshotRlcDrbInfo(std::uint16_t ueIndex, std::uint8_t rbId);

// The element storage of a bearer's sdu_tq (tests look at it).
unsigned char* sduStorage(std::uint16_t ueIndex, int area);

}  // namespace upcore
