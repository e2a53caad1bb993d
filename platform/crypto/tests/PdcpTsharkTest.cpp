// PDCP PDUs protected by our crypto unit are deciphered, and their MAC-I verified, by
// tshark's PDCP-LTE dissector given the same keys: an implementation we did not write.
//
// The PDUs are built as the PDCP builds them: SRB = 5-bit SN header, SDU, MAC-I over header
// and SDU with the RRC integrity key, then SDU and MAC-I ciphered with the RRC ciphering key;
// DRB = 12-bit SN header, SDU ciphered with the user-plane key. BEARER = RB id - 1 and COUNT =
// SN (HFN 0). They travel in tshark's "pdcp-lte" UDP framing inside a raw-IP capture file.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/capture/LteCapture.h"
#include "platform/crypto/CryptoAlgorithm.h"
#include "platform/crypto/Crypto3gpp.h"
#include "platform/crypto/tests/VectorFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Crypto3gpp::Cipher;
using Crypto3gpp::Integrity;
using TestVectors::toHex;

struct Keys {
  Bytes rrcEnc, rrcInt, upEnc;
};

struct Pdu {
  bool signalling;
  std::uint8_t rbId;
  std::uint32_t direction;
  std::uint32_t sn;
  Bytes sdu;          // plaintext SDU
  bool corruptMac;    // flip a MAC-I bit after protection
  Bytes wire;         // the protected PDU
};

// Builds the protected PDU as the PDCP does.
void protect(Pdu& p, Keys const& k, Cipher c, Integrity i) {
  std::uint32_t count = p.sn;  // HFN 0
  std::uint32_t bearer = p.rbId - 1u;
  if (p.signalling) {
    p.wire = {static_cast<std::uint8_t>(p.sn & 0x1f)};
    p.wire.insert(p.wire.end(), p.sdu.begin(), p.sdu.end());
    std::uint32_t mac = 0;
    ASSERT_EQ(Crypto3gpp::integrity(i, count, bearer, p.direction, k.rrcInt.data(),
                                    static_cast<std::uint32_t>(8 * p.wire.size()), p.wire.data(), &mac),
              0);
    std::uint8_t m[4];
    Crypto3gpp::macToBytes(mac, m);
    p.wire.insert(p.wire.end(), m, m + 4);
    std::uint32_t bits = static_cast<std::uint32_t>(8 * (p.wire.size() - 1));
    ASSERT_EQ(Crypto3gpp::cipher(c, count, bearer, p.direction, k.rrcEnc.data(), bits, p.wire.data() + 1,
                                 p.wire.data() + 1),
              0);
    if (p.corruptMac) p.wire.back() ^= 0x01;
  } else {
    p.wire = {static_cast<std::uint8_t>(0x80 | ((p.sn >> 8) & 0x0f)), static_cast<std::uint8_t>(p.sn)};
    Bytes body(p.sdu.size());
    ASSERT_EQ(Crypto3gpp::cipher(c, count, bearer, p.direction, k.upEnc.data(),
                                 static_cast<std::uint32_t>(8 * p.sdu.size()), p.sdu.data(), body.data()),
              0);
    p.wire.insert(p.wire.end(), body.begin(), body.end());
  }
}

// tshark's UDP framing of the protected PDU: "pdcp-lte", its plane (12-bit SNs on the user
// plane), direction, DCCH / DTCH, the RB id as channel, `ueId`.
Bytes frame(Pdu const& p, std::uint16_t ueId) {
  LteCapture::PdcpFrameInfo info;
  info.signalling = p.signalling;
  info.snBits = 12;
  info.direction = static_cast<std::uint8_t>(p.direction);
  info.ueId = ueId;
  info.channelId = p.rbId;
  return LteCapture::pdcpLteFrame(info, p.wire);
}

struct Decoded {
  std::string data;  // deciphered SDU as tshark shows it (hex)
  std::string mac;   // showname of the MAC field ("" for DRBs)
};

// Runs tshark over the capture and returns one entry per frame.
std::vector<Decoded> dissect(std::string const& dir, std::string const& cipher, std::string const& integrity) {
  std::string cmd = "XDG_CONFIG_HOME='" + dir + "' tshark -r '" + dir + "/pdcp.pcap' -n" +
                    " --enable-heuristic pdcp_lte_udp" + " -o pdcp-lte.check_sequence_numbers:Only-PDCP-frames" +
                    " -o pdcp-lte.show_signalling_plane_as_rrc:FALSE -o pdcp-lte.show_user_plane_as_ip:FALSE" +
                    " -o pdcp-lte.decipher_signalling:TRUE -o pdcp-lte.decipher_userplane:TRUE" +
                    " -o pdcp-lte.verify_integrity:TRUE" + " -o 'pdcp-lte.default_ciphering_algorithm:" + cipher +
                    "' -o 'pdcp-lte.default_integrity_algorithm:" + integrity + "' -T pdml 2>/dev/null";
  std::vector<Decoded> frames;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return frames;
  char line[8192];
  auto attr = [](std::string const& l, char const* name) {
    std::string key = std::string(name) + "=\"";
    auto at = l.find(key);
    if (at == std::string::npos) return std::string();
    at += key.size();
    return l.substr(at, l.find('"', at) - at);
  };
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string l(line);
    if (l.find("<proto name=\"pdcp-lte\"") != std::string::npos) frames.emplace_back();
    if (frames.empty()) continue;
    if (l.find("name=\"pdcp-lte.signalling-data\"") != std::string::npos ||
        l.find("name=\"pdcp-lte.user-data\"") != std::string::npos)
      frames.back().data = attr(l, "value");
    if (l.find("name=\"pdcp-lte.mac\"") != std::string::npos) frames.back().mac = attr(l, "showname");
  }
  pclose(pipe);
  return frames;
}

