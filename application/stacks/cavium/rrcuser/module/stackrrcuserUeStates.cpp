// The admission's table, state x request (RrcUserUeStates.h).

#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"

#include <cstdio>

#include "application/stacks/cavium/rrcuser/module/RrcUserAdmission.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

constexpr unsigned bit(UeState s) { return 1u << static_cast<unsigned>(s); }
constexpr unsigned kAny = (1u << kUeStates) - 1;
constexpr unsigned kFree = bit(UeState::Free), kLost = bit(UeState::LostWithCore);
constexpr unsigned kSettingUp = bit(UeState::SettingUp), kSecured = bit(UeState::Secured), kWhole = bit(UeState::Whole);
constexpr unsigned kReleasing = bit(UeState::Releasing), kHandedIn = bit(UeState::HandedIn);
constexpr unsigned kReEst = bit(UeState::ReEstablishing), kHandingOut = bit(UeState::HandingOut);
constexpr unsigned kNoUe = kFree | kLost;
constexpr unsigned kLive = kAny & ~kNoUe;
// A UE connected here: set up, secured, whole, re-establishing or being handed out.
constexpr unsigned kConnected = kSettingUp | kSecured | kWhole | kReEst | kHandingOut;
constexpr unsigned kPastSecurity = kSecured | kWhole | kReEst | kHandingOut;
static_assert(kUeStates <= 16, "a row's states are bits of an unsigned");

// What a row does: carry the request out (and move the index to `next` when `moves`), answer
// it as a repeat, or refuse it with its `why` ("the index is in use" line when `why` is null).
struct Row {
  UeRequest request;
  unsigned states;
  Verdict verdict;
  const char* why = "";
  bool moves = false;
  UeState next = UeState::Free;
  std::uint8_t once = 0;  // an RRC message the context sends its UE once: sent already, a repeat
  // What the row carries out only once it holds; else the request is refused with `why`.
  enum class Needs : std::uint8_t { Nothing, ReestablishmentSent, WasHandingOut } needs = Needs::Nothing;
};
using Needs = Row::Needs;
constexpr const char* kReEstablishing = "its UE is re-establishing";
constexpr auto kSetupOnce = static_cast<std::uint8_t>(RrcSent::ConnectionSetup);
constexpr auto kCommandOnce = static_cast<std::uint8_t>(RrcSent::SecurityModeCommand);
constexpr const char* kInUse = nullptr;
constexpr const char* kNotTaken = "not taken in this state";

using R = UeRequest;
constexpr Verdict kDo = Verdict::CarriedOut, kRepeat = Verdict::Repeat, kRefuse = Verdict::Refused;

