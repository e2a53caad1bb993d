#pragma once
// The core-to-core ring format shared by cellcore, upcore and the layer-2/PHY firmware.
//
// A ring area is a 40-byte header followed by `slotCount` slots of `slotSize` bytes. Header
// (big-endian, packed): _inpo@0 write index (producer), _outp@4 read index (consumer),
// _size@8 bytes per slot, _ment@12 slot count, _base@16 address of slot 0 (header + 40),
// _puts@24 / _full@28 producer counters, _gets@32 / _empty@36 consumer counters.
// Slot: signalId u16 @0, payloadLength u16 @2, payload @4 (at most slotSize - 4 bytes).
// Empty when _inpo == _outp; full when (_inpo + 1) % _ment == _outp, so one slot always
// stays free and the consumer may advance _outp before it has finished with a slot.
//
// These primitives touch no lock: each ring has one producer and one consumer. Slots are
// addressed from the caller's own header address, never from the peer-written _base.

#include <cstddef>
#include <cstdint>

#include "platform/octeon/BigEndian.h"

namespace Cavium::Ring {

inline constexpr std::size_t kInpo = 0, kOutp = 4, kSize = 8, kMent = 12, kBase = 16;
inline constexpr std::size_t kPuts = 24, kFull = 28, kGets = 32, kEmpty = 36;
inline constexpr std::size_t kHeaderBytes = 40;
inline constexpr std::size_t kSlotHeaderBytes = 4;
inline constexpr std::uint16_t kSlotBytes = 2052;
inline constexpr std::uint16_t kSlotPayloadBytes = kSlotBytes - kSlotHeaderBytes;  // 2048

// Geometry of one ring as its owner's table gives it.
struct Geometry {
  std::uint32_t slotSize;
  std::uint32_t slotCount;  // below 256
  std::uint32_t payloadCapacity() const { return slotSize - static_cast<std::uint32_t>(kSlotHeaderBytes); }
  std::size_t areaBytes() const { return kHeaderBytes + static_cast<std::size_t>(slotSize) * slotCount; }
};

// Writes a fresh header: both indices and all counters 0, _size, _ment, _base = header + 40,
// followed by the write barrier twice. Can't fail.
void initHeader(unsigned char* header, Geometry g);

// True when the header's _size, _ment and _base match `g` and `header`, and both indices are
// below the slot count.
bool headerValid(const unsigned char* header, Geometry g);

// Address of slot `index` (no check).
inline unsigned char* slotAt(unsigned char* header, Geometry g, std::uint32_t index) {
  return header + kHeaderBytes + static_cast<std::size_t>(g.slotSize) * index;
}

// The index after `index` (below the slot count), wrapping to 0; no division.
inline std::uint32_t nextIndex(std::uint32_t index, Geometry g) { return index + 1 == g.slotCount ? 0 : index + 1; }

// Adds 1 to a 32-bit counter of the header (wraps at 2^32).
inline void countUp(unsigned char* header, std::size_t counterOffset) {
  octeon::storeBe32(header + counterOffset, octeon::loadBe32(header + counterOffset) + 1u);
}

// The slot's signal identifier and payload length fields, as written (the length unchecked).
inline std::uint16_t slotSignal(const unsigned char* slot) { return octeon::loadBe16(slot); }
inline std::uint16_t slotLength(const unsigned char* slot) { return octeon::loadBe16(slot + 2); }
inline const unsigned char* slotPayload(const unsigned char* slot) { return slot + kSlotHeaderBytes; }

enum class TxStatus { Ok, Full, BadHeader, TooLong };

// Producer side, step 1: the slot at _inpo, or null with `status` Full (and _full counted,
// then a write barrier) or BadHeader (indices or _ment out of range: nothing written).
unsigned char* txSlot(unsigned char* header, Geometry g, TxStatus& status);
// Producer side, step 2: publishes the slot at _inpo: barrier, _inpo advanced modulo the
// slot count, _puts counted, barrier. Call only after txSlot gave a slot.
void txPublish(unsigned char* header, Geometry g);
// As txPublish, for the slot at `inpo` (the write index the caller read when it took the
// slot, below the slot count), without reading _inpo again. Inline: it is the end of every
// send.
inline void txPublishAt(unsigned char* header, Geometry g, std::uint32_t inpo) {
  octeon::syncw();
  octeon::storeBe32Release(header + kInpo, nextIndex(inpo, g));
  countUp(header, kPuts);
  octeon::syncw();
}

// Whole post for peers: writes signal, length and the two pieces (either may be absent:
// null or 0) into one slot and publishes it. TooLong (nothing touched) when the pieces
// exceed the slot's payload capacity.
TxStatus post(unsigned char* header, Geometry g, std::uint16_t signalId, const void* piece1, std::size_t len1,
              const void* piece2, std::size_t len2);

enum class RxStatus { Taken, Empty, Corrupt };

// Consumer side: takes the slot at _outp (advancing _outp modulo the slot count, counting
// _gets, barrier) and returns Taken with the slot address. Empty counts _empty. Corrupt
// when the header's indices are not below the low 8 bits of _ment or its geometry does not
// match `g`: the header is then rewritten (indices 0, geometry restored) and nothing is
// delivered. `inpo`, `outp` and `ment` receive the values read, for the caller's log line.
RxStatus rxTake(unsigned char* header, Geometry g, unsigned char** slot, std::uint32_t* inpo = nullptr,
                std::uint32_t* outp = nullptr, std::uint32_t* ment = nullptr);

// True when messages are waiting.
bool rxPending(const unsigned char* header);

}  // namespace Cavium::Ring
