#pragma once
// The UE contexts cellcore has configured in the firmware's lower layers, by UE index.
//
// A UE index names one context in the firmware (RLC, scheduler, PHY, PDCP): a second
// set-up on an index whose context lives would configure another UE over the first, which
// then has two owners and is lost to both. So the RLC/MAC/PHY set-up claims its index here
// and the release frees it; a set-up for a claimed index is refused (the caller reports the
// failure through the procedure's confirm), and the requests that follow a set-up (PDCP
// set-up, connection set-up, the lower layers' reconfiguration, re-establishment and release)
// are refused when the index belongs to another C-RNTI. A UE
// handed in holds its index the same way from the first of its two handover set-ups
// (RLC/MAC/PHY, PDCP) until its release: its C-RNTI is the one its PDCP handover set-up names
// (0 until that came; its RLC/MAC/PHY set-up names none). When the firmware is lost every
// context goes with it: dropAllUeContexts empties the table and tells the caller which UEs
// were lost.
//
// Any thread (the broker's delivery threads send the requests, the stack manager drops the
// contexts): one lock guards the table. Can't fail.

#include <cstdint>

namespace StackRrcUser {

inline constexpr unsigned kUeContextSlots = 256;  // UE indexes 0-255

struct LostUe {
  std::uint8_t ueIdx;
  std::uint16_t crnti;
  std::uint8_t handInParts = 0;  // HandInPart bits of a UE handed in that had them; 0 for a UE set up here
};

// What holds an index: the UE's C-RNTI (0: a UE handed in whose PDCP handover set-up has not
// come yet) and whether it was handed in.
struct UeContext {
  std::uint16_t crnti = 0;
  bool handedIn = false;
};

// The one state of a UE index (what the admission's table, module/RrcUserUeStates.h, is read
// by). Free and LostWithCore hold no context; every other state is a live one.
enum class UeState : std::uint8_t {
  Free,            // no UE
  SettingUp,       // lower layers set up, the security not complete
  Secured,         // its SecurityModeComplete came, its first reconfiguration not complete
  Whole,           // secured and reconfigured (or a hand-in or re-establishment completed)
  Releasing,       // a release of it has begun (the RRC release, its lower layers', the guard's)
  HandedIn,        // handed in from another cell, its reconfiguration not complete
  ReEstablishing,  // re-established lower layers, the re-establishment not complete
  LostWithCore,    // free: its UE went with a lost core and no UE claimed the index since
  HandingOut,      // whole, its handover to another cell prepared or commanded
};
inline constexpr unsigned kUeStates = 9;
// The RRC messages a context sends its UE once: sent again they would restart a procedure the
// UE is past. ConnectionReestablishment: the RRCConnectionReestablishment of the UE's latest
// re-establishment went (SRB1 resumes with it; each re-establishment of the index forgets it).
enum class RrcSent : std::uint8_t { ConnectionSetup = 1, SecurityModeCommand = 2, ConnectionReestablishment = 4 };

// What `ueIdx` is now, with the C-RNTI of its UE in `crnti` (0: none, or none yet).
UeState ueStateAt(std::uint8_t ueIdx, std::uint16_t& crnti);
// The PDCP security a live UE took last: its algorithms (the GBL values) and a fingerprint of
// its KeNB (never the key itself). A set-up or release of the index forgets it.
struct SecurityChoice {
  std::uint32_t cipher = 0;
  std::uint32_t integrity = 0;
  std::uint64_t keyPrint = 0;
};
// The last security `ueIdx` took; false when none (or the index is free).
bool lastSecurity(std::uint8_t ueIdx, SecurityChoice& choice);
// The live `ueIdx` took `choice` (nothing for a free index).
void securityTaken(std::uint8_t ueIdx, const SecurityChoice& choice);
// True, with that UE's C-RNTI in `crnti`, when the UE that held `ueIdx` before (released or
// dropped since) took last the key of fingerprint `keyPrint`: a security request with that key is
// that UE's, come late (a KeNB is one UE's: the next UE on the index gets its own).
bool earlierHoldersKey(std::uint8_t ueIdx, std::uint64_t keyPrint, std::uint16_t& crnti);
// A live `ueIdx` in one of the `from` states (bits 1 << UeState) moves to `next`; false, nothing
// changed, when it is free or in another state. A move into ReEstablishing forgets the
// RRCConnectionReestablishment sent and keeps whether the UE was handing out (wasHandingOut).
bool moveUeState(std::uint8_t ueIdx, unsigned from, UeState next);
// Whether the re-establishing UE of `ueIdx` was handing out when it re-established (its handover
// prepared or commanded, a re-establishment before this one included); false in any other state.
bool wasHandingOut(std::uint8_t ueIdx);
// Marks `message` sent to the UE of a live `ueIdx`; false when it was sent already (or the
// index is free).
bool markRrcSent(std::uint8_t ueIdx, RrcSent message);
// Whether `message` was sent to the UE of `ueIdx` (false for a free index).
bool rrcSent(std::uint8_t ueIdx, RrcSent message);
// The index other than `ueIdx` whose live UE holds `crnti`; false when none does.
bool crntiHeldElsewhere(std::uint16_t crnti, std::uint8_t ueIdx, std::uint8_t& holderIdx);

// The two handover set-ups of a UE handed in, each of which may come first.
enum class HandInPart : std::uint8_t { LowerLayers = 1, Pdcp = 2 };
// What claimHandIn found.
enum class HandInClaim : std::uint8_t {
  Claimed,          // the index is the UE's now (the first part), or its other part came
  HeldByConnected,  // a connected UE holds the index
  Repeated,         // the UE handed in onto the index has this part already
  CellFull,         // the index was free and the cell holds `limit` contexts
  LostWithCore,     // the rest of a UE handed in that went with a lost core before all of it came
};

// Claims `ueIdx` for `crnti`. False, with the C-RNTI that holds it in `owner`, when the
// index already has a live context.
bool claimUeContext(std::uint8_t ueIdx, std::uint16_t crnti, std::uint16_t& owner);
// Claims `ueIdx` for the `part` of a UE handed in (`crnti` 0 when the part names none): a free
// index while fewer than `limit` contexts live, or an index the same hand-in holds without
// this part. Otherwise says why; `holder` is what holds the index (for the refusal's line; for
// LostWithCore, the UE that was lost).
HandInClaim claimHandIn(std::uint8_t ueIdx, HandInPart part, std::uint16_t crnti, unsigned limit, UeContext& holder);
// A part that claimHandIn gave could not be sent: it is taken back, and the index freed when
// no other part of the hand-in holds it.
void dropHandInPart(std::uint8_t ueIdx, HandInPart part);
// True when a UE handed in holds `ueIdx` with `part` already.
bool handInHasPart(std::uint8_t ueIdx, HandInPart part);
// What holds `ueIdx`; false when the index is free.
bool ueContextAt(std::uint8_t ueIdx, UeContext& context);
// Frees `ueIdx` (nothing when it was free).
void releaseUeContext(std::uint8_t ueIdx);
// The C-RNTI that holds `ueIdx`; false when the index is free.
bool ueContextOwner(std::uint8_t ueIdx, std::uint16_t& crnti);
// A re-establishment gave the UE of `ueIdx` a new C-RNTI (nothing when the index is free).
void renameUeContext(std::uint8_t ueIdx, std::uint16_t newCrnti);
// The lower-layer reconfigurations a UE's context remembers, one of each kind: the
// composition last sent for it. A broker that lost its connection may deliver a request it
// had delivered once more; the second would be carried out as a new one (upcore answers a
// bearer it has already with a failure, "Already Allocated CallId", for a UE that works).
// So the same composition again, with no other of its kind between, is answered as the first
// was and not carried out twice: at once when the first's confirm came, else with it.
// The two handover set-ups of a UE handed in are remembered the same way (one of each: a
// hand-in takes each part once): the same set-up delivered again is answered as the first
// was, where carried out a second time it would be refused onto the hand-in it set up, and
// the controller would take a hand-in that worked for failed (RrcUserAdmission.h).
// A UE's PDCP set-up is remembered the same way: delivered again with none between, it is
// answered as the first (upcore would take the copy for a stale context and release it).
enum class ReconfKind : std::uint8_t { None = 0, RlcMacPhy = 1, Pdcp = 2, HandInLowerLayers = 3, HandInPdcp = 4, PdcpSetup = 5 };
enum class ReconfRepeat : std::uint8_t { New, AnsweredAlready, AnswerPending };
// How the confirm of the last request taken answered it: whether it `succeeded`, and the
// C-RNTI it named (a confirm that names one; the firmware's for a UE handed in).
struct ReconfAnswer {
  bool succeeded = false;
  std::uint16_t crnti = 0;
};
// A reconfiguration of `kind` composed as `fingerprint` for `ueIdx`: New when it is not the
// last one the live context took (it becomes it, awaiting its confirm; always New for a free
// index); otherwise the same request again: AnsweredAlready, with the first's `answer`, or
// AnswerPending (counted: reconfigurationConfirmed answers it). A set-up, a release or a
// re-establishment of the index forgets what it took.
ReconfRepeat takeReconfiguration(std::uint8_t ueIdx, ReconfKind kind, std::uint64_t fingerprint, ReconfAnswer& answer);
// As takeReconfiguration, but a request that is not the last one taken is not taken either
// (New, nothing changed): for a hand-in set-up, which the index takes once.
ReconfRepeat repeatOfLastTaken(std::uint8_t ueIdx, ReconfKind kind, std::uint64_t fingerprint, ReconfAnswer& answer);
// The reconfiguration of `fingerprint` was not sent: forgotten, so the same may come again.
void forgetReconfiguration(std::uint8_t ueIdx, ReconfKind kind, std::uint64_t fingerprint);
// The lower layers confirmed a reconfiguration of `kind` of `ueIdx` with `answer`: the number
// of repeats of the last one taken that await the same answer now (none while an earlier one
// is still unconfirmed).
unsigned reconfigurationConfirmed(std::uint8_t ueIdx, ReconfKind kind, const ReconfAnswer& answer);
// Frees every index; writes the UEs that held one into `lost` (room for kUeContextSlots), in
// index order, and returns how many.
unsigned dropAllUeContexts(LostUe (&lost)[kUeContextSlots]);
// The number of live contexts.
unsigned liveUeContexts();
// The UE of `crnti` on `ueIdx` went with a lost core (dropUesOfLostCore): remembered until a
// UE claims the index again. A UE handed in is remembered with the `handInParts` it had: the
// part that had not come yet when it was lost, coming afterwards, is refused (LostWithCore).
void markLostWithCore(std::uint8_t ueIdx, std::uint16_t crnti, std::uint8_t handInParts = 0);
// True when the UE of `crnti` went with a lost core from `ueIdx` and no UE has claimed the
// index since: a request of that UE still on its way (its PDCP set-up, its connection set-up)
// would set up, for a UE reported lost, what nothing releases.
bool wentWithLostCore(std::uint8_t ueIdx, std::uint16_t crnti);

// The relay's requests of one UE (the data session control's, Topic_PSRELAY): rows of the cell's
// state table (module/RrcUserUeStates.h), so that no tunnel of a gone subscriber is bound to an
// index and no UE loses its tunnels to a release meant for another. True when the index's state
// takes `request` naming `crnti` (0: none); otherwise false, after the table's line of `op`.
enum class RelayRequest : std::uint8_t {
  TunnelSetup,
  HandoverTunnelSetup,
  TunnelRelease,
  UeRelease,
  ForwardingSetup,
  ForwardingRelease,
};
bool relayRequestAdmitted(const char* op, RelayRequest request, std::uint8_t ueIdx, std::uint16_t crnti);

// A lost core (the firmware or the user plane) took every UE of the cell with it, as each UE
// lived on both: every live context is dropped (its index freed) and each UE reported lost
// on "STCK_CFG_CTRL_RADIOLINK_FAILURE_IND", the path of a lost UE. With the firmware lost,
// the user plane still holds each UE's PDCP entity: its release goes to upcore, so that the
// index can be set up again. Writes the dropped UEs into `lost` (index order); how many.
// With the user plane lost the UEs' indexes are kept until it answers again: see
// userPlaneBack.
unsigned dropUesOfLostCore(bool firmwareLost, LostUe (&lost)[kUeContextSlots]);
// The user plane answers again after its loss. `sameProcess`: it is the upcore that was lost
// (held up, not started again), which still holds the PDCP entities of the UEs dropped at
// the loss: their releases go to upcore now, ahead of any new UE's set-up on its ring. A new
// upcore holds none: nothing is sent. Either way the kept indexes are forgotten.
void userPlaneBack(bool sameProcess);

}  // namespace StackRrcUser
