#include "sim/ue/UeSecurity.h"

#include <openssl/crypto.h>

#include <cstring>

#include "application/stacks/cavium/cavium/keys/UeSecurityKeys.h"

namespace simue {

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
  if (!Crypto3gpp::cipherFromWord(cipher.index(0), keys.cipher) ||
      !Crypto3gpp::integrityFromWord(integrity.index(0), keys.integrity)) {
    why = "algorithms " + algorithms + " not supported";
    return false;
  }
  GBL::UeSecurityKey key{};
  if (kenb.size() != sizeof key.key) {
    why = "no KeNB";
    return false;
  }
  std::memcpy(key.key, kenb.data(), sizeof key.key);
  const bool derived =
      StackRrcUser::rrcUserCalculateKey(StackRrcUser::kAlgTypeRrcInt, keys.rrcInt,
                                        static_cast<unsigned char>(integrity.index(0)), key) == 0 &&
      StackRrcUser::rrcUserCalculateKey(StackRrcUser::kAlgTypeRrcEnc, keys.rrcEnc,
                                        static_cast<unsigned char>(cipher.index(0)), key) == 0;
  OPENSSL_cleanse(key.key, sizeof key.key);
  if (!derived) {
    why = "key derivation failed";
    return false;
  }
  pdcp.install(keys, 1, 0);
  if (!pdcp.verifyLastReceived(1)) {
    pdcp.dropSecurity();
    why = "MAC-I of the security mode command does not verify";
    return false;
  }
  return true;
}

}  // namespace simue
