#pragma once
// The core-2 side of upcore's shared queues, as the layer-2/PHY firmware plays it.
//
// Uplink: sets up a bearer queue's geometry, takes RLC_PDU_POOL buffers for the PDUs it posts
// into the slot of their SN, keeps s16VRR at the in-sequence edge, and writes the confirm,
// re-establishment and reordering-expiry words. Downlink: consumes a bearer's SDU queue (marked
// discards are dropped), hands every buffer back through RLC_SDU_POOL_FREE, and reports each
// delivered PDU to a callback. It only follows the addresses stored in the blocks, so it works
// the same in the test's process and in another one.
//
// Single-step: the test calls one operation at a time. Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace l2phy {

struct DlPdu {
  std::uint16_t sn;
  bool cnfReq;
  std::vector<std::uint8_t> bytes;
};

// Takes a buffer of the pool whose 88-byte descriptor is `pool` as the firmware does, by the
// shared format alone: it writes the head, allocCount and the taken node's next (emptyCount
// when it refuses: fewer than three nodes left, or no list), nothing else; a node whose guard
// is damaged is left out. Null when no buffer can be taken.
unsigned char* firmwareTake(unsigned char* pool);

class Core2 {
 public:
  // Finds RLC_PDU_POOL, RLC_SDU_POOL_FREE and the two queue blocks by name. False when one
  // is missing.
  bool attach();

  // The uplink queue of (UE, SRB rbId) or (UE, QCI, second area), from the block's layout.
  unsigned char* ulSrbQueue(unsigned ue, unsigned rbId) const;
  unsigned char* ulDrbQueue(unsigned ue, unsigned qci, bool second = false) const;
  // Geometry and control words as core 2 sets them up (slots 1024 or 32).
  void setUpUlQueue(unsigned char* queue, std::uint32_t slots);
  // Posts one PDU into the slot of `sn`: buffer from RLC_PDU_POOL (firmwareTake), lengths,
  // filled flag, then _inpo. False when the pool has no buffer.
  bool postUl(unsigned char* queue, std::uint16_t sn, const std::vector<std::uint8_t>& pdu, std::uint16_t hdrLen,
              std::uint16_t dataLen);
  // PDUs posted that upcore has not taken yet (from its read index to the write index).
  std::uint32_t ulWaiting(const unsigned char* queue) const;
  // A filled slot without buffer (a faulty firmware).
  void postUlWithoutBuffer(unsigned char* queue, std::uint16_t sn, std::uint16_t length);
  void setVrR(unsigned char* queue, std::uint32_t sn);
  void setReEstablish(unsigned char* queue, std::uint32_t sn);
  void setReorderExpiry(unsigned char* queue, std::uint32_t sn);
  void setConfirm(unsigned char* queue, std::uint32_t mui);

  // Consumes every queued element of a downlink queue; returns the PDUs not marked for
  // discard, in order, and hands their buffers back through RLC_SDU_POOL_FREE. While that ring
  // is full the rest stays queued.
  std::vector<DlPdu> drainDl(unsigned char* queue);
  // The same without copying the PDUs out: how many were delivered (a spinning layer-2 reader
  // under load).
  std::size_t countDl(unsigned char* queue);
  unsigned char* dlQueue(unsigned ue, std::uint32_t offsetInArea) const;

 private:
  bool returnRingFull(std::uint32_t write);
  // Walks the queued elements, `take(element, sdu)` for each one delivered, every buffer
  // handed back; returns how many were delivered.
  template <typename Take>
  std::size_t consumeDl(unsigned char* queue, Take take);
  unsigned char* pduPool_ = nullptr;
  unsigned char* sduFree_ = nullptr;
  std::uint32_t sduFreeRead_ = 0;  // RLC_SDU_POOL_FREE's read index as last read
  unsigned char* dl_ = nullptr;
  unsigned char* ul_ = nullptr;
};

}  // namespace l2phy
