// The table of live UE contexts by UE index (RrcUserUeContexts.h).

#include <cstdint>
#include <mutex>

#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"

namespace StackRrcUser {
namespace {

struct Slot {
  bool live = false;
  UeState state = UeState::Free;
  std::uint8_t sent = 0;  // RrcSent bits
  bool wasHandingOut = false;  // re-establishing: it was handing out when it re-established
  std::uint16_t crnti = 0;
  std::uint8_t handInParts = 0;  // HandInPart bits of a UE handed in; 0 for a UE set up here
  bool secured = false;          // `security` is the last PDCP security it took
  SecurityChoice security;
  struct Reconf {
    bool taken = false;  // `fingerprint` is the last one taken
    std::uint64_t fingerprint = 0;
    std::uint8_t unconfirmed = 0;  // sent, their confirms not come
    bool answered = false;         // the last one's confirm came: `answer`
    ReconfAnswer answer;
    std::uint8_t repeats = 0;  // repeats of the last one awaiting its confirm
  } reconf[5];  // by ReconfKind - 1
};

Slot::Reconf& remembered(Slot& slot, ReconfKind kind) { return slot.reconf[static_cast<unsigned>(kind) - 1]; }

// `slot` moves to `next`: a re-establishment (a next one too) keeps whether its UE was handing
// out, and waits for its own RRCConnectionReestablishment.
void moveSlot(Slot& slot, UeState next) {
  if (next == UeState::ReEstablishing) {
    slot.wasHandingOut = slot.state == UeState::HandingOut || (slot.state == UeState::ReEstablishing && slot.wasHandingOut);
    slot.sent = static_cast<std::uint8_t>(slot.sent & ~static_cast<std::uint8_t>(RrcSent::ConnectionReestablishment));
  } else {
    slot.wasHandingOut = false;
  }
  slot.state = next;
}

// The same request as the last one `r` took: answered already, or its repeat counted.
ReconfRepeat repeatOf(Slot::Reconf& r, std::uint64_t fingerprint, ReconfAnswer& answer) {
  if (!r.taken || r.fingerprint != fingerprint) return ReconfRepeat::New;
  if (r.answered) {
    answer = r.answer;
    return ReconfRepeat::AnsweredAlready;
  }
  if (r.repeats < UINT8_MAX) ++r.repeats;
  return ReconfRepeat::AnswerPending;
}

Slot liveSlot(std::uint16_t crnti, std::uint8_t handInParts) {
  Slot slot;
  slot.live = true;
  slot.state = handInParts != 0 ? UeState::HandedIn : UeState::SettingUp;
  slot.crnti = crnti;
  slot.handInParts = handInParts;
  return slot;
}

unsigned liveIn(const Slot (&slots)[kUeContextSlots]) {
  unsigned n = 0;
  for (Slot const& slot : slots) n += slot.live ? 1u : 0u;
  return n;
}

struct EarlierKeys {
  bool taken = false;
  std::uint16_t crnti = 0;
  std::uint64_t keyPrint = 0;
};

struct Table {
  std::mutex lock;
  Slot slots[kUeContextSlots];
  std::uint16_t lostWithCore[kUeContextSlots] = {};  // C-RNTI of the UE a core's loss dropped (0: none)
  std::uint8_t lostHandIn[kUeContextSlots] = {};     // HandInPart bits of a UE handed in a core's loss dropped
  EarlierKeys earlier[kUeContextSlots];              // the security of the UE that held the index before
};

// A UE leaves `slot`: the security it took last is remembered as the index's earlier holder's.
void rememberEarlierKeys(Table& t, std::uint8_t ueIdx) {
  const Slot& slot = t.slots[ueIdx];
  if (slot.live) t.earlier[ueIdx] = EarlierKeys{slot.secured, slot.crnti, slot.security.keyPrint};
}

// A UE claims `ueIdx`: what a core's loss dropped there is forgotten.
void forgetLost(Table& t, std::uint8_t ueIdx) {
  t.lostWithCore[ueIdx] = 0;
  t.lostHandIn[ueIdx] = 0;
}

Table& table() {
  static Table t;
  return t;
}

}  // namespace

UeState ueStateAt(std::uint8_t ueIdx, std::uint16_t& crnti) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  const Slot& slot = t.slots[ueIdx];
  crnti = slot.live ? slot.crnti : t.lostWithCore[ueIdx];
  if (slot.live) return slot.state;
  return t.lostWithCore[ueIdx] != 0 || t.lostHandIn[ueIdx] != 0 ? UeState::LostWithCore : UeState::Free;
}

