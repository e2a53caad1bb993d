#pragma once
// RLC PDU parsing and SDU reassembly: one engine over the three kinds of bearer (AM SRB,
// AM DRB, UM DRB with 5- or 10-bit SNs), driven by their traits.
//
// Outside input is checked before use: the header and data field must lie inside the PDU,
// every length indicator must be at least 1 and their sum must leave at least one byte in
// the data field, and a PDU with more than 140 LIs is dropped. A DRB SDU may grow to 2,100
// bytes (an MTU-sized IP packet with its PDCP header passes); an SRB SDU to 8,188 bytes.

#include <cstdint>

#include "upcore/rlc/RlcDb.h"
#include "upcore/rlc/UlPduQueues.h"

namespace upcore {

inline constexpr unsigned Max_LI_NO = 140;
inline constexpr unsigned kDrbSduLimit = 2100;
inline constexpr unsigned kSrbSduLimit = 8188;

// The LI table of one PDU.
struct LiTable {
  std::uint8_t count = 0;
  std::uint8_t extensionBytes = 0;
  std::uint16_t pduLen = 0;
  bool lastContinues = false;
  std::uint16_t li[Max_LI_NO];
};

// Fills `table` from the extension part after a fixed header of `fixedHeader` bytes. Returns
// 0, or -1 when the E chain runs past the extension part or there are more than 140 LIs.
int fn_getPUsz_LI15(unsigned fixedHeader, LiTable& table, const UlWorkBuffer& work);

// One PDU (in `work`) of a bearer. Results: -1 control PDU or resegmented AMD PDU, -4
// reassembly failure or malformed PDU (dropped, counted), otherwise >= 0.
int fn_AmSrbPdu_Rsm(RlcBearer& bearer, const UlWorkBuffer& work);
int fn_AmDrbPdu_Rsm(RlcBearer& bearer, const UlWorkBuffer& work);
int fn_UmDrbPdu_Rsm(RlcBearer& bearer, const UlWorkBuffer& work);

// sdu_tq operations: put (1, -2 full, -3 indices reset, -1 no queue) and get (1, -2 empty,
// -3 no storage or indices reset, -1 no queue). Elements hold `bytes` bytes.
int fn_penRLCSDU(SduHoldQueue* queue, const unsigned char* element, std::uint32_t bytes);
int fn_genRLCSDU(SduHoldQueue* queue, unsigned char* element);

}  // namespace upcore
