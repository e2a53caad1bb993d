#pragma once
// An uplink load for upcore: core 2's side of one AM DRB posting RLC AM PDUs (one SDU each,
// ciphered with 128-EEA2 as the UE does) into the bearer's uplink PDU queue, at a set rate or
// as fast as upcore takes them. upcore's uplink task takes them through RLC and PDCP to
// G-PDUs for the SGW. Built to measure capacity: it keeps no record of what it posted, only
// how much. The downlink counterpart is sim/gtpu's sendLoad.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/l2phy/core2/Core2.h"
#include "upcore/testing/RlcPduGen.h"

namespace uplanectrl {

class UplinkLoad {
 public:
  // The bearer's uplink queue (set up by core 2 with 1,024 slots), its RB id and user-plane
  // key. `core2` is used by this object's caller's thread only.
  UplinkLoad(l2phy::Core2& core2, unsigned char* queue, std::uint8_t rbId, const std::array<std::uint8_t, 16>& upKey);

  // Posts PDUs of `payload` bytes of user data for `duration`, `perSecond` of them a second
  // (0: whenever a slot is free), never more than 511 waiting (half the RLC AM SN space, where
  // an AM receiver's window ends). The RLC and PDCP SNs run on from the previous call. Returns
  // how many were posted.
  std::uint64_t run(std::size_t payload, double perSecond, std::chrono::milliseconds duration);

 private:
  void prepare(std::size_t payload);
  l2phy::Core2& core2_;
  unsigned char* queue_;
  std::uint8_t rbId_;
  std::array<std::uint8_t, 16> upKey_;
  std::size_t payload_ = 0;
  std::vector<upcoretest::RlcPdu> pdus_;  // one per PDCP SN (4,096); RLC SN = PDCP SN mod 1,024
  std::uint32_t next_ = 0;                // the next PDU's number
};

}  // namespace uplanectrl
