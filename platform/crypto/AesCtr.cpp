#include "platform/crypto/AesCtr.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

#include <string.h>  // explicit_bzero

namespace Crypto3gpp {
namespace detail {
namespace {

#define ENB_AES_TARGET __attribute__((target("aes,sse4.1")))

ENB_AES_TARGET __m128i roundKey(AesRoundKeys const& keys, int r) {
  return _mm_load_si128(reinterpret_cast<__m128i const*>(keys.bytes[r]));
}

// One step of the AES-128 key expansion: the previous round key and its keygen-assist word.
ENB_AES_TARGET __m128i expandStep(__m128i key, __m128i assist) {
  assist = _mm_shuffle_epi32(assist, 0xff);
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  return _mm_xor_si128(key, assist);
}

// Counter block b: the upper half as given, b big-endian in the lower half.
ENB_AES_TARGET __m128i counterBlock(long long upperWord, std::uint64_t b) {
  return _mm_set_epi64x(static_cast<long long>(__builtin_bswap64(b)), upperWord);
}

// AES-128 of n (1..8) blocks at once: the rounds of independent blocks overlap in the
// processor's pipeline.
template <int N>
ENB_AES_TARGET inline void encipher(AesRoundKeys const& keys, __m128i (&b)[8]) {
  // Unrolled, so that the blocks stay in registers.
  __m128i k = roundKey(keys, 0);
#pragma GCC unroll 8
  for (int j = 0; j < N; ++j) b[j] = _mm_xor_si128(b[j], k);
#pragma GCC unroll 9
  for (int r = 1; r < 10; ++r) {
    k = roundKey(keys, r);
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) b[j] = _mm_aesenc_si128(b[j], k);
  }
  k = roundKey(keys, 10);
#pragma GCC unroll 8
  for (int j = 0; j < N; ++j) b[j] = _mm_aesenclast_si128(b[j], k);
}

}  // namespace

bool aesInstructions() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_AES) != 0 && (c & bit_SSE4_1) != 0;
  }();
  return has;
}

ENB_AES_TARGET void expandKey(std::uint8_t const* key, AesRoundKeys& out) {
  __m128i k = _mm_loadu_si128(reinterpret_cast<__m128i const*>(key));
  auto put = [&out](int r, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(out.bytes[r]), v); };
  put(0, k);
  // The round constants must be immediates: one line per round.
  k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x01)), put(1, k);
  k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x02)), put(2, k);
  k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x04)), put(3, k);
  k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x08)), put(4, k);
  k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x10)), put(5, k);
  k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x20)), put(6, k);
  k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x40)), put(7, k);
  k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x80)), put(8, k);
  k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x1b)), put(9, k);
  k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x36)), put(10, k);
  k = _mm_setzero_si128();
}

ENB_AES_TARGET void ctrXor(AesRoundKeys const& keys, std::uint8_t const upper[8], std::uint8_t const* in,
                           std::uint8_t* out, std::size_t n) {
  long long upperWord = 0;
  std::memcpy(&upperWord, upper, 8);
  std::uint64_t block = 0;
  __m128i b[8];
  std::size_t done = 0;
  for (; done + 128 <= n; done += 128, block += 8) {
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) b[j] = counterBlock(upperWord, block + static_cast<std::uint64_t>(j));
    encipher<8>(keys, b);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      __m128i data = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + done + 16 * j));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done + 16 * j), _mm_xor_si128(data, b[j]));
    }
  }
  if (done < n) {
    // the last 1..127 bytes: their blocks (at most eight) enciphered together, four when
    // four are enough (a 64-byte packet paid for eight)
    std::size_t blocks = (n - done + 15) / 16;
#pragma GCC unroll 8
    for (std::size_t j = 0; j < 8; ++j) b[j] = counterBlock(upperWord, block + j);
    if (blocks <= 4) {
      encipher<4>(keys, b);
    } else {
      encipher<8>(keys, b);
    }
    std::size_t j = 0;
    for (; done + 16 <= n; done += 16, ++j) {
      __m128i data = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + done));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_xor_si128(data, b[j]));
    }
    if (done < n && j < blocks) {
      alignas(16) std::uint8_t stream[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(stream), b[j]);
      for (std::size_t i = 0; done + i < n; ++i) out[done + i] = in[done + i] ^ stream[i];
      explicit_bzero(stream, sizeof stream);
    }
  }
  for (auto& v : b) v = _mm_setzero_si128();  // no keystream left behind in this frame
}

}  // namespace detail
}  // namespace Crypto3gpp
