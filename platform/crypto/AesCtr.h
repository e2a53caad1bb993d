#pragma once
// AES-128 counter mode in one pass with the processor's AES instructions: the 128-EEA2
// keystream is made, enciphered and XORed into the data in registers, eight blocks at a time,
// or sixteen, two to a register, where the processor has the 256-bit AES instructions (VAES):
// a 1,500-byte PDU then takes about a third less time.
// Not for callers of the unit (Eea2Eia2.cpp uses it when aesInstructions() is true).

#include <cstddef>
#include <cstdint>

namespace Crypto3gpp {
namespace detail {

// The eleven round keys of one AES-128 key.
struct alignas(16) AesRoundKeys {
  std::uint8_t bytes[11][16];
};

// True when this processor has the AES instructions (and SSE4.1). Checked once.
bool aesInstructions();

// The key schedule of `key` (16 bytes). Call only when aesInstructions() is true. Can't fail.
void expandKey(std::uint8_t const* key, AesRoundKeys& out);

// out = in ^ keystream over n bytes (in == out allowed), where block b of the keystream is
// AES(upper | b as a big-endian 64-bit number): the 128-EEA2 counter block, whose lower half
// starts at 0 and never carries into the upper half for a message of at most 2^32 bits.
// `upperWord` holds the eight bytes of the upper half in memory order (as memcpy would load
// them). Call only when aesInstructions() is true. Can't fail.
void ctrXor(AesRoundKeys const& keys, std::uint64_t upperWord, std::uint8_t const* in, std::uint8_t* out, std::size_t n);

}  // namespace detail
}  // namespace Crypto3gpp
