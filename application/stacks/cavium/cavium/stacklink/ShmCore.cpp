#include "application/stacks/cavium/cavium/stacklink/ShmCore.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRingSender.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRouters.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"

namespace Cavium {

ShmTableEntry shmTableTx[2] = {
    {"shmem_c0_c1", 197036, Ring::kSlotBytes, {nullptr}, 96, 0, {0}},
    {"shmem_c0_c2", 394024, Ring::kSlotBytes, {nullptr}, 192, 1, {0}},
};

ShmRxTableEntry shmTableRx[2] = {
    {{"shmem_c1_c0", 197032, Ring::kSlotBytes, {nullptr}, 96, 0, {0}}, 0x10, shmMgrCore1Router, shmMgrCore1RouterRefused},
    {{"shmem_c2_c0", 394024, Ring::kSlotBytes, {nullptr}, 192, 1, {0}}, 0x20, shmMgrCore2Router, nullptr},
};

namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
constexpr unsigned kMaxSectors = 256;

// The sending side of each transmit ring (entry, sector) in this process: its turns and its
// view of the consumer's index (ShmRingSender.h). Both rings have several sending threads in
// cellcore, so both keep the turns: toward upcore the RRC procedures and the user-plane relay
// (PDCP and GTP requests, PDCP data), toward the firmware the stack manager (cell set-up and
// deletion, status requests), the RRC procedures (UE set-up, release, paging, system
// information) and the PHY controller, each module on its own reactor thread.
Ring::Sender gTx[2][kMaxSectors];

// Drops the senders' views of the rings of `entry` when it is a transmit entry: its rings
// are being set up or re-initialised, and may hold any indices.
void forgetSendViews(const ShmTableEntry& entry) {
  for (unsigned e = 0; e < 2; ++e) {
    if (&entry != &shmTableTx[e]) continue;
    for (auto& sender : gTx[e]) sender.forget();
  }
}

ShmTableEntry* txEntry(unsigned entry) { return entry < 2 ? &shmTableTx[entry] : nullptr; }
ShmRxTableEntry* rxEntry(unsigned entry) { return entry < 2 ? &shmTableRx[entry] : nullptr; }

}  // namespace

unsigned char* ShmTableEntry::header(std::uint32_t sectorId) const {
  if (sectorId >= sectors.load(std::memory_order_acquire)) return nullptr;
  unsigned char* base = runtimeAddress.load(std::memory_order_acquire);
  return base == nullptr ? nullptr : base + static_cast<std::size_t>(bytesPerSector) * sectorId;
}

void initShmQueue(ShmTableEntry& entry, std::uint32_t sectorId) {
  ENB_LOG_ENTER(kLog, "entry = %p, sectorId = %u", static_cast<void*>(&entry), sectorId);
  unsigned char* header = entry.runtimeAddress.load(std::memory_order_acquire) +
                          static_cast<std::size_t>(entry.bytesPerSector) * sectorId;
  Ring::initHeader(header, entry.geometry());
  forgetSendViews(entry);
  ENB_LOG_EXIT(kLog, "void");
}

std::uint32_t shmCoreBootmemConfig(ShmTableEntry& entry, std::uint32_t sectors) {
  ENB_LOG_ENTER(kLog, "entry = %p (%s)", static_cast<void*>(&entry), entry.name);
  entry.sectors.store(0, std::memory_order_release);
  entry.runtimeAddress.store(nullptr, std::memory_order_release);
  forgetSendViews(entry);
  const std::uint64_t size = static_cast<std::uint64_t>(sectors) * entry.bytesPerSector;
  std::uint32_t result = 0;
  auto& blocks = ShMemUtilsInterface::get();
  const unsigned char* record = blocks.findMemBlock(entry.name);
  if (record != nullptr) {
    auto* address = static_cast<unsigned char*>(memBlockAddress(record));
    if (address == nullptr) {
      // A record without an address (a damaged allocation table) names no memory here.
      ENB_LOG_ERROR(kLog, "%s : block found without an address, not used", entry.name);
      result = 1;
    } else if (memBlockSize(record) < size) {
      ENB_LOG_ERROR(kLog, "%s : block of %lu bytes is smaller than the %lu bytes needed", entry.name,
                    static_cast<unsigned long>(memBlockSize(record)), static_cast<unsigned long>(size));
      result = 1;
    } else {
      entry.runtimeAddress.store(address, std::memory_order_release);
      // A valid header belongs to a ring a peer may already use: keep its indices.
      for (std::uint32_t s = 0; s < sectors; ++s) {
        if (!Ring::headerValid(address + static_cast<std::size_t>(entry.bytesPerSector) * s, entry.geometry())) {
          initShmQueue(entry, s);
        }
      }
      ENB_LOG_INFO(kLog, "Opening Successful [Server Mode] for %s ptr[%p]", entry.name, static_cast<void*>(address));
    }
  } else {
    auto* address = static_cast<unsigned char*>(blocks.allocateMemBlock(size, 8, entry.name));
    if (address == nullptr) {
      ENB_LOG_ERROR(kLog, "Creation Error [Server Mode] for %s", entry.name);
      result = 1;
    } else {
      entry.runtimeAddress.store(address, std::memory_order_release);
      for (std::uint32_t s = 0; s < sectors; ++s) initShmQueue(entry, s);
      ENB_LOG_INFO(kLog, "Creation Successful [Server Mode] for %s ptr[%p]", entry.name, static_cast<void*>(address));
    }
  }
  if (result == 0) entry.sectors.store(sectors, std::memory_order_release);
  ENB_LOG_EXIT(kLog, "returnCode = %u", result);
  return result;
}

