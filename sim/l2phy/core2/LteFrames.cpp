/*
 * Builds byte strings that let Wireshark dissect LTE PDUs: a PDU is appended to a tagged header,
 * the result can be wrapped as an IPv4/UDP packet, and a list of packets can be written as a
 * capture file. The functions share no state. Multi-byte fields in the frames and IP headers are
 * big-endian, those of the capture file little-endian.
 */
#include "sim/l2phy/core2/LteFrames.h"

#include <fstream>

namespace l2phy {

namespace {

// Tags of the "pdcp-lte" framing.
enum PdcpTag : std::uint8_t {
  kPdcpPayload = 0x01, kPdcpSnLength = 0x02, kPdcpDirection = 0x03, kPdcpLogChan = 0x04, kRohcIpVersion = 0x06,
  kRohcLargeCid = 0x08, kRohcMode = 0x09, kRohcProfile = 0x0c, kPdcpChannelId = 0x0d, kPdcpUeId = 0x0e
};
// Tags of the "rlc-lte" framing.
enum RlcTag : std::uint8_t {
  kRlcPayload = 0x01, kRlcSnLength = 0x02, kRlcDirection = 0x03, kRlcUeId = 0x05, kRlcChannelType = 0x06,
  kRlcChannelId = 0x07
};

void put16(Frame& f, std::uint16_t v) {
  f.push_back(static_cast<std::uint8_t>(v >> 8));
  f.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

Frame pdcpLteFrame(const PdcpFrameInfo& i, const std::vector<std::uint8_t>& pdu) {
  Frame f = {'p', 'd', 'c', 'p', '-', 'l', 't', 'e', 0, static_cast<std::uint8_t>(i.signalling ? 1 : 2),
             static_cast<std::uint8_t>(i.rohc ? 1 : 0)};
  // The dissector expects the SN length for user-plane frames, so signalling frames leave the tag
  // out.
  if (!i.signalling) f.insert(f.end(), {kPdcpSnLength, i.snBits});
  f.insert(f.end(), {kPdcpDirection, i.direction, kPdcpLogChan, 1});  // DCCH / DTCH
  if (i.rohc) {
    f.insert(f.end(), {kRohcIpVersion, 0, 4, kRohcLargeCid, static_cast<std::uint8_t>(i.largeCid ? 1 : 0), kRohcMode, 1});
    f.push_back(kRohcProfile);
    put16(f, i.rohcProfile);
  }
  f.push_back(kPdcpChannelId);
  put16(f, i.channelId);
  f.push_back(kPdcpUeId);
  put16(f, i.ueId);
  // The payload tag carries no length and ends the tag list: whatever follows it is read as the
  // PDU, so it must come last.
  f.push_back(kPdcpPayload);
  f.insert(f.end(), pdu.begin(), pdu.end());
  return f;
}

Frame rlcLteFrame(const RlcFrameInfo& i, const std::vector<std::uint8_t>& pdu) {
  Frame f = {'r', 'l', 'c', '-', 'l', 't', 'e', static_cast<std::uint8_t>(i.am ? 4 : 2)};
  if (!i.am) f.insert(f.end(), {kRlcSnLength, i.snBits});
  f.insert(f.end(), {kRlcDirection, i.direction, kRlcUeId});
  put16(f, i.ueId);
  f.push_back(kRlcChannelType);
  put16(f, i.srb ? 4 : 5);
  f.push_back(kRlcChannelId);
  put16(f, i.channelId);
  f.push_back(kRlcPayload);
  f.insert(f.end(), pdu.begin(), pdu.end());
  return f;
}

Frame ipUdp(const Frame& payload) {
  Frame b(28, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
  };
  b[0] = 0x45;
  // Both length fields hold 16 bits, so the payload may have at most 65507 bytes; 3 bytes give 31
  // here and 11 in the UDP header.
  put(2, static_cast<std::uint32_t>(28 + payload.size()));
  b[8] = 64;
  b[9] = 17;
  b[12] = b[16] = 127;
  b[15] = b[19] = 1;
  std::uint32_t sum = 0;
  // The checksum field must still be zero while the header is summed; carries are then folded back
  // in, so 0x12345 becomes 0x2346.
  for (int i = 0; i < 20; i += 2) sum += (std::uint32_t{b[i]} << 8) | b[i + 1];
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  put(10, ~sum & 0xffff);
  put(20, 5000);
  put(22, 9999);
  // The UDP checksum after this length stays zero, which in IPv4 means not computed.
  put(24, static_cast<std::uint32_t>(8 + payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

bool writePcap(const std::string& path, const std::vector<Frame>& packets) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
  };
  le32(0xa1b2c3d4);
  le32(0x00040002);  // version 2.4
  le32(0);
  le32(0);
  le32(65535);
  le32(101);  // raw IP
  std::uint32_t t = 0;
  for (const auto& p : packets) {
    le32(1700000000);
    // The index serves as the microseconds, so the third packet is stamped 2 us after the first
    // and order is kept.
    le32(t++);
    le32(static_cast<std::uint32_t>(p.size()));
    le32(static_cast<std::uint32_t>(p.size()));
    out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
  }
  return static_cast<bool>(out);
}

}  // namespace l2phy
