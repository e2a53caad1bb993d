#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"

#include <cstring>

#include "platform/octeon/BigEndian.h"

namespace Cavium::Ring {

using octeon::loadBe32;
using octeon::loadBe32Acquire;
using octeon::storeBe32;
using octeon::storeBe32Release;

namespace {
// True when _base names slot 0 of this header. A peer may store the address in the
// direct-mapped form (bit 63 set); both forms name the same memory.
bool baseMatches(const unsigned char* header) {
  return (octeon::loadBe64(header + kBase) & ~(1ull << 63)) == reinterpret_cast<std::uint64_t>(header + kHeaderBytes);
}
}  // namespace

void initHeader(unsigned char* header, Geometry g) {
  storeBe32(header + kInpo, 0);
  storeBe32(header + kOutp, 0);
  storeBe32(header + kPuts, 0);
  storeBe32(header + kFull, 0);
  storeBe32(header + kGets, 0);
  storeBe32(header + kEmpty, 0);
  octeon::storeBe64(header + kBase, reinterpret_cast<std::uint64_t>(header + kHeaderBytes));
  storeBe32(header + kSize, g.slotSize);
  storeBe32(header + kMent, g.slotCount);
  octeon::syncw();
  octeon::syncw();
}

bool headerValid(const unsigned char* header, Geometry g) {
  return loadBe32(header + kSize) == g.slotSize && loadBe32(header + kMent) == g.slotCount && baseMatches(header) &&
         loadBe32Acquire(header + kInpo) < g.slotCount && loadBe32Acquire(header + kOutp) < g.slotCount;
}

unsigned char* txSlot(unsigned char* header, Geometry g, TxStatus& status) {
  std::uint32_t inpo = loadBe32Acquire(header + kInpo);
  std::uint32_t outp = loadBe32Acquire(header + kOutp);
  std::uint32_t ment = loadBe32(header + kMent);
  if (ment != g.slotCount || inpo >= ment || outp >= ment) {
    status = TxStatus::BadHeader;
    return nullptr;
  }
  if (nextIndex(inpo, g) == outp) {
    countUp(header, kFull);
    octeon::syncw();
    status = TxStatus::Full;
    return nullptr;
  }
  status = TxStatus::Ok;
  return slotAt(header, g, inpo);
}

void txPublish(unsigned char* header, Geometry g) {
  octeon::syncw();
  txPublishAt(header, g, loadBe32(header + kInpo) % g.slotCount);
}

TxStatus post(unsigned char* header, Geometry g, std::uint16_t signalId, const void* piece1, std::size_t len1,
              const void* piece2, std::size_t len2) {
  if (piece1 == nullptr) len1 = 0;
  if (piece2 == nullptr) len2 = 0;
  if (len1 + len2 > g.payloadCapacity()) return TxStatus::TooLong;
  TxStatus status;
  unsigned char* slot = txSlot(header, g, status);
  if (slot == nullptr) return status;
  octeon::storeBe16(slot, signalId);
  if (len1 != 0) std::memcpy(slot + kSlotHeaderBytes, piece1, len1);
  if (len2 != 0) std::memcpy(slot + kSlotHeaderBytes + len1, piece2, len2);
  octeon::storeBe16(slot + 2, static_cast<std::uint16_t>(len1 + len2));
  txPublish(header, g);
  return TxStatus::Ok;
}

RxStatus rxTake(unsigned char* header, Geometry g, unsigned char** slot, std::uint32_t* inpoOut,
                std::uint32_t* outpOut, std::uint32_t* mentOut) {
  std::uint32_t inpo = loadBe32Acquire(header + kInpo);
  std::uint32_t outp = loadBe32Acquire(header + kOutp);
  std::uint32_t ment = loadBe32(header + kMent);
  if (inpoOut != nullptr) *inpoOut = inpo;
  if (outpOut != nullptr) *outpOut = outp;
  if (mentOut != nullptr) *mentOut = ment;
  std::uint32_t bound = ment & 0xffu;
  bool geometryOk = ment == g.slotCount && loadBe32(header + kSize) == g.slotSize && baseMatches(header);
  if (!geometryOk || inpo >= bound || outp >= bound) {
    storeBe32(header + kSize, g.slotSize);
    storeBe32(header + kMent, g.slotCount);
    octeon::storeBe64(header + kBase, reinterpret_cast<std::uint64_t>(header + kHeaderBytes));
    storeBe32(header + kInpo, 0);
    storeBe32(header + kOutp, 0);
    octeon::syncw();
    return RxStatus::Corrupt;
  }
  if (inpo == outp) {
    countUp(header, kEmpty);
    octeon::syncw();
    return RxStatus::Empty;
  }
  *slot = slotAt(header, g, outp);
  storeBe32Release(header + kOutp, nextIndex(outp, g));
  countUp(header, kGets);
  octeon::syncw();
  return RxStatus::Taken;
}

bool rxPending(const unsigned char* header) {
  return loadBe32Acquire(header + kInpo) != loadBe32Acquire(header + kOutp);
}

}  // namespace Cavium::Ring
