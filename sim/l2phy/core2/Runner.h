#pragma once
// Core 2 free-running: a thread that drains downlink SDU queues every period (as the
// firmware's RLC/MAC takes them), returns their buffers, and hands each PDU to a callback;
// UdpEmitter sends them as "pdcp-lte" frames to a local UDP port (for tshark or a capture).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/l2phy/core2/Core2.h"
#include "sim/l2phy/core2/LteFrames.h"

namespace l2phy {

struct DlWatch {
  unsigned char* queue;
  std::function<void(const DlPdu&)> onPdu;
};

class Core2Runner {
 public:
  // Starts draining `watches` every `periodMicros` on its own thread. `core2` must be attached
  // and outlive the runner.
  Core2Runner(Core2& core2, std::vector<DlWatch> watches, unsigned periodMicros);
  // Stops and joins the thread.
  ~Core2Runner();
  Core2Runner(const Core2Runner&) = delete;
  Core2Runner& operator=(const Core2Runner&) = delete;
  // PDUs delivered so far.
  std::uint64_t delivered() const { return delivered_.load(); }

 private:
  void run(unsigned periodMicros);
  Core2& core2_;
  std::vector<DlWatch> watches_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> delivered_{0};
  std::thread thread_;
};

// Sends each PDU as one "pdcp-lte" UDP datagram to 127.0.0.1:`port`.
class UdpEmitter {
 public:
  UdpEmitter(std::uint16_t port, PdcpFrameInfo info);
  ~UdpEmitter();
  UdpEmitter(const UdpEmitter&) = delete;
  UdpEmitter& operator=(const UdpEmitter&) = delete;
  bool ok() const { return fd_ >= 0; }
  void operator()(const DlPdu& pdu);

 private:
  int fd_ = -1;
  std::uint16_t port_;
  PdcpFrameInfo info_;
};

}  // namespace l2phy