// Read it as the README's table. A request in a state none of its rows lists is refused.
constexpr Row kRows[] = {
    // A set-up claims a free index (the rule of a new UE then admits it); onto a live one it
    // would configure the new UE over the one there.
    {R::LowerSetup, kNoUe, kDo},
    {R::LowerSetup, kLive, kRefuse, kInUse},
    // The PDCP set-up follows its UE's lower layers: for an index no set-up claimed it would
    // leave upcore an entity nobody releases; for a UE past its security upcore would release
    // the live entity as a stale one; a UE handed in has its PDCP from its handover set-up.
    {R::PdcpSetup, kSettingUp, kDo},
    {R::PdcpSetup, kPastSecurity | kReleasing, kRefuse, "its UE is past its PDCP set-up"},
    {R::PdcpSetup, kHandedIn, kRefuse, "its UE was handed in with its PDCP"},
    {R::PdcpSetup, kFree, kRefuse, "no set-up claimed the index"},
    // The RRCConnectionSetup and the SecurityModeCommand go to a UE once per context: a UE that
    // gets either again fails its connection while the cell keeps it counted connected.
    {R::ConnectionSetup, kSettingUp, kDo, "", false, UeState::Free, kSetupOnce},
    {R::ConnectionSetup, kPastSecurity | kReleasing, kRepeat, "its UE is past its connection set-up"},
    {R::SecurityModeCommand, kSettingUp | kHandedIn, kDo, "", false, UeState::Free, kCommandOnce},
    {R::SecurityModeCommand, kPastSecurity | kReleasing, kRepeat, "its UE is past its security mode command"},
    // A release begun: the PDCP release and the lower layers' follow (the guard ends what
    // does not follow).
    {R::ConnectionRelease, kLive, kDo, "", true, UeState::Releasing},
    {R::LowerRelease, kLive, kDo, "", true, UeState::Releasing},
    {R::LowerRelease, kNoUe, kDo},
    {R::CellRelease, kLive, kDo, "", true, UeState::Releasing},
    {R::CellRelease, kNoUe, kDo},
    // A PDCP release names the index alone: for a UE none of whose releases has begun it is a
    // late, repeated or stray one, and would leave that UE counted connected and dead both ways.
    {R::PdcpRelease, kSecured | kWhole | kHandingOut | kHandedIn, kRefuse, "none of its releases has begun"},
    {R::PdcpRelease, kNoUe | kSettingUp | kReleasing | kReEst, kDo},
    // A re-establishment of an index that holds no UE would confirm lower layers nobody has; of
    // a UE under release, it would rename the index so that the release on its way is refused.
    {R::ReEstablishment, kConnected | kHandedIn, kDo, "", true, UeState::ReEstablishing},
    {R::ReEstablishment, kNoUe, kRefuse, "the index holds no UE"},
    {R::ReEstablishment, kReleasing, kRefuse, "its UE is under release"},
    {R::RlcReEstablishment, kConnected | kHandedIn, kDo},
    // The PDCP re-establishment resets the UE's COUNTs: only after its lower layers' one.
    {R::PdcpReEstablishment, kReEst, kDo},
    {R::PdcpReEstablishment, kLive, kRefuse, "its lower layers were not re-established"},
    {R::ConnectionReestablishment, kReEst, kDo},
    {R::ConnectionReestablishment, kLive, kRefuse, "its lower layers were not re-established"},
    // A re-establishing UE resumes SRB1 with its RRCConnectionReestablishment: what goes to it
    // before fails its re-establishment (the guard then releases it); refused, the sender sends
    // it again.
    {R::NasTransfer, kReEst, kDo, kReEstablishing, false, UeState::Free, 0, Needs::ReestablishmentSent},
    {R::NasTransfer, kLive, kDo},
    // The PDCP security: the security rule of the request then says what a secured UE takes.
    {R::PdcpSecurity, kLive, kDo},
    {R::ConnectionReconfiguration, kReEst, kDo, kReEstablishing, false, UeState::Free, 0, Needs::ReestablishmentSent},
    {R::ConnectionReconfiguration, kConnected | kHandedIn, kDo},
    {R::ConnectionReconfiguration, kReleasing, kRefuse, "its UE is under release"},
    {R::CapabilityEnquiry, kReEst, kDo, kReEstablishing, false, UeState::Free, 0, Needs::ReestablishmentSent},
    {R::CapabilityEnquiry, kConnected | kHandedIn, kDo},
    {R::CapabilityEnquiry, kReleasing, kRefuse, "its UE is under release"},
    {R::LowerReconfiguration, kLive, kDo},
    {R::PdcpReconfiguration, kLive, kDo},
    // Handing out: the command or the MAC's preparation; the source's SN enquiry and
    // forwarding switch only then (upcore holds the UE's downlink for the forwarding).
    {R::HandoverCommand, kSecured | kWhole | kHandingOut, kDo, "", true, UeState::HandingOut},
    {R::HandoverPreparation, kSecured | kWhole | kHandingOut, kDo, "", true, UeState::HandingOut},
    {R::HandoverPreparation, kFree | kHandedIn, kDo},
    {R::SnStatusRequest, kHandingOut, kDo},
    {R::SnStatusRequest, kLive, kRefuse, "its handover was neither prepared nor commanded"},
    // A re-establishing UE is being handed out only when it was handing out before.
    {R::ForwardingSwitch, kReEst, kDo, "its handover was neither prepared nor commanded", false, UeState::Free, 0,
     Needs::WasHandingOut},
    {R::ForwardingSwitch, kHandingOut | kReleasing, kDo},
    {R::ForwardingSwitch, kLive, kRefuse, "its handover was neither prepared nor commanded"},
    // The target's SN status and resume are for a UE handed in (a UE handed in that completed
    // is read as handed in for them); a connected UE would be found in no handover.
    {R::SnStatusTransfer, kFree | kHandedIn, kDo},
    {R::SnStatusTransfer, kConnected | kReleasing, kRefuse, kInUse},
    {R::ForwardingResume, kFree | kHandedIn, kDo},
    {R::ForwardingResume, kConnected | kReleasing, kRefuse, kInUse},
    // A hand-in's set-ups claim a free index or add their part to the hand-in holding it (the
    // claim says which); onto a connected UE they would configure it over that UE.
    {R::HandInLowerSetup, kNoUe | kHandedIn, kDo},
    {R::HandInLowerSetup, kConnected | kReleasing, kRefuse, kInUse},
    {R::HandInPdcpSetup, kNoUe | kHandedIn, kDo},
    {R::HandInPdcpSetup, kConnected | kReleasing, kRefuse, kInUse},
    // The relay: a tunnel is bound to the UE that holds its index. On an index without a UE
    // (held before or never) it would belong to nobody: a gone subscriber's delivered again, or
    // one set up ahead of a UE that may never come, which no release of a UE would take away.
    {R::TunnelSetup, kConnected | kHandedIn, kDo},
    {R::TunnelSetup, kNoUe, kRefuse, "the index holds no UE"},
    {R::TunnelSetup, kReleasing, kRefuse, "its UE is under release"},
    {R::HandoverTunnelSetup, kHandedIn, kDo},
    {R::HandoverTunnelSetup, kNoUe, kRefuse, "no hand-in claimed the index"},
    {R::TunnelRelease, kAny, kDo},
    {R::UeTunnelRelease, kNoUe | kReleasing | kHandingOut, kDo},
    {R::UeTunnelRelease, kLive, kRefuse, "none of its releases has begun"},
    {R::ForwardingSetup, kLive, kDo},
    {R::ForwardingSetup, kNoUe, kRefuse, "the index holds no UE"},
    {R::ForwardingRelease, kAny, kDo},
};

