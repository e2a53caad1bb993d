#include "platform/crypto/Snow3g.h"

#include "platform/crypto/CryptoDetail.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
  // The same for a word rotated instead of shifted: alpha*x = rotl8(x) ^ mulAlphaRotated[x >> 24]
  // and alpha^-1*x = rotr8(x) ^ divAlphaRotated[x & 0xff] (the byte the rotation brings round
  // taken out again), one instruction less each where a rotation leaves its source intact.
  std::uint32_t mulAlphaRotated[256];
  std::uint32_t divAlphaRotated[256];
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
    t.mulAlphaRotated[x] = mul[x] ^ x;
    t.divAlphaRotated[x] = div[x] ^ (x << 24);
  }
  return t;
}

constexpr ClockTables kTables = makeClockTables();

inline std::uint32_t boxWord(std::uint32_t const (&t)[4][256], std::uint32_t w) {
  return t[0][w >> 24] ^ t[1][(w >> 16) & 0xff] ^ t[2][(w >> 8) & 0xff] ^ t[3][w & 0xff];
}

// The LFSR's new word before F: alpha*s0 ^ s2 ^ alpha^-1*s11, with shifts and tables.
inline std::uint32_t shiftedRingWord(std::uint32_t s0, std::uint32_t s2, std::uint32_t s11) {
  return (s0 << 8) ^ kTables.mulAlpha[s0 >> 24] ^ s2 ^ (s11 >> 8) ^ kTables.divAlpha[s11 & 0xff];
}

// ---- The FSM, two ways. Each steps R1 = R2 + (R3 ^ s5), R2 = S1(R1), R3 = S2(R2) and
// shows R1 and R2 as words for the output F = (s15 + R1) ^ R2. ----

// On the tables, as words: any processor.
struct TableFsm {
  // The ring's new word (each engine's FSM says how its engine makes it).
  static std::uint32_t ringWord(std::uint32_t s0, std::uint32_t s2, std::uint32_t s11) {
    return shiftedRingWord(s0, s2, s11);
  }
  std::uint32_t r1, r2, r3;

  explicit TableFsm(std::uint32_t const r[3]) : r1(r[0]), r2(r[1]), r3(r[2]) {}
  std::uint32_t word1() const { return r1; }
  std::uint32_t word2() const { return r2; }
  void store(std::uint32_t r[3]) const { r[0] = r1, r[1] = r2, r[2] = r3; }
  void step(std::uint32_t s5) {
    std::uint32_t const r = r2 + (r3 ^ s5);
    r3 = boxWord(kTables.s2, r2);
    r2 = boxWord(kTables.s1, r1);
    r1 = r;
  }
};

#if defined(__x86_64__)
#define SNOW3G_AES_ISA "aes,avx"

// In vector registers, each of R1, R2, R3 in all four 32-bit lanes, with S1 on one AES round.
// With the word in all four columns ShiftRows only moves equal bytes, and SubBytes and
// MixColumns with a zero round key are S1's SR box and MixColumn (lane byte 0 is the word's
// least significant byte, so a column holds the word's bytes in reverse order, the order in
// which the two MixColumns agree). S2 has no instruction of its own: its bytes are taken from
// R2 in an integer register (which F needs anyway) and its four table words loaded straight
// into all lanes of a vector register, so that nothing is moved back on the FSM's chain
// R2 -> S2 -> R3 -> R1 -> S1 -> R2. Against the tables: four instructions instead of eleven for
// S1, and a chain a few cycles shorter every three clocks.
struct AesFsm {
  [[gnu::target(SNOW3G_AES_ISA)]] static std::uint32_t ringWord(std::uint32_t s0, std::uint32_t s2,
                                                               std::uint32_t s11) {
    return shiftedRingWord(s0, s2, s11);
  }
  __m128i r1, r2, r3;

