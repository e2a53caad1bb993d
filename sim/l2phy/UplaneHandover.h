#pragma once
// upcore's answers to a UE's handover requests, as the user-plane role of the simulator gives
// them: the SN status (0x302a) of the bearers an SN enquiry (0x3029) names. Each bearer's
// figures are made from its identity b so a test can check them end to end:
//   UL SN 0x100 + b, UL HFN 0x10000 + b, DL SN 0x200 + b, DL HFN 0x20000 + b (both HFNs
//   beyond 16 bits); with the receive status asked for, bitmap flag 1 and 512 bytes of b.
// {UE index, count} and 526 bytes per bearer: 4 bearers or more take several ring slots.

#include <cstdint>
#include <vector>

namespace L2Phy {

inline constexpr std::uint16_t kSigSnEnquiry = 0x3029;
inline constexpr std::uint16_t kSigSnStatus = 0x302a;

// The SN status answering `enquiry` ({UE index, count, {bearer, status wanted} each}); empty
// when the enquiry is shorter than its count claims (a faulty one is not answered).
std::vector<std::uint8_t> snStatusFor(const unsigned char* enquiry, std::uint16_t length);

}  // namespace L2Phy
