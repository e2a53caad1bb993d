#include "platform/octeon/Mailbox.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <ctime>

#include "platform/octeon/Arena.h"
#include "platform/octeon/ArenaLayout.h"

namespace octeon {
namespace {

// The mailbox word of `core`, or null. The word holds the raised bits big-endian.
std::uint32_t* word(unsigned core) {
  if (core >= kMailboxCores || !ensureArena()) return nullptr;
  return reinterpret_cast<std::uint32_t*>(arenaBase() + layout::kMailboxes + 4 * core);
}

long futex(std::uint32_t* address, int op, std::uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, address, op, value, timeout, nullptr, 0);
}

}  // namespace

void mailboxRaise(unsigned core, std::uint32_t bits) {
  std::uint32_t* w = word(core);
  if (w == nullptr || bits == 0) return;
  __atomic_fetch_or(w, __builtin_bswap32(bits), __ATOMIC_ACQ_REL);
  futex(w, FUTEX_WAKE, INT_MAX, nullptr);
}

std::uint32_t mailboxTake(unsigned core, int timeoutMs) {
  std::uint32_t* w = word(core);
  if (w == nullptr) return 0;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    std::uint32_t v = __atomic_exchange_n(w, 0u, __ATOMIC_ACQ_REL);
    if (v != 0) return __builtin_bswap32(v);
    if (timeoutMs < 0) {
      futex(w, FUTEX_WAIT, 0, nullptr);
      continue;
    }
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    futex(w, FUTEX_WAIT, 0, &ts);
  }
}

std::uint32_t mailboxPeek(unsigned core) {
  std::uint32_t* w = word(core);
  return w == nullptr ? 0 : __builtin_bswap32(__atomic_load_n(w, __ATOMIC_ACQUIRE));
}

}  // namespace octeon
