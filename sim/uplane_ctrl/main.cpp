// uplane_ctrl: cellcore's side of upcore's rings, one command per line on standard input
// (the arena from OCTEON_ARENA). Prints "ok" / "error: ..." per command and "rx <describe>"
// per message from upcore.
//   send SIG HEX                              any request, payload in hexadecimal
//   ue-setup UE                               PdcpSetupReq with SRB1 and SRB2
//   ue-reconf UE none|eea2 SEED [RB:am|um:QCI ...]   PdcpReconfReq (EEA2/EIA2 keys from SEED)
//   tunnel UE RAB RB ENB_TEID SGW_ADDR SGW_TEID     GtpSetupReq with one item
//   data UE RB HEX                            PdcpDataReq
//   ue-release UE                             PdcpReleaseReq
//   ho-setup UE [RB:am|um:QCI ...]             PdcpHoSetupReq: SRB1, SRB2 and the DRBs, forwarding both ways
//   sn-enquiry UE RB...                       PdcpDataFwdSNEnquiry (uplink receive status asked for)
//   fwd-ind UE RB...                          PdcpDataFwdInd (forwarding both ways)
//   resume UE                                 PdcpFwdResumeInd
//   expect SIG MS                             messages until one with SIG (error when none)
//   recv MS                                   messages until MS pass without one
//   quit
#include <arpa/inet.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "sim/uplane_ctrl/UplaneCtrl.h"
#include "upcore/testing/GtpPayloads.h"
#include "upcore/testing/PdcpPayloads.h"

