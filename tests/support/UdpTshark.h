#pragma once
// UDP peers for tests of what goes on the wire: UdpReceiver binds a datagram socket to
// 127.0.0.1 on a free port and collects what arrives; tsharkUdp (Tshark.h) reads the
// datagrams as a stock Wireshark does.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Tshark.h"

namespace enbtest {

class UdpReceiver {
 public:
  UdpReceiver();
  ~UdpReceiver();
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }
  // Sets the socket's receive buffer (to make it overflow in a test).
  void setReceiveBuffer(int bytes);
  // Waits until `count` datagrams have arrived in all (or `timeoutMs` passed) and returns
  // every datagram received so far.
  std::vector<std::vector<std::uint8_t>> receive(std::size_t count, int timeoutMs);
  // Every datagram that arrives within `quietMs` (for "nothing more arrives").
  std::vector<std::vector<std::uint8_t>> drain(int quietMs);

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::vector<std::uint8_t>> got_;
};

}  // namespace enbtest
