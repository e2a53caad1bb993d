#pragma once
// The clients of the login tests: TCP connections from a chosen loopback source address, silent
// ones renewed as the agent closes them, and the paramiko probe (ssh_login_probe.py, the path
// in SSH_LOGIN_PROBE) run from a source address, its lines by their first word.

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "NcTestHarness.h"
#include "SocketReads.h"
#include "tests/support/Shell.h"

namespace nctest {

// A numeric address and port as a socket address; false when `text` is no address.
inline bool socketAddress(const char* text, int port, sockaddr_storage& out, socklen_t& size) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(text, std::to_string(port).c_str(), &hints, &found) != 0) return false;
  std::memcpy(&out, found->ai_addr, found->ai_addrlen);
  size = found->ai_addrlen;
  freeaddrinfo(found);
  return true;
}

// A TCP connection to the agent from `source` (an IPv4 address towards 127.0.0.1, an IPv6 one
// towards ::1); -1 when it could not be made.
inline int connectFrom(const char* source) {
  const char* agent = std::strchr(source, ':') != nullptr ? "::1" : "127.0.0.1";
  sockaddr_storage local{}, remote{};
  socklen_t localSize = 0, remoteSize = 0;
  if (!socketAddress(source, 0, local, localSize) || !socketAddress(agent, nctest::port(), remote, remoteSize)) return -1;
  int fd = socket(local.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), localSize) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&remote), remoteSize) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What a client that never logs in sends before it falls silent.
inline const std::string kBanner = "SSH-2.0-Probe_1.0\r\n";
// The start of a KEXINIT packet announcing 1000 bytes: its length, padding, type 20, a cookie
// and the first bytes of its first name-list.
inline const std::string kHalfKexInit = kBanner + std::string("\x00\x00\x03\xe8\x04\x14", 6) + std::string(16, '\x5a') +
                                 std::string("\x00\x00\x00\xc8", 4) + "curve25519-sha256,";

// Keeps `count` connections from `source` open, each sending `bytes` and then nothing; those the
// agent closes are opened again within 50 ms.
class SilentFlood {
 public:
  SilentFlood(const char* source, unsigned count, std::string bytes)
      : source_(source), count_(count), bytes_(std::move(bytes)) {
    thread_ = std::thread([this] { run(); });
  }
  ~SilentFlood() {
    stop_ = true;
    thread_.join();
  }
  unsigned opened() const { return opened_.load(); }

