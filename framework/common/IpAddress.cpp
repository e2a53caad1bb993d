/*
 * Converts IP addresses between text, records and IPv4 socket addresses. Both text-reading entry
 * points go through one parser, which yields IPv4 as a host-order number; the network-order record
 * swaps it with htonl on the way in, and the text writer does so just before formatting. Results
 * are built in locals, and the caller's record or buffer is written only once the conversion has
 * succeeded.
 */
#include "framework/common/IpAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "framework/common/LoggingUtils.h"

namespace GBL {
namespace {

constexpr std::int32_t kLogId = LoggingUtils::LOG_FRM_CMN;
constexpr unsigned kScanLimit = 46;  // characters looked at when counting dots and colons

// Built by shifts, so the result is the same on any host byte order: 0A 01 02 03 gives 0x0A010203.
// The casts come first because a byte of 0x80 or more, promoted to int, would be shifted into the
// sign bit.
std::uint32_t bigEndian32(const std::uint8_t* bytes) {
  return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
         (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
}

void logIpv6(const char* caller, const char* ipStr, const IpAddressBase& a) {
  const std::uint8_t* b = a.in6Addr;
  ENB_LOG_AS(caller, kLogId, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
             "ipAddress <%s> => (0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,"
               "0x%02x,0x%02x,0x%02x,0x%02x,0x%02x)",
               ipStr, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
               b[15]);
  ENB_LOG_AS(caller, kLogId, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
             "ipAddress <%s> => (0x%04x,0x%04x,0x%04x,0x%04x,0x%04x,0x%04x,0x%04x,0x%04x)", ipStr,
               a.in6Group(0), a.in6Group(1), a.in6Group(2), a.in6Group(3), a.in6Group(4), a.in6Group(5),
               a.in6Group(6), a.in6Group(7));
  ENB_LOG_AS(caller, kLogId, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
             "ipAddress <%s> => (0x%08x,0x%08x,0x%08x,0x%08x)", ipStr, a.in6Word(0), a.in6Word(1),
               a.in6Word(2), a.in6Word(3));
}

// The shared text parse. On success fills `out` with the type and the address
// (IPv4 as a host-order number) and returns true; `out` is only written on success.
bool parseAddressText(const char* caller, const char* ipStr, IpAddressH& out) {
  if (ipStr == nullptr) return false;
  std::uint16_t dots = 0;
  std::uint16_t colons = 0;
  // The counts only choose which parser to try. inet_pton still reads the whole text, so whatever
  // follows the scanned part can still make it fail.
  for (unsigned i = 0; i < kScanLimit && ipStr[i] != '\0'; ++i) {
    if (ipStr[i] == '.') ++dots;
    if (ipStr[i] == ':') ++colons;
  }
  if (colons >= 2 && colons <= 7 && (dots == 0 || dots == 3)) {
    IpAddressH parsed;
    if (inet_pton(AF_INET6, ipStr, parsed.in6Addr) != 1) return false;
    parsed.type = IpAddrType_IPv6;
    logIpv6(caller, ipStr, parsed);
    // Copies the whole fresh record, so in4Addr becomes 0 here, whereas the IPv4 branch sets two
    // fields and leaves in6Addr as it was.
    out = parsed;
    return true;
  }
  if (colons == 0 && dots == 3) {
    std::uint8_t bytes[4];
    if (inet_pton(AF_INET, ipStr, bytes) != 1) return false;
    out.type = IpAddrType_IPv4;
    out.in4Addr = bigEndian32(bytes);
    ENB_LOG_AS(caller, kLogId, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "ipAddress <%s> => 0x%08x", ipStr,
               out.in4Addr);
    return true;
  }
  ENB_LOG_AS(caller, kLogId, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "IP Address type not recognised %s: colonCnt = %u, dotCnt = %u", ipStr,
               static_cast<unsigned>(colons), static_cast<unsigned>(dots));
  return false;
}

}  // namespace

std::uint16_t IpAddressBase::in6Group(unsigned index) const {
  // Index 8 would read past the 16 bytes. The 0 returned looks the same as a group that really is
  // zero.
  if (index >= 8) return 0;
  return static_cast<std::uint16_t>((in6Addr[2 * index] << 8) | in6Addr[2 * index + 1]);
}

std::uint32_t IpAddressBase::in6Word(unsigned index) const { return index < 4 ? bigEndian32(&in6Addr[4 * index]) : 0; }

CmnResult cnvStrIpAddressToIpAddressH(const char* ipStr, IpAddressH& ipAddress) {
  ENB_LOG_ENTER(kLogId, "ipStr = %p, ipAddress = %p", static_cast<const void*>(ipStr), static_cast<void*>(&ipAddress));
  // Starts from the caller's record, not an empty one, so that an IPv4 text keeps the IPv6 bytes
  // already there.
  IpAddressH parsed = ipAddress;
  const CmnResult result = parseAddressText(__func__, ipStr, parsed) ? RESULT_SUCCESS : RESULT_FAILURE;
  if (result == RESULT_SUCCESS) ipAddress = parsed;
  ENB_LOG_EXIT(kLogId, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

CmnResult cnvIpAddressToStrIpAddressH(const IpAddressH& ipAddress, char* ipStr) {
  ENB_LOG_ENTER(kLogId, "ipAddress = %p, ipStr = %p", static_cast<const void*>(&ipAddress), static_cast<void*>(ipStr));
  CmnResult result = RESULT_FAILURE;
  if (ipStr == nullptr) {
    // nothing to write into
  } else if (ipAddress.type == IpAddrType_IPv6) {
    char text[INET6_ADDRSTRLEN];
    // Formatted into a local first: a failure leaves the caller's buffer alone, and a success
    // writes just the text and its NUL, not the full 46 bytes.
    if (inet_ntop(AF_INET6, ipAddress.in6Addr, text, sizeof text) != nullptr) {
      std::memcpy(ipStr, text, std::strlen(text) + 1);
      result = RESULT_SUCCESS;
    }
  } else if (ipAddress.type == IpAddrType_IPv4 || ipAddress.type == IpAddrType_both) {
    const std::uint32_t network = htonl(ipAddress.in4Addr);
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &network, text, sizeof text) != nullptr) {
      std::memcpy(ipStr, text, std::strlen(text) + 1);
      result = RESULT_SUCCESS;
    }
  } else {
    ENB_LOG_ERROR(kLogId, "Invalid ipAddress.type %u", static_cast<unsigned>(ipAddress.type));
  }
  ENB_LOG_EXIT(kLogId, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

CmnResult IpAddressN::set(const char* ipStr) {
  ENB_LOG_ENTER(kLogId, "ipStr = %p", static_cast<const void*>(ipStr));
  IpAddressH parsed;
  const CmnResult result = parseAddressText(__func__, ipStr, parsed) ? RESULT_SUCCESS : RESULT_FAILURE;
  // Only the field that matches the new type is written; the other address keeps its old bytes,
  // and `type` tells readers which one counts.
  if (result == RESULT_SUCCESS) {
    type = parsed.type;
    if (parsed.type == IpAddrType_IPv4) {
      in4Addr = htonl(parsed.in4Addr);
    } else {
      std::memcpy(in6Addr, parsed.in6Addr, sizeof in6Addr);
    }
  }
  ENB_LOG_EXIT(kLogId, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

CmnResult IpAddressN::set(const sockaddr* socketAddress, socklen_t addressLength) {
  // Stays AF_UNSPEC when the pointer is null or the length does not cover the family, which leads
  // to the failure at the end.
  sa_family_t family = AF_UNSPEC;
  if (socketAddress != nullptr && addressLength >= sizeof family) std::memcpy(&family, socketAddress, sizeof family);
  if (family == AF_INET) {
    // A short IPv4 address is refused rather than read past its end.
    if (addressLength < sizeof(sockaddr_in)) {
      ENB_LOG_ERROR(kLogId, "TBD address length too short");
      return RESULT_FAILURE;
    }
    sockaddr_in v4;
    // Copied rather than cast, so the caller's buffer needs no particular alignment.
    std::memcpy(&v4, socketAddress, sizeof v4);
    type = IpAddrType_IPv4;
    // sin_addr is already in network order, the form this record keeps, so there is no htonl here.
    // The port is dropped.
    in4Addr = v4.sin_addr.s_addr;
    return RESULT_SUCCESS;
  }
  // Every other address, a whole IPv6 one included, is taken for an IPv6 address this form
  // does not complete: no caller hands it one. The record stays as it was, so that its type
  // never names an address it does not hold.
  if (addressLength < sizeof family) ENB_LOG_ERROR(kLogId, "TBD address length too short");
  ENB_LOG_WARN(kLogId, "IPv6 not complete");
  return RESULT_FAILURE;
}

}  // namespace GBL
