/*
 * Turns PDUs into bytes that a packet analyser can read, in layers the caller stacks. pdcpLteFrame
 * or rlcLteFrame puts a tagged header before the PDU, ipUdp wraps that frame as a packet, and
 * writePcap stores a list of packets. The layers share no state. Frame and IP fields are
 * big-endian while the pcap headers are little-endian, hence the separate put helpers.
 */
#include "platform/capture/LteCapture.h"

#include <algorithm>
#include <fstream>

namespace LteCapture {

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

constexpr std::uint32_t kFirstRecordSeconds = 1700000000;

void put16(Frame& f, std::uint16_t v) {
  f.push_back(static_cast<std::uint8_t>(v >> 8));
  f.push_back(static_cast<std::uint8_t>(v));
}

// Overwrites two bytes that must already exist in the frame; bits of the value above the low 16
// are dropped.
void putBe16At(Frame& f, std::size_t at, std::uint32_t v) {
  f[at] = static_cast<std::uint8_t>(v >> 8);
  f[at + 1] = static_cast<std::uint8_t>(v);
}

void putLe32(Frame& f, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

Frame pdcpLteFrame(const PdcpFrameInfo& i, const Frame& pdu) {
  Frame f = {'p', 'd', 'c', 'p', '-', 'l', 't', 'e', 0, static_cast<std::uint8_t>(i.signalling ? 1 : 2),
             static_cast<std::uint8_t>(i.rohc ? 1 : 0)};
  // Signalling frames carry no SN length tag, so snBits has no effect on them.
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
  // This tag has no length field: everything after it is the PDU, so the other tags must come
  // before it.
  f.push_back(kPdcpPayload);
  f.insert(f.end(), pdu.begin(), pdu.end());
  return f;
}

Frame rlcLteFrame(const RlcFrameInfo& i, const Frame& pdu) {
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
  // 20 bytes of IPv4 header and 8 of UDP. The zero fill also leaves the checksum field at 0, as
  // the sum below needs.
  Frame b(28 + payload.size(), 0);
  b[0] = 0x45;
  putBe16At(b, 2, static_cast<std::uint32_t>(28 + payload.size()));
  b[8] = 64;
  b[9] = 17;
  b[12] = b[16] = 127;
  b[15] = b[19] = 1;
  std::uint32_t sum = 0;
  // Ones' complement sum of the ten header words. With a 300-byte payload it is 0x1845b, folds to
  // 0x845c, and the stored complement is 0x7ba3.
  for (int i = 0; i < 20; i += 2) sum += (std::uint32_t{b[i]} << 8) | b[i + 1];
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  putBe16At(b, 10, ~sum & 0xffff);
  putBe16At(b, 20, 5000);
  putBe16At(b, 22, 9999);
  putBe16At(b, 24, static_cast<std::uint32_t>(8 + payload.size()));
  std::copy(payload.begin(), payload.end(), b.begin() + 28);
  return b;
}

Frame pcapFileHeader(std::uint32_t linkType) {
  Frame h;
  putLe32(h, 0xa1b2c3d4);
  // Two 16-bit fields in one write: little-endian order puts out 2, 0, 4, 0, major before minor.
  putLe32(h, 0x00040002);  // version 2.4
  putLe32(h, 0);           // time zone
  putLe32(h, 0);           // accuracy
  putLe32(h, 65535);       // snap length
  putLe32(h, linkType);
  return h;
}

Frame pcapRecordHeader(std::uint32_t seconds, std::uint32_t micros, std::size_t length) {
  Frame h;
  putLe32(h, seconds);
  putLe32(h, micros);
  putLe32(h, static_cast<std::uint32_t>(length));
  putLe32(h, static_cast<std::uint32_t>(length));
  return h;
}

bool writePcap(const std::string& path, const std::vector<Frame>& packets) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  auto put = [&](const Frame& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  // Raw IP means a packet must begin with its IP header, as the result of ipUdp does.
  put(pcapFileHeader(kLinkTypeRawIp));
  std::uint32_t micros = 0;
  for (const auto& p : packets) {
    put(pcapRecordHeader(kFirstRecordSeconds, micros++, p.size()));
    put(p);
  }
  return static_cast<bool>(out);
}

}  // namespace LteCapture
