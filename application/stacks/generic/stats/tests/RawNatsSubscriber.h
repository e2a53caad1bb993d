#pragma once
// A NATS subscriber that speaks the text protocol over a plain socket (no client library):
// what a remote observer of cellcore's publications sees, message by message, with the time
// each arrived.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace l2statstest {

struct NatsMessage {
  std::string subject;
  std::string payload;
  std::chrono::steady_clock::time_point arrived;
};

class RawNatsSubscriber {
 public:
  ~RawNatsSubscriber() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  // Connects to host:port as the broker user `user` (with `password`), subscribes `subject`
  // and waits for the server's PONG, so that every message published after this returns is
  // received.
  bool subscribe(const std::string& host, int port, const std::string& subject, const std::string& user,
                 const std::string& password) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd_ < 0 || ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return false;
    }
    std::string hello = "CONNECT {\"verbose\":false,\"pedantic\":false,\"user\":\"" + user + "\",\"pass\":\"" + password +
                        "\"}\r\nSUB " + subject + " 1\r\nPING\r\n";
    if (::send(fd_, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) return false;
    reader_ = std::thread([this] { read(); });
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return ponged_; });
  }

  // Waits until `count` messages arrived; false on time-out.
  bool waitFor(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
  }
  std::vector<NatsMessage> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  void read() {
    std::string buffer;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
      while (consume(buffer)) {
      }
    }
  }
  // Takes one complete protocol element off the front of `buffer`; false when incomplete.
  bool consume(std::string& buffer) {
    std::size_t end = buffer.find("\r\n");
    if (end == std::string::npos) return false;
    std::string line = buffer.substr(0, end);
    if (line.rfind("MSG ", 0) == 0) {
      std::vector<std::string> words;
      for (std::size_t at = 0; at < line.size();) {
        std::size_t space = line.find(' ', at);
        if (space == std::string::npos) space = line.size();
        words.push_back(line.substr(at, space - at));
        at = space + 1;
      }
      std::size_t length = std::strtoul(words.back().c_str(), nullptr, 10);
      if (buffer.size() < end + 2 + length + 2) return false;
      NatsMessage message{words[1], buffer.substr(end + 2, length), std::chrono::steady_clock::now()};
      buffer.erase(0, end + 2 + length + 2);
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(std::move(message));
      changed_.notify_all();
      return true;
    }
    buffer.erase(0, end + 2);
    if (line == "PING") {
      (void)::send(fd_, "PONG\r\n", 6, MSG_NOSIGNAL);
    } else if (line == "PONG") {
      std::lock_guard<std::mutex> lock(mutex_);
      ponged_ = true;
      changed_.notify_all();
    }
    return true;
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ponged_ = false;
  std::vector<NatsMessage> messages_;
};

}  // namespace l2statstest
