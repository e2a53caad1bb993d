// The table of live UE contexts by UE index (RrcUserUeContexts.h).

#include <mutex>

#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"

namespace StackRrcUser {
namespace {

struct Slot {
  bool live = false;
  std::uint16_t crnti = 0;
  std::uint8_t handInParts = 0;  // HandInPart bits of a UE handed in; 0 for a UE set up here
};

unsigned liveIn(const Slot (&slots)[kUeContextSlots]) {
  unsigned n = 0;
  for (Slot const& slot : slots) n += slot.live ? 1u : 0u;
  return n;
}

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
  slot = Slot{true, crnti, 0};
  return true;
}

HandInClaim claimHandIn(std::uint8_t ueIdx, HandInPart part, std::uint16_t crnti, unsigned limit, UeContext& holder) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot& slot = t.slots[ueIdx];
  const auto bit = static_cast<std::uint8_t>(part);
  holder = UeContext{slot.crnti, slot.handInParts != 0};
  if (slot.live && slot.handInParts != 0 && (slot.handInParts & bit) == 0) {  // the hand-in's other part
    slot.handInParts = static_cast<std::uint8_t>(slot.handInParts | bit);
    if (crnti != 0) slot.crnti = crnti;
    return HandInClaim::Claimed;
  }
  if (liveIn(t.slots) >= limit) return HandInClaim::CellFull;  // as a new UE's set-up: the limit first
  if (slot.live) return slot.handInParts == 0 ? HandInClaim::HeldByConnected : HandInClaim::Repeated;
  slot = Slot{true, crnti, bit};
  return HandInClaim::Claimed;
}

void dropHandInPart(std::uint8_t ueIdx, HandInPart part) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot& slot = t.slots[ueIdx];
  if (!slot.live || slot.handInParts == 0) return;  // not a hand-in's (released, or another UE's since)
  slot.handInParts = static_cast<std::uint8_t>(slot.handInParts & ~static_cast<std::uint8_t>(part));
  if (slot.handInParts == 0) slot = Slot{};
}

bool ueContextAt(std::uint8_t ueIdx, UeContext& context) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  const Slot& slot = t.slots[ueIdx];
  if (!slot.live) return false;
  context = UeContext{slot.crnti, slot.handInParts != 0};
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
  return liveIn(t.slots);
}

}  // namespace StackRrcUser