bool lastSecurity(std::uint8_t ueIdx, SecurityChoice& choice) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  const Slot& slot = t.slots[ueIdx];
  if (!slot.live || !slot.secured) return false;
  choice = slot.security;
  return true;
}

void securityTaken(std::uint8_t ueIdx, const SecurityChoice& choice) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot& slot = t.slots[ueIdx];
  if (!slot.live) return;
  slot.secured = true;
  slot.security = choice;
}

bool moveUeState(std::uint8_t ueIdx, unsigned from, UeState next) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot& slot = t.slots[ueIdx];
  if (!slot.live || (from & (1u << static_cast<unsigned>(slot.state))) == 0) return false;
  moveSlot(slot, next);
  return true;
}

bool wasHandingOut(std::uint8_t ueIdx) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  const Slot& slot = t.slots[ueIdx];
  return slot.live && slot.state == UeState::ReEstablishing && slot.wasHandingOut;
}

bool markRrcSent(std::uint8_t ueIdx, RrcSent message) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot& slot = t.slots[ueIdx];
  const auto bit = static_cast<std::uint8_t>(message);
  if (!slot.live || (slot.sent & bit) != 0) return false;
  slot.sent = static_cast<std::uint8_t>(slot.sent | bit);
  return true;
}

bool rrcSent(std::uint8_t ueIdx, RrcSent message) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  const Slot& slot = t.slots[ueIdx];
  return slot.live && (slot.sent & static_cast<std::uint8_t>(message)) != 0;
}

bool crntiHeldElsewhere(std::uint16_t crnti, std::uint8_t ueIdx, std::uint8_t& holderIdx) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  for (unsigned i = 0; i < kUeContextSlots; ++i) {
    if (i == ueIdx || !t.slots[i].live || t.slots[i].crnti != crnti) continue;
    holderIdx = static_cast<std::uint8_t>(i);
    return true;
  }
  return false;
}

bool claimUeContext(std::uint8_t ueIdx, std::uint16_t crnti, std::uint16_t& owner) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot& slot = t.slots[ueIdx];
  if (slot.live) {
    owner = slot.crnti;
    return false;
  }
  slot = liveSlot(crnti, 0);
  forgetLost(t, ueIdx);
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
  if (!slot.live && t.lostHandIn[ueIdx] != 0 && (t.lostHandIn[ueIdx] & bit) == 0) {
    // The part still on its way of a UE handed in that was reported lost with its core: set
    // up, it would hold the index, and the firmware or upcore an entity, for a UE nobody serves.
    holder = UeContext{t.lostWithCore[ueIdx], true};
    return HandInClaim::LostWithCore;
  }
  if (liveIn(t.slots) >= limit) return HandInClaim::CellFull;  // as a new UE's set-up: the limit first
  if (slot.live) return slot.handInParts == 0 ? HandInClaim::HeldByConnected : HandInClaim::Repeated;
  slot = liveSlot(crnti, bit);
  forgetLost(t, ueIdx);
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

bool handInHasPart(std::uint8_t ueIdx, HandInPart part) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  const Slot& slot = t.slots[ueIdx];
  return slot.live && (slot.handInParts & static_cast<std::uint8_t>(part)) != 0;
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
  rememberEarlierKeys(t, ueIdx);
  t.slots[ueIdx] = Slot{};
}

