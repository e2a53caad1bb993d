#pragma once
// A GTP-U peer for tests and the demo: an SGW or a peer eNB on one UDP socket. It sends
// G-PDUs (timestamped, at a rate, through sendmmsg), echo requests, End Markers, Error
// Indications and malformed datagrams on request, answers echo requests when asked to, and
// records everything it sends and receives; the record becomes a capture file through
// text2pcap (raw IPv4 link type), so no capture rights are needed.

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gtpusim {

using Bytes = std::vector<std::uint8_t>;

struct Datagram {
  bool sent = false;
  std::uint32_t src = 0, dst = 0;  // IPv4 addresses as numbers (127.0.0.1 = 0x7f000001)
  std::uint16_t srcPort = 0, dstPort = 0;
  std::uint64_t wallNs = 0;
  Bytes bytes;
};

// The IPv4 socket address of `address`:`port` (numbers in host order).
sockaddr_in socketAddress(std::uint32_t address, std::uint16_t port);

// A UDP socket bound to `address`:`port` (port 0: one the system chooses), close-on-exec. A
// receive or send buffer size above 0 is asked for (the system may grant less; a refusal is
// not an error). Returns the socket, or -1 when it cannot be made or bound (nothing left open).
int boundUdpSocket(std::uint32_t address, std::uint16_t port, int receiveBytes = 0, int sendBytes = 0);

// GTP-U messages (header flags 0x30/0x32, big-endian fields).
Bytes gpdu(std::uint32_t teid, const Bytes& payload);
Bytes echoRequest(std::uint16_t seq);
Bytes echoResponse(std::uint16_t seq);
Bytes endMarker(std::uint32_t teid);
Bytes errorIndication(std::uint32_t teid, std::uint32_t peerAddress);
// A malformed datagram of kind "short", "version", "length", "extension"; empty when unknown.
Bytes malformed(const std::string& kind);
// A payload of `size` bytes whose first 8 bytes are the sending time (ns, big-endian).
Bytes timestampedPayload(std::size_t size, std::uint64_t sequence);

class GtpuPeer {
 public:
  GtpuPeer(std::uint32_t address, std::uint16_t port = 2152);
  ~GtpuPeer();
  GtpuPeer(const GtpuPeer&) = delete;
  GtpuPeer& operator=(const GtpuPeer&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint32_t address() const { return address_; }
  std::uint16_t port() const { return port_; }
  // Whether a received Echo Request is answered (on by default).
  void answerEcho(bool on) { answerEcho_ = on; }

  // `toPort` 0: this peer's own port (the peers of one network share the GTP-U port).
  bool send(std::uint32_t to, const Bytes& datagram, std::uint16_t toPort = 0);
  // `count` G-PDUs on `teid`, `size`-byte timestamped payloads, in batches through sendmmsg,
  // `perSecond` of them a second (0: as fast as possible). Returns how many were sent.
  std::size_t sendGpdus(std::uint32_t to, std::uint32_t teid, std::size_t count, std::size_t size, double perSecond = 0,
                        std::uint16_t toPort = 0);
  // Receives one datagram, waiting at most `ms`; answers echo requests when on.
  bool receive(Datagram& out, int ms);
  // Receives until `ms` pass without a datagram; returns them.
  std::vector<Datagram> receiveAll(int quietMs);

  const std::vector<Datagram>& record() const { return record_; }
  // Writes the record as a pcap file through text2pcap. False when it cannot.
  bool writeCapture(const std::string& path) const;

 private:
  void note(bool sent, std::uint32_t other, std::uint16_t otherPort, const std::uint8_t* b, std::size_t n);
  int fd_ = -1;
  std::uint32_t address_;
  std::uint16_t port_;
  bool answerEcho_ = true;
  std::vector<Datagram> record_;
};

// One IPv4/UDP packet around a datagram (header checksum filled, UDP checksum 0).
Bytes ipv4Udp(const Datagram& d);

}  // namespace gtpusim
