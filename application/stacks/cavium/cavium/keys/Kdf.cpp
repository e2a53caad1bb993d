/*
 * Builds the KDF input string and runs the keyed digest over it. kdfDerive joins the two steps,
 * while a caller with a finished S goes straight to kdfDigest, which reaches the HMAC through the
 * replaceable facade.
 */
#include "application/stacks/cavium/cavium/keys/Kdf.h"

#include <openssl/crypto.h>

#include <cstring>

#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"

namespace Cavium {

bool KdfHmacProd::hmacSha256(std::uint8_t const* key, std::size_t keyLength, std::uint8_t const* data,
                             std::size_t dataLength, std::uint8_t out[kKdfOutputBytes]) {
  auto& codec = Asn1UtilsInterface::get();
  // The descriptor is checked before HMAC is called, and a result of any length but 32 counts as
  // failure.
  const EVP_MD* sha256 = codec.evpSha256();
  unsigned int outLength = 0;
  return sha256 != nullptr &&
         codec.HMAC(sha256, key, static_cast<int>(keyLength), data, dataLength, out, &outLength) != nullptr &&
         outLength == kKdfOutputBytes;
}

std::size_t kdfBuildInput(std::uint8_t fc, KdfParam const* params, std::size_t count, std::uint8_t* s,
                          std::size_t capacity) {
  // The full size is summed before the first write, so an S that does not fit leaves the buffer
  // untouched. The FC byte makes a valid S at least 1 long, which keeps 0 free to mean failure.
  std::size_t need = 1;
  for (std::size_t i = 0; i < count; ++i) need += std::size_t{params[i].length} + 2;
  if (need > capacity) return 0;
  std::size_t at = 0;
  s[at++] = fc;
  for (std::size_t i = 0; i < count; ++i) {
    // An empty parameter copies nothing but still adds its two length bytes, 00 00.
    if (params[i].length != 0) std::memcpy(s + at, params[i].data, params[i].length);
    at += params[i].length;
    s[at++] = static_cast<std::uint8_t>(params[i].length >> 8);
    s[at++] = static_cast<std::uint8_t>(params[i].length);
  }
  return at;
}

GBL::CmnResult kdfDerive(std::uint8_t const key[kKdfKeyBytes], std::uint8_t fc, KdfParam const* params,
                         std::size_t count, std::uint8_t out[kKdfOutputBytes]) {
  std::uint8_t s[256];
  std::size_t length = kdfBuildInput(fc, params, count, s, sizeof s);
  if (length == 0) return GBL::RESULT_FAILURE;
  return kdfDigest(key, s, length, out);
}

GBL::CmnResult kdfDigest(std::uint8_t const key[kKdfKeyBytes], std::uint8_t const* s, std::size_t length,
                         std::uint8_t out[kKdfOutputBytes]) {
  KdfHmacBase* hmac = KdfHmacInterface::get().getBase();
  // A local digest lets key and out overlap and keeps out unwritten on failure. It is wiped on
  // both paths with OPENSSL_cleanse, which the optimizer does not drop as it may a plain memset.
  std::uint8_t digest[kKdfOutputBytes];
  if (hmac == nullptr || !hmac->hmacSha256(key, kKdfKeyBytes, s, length, digest)) {
    OPENSSL_cleanse(digest, sizeof digest);
    return GBL::RESULT_FAILURE;
  }
  std::memcpy(out, digest, sizeof digest);
  OPENSSL_cleanse(digest, sizeof digest);
  return GBL::RESULT_SUCCESS;
}

}  // namespace Cavium
