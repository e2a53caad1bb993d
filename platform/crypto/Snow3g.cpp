#include "platform/crypto/Snow3g.h"

#include "platform/crypto/CryptoDetail.h"

#include <array>
#include <utility>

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

static_assert(kSr[0] == 0x63 && kSr[1] == 0x7c && kSr[0xff] == 0x16, "Rijndael S-box");
static_assert(kSq[0] == 0x25 && kSq[1] == 0x24 && kSq[2] == 0x73, "SNOW 3G SQ box");

// Every table a clock reads, in one object: one base register reaches all ten (ten tables of
// their own took ten registers, and the clock's state spilled to the stack).
struct ClockTables {
  std::uint32_t s1[4][256];  // S1 = SR boxes and the MixColumn, one table per input byte
  std::uint32_t s2[4][256];  // S2 = SQ boxes, the same way
  std::uint32_t mulAlpha[256];
  std::uint32_t divAlpha[256];
};

constexpr ClockTables makeClockTables() {
  ClockTables t{};
  for (unsigned pos = 0; pos < 4; ++pos) {
    auto const s1 = makeSTable(kSr, 0x1b, pos);
    auto const s2 = makeSTable(kSq, 0x69, pos);
    for (unsigned x = 0; x < 256; ++x) {
      t.s1[pos][x] = s1[x];
      t.s2[pos][x] = s2[x];
    }
  }
  auto const mul = makeAlphaTable(23, 245, 48, 239);
  auto const div = makeAlphaTable(16, 39, 6, 64);
  for (unsigned x = 0; x < 256; ++x) {
    t.mulAlpha[x] = mul[x];
    t.divAlpha[x] = div[x];
  }
  return t;
}

constexpr ClockTables kTables = makeClockTables();

inline std::uint32_t boxWord(std::uint32_t const (&t)[4][256], std::uint32_t w) {
  return t[0][w >> 24] ^ t[1][(w >> 16) & 0xff] ^ t[2][(w >> 8) & 0xff] ^ t[3][w & 0xff];
}

// One clock of the FSM and the LFSR with s0 in slot `at` of the ring (slot (at + j) % 16
// holds s_j). Returns the FSM output F; in initialisation mode the LFSR feedback also takes F.
// With `at` a constant the compiler keeps the ring's words in registers between clocks.
template <bool Init>
[[gnu::always_inline]] inline std::uint32_t clock(std::uint32_t (&s)[16], unsigned at, std::uint32_t& r1,
                                                  std::uint32_t& r2, std::uint32_t& r3) {
  std::uint32_t const s0 = s[at], s2 = s[(at + 2) & 15], s5 = s[(at + 5) & 15];
  std::uint32_t const s11 = s[(at + 11) & 15], s15 = s[(at + 15) & 15];
  std::uint32_t const f = (s15 + r1) ^ r2;
  std::uint32_t const r = r2 + (r3 ^ s5);
  r3 = boxWord(kTables.s2, r2);
  r2 = boxWord(kTables.s1, r1);
  r1 = r;
  std::uint32_t v = (s0 << 8) ^ kTables.mulAlpha[s0 >> 24] ^ s2 ^ (s11 >> 8) ^ kTables.divAlpha[s11 & 0xff];
  if (Init) v ^= f;
  s[at] = v;  // s0 leaves, the new s15 takes its slot
  return f;
}

// Sixteen initialisation clocks, unrolled with constant slots: two full turns of the ring are
// the 32 clocks of the set-up, each slot written once a turn, so the ring ends where it began.
template <unsigned... K>
[[gnu::always_inline]] inline void sixteenInit(std::uint32_t (&s)[16], std::uint32_t& r1, std::uint32_t& r2,
                                               std::uint32_t& r3, std::integer_sequence<unsigned, K...>) {
  ((void)clock<true>(s, K, r1, r2, r3), ...);
}

// One keystream clock: z = s0 ^ F, s0 taken before the clock replaces it.
[[gnu::always_inline]] inline std::uint32_t keystreamWord(std::uint32_t (&s)[16], unsigned at, std::uint32_t& r1,
                                                         std::uint32_t& r2, std::uint32_t& r3) {
  std::uint32_t const s0 = s[at];
  return s0 ^ clock<false>(s, at, r1, r2, r3);
}

