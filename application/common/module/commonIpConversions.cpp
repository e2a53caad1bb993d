// Common application utilities: IP address texts, HTTP host strings and TR-069 addresses.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "application/common/CommonApplicationUtils.h"
#include "framework/common/CommonTypes.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/utils/SysUtil.h"

namespace {

// Converts IP addresses between text and binary records: datastore address texts, HTTP host
// strings and TR-069 addresses with an optional port and URI. The public cnv functions trace entry
// and exit and hand the work to static bodies, which reach inet_ntop and inet_pton through the
// four localInet wrappers. A TR-069 host without brackets goes to the hostname resolver instead.
// Results are 0 for success and 1 for failure. IpAddressN carries IPv4 in network byte order and
// IpAddressH in host order, so the bodies for the H form swap, while IPv6 bytes are copied
// unchanged.
constexpr auto kLog = LoggingUtils::LOG_FRM_CMN;
// A line of a conversion's body, under the public conversion's name.
#define IP_LOG(function, level, ...) \
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_##level, LoggingUtils::MARK_NONE, __VA_ARGS__)
constexpr std::size_t kScanLimit = 46;        // separators are counted among these characters
// The longest text that fits is 255 characters, because tr069Address refuses a length of 256 or
// more.
constexpr std::size_t kWorkingCopySize = 257;  // TR-069 address text after its prefix

struct SeparatorCount {
  unsigned colons = 0;
  unsigned dots = 0;
};

SeparatorCount countSeparators(char const* text) {
  SeparatorCount count;
  for (std::size_t i = 0; i < kScanLimit && text[i] != '\0'; ++i) {
    if (text[i] == ':') ++count.colons;
    if (text[i] == '.') ++count.dots;
  }
  return count;
}

// Port digits "1".."65535" from `text` up to `end` (exclusive). False for anything else.
bool parsePort(char const* text, char const* end, unsigned short& port) {
  // An empty port, as in "host:", is refused here. The cap of five characters also keeps the sum
  // below at 99999 or less, so it cannot overflow. Leading zeros count as characters: "00080"
  // gives 80, "000080" is refused.
  if (text >= end || end - text > 5) return false;
  unsigned long value = 0;
  for (char const* p = text; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned long>(*p - '0');
  }
  // Zero is refused because tr069Address reports "no port given" as 0. The output is written only
  // after this check.
  if (value == 0 || value > 65535) return false;
  port = static_cast<unsigned short>(value);
  return true;
}

// Runs `body` between the entry trace of `function` (its arguments, as `entry` says) and its
// exit trace ("returnCode = %u").
template <class Body, class... Args>
std::uint32_t traced(const char* function, Body body, const char* entry, Args... args) {
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, entry, args...);
  std::uint32_t result = body();
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "returnCode = %u", result);
  return result;
}

}  // namespace

std::uint32_t localInet4Ntop(GBL::IpAddressN const& address, char* text, unsigned char size) {
  return traced(
      __func__, [&]() -> std::uint32_t { return ::inet_ntop(AF_INET, &address.in4Addr, text, size) == text ? 0 : 1; },
      "ipAddr = %p, ipStr = %p, size = %u", static_cast<void const*>(&address), static_cast<void*>(text),
      static_cast<unsigned>(size));
}

std::uint32_t localInet6Ntop(GBL::IpAddressN const& address, char* text, unsigned char size) {
  return traced(
      __func__, [&]() -> std::uint32_t { return ::inet_ntop(AF_INET6, address.in6Addr, text, size) == text ? 0 : 1; },
      "ipAddr = %p, ipStr = %p, size = %u", static_cast<void const*>(&address), static_cast<void*>(text),
      static_cast<unsigned>(size));
}

std::uint32_t localInet4Pton(char const* text, unsigned int* address) {
  ENB_LOG_ENTER(kLog, "ipStr = %s, addr = %p", text, static_cast<void*>(address));
  std::uint32_t result = ::inet_pton(AF_INET, text, address) == 1 ? 0 : 1;
  ENB_LOG_EXIT(kLog, "returnCode = %u, ipStr = %s, addr = 0x%08x", result, text, *address);
  return result;
}

