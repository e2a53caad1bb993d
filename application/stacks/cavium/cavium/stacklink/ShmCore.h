#pragma once
// cellcore's side of the core-to-core rings: the two ring tables, ring set-up, the ring
// transmitter and the ring drain.
//
// Tables (entry index = position): transmit 0 "shmem_c0_c1" to upcore (96 slots, one ring,
// 197,036 bytes), transmit 1 "shmem_c0_c2" to the layer-2/PHY firmware (192 slots per
// sector, 394,024 bytes per sector); receive 0 "shmem_c1_c0" from upcore (96 slots, mailbox
// bit 0x10, shmMgrCore1Router), receive 1 "shmem_c2_c0" from the firmware (192 slots per
// sector, mailbox bit 0x20, shmMgrCore2Router). Slots are 2052 bytes.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "framework/common/GblBase.h"

namespace Cavium {

struct ShmTableEntry {
  const char* name;                               // named block
  std::uint32_t bytesPerSector;                   // one ring area
  std::uint16_t slotSize;                         // bytes per slot
  std::atomic<unsigned char*> runtimeAddress;     // block address here; null until set up
  std::uint16_t slotCount;                        // slots per ring
  std::uint8_t perSector;                         // 1: one ring per sector
  std::atomic<std::uint32_t> sectors;             // rings set up in the block (0 until set up)

  Ring::Geometry geometry() const { return Ring::Geometry{slotSize, slotCount}; }
  // Header of the ring of `sectorId`, or null when not set up or out of range.
  unsigned char* header(std::uint32_t sectorId) const;
};

struct ShmRxTableEntry {
  ShmTableEntry ring;
  std::uint8_t mailboxMask;              // bit the peer raises after posting
  void (*router)(unsigned char* shmBuff);  // handler of every slot taken
  // Told of every slot the drain refuses (its length exceeds the slot) in place of the
  // router, so that a router joining slots drops the message the slot belonged to; null: none.
  void (*refused)(unsigned char* shmBuff);
};

extern ShmTableEntry shmTableTx[2];
extern ShmRxTableEntry shmTableRx[2];

inline constexpr unsigned char kEntryCore1 = 0;
inline constexpr unsigned char kEntryCore2 = 1;

// Opens or creates the entry's block for `sectors` ring areas and stores its address. A
// ring header is initialised when the block is created, or when the header found is not a
// valid header of this ring; a valid header of a running peer is left as it is. Returns 0,
// or 1 when the block can be neither found nor created, or an existing block is smaller than
// `sectors` ring areas or its record holds no address (the entry then stays not set up).
std::uint32_t shmCoreBootmemConfig(ShmTableEntry& entry, std::uint32_t sectors);
// Writes a fresh header into the ring area of `sectorId`. No result.
void initShmQueue(ShmTableEntry& entry, std::uint32_t sectorId);

// Transmitter, through the ring's sender (ShmRingSender.h: its view of the consumer's index
// is dropped whenever the ring is set up again). The slot at the write index of (entry,
// sector), or null when the ring is full (counted in _full), its header is unusable, or the
// ring is not set up. The caller holds the ring's turn (shmMgrSendToCore1/2 do).
unsigned char* shmCoreGetTxBuff(unsigned char entry, unsigned int sectorId);
// Publishes the slot shmCoreGetTxBuff gave for (entry, sector), still in the same turn.
void shmMgrSendMsg(unsigned char entry, unsigned int sectorId);

// Sends one message (signal identifier's low 16 bits, piece 1 then piece 2; an absent piece
// is a null pointer or length 0) into one slot of the ring toward core 1 (entry 0) or core 2
// (entry 1). Serialised per ring. RESULT_SUCCESS when published; RESULT_FAILURE, with
// nothing written, when the ring is full, not set up, the sector is out of range, or the
// pieces exceed the slot's 2048 payload bytes. The caller keeps its buffers.
GBL::CmnResult shmMgrSendToCore1(unsigned int sigId, unsigned short msgLen1, void* msgData1, unsigned short msgLen2,
                                 void* msgData2, unsigned int sectorId);
GBL::CmnResult shmMgrSendToCore2(unsigned int sigId, unsigned short msgLen1, void* msgData1, unsigned short msgLen2,
                                 void* msgData2, unsigned int sectorId);

// After a send of this thread that the ring of (entry, sector) refused as full: waits, for at
// most `bound`, until that ring has a free slot (its consumer, a peer polling the ring, takes
// a burst in its own time). True once a slot is free; false at once when this thread's last
// send was not refused as full (no ring, too long: waiting would not help), and false when
// the bound passed with the ring still full. Takes no turn, so another sender may take the
// slot first. Can't fail otherwise.
bool shmCoreWaitForRoomAfterFull(unsigned char entry, unsigned int sectorId, std::chrono::milliseconds bound);

// Receiver. Drains the ring of (entry, sector) of the receive table, handing every slot to
// the entry's router, until the ring is empty. Slots whose length exceeds the slot are
// counted, dropped and handed to the entry's refusal hook instead of the router; a corrupt
// header is repaired and nothing is delivered.
void shmCoreRxHandler(unsigned int entry, unsigned int sectorId);
// Takes the slot at the read index (the caller has checked that the ring is not empty).
unsigned char* shmCoreGetRxBuff(unsigned int entry, unsigned int sectorId);

// Forgets every ring set-up of this process (tables back to not set up). For tests and
// shutdown; the blocks stay.
void shmCoreForgetRings();

}  // namespace Cavium