  [[gnu::target(SNOW3G_AES_ISA)]] explicit AesFsm(std::uint32_t const r[3])
      : r1(_mm_set1_epi32(static_cast<int>(r[0]))),
        r2(_mm_set1_epi32(static_cast<int>(r[1]))),
        r3(_mm_set1_epi32(static_cast<int>(r[2]))) {}
  [[gnu::target(SNOW3G_AES_ISA)]] static std::uint32_t lane0(__m128i v) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
  }
  [[gnu::target(SNOW3G_AES_ISA)]] std::uint32_t word1() const { return lane0(r1); }
  [[gnu::target(SNOW3G_AES_ISA)]] std::uint32_t word2() const { return lane0(r2); }
  [[gnu::target(SNOW3G_AES_ISA)]] void store(std::uint32_t r[3]) const {
    r[0] = lane0(r1), r[1] = lane0(r2), r[2] = lane0(r3);
  }
  // One table word in all four lanes, loaded as such.
  [[gnu::target(SNOW3G_AES_ISA)]] static __m128i everyLane(std::uint32_t const& word) {
    return _mm_castps_si128(_mm_broadcast_ss(reinterpret_cast<float const*>(&word)));
  }
  [[gnu::target(SNOW3G_AES_ISA)]] void step(std::uint32_t s5) { stepEveryLane(_mm_set1_epi32(static_cast<int>(s5))); }
  // The same with s5 already in every lane.
  [[gnu::target(SNOW3G_AES_ISA)]] void stepEveryLane(__m128i s5) {
    __m128i const r = _mm_add_epi32(r2, _mm_xor_si128(r3, s5));
    std::uint32_t const w = lane0(r2);
    auto const& t = kTables.s2;
    r3 = _mm_xor_si128(_mm_xor_si128(everyLane(t[0][w >> 24]), everyLane(t[1][(w >> 16) & 0xff])),
                       _mm_xor_si128(everyLane(t[2][(w >> 8) & 0xff]), everyLane(t[3][w & 0xff])));
    r2 = _mm_aesenc_si128(r1, _mm_setzero_si128());
    r1 = r;
  }
};
#define SNOW3G_GFNI_ISA "aes,avx,avx2,bmi2,avx512f,avx512bw,avx512vl,avx512vbmi,gfni"

// The FSM of the GFNI engine: AesFsm's, with the ring's word made by rotations (BMI2's rorx
// leaves its source intact, so no copy is made first).
struct GfniFsm : AesFsm {
  using AesFsm::AesFsm;

  // The ring's new word with rotations: alpha*s0 = rotl8(s0) ^ mulAlphaRotated[s0 >> 24], whose
  // index is the low byte of the rotated word, and alpha^-1*s11 = rotr8(s11) ^
  // divAlphaRotated[s11 & 0xff]; nine instructions, none a copy.
  [[gnu::target(SNOW3G_GFNI_ISA)]] static std::uint32_t ringWord(std::uint32_t s0, std::uint32_t s2,
                                                                std::uint32_t s11) {
    std::uint32_t v, down, i, j;
    asm("rorx $24, %k[s0], %k[v]\n\t"
        "movzbl %b[v], %k[i]\n\t"
        "rorx $8, %k[s11], %k[down]\n\t"
        "movzbl %b[s11], %k[j]\n\t"
        "xor %c[mul](%[t],%q[i],4), %k[v]\n\t"
        "xor %c[div](%[t],%q[j],4), %k[down]\n\t"
        "xor %k[s2], %k[v]\n\t"
        "xor %k[down], %k[v]"
        : [v] "=&r"(v), [down] "=&r"(down), [i] "=&r"(i), [j] "=&r"(j)
        : [s0] "r"(s0), [s2] "rm"(s2), [s11] "r"(s11), [t] "r"(&kTables),
          [mul] "i"(offsetof(ClockTables, mulAlphaRotated)), [div] "i"(offsetof(ClockTables, divAlphaRotated)),
          "m"(kTables)
        : "cc");
    return v;
  }

  // AesFsm::step, with S2's four byte indexes taken and its table words loaded as written here
  // (six instructions for the indexes where the compiler made about ten: it added the table
  // offsets to two of them and copied words before shifting).
  [[gnu::target(SNOW3G_GFNI_ISA)]] void step(std::uint32_t s5) { stepEveryLane(_mm_set1_epi32(static_cast<int>(s5))); }
  [[gnu::target(SNOW3G_GFNI_ISA)]] void stepEveryLane(__m128i s5) {
    __m128i const r = _mm_add_epi32(r2, _mm_xor_si128(r3, s5));
    std::uint32_t const w = lane0(r2);  // the word F takes too
    std::uint32_t i1, i2, i3, i0;
    __m128i t0, t1, t2, t3;
    static_assert(sizeof kTables.s2[0] == 0x400, "S2's tables are 1 KiB apart");
    asm("movzbl %b[w], %k[i0]\n\t"
        "movzbl %h[w], %k[i1]\n\t"
        "rorx $16, %k[w], %k[i2]\n\t"
        "rorx $24, %k[w], %k[i3]\n\t"
        "movzbl %b[i2], %k[i2]\n\t"
        "movzbl %b[i3], %k[i3]\n\t"
        "vbroadcastss %c[s2]+0xc00(%[t],%q[i0],4), %[t3]\n\t"
        "vbroadcastss %c[s2]+0x800(%[t],%q[i1],4), %[t2]\n\t"
        "vbroadcastss %c[s2]+0x400(%[t],%q[i2],4), %[t1]\n\t"
        "vbroadcastss %c[s2](%[t],%q[i3],4), %[t0]"
        : [i1] "=&Q"(i1), [i0] "=&r"(i0), [i2] "=&r"(i2), [i3] "=&r"(i3), [t0] "=&x"(t0), [t1] "=&x"(t1),
          [t2] "=&x"(t2), [t3] "=&x"(t3)
        : [w] "Q"(w), [t] "r"(&kTables), [s2] "i"(offsetof(ClockTables, s2)), "m"(kTables));
    r3 = _mm_xor_si128(_mm_xor_si128(t0, t1), _mm_xor_si128(t2, t3));
    r2 = _mm_aesenc_si128(r1, _mm_setzero_si128());
    r1 = r;
  }
};
#endif

