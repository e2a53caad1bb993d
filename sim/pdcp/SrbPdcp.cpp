/*
 * Builds and opens the PDUs of SRB1 and SRB2 for one end of the link. send numbers the SDU,
 * appends the MAC-I and then ciphers; receive undoes this in reverse, deciphering before it checks
 * the MAC-I. Both use the keys from install, while the counts run on through install and
 * dropSecurity. receive also keeps its last PDU per SRB, so that a PDU taken before the keys
 * existed can be checked afterwards.
 */
#include "sim/pdcp/SrbPdcp.h"

#include <openssl/crypto.h>

#include <cstring>

#include "platform/crypto/Crypto3gpp.h"

namespace simpdcp {
namespace {

constexpr std::size_t kMacBytes = 4;
constexpr std::uint32_t kSnMask = 0x1f;

}  // namespace

Keys::~Keys() {
  OPENSSL_cleanse(rrcInt, sizeof rrcInt);
  OPENSSL_cleanse(rrcEnc, sizeof rrcEnc);
}

SrbPdcp::~SrbPdcp() {
  for (LastReceived& l : last_) OPENSSL_cleanse(l.plain.data(), l.plain.size());
}

void SrbPdcp::install(const Keys& keys, unsigned txUnciphered, unsigned rxUnciphered) {
  keys_.cipher = keys.cipher;
  keys_.integrity = keys.integrity;
  std::memcpy(keys_.rrcInt, keys.rrcInt, sizeof keys_.rrcInt);
  std::memcpy(keys_.rrcEnc, keys.rrcEnc, sizeof keys_.rrcEnc);
  txUnciphered_ = txUnciphered;
  rxUnciphered_ = rxUnciphered;
  active_ = true;
}

void SrbPdcp::dropSecurity() {
  active_ = false;
  keys_ = Keys{};
}

std::uint32_t SrbPdcp::direction(bool sending) const {
  const bool downlink = (side_ == Side::Enb) == sending;
  return downlink ? 1u : 0u;
}

bool SrbPdcp::mac(std::uint32_t count, std::uint8_t srb, std::uint32_t dir, const Bytes& plain,
                  std::uint8_t out[4]) const {
  std::uint32_t value = 0;
  // Without security the value stays 0, so the MAC-I is four zero octets.
  if (active_ && Crypto3gpp::integrity(keys_.integrity, count, srb - 1u, dir, keys_.rrcInt,
                                       static_cast<std::uint32_t>(8 * plain.size()), plain.data(), &value) != 0) {
    return false;
  }
  Crypto3gpp::macToBytes(value, out);
  return true;
}

Bytes SrbPdcp::send(std::uint8_t srb, const Bytes& sdu) {
  if (srb < 1 || srb > 2) return {};
  Direction& d = tx_[srb - 1];
  // The count is used up even when an algorithm then refuses, so no COUNT is used twice.
  const std::uint32_t count = d.count++;
  const std::uint32_t dir = direction(true);
  Bytes pdu{static_cast<std::uint8_t>(count & kSnMask)};
  pdu.insert(pdu.end(), sdu.begin(), sdu.end());
  std::uint8_t m[kMacBytes];
  if (!mac(count, srb, dir, pdu, m)) return {};
  pdu.insert(pdu.end(), m, m + kMacBytes);
  // The allowance is shared by both SRBs and runs down only while security is active.
  if (active_ && txUnciphered_ > 0) {
    --txUnciphered_;
  } else if (active_ &&
             Crypto3gpp::cipher(keys_.cipher, count, srb - 1u, dir, keys_.rrcEnc,
                                static_cast<std::uint32_t>(8 * (pdu.size() - 1)), pdu.data() + 1, pdu.data() + 1) != 0) {
    return {};
  }
  return pdu;
}

bool SrbPdcp::receive(std::uint8_t srb, const Bytes& pdu, Bytes& sdu, std::string& why) {
  if (srb < 1 || srb > 2) {
    why = "no SRB " + std::to_string(srb);
    return false;
  }
  if (pdu.size() < 1 + kMacBytes) {
    why = "PDU of " + std::to_string(pdu.size()) + " bytes";
    return false;
  }
  Direction& d = rx_[srb - 1];
  // The receive count follows the SN: the HFN steps when the SN wraps (in-order delivery).
  const std::uint32_t sn = pdu[0] & kSnMask;
  std::uint32_t count = (d.count & ~kSnMask) | sn;
  // With 30 due, SN 2 first gives 2, which is below 30, so it becomes 34. A repeated SN 5 with 6
  // due would become 37, hence the need for in-order delivery.
  if (count < d.count) count += kSnMask + 1;
  d.count = count + 1;
  const std::uint32_t dir = direction(false);
  Bytes body(pdu.begin() + 1, pdu.end());
  if (active_ && rxUnciphered_ > 0) {
    --rxUnciphered_;
  } else if (active_ && Crypto3gpp::cipher(keys_.cipher, count, srb - 1u, dir, keys_.rrcEnc,
                                           static_cast<std::uint32_t>(8 * body.size()), body.data(), body.data()) != 0) {
    why = "deciphering refused";
    return false;
  }
  // Kept before the check, and also while security is off, since verifyLastReceived works from
  // this copy. Header and SDU are stored deciphered, as the MAC-I covers them in clear.
  LastReceived& last = last_[srb - 1];
  last.count = count;
  last.plain.assign(1, pdu[0]);
  last.plain.insert(last.plain.end(), body.begin(), body.end() - kMacBytes);
  std::memcpy(last.mac, body.data() + body.size() - kMacBytes, kMacBytes);
  // The SDU is handed out before the check, so on false the caller must not use it.
  sdu.assign(body.begin(), body.end() - kMacBytes);
  if (active_ && !verifyLastReceived(srb)) {
    why = "MAC-I does not verify (COUNT " + std::to_string(count) + ")";
    return false;
  }
  return true;
}

bool SrbPdcp::verifyLastReceived(std::uint8_t srb) const {
  if (srb < 1 || srb > 2) return false;
  const LastReceived& last = last_[srb - 1];
  std::uint8_t expected[kMacBytes];
  return mac(last.count, srb, direction(false), last.plain, expected) &&
         std::memcmp(expected, last.mac, kMacBytes) == 0;
}

}  // namespace simpdcp
