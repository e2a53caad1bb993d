#pragma once
// Wireshark's UDP framings of LTE PDUs ("pdcp-lte" and "rlc-lte", dissected with the
// pdcp_lte_udp / rlc_lte_udp heuristics), IPv4/UDP wrapping and a raw-IP capture file, so
// that what core 2 takes from upcore's queues (or what a UE would send) can be decoded by
// tshark, an implementation of the protocols we did not write.

#include <cstdint>
#include <string>
#include <vector>

namespace l2phy {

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
Frame pdcpLteFrame(const PdcpFrameInfo& info, const std::vector<std::uint8_t>& pdu);

struct RlcFrameInfo {
  bool am = true;             // else UM
  std::uint8_t snBits = 10;   // UM: 5 or 10
  std::uint8_t direction = 0;
  std::uint16_t ueId = 0;
  bool srb = false;
  std::uint8_t channelId = 1;
};
Frame rlcLteFrame(const RlcFrameInfo& info, const std::vector<std::uint8_t>& pdu);

// One IPv4/UDP packet 127.0.0.1:5000 -> 127.0.0.1:9999 carrying `payload`.
Frame ipUdp(const Frame& payload);
// A raw-IP capture file with the packets; false when it cannot be written.
bool writePcap(const std::string& path, const std::vector<Frame>& packets);

}  // namespace l2phy