// The row of `request` in `state`; null when none lists it (the table refuses it).
const Row* rowFor(UeRequest request, UeState state) {
  for (const Row& row : kRows) {
    if (row.request == request && (row.states & bit(state)) != 0) return &row;
  }
  return nullptr;
}

// Whether what `row` needs holds for `ueIdx`.
bool rowNeedsHold(const Row& row, std::uint8_t ueIdx) {
  switch (row.needs) {
    case Needs::Nothing: return true;
    case Needs::ReestablishmentSent: return rrcSent(ueIdx, RrcSent::ConnectionReestablishment);
    case Needs::WasHandingOut: return wasHandingOut(ueIdx);
  }
  return true;
}

// The words that name the UE in a line: "C-RNTI N" or "no C-RNTI".
void holderWords(char (&out)[32], std::uint16_t crnti) {
  if (crnti != 0) {
    std::snprintf(out, sizeof out, "C-RNTI %u", crnti);
  } else {
    std::snprintf(out, sizeof out, "no C-RNTI");
  }
}

bool namesCrnti(UeRequest request) {
  switch (request) {
    case R::LowerSetup: case R::PdcpSetup: case R::ConnectionSetup: case R::LowerRelease: case R::ReEstablishment:
    case R::ConnectionReestablishment: case R::ConnectionReconfiguration: case R::CapabilityEnquiry:
    case R::LowerReconfiguration: case R::HandoverPreparation: case R::HandInPdcpSetup: case R::TunnelSetup:
    case R::HandoverTunnelSetup: case R::NasTransfer:
      return true;
    default:
      return false;
  }
}

// The requests whose sender may name no C-RNTI (0): those of a UE handed in, which has none
// until its PDCP handover set-up names it. Every other request that names one must: 0 is what an
// absent field decodes as, and no UE holds it.
bool mayNameNone(UeRequest request) {
  return request == R::HandInPdcpSetup || request == R::HandoverTunnelSetup || request == R::HandoverPreparation;
}

