/*
 * Builds, byte by byte, the tunnel requests and GTP-U datagrams that tests feed to upcore, and
 * prepares the network they run in. The four tunnel requests share one frame written by
 * itemRequest, and each supplies only the fields that follow an item's two ids. The datagram
 * builders all end in gtpu, which puts the header in front of a body they have laid out. The port
 * is chosen once per process, so the script text and direct callers agree on it.
 */
#include "upcore/testing/GtpPayloads.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace upcoretest {

namespace {
// The DL and UL forwarding fields, in the order both item layouts carry them.
void appendForwarding(Bytes& b, const TunnelItem& i) {
  b.push_back(i.dlFlag);
  appendBe32(b, i.dlAddr);
  appendBe32(b, i.dlTeid);
  b.push_back(i.ulFlag);
  appendBe32(b, i.ulAddr);
  appendBe32(b, i.ulTeid);
}

// A request of UE `ue`: its id, `head`, the item count, then per item its RAB and RB ids and
// the rest `appendRest` writes.
template <typename Item, typename AppendRest>
Bytes itemRequest(std::uint16_t ue, const Bytes& head, const std::vector<Item>& items, AppendRest appendRest) {
  Bytes b;
  appendBe16(b, ue);
  b.insert(b.end(), head.begin(), head.end());
  b.push_back(static_cast<std::uint8_t>(items.size()));
  for (const Item& i : items) {
    b.push_back(i.rab);
    b.push_back(i.rb);
    appendRest(b, i);
  }
  return b;
}
}  // namespace

// An item takes 37 bytes: two ids, four 32-bit words, a zero byte and 18 bytes of forwarding
// fields. With the 3-byte frame, a request for one item is 40 bytes long.
Bytes gtpSetupReq(std::uint16_t ue, const std::vector<TunnelItem>& items) {
  return itemRequest(ue, {}, items, [](Bytes& b, const TunnelItem& i) {
    appendBe32(b, i.enbValue);
    appendBe32(b, i.enbTeid);
    appendBe32(b, i.sgwAddr);
    appendBe32(b, i.sgwTeid);
    b.push_back(0);
    appendForwarding(b, i);
  });
}

Bytes gtpReleaseReq(std::uint16_t ue, const std::vector<TunnelItem>& items) {
  return itemRequest(ue, {}, items, [](Bytes& b, const TunnelItem& i) {
    appendBe32(b, 0);
    appendBe32(b, i.enbTeid);
  });
}

Bytes gtpFwdConfigReq(std::uint16_t ue, std::uint8_t action, const std::vector<TunnelItem>& items) {
  return itemRequest(ue, {action}, items, appendForwarding);
}

Bytes gtpReconfReq(std::uint16_t ue, const std::vector<ReconfItem>& items) {
  return itemRequest(ue, {}, items, [](Bytes& b, const ReconfItem& i) {
    b.push_back(i.newSgw);
    appendBe32(b, i.sgwAddr);
    appendBe32(b, i.sgwTeid);
    appendBe16(b, 0);
  });
}

Bytes gtpu(std::uint8_t type, std::uint32_t teid, const Bytes& body, std::uint8_t flags) {
  Bytes b{flags, type};
  // The length leaves out the 8 header bytes but counts optional fields and extensions, which
  // callers pass as part of the body.
  appendBe16(b, static_cast<std::uint16_t>(body.size()));
  appendBe32(b, teid);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes gtpuWithSn(std::uint32_t teid, std::uint16_t sn, const Bytes& body) {
  // Sequence number and N-PDU number are zero, 0xC0 announces the extension, and 1 is its length
  // in 4-byte units. With the number and the closing zero this makes 8 bytes, so a 20-byte body
  // gives a length field of 28.
  Bytes ext{0, 0, 0, 0xC0, 1};
  appendBe16(ext, sn);
  ext.push_back(0);
  ext.insert(ext.end(), body.begin(), body.end());
  return gtpu(255, teid, ext, 0x34);
}

Bytes echoRequest(std::uint16_t seq) {
  Bytes body;
  appendBe16(body, seq);
  body.push_back(0);
  body.push_back(0);
  return gtpu(1, 0, body, 0x32);
}

std::uint32_t testAddress(unsigned n) {
  auto pid = static_cast<unsigned>(getpid());
  // Pid 12345 gives 145 as second byte and 124 as third. Pids 25,000 apart share an address, as do
  // values of n 256 apart.
  return (127u << 24) | ((100u + pid % 100u) << 16) | ((pid / 100u % 250u + 1u) << 8) | (n & 0xFFu);
}

std::string dotted(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) + "." +
         std::to_string(a & 0xFF);
}

namespace {

std::uint16_t freeUdpPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  socklen_t len = sizeof a;
  std::uint16_t port = 0;
  // Port 0 lets the kernel choose, and getsockname then tells which port it took.
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace

std::uint16_t gtpuTestPort() {
  static const std::uint16_t port = [] {
    const char* setting = std::getenv("ENB_GTPU_PORT");
    char* end = nullptr;
    const unsigned long v = setting != nullptr ? std::strtoul(setting, &end, 10) : 0;
    // The whole setting must be a number from 1 to 65535; an empty text, "2152x" or 70000 falls
    // through to a free port.
    if (setting != nullptr && end != setting && *end == '\0' && v > 0 && v < 65536) return static_cast<std::uint16_t>(v);
    return freeUdpPort();  // 0 when the system has none to give: the tests' binds then fail
  }();
  return port;
}

std::string bootEnvironmentScript(std::uint32_t gtpAddress) {
  const std::string port = std::to_string(gtpuTestPort());
  return "case \"$1\" in\n  gtpip) echo " + dotted(gtpAddress) + " ;;\n  gtpport|mmegtpport) echo " + port +
         " ;;\nesac\n";
}

bool ownNetworkNamespace() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  // A new namespace's loopback is down: without it no 127/8 address can be bound.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq r{};
  std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
  // The present flags are read first because the set call writes them as a whole; if the read
  // fails, nothing is written.
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &r) == 0;
  r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &r) == 0;
  ::close(fd);
  return up;
}

}  // namespace upcoretest
