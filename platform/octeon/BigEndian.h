#pragma once
// Big-endian accessors for shared memory. The target is big-endian and every multi-byte
// field that another core or process reads (ring and slot headers, stack records,
// statistics blocks, allocator tables, stored addresses) is written and read through these,
// never through a native struct laid over the bytes. None of them assumes alignment.
//
// The *Acquire / *Release forms are for words that hand data over between processes (ring
// indices, flags): the load is ordered before later reads, the store after earlier writes.

#include <atomic>
#include <cstdint>
#include <cstring>

namespace octeon {

inline std::uint16_t loadBe16(const void* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap16(v);
}
inline std::uint32_t loadBe32(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap32(v);
}
inline std::uint64_t loadBe64(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}
inline void storeBe16(void* p, std::uint16_t v) {
  v = __builtin_bswap16(v);
  std::memcpy(p, &v, sizeof v);
}
inline void storeBe32(void* p, std::uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}
inline void storeBe64(void* p, std::uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

// Acquire load of a 32-bit big-endian word shared with another process. An aligned word is
// read with one atomic load; an unaligned one (blocks carved without alignment) with a
// plain copy followed by an acquire fence.
inline std::uint32_t loadBe32Acquire(const void* p) {
  if ((reinterpret_cast<std::uintptr_t>(p) & 3u) == 0) {
    return __builtin_bswap32(__atomic_load_n(static_cast<const std::uint32_t*>(p), __ATOMIC_ACQUIRE));
  }
  std::uint32_t v = loadBe32(p);
  std::atomic_thread_fence(std::memory_order_acquire);
  return v;
}

// Release store of a 32-bit big-endian word: every earlier write is visible before it.
inline void storeBe32Release(void* p, std::uint32_t v) {
  if ((reinterpret_cast<std::uintptr_t>(p) & 3u) == 0) {
    __atomic_store_n(static_cast<std::uint32_t*>(p), __builtin_bswap32(v), __ATOMIC_RELEASE);
    return;
  }
  std::atomic_thread_fence(std::memory_order_release);
  storeBe32(p, v);
}

// Atomic compare-and-swap of an aligned 32-bit big-endian word between processes. Returns
// true when the word held `expected` and now holds `desired`.
inline bool casBe32(void* p, std::uint32_t expected, std::uint32_t desired) {
  std::uint32_t e = __builtin_bswap32(expected);
  return __atomic_compare_exchange_n(static_cast<std::uint32_t*>(p), &e, __builtin_bswap32(desired), false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// The OCTEON write barrier (SYNCW): earlier stores become visible to other cores before
// later ones.
inline void syncw() { std::atomic_thread_fence(std::memory_order_release); }
// Full barrier (SYNC).
inline void sync() { std::atomic_thread_fence(std::memory_order_seq_cst); }

}  // namespace octeon
