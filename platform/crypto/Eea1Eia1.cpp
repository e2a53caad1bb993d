// 128-EEA1 and 128-EIA1: the SNOW 3G modes of use of the 3GPP confidentiality and integrity
// algorithms (UEA2 and UIA2), with LTE's inputs.

#include <algorithm>

#include "platform/crypto/Crypto3gpp.h"
#include "platform/crypto/CryptoDetail.h"
#include "platform/crypto/Snow3g.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Crypto3gpp {
namespace detail {

namespace {
constexpr std::uint64_t kReduction = 0x1b;  // x^4 + x^3 + x + 1

// Wipes the first `n` words (all by default) of a small array of key-dependent words.
template <std::size_t N>
void wipe(std::uint32_t (&words)[N], std::size_t n = N) {
  volatile std::uint32_t* p = words;
  for (std::size_t i = 0; i < n; ++i) p[i] = 0;
}
}  // namespace

std::uint64_t lastBlock(std::uint8_t const* tail, unsigned restBits) {
  std::uint8_t last[8] = {};
  std::copy_n(tail, bytesFor(restBits), last);
  return loadBe64(last) & (~std::uint64_t{0} << (64 - restBits));
}

std::uint64_t polyHashPortable(std::uint8_t const* message, std::uint32_t lengthBits, std::uint64_t p) {
  std::uint64_t eval = 0;
  std::size_t const full = lengthBits / 64;
  for (std::size_t i = 0; i < full; ++i) eval = mul64Portable(eval ^ loadBe64(message + 8 * i), p);
  unsigned rest = lengthBits % 64;
  if (rest != 0) eval = mul64Portable(eval ^ lastBlock(message + 8 * full, rest), p);
  return eval;
}

std::uint64_t mul64Portable(std::uint64_t v, std::uint64_t p) {
  std::uint64_t result = 0;
  for (int i = 0; i < 64; ++i) {
    if ((p >> i) & 1) result ^= v;
    v = (v << 1) ^ ((v >> 63) ? kReduction : 0);
  }
  return result;
}

#if defined(__x86_64__)
namespace {

__attribute__((target("pclmul"))) inline __m128i clmul(std::uint64_t a, std::uint64_t b) {
  return _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(a)), _mm_cvtsi64_si128(static_cast<long long>(b)),
                              0x00);
}

// Reduces a 128-bit carry-less product modulo x^64 + x^4 + x^3 + x + 1.
__attribute__((target("pclmul"))) inline std::uint64_t reduce(__m128i prod) {
  auto lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(prod));
  auto hi = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(prod, prod)));
  // hi * x^64 = hi * (x^4 + x^3 + x + 1): at most 68 bits, whose top 4 bits fold once more.
  __m128i r = clmul(hi, kReduction);
  lo ^= static_cast<std::uint64_t>(_mm_cvtsi128_si64(r));
  auto over = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(r, r)));
  return lo ^ over ^ (over << 1) ^ (over << 3) ^ (over << 4);
}

}  // namespace

__attribute__((target("pclmul"))) std::uint64_t mul64Clmul(std::uint64_t v, std::uint64_t p) {
  return reduce(clmul(v, p));
}

// Four blocks per reduction: (E ^ M0) P^4 ^ M1 P^3 ^ M2 P^2 ^ M3 P equals four Horner steps,
// and its four products do not wait for one another.
__attribute__((target("pclmul"))) std::uint64_t polyHashClmul(std::uint8_t const* message, std::uint32_t lengthBits,
                                                               std::uint64_t p) {
  std::uint64_t const p2 = reduce(clmul(p, p));
  std::uint64_t const p3 = reduce(clmul(p2, p));
  std::uint64_t const p4 = reduce(clmul(p3, p));
  std::size_t const full = lengthBits / 64;
  std::uint64_t eval = 0;
  std::size_t i = 0;
  for (; i + 4 <= full; i += 4) {
    std::uint8_t const* m = message + 8 * i;
    __m128i acc = _mm_xor_si128(_mm_xor_si128(clmul(eval ^ loadBe64(m), p4), clmul(loadBe64(m + 8), p3)),
                                _mm_xor_si128(clmul(loadBe64(m + 16), p2), clmul(loadBe64(m + 24), p)));
    eval = reduce(acc);
  }
  for (; i < full; ++i) eval = reduce(clmul(eval ^ loadBe64(message + 8 * i), p));
  unsigned rest = lengthBits % 64;
  if (rest != 0) eval = reduce(clmul(eval ^ lastBlock(message + 8 * full, rest), p));
  return eval;
}

