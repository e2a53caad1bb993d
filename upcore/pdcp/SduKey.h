#pragma once
// The key every SDU that PDCP and GTP-U hand each other travels with: the UE, the bearer, the
// SDU's length and, for a forwarded SDU, the PDCP SN that came with it (the stPdcpDataFwd of a
// forwarding, the 5-byte head of an uplink send). One type for every hand-over, passed by
// value (it fits a register).

#include <cstdint>
#include <ostream>
#include <string>

namespace upcore {

struct SduKey {
  std::uint16_t ue = 0;      // UE index
  std::uint8_t rbId = 0;     // radio bearer id
  bool hasSn = false;        // a forwarded SDU with its PDCP SN
  std::uint16_t sn = 0;      // that SN (0 without one)
  std::uint16_t length = 0;  // bytes of the SDU

  friend bool operator==(const SduKey& a, const SduKey& b) {
    return a.ue == b.ue && a.rbId == b.rbId && a.hasSn == b.hasSn && a.sn == b.sn && a.length == b.length;
  }
  friend bool operator!=(const SduKey& a, const SduKey& b) { return !(a == b); }
  friend std::ostream& operator<<(std::ostream& out, const SduKey& k) {
    return out << "{ue " << k.ue << ", rb " << unsigned{k.rbId} << ", sn " << (k.hasSn ? std::to_string(k.sn) : "none")
               << ", " << k.length << " bytes}";
  }
};

// The key of an SDU without SN: a downlink SDU from GTP-U, an uplink SDU to it.
inline SduKey pdcpDataIndKey(std::uint16_t ue, std::uint8_t rbId, std::uint16_t length) {
  return SduKey{ue, rbId, false, 0, length};
}

// The key of a forwarded SDU (either direction), with or without its SN.
inline SduKey fwdDescriptor(std::uint16_t ue, std::uint8_t rbId, bool hasSn, std::uint16_t sn, std::uint16_t length) {
  return SduKey{ue, rbId, hasSn, sn, length};
}

}  // namespace upcore
