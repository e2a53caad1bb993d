/*
 * Builds one reply from one enquiry: the three header bytes are echoed, then each two-byte query
 * becomes a 526-byte entry at the same position, its figures computed from the bearer byte.
 */
#include "sim/l2phy/UplaneHandover.h"

#include <cstring>

#include "platform/octeon/BigEndian.h"

namespace L2Phy {
namespace {

constexpr std::size_t kEnquiryHeaderBytes = 3;
constexpr std::size_t kQueryBytes = 2;
constexpr std::size_t kSnInfoBytes = 526;

}  // namespace

std::vector<std::uint8_t> snStatusFor(const unsigned char* enquiry, std::uint16_t length) {
  if (length < kEnquiryHeaderBytes) return {};
  const unsigned count = enquiry[2];
  // Count 2 needs 3 + 2 * 2 = 7 bytes; extra bytes are ignored.
  if (kEnquiryHeaderBytes + kQueryBytes * count > length) return {};
  // Zero-filled, so the bitmap stays 0 where no status is wanted. Count 4 gives 3 + 4 * 526 = 2107
  // bytes.
  std::vector<std::uint8_t> answer(kEnquiryHeaderBytes + kSnInfoBytes * count, 0);
  std::memcpy(answer.data(), enquiry, kEnquiryHeaderBytes);  // UE index and count
  for (unsigned k = 0; k < count; ++k) {
    const std::uint8_t bearer = enquiry[kEnquiryHeaderBytes + kQueryBytes * k];
    const bool statusWanted = enquiry[kEnquiryHeaderBytes + kQueryBytes * k + 1] != 0;
    std::uint8_t* e = answer.data() + kEnquiryHeaderBytes + kSnInfoBytes * k;
    e[0] = bearer;
    octeon::storeBe16(e + 1, static_cast<std::uint16_t>(0x100 + bearer));
    octeon::storeBe32(e + 3, 0x10000u + bearer);
    octeon::storeBe16(e + 7, static_cast<std::uint16_t>(0x200 + bearer));
    octeon::storeBe32(e + 9, 0x20000u + bearer);
    e[13] = statusWanted ? 1 : 0;
    // 14 + 512 = 526 ends exactly at the next entry.
    if (statusWanted) std::memset(e + 14, bearer, 512);
  }
  return answer;
}

}  // namespace L2Phy
