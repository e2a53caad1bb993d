#pragma once
// Byte layout of the SON shared blocks, shared with the layer-2 scheduler firmware (and its
// simulator): names and sizes of the blocks and the offsets of their fields. ShmSon.h says
// what each field means.

#include <cstddef>
#include <cstdint>

namespace Cavium {

namespace Son {
inline constexpr const char* kCqiBlock = "CAV_SON_CQI_ALL_UES";
inline constexpr const char* kMaskBlock = "CAV_SON_SUB_MASK";
inline constexpr const char* kAlgoBlock = "CAV_ALGO_STATS_SHM";
inline constexpr std::uint64_t kCqiBlockBytes = 4822, kMaskBlockBytes = 21, kAlgoBlockBytes = 1970200;
inline constexpr unsigned kCqiEntries = 66, kCqiEntryBytes = 69, kUes = 64;
inline constexpr std::size_t kCqiFirst = 4, kThroughputFirst = 4558;
inline constexpr std::size_t kEntryFlag = 0, kEntryCrnti = 8, kEntryRi = 10, kEntryCount = 13, kEntryWideband = 17,
                             kEntrySubbands = 19, kEntrySubbandRoom = 50;
inline constexpr std::size_t kMaskBitmap = 0, kMaskCount = 4, kMaskUpdate = 8, kMaskLast = 9;
}  // namespace Son

}  // namespace Cavium
