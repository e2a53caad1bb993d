#pragma once
// The pieces of a user-plane story shared by the end-to-end test and the demo: PDUs as a UE
// protects them, the capture of downlink PDUs for tshark's pdcp-lte with the UE's keys, and
// reading tshark's fields.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace uplanectrl {

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, 16>;

// A 12-bit PDCP data PDU (D/C 1, SN) of `sdu` ciphered with 128-EEA2 for uplink COUNT `sn`.
Bytes ueDrbPdu(std::uint16_t sn, std::uint8_t rbId, const Key& upKey, const Bytes& sdu);
// A signalling PDU (5-bit SN) of `rrc`: 128-EIA2 MAC-I, then 128-EEA2 over message and MAC-I.
Bytes ueSrbPdu(std::uint8_t sn, std::uint8_t rbId, const Key& intKey, const Key& encKey, const Bytes& rrc);

// Writes downlink PDCP PDUs of a 12-bit DRB as a pdcp-lte capture. False when it cannot.
bool writeDlCapture(const std::string& path, std::uint16_t ue, std::uint8_t rbId, const std::vector<Bytes>& pdus);
// Wireshark's UE key table under `home`/wireshark (XDG_CONFIG_HOME = home).
bool writeUeKeys(const std::string& home, std::uint16_t ue, const Key& rrcEnc, const Key& upEnc, const Key& rrcInt);
// tshark's options that decipher 12-bit EEA2 user-plane PDUs of pdcp-lte frames.
extern const char* const kPdcpDecipherOptions;
// tshark's fields per frame ('|' between fields, last occurrence, ':' removed).
std::vector<std::string> tsharkFields(const std::string& home, const std::string& pcap, const std::string& options);

}  // namespace uplanectrl