// On success inet_pton stores 16 bytes, so the destination must have that much room.
std::uint32_t localInet6Pton(char const* text, unsigned char* address) {
  return traced(
      __func__, [&]() -> std::uint32_t { return ::inet_pton(AF_INET6, text, address) == 1 ? 0 : 1; },
      "ipStr = %s, addr = %p", text, static_cast<void*>(address));
}

// The separator counts choose the parser and the parser then decides. The record is changed only
// after a successful parse, so a refused text leaves both its address and its type as they were.
static std::uint32_t dsTextToRecordH(GBL::DsOrvantaGeneralTypes_Ip_address const& text, GBL::IpAddressH& address) {
  char const* ipStr = text.address;
  SeparatorCount count = countSeparators(ipStr);
  if (count.colons >= 2 && count.colons <= 7 && (count.dots == 0 || count.dots == 3)) {
    unsigned char parsed[16];
    if (localInet6Pton(ipStr, parsed) != 0) return 1;
    std::memcpy(address.in6Addr, parsed, sizeof parsed);
    address.type = GBL::IpAddrType_IPv6;  // set only once the text parsed
    return 0;
  }
  if (count.colons == 0 && count.dots == 3) {
    unsigned int network = 0;
    if (localInet4Pton(ipStr, &network) != 0) return 1;
    address.in4Addr = ntohl(network);
    address.type = GBL::IpAddrType_IPv4;
    IP_LOG("cnvDsCommonIpAddressToIpAddressH", INFO, "ipAddress <%s> => 0x%08x", ipStr, address.in4Addr);
    return 0;
  }
  IP_LOG("cnvDsCommonIpAddressToIpAddressH", WARNING,
         "IP Address type not recognised %s: colonCnt = %u, dotCnt = %u", ipStr, count.colons, count.dots);
  return 1;
}

static std::uint32_t recordHToDsText(GBL::IpAddressH const& address, GBL::DsOrvantaGeneralTypes_Ip_address& text) {
  // A scratch record in network order, since the Ntop wrappers take that form. They read only its
  // address bytes, so its type need not be set.
  GBL::IpAddressN network;
  switch (address.type) {
    case GBL::IpAddrType_IPv6:
      std::memcpy(network.in6Addr, address.in6Addr, sizeof network.in6Addr);
      return localInet6Ntop(network, text.address, 46);
    case GBL::IpAddrType_IPv4:
    // A record marked as both is written as its IPv4 address.
    case GBL::IpAddrType_both:
      network.in4Addr = htonl(address.in4Addr);
      return localInet4Ntop(network, text.address, 16);
    default:
      IP_LOG("cnvIpAddressToDsCommonIpAddressH", ERROR,
             "Invalid ipAddress.type %u", static_cast<unsigned>(address.type));
      return 1;
  }
}

// The address is already in network order and goes to the wrappers without a swap. A formatting
// failure is logged here with the raw value, then reported as 1.
static std::uint32_t ipRecordNToDsText(GBL::IpAddressN const& address, GBL::DsOrvantaGeneralTypes_Ip_address& text) {
  using namespace GBL;
  switch (address.type) {
    case IpAddrType_IPv6:
      if (localInet6Ntop(address, text.address, 46) == 0) return 0;
      IP_LOG("cnvIpAddressToDsCommonIpAddressN", ERROR,
             "Can't convert IPV6 address 0x%08x, 0x%08x, 0x%08x, 0x%08x", address.in6Word(0),
             address.in6Word(1), address.in6Word(2), address.in6Word(3));
      return 1;
    case IpAddrType_IPv4:
    case IpAddrType_both:
      if (localInet4Ntop(address, text.address, 16) == 0) return 0;
      IP_LOG("cnvIpAddressToDsCommonIpAddressN", ERROR, "Can't convert IPV4 address 0x%08x", address.in4Addr);
      return 1;
    default:
      IP_LOG("cnvIpAddressToDsCommonIpAddressN", ERROR,
             "Invalid ipAddress.type %u", static_cast<unsigned>(address.type));
      return 1;
  }
}

