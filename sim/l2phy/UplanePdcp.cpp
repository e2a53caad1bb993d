/*
 * Keeps one PDCP entity per UE index, created on first use, and passes signalling PDUs through it
 * both ways. A reconfiguration with a security flag set installs keys and arms a one-shot flag;
 * the UE's next uplink PDU clears it and, should it fail verification, can still be delivered with
 * security dropped.
 */
#include "sim/l2phy/UplanePdcp.h"

#include <cstdio>
#include <cstring>

namespace L2Phy {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Offsets of the security fields of 0x3017.
constexpr std::size_t kIntegrityFlag = 2, kIntegrityAlg = 3, kIntegrityKey = 7;
constexpr std::size_t kCipherFlag = 23, kCipherAlg = 24, kCipherKey = 28;
constexpr std::size_t kSecurityEnd = 60;

}  // namespace

bool UplanePdcp::openPcap(const std::string& pcapPath) { return pcapPath.empty() || pcap_.open(pcapPath); }

// The caller must hold lock_; the mutex is not recursive, so locking again here would deadlock.
UplanePdcp::Ue& UplanePdcp::ue(std::uint16_t ueIdx) {
  auto& slot = ues_[ueIdx];
  if (!slot) slot = std::make_unique<Ue>();
  return *slot;
}

void UplanePdcp::reset(std::uint16_t ueIdx) {
  std::lock_guard<std::mutex> lock(lock_);
  ues_.erase(ueIdx);
}

bool UplanePdcp::reconfigure(const std::uint8_t* p, std::size_t len) {
  if (len < kSecurityEnd) return false;
  std::lock_guard<std::mutex> lock(lock_);
  Ue& u = ue(be16(p));
  if (p[kIntegrityFlag] == 0 && p[kCipherFlag] == 0) return true;  // a bearer reconfiguration: keys kept
  simpdcp::Keys keys;
  // Both algorithm words are checked before anything is installed, so an undefined one leaves the
  // UE's present keys and answer flag as they were.
  if ((p[kIntegrityFlag] != 0 && !Crypto3gpp::integrityFromWord(be32(p + kIntegrityAlg), keys.integrity)) ||
      (p[kCipherFlag] != 0 && !Crypto3gpp::cipherFromWord(be32(p + kCipherAlg), keys.cipher))) {
    return false;
  }
  if (p[kIntegrityFlag] != 0) std::memcpy(keys.rrcInt, p + kIntegrityKey, sizeof keys.rrcInt);
  if (p[kCipherFlag] != 0) std::memcpy(keys.rrcEnc, p + kCipherKey, sizeof keys.rrcEnc);
  u.pdcp.install(keys, 1, 1);
  u.awaitingAnswer = true;
  return true;
}

Bytes UplanePdcp::downlink(const std::uint8_t* p, std::size_t len) {
  // The length field must match exactly: a 20-byte RRC PDU needs len 25.
  if (len < 5 || 5u + be16(p + 3) != len) return {};
  const std::uint16_t ueIdx = be16(p);
  const std::uint8_t srb = p[2];
  std::lock_guard<std::mutex> lock(lock_);
  const Bytes pdu = ue(ueIdx).pdcp.send(srb, Bytes(p + 5, p + len));
  if (pdu.empty()) return {};
  pcap_.record(ueIdx, srb, true, pdu);
  // UE index and SRB are copied, but the length is written anew for the PDCP PDU: 300 bytes become
  // 0x01, 0x2c.
  Bytes out(p, p + 3);
  out.push_back(static_cast<std::uint8_t>(pdu.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(pdu.size()));
  out.insert(out.end(), pdu.begin(), pdu.end());
  return out;
}

bool UplanePdcp::uplink(std::uint16_t ueIdx, std::uint8_t srb, const Bytes& pdu, Bytes& rrc, std::string& why) {
  std::lock_guard<std::mutex> lock(lock_);
  // Recorded before verification, so refused PDUs are in the pcap too.
  pcap_.record(ueIdx, srb, false, pdu);
  Ue& u = ue(ueIdx);
  const bool answer = u.awaitingAnswer;
  // Cleared whatever the outcome or SRB, so the exception covers a single PDU.
  u.awaitingAnswer = false;
  if (u.pdcp.receive(srb, pdu, rrc, why)) return true;
  // With nothing left in rrc there is no answer to deliver, and the PDU counts as refused.
  if (answer && !rrc.empty()) {
    std::fprintf(stderr, "l2phy_sim: UE %u answered the security mode command unprotected: security dropped\n", ueIdx);
    u.pdcp.dropSecurity();
    return true;
  }
  ++refused_;
  return false;
}

unsigned UplanePdcp::refused() const {
  std::lock_guard<std::mutex> lock(lock_);
  return refused_;
}

}  // namespace L2Phy
