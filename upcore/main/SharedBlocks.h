#pragma once
// What every shared format of upcore is built on: stored addresses, 64-bit hand-over words,
// the find-or-create rule of the named blocks, and big-endian counter blocks.
//
// Addresses stored in shared memory are arena addresses (valid in every process that maps
// the arena, see platform/octeon/Arena.h), written as big-endian 64-bit words.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/octeon/BigEndian.h"

namespace upcore {

using octeon::loadBe16;
using octeon::loadBe32;
using octeon::loadBe64;
using octeon::storeBe16;
using octeon::storeBe32;
using octeon::storeBe64;

inline unsigned char* toPtr(std::uint64_t address) { return reinterpret_cast<unsigned char*>(address); }
inline std::uint64_t toAddr(const void* p) { return reinterpret_cast<std::uint64_t>(p); }

// A stored address read with acquire order / written with release order (the hand-over of a
// node or buffer between a producer and a consumer on another core). Alignment not assumed.
inline std::uint64_t loadAddrAcquire(const void* p) {
  std::uint64_t v = loadBe64(p);
  std::atomic_thread_fence(std::memory_order_acquire);
  return v;
}
inline void storeAddrRelease(void* p, std::uint64_t v) {
  std::atomic_thread_fence(std::memory_order_release);
  storeBe64(p, v);
}

// The named block `name`: found when it exists (its contents kept: blocks survive a restart
// of upcore), otherwise allocated with `size` bytes, alignment 8, after the boot-memory trace
// line naming `traceFile` and `function`. Arena memory reads as zero when new; `zeroFill`
// clears it again for the blocks the program zero-fills explicitly. Sets *created when given.
// Null when the block neither exists nor can be allocated, and when the block found holds
// fewer than `size` bytes (the line "<name> holds N bytes, M needed: not used", as cellcore
// refuses such a block): its layout would run into the next block. Thread-safe.
unsigned char* findOrCreateBlock(const char* name, std::uint64_t size, bool zeroFill, const char* traceFile,
                                 const char* function, int line, bool* created = nullptr);

// The block `name` when it exists and holds at least `size` bytes (the layout read from it),
// else null (too small: with the line above, rate-limited).
unsigned char* findBlock(const char* name, std::uint64_t size);

// A block of big-endian 32-bit counters at byte offsets (statistics shared with cellcore).
// Every add is atomic, so counters that two threads touch lose nothing. Offsets must be
// multiples of 4 and below Bytes. Thread-safe.
template <std::size_t Bytes>
class BeCounters {
 public:
  static_assert(Bytes % 4 == 0, "whole words");
  void add(std::size_t offset, std::uint32_t n) {
    auto* word = reinterpret_cast<std::uint32_t*>(bytes_ + offset);
    std::uint32_t old = __atomic_load_n(word, __ATOMIC_RELAXED);
    while (!__atomic_compare_exchange_n(word, &old, __builtin_bswap32(__builtin_bswap32(old) + n), true,
                                        __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
  }
  void set(std::size_t offset, std::uint32_t v) {
    __atomic_store_n(reinterpret_cast<std::uint32_t*>(bytes_ + offset), __builtin_bswap32(v), __ATOMIC_RELAXED);
  }
  std::uint32_t get(std::size_t offset) const {
    return __builtin_bswap32(__atomic_load_n(reinterpret_cast<const std::uint32_t*>(bytes_ + offset), __ATOMIC_RELAXED));
  }
  // Word-by-word copy of `n` bytes from `offset` (each word read whole).
  void copyOut(std::size_t offset, std::size_t n, unsigned char* to) const {
    for (std::size_t i = 0; i < n; i += 4) {
      std::uint32_t w = __atomic_load_n(reinterpret_cast<const std::uint32_t*>(bytes_ + offset + i), __ATOMIC_RELAXED);
      std::memcpy(to + i, &w, 4);
    }
  }
  void clear(std::size_t offset, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 4) set(offset + i, 0);
  }
  static constexpr std::size_t size() { return Bytes; }

 private:
  alignas(8) unsigned char bytes_[Bytes] = {};
};

}  // namespace upcore
