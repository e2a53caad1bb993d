#pragma once
// UDP peers for tests of what goes on the wire, and tshark as their independent decoder.
//
// UdpReceiver binds a datagram socket to 127.0.0.1 on a free port and collects what
// arrives. tsharkUdp writes the datagrams into a capture (IPv4/UDP headers around each
// payload, to the given destination port, by text2pcap) and returns tshark's fields per
// frame, so a test compares the bytes it received with what a stock Wireshark reads in them.

#include <cstdint>
#include <string>
#include <vector>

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

// One row per frame: frame.number, _ws.malformed, _ws.expert.severity, then `fields`
// (several occurrences joined with '|'). `options` go to tshark as they are (for example
// "-d udp.port==2222,data" or "--enable-heuristic mac_lte_udp"). Fails the calling test
// when text2pcap or tshark fails.
std::vector<std::vector<std::string>> tsharkUdp(const std::vector<std::vector<std::uint8_t>>& datagrams,
                                                std::uint16_t dstPort, const std::string& options,
                                                const std::vector<std::string>& fields);

// Runs `cmd` through the shell; returns what it printed on stdout and sets *status to its
// exit status (-1 when it could not be started).
std::string runShell(const std::string& cmd, int* status);

// True when a '|'-joined list of expert severities holds an error (malformed or worse).
bool tsharkHasError(const std::string& severities);

// Lower-case hex of the bytes, without separators (as tshark's data.data shows them).
std::string hexOf(const std::vector<std::uint8_t>& bytes);

}  // namespace enbtest
