#pragma once
// One table of everything that depends on a bearer's QCI: where its queues lie in the per-UE
// areas of the downlink and uplink blocks, how deep the downlink queue is, whether the QCI
// has room for two bearers, and the PDCP storage limits (one rule for every QCI: the data
// path admits while fewer than depth - 4 SDUs are stored; store and confirm release limits
// are the depth itself).

#include <cstdint>

namespace upcore {

struct QciGeometry {
  std::uint8_t qci;            // 1..9; 0 stands for the SRBs
  std::uint32_t dlOffset[2];   // downlink SDU queue in the UE area of DL_SDU_RQ_ALL_UES
  std::uint32_t dlDepth;       // elements (a power of two)
  std::uint32_t ulOffset[2];   // uplink PDU queue in the UE area of UL_PDU_RQ_ALL_UES
  bool twoBearers;             // QCI 1, 5, 9: a second area, each with an in-use byte
};

inline constexpr std::uint32_t kDlUeAreaBytes = 239686;
inline constexpr std::uint32_t kDlBlockBytes = 15339904;
inline constexpr std::uint32_t kUlUeAreaBytes = 402198;
inline constexpr std::uint32_t kUlBlockBytes = 25740672;
inline constexpr std::uint32_t kUlQueueBytes = 28728;
inline constexpr std::uint32_t kDlSrbOffset[2] = {0, 224};
inline constexpr std::uint32_t kUlSrbOffset[2] = {0, 28728};
inline constexpr std::uint32_t kSrbDlDepth = 8;

// Index = QCI.
inline constexpr QciGeometry kQciTable[10] = {
    {0, {0, 0}, 8, {0, 0}, false},
    {1, {448, 174331}, 32, {57456, 316011}, true},
    {2, {1177, 0}, 512, {86185, 0}, false},
    {3, {76611, 0}, 32, {172371, 0}, false},
    {4, {77339, 0}, 1024, {201099, 0}, false},
    {5, {11985, 175060}, 1024, {114913, 344740}, true},
    {6, {98899, 0}, 1024, {229827, 0}, false},
    {7, {120459, 0}, 512, {258555, 0}, false},
    {8, {131267, 0}, 2048, {287283, 0}, false},
    {9, {33546, 196621}, 2048, {143642, 373469}, true},
};

constexpr bool validQci(unsigned qci) { return qci >= 1 && qci <= 9; }
constexpr std::uint32_t dlQueueBytes(std::uint32_t depth) { return 56 + 21 * depth; }

// PDCP storage limits of a QCI (0 outside 1..9: nothing is stored or released).
constexpr std::uint32_t storagePathLimit(unsigned qci) { return validQci(qci) ? kQciTable[qci].dlDepth - 4 : 0; }
constexpr std::uint32_t storageLimit(unsigned qci) { return validQci(qci) ? kQciTable[qci].dlDepth : 0; }

// Checks of the table against the block sizes.
static_assert(kQciTable[9].dlOffset[1] + dlQueueBytes(2048) + 1 == kDlUeAreaBytes, "DL area ends with QCI 9");
static_assert(kQciTable[9].ulOffset[1] + kUlQueueBytes + 1 == kUlUeAreaBytes, "UL area ends with QCI 9");
static_assert(64ull * kDlUeAreaBytes == kDlBlockBytes, "DL block");
static_assert(64ull * kUlUeAreaBytes == kUlBlockBytes, "UL block");
static_assert(kQciTable[1].dlOffset[0] + dlQueueBytes(32) + 1 == kQciTable[2].dlOffset[0], "QCI 1 then 2");
static_assert(kQciTable[8].dlOffset[0] + dlQueueBytes(2048) == kQciTable[1].dlOffset[1], "QCI 8 then second 1");

}  // namespace upcore
