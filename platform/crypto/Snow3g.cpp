#include "platform/crypto/Snow3g.h"

#include <array>
#include <cstring>

namespace Crypto3gpp {
namespace {

// ---- Tables, computed at compile time from the cipher's definitions ----

// Multiplication by x in GF(2^8) with the reduction byte c.
constexpr std::uint8_t mulX(std::uint8_t v, std::uint8_t c) {
  return static_cast<std::uint8_t>((v & 0x80) ? ((v << 1) ^ c) : (v << 1));
}

constexpr std::uint8_t mulXPow(std::uint8_t v, unsigned i, std::uint8_t c) {
  for (unsigned n = 0; n < i; ++n) v = mulX(v, c);
  return v;
}

// Product in GF(2^8) with the reducing polynomial given by its low byte (x^8 implied).
constexpr std::uint8_t gfMul(std::uint8_t a, std::uint8_t b, std::uint8_t poly) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) r ^= a;
    a = mulX(a, poly);
    b >>= 1;
  }
  return r;
}

constexpr std::uint8_t gfPow(std::uint8_t a, unsigned e, std::uint8_t poly) {
  std::uint8_t r = 1;
  for (unsigned i = 0; i < e; ++i) r = gfMul(r, a, poly);
  return r;
}

constexpr std::uint8_t rotl8(std::uint8_t v, unsigned n) {
  return static_cast<std::uint8_t>((v << n) | (v >> (8 - n)));
}

// SR: the Rijndael S-box (inverse in GF(2^8) mod x^8+x^4+x^3+x+1, then the affine map).
constexpr std::array<std::uint8_t, 256> makeSr() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned x = 0; x < 256; ++x) {
    std::uint8_t inv = x == 0 ? 0 : gfPow(static_cast<std::uint8_t>(x), 254, 0x1b);
    t[x] = static_cast<std::uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
  }
  return t;
}

// SQ: the Dickson polynomial g49(x) = x + x^9 + x^13 + x^15 + x^33 + x^41 + x^45 + x^47 + x^49
// over GF(2^8) mod x^8+x^6+x^5+x^3+1, then XOR 0x25.
constexpr std::array<std::uint8_t, 256> makeSq() {
  std::array<std::uint8_t, 256> t{};
  constexpr unsigned exps[] = {1, 9, 13, 15, 33, 41, 45, 47, 49};
  for (unsigned x = 0; x < 256; ++x) {
    std::uint8_t g = 0;
    for (unsigned e : exps) g ^= gfPow(static_cast<std::uint8_t>(x), e, 0x69);
    t[x] = static_cast<std::uint8_t>(g ^ 0x25);
  }
  return t;
}

// One of the four column tables of S1 (box SR, reduction 0x1b) or S2 (box SQ, reduction
// 0x69): the MixColumn of the boxed byte at input position `pos` (0 = most significant).
constexpr std::array<std::uint32_t, 256> makeSTable(std::array<std::uint8_t, 256> const& box, std::uint8_t c,
                                                    unsigned pos) {
  std::array<std::uint32_t, 256> t{};
  for (unsigned x = 0; x < 256; ++x) {
    std::uint32_t s = box[x];
    std::uint32_t m = mulX(box[x], c);
    std::uint32_t ms = m ^ s;
    // Output rows r0..r3 take (2,3,1,1) rotated by the input position.
    std::uint32_t rows[4] = {m, ms, s, s};
    std::uint32_t w = 0;
    for (unsigned r = 0; r < 4; ++r) w |= rows[(r + 4 - pos) % 4] << (24 - 8 * r);
    t[x] = w;
  }
  return t;
}

constexpr std::array<std::uint32_t, 256> makeAlphaTable(unsigned e0, unsigned e1, unsigned e2, unsigned e3) {
  std::array<std::uint32_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    auto b = static_cast<std::uint8_t>(c);
    t[c] = (std::uint32_t{mulXPow(b, e0, 0xa9)} << 24) | (std::uint32_t{mulXPow(b, e1, 0xa9)} << 16) |
           (std::uint32_t{mulXPow(b, e2, 0xa9)} << 8) | std::uint32_t{mulXPow(b, e3, 0xa9)};
  }
  return t;
}

