#pragma once
// The CRC the DSP side checks a loaded instruction memory with: a 32-stage shift register
// fed with each word's bits from bit 0 up, tapped by the CRC-32 (IEEE 802.3) generator
// coefficients of x^1..x^32, starting from 0 and without final inversion. This is NOT
// zlib's CRC-32 (reflected 0xEDB88320 with pre- and post-inversion); the expected value in
// every instruction-memory file is computed this way.

#include <cstddef>
#include <cstdint>

// The CRC of `count` words. Can't fail; 0 for no words.
std::uint32_t calcDspImageCrc(const std::uint32_t* words, std::size_t count);
