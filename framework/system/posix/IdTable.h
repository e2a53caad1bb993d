#pragma once
// Helpers shared by the identifier-addressed tables of the system layer (threads, mutexes,
// conditions, queues, lists). Each entry carries an atomic state:
//   ENTRY_FREE    - may be claimed by the next create;
//   ENTRY_CLAIMED - taken by a create that is still setting it up, or by a destroy that is
//                   tearing it down: neither free nor usable;
//   ENTRY_READY   - set up; operations accept its identifier.
// A create claims the lowest free entry; the identifier becomes valid only once the entry is
// marked ready, so no other thread ever sees a half-built entry.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace SysPosix {

enum EntryState_e : std::uint8_t {
  ENTRY_FREE = 0,
  ENTRY_READY = 1,
  ENTRY_CLAIMED = 2,
};

using EntryState = std::atomic<std::uint8_t>;

// Claims the lowest free entry (state FREE -> CLAIMED) and returns its index, or 0xFFFF when
// every entry is taken. Safe against concurrent claims.
template <class Entry, std::size_t N>
std::uint16_t claimLowestFree(Entry (&table)[N]) {
  static_assert(N < 0xFFFF, "identifiers are 16-bit and 0xFFFF means none");
  for (std::size_t i = 0; i < N; ++i) {
    std::uint8_t expected = ENTRY_FREE;
    if (table[i].state.compare_exchange_strong(expected, ENTRY_CLAIMED, std::memory_order_acq_rel)) {
      return static_cast<std::uint16_t>(i);
    }
  }
  return 0xFFFF;
}

// True when `id` names a ready entry of the table.
template <class Entry, std::size_t N>
bool isReady(Entry (&table)[N], std::uint16_t id) {
  return id < N && table[id].state.load(std::memory_order_acquire) == ENTRY_READY;
}

// Marks a set-up entry usable (publishes everything written to it before).
template <class Entry>
void markReady(Entry& entry) {
  entry.state.store(ENTRY_READY, std::memory_order_release);
}

// Takes a ready entry out of use before tearing it down; false when it was not ready.
template <class Entry>
bool retire(Entry& entry) {
  std::uint8_t expected = ENTRY_READY;
  return entry.state.compare_exchange_strong(expected, ENTRY_CLAIMED, std::memory_order_acq_rel);
}

// Gives an entry back to the next create.
template <class Entry>
void markFree(Entry& entry) {
  entry.state.store(ENTRY_FREE, std::memory_order_release);
}

}  // namespace SysPosix
