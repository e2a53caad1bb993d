/*
 * Routes register access to the installed bus, or to a default one built on first use.
 */
#include "platform/octeon/CsrBus.h"

#include <atomic>

#include "platform/octeon/Mailbox.h"

namespace octeon {
namespace {
std::atomic<CsrBus*> gBus{nullptr};

ArenaCsrBus& defaultBus() {
  static ArenaCsrBus bus;
  return bus;
}
}  // namespace

std::uint64_t ArenaCsrBus::read(std::uint64_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = registers_.find(address);
  return it == registers_.end() ? 0 : it->second;
}

void ArenaCsrBus::write(std::uint64_t address, std::uint64_t value) {
  // Offset 24 raises mailbox 3 with the low 32 bits of the value; offset 4 is no multiple of 8 and
  // is stored as a plain register. Raises are not stored, so reading those addresses gives 0.
  if (address >= kCiuMboxSet0 && address < kCiuMboxSet0 + 8 * kMailboxCores && (address - kCiuMboxSet0) % 8 == 0) {
    mailboxRaise(static_cast<unsigned>((address - kCiuMboxSet0) / 8), static_cast<std::uint32_t>(value));
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  registers_[address] = value;
}

void setCsrBus(CsrBus* bus) { gBus.store(bus, std::memory_order_release); }

CsrBus& csrBus() {
  CsrBus* bus = gBus.load(std::memory_order_acquire);
  return bus != nullptr ? *bus : defaultBus();
}

}  // namespace octeon
