#pragma once
// What a test's client socket reads from the agent (or a listener of the transport's).

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace nctest {

// What `fd` reads until `end` is in it (without one, until the connection's end), the
// connection's end or `bound` (60 s unless told).
inline std::string readUpTo(int fd, const char* end = nullptr,
                            std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + bound;
  while ((end == nullptr || got.find(end) == std::string::npos) && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace nctest