// Keeps the ring's words in memory from one clock to the next (the compiler must load each
// word it reads). Kept in registers with the FSM and the clock's temporaries they outnumber the
// registers, and the spills and moves the compiler makes then cost more than the loads. Used
// after the clocks of keystream turns only: a set-up clock's feedback takes F, made from the
// word the clock before wrote, which would then wait on a store.
[[gnu::always_inline]] inline void leaveInMemory(std::uint32_t (&s)[16]) { asm("" : "+m"(s)); }

// One clock of the FSM and the LFSR with s0 in slot `at` of the ring (slot (at + j) % 16
// holds s_j). Returns the FSM output F; in initialisation mode the LFSR feedback also takes F.
// With `at` a constant each word has a fixed place between clocks.
template <bool Init, class Fsm>
[[gnu::always_inline]] inline std::uint32_t clock(std::uint32_t (&s)[16], unsigned at, Fsm& fsm) {
  std::uint32_t const s0 = s[at], s2 = s[(at + 2) & 15], s5 = s[(at + 5) & 15];
  std::uint32_t const s11 = s[(at + 11) & 15], s15 = s[(at + 15) & 15];
  std::uint32_t const f = (s15 + fsm.word1()) ^ fsm.word2();
  fsm.step(s5);
  std::uint32_t v = Fsm::ringWord(s0, s2, s11);
  if (Init) v ^= f;
  s[at] = v;  // s0 leaves, the new s15 takes its slot
  return f;
}

// Sixteen initialisation clocks, unrolled with constant slots: two full turns of the ring are
// the 32 clocks of the set-up, each slot written once a turn, so the ring ends where it began.
template <class Fsm, unsigned... K>
[[gnu::always_inline]] inline void sixteenInit(std::uint32_t (&s)[16], Fsm& fsm,
                                               std::integer_sequence<unsigned, K...>) {
  ((void)clock<true>(s, K, fsm), ...);
}

// One keystream clock: z = s0 ^ F, s0 taken before the clock replaces it.
template <class Fsm>
[[gnu::always_inline]] inline std::uint32_t keystreamWord(std::uint32_t (&s)[16], unsigned at, Fsm& fsm) {
  std::uint32_t const s0 = s[at];
  return s0 ^ clock<false>(s, at, fsm);
}

// A keystream clock of an unrolled turn, after which the ring is left in memory (with constant
// slots the compiler would otherwise hold its words in registers).
template <class Fsm>
[[gnu::always_inline]] inline std::uint32_t turnWord(std::uint32_t (&s)[16], unsigned at, Fsm& fsm) {
  std::uint32_t const z = keystreamWord(s, at, fsm);
  leaveInMemory(s);
  return z;
}

// The slot of s0 after the set-up, where the keystream's whole turns start (a turn of
// sixteen clocks brings s0 back to its slot).
constexpr unsigned kTurnStart = 1;

// Sixteen keystream clocks with constant slots from kTurnStart: out[j] = z_j.
template <class Fsm, unsigned... K>
[[gnu::always_inline]] inline void sixteen(std::uint32_t (&s)[16], Fsm& fsm, std::uint32_t* __restrict out,
                                           std::integer_sequence<unsigned, K...>) {
  ((out[K] = turnWord(s, (kTurnStart + K) & 15, fsm)), ...);
}

// Sixteen keystream clocks with constant slots from kTurnStart XORed into sixteen big-endian
// message words
// (in == out allowed): the keystream goes from register to message and is never stored.
template <class Fsm, unsigned... K>
[[gnu::always_inline]] inline void sixteenXor(std::uint32_t (&s)[16], Fsm& fsm, std::uint8_t const* in,
                                              std::uint8_t* out,
                                              std::integer_sequence<unsigned, K...>) {
  ((detail::storeBe32(out + 4 * K,
                      detail::loadBe32(in + 4 * K) ^ turnWord(s, (kTurnStart + K) & 15, fsm))),
   ...);
}

