#pragma once
// IP address records: one IPv4 address, one IPv6 address or one of each, in two forms.
// GBL::IpAddressH holds the IPv4 address as a host-order number (192.168.0.1 is
// 0xC0A80001); GBL::IpAddressN holds it in network byte order, as socket addresses do.
// The IPv6 address is 16 bytes in address order in both. Plain records, copied by value.

#include <sys/socket.h>

#include <cstdint>

#include "framework/common/GblBase.h"

namespace GBL {

enum IpAddrType : std::uint32_t {
  IpAddrType_unknown = 0,  // no address
  IpAddrType_IPv4 = 1,     // in4Addr holds an address
  IpAddrType_IPv6 = 2,     // in6Addr holds an address
  IpAddrType_both = 3,     // both hold one; a reader that needs one takes in4Addr
};

// Fields shared by both forms. in6Addr can also be read as eight 16-bit groups or four
// 32-bit words, each with its first byte most significant (in6Group, in6Word).
struct IpAddressBase {
  IpAddrType type = IpAddrType_unknown;
  std::uint32_t in4Addr = 0;
  std::uint8_t in6Addr[16] = {};

  // The in4Addr field as it is stored (host order in IpAddressH, network order in IpAddressN).
  std::uint32_t getIn4Addr() const { return in4Addr; }
  // Group 0..7 / word 0..3 of the IPv6 address, first byte most significant.
  std::uint16_t in6Group(unsigned index) const;
  std::uint32_t in6Word(unsigned index) const;
};

struct IpAddressH : IpAddressBase {};

struct IpAddressN : IpAddressBase {
  // Fills this record from an address text by the rules of cnvStrIpAddressToIpAddressH,
  // IPv4 in network byte order. RESULT_FAILURE leaves the record unchanged.
  CmnResult set(const char* ipStr);
  // Fills this record from an IPv4 socket address of `addressLength` bytes.
  // RESULT_FAILURE for a null or short address or another family (IPv6 too), the record
  // then unchanged: a short IPv4 address logs "TBD address length too short"; any other logs
  // "IPv6 not complete", after "TBD address length too short" when its family cannot be read.
  CmnResult set(const sockaddr* socketAddress, socklen_t addressLength);
};

// Parses an address text. Among its first 46 characters: 2..7 colons with 0 or 3 dots is
// IPv6, no colon and exactly 3 dots is dotted IPv4 (four decimal parts 0..255); anything
// else logs "IP Address type not recognised %s: colonCnt = %u, dotCnt = %u".
// RESULT_SUCCESS fills `ipAddress` (type and that address); RESULT_FAILURE leaves it
// unchanged. A null text fails.
CmnResult cnvStrIpAddressToIpAddressH(const char* ipStr, IpAddressH& ipAddress);

// Writes the text of the record into `ipStr`: the IPv6 text for IpAddrType_IPv6 (room for
// 46 bytes needed), the dotted IPv4 text for IpAddrType_IPv4 and IpAddrType_both (16
// bytes). RESULT_FAILURE for another type ("Invalid ipAddress.type %u"), or when the text
// cannot be formed; the buffer is then untouched.
CmnResult cnvIpAddressToStrIpAddressH(const IpAddressH& ipAddress, char* ipStr);

}  // namespace GBL
