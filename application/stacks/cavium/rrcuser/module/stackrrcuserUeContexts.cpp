// The table of live UE contexts by UE index (RrcUserUeContexts.h).

#include <mutex>

#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"

namespace StackRrcUser {
namespace {

struct Slot {
  bool live = false;
  std::uint16_t crnti = 0;
};

struct Table {
  std::mutex lock;
  Slot slots[kUeContextSlots];
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

bool claimUeContext(std::uint8_t ueIdx, std::uint16_t crnti, std::uint16_t& owner) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot& slot = t.slots[ueIdx];
  if (slot.live) {
    owner = slot.crnti;
    return false;
  }
  slot = Slot{true, crnti};
  return true;
}

void releaseUeContext(std::uint8_t ueIdx) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  t.slots[ueIdx] = Slot{};
}

bool ueContextOwner(std::uint8_t ueIdx, std::uint16_t& crnti) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (!t.slots[ueIdx].live) return false;
  crnti = t.slots[ueIdx].crnti;
  return true;
}

void renameUeContext(std::uint8_t ueIdx, std::uint16_t newCrnti) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (t.slots[ueIdx].live) t.slots[ueIdx].crnti = newCrnti;
}

unsigned dropAllUeContexts(LostUe (&lost)[kUeContextSlots]) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  unsigned n = 0;
  for (unsigned i = 0; i < kUeContextSlots; ++i) {
    if (!t.slots[i].live) continue;
    lost[n++] = LostUe{static_cast<std::uint8_t>(i), t.slots[i].crnti};
    t.slots[i] = Slot{};
  }
  return n;
}

unsigned liveUeContexts() {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  unsigned n = 0;
  for (Slot const& slot : t.slots) n += slot.live ? 1u : 0u;
  return n;
}

}  // namespace StackRrcUser
