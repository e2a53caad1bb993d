#pragma once
// Core mailboxes. On the target a peer raises bits in a core's mailbox-set register and the
// kernel hands them to the waiting program. Here each core's mailbox is a 32-bit word in
// the arena: raising ORs bits into it and wakes waiters through a futex; taking exchanges
// it with 0. Works across processes that share the arena.

#include <cstdint>

namespace octeon {

inline constexpr unsigned kMailboxCores = 16;
// CIU mailbox-set register of core 0; core n's is 8 bytes further per core.
inline constexpr std::uint64_t kCiuMboxSet0 = 0x8001070000000600ull;

// ORs `bits` into the mailbox of `core` and wakes its waiters. Does nothing for a core out
// of range or without an arena. Never blocks.
void mailboxRaise(unsigned core, std::uint32_t bits);

// Takes (and clears) the raised bits of `core`, waiting for up to `timeoutMs` milliseconds
// when none are raised (negative: without limit). Returns the bits, or 0 on time-out.
// Returns 0 at once without an arena or for a core out of range.
std::uint32_t mailboxTake(unsigned core, int timeoutMs);

// The bits now raised, without taking them.
std::uint32_t mailboxPeek(unsigned core);

}  // namespace octeon
