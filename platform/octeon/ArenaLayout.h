#pragma once
// Byte layout of the arena's first pages (all fields big-endian). Private to this folder.

#include <cstdint>

namespace octeon::layout {

inline constexpr std::size_t kMagic = 0;       // u32 "OCTA" once initialised
inline constexpr std::size_t kVersion = 4;     // u32
inline constexpr std::size_t kSize = 8;        // u64 arena size
inline constexpr std::size_t kBump = 16;       // u64 offset of the first free byte
inline constexpr std::size_t kLock = 24;       // u32 owner process id, 0 when free
inline constexpr std::size_t kNamedCount = 28; // u32 directory entries in use
inline constexpr std::size_t kMailboxes = 64;  // 16 x u32, one per core
inline constexpr std::size_t kDirectory = 4096;
inline constexpr std::size_t kDescriptorSize = 144;  // u64 base, u64 size, name[128]
inline constexpr std::size_t kDataStart = 128 * 1024;

inline constexpr std::uint32_t kMagicValue = 0x4F435441u;
inline constexpr std::uint32_t kVersionValue = 1;

}  // namespace octeon::layout
