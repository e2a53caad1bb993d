#pragma once
// The relay's Cavium side: the tunnel handlers that pack the GTP requests for upcore and
// send them on the ring, the UE tunnel table, and the lower interface that takes upcore's
// GTP confirms and publishes the completions to the data session control.
//
// Requests run on reactor 3 (channel 18, through StackPsRelayInternalInterface); confirms on
// the ring receiver thread. One lock serialises every access to the tunnel table; a request
// holds it while it packs, sends and, when the send fails, puts the UE's entry back as it
// was. Every request that is not sent to upcore, whatever the reason (a UE index outside
// the table, a list above 8 entries, a duplicate bearer, an address that is not IPv4, a
// datastore read, no free or matching tunnel, a full ring), is answered at once with its
// completion carrying RESULT_FAILURE; requests that are sent are answered when upcore
// confirms them. Everything logs under STCK_UPLN.

#include <cstdint>
#include <mutex>

#include "application/stacks/generic/psrelay/PsRelay.h"
#include "framework/common/GblBase.h"
#include "framework/common/IpAddress.h"

namespace GBL {
struct StackPsRelay_tunnelSetupCmpl;
struct StackPsRelay_tunnelHoSetupCmpl;
struct StackPsRelay_tunnelDataFwdSetupCmpl;
}  // namespace GBL

namespace StackUplaneUser {

// ---- tunnel handlers (reactor 3): 0 when the GTP request went to upcore --------------
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, handler, ...) \
  GBL::CmnResult handler(GBL::ChannelId_e fromChannelId, GBL::Record const& request);
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND

// Publishes the failure completion of a request of `kind` (1..6) for `ueIdx` (shown as 255
// when it does not fit the completion's 8 bits). For requests refused before they reach
// the handlers (the broker hook). Other kinds do nothing.
void caviumPsRelayRefuse(PsRelayMessageType_e kind, std::uint32_t ueIdx);

// The tunnels of a UE lost with a core: with the user plane lost they went with it, and the
// UE's entry is cleared here; with the firmware lost upcore still carries them, and their
// release goes to upcore as a UE release. Either way the UE's slots are free at once, without
// waiting for an answer that may never come: the UE release completion reaches the data
// session control as for one it asked (result 0 when the record went to upcore), after the
// completion of what the entry awaited (a set-up or forwarding request fails, a tunnel
// release completes as the UE release does). upcore's late answers to those records are
// owed, and taken without a word (psRelayTakeOwedAnswer). Nothing for a UE without tunnels or
// outside the table.
// With the user plane lost, the entry is kept aside until it answers again:
void caviumPsRelayDropUe(std::uint8_t ueIdx, bool userPlaneLost);
// The tunnels of a UE the cell releases on its own (its set-up, re-establishment, hand-in or
// release guard ran out): released as at the firmware's loss (the release to upcore, the slots
// free at once, the UE release completion published to the data session control, with result
// 0 when the record went to upcore), with a line that names `why`, so that the next UE on the
// index gets tunnels of its own and never the gone UE's. Nothing for a UE without tunnels or
// outside the table; the next set-up on the index is not refused by it.
void caviumPsRelayReleaseUe(std::uint8_t ueIdx, const char* why);
// A re-establishment gave the UE of `ueIdx` `newCrnti` for `oldCrnti`: a release of its tunnels
// (those set up for, or renamed to, `oldCrnti`) may name `newCrnti` from now on, or the C-RNTI
// their set-up named.
void caviumPsRelayRenameUe(std::uint8_t ueIdx, std::uint16_t oldCrnti, std::uint16_t newCrnti);
// Whether the relay holds a tunnel of UE `ueIdx` (in any state but free; false outside the
// table): the cell takes no new UE onto an index whose earlier UE's tunnels are still there.
bool caviumPsRelayHoldsTunnels(std::uint8_t ueIdx);
// The user plane answers again after its loss. `sameProcess`: it is the upcore that was lost
// (held up, not started again), which still holds the tunnels of the UEs dropped at the loss.
// A new upcore owes no answer of the old one's (the owed answers are forgotten), but it holds
// the tunnels whose set-ups reached it after its start and before the statistics round read
// its start count (they were confirmed): either way each kept UE's tunnels are released there
// as at the firmware's loss (slots free at once, the completions published; a new upcore
// answers the release of a tunnel it does not hold, an answer taken quietly). An index that
// serves a UE again keeps its entry.
void caviumPsRelayUserPlaneBack(bool sameProcess);