// Overwrites `n` words; the empty asm that may read them keeps the compiler from dropping the
// stores (which it may then make as a few wide ones).
void wipeWords(std::uint32_t* words, std::size_t n) {
  std::memset(words, 0, n * sizeof *words);
  asm volatile("" : : "r"(words) : "memory");
}

constexpr auto kTurn = std::make_integer_sequence<unsigned, 16>{};

// ---- The runs of clocks the generator makes, over either S1 ----

// Loads the ring from the key and the IV.
[[gnu::always_inline]] inline void loadRing(std::uint32_t const k[4], std::uint32_t const iv[4], std::uint32_t* s) {
  constexpr std::uint32_t ones = 0xffffffffu;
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
}

// The ring loaded from the key and the IV, then the 32 set-up clocks from it and a zero FSM,
// then the one keystream-mode clock whose output is discarded, which leaves s0 in slot
// kTurnStart. r = R1, R2, R3 after them.
template <class Fsm>
[[gnu::always_inline]] inline void setUp(std::uint32_t const k[4], std::uint32_t const iv[4], std::uint32_t (&s)[16],
                                         std::uint32_t r[3]) {
  loadRing(k, iv, s);
  std::uint32_t const zero[3] = {0, 0, 0};
  Fsm fsm(zero);
  sixteenInit(s, fsm, kTurn);
  sixteenInit(s, fsm, kTurn);
  clock<false>(s, 0, fsm);
  fsm.store(r);
}

// n keystream words to out from s0 in slot `at` and the FSM r; returns the slot of s0 after
// them. Whole turns go with constant slots when s0 is in slot kTurnStart; a run that does not
// fill a turn (f9's five words, a message's last words) goes clock by clock.
template <class Fsm>
[[gnu::always_inline]] inline unsigned draw(std::uint32_t (&s)[16], unsigned at, std::uint32_t r[3],
                                            std::uint32_t* __restrict out, std::size_t n) {
  Fsm fsm(r);
  if (at == kTurnStart) {
    for (; n >= 16; n -= 16, out += 16) sixteen(s, fsm, out, kTurn);
  }
  for (; n > 0; --n, at = (at + 1) & 15) *out++ = keystreamWord(s, at, fsm);
  fsm.store(r);
  return at;
}

// The same XORed into `words` big-endian message words (see Snow3g::xorKeystream).
template <class Fsm>
[[gnu::always_inline]] inline unsigned xorInto(std::uint32_t (&s)[16], unsigned at, std::uint32_t r[3],
                                               std::uint8_t const* in, std::uint8_t* out, std::size_t words) {
  Fsm fsm(r);
  if (at == kTurnStart) {
    for (; words >= 16; words -= 16, in += 64, out += 64) sixteenXor(s, fsm, in, out, kTurn);
  }
  for (; words > 0; --words, in += 4, out += 4, at = (at + 1) & 15) {
    detail::storeBe32(out, detail::loadBe32(in) ^ keystreamWord(s, at, fsm));
  }
  fsm.store(r);
  return at;
}

// An engine: the three runs compiled over one FSM.
struct EngineRuns {
  void (*setUp)(std::uint32_t const k[4], std::uint32_t const iv[4], std::uint32_t (&s)[16], std::uint32_t r[3]);
  unsigned (*draw)(std::uint32_t (&s)[16], unsigned at, std::uint32_t r[3], std::uint32_t* __restrict out,
                   std::size_t n);
  unsigned (*xorInto)(std::uint32_t (&s)[16], unsigned at, std::uint32_t r[3], std::uint8_t const* in,
                      std::uint8_t* out, std::size_t words);
  // setUp and then xorInto from the slot setUp leaves s0 in, as one run (nullptr: the two calls).
  unsigned (*setUpXor)(std::uint32_t const k[4], std::uint32_t const iv[4], std::uint32_t (&s)[16],
                       std::uint32_t r[3], std::uint8_t const* in, std::uint8_t* out, std::size_t words);
};

// `flatten` inlines each whole run into its entry point, so that the vector FSM is compiled
// with the instructions its entry point is given and nothing else is.
[[gnu::flatten]] void setUpTables(std::uint32_t const k[4], std::uint32_t const iv[4], std::uint32_t (&s)[16],
                                  std::uint32_t r[3]) {
  setUp<TableFsm>(k, iv, s, r);
}
[[gnu::flatten]] unsigned drawTables(std::uint32_t (&s)[16], unsigned at, std::uint32_t r[3],
                                     std::uint32_t* __restrict out, std::size_t n) {
  return draw<TableFsm>(s, at, r, out, n);
}
[[gnu::flatten]] unsigned xorIntoTables(std::uint32_t (&s)[16], unsigned at, std::uint32_t r[3],
                                        std::uint8_t const* in, std::uint8_t* out, std::size_t words) {
  return xorInto<TableFsm>(s, at, r, in, out, words);
}
constexpr EngineRuns kTablesRuns{setUpTables, drawTables, xorIntoTables, nullptr};