bool hasClmul() {
  static bool const has = __builtin_cpu_supports("pclmul");
  return has;
}
#else
std::uint64_t mul64Clmul(std::uint64_t v, std::uint64_t p) { return mul64Portable(v, p); }
std::uint64_t polyHashClmul(std::uint8_t const* message, std::uint32_t lengthBits, std::uint64_t p) {
  return polyHashPortable(message, lengthBits, p);
}
bool hasClmul() { return false; }
#endif

}  // namespace detail

namespace {

using detail::bytesFor;

}  // namespace
}  // namespace Crypto3gpp

using namespace Crypto3gpp;

int f8(std::uint32_t count, std::uint32_t bearer, std::uint32_t direction, std::uint8_t const* key,
       std::uint32_t lengthBits, std::uint8_t const* in, std::uint8_t* out) {
  if (!detail::argumentsValid(bearer, direction, key, lengthBits, in, out)) {
    detail::logBadArguments("f8", bearer, direction, key == nullptr, lengthBits);
    return -1;
  }
  if (lengthBits == 0) return 0;
  std::uint32_t k[4];
  Snow3g::keyWords(key, k);
  std::uint32_t const bearerDir = (bearer << 27) | (direction << 26);
  std::uint32_t const iv[4] = {bearerDir, count, bearerDir, count};
  std::size_t const total = bytesFor(lengthBits);
  // Whole words straight from the generator's registers into the message; a last partial word
  // from one more keystream word.
  Snow3g generator(k, iv, in, out, total / 4);
  detail::wipe(k);
  std::size_t const done = total - total % 4;
  if (done < total) {
    std::uint32_t z[1];
    generator.generate(z, 1);
    for (std::size_t i = done; i < total; ++i) out[i] = static_cast<std::uint8_t>(in[i] ^ (z[0] >> (24 - 8 * (i - done))));
    detail::wipe(z);
  }
  out[total - 1] &= detail::lastByteMask(lengthBits);
  return 0;
}

int f9(std::uint32_t count, std::uint32_t fresh, std::uint32_t direction, std::uint8_t const* key,
       std::uint32_t lengthBits, std::uint8_t const* message, std::uint32_t* mac) {
  // FRESH is a full 32-bit input here, so only the direction and the pointers are checked.
  if (!detail::argumentsValid(0, direction, key, lengthBits, message, mac) || mac == nullptr) {
    detail::logBadArguments("f9", fresh >> 27, direction, key == nullptr, lengthBits);
    return -1;
  }
  std::uint32_t k[4];
  Snow3g::keyWords(key, k);
  std::uint32_t const iv[4] = {fresh ^ (direction << 15), count ^ (direction << 31), fresh, count};
  std::uint32_t z[5];
  {
    Snow3g generator(k, iv);
    generator.generate(z, 5);
  }
  detail::wipe(k);
  std::uint64_t const p = (std::uint64_t{z[0]} << 32) | z[1];
  std::uint64_t const q = (std::uint64_t{z[2]} << 32) | z[3];
  bool const clmul = detail::hasClmul();
  std::uint64_t eval = clmul ? detail::polyHashClmul(message, lengthBits, p)
                             : detail::polyHashPortable(message, lengthBits, p);
  eval = clmul ? detail::mul64Clmul(eval ^ lengthBits, q) : detail::mul64Portable(eval ^ lengthBits, q);
  *mac = static_cast<std::uint32_t>(eval >> 32) ^ z[4];
  detail::wipe(z);
  return 0;
}
