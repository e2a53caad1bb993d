/*
 * Builds uplink PDCP PDUs as a UE would protect them, and lets tshark check downlink ones
 * independently of the code that ciphered them. For that check, writeDlCapture and writeUeKeys
 * first put the PDUs and keys on disk; tsharkFields then runs tshark with the same home directory,
 * so that it finds the key table. The two PDU builders use COUNT equal to the SN, direction 0 and
 * bearer rbId - 1, so an RB id starts at 1.
 */
#include "sim/uplane_ctrl/Story.h"

#include <cstdio>
#include <fstream>

#include "platform/crypto/Crypto3gpp.h"
#include "sim/l2phy/core2/LteFrames.h"
#include "upcore/testing/PdcpPayloads.h"

namespace uplanectrl {

// This text goes into a shell command as it stands, so the value containing a space and
// parentheses carries its own single quotes.
const char* const kPdcpDecipherOptions =
    "--enable-heuristic pdcp_lte_udp -o pdcp-lte.check_sequence_numbers:Only-PDCP-frames"
    " -o pdcp-lte.show_user_plane_as_ip:FALSE -o pdcp-lte.decipher_userplane:TRUE"
    " -o 'pdcp-lte.default_ciphering_algorithm:EEA2 (AES)'";

// The two header bytes stay in clear and ciphering starts after them. SN 0x123 gives 81 23: the
// data bit, then 12 bits of SN. Keep sn at 4,095 or less, as the header holds 12 bits while the
// cipher takes the whole value.
Bytes ueDrbPdu(std::uint16_t sn, std::uint8_t rbId, const Key& upKey, const Bytes& sdu) {
  Bytes pdu(2 + sdu.size());
  pdu[0] = static_cast<std::uint8_t>(0x80 | ((sn >> 8) & 0x0F));
  pdu[1] = static_cast<std::uint8_t>(sn);
  f8_eea2(sn, rbId - 1u, 0, upKey.data(), static_cast<std::uint32_t>(8 * sdu.size()), sdu.data(), pdu.data() + 2);
  return pdu;
}

Bytes ueSrbPdu(std::uint8_t sn, std::uint8_t rbId, const Key& intKey, const Key& encKey, const Bytes& rrc) {
  Bytes pdu(1 + rrc.size());
  pdu[0] = static_cast<std::uint8_t>(sn & 0x1F);
  std::copy(rrc.begin(), rrc.end(), pdu.begin() + 1);
  std::uint32_t mac = 0;
  // The MAC covers the header and the plain message, so it is computed before ciphering; the
  // cipher then covers message and MAC but skips the header byte. Lengths are passed in bits.
  f9_eia2(sn, rbId - 1u, 0, intKey.data(), static_cast<std::uint32_t>(8 * pdu.size()), pdu.data(), &mac);
  std::uint8_t m[4];
  Crypto3gpp::macToBytes(mac, m);
  pdu.insert(pdu.end(), m, m + 4);
  f8_eea2(sn, rbId - 1u, 0, encKey.data(), static_cast<std::uint32_t>(8 * (pdu.size() - 1)), pdu.data() + 1,
          pdu.data() + 1);
  return pdu;
}

bool writeDlCapture(const std::string& path, std::uint16_t ue, std::uint8_t rbId, const std::vector<Bytes>& pdus) {
  std::vector<l2phy::Frame> frames;
  for (const auto& p : pdus) {
    l2phy::PdcpFrameInfo info;
    info.signalling = false;
    info.snBits = 12;
    info.direction = 1;
    info.ueId = ue;
    info.channelId = rbId;
    frames.push_back(l2phy::ipUdp(l2phy::pdcpLteFrame(info, p)));
  }
  return l2phy::writePcap(path, frames);
}

bool writeUeKeys(const std::string& home, std::uint16_t ue, const Key& rrcEnc, const Key& upEnc, const Key& rrcInt) {
  // The stream does not create directories, so `home`/wireshark must exist beforehand.
  std::ofstream out(home + "/wireshark/pdcp_lte_ue_keys");
  out << "\"" << ue << "\",\"" << upcoretest::hex(rrcEnc) << "\",\"" << upcoretest::hex(upEnc) << "\",\"" << upcoretest::hex(rrcInt) << "\"\n";
  return static_cast<bool>(out);
}

// Removing ':' lets byte fields compare equal to plain hexadecimal. When tshark cannot run, the
// result is empty, as its error output is dropped.
std::vector<std::string> tsharkFields(const std::string& home, const std::string& pcap, const std::string& options) {
  std::string cmd = "XDG_CONFIG_HOME='" + home + "' tshark -r '" + pcap + "' -n " + options +
                    " -T fields -E separator='|' -E occurrence=l 2>/dev/null";
  std::vector<std::string> out;
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[16384];
    while (std::fgets(buf, sizeof buf, p) != nullptr) {
      std::string l;
      for (const char* c = buf; *c != '\0' && *c != '\n'; ++c)
        if (*c != ':') l += *c;
      out.push_back(l);
    }
    ::pclose(p);
  }
  return out;
}

}  // namespace uplanectrl