#if defined(__x86_64__)
[[gnu::flatten, gnu::target(SNOW3G_AES_ISA)]] void setUpAes(std::uint32_t const k[4], std::uint32_t const iv[4],
                                                              std::uint32_t (&s)[16], std::uint32_t r[3]) {
  setUp<AesFsm>(k, iv, s, r);
}
[[gnu::flatten, gnu::target(SNOW3G_AES_ISA)]] unsigned drawAes(std::uint32_t (&s)[16], unsigned at,
                                                                std::uint32_t r[3], std::uint32_t* __restrict out,
                                                                std::size_t n) {
  return draw<AesFsm>(s, at, r, out, n);
}
[[gnu::flatten, gnu::target(SNOW3G_AES_ISA)]] unsigned xorIntoAes(std::uint32_t (&s)[16], unsigned at,
                                                                   std::uint32_t r[3], std::uint8_t const* in,
                                                                   std::uint8_t* out, std::size_t words) {
  return xorInto<AesFsm>(s, at, r, in, out, words);
}
constexpr EngineRuns kAesRuns{setUpAes, drawAes, xorIntoAes, nullptr};

// ---- The third engine: the FSM as above, and keystream turns with the ring in vector
// registers, four words at a time on GFNI ----
//
// In keystream mode the ring takes no F: a clock's new word is alpha*s0 ^ s2 ^ alpha^-1*s11,
// and both multiplications are linear over GF(2): alpha*x = (x << 8) ^ MULalpha(top byte),
// alpha^-1*x = (x >> 8) ^ DIValpha(low byte), each byte of MULalpha and DIValpha the byte times
// a power of x in GF(2^8) mod 0xa9, an 8x8 bit matrix. A turn keeps the ring in four vector
// registers; four new words need s11..s14 at the latest, all in the ring already, so they are
// made at once: one byte permute gathers the top (or low) bytes of four words into four 64-bit
// lanes, one affine instruction applies a lane's matrix to its bytes, and a second permute puts
// the product bytes back into words. The four clocks' R1 and R2 are blended into one register
// each, so that F, z and the message's XOR are made four words at a time too; only the FSM goes
// clock by clock.

// c -> c * x^e in GF(2^8) mod x^8+x^7+x^5+x^3+1 as the matrix operand of gf2p8affineqb (the row
// of output bit i in byte 7 - i).
constexpr std::uint64_t alphaByteMatrix(unsigned e) {
  std::uint64_t m = 0;
  for (unsigned i = 0; i < 8; ++i) {
    std::uint64_t row = 0;
    for (unsigned j = 0; j < 8; ++j) {
      if ((mulXPow(static_cast<std::uint8_t>(1u << j), e, 0xa9) >> i) & 1) row |= std::uint64_t{1} << j;
    }
    m |= row << (8 * (7 - i));
  }
  return m;
}

// What gf2p8affineqb makes of byte c with matrix m (for the compile-time check below).
constexpr std::uint8_t applyByteMatrix(std::uint64_t m, std::uint8_t c) {
  unsigned out = 0;
  for (unsigned i = 0; i < 8; ++i) {
    unsigned const row = static_cast<unsigned>(m >> (8 * (7 - i))) & 0xff & c;
    unsigned parity = 0;
    for (unsigned b = 0; b < 8; ++b) parity ^= (row >> b) & 1;
    out |= parity << i;
  }
  return static_cast<std::uint8_t>(out);
}

// The constants of the ring's vector step, 64-byte aligned for whole-register loads.
struct alignas(64) GfniConstants {
  // Lanes 0-3: the matrices of MULalpha's bytes 0 (least significant) to 3; lanes 4-7 those of
  // DIValpha (the exponents of makeAlphaTable's bytes, least significant first).
  std::uint64_t matrices[8];
  // Bytes 0-31: gathers into each 64-bit lane q the top bytes of the four words in bytes 0-15
  // of the source (for MULalpha); bytes 32-63 the low bytes (for DIValpha).
  std::uint8_t gather[64];
  // Puts product byte i of word w (byte w of lane i) in byte i of word w.
  alignas(32) std::uint8_t scatter[32];
};

