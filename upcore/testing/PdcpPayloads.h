#pragma once
// Test helper: the PDCP request payloads cellcore's record packers build (big-endian, packed):
// PdcpSetupReq, PdcpReconfReq, PdcpReleaseReq / PdcpReEstablishmentReq, PdcpDataReq.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "upcore/testing/RlcPduGen.h"

namespace upcoretest {

// A 12-byte PdcpSetupConfS_ entry.
Bytes setupEntry(std::uint8_t type, std::uint8_t rbId, std::uint8_t rlcMode, std::uint32_t discardCode = 7);
Bytes setupReq(std::uint16_t ueIndex, const std::vector<Bytes>& entries);

// A 31-byte PdcpReconfConfS_ entry.
struct BearerConf {
  std::uint8_t type = 1, rbId = 1, rlcMode = 0;
  std::uint32_t snSizeCode = 1, discardCode = 7;
  std::uint8_t statusReport = 0, headerCompression = 0;
  std::uint16_t maxCid = 15;
  std::array<std::uint8_t, 9> profiles{};
  std::uint16_t qci = 9;
  std::uint8_t rlcParam = 1;
};
Bytes reconfEntry(const BearerConf& c);

struct Security {
  bool integrity = false;
  std::uint32_t integrityAlgorithm = 0;
  std::array<std::uint8_t, 16> kRrcInt{};
  bool ciphering = false;
  std::uint32_t cipheringAlgorithm = 0;
  std::array<std::uint8_t, 16> kRrcEnc{};
  std::array<std::uint8_t, 16> kUpEnc{};
};
Bytes reconfReq(std::uint16_t ueIndex, const Security& security, const std::vector<BearerConf>& adds,
                const std::vector<BearerConf>& reconfs = {},
                const std::vector<std::pair<std::uint8_t, std::uint8_t>>& releases = {});
Bytes ueOnlyReq(std::uint16_t ueIndex);
Bytes dataReq(std::uint16_t ueIndex, std::uint8_t rbId, const Bytes& sdu);

// A test key: byte i is seed + 17 i.
std::array<std::uint8_t, 16> keyFromSeed(std::uint8_t seed);
// Lower-case hexadecimal without separators (tshark's byte fields, Wireshark's key tables).
std::string hex(const Bytes& b);
std::string hex(const std::array<std::uint8_t, 16>& k);

}  // namespace upcoretest
