#pragma once
// What the RLC receive side needs of the layer above it (PDCP), as one narrow interface that
// PDCP installs at start-up. RLC calls it from its per-UE passes with the UE's mutex held.

#include <cstdint>

namespace upcore {

class RlcUpper {
 public:
  virtual ~RlcUpper() = default;
  // A reassembled SDU. The bytes are valid only during the call.
  virtual void amSrbDataInd(std::uint16_t ueIndex, std::uint8_t rbId, std::uint16_t length, const std::uint8_t* sdu) = 0;
  virtual void amDrbDataInd(std::uint16_t ueIndex, std::uint8_t rbId, std::uint16_t length, const std::uint8_t* sdu) = 0;
  virtual void umDataInd(std::uint16_t ueIndex, std::uint8_t rbId, std::uint16_t length, const std::uint8_t* sdu) = 0;
  // Delivery confirmation of an AM DRB: the 6-byte record {UE index u16, 1, RB id, MUI u16}.
  virtual void dataCnf(const std::uint8_t record[6]) = 0;
  // The main-task pass of a UE: run the discard timer when PDCP has the UE in use and not in
  // handover.
  virtual void mainTaskPass(std::uint16_t ueIndex) = 0;
};

// Installs the layer above (null: SDUs are dropped). Not thread-safe: call at start-up.
void setRlcUpper(RlcUpper* upper);
RlcUpper* rlcUpper();

}  // namespace upcore