constexpr GfniConstants makeGfniConstants() {
  GfniConstants c{};
  constexpr unsigned exps[8] = {239, 48, 245, 23, 64, 6, 39, 16};
  for (unsigned q = 0; q < 8; ++q) c.matrices[q] = alphaByteMatrix(exps[q]);
  for (unsigned q = 0; q < 8; ++q) {
    for (unsigned b = 0; b < 8; ++b) {
      unsigned const word = b & 3;
      c.gather[8 * q + b] = static_cast<std::uint8_t>(q < 4 ? 4 * word + 3 : 4 * word);
    }
  }
  for (unsigned o = 0; o < 32; ++o) {
    unsigned const word = (o % 16) / 4, byte = o % 4;
    c.scatter[o] = static_cast<std::uint8_t>(8 * byte + word);
  }
  return c;
}

constexpr GfniConstants kGfni = makeGfniConstants();

constexpr bool matricesMatchTables() {
  for (unsigned c = 0; c < 256; ++c) {
    for (unsigned b = 0; b < 4; ++b) {
      auto const byte = static_cast<std::uint8_t>(c);
      if (applyByteMatrix(kGfni.matrices[b], byte) != static_cast<std::uint8_t>(kTables.mulAlpha[c] >> (8 * b))) {
        return false;
      }
      if (applyByteMatrix(kGfni.matrices[4 + b], byte) != static_cast<std::uint8_t>(kTables.divAlpha[c] >> (8 * b))) {
        return false;
      }
    }
  }
  return true;
}
static_assert(matricesMatchTables(), "the GFNI matrices are MULalpha and DIValpha");

// Byte i of the result is byte index[i] % 32 of v (the masked form: GCC's plain one reads an
// undefined register). On 32-byte registers: the 64-byte permute takes about four times as long.
[[gnu::target(SNOW3G_GFNI_ISA)]] inline __m256i permuteBytes(std::uint8_t const* index, __m256i v) {
  return _mm256_maskz_permutexvar_epi8(~__mmask32{0}, _mm256_load_si256(reinterpret_cast<__m256i const*>(index)), v);
}

// MULalpha of the top bytes (half 0) or DIValpha of the low bytes (half 1) of four words.
template <unsigned Half>
[[gnu::always_inline, gnu::target(SNOW3G_GFNI_ISA)]] inline __m128i byteProducts(__m128i words) {
  __m256i const bytes = permuteBytes(kGfni.gather + 32 * Half, _mm256_castsi128_si256(words));
  __m256i const products = _mm256_gf2p8affine_epi64_epi8(
      bytes, _mm256_load_si256(reinterpret_cast<__m256i const*>(kGfni.matrices + 4 * Half)), 0);
  return _mm256_castsi256_si128(permuteBytes(kGfni.scatter, products));
}

// alpha * a ^ b ^ alpha^-1 * d for four words at once. Cannot fail.
[[gnu::target(SNOW3G_GFNI_ISA)]] inline __m128i ringStep(__m128i a, __m128i b, __m128i d) {
  __m128i const down = _mm_ternarylogic_epi32(byteProducts<1>(d), _mm_srli_epi32(d, 8), b, 0x96);
  return _mm_ternarylogic_epi32(byteProducts<0>(a), _mm_slli_epi32(a, 8), down, 0x96);
}

// The ring as four vector registers: q[i] holds s_{4i}..s_{4i+3}.
struct VectorRing {
  __m128i q[4];
};

// Loads the ring with s0 in slot kTurnStart.
[[gnu::always_inline, gnu::target(SNOW3G_GFNI_ISA)]] inline VectorRing loadVectorRing(std::uint32_t const (&s)[16]) {
  static_assert(kTurnStart == 1, "the ring's vector load takes s0 from slot 1");
  auto const at = [&](unsigned i) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(s + i)); };
  return VectorRing{{at(1), at(5), at(9), _mm_alignr_epi8(at(0), at(12), 4)}};
}

[[gnu::always_inline, gnu::target(SNOW3G_GFNI_ISA)]] inline void storeVectorRing(VectorRing const& ring,
                                                                                 std::uint32_t (&s)[16]) {
  auto const to = [&](unsigned i, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(s + i), v); };
  to(1, ring.q[0]);
  to(5, ring.q[1]);
  to(9, ring.q[2]);
  to(12, _mm_alignr_epi8(ring.q[3], ring.q[2], 12));
  s[0] = static_cast<std::uint32_t>(_mm_extract_epi32(ring.q[3], 3));
}