 private:
  int open() {
    int fd = connectFrom(source_);
    if (fd >= 0) {
      (void)!write(fd, bytes_.data(), bytes_.size());
      ++opened_;
    }
    return fd;
  }
  void run() {
    std::vector<pollfd> fds(count_, pollfd{-1, POLLIN, 0});
    while (!stop_) {
      for (pollfd& p : fds) {
        if (p.fd < 0) p.fd = open();
      }
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      bool closed = false;
      for (pollfd& p : fds) {
        if (p.fd < 0 || p.revents == 0) continue;
        char drop[4096];
        if (read(p.fd, drop, sizeof(drop)) <= 0) {
          close(p.fd);
          p.fd = -1;
          closed = true;
        }
      }
      // Renewed at once, but not in a busy loop: the machine is shared.
      if (closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (pollfd& p : fds) {
      if (p.fd >= 0) close(p.fd);
    }
  }
  const char* source_;
  unsigned count_;
  std::string bytes_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned> opened_{0};
  std::thread thread_;
};

// A SilentFlood from each of `sources`, `each` connections from each, until stop().
class SilentFloods {
 public:
  SilentFloods(std::vector<std::string> sources, unsigned each, std::string const& bytes) : sources_(std::move(sources)) {
    for (std::string const& source : sources_) floods_.push_back(std::make_unique<SilentFlood>(source.c_str(), each, bytes));
  }
  unsigned opened() const {
    unsigned n = 0;
    for (auto const& f : floods_) n += f->opened();
    return n;
  }
  void stop() { floods_.clear(); }

 private:
  std::vector<std::string> sources_;  // the floods' own (they keep a pointer to theirs)
  std::vector<std::unique_ptr<SilentFlood>> floods_;
};

// The addresses `prefix`1 to `prefix``count` (as 127.0.2.1 to 127.0.2.20).
inline std::vector<std::string> numberedAddresses(std::string const& prefix, int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Opens a new connection from `source` every `every`, each sending `bytes` and then nothing (or,
// with a `trickle`, its bytes one by one, one every 100 ms), kept open until the agent closes it
// (at most 256 open at once: the oldest is closed then).
class ConnectionStream {
 public:
  ConnectionStream(const char* source, std::chrono::milliseconds every, std::string bytes, std::string trickle = "")
      : source_(source), every_(every), bytes_(std::move(bytes)), trickle_(std::move(trickle)) {
    thread_ = std::thread([this] { run(); });
  }
  ~ConnectionStream() {
    stop_ = true;
    thread_.join();
  }
  unsigned opened() const { return opened_.load(); }

 private:
  // One more byte of the trickle to each connection whose last one is 100 ms old.
  void trickle(std::vector<pollfd> const& fds) {
    if (trickle_.empty()) return;
    auto now = std::chrono::steady_clock::now();
    for (pollfd const& p : fds) {
      Trickled& t = trickled_[p.fd];
      if (t.sent >= trickle_.size() || now - t.last < std::chrono::milliseconds(100)) continue;
      (void)!send(p.fd, trickle_.data() + t.sent, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      ++t.sent;
      t.last = now;
    }
  }
  void run() {
    std::vector<pollfd> fds;
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
      if (std::chrono::steady_clock::now() >= next) {
        next += every_;
        if (fds.size() >= 256) {
          close(fds.front().fd);
          trickled_.erase(fds.front().fd);
          fds.erase(fds.begin());
        }
        int fd = connectFrom(source_);
        if (fd >= 0) {
          (void)!write(fd, bytes_.data(), bytes_.size());
          fds.push_back(pollfd{fd, POLLIN, 0});
          trickled_[fd] = Trickled{0, std::chrono::steady_clock::now()};
          ++opened_;
        }
        trickle(fds);
      }
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()).count();
      if (poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0))) <= 0) continue;
      for (pollfd& p : fds) {
        if (p.revents == 0) continue;
        char drop[4096];
        if (read(p.fd, drop, sizeof(drop)) <= 0) {
          close(p.fd);
          trickled_.erase(p.fd);
          p.fd = -1;
        }
      }
      fds.erase(std::remove_if(fds.begin(), fds.end(), [](pollfd const& p) { return p.fd < 0; }), fds.end());
    }
    for (pollfd const& p : fds) close(p.fd);
  }
  const char* source_;
  std::chrono::milliseconds every_;
  std::string bytes_;
  std::string trickle_;
  struct Trickled {
    std::size_t sent;
    std::chrono::steady_clock::time_point last;
  };
  std::map<int, Trickled> trickled_;  // by socket (the stream's thread only)
  std::atomic<bool> stop_{false};
  std::atomic<unsigned> opened_{0};
  std::thread thread_;
};

// Runs the paramiko probe from `source`; its lines by their first word. The text of its "said"
// line (the server's disconnect) goes to `said`.
inline std::map<std::string, std::vector<double>> probe(const char* source, std::string const& arguments,
                                                        std::string* said = nullptr) {
  const char* host = std::strchr(source, ':') != nullptr ? " ::1 " : " 127.0.0.1 ";
  std::string command = "/usr/bin/python3 " + enbtest::shellQuoted(SSH_LOGIN_PROBE) + host +
                        std::to_string(nctest::port()) + " " + source + " " + arguments + " 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
  pclose(p);
  std::map<std::string, std::vector<double>> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    if (name == "said") {
      if (said != nullptr) *said = line.substr(std::min(line.size(), name.size() + 1));
      continue;
    }
    double value = 0;
    while (words >> value) lines[name].push_back(value);
    if (!words.eof()) lines["unreadable"].push_back(0);
  }
  if (lines.empty()) lines["unreadable"].push_back(0);
  if (lines.count("unreadable") != 0) ADD_FAILURE() << "the probe said: " << out;
  return lines;
}

// The operator's first login from `source`, so that the agent remembers the address; `what`
// names it in a failure. Call it within ASSERT_NO_FATAL_FAILURE.
inline void logInOnce(const char* source, std::string const& what = "the operator's first login") {
  auto lines = probe(source, std::string("login ") + kUser + " " + kPassword);
  ASSERT_EQ(lines["ok"].size(), 1u) << what;
  ASSERT_EQ(lines["ok"][0], 1) << what;
}

// What `opened()` counts once it has reached `count`, or after 60 s.
template <class Opened>
unsigned openedUpTo(Opened opened, unsigned count) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (opened() < count && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return opened();
}


}  // namespace nctest