class PdcpTshark : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tshark --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    char tmpl[] = "/tmp/crypto-tshark-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/wireshark'").c_str()), 0);
    keys_.rrcEnc = TestVectors::fromHex("0a1b2c3d4e5f60718293a4b5c6d7e8f9");
    keys_.rrcInt = TestVectors::fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
    keys_.upEnc = TestVectors::fromHex("00112233445566778899aabbccddeeff");
    // The dissector's key table: UE id, RRC ciphering key, user-plane ciphering key, RRC
    // integrity key.
    std::ofstream(dir_ + "/wireshark/pdcp_lte_ue_keys")
        << "\"7\",\"" << toHex(keys_.rrcEnc.data(), 16) << "\",\"" << toHex(keys_.upEnc.data(), 16) << "\",\""
        << toHex(keys_.rrcInt.data(), 16) << "\"\n";
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Builds the traffic, runs tshark, and checks every frame. Returns false when tshark did
  // not process the algorithm at all (a build without it).
  bool checkWithTshark(Cipher c, Integrity i, char const* cipherPref, char const* integrityPref) {
    std::vector<Pdu> pdus;
    auto sdu = [](std::size_t n, std::uint8_t seed) {
      Bytes b(n);
      for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<std::uint8_t>(seed + 31 * k);
      return b;
    };
    for (std::uint32_t sn = 0; sn < 3; ++sn) pdus.push_back({true, 1, 1, sn, sdu(6 + 40 * sn, 0x22), false, {}});
    pdus.push_back({true, 1, 0, 0, sdu(5, 0x11), false, {}});
    pdus.push_back({true, 2, 1, 0, sdu(300, 0x33), false, {}});
    pdus.push_back({true, 1, 1, 3, sdu(9, 0x44), true, {}});  // MAC-I damaged on purpose
    for (std::uint32_t sn = 0; sn < 3; ++sn) pdus.push_back({false, 3, 1, sn, sdu(sn == 2 ? 1500 : 64, 0x55), false, {}});
    pdus.push_back({false, 3, 0, 0, sdu(512, 0x66), false, {}});

    std::vector<Bytes> packets;
    for (auto& p : pdus) {
      protect(p, keys_, c, i);
      packets.push_back(LteCapture::ipUdp(frame(p, 7)));
    }
    EXPECT_TRUE(LteCapture::writePcap(dir_ + "/pdcp.pcap", packets));
    auto frames = dissect(dir_, cipherPref, integrityPref);
    EXPECT_EQ(frames.size(), pdus.size());
    if (frames.size() != pdus.size()) return true;
    bool any = false;
    for (auto const& f : frames) any = any || f.mac.find("calculated") != std::string::npos;
    if (!any && c == Cipher::Eea1) return false;

    for (std::size_t n = 0; n < pdus.size(); ++n) {
      auto const& p = pdus[n];
      SCOPED_TRACE("frame " + std::to_string(n + 1));
      EXPECT_EQ(frames[n].data, toHex(p.sdu.data(), p.sdu.size())) << "deciphered SDU";
      if (!p.signalling) continue;
      if (p.corruptMac)
        EXPECT_NE(frames[n].mac.find("but calculated"), std::string::npos) << frames[n].mac;
      else
        EXPECT_NE(frames[n].mac.find("Matches calculated result"), std::string::npos) << frames[n].mac;
    }
    return true;
  }

  std::string dir_;
  Keys keys_;
};

TEST_F(PdcpTshark, Eea2AndEia2PdusAreDecipheredAndVerified) {
  checkWithTshark(Cipher::Eea2, Integrity::Eia2, "EEA2 (AES)", "EIA2 (AES)");
}

TEST_F(PdcpTshark, Eea1AndEia1PdusAreDecipheredAndVerified) {
  if (!checkWithTshark(Cipher::Eea1, Integrity::Eia1, "EEA1 (SNOW3G)", "EIA1 (SNOW3G)"))
    GTEST_SKIP() << "this tshark was built without SNOW 3G: it neither deciphers EEA1 nor checks EIA1 "
                    "(the 3GPP test sets cover these algorithms)";
}

// Ciphering only with the RRC keys and no integrity: tshark deciphers and the MAC-I field it
// reads back is the four zero bytes the PDCP sends then.
TEST_F(PdcpTshark, NullIntegrityLeavesZeroMacBehindTheDecipheredSdu) {
  Pdu p{true, 1, 1, 0, Bytes{0x22, 0x00, 0x10, 0x00}, false, {}};
  protect(p, keys_, Cipher::Eea2, Integrity::Eia0);
  ASSERT_TRUE(LteCapture::writePcap(dir_ + "/pdcp.pcap", {LteCapture::ipUdp(frame(p, 7))}));
  auto frames = dissect(dir_, "EEA2 (AES)", "EIA0 (NULL)");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data, "22001000");
  EXPECT_NE(frames[0].mac.find("0x00000000"), std::string::npos) << frames[0].mac;
}

}  // namespace
