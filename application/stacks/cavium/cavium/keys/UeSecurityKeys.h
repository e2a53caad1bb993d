#pragma once
// The access-stratum keys of a UE for the PDCP of the stack: K_RRCint, K_RRCenc and K_UPenc,
// derived from K_eNB (FC 0x15, P0 = algorithm type distinguisher, P1 = algorithm identity),
// each the 128 least significant bits (bytes 16..31) of the 256-bit KDF output.
//
// All functions log under STCK_RRC; no key byte is ever logged. They keep no state and may
// run on any thread at once.

#include <cstddef>
#include <cstdint>

#include "framework/common/GblBase.h"

namespace GBL {

enum UeEncryptionAlgorithm_e : std::uint32_t {
  ueEncryptionAlgorithm_onlyEEA0 = 0,
  ueEncryptionAlgorithm_128EEA1 = 1,
  ueEncryptionAlgorithm_128EEA2 = 2,
  ueEncryptionAlgorithm_invalid = 3,  // no ciphering configured
};

enum UeIntegrityProtectionAlgorithm_e : std::uint32_t {
  ueIntegrityProtectionAlgorithm_onlyEIA0 = 0,
  ueIntegrityProtectionAlgorithm_128EIA1 = 1,
  ueIntegrityProtectionAlgorithm_128EIA2 = 2,
  ueIntegrityProtectionAlgorithm_invalid = 3,  // no integrity configured
};

// K_eNB: 32 bytes.
struct UeSecurityKey {
  std::uint8_t key[32];
};

struct UeSecurityInfo {
  UeEncryptionAlgorithm_e encryptionAlgorithm;
  UeIntegrityProtectionAlgorithm_e integrityAlgorithm;
  UeSecurityKey securityKey;
};

}  // namespace GBL

// Stack records of the PDCP requests to the user-plane core, as the bytes that cross (all
// numbers big-endian). The algorithm word is written by the request packer; the keys here.
struct IntegrityInfoS_ {
  std::uint8_t bytes[20];  // 0-3 algorithm, 4-19 K_RRCint
};
struct CipheringInfoS_ {
  std::uint8_t bytes[36];  // 0-3 algorithm, 4-19 K_RRCenc, 20-35 K_UPenc
};

namespace StackRrcUser {

// Algorithm type distinguishers of the KDF.
inline constexpr unsigned char kAlgTypeRrcEnc = 3;
inline constexpr unsigned char kAlgTypeRrcInt = 4;
inline constexpr unsigned char kAlgTypeUpEnc = 5;

// Byte offsets of the key fields in the stack records.
inline constexpr std::size_t kIntegrityKeyOffset = 4;
inline constexpr std::size_t kRrcCipheringKeyOffset = 4;
inline constexpr std::size_t kUpCipheringKeyOffset = 20;

// Derives one 16-byte algorithm key from K_eNB for distinguisher `type` and algorithm
// identity `algorithm` into u8Key[0..15]. Returns 0, or 1 when the HMAC fails or u8Key is null
// ("HMAC failed" logged; u8Key not written).
unsigned rrcUserCalculateKey(unsigned char type, unsigned char* u8Key, unsigned char algorithm,
                             GBL::UeSecurityKey const& securityKey);

// K_RRCint for the UE's integrity algorithm into info bytes 4..19 (bytes 0..3 untouched).
// Returns 0; 1 when the derivation fails or the algorithm is not 0, 1 or 2 (an undefined
// algorithm is refused with an error line and no key is written: it is never taken as EIA0
// or as another algorithm).
unsigned rrcUserCalculateRrcIntegrityKey(IntegrityInfoS_& info, GBL::UeSecurityInfo const& security);

// K_RRCenc for the UE's encryption algorithm into info bytes 4..19; result as above.
unsigned rrcUserCalculateRrcCipheringKey(CipheringInfoS_& info, GBL::UeSecurityInfo const& security);

// K_UPenc for the UE's encryption algorithm into info bytes 20..35; result as above.
unsigned rrcUserCalculateUpCipheringKey(CipheringInfoS_& info, GBL::UeSecurityInfo const& security);

}  // namespace StackRrcUser
