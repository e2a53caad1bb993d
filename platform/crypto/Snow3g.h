#pragma once
// SNOW 3G, the word-oriented stream cipher under 128-EEA1 and 128-EIA1.
//
// The generator is loaded with a 128-bit key and a 128-bit initialisation vector, each as four
// 32-bit words, and then yields 32-bit keystream words. Word numbering follows the cipher's own
// definition: key word k[3] is the first (most significant) 32 bits of the 16 key bytes, k[0]
// the last; iv[3] is loaded where the cipher's IV3 goes, iv[0] where IV0 goes.

#include <cstddef>
#include <cstdint>

namespace Crypto3gpp {

class Snow3g {
 public:
  // Runs the 32 initialisation clocks and the one discarded clock, so that the next
  // generate() call starts with the first keystream word z1. Cannot fail.
  Snow3g(std::uint32_t const k[4], std::uint32_t const iv[4]);
  // The same, then XORs the first `words` keystream words into the message as xorKeystream(in,
  // out, words) does, in one run (the keystream starts from the set-up's registers). Cannot fail.
  Snow3g(std::uint32_t const k[4], std::uint32_t const iv[4], std::uint8_t const* in, std::uint8_t* out,
         std::size_t words);
  // Wipes the state.
  ~Snow3g();
  Snow3g(Snow3g const&) = delete;
  Snow3g& operator=(Snow3g const&) = delete;

  // Writes the next n keystream words to out[0..n-1], which must not overlap this generator.
  // Cannot fail.
  void generate(std::uint32_t* __restrict out, std::size_t n);

  // XORs the next `words` keystream words into as many big-endian 32-bit words of a message:
  // bytes out[4i..4i+3] = in[4i..4i+3] ^ z (z's most significant byte first). `in` may equal
  // `out`; otherwise they must not overlap each other or this generator. Cannot fail.
  void xorKeystream(std::uint8_t const* in, std::uint8_t* out, std::size_t words);

  // Loads the four key words from 16 key bytes (first byte most significant), as both
  // 3GPP modes of use do.
  static void keyWords(std::uint8_t const key[16], std::uint32_t k[4]);

  // How the generator is computed; every engine gives the same keystream. Tables runs on any
  // processor; AesRound keeps the FSM in vector registers, computes S1 with one AES round and
  // needs the AES and AVX instructions; AesGfni has AesRound's FSM and makes the LFSR's
  // multiplications by alpha and its inverse four words at a time with GFNI (keystream turns
  // wholly in vector registers), and needs AES, AVX2, BMI2, AVX-512 (F, BW, VL, VBMI) and GFNI.
  enum class Engine { Tables, AesRound, AesGfni };
  // True when this processor can run the engine. Cannot fail.
  static bool engineAvailable(Engine engine);
  // Makes every generator use the engine from then on (by default the fastest available:
  // AesGfni, else AesRound, else Tables); returns false, changing nothing, for an engine not
  // available. For tests and benchmarks that compare the engines; a generator may change engine
  // between calls, but switching while other threads cipher is not meant.
  static bool useEngine(Engine engine);
  // The engine in use. Cannot fail.
  static Engine engine();

 private:
  // The LFSR words s0..s15 are s_[(at_ + j) % 16]: each clock writes the new s15 into the slot
  // of the s0 it replaces, so sixteen clocks end with every word in place again. Runs of
  // sixteen from the slot where the set-up leaves s0 go with constant slots.
  std::uint32_t s_[16];
  std::uint32_t r_[3];  // R1, R2, R3
  unsigned at_;         // the slot of s0
};

}  // namespace Crypto3gpp
