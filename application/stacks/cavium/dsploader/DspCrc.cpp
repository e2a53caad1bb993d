#include "application/stacks/cavium/dsploader/DspCrc.h"

namespace {
// Bit j (0..30) is the tap of x^(j+1) of the CRC-32 generator; bit 31 is x^32, where the
// feedback bit itself enters the register.
constexpr std::uint32_t kFeedbackMask = 0x82608EDBu;
}  // namespace

std::uint32_t calcDspImageCrc(const std::uint32_t* words, std::size_t count) {
  std::uint32_t reg = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t word = words[i];
    for (int bit = 0; bit < 32; ++bit) {
      std::uint32_t feedback = ((word >> bit) ^ reg) & 1u;
      reg = (reg >> 1) ^ (feedback != 0 ? kFeedbackMask : 0u);
    }
  }
  return reg;
}