// A request naming C-RNTI 0 on an index a UE holds (an index without a UE: the table's rows
// say why): one that must name a C-RNTI is refused as naming a value no C-RNTI takes; one that
// may name none goes to a UE handed in without a C-RNTI yet, and is refused onto a UE that has
// one as the hand-ins' set-ups are. False after its line.
bool namesNoCrntiTaken(const char* name, UeRequest request, std::uint8_t ueIdx, UeState state, std::uint16_t holder) {
  if (state == UeState::Free || state == UeState::LostWithCore) return true;
  if (!mayNameNone(request)) return crntiNamedBy(name, ueIdx, 0);
  if (holder == 0) return true;
  refuseHeldIndex(name, ueIdx, holder, 0);
  return false;
}

// The one check before the table (RrcUserUeStates.h): false after its line.
bool namesTheHolder(const char* name, UeRequest request, std::uint8_t ueIdx, UeState state, std::uint16_t holder,
                    std::uint16_t crnti) {
  switch (request) {
    case R::LowerRelease:
      return releaseAdmitted(name, ueIdx, crnti);  // also remembers a refusal for the PDCP release after it
    case R::PdcpRelease:
      return pdcpReleaseAdmitted(name, ueIdx);
    case R::CellRelease:
      forgetRefusedRelease(ueIdx);  // the guard's release is the holder's own
      return true;
    default:
      break;
  }
  if (!namesCrnti(request)) return true;
  if (crnti == 0) return namesNoCrntiTaken(name, request, ueIdx, state, holder);
  if (state == UeState::LostWithCore) {
    if (request == R::LowerSetup || request == R::HandInPdcpSetup) return true;  // a claim: the table decides
    return notLostWithCore(name, ueIdx, crnti);
  }
  if (state == UeState::Free) {
    if (request != R::LowerSetup || !releasedLastBy(ueIdx, crnti)) return true;
    ENB_LOG_ERROR_AS(name, kLog,
                     "%s: UE index %u is free: the release of C-RNTI %u freed it last (that UE's set-up come again), "
                     "refused",
                     name, ueIdx, crnti);
    return false;
  }
  if (request == R::LowerSetup) return true;  // its row refuses a live index, the holder's own C-RNTI too
  if (holder == crnti || (holder == 0 && !releasedLastBy(ueIdx, crnti))) return true;
  refuseHeldIndex(name, ueIdx, holder, crnti);
  return false;
}

// The state the table reads for `request`: a UE handed in that completed is still handed in for
// the target's SN status and resume.
UeState stateFor(UeRequest request, std::uint8_t ueIdx, UeState state) {
  if ((request != R::SnStatusTransfer && request != R::ForwardingResume) || state != UeState::Whole) return state;
  UeContext context;
  return ueContextAt(ueIdx, context) && context.handedIn ? UeState::HandedIn : state;
}

void refuseLine(const char* name, std::uint8_t ueIdx, const char* who, UeState state, const char* why,
                std::uint16_t crnti) {
  if (crnti != 0) {
    ENB_LOG_ERROR_AS(name, kLog, "%s: UE index %u (%s) is %s: %s, refused for C-RNTI %u", name, ueIdx, who,
                     ueStateName(state), why, crnti);
  } else {
    ENB_LOG_ERROR_AS(name, kLog, "%s: UE index %u (%s) is %s: %s, refused", name, ueIdx, who, ueStateName(state), why);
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
    case UeState::HandingOut: return "handing out";
  }
  return "unknown";
}