namespace {
// Whether this thread's last send found its ring full (shmCoreWaitForRoomAfterFull).
thread_local bool tLastSendFoundFull = false;

// The slot at the write index of ring `header` of `e`, through its sender `tx` (whose turn the
// caller holds), or null when the ring is full or its header unusable (counted and
// reported). The body of shmCoreGetTxBuff without its trace lines; its lines are
// shmCoreGetTxBuff's.
unsigned char* takeTxSlot(const ShmTableEntry& e, Ring::Sender& tx, unsigned char* header) {
  constexpr const char* kOp = "shmCoreGetTxBuff";
  Ring::TxStatus status;
  unsigned char* slot = tx.slot(header, e.geometry(), status);
  if (__builtin_expect(slot != nullptr, 1)) return slot;
  if (status == Ring::TxStatus::Full) {
    tLastSendFoundFull = true;
    shmLinkCounters().sendRingFull.fetch_add(1, std::memory_order_relaxed);
    // A warning: a full ring loses nothing yet. The peer drains it in its own time, the stack
    // requests wait for a slot and send again, and only a message finally given up is an error
    // (its sender's line).
    ENB_LOG_WARN_AS(kOp, kLog,
                    "%s : _inpo[%d] _outp[%d] tx queue is full.", e.name,
                    static_cast<int>(octeon::loadBe32(header + Ring::kInpo)),
                    static_cast<int>(octeon::loadBe32(header + Ring::kOutp)));
  } else if (status == Ring::TxStatus::BadHeader) {
    shmLinkCounters().badRingHeader.fetch_add(1, std::memory_order_relaxed);
    ENB_LOG_ERROR_AS(kOp, kLog,
                     "%s : _inpo[%d] _outp[%d] _ment[%d] unusable ring header", e.name,
                     static_cast<int>(octeon::loadBe32(header + Ring::kInpo)),
                     static_cast<int>(octeon::loadBe32(header + Ring::kOutp)),
                     static_cast<int>(octeon::loadBe32(header + Ring::kMent)));
  }
  return nullptr;
}

unsigned char* takeTxSlot(unsigned char entry, unsigned int sectorId) {
  ShmTableEntry* e = txEntry(entry);
  unsigned char* header = e != nullptr && sectorId < kMaxSectors ? e->header(sectorId) : nullptr;
  return header != nullptr ? takeTxSlot(*e, gTx[entry][sectorId], header) : nullptr;
}
}  // namespace

unsigned char* shmCoreGetTxBuff(unsigned char entry, unsigned int sectorId) {
  ENB_LOG_ENTER(kLog, "entry = %u, sectorId = %u", static_cast<unsigned>(entry), sectorId);
  unsigned char* slot = takeTxSlot(entry, sectorId);
  ENB_LOG_EXIT(kLog, "shmBuff = %p", static_cast<void*>(slot));
  return slot;
}

void shmMgrSendMsg(unsigned char entry, unsigned int sectorId) {
  ENB_LOG_ENTER(kLog, "entry = %u, sectorId = %u", static_cast<unsigned>(entry), sectorId);
  ShmTableEntry* e = txEntry(entry);
  unsigned char* header = e != nullptr && sectorId < kMaxSectors ? e->header(sectorId) : nullptr;
  if (header != nullptr) gTx[entry][sectorId].publish(header, e->geometry());
  ENB_LOG_EXIT(kLog, "void");
}

