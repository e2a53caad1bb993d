#include "sim/gtpu/GtpuPeer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace gtpusim {

namespace {

void be16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void be32(Bytes& b, std::uint32_t v) {
  be16(b, static_cast<std::uint16_t>(v >> 16));
  be16(b, static_cast<std::uint16_t>(v));
}

Bytes message(std::uint8_t flags, std::uint8_t type, std::uint32_t teid, const Bytes& body) {
  Bytes b{flags, type};
  be16(b, static_cast<std::uint16_t>(body.size()));
  be32(b, teid);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes seqFields(std::uint16_t seq) {
  Bytes b;
  be16(b, seq);
  b.push_back(0);
  b.push_back(0);
  return b;
}

std::uint64_t wallNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(t.tv_nsec);
}

sockaddr_in addressOf(std::uint32_t a, std::uint16_t port) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_port = htons(port);
  s.sin_addr.s_addr = htonl(a);
  return s;
}

}  // namespace

Bytes gpdu(std::uint32_t teid, const Bytes& payload) { return message(0x30, 255, teid, payload); }
Bytes echoRequest(std::uint16_t seq) { return message(0x32, 1, 0, seqFields(seq)); }
Bytes echoResponse(std::uint16_t seq) {
  Bytes body = seqFields(seq);
  body.push_back(14);
  body.push_back(0);
  return message(0x32, 2, 0, body);
}
Bytes endMarker(std::uint32_t teid) { return message(0x30, 254, teid, {}); }
Bytes errorIndication(std::uint32_t teid, std::uint32_t peerAddress) {
  Bytes body{16};
  be32(body, teid);
  body.push_back(133);
  be16(body, 4);
  be32(body, peerAddress);
  return message(0x30, 26, 0, body);
}

Bytes malformed(const std::string& kind) {
  Bytes good = gpdu(1, Bytes(16, 0));
  if (kind == "short") return Bytes(good.begin(), good.begin() + 6);
  if (kind == "version") {
    good[0] = 0x50;
    return good;
  }
  if (kind == "length") {
    good[3] = 0x40;
    return good;
  }
  if (kind == "extension") return message(0x34, 255, 1, Bytes{0, 0, 0, 0xC0, 9, 0, 0, 0});
  return {};
}

Bytes timestampedPayload(std::size_t size, std::uint64_t sequence) {
  Bytes b;
  std::uint64_t now = wallNs();
  be32(b, static_cast<std::uint32_t>(now >> 32));
  be32(b, static_cast<std::uint32_t>(now));
  be32(b, static_cast<std::uint32_t>(sequence));
  b.resize(size < b.size() ? b.size() : size, 0x5a);
  b.resize(size);
  return b;
}

sockaddr_in socketAddress(std::uint32_t address, std::uint16_t port) { return addressOf(address, port); }

