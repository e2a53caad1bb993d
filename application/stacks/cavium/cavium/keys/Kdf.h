#pragma once
// The key derivation function of the LTE security keys: HMAC-SHA-256 keyed with a 256-bit key
// over S = FC | P0 | L0 | P1 | L1 | ..., each Li the two-byte big-endian length of Pi.
//
// HMAC-SHA-256 is reached through the narrow facade Cavium::KdfHmacInterface, whose production
// implementation calls the HMAC and SHA-256 descriptor of the ASN.1 codec service
// (Cavium::Asn1UtilsInterface); tests replace the narrow facade to make the HMAC fail. No
// function here logs key material; S holds only the public parameters.

#include <cstddef>
#include <cstdint>

#include "framework/common/GblBase.h"

namespace Cavium {

inline constexpr std::size_t kKdfKeyBytes = 32;     // K_eNB, K_ASME, ...: 256 bits
inline constexpr std::size_t kKdfOutputBytes = 32;  // HMAC-SHA-256 output
inline constexpr std::size_t kAlgorithmKeyBytes = 16;

// The keyed digest. The production implementation is the codec service's HMAC with its SHA-256
// descriptor (OpenSSL underneath).
class KdfHmacBase : public GBL::Base {
 public:
  // Writes HMAC-SHA-256(key, data) to out[0..31]. Returns false on failure (out then
  // unspecified). Thread-safe.
  virtual bool hmacSha256(std::uint8_t const* key, std::size_t keyLength, std::uint8_t const* data,
                          std::size_t dataLength, std::uint8_t out[kKdfOutputBytes]) = 0;
};

class KdfHmacProd : public KdfHmacBase {
 public:
  bool hmacSha256(std::uint8_t const* key, std::size_t keyLength, std::uint8_t const* data, std::size_t dataLength,
                  std::uint8_t out[kKdfOutputBytes]) override;
};

class KdfHmacInterface final : public GBL::Facade<KdfHmacInterface, KdfHmacBase, KdfHmacProd> {
 public:
  using Facade::Facade;
};

// One parameter Pi of S: its bytes and their count (Li).
struct KdfParam {
  std::uint8_t const* data;
  std::uint16_t length;
};

// Writes S = FC | P0 | L0 | ... into s[0..capacity-1]. Returns the length of S, or 0 when it
// does not fit. Cannot fail otherwise.
std::size_t kdfBuildInput(std::uint8_t fc, KdfParam const* params, std::size_t count, std::uint8_t* s,
                          std::size_t capacity);

// HMAC-SHA-256(key, s) into out[0..31] for a ready-made S. RESULT_SUCCESS, or RESULT_FAILURE
// when the HMAC fails (out not written). key and out may be the same buffer.
GBL::CmnResult kdfDigest(std::uint8_t const key[kKdfKeyBytes], std::uint8_t const* s, std::size_t length,
                         std::uint8_t out[kKdfOutputBytes]);

// Derives HMAC-SHA-256(key, S) into out[0..31] for the given FC and parameters (at most 256
// bytes of S). Returns RESULT_SUCCESS, or RESULT_FAILURE when S does not fit or the HMAC
// fails; out is not written on failure. key and out may be the same buffer.
GBL::CmnResult kdfDerive(std::uint8_t const key[kKdfKeyBytes], std::uint8_t fc, KdfParam const* params,
                         std::size_t count, std::uint8_t out[kKdfOutputBytes]);

}  // namespace Cavium