namespace {

// Fills the slot: signal, the two pieces, length; then the write barrier.
void fillSlot(unsigned char* slot, unsigned int sigId, const void* msgData1, std::size_t len1, const void* msgData2,
              std::size_t len2) {
  octeon::storeBe16(slot, static_cast<std::uint16_t>(sigId & 0xffffu));
  unsigned char* payload = slot + Ring::kSlotHeaderBytes;
  if (len1 != 0) std::memcpy(payload, msgData1, len1);
  if (len2 != 0) std::memcpy(payload + len1, msgData2, len2);
  octeon::storeBe16(slot + 2, static_cast<std::uint16_t>(len1 + len2));
  octeon::syncw();
}

// The body of shmMgrSendToCore1 (entry 0) and shmMgrSendToCore2 (entry 1); its lines are theirs.
GBL::CmnResult sendToCore(unsigned char entry, unsigned int sigId, unsigned short msgLen1, void* msgData1,
                          unsigned short msgLen2, void* msgData2, unsigned int sectorId) {
  const char* const op = entry == kEntryCore1 ? "shmMgrSendToCore1" : "shmMgrSendToCore2";
  // One level check for every trace line of the send: when debug is off, the send neither
  // asks again nor goes through the traced steps.
  const bool tracing = LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_DEBUG);
  if (tracing) {
    ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER,
               "sigId = 0x%04x, msgLen1 = %u, msgData1 = %p, msgLen2 = %u, msgData2 = %p", sigId,
               static_cast<unsigned>(msgLen1), msgData1, static_cast<unsigned>(msgLen2), msgData2);
  }
  const std::size_t len1 = (msgData1 != nullptr) ? msgLen1 : 0;
  const std::size_t len2 = (msgData2 != nullptr) ? msgLen2 : 0;
  ShmTableEntry& e = shmTableTx[entry];
  tLastSendFoundFull = false;
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  // Looked up once: the ring's block stays mapped when the link stops, so the slot and its
  // publication use the same header even if the table is cleared meanwhile.
  unsigned char* header = sectorId < kMaxSectors ? e.header(sectorId) : nullptr;
  if (header == nullptr) {
    shmLinkCounters().sendNoRing.fetch_add(1, std::memory_order_relaxed);
    ENB_LOG_ERROR_AS(op, kLog, "%s : ring of sector %u is not set up, signal 0x%04x not sent", e.name, sectorId, sigId);
  } else if (len1 + len2 > e.geometry().payloadCapacity()) {
    shmLinkCounters().sendTooLong.fetch_add(1, std::memory_order_relaxed);
    ENB_LOG_ERROR_AS(op, kLog,
                     "%s : signal 0x%04x of %u bytes does not fit a slot of %u bytes, not sent", e.name, sigId,
                     static_cast<unsigned>(len1 + len2), e.geometry().payloadCapacity());
  } else {
    Ring::Sender& tx = gTx[entry][sectorId];
    std::unique_lock<Ring::Sender> turn(tx);
    unsigned char* slot = tracing ? shmCoreGetTxBuff(entry, sectorId) : takeTxSlot(e, tx, header);
    if (slot == nullptr) {
      turn.unlock();
      // Named by its signal, since a sender may wait and send it again; the error that it was
      // dropped is the sender's (see takeTxSlot).
      ENB_LOG_WARN_AS(op, kLog, "Can't get send buffer for signal 0x%04x", sigId);
    } else {
      fillSlot(slot, sigId, msgData1, len1, msgData2, len2);
      // Traced while the slot is still ours: once published, the consumer may free it for
      // reuse before a trace outside the lock would have read it.
      traceLinkMessage(sigId, slot + Ring::kSlotHeaderBytes, len1 + len2);
      if (tracing) {
        shmMgrSendMsg(entry, sectorId);
      } else {
        tx.publish(header, e.geometry());
      }
      result = GBL::RESULT_SUCCESS;
    }
  }
  if (tracing) {
    ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "returnCode = %u",
               static_cast<unsigned>(result));
  }
  return result;
}

}  // namespace

GBL::CmnResult shmMgrSendToCore1(unsigned int sigId, unsigned short msgLen1, void* msgData1, unsigned short msgLen2,
                                 void* msgData2, unsigned int sectorId) {
  return sendToCore(kEntryCore1, sigId, msgLen1, msgData1, msgLen2, msgData2, sectorId);
}

GBL::CmnResult shmMgrSendToCore2(unsigned int sigId, unsigned short msgLen1, void* msgData1, unsigned short msgLen2,
                                 void* msgData2, unsigned int sectorId) {
  return sendToCore(kEntryCore2, sigId, msgLen1, msgData1, msgLen2, msgData2, sectorId);
}

