// A TCP port that no one held a moment ago, on any address of IPv4 and IPv6, for a server the
// test starts next; -1 when none could be had. Drawn below the kernel's ephemeral range (as the
// test support's servers are), so that no client socket of the tests beside takes it meanwhile
// (their connections hold thousands of ephemeral ports). The port is released before this
// returns, so another test's server may still take it first, rarely.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>

namespace nctest {

// Whether a listening socket of `family` can be bound to `port` on every address now.
inline bool portFreeOnAnyAddress(int family, int port) {
  int fd = socket(family, SOCK_STREAM, 0);
  if (fd < 0) return family == AF_INET6;  // no IPv6 at all: nothing of it can hold the port
  // Without SO_REUSEADDR: a port an earlier server's connections still hold (TIME_WAIT) is not free.
  int one = 1;
  bool bound = false;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  } else {
    (void)setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  }
  close(fd);
  return bound;
}

inline int freeLoopbackPort() {
  static std::mt19937 draw(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  // 20000-31999 are the test support's; these are below the ephemeral range (32768 and up).
  std::uniform_int_distribution<int> ports(14000, 19999);
  for (int i = 0; i < 1000; ++i) {
    int port = ports(draw);
    if (portFreeOnAnyAddress(AF_INET, port) && portFreeOnAnyAddress(AF_INET6, port)) return port;
  }
  return -1;
}

}  // namespace nctest
