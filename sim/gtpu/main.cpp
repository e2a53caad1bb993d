// gtpu_peer ADDRESS [PORT]: a GTP-U peer (SGW or peer eNB) bound to PORT (2152 by default) and
// sending to that port of its peers, driven by one command per line on standard input; prints
// "ok" or "error: ..." per command, "rx ..." per received datagram.
//   gpdu TO TEID COUNT SIZE [PER_SECOND]   timestamped G-PDUs
//   echo TO SEQ | endmarker TO TEID | errorind TO TEID PEER | malformed TO KIND
//   answer-echo on|off                     answer received echo requests (on at start)
//   recv QUIET_MS                          receive until QUIET_MS pass without a datagram
//   capture PATH                           everything sent and received, as a pcap file
//   quit
#include <arpa/inet.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "sim/gtpu/GtpuPeer.h"

namespace {

bool parseAddress(const std::string& text, std::uint32_t& out) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  out = ntohl(a.s_addr);
  return true;
}

bool parseNumber(const std::string& text, unsigned long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtoull(text.c_str(), &end, 0);
  return *end == '\0';
}

std::string run(gtpusim::GtpuPeer& peer, std::istringstream& in) {
  std::string cmd, a, b, c, d;
  in >> cmd >> a >> b >> c >> d;
  if (cmd == "quit") return "bye";
  if (cmd == "answer-echo") {
    peer.answerEcho(a == "on");
    return "ok";
  }
  if (cmd == "capture") return peer.writeCapture(a) ? "ok" : "error: capture not written";
  unsigned long long n1 = 0, n2 = 0, n3 = 0;
  if (cmd == "recv") {
    if (!parseNumber(a, n1)) return "error: recv QUIET_MS";
    for (const auto& dg : peer.receiveAll(static_cast<int>(n1))) {
      unsigned type = dg.bytes.size() > 1 ? dg.bytes[1] : 0;
      unsigned long teid = dg.bytes.size() >= 8 ? (static_cast<unsigned long>(dg.bytes[4]) << 24 | dg.bytes[5] << 16 |
                                                   dg.bytes[6] << 8 | dg.bytes[7])
                                                : 0;
      std::printf("rx type=%u teid=0x%lx len=%zu\n", type, teid, dg.bytes.size());
    }
    return "ok";
  }
  std::uint32_t to = 0;
  if (!parseAddress(a, to)) return "error: TO must be an IPv4 address";
  if (cmd == "gpdu") {
    if (!parseNumber(b, n1) || !parseNumber(c, n2) || !parseNumber(d, n3) || n2 > 1000000 || n3 > 2000)
      return "error: gpdu TO TEID COUNT SIZE [PER_SECOND] (COUNT <= 1000000, SIZE <= 2000)";
    std::string rate;
    in >> rate;
    double perSecond = rate.empty() ? 0 : std::strtod(rate.c_str(), nullptr);
    std::size_t sent = peer.sendGpdus(to, static_cast<std::uint32_t>(n1), n2, n3, perSecond);
    return sent == n2 ? "ok" : "error: sent " + std::to_string(sent);
  }
  if (cmd == "echo" && parseNumber(b, n1)) return peer.send(to, gtpusim::echoRequest(static_cast<std::uint16_t>(n1))) ? "ok" : "error: send";
  if (cmd == "endmarker" && parseNumber(b, n1))
    return peer.send(to, gtpusim::endMarker(static_cast<std::uint32_t>(n1))) ? "ok" : "error: send";
  std::uint32_t peerAddress = 0;
  if (cmd == "errorind" && parseNumber(b, n1) && parseAddress(c, peerAddress))
    return peer.send(to, gtpusim::errorIndication(static_cast<std::uint32_t>(n1), peerAddress)) ? "ok" : "error: send";
  if (cmd == "malformed") {
    gtpusim::Bytes m = gtpusim::malformed(b);
    if (m.empty()) return "error: kind is short, version, length or extension";
    return peer.send(to, m) ? "ok" : "error: send";
  }
  return "error: unknown command or arguments";
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t address = 0;
  unsigned long long port = 2152;
  if (argc < 2 || !parseAddress(argv[1], address) || (argc > 2 && (!parseNumber(argv[2], port) || port == 0 || port > 65535))) {
    std::fprintf(stderr, "usage: gtpu_peer ADDRESS [PORT]\n");
    return 1;
  }
  gtpusim::GtpuPeer peer(address, static_cast<std::uint16_t>(port));
  if (!peer.ok()) {
    std::fprintf(stderr, "gtpu_peer: cannot bind %s:%llu\n", argv[1], port);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string answer = run(peer, in);
    std::printf("%s\n", answer.c_str());
    std::fflush(stdout);
    if (answer == "bye") break;
  }
  return 0;
}
