// The simulators' signalling-bearer PDCP: both ends agree through the security activation
// (command integrity-only, ciphering after it, complete integrity-only), a damaged MAC-I is
// caught, and tshark's pdcp-lte dissector (an implementation we did not write) verifies every
// MAC-I and deciphers every PDU the pcap holds.

#include <gtest/gtest.h>
#include <string>

#include "sim/pdcp/PdcpPcap.h"
#include "sim/pdcp/SrbPdcp.h"
#include "sim/pdcp/tests/PdcpTshark.h"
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
  auto carry = [&](bool downlink, std::uint8_t srb, const Bytes& s) {
    Bytes pdu = (downlink ? enb : ue).send(srb, s);
    Bytes got;
    std::string why;
    EXPECT_TRUE((downlink ? ue : enb).receive(srb, pdu, got, why)) << why;
    EXPECT_EQ(got, s);
    out.push_back({downlink, srb, s, pdu});
  };
  auto down = [&](std::uint8_t srb, const Bytes& s) { carry(true, srb, s); };
  auto up = [&](std::uint8_t srb, const Bytes& s) { carry(false, srb, s); };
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

// tshark verifies each MAC-I and deciphers: the command's frame and the complete with EEA0
// (they are sent integrity-protected only), the later frames with the ciphering algorithm.
TEST(SrbPdcp, TsharkVerifiesAndDeciphersThePcap) {
  if (!pdcptshark::tsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
  pdcptshark::Capture capture;
  ASSERT_TRUE(capture.ok());
  const simpdcp::Keys k = keys(Cipher::Eea2, Integrity::Eia2);
  const auto traffic = activationTraffic(k);
  {
    simpdcp::PdcpPcap pcap;
    ASSERT_TRUE(pcap.open(capture.pcap()));
    for (const Exchange& e : traffic) pcap.record(7, e.srb, e.downlink, e.pdu);
    EXPECT_EQ(pcap.written(), traffic.size());
  }
  const Bytes rrcEnc(k.rrcEnc, k.rrcEnc + 16), rrcInt(k.rrcInt, k.rrcInt + 16);
  capture.setKeys(7, rrcEnc, rrcEnc, rrcInt);
  const auto plain = capture.dissect("EEA0", "EIA2 (AES)");
  const auto ciphered = capture.dissect("EEA2 (AES)", "EIA2 (AES)");
  ASSERT_EQ(plain.size(), traffic.size());
  ASSERT_EQ(ciphered.size(), traffic.size());
  // Frames 0, 1 before security, 2 the command, 3 the complete (integrity only), then ciphered.
  for (std::size_t n = 2; n < traffic.size(); ++n) {
    SCOPED_TRACE("frame " + std::to_string(n + 1));
    const auto& frame = n <= 3 ? plain[n] : ciphered[n];
    EXPECT_EQ(frame.sdu, enbtest::hexOf(traffic[n].sdu));
    EXPECT_NE(frame.mac.find("Matches calculated result"), std::string::npos) << frame.mac;
  }
}

}  // namespace
