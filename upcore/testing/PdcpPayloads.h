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

// Handover requests (PdcpHoSetupReq, PdcpDataFwdSNEnquiry, PdcpDataFwdInd, PdcpDataFwdSNInd;
// PdcpFwdResumeInd is ueOnlyReq).
struct HoBearer {
  BearerConf conf;  // type, RB id, RLC mode, SN size, discard, status report, compression, QCI
  std::uint8_t dlForwarding = 1, ulForwarding = 1;
  std::uint8_t rlcSnLength = 1;
};
Bytes hoSetupEntry(const HoBearer& b);
Bytes hoSetupReq(std::uint16_t ueIndex, const Security& security, const std::vector<HoBearer>& bearers);
// Entries: (RB id, uplink receive status wanted).
Bytes snEnquiry(std::uint16_t ueIndex, const std::vector<std::pair<std::uint8_t, std::uint8_t>>& entries);
// Entries: (RB id, DL forwarding, UL forwarding).
struct FwdIndEntry {
  std::uint8_t rbId, dl, ul;
};
Bytes fwdInd(std::uint16_t ueIndex, const std::vector<FwdIndEntry>& entries);
// One 528-byte SN status entry (the first 526 bytes are the response entry of the source).
struct SnStatus {
  std::uint8_t rbId = 1;
  std::uint16_t ulFms = 0;
  std::uint32_t ulHfn = 0;
  std::uint16_t dlSn = 0;
  std::uint32_t dlHfn = 0;
  std::uint8_t present = 0;
  Bytes bitmap;  // up to 512 bytes
  std::uint8_t dlForwarding = 1, ulForwarding = 1;
};
Bytes snInd(std::uint16_t ueIndex, const std::vector<SnStatus>& entries);
// The SN status indication that passes a source's response on (526-byte entries + the two
// forwarding bytes).
Bytes snIndFromResponse(const Bytes& response, std::uint8_t dlForwarding, std::uint8_t ulForwarding);

// A test key: byte i is seed + 17 i.
std::array<std::uint8_t, 16> keyFromSeed(std::uint8_t seed);
// Integrity and ciphering both on with `algorithm` (1 SNOW 3G, 2 AES), the RRC integrity,
// RRC ciphering and user-plane keys from their seeds (keyFromSeed).
Security protectedSecurity(std::uint32_t algorithm, std::uint8_t rrcIntSeed, std::uint8_t rrcEncSeed,
                           std::uint8_t upEncSeed);
// Lower-case hexadecimal without separators (tshark's byte fields, Wireshark's key tables).
std::string hex(const Bytes& b);
std::string hex(const std::array<std::uint8_t, 16>& k);

}  // namespace upcoretest
