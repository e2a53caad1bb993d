/*
 * Plays the other end of the queues shared with upcore, working directly on big-endian fields in
 * named memory blocks. Uplink, it takes a buffer from the PDU pool, copies a PDU in and publishes
 * it in the slot its sequence number selects. Downlink, it walks the queued elements, hands the
 * wanted ones to a callback and gives their buffers back through a return ring. attach must
 * succeed first, since the queue locators, posting and draining rely on the block pointers it
 * finds. Posting and draining store an index with release after the data it covers, so a reader
 * that acquires the index sees that data.
 */
#include "sim/l2phy/core2/Core2.h"

#include <cstring>

#include "upcore/main/BufPool.h"
#include "upcore/main/DlSduQueues.h"
#include "upcore/main/QciTable.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/rlc/UlPduQueues.h"

namespace l2phy {

using namespace upcore;

unsigned char* firmwareTake(unsigned char* pool) {
  const std::uint64_t head = loadAddrAcquire(pool + pool::kHead);
  const std::uint64_t tail = loadAddrAcquire(pool + pool::kTail);
  const std::uint64_t next = head == 0 ? 0 : loadAddrAcquire(toPtr(head) + pool::kNodeNext);
  // The list is treated as empty before it runs out. With nodes A, B, C and the tail at C, A can
  // be taken; after that B's successor is the tail, so the next take only raises the empty count.
  if (head == 0 || head == tail || next == tail || next == 0) {
    storeBe32(pool + pool::kEmptyCount, loadBe32(pool + pool::kEmptyCount) + 1);
    return nullptr;
  }
  // The head is moved by a plain load and store, not a compare-and-swap, so there must be only one
  // taker at a time.
  storeAddrRelease(pool + pool::kHead, next);
  storeBe32(pool + pool::kAllocCount, loadBe32(pool + pool::kAllocCount) + 1);
  unsigned char* node = toPtr(head);
  // The head has already moved past this node, so one with a wrong guard is neither handed out nor
  // put back.
  if (loadBe32(node + pool::kNodeGuard) != pool::kGuard) return nullptr;
  storeBe64(node + pool::kNodeNext, 0);
  return node + pool::kNodeHead;
}

bool Core2::attach() {
  pduPool_ = findBlock("RLC_PDU_POOL", pool::kDescriptorBytes);
  sduFree_ = findBlock("RLC_SDU_POOL_FREE", dlq::kSduFreeBytes);
  dl_ = findBlock("DL_SDU_RQ_ALL_UES", kDlBlockBytes);
  ul_ = findBlock("UL_PDU_RQ_ALL_UES", kUlBlockBytes);
  // Seeds the cached read index from which returnRingFull judges the room left. In this block the
  // write index is at offset 0 and the read index at offset 4.
  if (sduFree_ != nullptr) sduFreeRead_ = octeon::loadBe32Acquire(sduFree_ + 4);
  return pduPool_ != nullptr && sduFree_ != nullptr && dl_ != nullptr && ul_ != nullptr;
}

unsigned char* Core2::ulSrbQueue(unsigned ue, unsigned rbId) const {
  // Any rbId other than 1 selects the second SRB queue.
  return ul_ + std::uint64_t{ue} * kUlUeAreaBytes + kUlSrbOffset[rbId == 1 ? 0 : 1];
}

unsigned char* Core2::ulDrbQueue(unsigned ue, unsigned qci, bool second) const {
  // The table is indexed without a range check, so qci must be one it holds.
  return ul_ + std::uint64_t{ue} * kUlUeAreaBytes + kQciTable[qci].ulOffset[second ? 1 : 0];
}

unsigned char* Core2::dlQueue(unsigned ue, std::uint32_t offsetInArea) const {
  return dl_ + std::uint64_t{ue} * kDlUeAreaBytes + offsetInArea;
}

void Core2::setUpUlQueue(unsigned char* q, std::uint32_t slots) {
  storeBe32(q + ulq::kEsiz, ulq::kSlotBytes);
  storeBe32(q + ulq::kMent, slots);
  storeBe64(q + ulq::kBase, toAddr(q + ulq::kSlots));
  storeBe32(q + ulq::kConfirm, ulq::kNone);
  storeBe32(q + ulq::kReEst, ulq::kNone);
  storeBe32(q + ulq::kReorderExpiry, ulq::kNone);
  // Equal read and write indices make the queue empty; the slots and their filled flags are not
  // touched here.
  storeBe32(q + ulq::kVrR, 0);
  storeBe32(q + ulq::kInpo, 0);
  storeBe32(q + ulq::kOutp, 0);
}

bool Core2::postUl(unsigned char* q, std::uint16_t sn, const std::vector<std::uint8_t>& pdu, std::uint16_t hdrLen,
                   std::uint16_t dataLen) {
  // Taken first, so an exhausted pool leaves the queue unchanged. The PDU must fit a pool buffer,
  // as its size is not checked.
  unsigned char* buffer = firmwareTake(pduPool_);
  if (buffer == nullptr) return false;
  std::memcpy(buffer, pdu.data(), pdu.size());
  std::uint32_t slots = loadBe32(q + ulq::kMent);
  // The slot follows from the sequence number, not from the write index: with 512 slots, SN 515
  // lands in slot 3 and the write index becomes 4. The slot count must not be zero, so the queue
  // has to be set up beforehand.
  std::uint32_t index = sn % slots;
  unsigned char* slot = q + ulq::kSlots + ulq::kSlotBytes * index;
  std::memset(slot, 0, ulq::kSlotBytes);
  storeBe16(slot + ulq::kPduLen, static_cast<std::uint16_t>(pdu.size()));
  storeBe16(slot + ulq::kHdrLen, hdrLen);
  storeBe16(slot + ulq::kDataLen, dataLen);
  storeBe64(slot + ulq::kPduBuf, toAddr(buffer));
  // Orders the slot and buffer writes before the filled flag, so that a reader going by the flag
  // does not find a half-written slot.
  octeon::syncw();
  q[ulq::kFilled + index] = 1;
  octeon::storeBe32Release(q + ulq::kInpo, (index + 1) % slots);
  return true;
}

std::uint32_t Core2::ulWaiting(const unsigned char* q) const {
  std::uint32_t slots = loadBe32(q + ulq::kMent);
  if (slots == 0) return 0;
  std::uint32_t out = octeon::loadBe32Acquire(q + ulq::kOutp);
  // Adding slots keeps the unsigned difference from wrapping: with 8 slots, write index 2 and read
  // index 6, (2 + 8 - 6) % 8 = 4 are waiting. Equal indices count as 0.
  return (loadBe32(q + ulq::kInpo) + slots - out) % slots;
}

void Core2::postUlWithoutBuffer(unsigned char* q, std::uint16_t sn, std::uint16_t length) {
  std::uint32_t slots = loadBe32(q + ulq::kMent);
  std::uint32_t index = sn % slots;
  unsigned char* slot = q + ulq::kSlots + ulq::kSlotBytes * index;
  // Also zeroes the buffer address, which stays 0: the slot is published as filled, with a length
  // but no buffer.
  std::memset(slot, 0, ulq::kSlotBytes);
  storeBe16(slot + ulq::kPduLen, length);
  q[ulq::kFilled + index] = 1;
  octeon::storeBe32Release(q + ulq::kInpo, (index + 1) % slots);
}

void Core2::setVrR(unsigned char* q, std::uint32_t sn) { octeon::storeBe32Release(q + ulq::kVrR, sn); }
void Core2::setReEstablish(unsigned char* q, std::uint32_t sn) { octeon::storeBe32Release(q + ulq::kReEst, sn); }
void Core2::setReorderExpiry(unsigned char* q, std::uint32_t sn) { octeon::storeBe32Release(q + ulq::kReorderExpiry, sn); }
void Core2::setConfirm(unsigned char* q, std::uint32_t mui) { octeon::storeBe32Release(q + ulq::kConfirm, mui); }

bool Core2::returnRingFull(std::uint32_t write) {
  // Masking needs a power-of-two entry count. One entry stays unused to tell full from empty: with
  // 8 entries, write 7 and read 0 is full, as (7 + 1) & 7 = 0.
  constexpr std::uint32_t mask = dlq::kSduFreeEntries - 1;
  // The read index last seen is enough while it shows room (upcore only moves it on); the line
  // upcore writes it in is read again only when the ring looks full.
  if (((write + 1) & mask) != (sduFreeRead_ & mask)) return false;
  sduFreeRead_ = octeon::loadBe32Acquire(sduFree_ + 4);
  return ((write + 1) & mask) == (sduFreeRead_ & mask);
}

template <typename Take>
std::size_t Core2::consumeDl(unsigned char* q, Take take) {
  std::uint32_t slots = loadBe32(q + dlq::kMent);
  if (slots == 0) return 0;
  // The end is fixed here, so elements queued during the walk wait for the next call.
  std::uint32_t in = octeon::loadBe32Acquire(q + dlq::kInpo);
  const std::uint32_t first = loadBe32(q + dlq::kOutp);
  std::uint32_t at = first;
  unsigned char* base = toPtr(loadBe64(q + dlq::kBase));
  const std::uint32_t written = loadBe32(sduFree_);
  std::uint32_t write = written;
  std::size_t delivered = 0;
  while (at != in) {
    unsigned char* e = base + dlq::kElementBytes * at;
    std::uint64_t buffer = loadBe64(e + dlq::kSduBuf);
    // A full return ring (upcore has not taken the buffers back yet) holds the element in the
    // queue: writing on would overwrite returns upcore has not read, and lose their buffers.
    if (buffer != 0 && returnRingFull(write)) break;
    // An element marked for discard skips the callback and the count, but its buffer is still
    // returned below.
    if (e[dlq::kDiscardReq] == 0 && buffer != 0) {
      // The callback must copy what it wants to keep, because the buffer goes back to upcore once
      // the write index is stored.
      take(e, toPtr(buffer));
      ++delivered;
    }
    if (buffer != 0) {
      // Addresses start after the two 4-byte indices, so entry 3 is at 8 + 8 * 3 = 32.
      storeBe64(sduFree_ + 8 + 8 * (write & (dlq::kSduFreeEntries - 1)), buffer);
      write = (write + 1) & (dlq::kSduFreeEntries - 1);
    }
    at = (at + 1) % slots;
  }
  // The read index and the ring's write index are stored once for what was taken: each store
  // moves a cache line upcore reads, once per element before. The read index goes first, so
  // upcore never sees a buffer back whose element still counts as queued.
  if (at != first) octeon::storeBe32Release(q + dlq::kOutp, at);
  // Elements without a buffer advance the read index but leave the return ring alone.
  if (write != written) octeon::storeBe32Release(sduFree_, write);
  return delivered;
}

std::vector<DlPdu> Core2::drainDl(unsigned char* q) {
  std::vector<DlPdu> out;
  consumeDl(q, [&](const unsigned char* e, const unsigned char* sdu) {
    std::uint16_t length = loadBe16(e + dlq::kSduLen);
    // The bytes are copied into the result, which therefore outlives the returned buffer.
    out.push_back({loadBe16(e + dlq::kSduSn), e[dlq::kCnfReq] == 1, std::vector<std::uint8_t>(sdu, sdu + length)});
  });
  return out;
}

// Counting consumes: the elements leave the queue and their buffers go back, just as in drainDl.
std::size_t Core2::countDl(unsigned char* q) {
  return consumeDl(q, [](const unsigned char*, const unsigned char*) {});
}

}  // namespace l2phy
