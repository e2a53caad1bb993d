#pragma once
// The 3GPP layer of the crypto unit: the LTE confidentiality and integrity algorithms that the
// PDCP of upcore calls.
//
//   f8       128-EEA1  SNOW 3G keystream                    (ciphering)
//   f9       128-EIA1  SNOW 3G with a GF(2^64) hash          (integrity)
//   f8_eea2  128-EEA2  AES-128 in counter mode              (ciphering)
//   f9_eia2  128-EIA2  AES-128 CMAC, first 32 bits           (integrity)
//
// Common rules:
// - key: 16 bytes. COUNT: 32 bits. BEARER: 5 bits (radio bearer id - 1). DIRECTION: 0 uplink,
//   1 downlink.
// - Lengths are in bits and need not be a multiple of 8. The message is read MSB first from
//   byte 0; bits past the length in the last byte are ignored on input and written as zero on
//   output. Only ceil(length / 8) bytes are read or written.
// - Ciphering may run in place (in == out); other overlaps are not allowed.
// - The integrity functions return the MAC as a 32-bit number whose big-endian bytes are the
//   MAC-I as sent on the air (see macToBytes).
// - Result: 0 on success, -1 when an argument is out of range (null key, null buffer with a
//   non-zero length, BEARER above 31, DIRECTION above 1) or the AES primitive failed; nothing
//   is written for an argument error. Nothing here logs key material.
// - Every function may be called from any thread at the same time.

#include <cstdint>

namespace Crypto3gpp {

inline constexpr unsigned kKeyBytes = 16;

// Writes the MAC as the four MAC-I bytes, most significant first. Cannot fail.
inline void macToBytes(std::uint32_t mac, std::uint8_t out[4]) {
  out[0] = static_cast<std::uint8_t>(mac >> 24);
  out[1] = static_cast<std::uint8_t>(mac >> 16);
  out[2] = static_cast<std::uint8_t>(mac >> 8);
  out[3] = static_cast<std::uint8_t>(mac);
}

// Reads four MAC-I bytes, most significant first. Cannot fail.
inline std::uint32_t macFromBytes(std::uint8_t const in[4]) {
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}

}  // namespace Crypto3gpp

// 128-EEA1: XORs lengthBits bits of `in` with the SNOW 3G keystream for (key, count, bearer,
// direction) into `out`. Deciphering is the same call.
int f8(std::uint32_t count, std::uint32_t bearer, std::uint32_t direction, std::uint8_t const* key,
       std::uint32_t lengthBits, std::uint8_t const* in, std::uint8_t* out);

// 128-EIA1: the 32-bit MAC of lengthBits bits of `message`. `fresh` is the 32-bit FRESH
// input of the SNOW 3G integrity function; for LTE it is BEARER shifted left by 27.
int f9(std::uint32_t count, std::uint32_t fresh, std::uint32_t direction, std::uint8_t const* key,
       std::uint32_t lengthBits, std::uint8_t const* message, std::uint32_t* mac);

// 128-EEA2: AES-128 counter mode; the first counter block is COUNT | BEARER | DIRECTION | 0^26
// followed by 64 zero bits.
int f8_eea2(std::uint32_t count, std::uint32_t bearer, std::uint32_t direction, std::uint8_t const* key,
            std::uint32_t lengthBits, std::uint8_t const* in, std::uint8_t* out);

// 128-EIA2: the first 32 bits of AES-128 CMAC over COUNT | BEARER | DIRECTION | 0^26 | message.
int f9_eia2(std::uint32_t count, std::uint32_t bearer, std::uint32_t direction, std::uint8_t const* key,
            std::uint32_t lengthBits, std::uint8_t const* message, std::uint32_t* mac);
