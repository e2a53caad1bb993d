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

#define ENB_VAES_TARGET __attribute__((target("aes,sse4.1,avx2,vaes")))

// The wide pass takes 16 blocks (256 bytes) a turn.
constexpr std::size_t kWideBytes = 256;

// VAES from CPUID leaf 7 (ECX bit 9): clang before 15 has no "vaes" for __builtin_cpu_supports.
bool cpuHasVaes() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 9)) != 0;
}

// True when this processor has the 256-bit AES instructions (VAES with AVX2), which encipher
// two blocks per instruction. Checked once. (AVX2's check includes the system's saving of the
// 256-bit registers, which VAES needs too.)
bool wideAesInstructions() {
  static const bool has = __builtin_cpu_supports("avx2") && cpuHasVaes();
  return has;
}

// The counter mode of ctrXor over the whole 256-byte turns of n, two blocks per register and
// sixteen in flight: the counters are kept as little-endian numbers and byte-swapped into the
// counter blocks. Returns the bytes done (a multiple of 256); block b of the keystream is the
// message's block b, as in ctrXor. Each turn loads its data before it stores, so in == out works.
ENB_VAES_TARGET std::size_t ctrXorWide(AesRoundKeys const& keys, long long upperWord, std::uint8_t const* in,
                                       std::uint8_t* out, std::size_t n) {
  __m256i k[11];
  for (int r = 0; r < 11; ++r) k[r] = _mm256_broadcastsi128_si256(roundKey(keys, r));
  // Bytes 8..15 of each block reversed: the little-endian counter becomes the big-endian half.
  const __m256i swap = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8,  //
                                        0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8);
  const __m256i two = _mm256_set_epi64x(2, 0, 2, 0);
  __m256i counter = _mm256_set_epi64x(1, upperWord, 0, upperWord);  // blocks 0 and 1
  __m256i b[8];
  std::size_t done = 0;
  for (; done + kWideBytes <= n; done += kWideBytes) {
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      b[j] = _mm256_xor_si256(_mm256_shuffle_epi8(counter, swap), k[0]);
      counter = _mm256_add_epi64(counter, two);
    }
#pragma GCC unroll 9
    for (int r = 1; r < 10; ++r) {
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) b[j] = _mm256_aesenc_epi128(b[j], k[r]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      __m256i data = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(in + done + 32 * j));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done + 32 * j), _mm256_xor_si256(data, _mm256_aesenclast_epi128(b[j], k[10])));
    }
  }
  // no keystream or round keys left behind in this frame
  for (auto& v : b) v = _mm256_setzero_si256();
  for (auto& v : k) v = _mm256_setzero_si256();
  return done;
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

ENB_AES_TARGET void ctrXor(AesRoundKeys const& keys, std::uint64_t upper, std::uint8_t const* in, std::uint8_t* out,
                           std::size_t n) {
  const auto upperWord = static_cast<long long>(upper);
  std::size_t done = n >= kWideBytes && wideAesInstructions() ? ctrXorWide(keys, upperWord, in, out, n) : 0;
  std::uint64_t block = done / 16;
  __m128i b[8];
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
    if (blocks <= 4) {
#pragma GCC unroll 4
      for (std::size_t j = 0; j < 4; ++j) b[j] = counterBlock(upperWord, block + j);
      encipher<4>(keys, b);
    } else {
#pragma GCC unroll 8
      for (std::size_t j = 0; j < 8; ++j) b[j] = counterBlock(upperWord, block + j);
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