bool earlierHoldersKey(std::uint8_t ueIdx, std::uint64_t keyPrint, std::uint16_t& crnti) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  const EarlierKeys& e = t.earlier[ueIdx];
  if (!e.taken || e.keyPrint != keyPrint) return false;
  crnti = e.crnti;
  return true;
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
  Slot& slot = t.slots[ueIdx];
  if (!slot.live) return;
  slot.crnti = newCrnti;
  if (slot.state != UeState::ReEstablishing) moveSlot(slot, UeState::ReEstablishing);
  for (auto& r : slot.reconf) r = Slot::Reconf{};  // re-established: its bearers are configured anew
}

ReconfRepeat takeReconfiguration(std::uint8_t ueIdx, ReconfKind kind, std::uint64_t fingerprint, ReconfAnswer& answer) {
  if (kind == ReconfKind::None) return ReconfRepeat::New;
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot& slot = t.slots[ueIdx];
  if (!slot.live) return ReconfRepeat::New;
  Slot::Reconf& r = remembered(slot, kind);
  const ReconfRepeat repeat = repeatOf(r, fingerprint, answer);
  if (repeat != ReconfRepeat::New) return repeat;
  const std::uint8_t unconfirmed = r.unconfirmed;
  r = Slot::Reconf{};
  r.taken = true;
  r.fingerprint = fingerprint;
  r.unconfirmed = static_cast<std::uint8_t>(unconfirmed < UINT8_MAX ? unconfirmed + 1 : unconfirmed);
  return ReconfRepeat::New;
}

ReconfRepeat repeatOfLastTaken(std::uint8_t ueIdx, ReconfKind kind, std::uint64_t fingerprint, ReconfAnswer& answer) {
  if (kind == ReconfKind::None) return ReconfRepeat::New;
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot& slot = t.slots[ueIdx];
  return slot.live ? repeatOf(remembered(slot, kind), fingerprint, answer) : ReconfRepeat::New;
}

void forgetReconfiguration(std::uint8_t ueIdx, ReconfKind kind, std::uint64_t fingerprint) {
  if (kind == ReconfKind::None) return;
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot::Reconf& r = remembered(t.slots[ueIdx], kind);
  if (!r.taken || r.fingerprint != fingerprint) return;
  r.taken = false;
  if (r.unconfirmed > 0) --r.unconfirmed;
}

unsigned reconfigurationConfirmed(std::uint8_t ueIdx, ReconfKind kind, const ReconfAnswer& answer) {
  if (kind == ReconfKind::None) return 0;
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot& slot = t.slots[ueIdx];
  if (!slot.live) return 0;
  Slot::Reconf& r = remembered(slot, kind);
  if (r.unconfirmed > 0) --r.unconfirmed;
  if (r.unconfirmed > 0 || !r.taken || r.answered) return 0;
  r.answered = true;
  r.answer = answer;
  const unsigned repeats = r.repeats;
  r.repeats = 0;
  return repeats;
}

unsigned dropAllUeContexts(LostUe (&lost)[kUeContextSlots]) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  unsigned n = 0;
  for (unsigned i = 0; i < kUeContextSlots; ++i) {
    if (!t.slots[i].live) continue;
    lost[n++] = LostUe{static_cast<std::uint8_t>(i), t.slots[i].crnti, t.slots[i].handInParts};
    rememberEarlierKeys(t, static_cast<std::uint8_t>(i));
    t.slots[i] = Slot{};
  }
  return n;
}

unsigned liveUeContexts() {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  return liveIn(t.slots);
}

void markLostWithCore(std::uint8_t ueIdx, std::uint16_t crnti, std::uint8_t handInParts) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (t.slots[ueIdx].live) return;
  t.lostWithCore[ueIdx] = crnti;
  t.lostHandIn[ueIdx] = handInParts;
}

bool wentWithLostCore(std::uint8_t ueIdx, std::uint16_t crnti) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  return !t.slots[ueIdx].live && crnti != 0 && t.lostWithCore[ueIdx] == crnti;
}

}  // namespace StackRrcUser
