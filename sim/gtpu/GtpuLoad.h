#pragma once
// A downlink load for the GTP-U endpoint: several sender sockets of one SGW address, each on
// its own thread, sending G-PDUs in batches through sendmmsg at a set rate (or as fast as
// they can) for a set time, the tunnels in turn. Built to measure capacity: it keeps no
// record of what it sent, only how much.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace gtpusim {

struct LoadPlan {
  std::uint32_t from = 0;  // the SGW address the senders bind (ports chosen by the system)
  unsigned senders = 3;
  std::uint32_t to = 0;  // the endpoint
  std::uint16_t toPort = 2152;
  std::vector<std::uint32_t> teids;  // the G-PDUs take them in turn
  std::size_t payload = 64;          // bytes after the 8-byte header
  double perSecond = 0;              // all senders together; 0: as fast as they can
  std::chrono::milliseconds duration{500};
};

struct LoadResult {
  std::uint64_t sent = 0;  // datagrams the system accepted
  double seconds = 0;      // from the first send to the last sender's end
  bool ok = false;         // every sender had its socket
};

// Runs the plan to its end.
LoadResult sendLoad(const LoadPlan& plan);

// The bare receiver capacity figures are set against, and a counting sink: a socket bound to
// `address`:`port` (an 8 MiB receive buffer asked for), read on a thread of its own in batches
// of 32 with recvmmsg and nothing else per datagram. It counts the datagrams it reads until it
// is destroyed; the destructor stops the thread within 10 ms and closes the socket.
class CountingReceiver {
 public:
  explicit CountingReceiver(std::uint32_t address, std::uint16_t port = 2152);
  ~CountingReceiver();
  CountingReceiver(const CountingReceiver&) = delete;
  CountingReceiver& operator=(const CountingReceiver&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }
  // CPU time its reading thread has used, in nanoseconds.
  std::uint64_t cpuNs() const;

 private:
  struct Buffers;
  void run();
  int fd_ = -1;
  std::unique_ptr<Buffers> buffers_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> count_{0};
  std::thread thread_;
};

}  // namespace gtpusim