namespace {

using uplanectrl::Bytes;

bool number(const std::string& t, unsigned long& out) {
  if (t.empty()) return false;
  char* end = nullptr;
  out = std::strtoul(t.c_str(), &end, 0);
  return *end == '\0';
}

bool hexBytes(const std::string& t, Bytes& out) {
  if (t.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < t.size(); i += 2) {
    unsigned long v = 0;
    if (!number("0x" + t.substr(i, 2), v)) return false;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

std::array<std::uint8_t, 16> keyFrom(unsigned long seed, unsigned salt) {
  std::array<std::uint8_t, 16> k{};
  for (unsigned i = 0; i < 16; ++i) k[i] = static_cast<std::uint8_t>(seed + salt + 17 * i);
  return k;
}

// "RB:am|um:QCI" as a bearer configuration (UM bearers with 7-bit SNs).
bool bearerOf(const std::string& text, upcoretest::BearerConf& conf) {
  unsigned long rb = 0, qci = 0;
  auto p1 = text.find(':'), p2 = text.rfind(':');
  if (p1 == std::string::npos || p1 == p2 || !number(text.substr(0, p1), rb) || !number(text.substr(p2 + 1), qci)) return false;
  std::string mode = text.substr(p1 + 1, p2 - p1 - 1);
  if (mode != "am" && mode != "um") return false;
  conf.rbId = static_cast<std::uint8_t>(rb);
  conf.qci = static_cast<std::uint16_t>(qci);
  conf.rlcMode = mode == "um" ? 1 : 0;
  if (mode == "um") conf.snSizeCode = 0;
  return true;
}

// The RB ids that follow on the line; false when one is not a number.
bool rbIds(std::istringstream& in, std::vector<std::uint8_t>& out) {
  std::string t;
  unsigned long rb = 0;
  while (in >> t) {
    if (!number(t, rb)) return false;
    out.push_back(static_cast<std::uint8_t>(rb));
  }
  return true;
}

bool printUntil(uplanectrl::UplaneCtrl& ctrl, long signal, unsigned long ms) {
  while (true) {
    auto m = ctrl.receive(std::chrono::milliseconds(ms));
    if (!m) return signal < 0;
    std::printf("rx %s\n", uplanectrl::describe(*m).c_str());
    if (m->signal == signal) return true;
  }
}

std::string run(uplanectrl::UplaneCtrl& ctrl, const std::string& line) {
  std::istringstream in(line);
  std::string cmd, a, b, c, d, e, f;
  in >> cmd;
  unsigned long ue = 0, rb = 0, v1 = 0, v2 = 0, v3 = 0;
  Bytes bytes;
  auto sent = [](bool ok) { return std::string(ok ? "ok" : "error: the ring cannot take it"); };
  if (cmd == "quit") return "bye";
  if (cmd == "send" && (in >> a >> b) && number(a, v1) && hexBytes(b, bytes))
    return sent(ctrl.send(static_cast<std::uint16_t>(v1), bytes));
  if (cmd == "ue-setup" && (in >> a) && number(a, ue))
    return sent(ctrl.send(0x3015, upcoretest::setupReq(static_cast<std::uint16_t>(ue),
                                                       {upcoretest::setupEntry(0, 1, 0), upcoretest::setupEntry(0, 2, 0)})));
  if (cmd == "ue-release" && (in >> a) && number(a, ue))
    return sent(ctrl.send(0x3019, upcoretest::ueOnlyReq(static_cast<std::uint16_t>(ue))));
  if (cmd == "data" && (in >> a >> b >> c) && number(a, ue) && number(b, rb) && hexBytes(c, bytes))
    return sent(ctrl.send(0x3014, upcoretest::dataReq(static_cast<std::uint16_t>(ue), static_cast<std::uint8_t>(rb), bytes)));
  if (cmd == "ue-reconf" && (in >> a >> b >> c) && number(a, ue) && number(c, v1)) {
    upcoretest::Security s;
    if (b == "eea2") {
      s.integrity = s.ciphering = true;
      s.integrityAlgorithm = s.cipheringAlgorithm = 2;
      s.kRrcInt = keyFrom(v1, 0);
      s.kRrcEnc = keyFrom(v1, 1);
      s.kUpEnc = keyFrom(v1, 2);
    } else if (b != "none") {
      return "error: security is none or eea2";
    }
    std::vector<upcoretest::BearerConf> adds;
    std::string bearer;
    while (in >> bearer) {
      upcoretest::BearerConf conf;
      if (!bearerOf(bearer, conf)) return "error: bearer is RB:am|um:QCI";
      adds.push_back(conf);
    }
    return sent(ctrl.send(0x3017, upcoretest::reconfReq(static_cast<std::uint16_t>(ue), s, adds)));
  }
  if (cmd == "tunnel" && (in >> a >> b >> c >> d >> e >> f) && number(a, ue)) {
    upcoretest::TunnelItem item;
    in_addr sgw{};
    if (!number(b, v1) || !number(c, rb) || !number(d, v2) || ::inet_pton(AF_INET, e.c_str(), &sgw) != 1 || !number(f, v3))
      return "error: tunnel UE RAB RB ENB_TEID SGW_ADDR SGW_TEID";
    item.rab = static_cast<std::uint8_t>(v1);
    item.rb = static_cast<std::uint8_t>(rb);
    item.enbTeid = static_cast<std::uint32_t>(v2);
    item.sgwAddr = ntohl(sgw.s_addr);
    item.sgwTeid = static_cast<std::uint32_t>(v3);
    return sent(ctrl.send(0x301c, upcoretest::gtpSetupReq(static_cast<std::uint16_t>(ue), {item})));
  }
  if (cmd == "ho-setup" && (in >> a) && number(a, ue)) {
    upcoretest::HoBearer srb1, srb2;
    srb1.conf.type = srb2.conf.type = 0;
    srb2.conf.rbId = 2;
    std::vector<upcoretest::HoBearer> bearers{srb1, srb2};
    std::string bearer;
    while (in >> bearer) {
      upcoretest::HoBearer h;
      if (!bearerOf(bearer, h.conf)) return "error: bearer is RB:am|um:QCI";
      bearers.push_back(h);
    }
    return sent(ctrl.send(0x3027, upcoretest::hoSetupReq(static_cast<std::uint16_t>(ue), {}, bearers)));
  }
  if ((cmd == "sn-enquiry" || cmd == "fwd-ind") && (in >> a) && number(a, ue)) {
    std::vector<std::uint8_t> rbs;
    if (!rbIds(in, rbs) || rbs.empty()) return "error: " + cmd + " UE RB...";
    auto u = static_cast<std::uint16_t>(ue);
    if (cmd == "sn-enquiry") {
      std::vector<std::pair<std::uint8_t, std::uint8_t>> entries;
      for (auto rbId : rbs) entries.emplace_back(rbId, 1);
      return sent(ctrl.send(0x3029, upcoretest::snEnquiry(u, entries)));
    }
    std::vector<upcoretest::FwdIndEntry> entries;
    for (auto rbId : rbs) entries.push_back({rbId, 1, 1});
    return sent(ctrl.send(0x302b, upcoretest::fwdInd(u, entries)));
  }
  if (cmd == "resume" && (in >> a) && number(a, ue))
    return sent(ctrl.send(0x302d, upcoretest::ueOnlyReq(static_cast<std::uint16_t>(ue))));
  if (cmd == "expect" && (in >> a >> b) && number(a, v1) && number(b, v2))
    return printUntil(ctrl, static_cast<long>(v1), v2) ? "ok" : "error: not received";
  if (cmd == "recv" && (in >> a) && number(a, v2)) return printUntil(ctrl, -1, v2) ? "ok" : "error";
  return "error: unknown command or arguments";
}

}  // namespace

int main() {
  uplanectrl::UplaneCtrl ctrl;
  if (!ctrl.attach()) {
    std::fprintf(stderr, "uplane_ctrl: no arena (OCTEON_ARENA)\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string answer = run(ctrl, line);
    std::printf("%s\n", answer.c_str());
    std::fflush(stdout);
    if (answer == "bye") break;
  }
  return 0;
}