static std::uint32_t hostString(GBL::IpAddressN const& address, unsigned int portNumber, char* httpHostString,
                                unsigned char stringSize) {
  // At least two bytes are needed so that the IPv6 branch can write "[" and still pass a nonzero
  // size for the rest.
  if (httpHostString == nullptr || stringSize < 2) return 1;
  std::size_t used = 0;
  if (address.type == GBL::IpAddrType_IPv4 || address.type == GBL::IpAddrType_both) {
    if (localInet4Ntop(address, httpHostString, stringSize) != 0) {
      IP_LOG("cnvIpAddressNToHttpHostString", ALERT, "could not convert ipAddr4 to string");
      return 1;
    }
    used = std::strlen(httpHostString);
  } else if (address.type == GBL::IpAddrType_IPv6) {
    httpHostString[0] = '[';
    if (localInet6Ntop(address, httpHostString + 1, static_cast<unsigned char>(stringSize - 1)) != 0) {
      IP_LOG("cnvIpAddressNToHttpHostString", ALERT, "could not convert ipAddr6 to string");
      return 1;
    }
    used = std::strlen(httpHostString);
    // Room for "]" and the terminator: "[2001:db8::1" has 12 characters, so the buffer must have
    // at least 14 bytes.
    if (used + 2 > stringSize) return 1;
    httpHostString[used++] = ']';
    httpHostString[used] = '\0';
  } else {
    return 1;
  }
  // Port 0 means that no port is appended.
  if (portNumber != 0) {
    if (used + 1 >= stringSize) return 1;
    httpHostString[used++] = ':';
    if (GBL::cmnUint32ToAscii(portNumber, httpHostString + used, stringSize - used) != GBL::RESULT_SUCCESS) return 1;
  }
  IP_LOG("cnvIpAddressNToHttpHostString", INFO, "ip host string= %s", httpHostString);
  return 0;
}

// The outputs are first reset to port 0, empty URI and unknown type, and the results are kept in
// locals until everything has passed. A refusal therefore never leaves a half-filled answer.
static std::uint32_t tr069Address(char const* ipStr, GBL::IpAddressN& ipAddress, unsigned short& portNumber,
                                  char* uriString, unsigned long uriStringSize) {
  portNumber = 0;
  if (uriString != nullptr && uriStringSize > 0) uriString[0] = '\0';
  ipAddress.type = GBL::IpAddrType_unknown;
  auto refuse = [&]() {
    IP_LOG("cnvTr069IpAddressToIpAddressN", ERROR,
           "could not convert ipAdress: <%s>", ipStr != nullptr ? ipStr : "(null)");
    return 1u;
  };
  if (ipStr == nullptr || uriString == nullptr || uriStringSize == 0) return refuse();

  char const* rest = ipStr;
  if (std::strncmp(ipStr, "http://", 7) == 0) {
    rest = ipStr + 7;
  } else if (std::strstr(ipStr, "://") != nullptr) {
    return refuse();  // only plain http is a TR-069 address here
  }
  char copy[kWorkingCopySize] = {};
  std::size_t length = std::strlen(rest);
  if (length >= kWorkingCopySize - 1) return refuse();
  std::memcpy(copy, rest, length);

  // Split host, optional ":port", optional "/uri".
  char* host = copy;
  char* hostEnd = nullptr;
  bool ipv6 = copy[0] == '[';
  if (ipv6) {
    char* close = std::strchr(copy, ']');
    if (close == nullptr) return refuse();
    host = copy + 1;
    hostEnd = close;
  } else {
    // Stops at the first ":" or "/", or at the end of the text. An IPv6 address without brackets,
    // "fe80::1", splits into host "fe80" and port text ":1", which parsePort refuses.
    hostEnd = copy + std::strcspn(copy, ":/");
  }
  char* after = ipv6 ? hostEnd + 1 : hostEnd;
  char* uri = std::strchr(after, '/');
  char* portEnd = uri != nullptr ? uri : copy + length;
  unsigned short port = 0;
  if (*after == ':') {
    if (!parsePort(after + 1, portEnd, port)) return refuse();
  } else if (after != portEnd) {
    return refuse();  // text between the host and the URI that is no port
  }
  char uriCopy[kWorkingCopySize] = {};
  if (uri != nullptr) {
    // The caller's size must cover the terminator: "/acs" needs 5 bytes.
    if (std::strlen(uri) + 1 > uriStringSize) {
      IP_LOG("cnvTr069IpAddressToIpAddressN", ALERT, "URI string is to long!!");
      return refuse();
    }
    std::memcpy(uriCopy, uri, std::strlen(uri) + 1);
  }
  *hostEnd = '\0';  // may be the URI's "/": the URI was copied out first
  GBL::IpAddressN parsed;
  if (ipv6) {
    if (localInet6Pton(host, parsed.in6Addr) != 0) return refuse();
    parsed.type = GBL::IpAddrType_IPv6;
  } else {
    std::uint32_t resolved = 0;
    // An empty host, as in "/acs" or ":80", is refused before any lookup. Dotted IPv4 texts take
    // this path as well as names, and the length passed includes the terminator.
    if (host[0] == '\0' ||
        SysUtil::SysUtilInterface::get().getBase()->resolveHostname(host, std::strlen(host) + 1, resolved) != 0) {
      return refuse();
    }
    parsed.in4Addr = resolved;
    parsed.type = GBL::IpAddrType_IPv4;
  }
  // From here nothing can fail, so the outputs are filled together.
  ipAddress = parsed;
  portNumber = port;
  std::memcpy(uriString, uriCopy, std::strlen(uriCopy) + 1);
  return 0;
}

