#pragma once
// Wireshark's UDP framings of LTE PDUs ("pdcp-lte" and "rlc-lte", dissected with the
// pdcp_lte_udp / rlc_lte_udp heuristics), IPv4/UDP wrapping and pcap capture files, so that
// PDUs we build can be decoded by tshark, an implementation of the protocols we did not write.
// Every function here is pure (or writes only the file it is given) and can be called from
// any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace LteCapture {

using Frame = std::vector<std::uint8_t>;

struct PdcpFrameInfo {
  bool signalling = true;     // plane: 1 signalling, 2 user
  std::uint8_t snBits = 12;   // user plane: 7 or 12
  std::uint8_t direction = 1; // 0 uplink, 1 downlink
  std::uint16_t ueId = 0;
  std::uint8_t channelId = 1; // RB id
  bool rohc = false;          // ROHC compressed user plane
  bool largeCid = false;
  std::uint16_t rohcProfile = 0;
};
// "pdcp-lte", the plane and ROHC flags, the tags of `info` (DCCH/DTCH as logical channel),
// then `pdu`. Can't fail.
Frame pdcpLteFrame(const PdcpFrameInfo& info, const Frame& pdu);

struct RlcFrameInfo {
  bool am = true;             // else UM
  std::uint8_t snBits = 10;   // UM: 5 or 10
  std::uint8_t direction = 0;
  std::uint16_t ueId = 0;
  bool srb = false;
  std::uint8_t channelId = 1;
};
// "rlc-lte", the mode, the tags of `info`, then `pdu`. Can't fail.
Frame rlcLteFrame(const RlcFrameInfo& info, const Frame& pdu);

// One IPv4/UDP packet 127.0.0.1:5000 -> 127.0.0.1:9999 carrying `payload`, IPv4 header
// checksum set (the UDP checksum is 0: none). Can't fail.
Frame ipUdp(const Frame& payload);

constexpr std::uint32_t kLinkTypeRawIp = 101;
constexpr std::uint32_t kLinkTypeExportedPdu = 252;
// The 24-byte pcap file header (little-endian, version 2.4, snap length 65535) for `linkType`.
Frame pcapFileHeader(std::uint32_t linkType);
// The 16-byte header of one record of `length` bytes, captured whole, at `seconds`.`micros`.
Frame pcapRecordHeader(std::uint32_t seconds, std::uint32_t micros, std::size_t length);

// A raw-IP capture file with the packets, the n-th at 1700000000 s + n µs; false when it
// cannot be written.
bool writePcap(const std::string& path, const std::vector<Frame>& packets);

}  // namespace LteCapture