constexpr auto kSr = makeSr();
constexpr auto kSq = makeSq();
constexpr std::array<std::uint32_t, 256> kS1[4] = {makeSTable(kSr, 0x1b, 0), makeSTable(kSr, 0x1b, 1),
                                                   makeSTable(kSr, 0x1b, 2), makeSTable(kSr, 0x1b, 3)};
constexpr std::array<std::uint32_t, 256> kS2[4] = {makeSTable(kSq, 0x69, 0), makeSTable(kSq, 0x69, 1),
                                                   makeSTable(kSq, 0x69, 2), makeSTable(kSq, 0x69, 3)};
constexpr auto kMulAlpha = makeAlphaTable(23, 245, 48, 239);
constexpr auto kDivAlpha = makeAlphaTable(16, 39, 6, 64);

static_assert(kSr[0] == 0x63 && kSr[1] == 0x7c && kSr[0xff] == 0x16, "Rijndael S-box");
static_assert(kSq[0] == 0x25 && kSq[1] == 0x24 && kSq[2] == 0x73, "SNOW 3G SQ box");

inline std::uint32_t boxWord(std::array<std::uint32_t, 256> const (&t)[4], std::uint32_t w) {
  return t[0][w >> 24] ^ t[1][(w >> 16) & 0xff] ^ t[2][(w >> 8) & 0xff] ^ t[3][w & 0xff];
}

}  // namespace

Snow3g::Snow3g(std::uint32_t const k[4], std::uint32_t const iv[4]) : pos_(0), r1_(0), r2_(0), r3_(0) {
  constexpr std::uint32_t ones = 0xffffffffu;
  std::uint32_t* s = s_;
  s[15] = k[3] ^ iv[0];
  s[14] = k[2];
  s[13] = k[1];
  s[12] = k[0] ^ iv[1];
  s[11] = k[3] ^ ones;
  s[10] = k[2] ^ ones ^ iv[2];
  s[9] = k[1] ^ ones ^ iv[3];
  s[8] = k[0] ^ ones;
  s[7] = k[3];
  s[6] = k[2];
  s[5] = k[1];
  s[4] = k[0];
  s[3] = k[3] ^ ones;
  s[2] = k[2] ^ ones;
  s[1] = k[1] ^ ones;
  s[0] = k[0] ^ ones;
  for (int i = 0; i < 32; ++i) clockLfsr(clockFsm());
  clockFsm();
  clockLfsr(0);
}

Snow3g::~Snow3g() {
  volatile std::uint32_t* p = s_;
  for (unsigned i = 0; i < 32; ++i) p[i] = 0;
  volatile std::uint32_t* r[3] = {&r1_, &r2_, &r3_};
  for (auto* q : r) *q = 0;
}

void Snow3g::keyWords(std::uint8_t const key[16], std::uint32_t k[4]) {
  for (int i = 0; i < 4; ++i) {
    std::uint8_t const* b = key + 4 * i;
    k[3 - i] = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  }
}

inline std::uint32_t Snow3g::clockFsm() {
  std::uint32_t const* s = s_ + pos_;
  std::uint32_t f = (s[15] + r1_) ^ r2_;
  std::uint32_t r = r2_ + (r3_ ^ s[5]);
  r3_ = boxWord(kS2, r2_);
  r2_ = boxWord(kS1, r1_);
  r1_ = r;
  return f;
}

inline void Snow3g::clockLfsr(std::uint32_t feed) {
  std::uint32_t const* s = s_ + pos_;
  std::uint32_t v = (s[0] << 8) ^ kMulAlpha[s[0] >> 24] ^ s[2] ^ (s[11] >> 8) ^ kDivAlpha[s[11] & 0xff] ^ feed;
  s_[pos_ + 16] = v;
  if (++pos_ == 16) {
    std::memcpy(s_, s_ + 16, 16 * sizeof(std::uint32_t));
    pos_ = 0;
  }
}

void Snow3g::generate(std::uint32_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t f = clockFsm();
    out[i] = f ^ s_[pos_];
    clockLfsr(0);
  }
}

}  // namespace Crypto3gpp
