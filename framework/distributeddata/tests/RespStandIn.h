#pragma once
// A stand-in datastore server for the client's tests: it listens on a free loopback port,
// takes one connection at a time, parses each command (a RESP array of bulk strings) and
// sends back what the test's `answer` gives for it. It keeps the one piece of server state
// the transaction tests need: between MULTI and EXEC/DISCARD every other command is answered
// "+QUEUED" without asking `answer`, as a Redis server does; MULTI, EXEC and DISCARD
// themselves go to `answer`, which says with `inMulti` whether the transaction is still open
// after them. Used where a real redis-server cannot be made to answer as the case needs.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ddtest {

// A TCP socket listening on a free loopback port, its port in `port`; -1 (port 0) when none
// could be had.
inline int listenOnLoopback(int backlog, int& port) {
  port = 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(at.sin_port);
  return fd;
}

class RespStandIn {
 public:
  // The answer (RESP bytes) to `command`; `inMulti` is the connection's transaction state, in
  // and out.
  using Answer = std::function<std::string(const std::vector<std::string>& command, bool& inMulti)>;

  explicit RespStandIn(Answer answer) : answer_(std::move(answer)) {
    listener_ = listenOnLoopback(4, port_);
    if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
  }
  ~RespStandIn() {
    stopping_ = true;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);  // ends the accept
    const int open = current_.exchange(-1);
    if (open >= 0) ::shutdown(open, SHUT_RDWR);  // ends the read of a connection still open
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  RespStandIn(const RespStandIn&) = delete;
  RespStandIn& operator=(const RespStandIn&) = delete;

  // 0 when no port could be had.
  int port() const { return port_; }

 private:
  // The first whole command at the front of `in`, taken out of it; false while incomplete.
  static bool takeCommand(std::string& in, std::vector<std::string>& command) {
    command.clear();
    if (in.empty() || in[0] != '*') return false;
    std::size_t eol = in.find("\r\n");
    if (eol == std::string::npos) return false;
    const long parts = std::stol(in.substr(1, eol - 1));
    std::size_t at = eol + 2;
    for (long p = 0; p < parts; ++p) {
      eol = in.find("\r\n", at);
      if (eol == std::string::npos || in[at] != '$') return false;
      const std::size_t bytes = std::stoul(in.substr(at + 1, eol - at - 1));
      if (eol + 2 + bytes + 2 > in.size()) return false;
      command.push_back(in.substr(eol + 2, bytes));
      at = eol + 2 + bytes + 2;
    }
    in.erase(0, at);
    return true;
  }
  void serveConnection(int fd) {
    std::string in;
    bool inMulti = false;
    char buffer[4096];
    for (;;) {
      std::vector<std::string> command;
      while (takeCommand(in, command)) {
        const std::string& name = command.empty() ? std::string() : command[0];
        const bool control = name == "MULTI" || name == "EXEC" || name == "DISCARD";
        const std::string out = inMulti && !control ? std::string("+QUEUED\r\n") : answer_(command, inMulti);
        if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return;
      }
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      in.append(buffer, static_cast<std::size_t>(n));
    }
  }
  void serve() {
    while (!stopping_) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      current_ = fd;
      serveConnection(fd);
      (void)current_.exchange(-1);
      ::close(fd);
    }
  }

  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> current_{-1};
  std::thread thread_;
};

}  // namespace ddtest