// Whether a UE holds `ueIdx` (cellcore installs the RRC user's UE contexts at start): a
// tunnel set-up for an index whose UE was dropped with a lost core (caviumPsRelayDropUe) is
// refused with an error line and its failure completion while no UE holds the index again (a
// set-up of the dropped UE that came late would leave a tunnel nobody releases). Other
// indexes are not checked: the data session control may set a tunnel up on an idle index.
// Without a check (null, the default) nothing is refused.
void psRelaySetUeHeldCheck(bool (*ueHeld)(std::uint8_t ueIdx));
// The cell's admission of the relay's requests (cellcore installs the RRC user's state table
// at start): a request of `kind` for `ueIdx` naming `crnti` (0: none) that the index's state
// does not take (a tunnel set-up for an index a released UE left, or naming another C-RNTI than
// the holder's; a handover tunnel set-up for an index no hand-in claimed; a UE release for a UE
// none of whose releases has begun) is refused: false, after the cell's line, and the relay
// answers it with its failure completion; nothing goes to upcore. Without one (null, the
// default) every request is taken.
using PsRelayUeAdmission = bool (*)(const char* op, PsRelayMessageType_e kind, std::uint8_t ueIdx, std::uint16_t crnti);
void psRelaySetUeAdmission(PsRelayUeAdmission admit);
// The admission installed (null: none).
PsRelayUeAdmission psRelayUeAdmission();

// The kinds of upcore's confirms, as answers owed for records a core's loss ended.
enum class PsRelayAnswer { kSetup, kDataFwd, kRelease };
// A confirm of `kind` for UE `ueIdx` whose entry awaits none of that kind: true, one answer
// fewer owed, when upcore owed one (the confirm is then dropped with an info line); false when
// none is owed. The caller holds the lock and has checked ueIdx.
bool psRelayTakeOwedAnswer(unsigned ueIdx, PsRelayAnswer kind);

// Start and stop of the Cavium side (channel 18's init and cleanup): reads the platform
// type once for the record layouts and the EGTP configuration (psRelayLoadEgtp), and attaches
// the lower interface to the link's router; stop detaches it.
void caviumPsRelayStart();
void caviumPsRelayStop();

// Installs the Cavium side as the relay's platform side (psRelayInstallPlatform: these
// handlers, start, stop and refuse). Called once at start-up, before channel 18 starts.
void caviumPsRelayInstall();

// ---- the UE tunnel table ---------------------------------------------------------------
inline constexpr unsigned kPsRelayBearers = 8;  // of a UE (kPsRelayUes: PsRelay.h)

enum PsRelayUeState_e : std::uint32_t {
  PsRelayUe_idle = 0,
  PsRelayUe_setupPending = 1,
  PsRelayUe_hoSetupPending = 2,
  PsRelayUe_dataFwdSetupPending = 3,
  PsRelayUe_dataFwdReleasePending = 4,
};
enum PsRelayBearerState_e : std::uint32_t {
  PsRelayBearer_free = 0,
  PsRelayBearer_setupPending = 1,
  PsRelayBearer_active = 2,
  PsRelayBearer_releasePending = 3,
};
// Which release request awaits its GtpReleaseCnf, so that the confirm completes that kind.
enum PsRelayReleaseKind_e : std::uint32_t {
  PsRelayRelease_none = 0,
  PsRelayRelease_tunnel = 1,
  PsRelayRelease_ue = 2,
};

struct PsRelayBearerEntry {
  PsRelayBearerState_e bearerState;
  std::uint8_t bearerId;
  std::uint32_t enbTeId;
  std::uint32_t remoteTeId;
  GBL::IpAddressH enbIpAddr;
  GBL::IpAddressH remoteIpAddr;
  std::uint32_t enbDlFwdTeId;
  std::uint32_t enbUlFwdTeId;
  std::uint16_t crnti;         // the C-RNTI the tunnel's set-up named: a tunnel release names it,
  std::uint16_t renamedCrnti;  // or this one, a re-establishment's since (0: none)
};
struct PsRelayUeEntry {
  PsRelayUeState_e ueState;
  PsRelayBearerEntry bearer[kPsRelayBearers];
  PsRelayReleaseKind_e pendingRelease;
};

// The table (zero at start) and the lock every reader and writer holds.
extern PsRelayUeEntry psRelayUeTable[kPsRelayUes];
std::mutex& psRelayTableLock();

// The set-up confirm of UE `ueIdx` published its completion (`setup` or, for a handover
// set-up, `ho`): the same set-up delivered again before it (kept since it went to upcore, with
// no other request of the UE after it) is answered with that completion, once per repeat, and a
// repeat that comes later is answered with it at once. Nothing happens when the UE's last
// request was no such set-up. The caller holds the table's lock. Can't fail.
void psRelaySetupAnswered(std::uint8_t ueIdx, GBL::StackPsRelay_tunnelSetupCmpl const* setup,
                          GBL::StackPsRelay_tunnelHoSetupCmpl const* ho);
