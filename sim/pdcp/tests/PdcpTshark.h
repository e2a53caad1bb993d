#pragma once
// tshark's pdcp-lte dissector as the independent check of signalling-bearer PDCP captures
// (simpdcp::PdcpPcap): the UE's keys go into the dissector's key table, and each frame gives
// the SDU as tshark deciphered it and the showname of its MAC-I field ("... (Matches
// calculated result)" when tshark verified it).
//
//   pdcptshark::Capture capture;                       // a temporary folder, removed at the end
//   pdcpPcap.open(capture.pcap());  ...
//   capture.setKeys(7, rrcEnc, upEnc, rrcInt);
//   auto frames = capture.dissect("EEA2 (AES)", "EIA2 (AES)");

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/UdpTshark.h"

namespace pdcptshark {

struct Frame {
  std::string sdu;  // hex, as tshark shows the (deciphered) signalling data
  std::string mac;  // showname of pdcp-lte.mac
};

inline bool tsharkAvailable() {
  int status = 0;
  enbtest::runShell("tshark --version >/dev/null 2>&1", &status);
  return status == 0;
}

class Capture {
 public:
  Capture() {
    char dir[] = "/tmp/pdcp-tshark-XXXXXX";
    if (mkdtemp(dir) != nullptr) dir_ = dir;
  }
  ~Capture() {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  Capture(Capture const&) = delete;
  Capture& operator=(Capture const&) = delete;

  bool ok() const { return !dir_.empty(); }
  std::string pcap() const { return dir_ + "/pdcp.pcap"; }
  // The dissector's key table: one UE's RRC ciphering, user-plane ciphering and RRC integrity key.
  void setKeys(std::uint16_t ueId, const std::vector<std::uint8_t>& rrcEnc, const std::vector<std::uint8_t>& upEnc,
               const std::vector<std::uint8_t>& rrcInt) const {
    std::system(("mkdir -p '" + dir_ + "/wireshark'").c_str());
    std::ofstream(dir_ + "/wireshark/pdcp_lte_ue_keys") << "\"" << ueId << "\",\"" << enbtest::hexOf(rrcEnc) << "\",\""
                                                        << enbtest::hexOf(upEnc) << "\",\"" << enbtest::hexOf(rrcInt)
                                                        << "\"\n";
  }
  // One entry per PDCP frame, deciphered with `cipher` ("EEA0", "EEA2 (AES)", ...) and verified
  // with `integrity` ("EIA2 (AES)", ...).
  std::vector<Frame> dissect(const std::string& cipher, const std::string& integrity) const {
    const std::string cmd = "XDG_CONFIG_HOME='" + dir_ + "' tshark -r '" + pcap() + "' -n --enable-heuristic pdcp_lte_udp" +
                            " -o pdcp-lte.check_sequence_numbers:Only-PDCP-frames" +
                            " -o pdcp-lte.show_signalling_plane_as_rrc:FALSE -o pdcp-lte.decipher_signalling:TRUE" +
                            " -o pdcp-lte.verify_integrity:TRUE -o 'pdcp-lte.default_ciphering_algorithm:" + cipher +
                            "' -o 'pdcp-lte.default_integrity_algorithm:" + integrity + "' -T pdml 2>/dev/null";
    int status = 0;
    const std::string out = enbtest::runShell(cmd, &status);
    std::vector<Frame> frames;
    std::size_t at = 0;
    while (at < out.size()) {
      const std::size_t nl = out.find('\n', at);
      const std::string line = out.substr(at, nl - at);
      at = nl == std::string::npos ? out.size() : nl + 1;
      if (line.find("<proto name=\"pdcp-lte\"") != std::string::npos) frames.emplace_back();
      if (frames.empty()) continue;
      if (line.find("name=\"pdcp-lte.signalling-data\"") != std::string::npos) frames.back().sdu = attr(line, "value");
      if (line.find("name=\"pdcp-lte.mac\"") != std::string::npos) frames.back().mac = attr(line, "showname");
    }
    return frames;
  }

 private:
  static std::string attr(const std::string& line, const char* name) {
    const std::string key = std::string(name) + "=\"";
    std::size_t at = line.find(key);
    if (at == std::string::npos) return std::string();
    at += key.size();
    return line.substr(at, line.find('"', at) - at);
  }
  std::string dir_;
};

}  // namespace pdcptshark
