#pragma once
// The two layer-2 statistics blocks shared by cellcore (core 0), the user plane (core 1) and
// the layer-2/PHY firmware (core 2): names, sizes, the offsets cellcore reads (sector 0;
// packed, big-endian, some fields unaligned) and the state-word handshakes. The firmware
// simulator fills the blocks through the same table.
//
// State words (u32 at 0 and 4 of "ENB_STATS_SHM"): cellcore writes the requests and 0, the
// answering core only its answer. Collection: core 1 1 -> 2, then core 2 1 -> 2 and 4 -> 5;
// reset: 8 -> 0 on each. Answers are polled: up to kPollCount reads, kPollMicros apart.

#include <cstddef>
#include <cstdint>

namespace L2Stats::Blocks {

inline constexpr const char* kStatsName = "ENB_STATS_SHM";
inline constexpr const char* kPerfName = "ENB_PERF_STATS_SHM";
inline constexpr std::size_t kStatsBytes = 1970200;
inline constexpr std::size_t kPerfBytes = 720;
inline constexpr unsigned kAlignment = 8;

// "ENB_STATS_SHM"
inline constexpr std::size_t kCore1State = 0;
inline constexpr std::size_t kCore2State = 4;
inline constexpr std::size_t kSectorValue = 25921;       // u32, unaligned
inline constexpr std::size_t kDlUeBase = 1931188;        // slot i: + 244 i
inline constexpr std::size_t kDlUeStride = 244;
inline constexpr std::size_t kDlUeThroughput = 0;        // u32
inline constexpr std::size_t kDlUeBler = 4;              // float32
inline constexpr std::size_t kDlAreaValue = 1947288;     // u32
inline constexpr std::size_t kSectorCounters = 1947312;  // counter k: + 8 k, u32
inline constexpr std::size_t kSectorCounterStride = 8;
inline constexpr unsigned kSectorCounterCount = 15;
inline constexpr std::size_t kUlUeBase = 1947504;        // slot i: + 336 i
inline constexpr std::size_t kUlUeStride = 336;
inline constexpr std::size_t kUlUeCrnti = 0;             // u16, 0 = no UE
inline constexpr std::size_t kUlUeThroughput = 4;        // u32
inline constexpr std::size_t kUlUeBler = 8;              // float32
inline constexpr std::size_t kUlAreaValue = 1969680;     // u32
inline constexpr unsigned kUeSlots = 64;

// "ENB_PERF_STATS_SHM"
inline constexpr std::size_t kPerfWord0 = 0;
inline constexpr std::size_t kPerfValues = 340;          // 4 x u64, unaligned

// State-word values.
inline constexpr std::uint32_t kIdle = 0;
inline constexpr std::uint32_t kCollect = 1;
inline constexpr std::uint32_t kCollected = 2;
inline constexpr std::uint32_t kCollectSecond = 4;
inline constexpr std::uint32_t kCollectedSecond = 5;
inline constexpr std::uint32_t kReset = 8;

// "CORE1_START_SHM": the user plane's start count (u32 at 0), written by the user plane only:
// one more at each start (0 skipped), once its queues in the shared blocks are its own again
// and before it answers anything. A new count in a collection round is a new user-plane
// process, however fast it came back: it holds none of the UEs the one before held.
inline constexpr const char* kCore1StartName = "CORE1_START_SHM";
inline constexpr std::size_t kCore1StartBytes = 8;
inline constexpr std::size_t kCore1StartCount = 0;

inline constexpr unsigned kPollCount = 50;
inline constexpr unsigned kPollMicros = 1000;

inline constexpr std::size_t dlUe(unsigned slot) { return kDlUeBase + kDlUeStride * slot; }
inline constexpr std::size_t ulUe(unsigned slot) { return kUlUeBase + kUlUeStride * slot; }
static_assert(kUlAreaValue + 4 <= kStatsBytes && ulUe(kUeSlots - 1) + kUlUeBler + 4 <= kUlAreaValue);
static_assert(kPerfValues + 32 <= kPerfBytes);

// The block error ratios: IEEE 754 single precision, big-endian, unaligned.
float loadFloatBe(const unsigned char* p);
void storeFloatBe(unsigned char* p, float value);

}  // namespace L2Stats::Blocks