const char* ueRequestName(UeRequest request) {
  static constexpr const char* kNames[kUeRequests] = {
      "RLC/MAC/PHY set-up", "PDCP set-up", "RRC connection set-up", "RRC connection release", "RLC/MAC/PHY release",
      "PDCP release", "RLC/MAC re-establishment", "RLC re-establishment", "PDCP re-establishment",
      "RRC connection re-establishment", "NAS transfer", "security mode command", "PDCP security reconfiguration",
      "RRC connection reconfiguration", "capability enquiry", "RLC/MAC/PHY reconfiguration", "PDCP reconfiguration",
      "handover command", "MAC handover preparation", "SN status request", "forwarding switch", "SN status transfer",
      "forwarding resume", "RLC/MAC/PHY handover set-up", "PDCP handover set-up", "tunnel set-up",
      "handover tunnel set-up", "tunnel release", "UE tunnel release", "forwarding set-up", "forwarding release",
      "the guard's release"};
  const auto i = static_cast<unsigned>(request);
  return i < kUeRequests ? kNames[i] : "unknown";
}

Verdict rowVerdict(UeRequest request, UeState state) {
  const Row* row = rowFor(request, state);
  return row == nullptr || row->needs != Needs::Nothing ? Verdict::Refused : row->verdict;
}

Verdict admitUeRequest(const char* name, UeRequest request, std::uint8_t ueIdx, std::uint16_t crnti) {
  std::uint16_t holder = 0;
  const UeState held = ueStateAt(ueIdx, holder);
  // The rule of a new UE (RrcUserAdmission.h) for the set-ups that name it: the lower layers'
  // first (a full cell is said before an index in use), the PDCP and connection set-ups after
  // the holder's C-RNTI.
  const bool newUe = request == R::PdcpSetup || request == R::ConnectionSetup;
  if (request == R::LowerSetup && !ueAdmitted(name, ueIdx, crnti)) return Verdict::Refused;
  if (!namesTheHolder(name, request, ueIdx, held, holder, crnti)) return Verdict::Refused;
  if (newUe && !ueAdmitted(name, ueIdx, crnti)) return Verdict::Refused;
  const UeState state = stateFor(request, ueIdx, held);
  const Row* row = rowFor(request, state);
  Verdict verdict = row == nullptr ? Verdict::Refused : row->verdict;
  const char* why = row == nullptr ? kNotTaken : row->why;
  if (verdict == Verdict::CarriedOut && row != nullptr && row->once != 0 &&
      rrcSent(ueIdx, static_cast<RrcSent>(row->once))) {
    verdict = Verdict::Repeat;
    why = "it was sent to its UE already";
  }
  if (verdict == Verdict::CarriedOut && row != nullptr && !rowNeedsHold(*row, ueIdx)) verdict = Verdict::Refused;
  char who[32];
  holderWords(who, holder);
  switch (verdict) {
    case Verdict::CarriedOut:
      if (row != nullptr && row->moves) (void)moveUeState(ueIdx, bit(held), row->next);
      break;
    case Verdict::Repeat:
      ENB_LOG_AS(name, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
                 "%s: UE index %u (%s) is %s: %s, not sent to the UE again", name, ueIdx, who, ueStateName(state), why);
      break;
    case Verdict::Refused:
      if (why == kInUse) {
        refuseHeldIndex(name, ueIdx, holder, crnti);
      } else {
        refuseLine(name, ueIdx, who, state, why, crnti);
      }
      break;
  }
  return verdict;
}

bool relayRequestAdmitted(const char* op, RelayRequest request, std::uint8_t ueIdx, std::uint16_t crnti) {
  static constexpr UeRequest kRelayRequests[] = {R::TunnelSetup,     R::HandoverTunnelSetup, R::TunnelRelease,
                                                 R::UeTunnelRelease, R::ForwardingSetup,     R::ForwardingRelease};
  return admitUeRequest(op, kRelayRequests[static_cast<unsigned>(request)], ueIdx, crnti) != Verdict::Refused;
}

void ueEvent(std::uint8_t ueIdx, UeEvent event) {
  switch (event) {
    case UeEvent::SecurityModeComplete:
      (void)moveUeState(ueIdx, kSettingUp, UeState::Secured);
      return;
    case UeEvent::ReconfigurationComplete:
      (void)moveUeState(ueIdx, kSecured | kHandedIn | kHandingOut, UeState::Whole);
      return;
    case UeEvent::ReestablishmentComplete:
      (void)moveUeState(ueIdx, kReEst, UeState::Whole);
      return;
  }
}

}  // namespace StackRrcUser
