#pragma once
// The PDCP of the signalling bearers as upcore runs it, for the simulators of both ends of the
// air interface (the user-plane role of l2phy_sim on the eNB side, the UE model on the UE side).
//
// PDU (TS 36.323 6.2.2): one octet R R R SN(5), the SDU, MAC-I (4 octets). COUNT = HFN << 5 |
// SN (5.1), kept per SRB and direction; BEARER = SRB id - 1; DIRECTION 0 uplink, 1 downlink.
// MAC-I is computed over header and SDU with K_RRCint (5.7; 0 while integrity is off), then
// SDU and MAC-I are ciphered with K_RRCenc (5.6). Algorithms through platform/crypto.
//
// Activation (TS 33.401 7.2.4.5): installing the keys turns integrity on at once in both
// directions; ciphering starts in each direction after a number of PDUs given at install
// (the security mode command goes out integrity-protected only, the complete comes back
// integrity-protected only). Receivers assume in-order delivery (RLC AM below).
//
//   simpdcp::SrbPdcp enb(simpdcp::Side::Enb);
//   enb.install(keys, /*txUnciphered=*/1, /*rxUnciphered=*/1);
//   Bytes pdu = enb.send(1, rrcPdu);                        // DL
//   Bytes sdu; std::string why;
//   if (!enb.receive(1, ulPdu, sdu, why)) ...               // bad MAC-I: why says so
//
// Not thread-safe: one owner (the simulators lock around it). No key byte is ever printed.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto/CryptoAlgorithm.h"

namespace simpdcp {

using Bytes = std::vector<std::uint8_t>;

enum class Side { Enb, Ue };

struct Keys {
  Crypto3gpp::Cipher cipher = Crypto3gpp::Cipher::Eea0;
  Crypto3gpp::Integrity integrity = Crypto3gpp::Integrity::Eia0;
  std::uint8_t rrcInt[16] = {};
  std::uint8_t rrcEnc[16] = {};
  ~Keys();
};

// One UE's SRB1 and SRB2 entities, both directions.
class SrbPdcp {
 public:
  explicit SrbPdcp(Side side) : side_(side) {}
  ~SrbPdcp();

  // Integrity from now on; ciphering after `txUnciphered` sent / `rxUnciphered` received PDUs.
  void install(const Keys& keys, unsigned txUnciphered, unsigned rxUnciphered);
  // Security off (counts kept): the UE kept its configuration from before the command.
  void dropSecurity();
  bool active() const { return active_; }
  const Keys& keys() const { return keys_; }

  // The PDU of `sdu` on `srb` (1 or 2) in this side's sending direction. Empty for another SRB
  // or when the algorithm refuses (can't happen for the keys installed).
  Bytes send(std::uint8_t srb, const Bytes& sdu);
  // The SDU of `pdu` on `srb`. False (with `why`) for a PDU shorter than 5 bytes, another SRB,
  // or a MAC-I that does not verify; the receive count advances either way.
  bool receive(std::uint8_t srb, const Bytes& pdu, Bytes& sdu, std::string& why);
  // The MAC-I of the last PDU received on `srb` checked again with the keys now installed
  // (the UE checks the security mode command once it has derived its keys from it).
  bool verifyLastReceived(std::uint8_t srb) const;

 private:
  struct Direction {
    std::uint32_t count = 0;
  };
  struct LastReceived {
    std::uint32_t count = 0;
    Bytes plain;  // header | SDU
    std::uint8_t mac[4] = {};
  };
  std::uint32_t direction(bool sending) const;
  bool mac(std::uint32_t count, std::uint8_t srb, std::uint32_t dir, const Bytes& plain, std::uint8_t out[4]) const;

  Side side_;
  Keys keys_;
  bool active_ = false;
  Direction tx_[2], rx_[2];
  unsigned txUnciphered_ = 0, rxUnciphered_ = 0;  // PDUs (any SRB) still to pass without ciphering
  LastReceived last_[2];
};

}  // namespace simpdcp
