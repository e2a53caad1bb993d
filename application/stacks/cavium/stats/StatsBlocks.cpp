/*
 * Turns four shared-block bytes into a float and back, passing the bit pattern through a 32-bit
 * integer.
 */
#include "application/stacks/cavium/stats/StatsBlocks.h"

#include <cstring>

#include "platform/octeon/BigEndian.h"

namespace L2Stats::Blocks {

float loadFloatBe(const unsigned char* p) {
  std::uint32_t bits = octeon::loadBe32(p);
  float value;
  // Copying avoids an aliasing violation and converts nothing: bits 0x3F800000 become 1.0.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void storeFloatBe(unsigned char* p, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  octeon::storeBe32(p, bits);
}

}  // namespace L2Stats::Blocks
