#pragma once
// The firmware's FAPI mirror: the two named blocks into which the layer-2/PHY firmware
// copies the FAPI messages of each TTI for cellcore's FAPI capture ("shm-request-messsage"
// and "shm-indication-messsage", three s), and a generator of plausible TTIs.
//
// Block layout (both): byte 1 the number of directory entries, entry i at 2 + 5 i {message
// id, 2 bytes unused, u16 offset}; messages big-endian with the 4-byte FAPI header {id,
// vendor length, u16 body length}, each at its fixed offset (RX_ULSCH.indication at the
// offset of its entry, its PDU data after its descriptors). TX.request descriptors carry the
// "physical" address of their data in a third block ("fapi-mirror-pdu-data").
//
// Not thread-safe: one writer (the firmware's TTI loop or a test).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace L2Phy {

inline constexpr std::size_t kFapiMirrorBlockBytes = 65536;
inline constexpr std::size_t kFapiPduDataBytes = 262144;
inline constexpr const char* kFapiRequestBlock = "shm-request-messsage";
inline constexpr const char* kFapiIndicationBlock = "shm-indication-messsage";
inline constexpr const char* kFapiPduDataBlock = "fapi-mirror-pdu-data";

// What one TTI carries.
struct FapiTtiPlan {
  std::uint16_t sfn = 0;           // 0..1023
  std::uint8_t subframe = 0;       // 0..9
  bool bch = false;                // a BCH PDU (MIB) in the downlink
  bool systemInformation = false;  // a DLSCH PDU for the SI-RNTI
  bool paging = false;             // a PCH PDU for the P-RNTI
  std::vector<std::uint16_t> dlUes;  // C-RNTIs with downlink data
  std::vector<std::uint16_t> ulUes;  // C-RNTIs with uplink data (RX_ULSCH)
  std::uint16_t dlBytes = 100;     // MAC PDU bytes per UE
  std::uint16_t ulBytes = 100;
  bool indications = true;         // CRC, HARQ, RX_SR, RX_CQI, RACH and SRS indications
};

class FapiMirror {
 public:
  // Over blocks the caller owns (at least kFapiMirrorBlockBytes, and kFapiPduDataBytes).
  FapiMirror(unsigned char* request, unsigned char* indication, unsigned char* pduData);

  // Writes both blocks for one TTI.
  void write(const FapiTtiPlan& plan);
  // A full TTI: BCH on subframe 0, SI on subframe 5 of even frames, paging on subframe 9,
  // ten UEs in both directions with `bytes` bytes each.
  static FapiTtiPlan fullLoad(std::uint32_t tti, std::uint16_t bytes);

  // The SFN/SF word of the plan.
  static std::uint16_t sfnSf(const FapiTtiPlan& plan) {
    return static_cast<std::uint16_t>(plan.sfn << 4 | plan.subframe);
  }

 private:
  void writeRequests(const FapiTtiPlan& plan);
  void writeIndications(const FapiTtiPlan& plan);

  unsigned char* request_;
  unsigned char* indication_;
  unsigned char* pduData_;
};

}  // namespace L2Phy
