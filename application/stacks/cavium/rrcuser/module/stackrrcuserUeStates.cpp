// The admission's table, state x request (RrcUserUeStates.h).

#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"

#include <cstdio>

#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

constexpr unsigned bit(UeState s) { return 1u << static_cast<unsigned>(s); }
constexpr unsigned kAny = 0xFFu;
constexpr unsigned kLive = bit(UeState::SettingUp) | bit(UeState::Secured) | bit(UeState::Whole) |
                           bit(UeState::Releasing) | bit(UeState::HandedIn) | bit(UeState::ReEstablishing);
constexpr unsigned kPastSecurity = bit(UeState::Secured) | bit(UeState::Whole) | bit(UeState::ReEstablishing);

// What a row does to the state: keep it, or move to `next`.
constexpr bool kKeep = false;

// One row: for `request` on an index in one of `states`, `verdict`; a request carried out moves
// the index to `next` when `moves`. `why` ends the line of a refusal or a repeat. The first row
// that matches answers; the last row of each request takes every state.
// `once`: an RRC message the context sends its UE once; sent already, the request is a repeat.
struct Row {
  UeRequest request;
  unsigned states;
  Verdict verdict;
  bool moves;
  UeState next;
  const char* why;
  std::uint8_t once = 0;
};
constexpr auto kSetupOnce = static_cast<std::uint8_t>(RrcSent::ConnectionSetup);
constexpr auto kCommandOnce = static_cast<std::uint8_t>(RrcSent::SecurityModeCommand);

// Read it as the README's table: a request not listed for a state is carried out as before.
constexpr Row kRows[] = {
    // A PDCP set-up for a UE past its security would have upcore release the live entity as a
    // stale one (the UE's uplink dead); the same one delivered again before that is answered
    // as the first (the lower-layer request engine's memory of the last one taken).
    {UeRequest::PdcpSetup, kPastSecurity | bit(UeState::Releasing), Verdict::Refused, kKeep, UeState::Free,
     "its UE is past its PDCP set-up"},
    {UeRequest::PdcpSetup, kAny, Verdict::CarriedOut, kKeep, UeState::Free, ""},
    // The RRCConnectionSetup and the SecurityModeCommand go to a UE once per context: a UE that
    // gets either again fails its connection while the cell keeps it counted connected.
    {UeRequest::ConnectionSetup, kLive & ~(bit(UeState::SettingUp) | bit(UeState::HandedIn)), Verdict::Repeat, kKeep,
     UeState::Free, "its UE is past its connection set-up"},
    {UeRequest::ConnectionSetup, kAny, Verdict::CarriedOut, kKeep, UeState::Free, "", kSetupOnce},
    {UeRequest::SecurityModeCommand, kPastSecurity | bit(UeState::Releasing), Verdict::Repeat, kKeep, UeState::Free,
     "its UE is past its security mode command"},
    {UeRequest::SecurityModeCommand, kAny, Verdict::CarriedOut, kKeep, UeState::Free, "", kCommandOnce},
    // A release begun: the PDCP release and the lower layers' follow.
    {UeRequest::ConnectionRelease, kLive, Verdict::CarriedOut, true, UeState::Releasing, ""},
    {UeRequest::ConnectionRelease, kAny, Verdict::CarriedOut, kKeep, UeState::Free, ""},
    {UeRequest::LowerRelease, kLive, Verdict::CarriedOut, true, UeState::Releasing, ""},
    {UeRequest::LowerRelease, kAny, Verdict::CarriedOut, kKeep, UeState::Free, ""},
    {UeRequest::CellRelease, kLive, Verdict::CarriedOut, true, UeState::Releasing, ""},
    {UeRequest::CellRelease, kAny, Verdict::CarriedOut, kKeep, UeState::Free, ""},
    // A PDCP release names the index alone: for a secured or whole UE none of whose releases
    // has begun it is a late, repeated or stray one, and would leave that UE counted connected
    // and dead both ways.
    {UeRequest::PdcpRelease, bit(UeState::Secured) | bit(UeState::Whole), Verdict::Refused, kKeep, UeState::Free,
     "none of its releases has begun"},
    {UeRequest::PdcpRelease, kAny, Verdict::CarriedOut, kKeep, UeState::Free, ""},
    // A re-establishment of an index that holds no UE would confirm lower layers nobody has; of
    // a UE under release, it would rename the index so that the release on its way is refused
    // and nothing frees the index again.
    {UeRequest::ReEstablishment, bit(UeState::Free) | bit(UeState::LostWithCore), Verdict::Refused, kKeep,
     UeState::Free, "the index holds no UE"},
    {UeRequest::ReEstablishment, bit(UeState::Releasing), Verdict::Refused, kKeep, UeState::Free,
     "its UE is under release"},
    {UeRequest::ReEstablishment, kAny, Verdict::CarriedOut, true, UeState::ReEstablishing, ""},
};

