// The DSP image CRC: the shift register the DSP side runs, fed bit 0 first, against a
// literal model of its stages and taps; it is not zlib's CRC-32.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "application/stacks/cavium/dsploader/DspCrc.h"

namespace {

// The register as 32 stages r[0..31] with tap flags of x^0..x^32, stepped one bit at a time.
std::uint32_t stagedCrc(const std::vector<std::uint32_t>& words) {
  static const int kTaps[] = {0, 1, 2, 4, 5, 7, 8, 10, 11, 12, 16, 22, 23, 26, 32};
  int t[33] = {};
  for (int tap : kTaps) t[tap] = 1;
  int r[32] = {};
  for (std::uint32_t word : words) {
    for (int bit = 0; bit < 32; ++bit) {
      int f = static_cast<int>((word >> bit) & 1u) ^ r[0];
      for (int j = 0; j <= 30; ++j) r[j] = r[j + 1] ^ (t[j + 1] & f);
      r[31] = f;
    }
  }
  std::uint32_t value = 0;
  for (int j = 0; j < 32; ++j) value |= static_cast<std::uint32_t>(r[j]) << j;
  return value;
}

TEST(DspImageCrc, MatchesTheStagedShiftRegisterOnRandomImages) {
  std::mt19937 random(23);
  for (std::size_t length : {0u, 1u, 2u, 7u, 100u, 4096u}) {
    std::vector<std::uint32_t> words(length);
    for (auto& w : words) w = random();
    EXPECT_EQ(calcDspImageCrc(words.data(), words.size()), stagedCrc(words)) << length;
  }
}

TEST(DspImageCrc, KnownValues) {
  const std::uint32_t one = 1;
  // Bit 0 set feeds back once, then 31 zero bits shift the taps down.
  EXPECT_EQ(calcDspImageCrc(&one, 1), stagedCrc({1}));
  EXPECT_EQ(calcDspImageCrc(nullptr, 0), 0u);
  const std::uint32_t zeros[4] = {};
  EXPECT_EQ(calcDspImageCrc(zeros, 4), 0u);  // no inversion: zeros stay zero
}

TEST(DspImageCrc, IsNotZlibCrc32) {
  const std::uint32_t words[3] = {0x12345678u, 0xDEADBEEFu, 0x00000001u};
  unsigned char bytes[12];
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<unsigned char>(words[i] >> (8 * b));
  }
  EXPECT_NE(calcDspImageCrc(words, 3), static_cast<std::uint32_t>(crc32(0, bytes, 12)));
  EXPECT_NE(calcDspImageCrc(words, 3), ~static_cast<std::uint32_t>(crc32(0, bytes, 12)));
}

}  // namespace