int boundUdpSocket(std::uint32_t address, std::uint16_t port, int receiveBytes, int sendBytes) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = addressOf(address, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  if (receiveBytes > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
  if (sendBytes > 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes);
  return fd;
}

GtpuPeer::GtpuPeer(std::uint32_t address, std::uint16_t port) : fd_(boundUdpSocket(address, port)), address_(address), port_(port) {}

GtpuPeer::~GtpuPeer() {
  if (fd_ >= 0) ::close(fd_);
}

void GtpuPeer::note(bool sent, std::uint32_t other, std::uint16_t otherPort, const std::uint8_t* b, std::size_t n) {
  Datagram d;
  d.sent = sent;
  d.src = sent ? address_ : other;
  d.dst = sent ? other : address_;
  d.srcPort = sent ? port_ : otherPort;
  d.dstPort = sent ? otherPort : port_;
  d.wallNs = wallNs();
  d.bytes.assign(b, b + n);
  record_.push_back(std::move(d));
}

bool GtpuPeer::send(std::uint32_t to, const Bytes& datagram, std::uint16_t toPort) {
  if (toPort == 0) toPort = port_;
  sockaddr_in a = addressOf(to, toPort);
  bool ok = ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
            static_cast<ssize_t>(datagram.size());
  if (ok) note(true, to, toPort, datagram.data(), datagram.size());
  return ok;
}

std::size_t GtpuPeer::sendGpdus(std::uint32_t to, std::uint32_t teid, std::size_t count, std::size_t size, double perSecond,
                                std::uint16_t toPort) {
  constexpr std::size_t kBatch = 32;
  if (toPort == 0) toPort = port_;
  sockaddr_in a = addressOf(to, toPort);
  std::size_t sent = 0;
  auto start = std::chrono::steady_clock::now();
  while (sent < count) {
    std::size_t n = std::min(kBatch, count - sent);
    if (perSecond > 0) {
      auto due = start + std::chrono::duration<double>(static_cast<double>(sent) / perSecond);
      std::this_thread::sleep_until(std::chrono::time_point_cast<std::chrono::steady_clock::duration>(due));
    }
    std::vector<Bytes> packets;
    std::vector<iovec> iov(n);
    std::vector<mmsghdr> msgs(n);
    for (std::size_t i = 0; i < n; ++i) {
      packets.push_back(gpdu(teid, timestampedPayload(size, sent + i)));
      iov[i] = {packets[i].data(), packets[i].size()};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_name = &a;
      msgs[i].msg_hdr.msg_namelen = sizeof a;
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    int done = ::sendmmsg(fd_, msgs.data(), static_cast<unsigned>(n), 0);
    if (done <= 0) break;
    for (int i = 0; i < done; ++i) note(true, to, toPort, packets[i].data(), packets[i].size());
    sent += static_cast<std::size_t>(done);
  }
  return sent;
}

bool GtpuPeer::receive(Datagram& out, int ms) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return false;
  std::uint8_t buf[65536];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return false;
  std::uint32_t other = ntohl(from.sin_addr.s_addr);
  std::uint16_t otherPort = ntohs(from.sin_port);
  note(false, other, otherPort, buf, static_cast<std::size_t>(n));
  out = record_.back();
  if (answerEcho_ && n >= 12 && buf[1] == 1 && (buf[0] & 0x02) != 0) {
    std::uint16_t seq = static_cast<std::uint16_t>(buf[8] << 8 | buf[9]);
    send(other, echoResponse(seq), otherPort);
  }
  return true;
}

std::vector<Datagram> GtpuPeer::receiveAll(int quietMs) {
  std::vector<Datagram> all;
  Datagram d;
  while (receive(d, quietMs)) all.push_back(d);
  return all;
}

Bytes ipv4Udp(const Datagram& d) {
  Bytes b;
  std::size_t total = 28 + d.bytes.size();
  b.push_back(0x45);
  b.push_back(0);
  be16(b, static_cast<std::uint16_t>(total));
  be16(b, 0);
  be16(b, 0x4000);
  b.push_back(64);
  b.push_back(17);
  be16(b, 0);
  be32(b, d.src);
  be32(b, d.dst);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < 20; i += 2) sum += static_cast<std::uint32_t>(b[i] << 8 | b[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  auto check = static_cast<std::uint16_t>(~sum);
  b[10] = static_cast<std::uint8_t>(check >> 8);
  b[11] = static_cast<std::uint8_t>(check);
  be16(b, d.srcPort);
  be16(b, d.dstPort);
  be16(b, static_cast<std::uint16_t>(8 + d.bytes.size()));
  be16(b, 0);
  b.insert(b.end(), d.bytes.begin(), d.bytes.end());
  return b;
}

bool GtpuPeer::writeCapture(const std::string& path) const {
  std::string text = path + ".txt";
  std::FILE* f = std::fopen(text.c_str(), "w");
  if (f == nullptr) return false;
  for (const Datagram& d : record_) {
    // text2pcap's time stamp (seconds.nanoseconds) on the line before each packet's dump.
    std::fprintf(f, "%llu.%09llu\n", static_cast<unsigned long long>(d.wallNs / 1000000000ull),
                 static_cast<unsigned long long>(d.wallNs % 1000000000ull));
    Bytes packet = ipv4Udp(d);
    for (std::size_t i = 0; i < packet.size(); ++i) {
      if (i % 16 == 0) std::fprintf(f, "%s%06zx", i == 0 ? "" : "\n", i);
      std::fprintf(f, " %02x", packet[i]);
    }
    std::fprintf(f, "\n");
  }
  std::fclose(f);
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execlp("text2pcap", "text2pcap", "-q", "-l", "101", "-t", "%s.", text.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  std::remove(text.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace gtpusim
