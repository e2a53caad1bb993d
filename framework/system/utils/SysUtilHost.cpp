// System utility service: host names, environment, interface addresses, sleeping.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "framework/common/CommonTypes.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/string/SysString.h"
#include "framework/system/utils/SysUtil.h"
#include "framework/system/utils/SysUtilInternal.h"

namespace SysUtil {
namespace {

using LoggingUtils::LEVEL_INFO;
using LoggingUtils::MARK_NONE;

// Walks the interface list for getIpAddressN/H. `networkOrder` picks the IPv4 form of the
// record; `caller` names the operation in the log lines.
template <class Record>
std::uint32_t interfaceAddresses(const char* interfacePrefix, Record& address, bool networkOrder, const char* caller) {
  const char* left = std::getenv("LEFTIP");
  if (left != nullptr) {
    // A test and bring-up override: every interface reports this address.
    in_addr parsed{};
    if (inet_aton(left, &parsed) == 0) return 1;
    address.type = GBL::IpAddrType_IPv4;
    address.in4Addr = networkOrder ? parsed.s_addr : ntohl(parsed.s_addr);
    ENB_LOG_AS(caller, kLogId, LoggingUtils::LEVEL_ALERT, MARK_NONE, "Using <%s> = %x", left, ntohl(parsed.s_addr));
    return 0;
  }
  address = Record{};
  if (interfacePrefix == nullptr) return 1;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 1;
  bool haveV4 = false;
  bool haveV6 = false;
  for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_addr == nullptr || std::strcmp(ifa->ifa_name, interfacePrefix) != 0) continue;
    const sa_family_t family = ifa->ifa_addr->sa_family;
    if (family == AF_INET) {
      sockaddr_in v4;
      std::memcpy(&v4, ifa->ifa_addr, sizeof v4);
      address.in4Addr = networkOrder ? v4.sin_addr.s_addr : ntohl(v4.sin_addr.s_addr);
      haveV4 = true;
    } else if (family == AF_INET6) {
      sockaddr_in6 v6;
      std::memcpy(&v6, ifa->ifa_addr, sizeof v6);
      std::memcpy(address.in6Addr, &v6.sin6_addr, sizeof address.in6Addr);
      haveV6 = true;
    } else if (networkOrder) {
      ENB_LOG_AS(caller, kLogId, LEVEL_INFO, MARK_NONE, "Invalid ifa->ifa_addr->sa_family (%s, %u)", ifa->ifa_name,
                 static_cast<unsigned>(family));
    } else {
      ENB_LOG_AS(caller, kLogId, LEVEL_INFO, MARK_NONE, "Invalid ifa->ifa_addr->sa_family");
    }
  }
  freeifaddrs(list);
  address.type = haveV4 && haveV6 ? GBL::IpAddrType_both
                 : haveV4         ? GBL::IpAddrType_IPv4
                 : haveV6         ? GBL::IpAddrType_IPv6
                                  : GBL::IpAddrType_unknown;
  return (haveV4 || haveV6) ? 0 : 1;
}

// Reads the 6-byte hardware address of an Ethernet-type interface by its name; false for
// loopback and other link types, or when the interface does not exist.
bool readHardwareAddress(const char* interfaceName, std::uint8_t (&mac)[6]) {
  if (std::strlen(interfaceName) >= IFNAMSIZ) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::memcpy(request.ifr_name, interfaceName, std::strlen(interfaceName));
  bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK) == 0;
  ok = ok && ioctl(fd, SIOCGIFHWADDR, &request) == 0 && request.ifr_hwaddr.sa_family == ARPHRD_ETHER;
  close(fd);
  if (ok) GBL::cmnMemCopy(mac, request.ifr_hwaddr.sa_data, sizeof mac);
  return ok;
}

// Walks the resolver's answer in its order and takes the first IPv4 address (network byte
// order); 0 when one was taken, else 1 with `ipAddress` untouched.
std::uint32_t takeFirstIpv4(const addrinfo* list, std::uint32_t& ipAddress, const char* caller) {
  using LoggingUtils::LEVEL_DEBUG;
  std::uint32_t result = 1;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    char text[INET6_ADDRSTRLEN] = "";
    if (ai->ai_family == AF_INET6) {
      sockaddr_in6 v6;
      std::memcpy(&v6, ai->ai_addr, sizeof v6);
      inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
      ENB_LOG_AS(caller, kLogId, LEVEL_DEBUG, MARK_NONE, "Skipping IPv6 address (%s)", text);
    } else if (ai->ai_family == AF_INET) {
      sockaddr_in v4;
      std::memcpy(&v4, ai->ai_addr, sizeof v4);
      inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
      if (result != 0) {
        ENB_LOG_AS(caller, kLogId, LEVEL_DEBUG, MARK_NONE, "Resolved IPv4 address (%s)", text);
        ipAddress = v4.sin_addr.s_addr;
        result = 0;
      } else {
        ENB_LOG_AS(caller, kLogId, LEVEL_DEBUG, MARK_NONE, "Skipping extra IPv4 address (%s)", text);
      }
    } else {
      ENB_LOG_AS(caller, kLogId, LoggingUtils::LEVEL_ALERT, MARK_NONE, "Unexpected family: %u",
                 static_cast<unsigned>(ai->ai_family));
    }
  }
  return result;
}

}  // namespace

