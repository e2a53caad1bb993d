// The compile-time signal index finds, for every one of the 65,536 identifiers, the row a
// search from the top of the table finds: the first row naming it, or none.

#include <gtest/gtest.h>

#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/SignalIndex.h"

namespace {

using Cavium::SignalIndex;
using Cavium::signalPages;

struct Row {
  std::uint16_t sigId;
  int tag;
};

template <std::size_t N>
const Row* searchFromTheTop(const Row (&rows)[N], std::uint16_t sigId) {
  for (const Row& r : rows) {
    if (r.sigId == sigId) return &r;
  }
  return nullptr;
}

// Repeated identifiers (adjacent and far apart), both ends of the range, both ends of a page,
// neighbours of rows, and rows sharing a low byte across pages.
constexpr Row kRows[] = {
    {0x3001, 0}, {0x0000, 1}, {0xFFFF, 2}, {0x3001, 3}, {0x30FF, 4}, {0x3100, 5}, {0x7001, 6},
    {0x0001, 7}, {0xFF00, 8}, {0x7001, 9}, {0x0101, 10}, {0x4001, 11}, {0x5001, 12}, {0x0000, 13},
};
constexpr auto kIndex = SignalIndex<signalPages(kRows)>::of(kRows);
static_assert(signalPages(kRows) == 8, "pages 00 01 30 31 40 50 70 FF, each counted once");
static_assert(Cavium::indexFindsEveryRow(kIndex, kRows));
static_assert(kIndex.find(kRows, 0x3001) == &kRows[0] && kIndex.find(kRows, 0x3002) == nullptr);

constexpr Row kOneRow[] = {{0x1234, 0}};
constexpr auto kOneRowIndex = SignalIndex<signalPages(kOneRow)>::of(kOneRow);

TEST(SignalIndex, FindsTheRowASearchFromTheTopFindsForEveryIdentifier) {
  for (unsigned id = 0; id <= 0xFFFF; ++id) {
    const auto sigId = static_cast<std::uint16_t>(id);
    ASSERT_EQ(searchFromTheTop(kRows, sigId), kIndex.find(kRows, sigId)) << std::hex << id;
    ASSERT_EQ(searchFromTheTop(kOneRow, sigId), kOneRowIndex.find(kOneRow, sigId)) << std::hex << id;
  }
}

TEST(SignalIndex, TheFirstOfRepeatedRowsWins) {
  EXPECT_EQ(0, kIndex.find(kRows, 0x3001)->tag);
  EXPECT_EQ(6, kIndex.find(kRows, 0x7001)->tag);
  EXPECT_EQ(1, kIndex.find(kRows, 0x0000)->tag);
}

}  // namespace
