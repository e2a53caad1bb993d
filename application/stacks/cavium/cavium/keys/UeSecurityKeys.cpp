/*
 * Derives the three 16-byte algorithm keys of a UE and stores each at its place in a stack record.
 * The wrappers choose the distinguisher, the algorithm and the offset, deriveFor refuses undefined
 * algorithms, and rrcUserCalculateKey does the derivation and cuts the result. Nothing is kept
 * between calls.
 */
#include "application/stacks/cavium/cavium/keys/UeSecurityKeys.h"

#include <openssl/crypto.h>

#include <cstring>

#include "application/stacks/cavium/cavium/keys/Kdf.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

constexpr auto kLogId = LoggingUtils::LOG_STCK_RRC;
constexpr std::uint8_t kFcAlgorithmKey = 0x15;

// The algorithm identities of the KDF: 0 null, 1 SNOW 3G based, 2 AES based. The same numbers
// as the ASN.1 SecurityAlgorithmConfig and the UE enumerations.
bool algorithmIdentity(std::uint32_t value, unsigned char& identity) {
  if (value > 2) return false;
  identity = static_cast<unsigned char>(value);
  return true;
}

// The field is passed on only once the algorithm is accepted; value 3, the invalid enumerator,
// stops here with result 1 and the record unchanged.
unsigned deriveFor(char const* what, unsigned char type, std::uint32_t algorithm, unsigned char* field,
                   GBL::UeSecurityKey const& key) {
  unsigned char identity = 0;
  if (!algorithmIdentity(algorithm, identity)) {
    ENB_LOG_ERROR(kLogId, "Invalid %s algorithm Recvd: %u. No key derived", what, algorithm);
    return 1;
  }
  return rrcUserCalculateKey(type, field, identity, key);
}

}  // namespace

unsigned rrcUserCalculateKey(unsigned char type, unsigned char* u8Key, unsigned char algorithm,
                             GBL::UeSecurityKey const& securityKey) {
  ENB_LOG_ENTER(kLogId, "type %u, algorithm %u", type, algorithm);
  // S becomes 15, type, 00 01, algorithm, 00 01: seven bytes. The algorithm's range is not checked
  // at this level; deriveFor does that for the wrappers.
  std::uint8_t const p0[1] = {type};
  std::uint8_t const p1[1] = {algorithm};
  Cavium::KdfParam const params[] = {{p0, 1}, {p1, 1}};
  std::uint8_t out[Cavium::kKdfOutputBytes];
  if (u8Key == nullptr ||
      Cavium::kdfDerive(securityKey.key, kFcAlgorithmKey, params, 2, out) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLogId, "HMAC failed");
    ENB_LOG_EXIT(kLogId, "result 1");
    return 1;
  }
  // The 128 least significant bits of the 256-bit output: its second half.
  std::memcpy(u8Key, out + Cavium::kKdfOutputBytes - Cavium::kAlgorithmKeyBytes, Cavium::kAlgorithmKeyBytes);
  // The whole output is wiped, including the upper half that is not handed out. The failure path
  // has nothing to wipe, since kdfDerive leaves out unwritten when it fails.
  OPENSSL_cleanse(out, sizeof out);
  ENB_LOG_EXIT(kLogId, "result 0");
  return 0;
}

unsigned rrcUserCalculateRrcIntegrityKey(IntegrityInfoS_& info, GBL::UeSecurityInfo const& security) {
  return deriveFor("integrity", kAlgTypeRrcInt, security.integrityAlgorithm, info.bytes + kIntegrityKeyOffset,
                   security.securityKey);
}

// Shares the encryption algorithm with the user-plane key below; the distinguisher (3 against 5)
// makes the keys differ, and the offset (4 against 20) lets both live in one record.
unsigned rrcUserCalculateRrcCipheringKey(CipheringInfoS_& info, GBL::UeSecurityInfo const& security) {
  return deriveFor("ciphering", kAlgTypeRrcEnc, security.encryptionAlgorithm, info.bytes + kRrcCipheringKeyOffset,
                   security.securityKey);
}

unsigned rrcUserCalculateUpCipheringKey(CipheringInfoS_& info, GBL::UeSecurityInfo const& security) {
  return deriveFor("ciphering", kAlgTypeUpEnc, security.encryptionAlgorithm, info.bytes + kUpCipheringKeyOffset,
                   security.securityKey);
}

}  // namespace StackRrcUser