// Four keystream clocks: returns z for them and moves the ring on by four words.
[[gnu::always_inline, gnu::target(SNOW3G_GFNI_ISA)]] inline __m128i fourKeystreamWords(VectorRing& ring,
                                                                                      AesFsm& fsm) {
  __m128i const* q = ring.q;
  __m128i const next = ringStep(q[0], _mm_alignr_epi8(q[1], q[0], 8), _mm_alignr_epi8(q[3], q[2], 12));
  __m128i const s5 = _mm_alignr_epi8(q[2], q[1], 4);
  __m128i r1 = fsm.r1, r2 = fsm.r2;
  fsm.stepEveryLane(_mm_shuffle_epi32(s5, 0x00));
  r1 = _mm_blend_epi32(r1, fsm.r1, 0x2), r2 = _mm_blend_epi32(r2, fsm.r2, 0x2);
  fsm.stepEveryLane(_mm_shuffle_epi32(s5, 0x55));
  r1 = _mm_blend_epi32(r1, fsm.r1, 0x4), r2 = _mm_blend_epi32(r2, fsm.r2, 0x4);
  fsm.stepEveryLane(_mm_shuffle_epi32(s5, 0xaa));
  r1 = _mm_blend_epi32(r1, fsm.r1, 0x8), r2 = _mm_blend_epi32(r2, fsm.r2, 0x8);
  fsm.stepEveryLane(_mm_shuffle_epi32(s5, 0xff));
  __m128i const s15 = _mm_alignr_epi8(next, q[3], 12);
  __m128i const z = _mm_ternarylogic_epi32(q[0], _mm_add_epi32(s15, r1), r2, 0x96);
  ring = VectorRing{{q[1], q[2], q[3], next}};
  return z;
}

// The keystream words as the message's big-endian bytes.
[[gnu::always_inline, gnu::target(SNOW3G_GFNI_ISA)]] inline __m128i bigEndianWords(__m128i z) {
  return _mm_shuffle_epi8(z, _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3));
}

// Whole turns while s0 is in slot kTurnStart, then the rest clock by clock as the AES engine.
[[gnu::flatten, gnu::target(SNOW3G_GFNI_ISA)]] unsigned drawGfni(std::uint32_t (&s)[16], unsigned at,
                                                                  std::uint32_t r[3], std::uint32_t* __restrict out,
                                                                  std::size_t n) {
  if (at == kTurnStart && n >= 16) {
    GfniFsm fsm(r);
    VectorRing ring = loadVectorRing(s);
    for (; n >= 16; n -= 16, out += 16) {
#pragma GCC unroll 4
      for (unsigned i = 0; i < 4; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), fourKeystreamWords(ring, fsm));
      }
    }
    storeVectorRing(ring, s);
    fsm.store(r);
  }
  return draw<GfniFsm>(s, at, r, out, n);
}

[[gnu::always_inline, gnu::target(SNOW3G_GFNI_ISA)]] inline unsigned xorIntoVector(
    std::uint32_t (&s)[16], unsigned at, std::uint32_t r[3], std::uint8_t const* in, std::uint8_t* out,
    std::size_t words) {
  if (at == kTurnStart && words >= 16) {
    GfniFsm fsm(r);
    VectorRing ring = loadVectorRing(s);
    for (; words >= 16; words -= 16, in += 64, out += 64) {
#pragma GCC unroll 4
      for (unsigned i = 0; i < 4; ++i) {
        __m128i const z = bigEndianWords(fourKeystreamWords(ring, fsm));
        __m128i const m = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + 16 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_xor_si128(m, z));
      }
    }
    storeVectorRing(ring, s);
    fsm.store(r);
  }
  return xorInto<GfniFsm>(s, at, r, in, out, words);
}

[[gnu::flatten, gnu::target(SNOW3G_GFNI_ISA)]] unsigned xorIntoGfni(std::uint32_t (&s)[16], unsigned at,
                                                                     std::uint32_t r[3], std::uint8_t const* in,
                                                                     std::uint8_t* out, std::size_t words) {
  return xorIntoVector(s, at, r, in, out, words);
}

// In one function the keystream's first turn starts from the set-up's registers, not from the
// ring and FSM words stored and loaded again.
[[gnu::flatten, gnu::target(SNOW3G_GFNI_ISA)]] unsigned setUpXorGfni(std::uint32_t const k[4],
                                                                      std::uint32_t const iv[4],
                                                                      std::uint32_t (&s)[16], std::uint32_t r[3],
                                                                      std::uint8_t const* in, std::uint8_t* out,
                                                                      std::size_t words) {
  setUp<GfniFsm>(k, iv, s, r);
  return xorIntoVector(s, kTurnStart, r, in, out, words);
}
// The set-up clocks as the AES engine's (with GfniFsm): there the ring takes F, and its alpha *
// s0 ^ s2 made four clocks ahead on GFNI was slower (its words come from the clocks just before).
[[gnu::flatten, gnu::target(SNOW3G_GFNI_ISA)]] void setUpGfni(std::uint32_t const k[4], std::uint32_t const iv[4],
                                                                std::uint32_t (&s)[16], std::uint32_t r[3]) {
  setUp<GfniFsm>(k, iv, s, r);
}
constexpr EngineRuns kGfniRuns{setUpGfni, drawGfni, xorIntoGfni, setUpXorGfni};

