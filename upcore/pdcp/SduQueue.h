#pragma once
// PDCP SDU queues of a DRB: nodes are PDCP_STORAGEQ_POOL buffers, never heap memory.
//
// Node (big-endian): 0 HFN u32 (all ones: no SN yet), 4 SN u16 (0xFFFF: none), 6 length u32,
// 10 SDU (at most 2,050 bytes), 2060 store time (monotonic: 64-bit seconds, 64-bit ns),
// 2076 next u64. Held-SDU node: 0 length u32, 4 data, 2054 next u64.
// Invariants of a sound queue: head and tail null exactly when count is 0; the tail's next is
// null; following next from head reaches tail after count - 1 steps.

#include <cstdint>

#include "upcore/pdcp/PdcpDb.h"

namespace upcore {

namespace sduq {
enum Node : unsigned { kHfn = 0, kSn = 4, kLength = 6, kSdu = 10, kTime = 2060, kNext = 2076, kNodeBytes = 2084 };
enum Held : unsigned { kHeldLength = 0, kHeldData = 4, kHeldNext = 2054 };
inline constexpr std::uint32_t kMaxSdu = 2050;
inline constexpr unsigned kReleaseBatch = 2048;
inline constexpr std::uint16_t kHeldLimit = 2049;
}  // namespace sduq

// Node fields.
std::uint32_t nodeHfn(const unsigned char* node);
std::uint16_t nodeSn(const unsigned char* node);
std::uint32_t nodeLength(const unsigned char* node);
const unsigned char* nodeSdu(const unsigned char* node);
unsigned char* nodeNext(const unsigned char* node);
std::uint64_t nodeStoredNs(const unsigned char* node);
void setNodeNumber(unsigned char* node, std::uint32_t hfn, std::uint16_t sn);
void stampNode(unsigned char* node);  // store time := now (monotonic)

// Validates, and where the links allow repairs, the header before an insert. 0 / -1.
int fn_checkQueStatus(PdcpSduQueue& q);
// Appends a copy at the tail. 0, or -1 (nothing linked) for an SDU over 2,050 bytes, an
// exhausted pool or an inconsistent header.
int fn_FirstInputQue(PdcpSduQueue& q, std::uint32_t length, const std::uint8_t* sdu, std::uint16_t sn, std::uint32_t hfn);
// Removes the head node back to the pool. 0, or -1 when empty.
int fn_FirstOutQue(PdcpSduQueue& q);
// Removes head nodes until empty or 2,048 were removed.
int fn_RelQuePool(PdcpSduQueue& q);
// Empties a queue completely (bearer release: no node stays out of the pool).
void releaseWholeQueue(PdcpSduQueue& q);
// Removes the tail node (an SDU stored for a PDU that could not be sent). 0 / -1.
int removeTail(PdcpSduQueue& q);
// Inserts in (HFN, SN) order; a duplicate is refused. 0 / -1.
int fn_RlcRxMiddleInputQue(PdcpSduQueue& q, std::uint32_t length, const std::uint8_t* sdu, std::uint16_t sn,
                           std::uint32_t hfn);
int fn_StoreRlcRxQue(PdcpDrbDbInfo& drb, std::uint32_t length, const std::uint8_t* sdu, std::uint16_t sn,
                     std::uint32_t hfn);
// Stores a downlink SDU within the QCI's storage limit (the queue depth). 0 / -1 (counted).
int fn_StorePdcpDataQue(PdcpDrbDbInfo& drb, std::uint32_t length, const std::uint8_t* sdu, std::uint16_t sn,
                        std::uint32_t hfn);

// Held-SDU queue (downlink SDUs parked during a handover).
int fn_FirstInputQueSdu(PdcpSduQueue& q, std::uint32_t length, const std::uint8_t* sdu);
std::uint32_t heldLength(const unsigned char* node);
const unsigned char* heldData(const unsigned char* node);
int fn_FirstOutQueSdu(PdcpSduQueue& q);
// Empties the held queue completely and clears the DRB's end-marker byte.
void fn_RelQueSduPool(PdcpDrbDbInfo& drb);

}  // namespace upcore