// The same for a forwarding set-up's confirm, whose completion `done` was published: the same
// forwarding set-up (bearers, directions and endpoints) delivered again is answered with it.
void psRelayDataFwdSetupAnswered(std::uint8_t ueIdx, GBL::StackPsRelay_tunnelDataFwdSetupCmpl const& done);

// How a confirm item names a slot: 71xx by the bearer id in byte 1 of the 3-byte item,
// 73xx by the remote TEID in bytes 0..3 of the 6-byte item (read byte by byte). The caller
// holds the lock and has checked ueIdx and slot.
bool matchBearerId(const unsigned char* item, unsigned ueIdx, unsigned slot);
bool matchRemoteTeId(const unsigned char* item, unsigned ueIdx, unsigned slot);

// ---- record layouts ------------------------------------------------------------------
enum class GtpLayout { k71xx, k73xx };
// The layout chosen at start from the platform type (4: 73xx, anything else 71xx); false
// while the platform type could not be read (requests then read it again).
bool psRelayLayout(GtpLayout& layout);
// Reads the platform type and chooses the layout; false (error line) when unreadable.
bool psRelayLoadLayout();
// For tests: sets the layout as if read at start.
void psRelaySetLayout(GtpLayout layout);

// ---- the EGTP configuration -----------------------------------------------------------
// A tunnel set-up reads the cell's EGTP configuration and the UE EGTP configuration of each
// bearer's type through the datastore's kept copies (a change notice drops them, the next
// set-up reads again), and the relay keeps what it last read: a read that fails (the datastore
// unreachable) is answered from it, with a warning, so tunnels are set up during a datastore
// outage as UEs are, from what was read before. Read here at start (failures are told by the
// datastore access; the set-ups then read again).
void psRelayLoadEgtp();
// For tests: forgets what was read (a set-up then has only the datastore).
void psRelayForgetEgtp();

// ---- lower interface: upcore's GTP confirms (ring receiver thread) -------------------
// Each reads the confirm in place (valid only during the call), updates the table and
// publishes the completion. 0 when a completion was published. A confirm shorter than its
// header or for a UE outside the table is dropped with an error line; items beyond the
// payload are not read (the completion then reports failure).
class PsRelayLowerBase : public GBL::Base {
 public:
  virtual GBL::CmnResult gtpSetupCnf(GBL::ChannelId_e fromChannelId, std::uint16_t length, const unsigned char* data) = 0;
  virtual GBL::CmnResult gtpDataFwdCnf(GBL::ChannelId_e fromChannelId, std::uint16_t length, const unsigned char* data) = 0;
  virtual GBL::CmnResult gtpReleaseCnf(GBL::ChannelId_e fromChannelId, std::uint16_t length, const unsigned char* data) = 0;
};
class PsRelayLowerProd : public PsRelayLowerBase {
 public:
  GBL::CmnResult gtpSetupCnf(GBL::ChannelId_e, std::uint16_t, const unsigned char*) override;
  GBL::CmnResult gtpDataFwdCnf(GBL::ChannelId_e, std::uint16_t, const unsigned char*) override;
  GBL::CmnResult gtpReleaseCnf(GBL::ChannelId_e, std::uint16_t, const unsigned char*) override;
};
class PsRelayLowerInterface final : public GBL::Facade<PsRelayLowerInterface, PsRelayLowerBase, PsRelayLowerProd> {
 public:
  using Facade::Facade;
};

// ---- the GTP request records (for the handlers and their tests) ----------------------
// Each packer writes one record into `buffer` (at least kGtpBufferBytes, zero-filled by the
// caller), enters or marks the UE's bearers in the table (the caller holds the lock and has
// checked ueIdx) and returns the record's length; 0, with an error line, when no record
// can be made (the table may then hold partial changes: the caller restores the entry).
inline constexpr unsigned kGtpBufferBytes = 2400;
std::uint16_t pack_GtpSetupReq(unsigned char* buffer, GBL::StackPsRelay_tunnelSetupReq const& request);
std::uint16_t pack_GtpHoSetupReq(unsigned char* buffer, GBL::StackPsRelay_tunnelHoSetupReq const& request);
std::uint16_t pack_GtpReleaseReq(unsigned char* buffer, GBL::StackPsRelay_tunnelReleaseReq const& request);
std::uint16_t pack_GtpDataFwdConfigReqSetup(unsigned char* buffer, GBL::StackPsRelay_tunnelDataFwdSetupReq_t const& request);
std::uint16_t pack_GtpDataFwdConfigReqRelease(unsigned char* buffer,
                                              GBL::StackPsRelay_tunnelDataFwdReleaseReq_t const& request);

}  // namespace StackUplaneUser
