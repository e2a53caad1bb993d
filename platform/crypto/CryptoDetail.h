#pragma once
// Helpers shared by the algorithm sources of the crypto unit. Not for callers of the unit;
// the tests use them to check both multiplication paths of 128-EIA1.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Crypto3gpp {
namespace detail {

inline std::uint32_t loadBe32(std::uint8_t const* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline void storeBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

inline void storeBe64(std::uint8_t* p, std::uint64_t v) {
  storeBe32(p, static_cast<std::uint32_t>(v >> 32));
  storeBe32(p + 4, static_cast<std::uint32_t>(v));
}

inline std::uint64_t loadBe64(std::uint8_t const* p) {
  return (std::uint64_t{loadBe32(p)} << 32) | loadBe32(p + 4);
}

// Number of bytes that hold lengthBits bits.
inline std::size_t bytesFor(std::uint32_t lengthBits) { return (std::size_t{lengthBits} + 7) / 8; }

// Mask of the bits of the last byte that belong to a message of lengthBits bits (0xFF when
// the length is a multiple of 8).
inline std::uint8_t lastByteMask(std::uint32_t lengthBits) {
  unsigned rest = lengthBits % 8;
  return rest == 0 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - rest));
}

// The argument checks every function of the unit makes (see Crypto3gpp.h).
inline bool argumentsValid(std::uint32_t bearer, std::uint32_t direction, void const* key, std::uint32_t lengthBits,
                           void const* in, void const* out) {
  if (key == nullptr || bearer > 31 || direction > 1) return false;
  return lengthBits == 0 || (in != nullptr && out != nullptr);
}

// V * P in GF(2^64) reduced by x^64 + x^4 + x^3 + x + 1, bit by bit. Cannot fail.
std::uint64_t mul64Portable(std::uint64_t v, std::uint64_t p);
// The same with the carry-less multiply instruction; call only when hasClmul() is true.
std::uint64_t mul64Clmul(std::uint64_t v, std::uint64_t p);
// EVAL of 128-EIA1 over the message: for each 64-bit block M_i (the last one zero-padded past
// the length), EVAL = (EVAL ^ M_i) * P. The portable and the carry-less paths give the same
// result; call the latter only when hasClmul() is true.
std::uint64_t polyHashPortable(std::uint8_t const* message, std::uint32_t lengthBits, std::uint64_t p);
std::uint64_t polyHashClmul(std::uint8_t const* message, std::uint32_t lengthBits, std::uint64_t p);
// The last, partial 64-bit block of restBits bits (1..63) at `tail`, zero past the length.
std::uint64_t lastBlock(std::uint8_t const* tail, unsigned restBits);
// True when this processor has the carry-less multiply instruction.
bool hasClmul();

// Logs an argument error of the named function (no key material, only the scalar inputs).
void logBadArguments(char const* function, std::uint32_t bearer, std::uint32_t direction, bool keyNull,
                     std::uint32_t lengthBits);
// Logs a failure of OpenSSL's AES primitive in the named function.
void logAesFailure(char const* function);

}  // namespace detail
}  // namespace Crypto3gpp
