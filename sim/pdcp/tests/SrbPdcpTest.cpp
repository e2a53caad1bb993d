// The simulators' signalling-bearer PDCP: both ends agree through the security activation
// (command integrity-only, ciphering after it, complete integrity-only), a damaged MAC-I is
// caught, and tshark's pdcp-lte dissector (an implementation we did not write) verifies every
// MAC-I and deciphers every PDU the pcap holds.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "sim/pdcp/PdcpPcap.h"
#include "sim/pdcp/SrbPdcp.h"
#include "tests/support/UdpTshark.h"

namespace {

using simpdcp::Bytes;
using Crypto3gpp::Cipher;
using Crypto3gpp::Integrity;

simpdcp::Keys keys(Cipher c, Integrity i) {
  simpdcp::Keys k;
  k.cipher = c;
  k.integrity = i;
  for (unsigned n = 0; n < 16; ++n) {
    k.rrcInt[n] = static_cast<std::uint8_t>(0xf0 - n);
    k.rrcEnc[n] = static_cast<std::uint8_t>(0x10 + 3 * n);
  }
  return k;
}

Bytes sdu(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<std::uint8_t>(seed + 31 * k);
  return b;
}

struct Exchange {
  bool downlink;
  std::uint8_t srb;
  Bytes sdu;
  Bytes pdu;
};

// The activation as the simulators run it: the eNB installs before its command, the UE once
// it has the command.
std::vector<Exchange> activationTraffic(const simpdcp::Keys& k) {
  simpdcp::SrbPdcp enb(simpdcp::Side::Enb), ue(simpdcp::Side::Ue);
  std::vector<Exchange> out;
  auto down = [&](std::uint8_t srb, Bytes s) {
    Bytes pdu = enb.send(srb, s);
    Bytes got;
    std::string why;
    EXPECT_TRUE(ue.receive(srb, pdu, got, why)) << why;
    EXPECT_EQ(got, s);
    out.push_back({true, srb, s, pdu});
  };
  auto up = [&](std::uint8_t srb, Bytes s) {
    Bytes pdu = ue.send(srb, s);
    Bytes got;
    std::string why;
    EXPECT_TRUE(enb.receive(srb, pdu, got, why)) << why;
    EXPECT_EQ(got, s);
    out.push_back({false, srb, s, pdu});
  };
  down(1, sdu(20, 1));  // before security
  up(1, sdu(12, 2));
  enb.install(k, 1, 1);
  Bytes command = sdu(3, 3);
  Bytes pdu = enb.send(1, command);
  Bytes got;
  std::string why;
  EXPECT_TRUE(ue.receive(1, pdu, got, why)) << why;  // the UE has no keys yet
  EXPECT_EQ(Bytes(pdu.begin() + 1, pdu.end() - 4), command) << "the command is not ciphered";
  ue.install(k, 1, 0);
  EXPECT_TRUE(ue.verifyLastReceived(1));
  out.push_back({true, 1, command, pdu});
  up(1, sdu(2, 4));  // the complete: integrity only
  for (int n = 0; n < 80; ++n) down(n % 2 ? 2 : 1, sdu(5 + n, static_cast<std::uint8_t>(n)));  // SN wraps on SRB1
  up(1, sdu(300, 5));
  up(2, sdu(7, 6));
  return out;
}

TEST(SrbPdcp, BothEndsAgreeThroughTheActivation) {
  for (auto algs : {std::pair<Cipher, Integrity>{Cipher::Eea2, Integrity::Eia2}, {Cipher::Eea1, Integrity::Eia1},
                    {Cipher::Eea0, Integrity::Eia2}}) {
    const auto traffic = activationTraffic(keys(algs.first, algs.second));
    ASSERT_EQ(traffic.size(), 86u);
    // After the activation a PDU's SDU does not appear in clear (unless EEA0).
    const Exchange& late = traffic[10];
    const bool clear = Bytes(late.pdu.begin() + 1, late.pdu.end() - 4) == late.sdu;
    EXPECT_EQ(clear, algs.first == Cipher::Eea0);
  }
}

TEST(SrbPdcp, ADamagedMacIIsCaught) {
  simpdcp::SrbPdcp enb(simpdcp::Side::Enb), ue(simpdcp::Side::Ue);
  const simpdcp::Keys k = keys(Cipher::Eea2, Integrity::Eia2);
  enb.install(k, 0, 0);
  ue.install(k, 0, 0);
  Bytes pdu = enb.send(1, sdu(9, 7));
  pdu.back() ^= 1;
  Bytes got;
  std::string why;
  EXPECT_FALSE(ue.receive(1, pdu, got, why));
  EXPECT_NE(why.find("MAC-I"), std::string::npos);
  // A UE with other keys (another KeNB) fails the command's check.
  simpdcp::SrbPdcp enb2(simpdcp::Side::Enb), ue2(simpdcp::Side::Ue);
  enb2.install(k, 1, 1);
  Bytes command = enb2.send(1, sdu(3, 1));
  ASSERT_TRUE(ue2.receive(1, command, got, why));
  simpdcp::Keys other = k;
  other.rrcInt[0] ^= 0x80;
  ue2.install(other, 1, 0);
  EXPECT_FALSE(ue2.verifyLastReceived(1));
  EXPECT_FALSE(ue2.receive(3, command, got, why));
  EXPECT_FALSE(ue2.receive(1, Bytes{1, 2}, got, why));
}

std::string hex(const std::uint8_t* p, std::size_t n) { return enbtest::hexOf(Bytes(p, p + n)); }

// tshark verifies each MAC-I and deciphers: the command's frame with EEA0 (it is sent
// integrity-protected only), the later frames with the ciphering algorithm.
TEST(SrbPdcp, TsharkVerifiesAndDeciphersThePcap) {
  int status = 0;
  enbtest::runShell("tshark --version >/dev/null 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "tshark is not installed";
  char dir[] = "/tmp/sim-pdcp-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  const simpdcp::Keys k = keys(Cipher::Eea2, Integrity::Eia2);
  const auto traffic = activationTraffic(k);
  {
    simpdcp::PdcpPcap pcap;
    ASSERT_TRUE(pcap.open(d + "/pdcp.pcap"));
    for (const Exchange& e : traffic) pcap.record(7, e.srb, e.downlink, e.pdu);
    EXPECT_EQ(pcap.written(), traffic.size());
  }
  ASSERT_EQ(std::system(("mkdir -p '" + d + "/wireshark'").c_str()), 0);
  std::ofstream(d + "/wireshark/pdcp_lte_ue_keys")
      << "\"7\",\"" << hex(k.rrcEnc, 16) << "\",\"" << hex(k.rrcEnc, 16) << "\",\"" << hex(k.rrcInt, 16) << "\"\n";
  // One {deciphered SDU, MAC showname} per frame, from tshark's PDML.
  auto run = [&](const char* cipher) {
    const std::string cmd = "XDG_CONFIG_HOME='" + d + "' tshark -r '" + d + "/pdcp.pcap' -n --enable-heuristic pdcp_lte_udp" +
                            " -o pdcp-lte.check_sequence_numbers:Only-PDCP-frames -o pdcp-lte.show_signalling_plane_as_rrc:FALSE" +
                            " -o pdcp-lte.decipher_signalling:TRUE -o pdcp-lte.verify_integrity:TRUE" +
                            " -o 'pdcp-lte.default_ciphering_algorithm:" + cipher +
                            "' -o 'pdcp-lte.default_integrity_algorithm:EIA2 (AES)' -T pdml 2>/dev/null";
    int st = 0;
    const std::string out = enbtest::runShell(cmd, &st);
    auto attr = [](const std::string& l, const char* name) {
      const std::string key = std::string(name) + "=\"";
      std::size_t at = l.find(key);
      if (at == std::string::npos) return std::string();
      at += key.size();
      return l.substr(at, l.find('"', at) - at);
    };
    std::vector<std::pair<std::string, std::string>> rows;
    std::size_t at = 0;
    while (at < out.size()) {
      const std::size_t nl = out.find('\n', at);
      const std::string l = out.substr(at, nl - at);
      at = nl == std::string::npos ? out.size() : nl + 1;
      if (l.find("<proto name=\"pdcp-lte\"") != std::string::npos) rows.emplace_back();
      if (rows.empty()) continue;
      if (l.find("name=\"pdcp-lte.signalling-data\"") != std::string::npos) rows.back().first = attr(l, "value");
      if (l.find("name=\"pdcp-lte.mac\"") != std::string::npos) rows.back().second = attr(l, "showname");
    }
    return rows;
  };
  const auto plain = run("EEA0");
  const auto ciphered = run("EEA2 (AES)");
  ASSERT_EQ(plain.size(), traffic.size());
  ASSERT_EQ(ciphered.size(), traffic.size());
  // Frames 0, 1 before security, 2 the command (integrity only), 3 the complete (integrity only).
  for (std::size_t n = 2; n < traffic.size(); ++n) {
    SCOPED_TRACE("frame " + std::to_string(n + 1));
    const auto& row = n <= 3 ? plain[n] : ciphered[n];
    EXPECT_EQ(row.first, enbtest::hexOf(traffic[n].sdu));
    EXPECT_NE(row.second.find("Matches calculated result"), std::string::npos) << row.second;
  }
  std::system(("rm -rf '" + d + "'").c_str());
}

}  // namespace
