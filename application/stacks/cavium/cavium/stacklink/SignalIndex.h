#pragma once
// A constant-time lookup from a 16-bit signal identifier to the row of a constant table that
// names it, built by the compiler from the table itself: two loads (the page of the
// identifier's high byte, then the row of its low byte in that page) in place of a search
// through the rows. The ring routers find every received signal this way.
//
//   constexpr Route kRoutes[] = {{0x3001, ...}, {0x7001, ...}};
//   constexpr auto kIndex = SignalIndex<signalPages(kRoutes)>::of(kRoutes);
//   const Route* route = kIndex.find(kRoutes, sigId);
//
// Where several rows name the same identifier the first one is found, as a search from the
// top would. An index may have several variants, each holding only the rows a predicate lets
// in (the trace's two GTP layouts, the routers' two rings). A table may have up to 254 rows; an index takes 256
// bytes per distinct high byte and variant, plus 256 and the empty page.

#include <cstddef>
#include <cstdint>

namespace Cavium {

// The number of distinct high bytes among the rows' `sigId` members: the pages an index of
// the table needs. Can't fail.
template <class Row, std::size_t N>
constexpr std::size_t signalPages(const Row (&rows)[N]) {
  std::size_t pages = 0;
  for (std::size_t i = 0; i < N; ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < i; ++j) seen = seen || (rows[j].sigId >> 8) == (rows[i].sigId >> 8);
    pages += seen ? 0 : 1;
  }
  return pages;
}

template <std::size_t Pages, std::size_t Variants = 1>
class SignalIndex {
  static_assert(Pages < 255, "a page number must fit a byte, 0 being the empty page");

 public:
  // The index of `rows` (whose `sigId` is a std::uint16_t); `Pages` must be at least
  // signalPages(rows). Meant for constant expressions; can't fail.
  template <class Row, std::size_t N>
  static constexpr SignalIndex of(const Row (&rows)[N]) {
    return of(rows, [](const Row&, std::size_t) { return true; });
  }
  // As `of`, variant v holding the rows for which fits(row, v) is true.
  template <class Row, std::size_t N, class Fits>
  static constexpr SignalIndex of(const Row (&rows)[N], Fits fits) {
    static_assert(N < 255, "a row number must fit a byte, 0 meaning no row");
    SignalIndex index{};
    std::size_t pagesUsed = 0;
    for (std::size_t i = 0; i < N; ++i) {
      const unsigned high = rows[i].sigId >> 8;
      const unsigned low = rows[i].sigId & 0xFFu;
      if (index.pageOf_[high] == 0) index.pageOf_[high] = static_cast<std::uint8_t>(++pagesUsed);
      for (std::size_t v = 0; v < Variants; ++v) {
        std::uint8_t& entry = index.rowOf_[index.pageOf_[high]][v][low];
        if (entry == 0 && fits(rows[i], v)) entry = static_cast<std::uint8_t>(i + 1);  // the first row wins
      }
    }
    return index;
  }

  // 1 + the number of the first row naming `sigId` in `variant` (below Variants), or 0 when
  // no row does. Can't fail.
  constexpr std::size_t entry(std::uint16_t sigId, std::size_t variant = 0) const {
    return rowOf_[pageOf_[sigId >> 8]][variant][sigId & 0xFFu];
  }

  // The first row of `rows` (the table the index was made of) naming `sigId` in `variant`
  // (below Variants); null when no row does. Can't fail.
  template <class Row, std::size_t N>
  constexpr const Row* find(const Row (&rows)[N], std::uint16_t sigId, std::size_t variant = 0) const {
    const std::size_t row = entry(sigId, variant);
    return row == 0 ? nullptr : &rows[row - 1];
  }

 private:
  // Page 0 is empty: a high byte no row has reads a row of nothing, without a branch.
  std::uint8_t pageOf_[256] = {};
  std::uint8_t rowOf_[Pages + 1][Variants][256] = {};
};

// True when `index` finds every row of `rows` whose identifier no earlier row has, and the
// earlier row for one that repeats. For a compile-time check beside each index.
template <class Index, class Row, std::size_t N>
constexpr bool indexFindsEveryRow(const Index& index, const Row (&rows)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    std::size_t first = i;
    for (std::size_t j = i; j-- > 0;) first = rows[j].sigId == rows[i].sigId ? j : first;
    if (index.find(rows, rows[i].sigId) != &rows[first]) return false;
  }
  return true;
}

}  // namespace Cavium