// Sixteen keystream clocks with constant slots: out[j] = z_j.
template <unsigned... K>
[[gnu::always_inline]] inline void sixteen(std::uint32_t (&s)[16], std::uint32_t& r1, std::uint32_t& r2,
                                           std::uint32_t& r3, std::uint32_t* __restrict out,
                                           std::integer_sequence<unsigned, K...>) {
  ((out[K] = keystreamWord(s, K, r1, r2, r3)), ...);
}

// Sixteen keystream clocks with constant slots XORed into sixteen big-endian message words
// (in == out allowed): the keystream goes from register to message and is never stored.
template <unsigned... K>
[[gnu::always_inline]] inline void sixteenXor(std::uint32_t (&s)[16], std::uint32_t& r1, std::uint32_t& r2,
                                              std::uint32_t& r3, std::uint8_t const* in, std::uint8_t* out,
                                              std::integer_sequence<unsigned, K...>) {
  ((detail::storeBe32(out + 4 * K, detail::loadBe32(in + 4 * K) ^ keystreamWord(s, K, r1, r2, r3))), ...);
}

// Moves the ring so that slot N becomes slot 0 (N a constant: sixteen register moves).
template <unsigned N, unsigned... K>
[[gnu::always_inline]] inline void rotateBy(std::uint32_t (&s)[16], std::integer_sequence<unsigned, K...>) {
  std::uint32_t const moved[16] = {s[(K + N) & 15]...};
  ((s[K] = moved[K]), ...);
}

// Overwrites `n` words so that the compiler cannot drop the stores.
void wipeWords(std::uint32_t* words, std::size_t n) {
  volatile std::uint32_t* p = words;
  for (std::size_t i = 0; i < n; ++i) p[i] = 0;
}

constexpr auto kTurn = std::make_integer_sequence<unsigned, 16>{};

}  // namespace

// The LFSR and FSM are worked on where they live (no working copy to write back and wipe):
// generate() takes its output as not aliasing them, so the words stay in registers within a
// run of clocks.
Snow3g::Snow3g(std::uint32_t const k[4], std::uint32_t const iv[4]) : r1_(0), r2_(0), r3_(0) {
  constexpr std::uint32_t ones = 0xffffffffu;
  std::uint32_t (&s)[16] = s_;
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
  std::uint32_t r1 = 0, r2 = 0, r3 = 0;
  sixteenInit(s, r1, r2, r3, kTurn);
  sixteenInit(s, r1, r2, r3, kTurn);
  // The one keystream-mode clock whose output is discarded; the ring then starts at slot 1.
  clock<false>(s, 0, r1, r2, r3);
  rotateBy<1>(s, kTurn);
  r1_ = r1;
  r2_ = r2;
  r3_ = r3;
}

Snow3g::~Snow3g() {
  wipeWords(s_, 16);
  volatile std::uint32_t* r[3] = {&r1_, &r2_, &r3_};
  for (auto* q : r) *q = 0;
}

void Snow3g::keyWords(std::uint8_t const key[16], std::uint32_t k[4]) {
  for (int i = 0; i < 4; ++i) {
    std::uint8_t const* b = key + 4 * i;
    k[3 - i] = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  }
}

void Snow3g::generate(std::uint32_t* __restrict out, std::size_t n) {
  std::uint32_t r1 = r1_, r2 = r2_, r3 = r3_;
  unsigned at = at_;
  if (at == 0) {
    for (; n >= 16; n -= 16, out += 16) sixteen(s_, r1, r2, r3, out, kTurn);
  }
  // A run that does not fill a turn (f9's five words, a message's last words) goes clock by
  // clock and leaves s0 where it ended.
  for (; n > 0; --n, at = (at + 1) & 15) *out++ = keystreamWord(s_, at, r1, r2, r3);
  at_ = at;
  r1_ = r1;
  r2_ = r2;
  r3_ = r3;
}

void Snow3g::xorKeystream(std::uint8_t const* in, std::uint8_t* out, std::size_t words) {
  std::uint32_t r1 = r1_, r2 = r2_, r3 = r3_;
  unsigned at = at_;
  if (at == 0) {
    for (; words >= 16; words -= 16, in += 64, out += 64) sixteenXor(s_, r1, r2, r3, in, out, kTurn);
  }
  for (; words > 0; --words, in += 4, out += 4, at = (at + 1) & 15) {
    detail::storeBe32(out, detail::loadBe32(in) ^ keystreamWord(s_, at, r1, r2, r3));
  }
  at_ = at;
  r1_ = r1;
  r2_ = r2;
  r3_ = r3;
}

}  // namespace Crypto3gpp
