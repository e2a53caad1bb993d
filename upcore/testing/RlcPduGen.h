#pragma once
// Test helper: builds uplink RLC data PDUs (AMD, UMD with 10- or 5-bit SNs) from SDU segments,
// with their length indicators, as a UE's RLC would send them.

#include <cstdint>
#include <vector>

namespace upcoretest {

using Bytes = std::vector<std::uint8_t>;

// Appends a big-endian field.
inline void appendBe16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void appendBe32(Bytes& b, std::uint32_t v) {
  appendBe16(b, static_cast<std::uint16_t>(v >> 16));
  appendBe16(b, static_cast<std::uint16_t>(v));
}

enum class RlcFormat { kAm, kUm10, kUm5 };

struct RlcPdu {
  Bytes bytes;           // header, LIs, data field
  std::uint16_t hdrLen;  // fixed header plus LI bytes
  std::uint16_t dataLen; // data field
};

// `segments` are the data field's pieces; every piece but the last gets an LI. `fi` is the
// 2-bit framing info. `lis` overrides the LIs written (for malformed PDUs) when not empty.
RlcPdu makeRlcPdu(RlcFormat format, std::uint16_t sn, std::uint8_t fi, const std::vector<Bytes>& segments,
                  const std::vector<std::uint16_t>& lis = {});

// An SDU of `n` bytes whose content depends on `seed`.
Bytes sdu(std::size_t n, std::uint8_t seed);

// Concatenation.
Bytes join(const std::vector<Bytes>& parts);

}  // namespace upcoretest
