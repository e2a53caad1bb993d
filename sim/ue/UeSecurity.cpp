/*
 * Derives a simulated UE's RRC keys from its KeNB and two algorithm words, for the present cell
 * or, by way of KeNB*, for another one. Both entry points share one derivation. The security mode
 * path then installs the keys in the caller's PDCP and checks the command with them, while the
 * cell path hands keys and KeNB* back and leaves installing to its caller.
 */
#include "sim/ue/UeSecurity.h"

#include <openssl/crypto.h>

#include <cstring>

#include "application/stacks/cavium/cavium/keys/GenUtils.h"
#include "application/stacks/cavium/cavium/keys/UeSecurityKeys.h"

namespace simue {
namespace {

// `keys` for the algorithm words (0..2) with K_RRCint and K_RRCenc of the 32-byte `kenb`, or of
// KeNB* of the cell (`pci`, `downlinkEarfcn`) when `forCell`; KeNB* into `keyStar` then. False
// with `why` when a word names no supported algorithm, the key is not 32 bytes or the cell is
// out of range.
bool deriveKeys(const std::vector<std::uint8_t>& kenb, bool forCell, std::uint16_t pci, std::uint32_t downlinkEarfcn,
                std::uint32_t cipherWord, std::uint32_t integrityWord, simpdcp::Keys& keys, std::vector<std::uint8_t>* keyStar,
                std::string& why) {
  if (!Crypto3gpp::cipherFromWord(cipherWord, keys.cipher) || !Crypto3gpp::integrityFromWord(integrityWord, keys.integrity)) {
    // acceptSecurityModeCommand compares this exact text to put the algorithm names in, so change
    // both together.
    why = "algorithms not supported";
    return false;
  }
  GBL::UeSecurityKey key{};
  if (kenb.size() != sizeof key.key) {
    why = "no KeNB";
    return false;
  }
  // Works on a local copy, so the caller's KeNB stays as it was when KeNB* replaces the key below.
  std::memcpy(key.key, kenb.data(), sizeof key.key);
  // Order matters: KeNB* takes the place of the KeNB in key.key first, so that both RRC keys come
  // from it. The chain stops at the first failure, which can leave `keys` partly filled.
  const bool derived =
      (!forCell || Cavium::deriveEnbKeyStar(key.key, pci, downlinkEarfcn) == GBL::RESULT_SUCCESS) &&
      StackRrcUser::rrcUserCalculateKey(StackRrcUser::kAlgTypeRrcInt, keys.rrcInt, static_cast<unsigned char>(integrityWord),
                                        key) == 0 &&
      StackRrcUser::rrcUserCalculateKey(StackRrcUser::kAlgTypeRrcEnc, keys.rrcEnc, static_cast<unsigned char>(cipherWord),
                                        key) == 0;
  // Must come before the cleanse, which wipes the only copy of KeNB*.
  if (derived && keyStar != nullptr) keyStar->assign(key.key, key.key + sizeof key.key);
  OPENSSL_cleanse(key.key, sizeof key.key);
  if (!derived) why = "key derivation failed";
  return derived;
}

}  // namespace

bool acceptSecurityModeCommand(simpdcp::SrbPdcp& pdcp, const std::vector<std::uint8_t>& kenb,
                               const asn1::rrc::read::SecurityModeCommand& command, std::string& algorithms,
                               std::string& why) {
  const auto config =
      command.criticalExtensions().c1().securityModeCommand_r8().securityConfigSMC().securityAlgorithmConfig();
  const auto cipher = config.cipheringAlgorithm();
  const auto integrity = config.integrityProtAlgorithm();
  if (!cipher.present() || !integrity.present()) {
    why = "no security algorithm configuration";
    return false;
  }
  algorithms = std::string(cipher.node()->enumName()) + "/" + integrity.node()->enumName();
  simpdcp::Keys keys;
  // With forCell false the two zeros for the cell are not read.
  if (!deriveKeys(kenb, false, 0, 0, cipher.index(0), integrity.index(0), keys, nullptr, why)) {
    if (why == "algorithms not supported") why = "algorithms " + algorithms + " not supported";
    return false;
  }
  // The command arrived before these keys existed, so its MAC-I can be checked only once they are
  // installed. A mismatch takes them out again, leaving security off.
  pdcp.install(keys, 1, 0);
  if (!pdcp.verifyLastReceived(1)) {
    pdcp.dropSecurity();
    why = "MAC-I of the security mode command does not verify";
    return false;
  }
  return true;
}

bool keysForCell(const std::vector<std::uint8_t>& kenb, std::uint16_t pci, std::uint32_t downlinkEarfcn,
                 std::uint32_t cipherWord, std::uint32_t integrityWord, simpdcp::Keys& keys,
                 std::vector<std::uint8_t>& keyStar, std::string& why) {
  return deriveKeys(kenb, true, pci, downlinkEarfcn, cipherWord, integrityWord, keys, &keyStar, why);
}

}  // namespace simue