const Row& rowFor(UeRequest request, UeState state) {
  for (const Row& row : kRows) {
    if (row.request == request && (row.states & bit(state)) != 0) return row;
  }
  return kRows[sizeof kRows / sizeof kRows[0] - 1];  // unreachable: each request ends with kAny
}

// The words that name the UE in a line: "C-RNTI N" or "no C-RNTI yet".
void holderWords(char (&out)[32], std::uint16_t crnti) {
  if (crnti != 0) {
    std::snprintf(out, sizeof out, "C-RNTI %u", crnti);
  } else {
    std::snprintf(out, sizeof out, "no C-RNTI");
  }
}

}  // namespace

const char* ueStateName(UeState state) {
  switch (state) {
    case UeState::Free: return "free";
    case UeState::SettingUp: return "setting up";
    case UeState::Secured: return "secured";
    case UeState::Whole: return "whole";
    case UeState::Releasing: return "releasing";
    case UeState::HandedIn: return "handed in";
    case UeState::ReEstablishing: return "re-establishing";
    case UeState::LostWithCore: return "lost with a core";
  }
  return "unknown";
}

Verdict admitUeRequest(const char* name, UeRequest request, std::uint8_t ueIdx, std::uint16_t crnti) {
  std::uint16_t holder = 0;
  const UeState state = ueStateAt(ueIdx, holder);
  const Row& row = rowFor(request, state);
  char who[32];
  holderWords(who, holder);
  Verdict verdict = row.verdict;
  const char* why = row.why;
  if (verdict == Verdict::CarriedOut && row.once != 0 && rrcSent(ueIdx, static_cast<RrcSent>(row.once))) {
    verdict = Verdict::Repeat;
    why = "it was sent to its UE already";
  }
  switch (verdict) {
    case Verdict::CarriedOut:
      if (row.moves) (void)moveUeState(ueIdx, bit(state), row.next);
      break;
    case Verdict::Repeat:
      ENB_LOG_AS(name, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
                 "%s: UE index %u (%s) is %s: %s, not sent to the UE again", name, ueIdx, who, ueStateName(state), why);
      break;
    case Verdict::Refused:
      if (crnti != 0) {
        ENB_LOG_ERROR_AS(name, kLog, "%s: UE index %u (%s) is %s: %s, refused for C-RNTI %u", name, ueIdx, who,
                         ueStateName(state), row.why, crnti);
      } else {
        ENB_LOG_ERROR_AS(name, kLog, "%s: UE index %u (%s) is %s: %s, refused", name, ueIdx, who, ueStateName(state),
                         row.why);
      }
      break;
  }
  return verdict;
}

void ueEvent(std::uint8_t ueIdx, UeEvent event) {
  switch (event) {
    case UeEvent::SecurityModeComplete:
      (void)moveUeState(ueIdx, bit(UeState::SettingUp), UeState::Secured);
      return;
    case UeEvent::ReconfigurationComplete:
      (void)moveUeState(ueIdx, bit(UeState::Secured) | bit(UeState::HandedIn), UeState::Whole);
      return;
    case UeEvent::ReestablishmentComplete:
      (void)moveUeState(ueIdx, bit(UeState::ReEstablishing), UeState::Whole);
      return;
  }
}

}  // namespace StackRrcUser
