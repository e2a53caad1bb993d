#pragma once
// upcore's end of the two message rings with cellcore ("shmem_c0_c1" in, "shmem_c1_c0" out),
// on the stack core link's ring format (header, 96 slots of 2,052 bytes, 2,048-byte payloads).
//
// Incoming messages longer than one slot arrive as full 2,048-byte slots of one signal ended
// by a shorter slot; the drain joins them as core 0 does. Outgoing messages are split the same
// way under one post lock, all slots or none, so the two tasks never interleave the pieces of
// their messages and a full ring never leaves half a message behind.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "upcore/pdcp/Ports.h"

namespace upcore {

inline constexpr std::uint32_t kRingBlockBytes = 197036;
inline constexpr std::uint32_t kRingSlotBytes = 2052, kRingSlots = 96, kRingPayloadBytes = 2048;
inline constexpr std::uint32_t kOwnAddressOffset = 197032;  // trailing word of "shmem_c0_c1"
// The longest joined request: the SN status indication (3 + 10 x 528 bytes) fits.
inline constexpr std::size_t kMaxJoinedBytes = 4 * kRingPayloadBytes;
// Mailbox bit of core 0's ring interrupt.
inline constexpr std::uint32_t kCore0RingMailboxBit = 0x10;

extern unsigned char* gptrShm_C0_C1;
extern unsigned char* gptrShm_C1_C0;

// Finds or creates both rings (a created ring gets a fresh header). False when either could not
// be used (refused as too small, or not made), with its line.
bool pdcp_init_shm_C0_C1();

using RingDispatch = void (*)(std::uint16_t signalId, const std::uint8_t* payload, std::size_t length);
// Drains "shmem_c0_c1" up to the write index read at the start, joining long messages and
// handing each complete one to `dispatch`. Slots that carry keys are wiped before the read
// index moves past them. Returns the number of messages dispatched.
unsigned fn_process_L2_config(RingDispatch dispatch);
// Drops a partly joined message (tests, restart).
void resetRingJoin();

// How long a post waits for room in a full "shmem_c1_c0" (setRingRoomWait).
inline constexpr std::chrono::microseconds kRingRoomWait{250000};

// Posts one message of any length as consecutive slots. A ring without room for all of them is
// waited on, up to kRingRoomWait, as cellcore's own senders wait for theirs; a message whose
// ring stays full (or whose reader has not read since the last one given up, which is then not
// waited for again) is refused with its error line, naming its signal and UE, and counted in
// kRingPostsRefused. 1 posted, 0 refused (ring full or missing or unreadable, nothing written).
int fn_put_data_to_Core0_Shm(const std::uint8_t* payload, std::uint16_t signalId, std::size_t length);
// Sets the wait for room (tests; 0 restores kRingRoomWait).
void setRingRoomWait(std::chrono::microseconds bound);

// The eNB's own IPv4 address from the trailing word of "shmem_c0_c1" (0 when unset).
std::uint32_t ringOwnAddress();

// Ring posts through PDCP's cellcore interface.
CellcorePort& ringCellcorePort();

// Messages dropped on a full outgoing ring, joined messages dropped, and incoming slots that
// carried no message (empty outside a join, or damaged) (for tests).
std::uint64_t ringPostsDropped();
std::uint64_t ringJoinsDropped();
std::uint64_t ringSlotsDropped();

}  // namespace upcore