bool gfniSupported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
}

bool aesRoundSupported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("avx");
}
#else
constexpr EngineRuns kAesRuns = kTablesRuns;
constexpr EngineRuns kGfniRuns = kTablesRuns;
bool aesRoundSupported() { return false; }
bool gfniSupported() { return false; }
#endif

bool tablesSupported() { return true; }

// Every engine, the fastest last.
struct EngineRow {
  Snow3g::Engine engine;
  EngineRuns const* runs;
  bool (*supported)();
};
constexpr EngineRow kEngines[] = {{Snow3g::Engine::Tables, &kTablesRuns, tablesSupported},
                                  {Snow3g::Engine::AesRound, &kAesRuns, aesRoundSupported},
                                  {Snow3g::Engine::AesGfni, &kGfniRuns, gfniSupported}};
constexpr std::size_t kEngineCount = sizeof kEngines / sizeof kEngines[0];

// Which engines this processor runs, asked once.
bool engineSupported(std::size_t row) {
  static auto const supported = [] {
    std::array<bool, kEngineCount> has{};
    for (std::size_t i = 0; i < kEngineCount; ++i) has[i] = kEngines[i].supported();
    return has;
  }();
  return supported[row];
}

// The row of an engine (every enumerator has one).
std::size_t rowOf(Snow3g::Engine engine) {
  std::size_t i = 0;
  while (i + 1 < kEngineCount && kEngines[i].engine != engine) ++i;
  return i;
}

// The engine every generator uses: the fastest this processor runs, unless a test chose.
std::atomic<EngineRuns const*> gRuns{nullptr};

EngineRuns const& chooseRuns() {
  std::size_t row = kEngineCount - 1;
  while (row > 0 && !engineSupported(row)) --row;
  EngineRuns const* chosen = kEngines[row].runs;
  gRuns.store(chosen, std::memory_order_relaxed);
  return *chosen;
}

inline EngineRuns const& runs() {
  EngineRuns const* chosen = gRuns.load(std::memory_order_relaxed);
  return chosen != nullptr ? *chosen : chooseRuns();
}

}  // namespace

// The LFSR and FSM are worked on where they live (no working copy to write back and wipe):
// the runs take their output as not aliasing them.
Snow3g::Snow3g(std::uint32_t const k[4], std::uint32_t const iv[4]) : at_(kTurnStart) {
  runs().setUp(k, iv, s_, r_);
}

Snow3g::Snow3g(std::uint32_t const k[4], std::uint32_t const iv[4], std::uint8_t const* in, std::uint8_t* out,
               std::size_t words)
    : at_(kTurnStart) {
  EngineRuns const& run = runs();
  if (run.setUpXor != nullptr) {
    at_ = run.setUpXor(k, iv, s_, r_, in, out, words);
  } else {
    run.setUp(k, iv, s_, r_);
    at_ = run.xorInto(s_, at_, r_, in, out, words);
  }
}

Snow3g::~Snow3g() {
  wipeWords(s_, 16);
  wipeWords(r_, 3);
}

void Snow3g::keyWords(std::uint8_t const key[16], std::uint32_t k[4]) {
  for (int i = 0; i < 4; ++i) k[3 - i] = detail::loadBe32(key + 4 * i);
}

void Snow3g::generate(std::uint32_t* __restrict out, std::size_t n) { at_ = runs().draw(s_, at_, r_, out, n); }

void Snow3g::xorKeystream(std::uint8_t const* in, std::uint8_t* out, std::size_t words) {
  at_ = runs().xorInto(s_, at_, r_, in, out, words);
}

bool Snow3g::engineAvailable(Engine engine) { return engineSupported(rowOf(engine)); }

bool Snow3g::useEngine(Engine engine) {
  if (!engineAvailable(engine)) return false;
  gRuns.store(kEngines[rowOf(engine)].runs, std::memory_order_relaxed);
  return true;
}

Snow3g::Engine Snow3g::engine() {
  EngineRuns const* const current = &runs();
  for (EngineRow const& row : kEngines) {
    if (row.runs == current) return row.engine;
  }
  return Engine::Tables;
}

}  // namespace Crypto3gpp
