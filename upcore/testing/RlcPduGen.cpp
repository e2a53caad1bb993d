#include "upcore/testing/RlcPduGen.h"

namespace upcoretest {

RlcPdu makeRlcPdu(RlcFormat format, std::uint16_t sn, std::uint8_t fi, const std::vector<Bytes>& segments,
                  const std::vector<std::uint16_t>& lis) {
  std::vector<std::uint16_t> li = lis;
  if (li.empty()) {
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) li.push_back(static_cast<std::uint16_t>(segments[i].size()));
  }
  bool e = !li.empty();
  RlcPdu pdu;
  Bytes& b = pdu.bytes;
  switch (format) {
    case RlcFormat::kAm:
      b.push_back(static_cast<std::uint8_t>(0x80 | (fi << 3) | (e ? 4 : 0) | ((sn >> 8) & 3)));
      b.push_back(static_cast<std::uint8_t>(sn));
      break;
    case RlcFormat::kUm10:
      b.push_back(static_cast<std::uint8_t>((fi << 3) | (e ? 4 : 0) | ((sn >> 8) & 3)));
      b.push_back(static_cast<std::uint8_t>(sn));
      break;
    case RlcFormat::kUm5:
      b.push_back(static_cast<std::uint8_t>((fi << 6) | (e ? 0x20 : 0) | (sn & 0x1f)));
      break;
  }
  // E/LI pairs, 12 bits each, packed; 4 bits of padding after an odd count.
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < li.size(); ++i) {
    std::uint32_t pair = ((i + 1 < li.size()) ? 0x800u : 0u) | (li[i] & 0x7ffu);
    acc = (acc << 12) | pair;
    bits += 12;
    while (bits >= 8) {
      b.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  if (bits > 0) b.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
  pdu.hdrLen = static_cast<std::uint16_t>(b.size());
  for (const auto& s : segments) b.insert(b.end(), s.begin(), s.end());
  pdu.dataLen = static_cast<std::uint16_t>(b.size() - pdu.hdrLen);
  return pdu;
}

Bytes sdu(std::size_t n, std::uint8_t seed) {
  Bytes s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
  return s;
}

Bytes join(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace upcoretest