std::uint32_t SysUtilProd::resolveHostname(const char* hostname, std::uint64_t hostnameSize, std::uint32_t& ipAddress) {
  const bool terminated = hostname != nullptr && hostnameSize > 0 && std::memchr(hostname, '\0', hostnameSize) != nullptr;
  ENB_LOG_ENTER(kLogId, "hostname = %.*s, ipAddress = %p", terminated ? static_cast<int>(std::strlen(hostname)) : 0,
                terminated ? hostname : "", static_cast<void*>(&ipAddress));
  std::uint32_t result = 1;
  addrinfo* list = nullptr;
  int rc = 0;
  if (!terminated) {
    ENB_LOG_WARN(kLogId, "hostname is not null terminated");
  } else if ((rc = getaddrinfo(hostname, nullptr, nullptr, &list)) != 0) {
    ENB_LOG_WARN(kLogId, "Error: getaddrinfo failed: %s", gai_strerror(rc));
  } else {
    result = takeFirstIpv4(list, ipAddress, __func__);
    freeaddrinfo(list);
  }
  ENB_LOG_EXIT(kLogId, "returnCode = %u", result);
  return result;
}

std::uint32_t SysUtilProd::getIpAddressN(const char* interfacePrefix, GBL::IpAddressN& address) {
  ENB_LOG_ENTER(kLogId, "interfacePrefix = %s, address = %p", orNull(interfacePrefix), static_cast<void*>(&address));
  const std::uint32_t result = interfaceAddresses(interfacePrefix, address, true, __func__);
  ENB_LOG_EXIT(kLogId, "returnCode = %u", result);
  return result;
}

std::uint32_t SysUtilProd::getIpAddressH(const char* interfacePrefix, GBL::IpAddressH& address) {
  ENB_LOG_ENTER(kLogId, "interfacePrefix = %s, address = %p", orNull(interfacePrefix), static_cast<void*>(&address));
  const std::uint32_t result = interfaceAddresses(interfacePrefix, address, false, __func__);
  ENB_LOG_EXIT(kLogId, "returnCode = %u", result);
  return result;
}

std::uint32_t SysUtilProd::getMacAddress(const char* interfaceName, char* macText, std::uint64_t macTextSize,
                                         bool withSeparators) {
  if (interfaceName == nullptr || macText == nullptr || macTextSize < 8) return 1;
  std::uint8_t mac[6];
  if (!readHardwareAddress(interfaceName, mac)) return 1;
  auto& strings = String::StringInterface::get();
  char* end = macText;
  std::uint64_t room = macTextSize;
  for (std::uint8_t byte : mac) {
    unsigned long written = 0;
    if (strings.stringWrite(end, room, &written, "%02X%s", byte, withSeparators ? ":" : "") != GBL::RESULT_SUCCESS)
      return 1;
    end += written;
    room -= written;
  }
  if (withSeparators) end[-1] = '\0';
  return 0;
}

const char* SysUtilProd::getEnv(const char* name) {
  ENB_LOG_ENTER(kLogId, "name = %s\n", orNull(name));
  const char* value = name ? std::getenv(name) : nullptr;
  ENB_LOG_EXIT(kLogId, "value = %s\n", orNull(value));
  return value;
}

std::uint32_t SysUtilProd::setEnv(const char* name, const char* value, int overwrite) {
  ENB_LOG_ENTER(kLogId, "name = %s, value = %s, overwrite = %d \n", orNull(name), orNull(value), overwrite);
  std::uint32_t result = 1;
  if (name != nullptr && value != nullptr) {
    if (overwrite == 0 && SysUtilInterface::get().getBase()->getEnv(name) != nullptr) {
      result = 1;  // exists: kept as it is
    } else if (setenv(name, value, overwrite != 0 ? 1 : 0) != 0) {
      ENB_LOG_ERROR(kLogId, "Failed to set %s\n", name);
    } else {
      result = 0;
    }
  }
  ENB_LOG_EXIT(kLogId, "result = %s\n", result == 0 ? "success" : "failure");
  return result;
}

std::uint32_t SysUtilProd::unsetEnv(const char* name) { return (name != nullptr && unsetenv(name) == 0) ? 0 : 1; }

std::uint32_t SysUtilProd::usleep(std::uint32_t microseconds) { return ::usleep(microseconds) == 0 ? 0 : 1; }

}  // namespace SysUtil