// The traces use __func__ while the body's own log lines spell the name as a string, so a rename
// must change both places.
std::uint32_t cnvDsCommonIpAddressToIpAddressH(GBL::DsOrvantaGeneralTypes_Ip_address const& text,
                                               GBL::IpAddressH& address) {
  return traced(
      __func__, [&] { return dsTextToRecordH(text, address); }, "ipAddress = %p, ipAddressH = %p",
      static_cast<void const*>(&text), static_cast<void*>(&address));
}

std::uint32_t cnvIpAddressToDsCommonIpAddressH(GBL::IpAddressH const& address, GBL::DsOrvantaGeneralTypes_Ip_address& text) {
  return traced(
      __func__, [&] { return recordHToDsText(address, text); }, "ipAddressH = %p, ipAddress = %p",
      static_cast<void const*>(&address), static_cast<void*>(&text));
}

// Traces by itself rather than through traced, because the exit line shows the finished text.
std::uint32_t cnvIpAddressNToHttpHostString(GBL::IpAddressN const& address, unsigned int portNumber,
                                            char* httpHostString, unsigned char stringSize) {
  ENB_LOG_ENTER(kLog, "ipAddr = %p, portNumber = %u, httpHostString = %p, stringSize = %u",
                static_cast<void const*>(&address), portNumber, static_cast<void*>(httpHostString),
                static_cast<unsigned>(stringSize));
  const std::uint32_t result = hostString(address, portNumber, httpHostString, stringSize);
  // A refused conversion may have left the buffer unwritten or half written: no text then.
  ENB_LOG_EXIT(kLog, "returnCode = %u, httpHostString = %s", result, result == 0 ? httpHostString : "");
  return result;
}

std::uint32_t cnvTr069IpAddressToIpAddressN(char const* ipStr, GBL::IpAddressN& ipAddress, unsigned short& portNumber,
                                            char* uriString, unsigned long uriStringSize) {
  ENB_LOG_ENTER(kLog, "ipStr = %s, ipAddress = %p, uriString = %p, uriStringSize = %lu",
                ipStr != nullptr ? ipStr : "(null)", static_cast<void*>(&ipAddress), static_cast<void*>(uriString),
                uriStringSize);
  std::uint32_t result = tr069Address(ipStr, ipAddress, portNumber, uriString, uriStringSize);
  ENB_LOG_EXIT(kLog, "returnCode = %u, uri = %s, port = %u", result, uriString != nullptr ? uriString : "",
               static_cast<unsigned>(portNumber));
  return result;
}

namespace GBL {

std::uint32_t cnvIpAddressToDsCommonIpAddressN(IpAddressN const& address, DsOrvantaGeneralTypes_Ip_address& text) {
  return traced(
      __func__, [&] { return ipRecordNToDsText(address, text); }, "ipAddressN = %p, ipAddress = %p",
      static_cast<void const*>(&address), static_cast<void*>(&text));
}

}  // namespace GBL