bool shmCoreWaitForRoomAfterFull(unsigned char entry, unsigned int sectorId, std::chrono::milliseconds bound) {
  // Long beside a slot's take, short beside the bound: the consumer polls every few dozen microseconds.
  constexpr auto kPause = std::chrono::microseconds(50);
  if (!tLastSendFoundFull) return false;
  ShmTableEntry* e = txEntry(entry);
  const unsigned char* header = e != nullptr && sectorId < kMaxSectors ? e->header(sectorId) : nullptr;
  if (header == nullptr) return false;
  const Ring::Geometry g = e->geometry();
  auto state = [&] {  // 0 room, 1 full, 2 unusable
    const std::uint32_t inpo = octeon::loadBe32Acquire(header + Ring::kInpo);
    const std::uint32_t outp = octeon::loadBe32Acquire(header + Ring::kOutp);
    if (inpo >= g.slotCount || outp >= g.slotCount) return 2;
    return Ring::nextIndex(inpo, g) == outp ? 1 : 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const int now = state();
    if (now != 1) return now == 0;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPause);
  }
}

unsigned char* shmCoreGetRxBuff(unsigned int entry, unsigned int sectorId) {
  ENB_LOG_ENTER(kLog, "entry = %u, sectorId = %u", entry, sectorId);
  unsigned char* slot = nullptr;
  ShmRxTableEntry* e = rxEntry(entry);
  unsigned char* header = e != nullptr ? e->ring.header(sectorId) : nullptr;
  if (header != nullptr && Ring::rxTake(header, e->ring.geometry(), &slot) != Ring::RxStatus::Taken) slot = nullptr;
  ENB_LOG_EXIT(kLog, "shmBuff = %p", static_cast<void*>(slot));
  return slot;
}

void shmCoreRxHandler(unsigned int entry, unsigned int sectorId) {
  ENB_LOG_ENTER(kLog, "entry = %u, sectorId = %u", entry, sectorId);
  ShmRxTableEntry* e = rxEntry(entry);
  unsigned char* header = e != nullptr ? e->ring.header(sectorId) : nullptr;
  if (header == nullptr) {
    ENB_LOG_ERROR(kLog, "%s : shm Addr is NULL", e != nullptr ? e->ring.name : "?");
    ENB_LOG_EXIT(kLog, "void");
    return;
  }
  const Ring::Geometry g = e->ring.geometry();
  bool first = true;
  while (first || Ring::rxPending(header)) {
    first = false;
    unsigned char* slot = nullptr;
    std::uint32_t inpo = 0, outp = 0, ment = 0;
    Ring::RxStatus status = Ring::rxTake(header, g, &slot, &inpo, &outp, &ment);
    if (status == Ring::RxStatus::Corrupt) {
      shmLinkCounters().badRingHeader.fetch_add(1, std::memory_order_relaxed);
      shmLinkCounters().ringHeaderRepairs.fetch_add(1, std::memory_order_relaxed);
      ENB_LOG_ERROR(kLog, "%s : _inpo[%d] _outp[%d] _ment[%d] out of range", e->ring.name, static_cast<int>(inpo),
                    static_cast<int>(outp), static_cast<int>(ment));
      break;
    }
    if (status == Ring::RxStatus::Empty) break;
    // The slot was taken as shmCoreGetRxBuff takes it (the range and empty tests came first
    // here, in the same read of the indices): its lines are that step's.
    ENB_LOG_AS("shmCoreGetRxBuff", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "entry = %u, sectorId = %u",
               entry, sectorId);
    ENB_LOG_AS("shmCoreGetRxBuff", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "shmBuff = %p",
               static_cast<void*>(slot));
    std::uint16_t length = Ring::slotLength(slot);
    if (length > g.payloadCapacity()) {
      shmLinkCounters().badSlotLength.fetch_add(1, std::memory_order_relaxed);
      ENB_LOG_ERROR(kLog, "%s : slot length %u of signal 0x%x exceeds the slot, dropped", e->ring.name,
                    static_cast<unsigned>(length), static_cast<unsigned>(Ring::slotSignal(slot)));
      if (e->refused != nullptr) e->refused(slot);
      continue;
    }
    if (e->router != nullptr) e->router(slot);
  }
  ENB_LOG_EXIT(kLog, "void");
}

void shmCoreForgetRings() {
  for (auto& e : shmTableTx) {
    e.sectors.store(0, std::memory_order_release);
    e.runtimeAddress.store(nullptr, std::memory_order_release);
    forgetSendViews(e);
  }
  for (auto& e : shmTableRx) {
    e.ring.sectors.store(0, std::memory_order_release);
    e.ring.runtimeAddress.store(nullptr, std::memory_order_release);
  }
  shmMgrCore1RouterReset();
}

}  // namespace Cavium
