#pragma once
// What the cell takes when: one table, state x request, for every request of the controllers
// that names a UE index (the state held in the UE contexts, RrcUserUeContexts.h). Each row
// says whether a request is carried out, answered as a repeat (not sent again), or refused
// with the table's line and the request's failure answer, and which state follows a request
// carried out. The table is closed: a request that no row of the index's state admits is
// refused ("<request>: UE index N (C-RNTI C) is <state>: not taken in this state, refused"), so
// that a request added later is safe until it is given its rows.
//
// One check comes before the table, for a request that names a C-RNTI: the index held by
// another C-RNTI (a late request of an earlier holder, another UE's), or by a UE handed in
// without a C-RNTI yet when the request names the C-RNTI whose release freed the index last (no
// RRCConnectionRequest decoded from it since: newAccessFrom, RrcUserAdmission.h), is
// refused with the line of an index in use ("UE index N is in use by C-RNTI M, refused for
// C-RNTI K"); an index whose UE went with a lost core, named by that UE's C-RNTI, with the line
// of a UE reported lost. C-RNTI 0 names no UE: on an index a UE holds, a request that must name
// its UE's C-RNTI is refused with the line of a value no C-RNTI takes, one of a UE handed in
// (which may name none) is taken by a hand-in without a C-RNTI yet and refused onto a UE that has
// one with the line of an index in use. A set-up of a new UE is admitted by the rule of a new UE
// (RrcUserAdmission.h) once its row carries it out.
//
// Any thread. Can't fail.

#include <cstdint>

#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"

namespace StackRrcUser {

// Every request that names a UE index, by the controller that sends it.
enum class UeRequest : std::uint8_t {
  // data session control
  LowerSetup,                 // RRCUSER_LOCAL_RLC_MAC_PHY_SETUP_REQ
  PdcpSetup,                  // RRCUSER_LOCAL_PDCP_SETUP_REQ
  ConnectionSetup,            // RRCUSER_CONNECTION_SETUP_REQ (the RRCConnectionSetup to the UE)
  ConnectionRelease,          // RRCUSER_CONNECTION_RELEASE_REQ (the RRCConnectionRelease to the UE)
  LowerRelease,               // RRCUSER_LOCAL_RLC_MAC_PHY_RELEASE_REQ
  PdcpRelease,                // RRCUSER_LOCAL_PDCP_RELEASE_REQ (names the index alone)
  ReEstablishment,            // RRCUSER_LOCAL_RLC_MAC_REEST_REQ (names the old C-RNTI)
  RlcReEstablishment,         // RRCUSER_LOCAL_RLC_REEST_REQ (names the index alone)
  PdcpReEstablishment,        // RRCUSER_LOCAL_PDCP_REEST_REQ (names the index alone)
  ConnectionReestablishment,  // RRCUSER_CONNECTION_REESTABLISH_REQ (names the new C-RNTI)
  NasTransfer,                // RRCUSER_DLINFORMATIONTRANSFER_REQUEST
  // stack configuration control
  SecurityModeCommand,        // RRCUSER_CONNECTION_SECURITY_MODE_COMMAND
  PdcpSecurity,               // RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ (names the index alone)
  ConnectionReconfiguration,  // RRCUSER_CONNECTION_RECONFIGURE_REQ
  CapabilityEnquiry,          // the UECapabilityEnquiry sent to the UE
  LowerReconfiguration,       // RRCUSER_LOCAL_RLC_MAC_PHY_RECONFIG_REQ
  PdcpReconfiguration,        // RRCUSER_LOCAL_PDCP_RECONF_REQ (names the index alone)
  // handover side
  HandoverCommand,            // RRCUSER_CONNECTION_HO_RECONFIG_REQ (the HandoverCommand to the UE)
  HandoverPreparation,        // RRCUSER_LOCAL_RLC_MAC_PHY_HO_PREPARE_REQ (0x3036)
  SnStatusRequest,            // RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ (0x3029, at the source)
  ForwardingSwitch,           // RRCUSER_LOCAL_PDCP_DATA_FWD_IND (0x302b, at the source)
  SnStatusTransfer,           // RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND (0x302c, at the target)
  ForwardingResume,           // RRCUSER_LOCAL_PDCP_DATA_FWD_RESUME_IND (0x302d, at the target)
  HandInLowerSetup,           // RRCUSER_LOCAL_RLC_MAC_PHY_HO_SETUP_REQ (names no C-RNTI)
  HandInPdcpSetup,            // RRCUSER_LOCAL_PDCP_HO_SETUP_REQ
  // the relay (data session control, Topic_PSRELAY)
  TunnelSetup,                // tunnel set-up
  HandoverTunnelSetup,        // handover tunnel set-up
  TunnelRelease,              // tunnel release (names the index and its bearers)
  UeTunnelRelease,            // UE release (every tunnel of the index)
  ForwardingSetup,            // data forwarding tunnel set-up
  ForwardingRelease,          // data forwarding tunnel release
  // the cell itself
  CellRelease,                // a release the cell makes itself (the guard)
};
inline constexpr unsigned kUeRequests = static_cast<unsigned>(UeRequest::CellRelease) + 1;

enum class Verdict : std::uint8_t {
  CarriedOut,  // carried out; the row's next state follows
  Repeat,      // the UE is past it: answered as done, not sent to the UE again, with a warning
  Refused,     // refused with the row's line and the request's failure answer
};

// The table's verdict for `request` on `ueIdx` (`crnti`: the C-RNTI it names, 0 for none).
// Repeat writes its warning, Refused its error line, both naming `name`; CarriedOut moves the
// index to the row's next state at once (a request that then cannot be sent leaves it there:
// each such state is one the index's own release or guard leaves again).
Verdict admitUeRequest(const char* name, UeRequest request, std::uint8_t ueIdx, std::uint16_t crnti);
// The verdict of the table's rows alone for `request` in `state` (no line, nothing moved):
// what the README's table lists. A row that waits for what the index's UE has not done yet (a
// re-establishing UE's RRCConnectionReestablishment sent, its handover before it) reads as
// refused, as it is until then.
Verdict rowVerdict(UeRequest request, UeState state);

// The UE's own messages move its state: its SecurityModeComplete (SettingUp -> Secured), its
// RRCConnectionReconfigurationComplete (Secured, HandedIn or HandingOut -> Whole), its
// RRCConnectionReestablishmentComplete (ReEstablishing -> Whole). Any other state is kept.
enum class UeEvent : std::uint8_t { SecurityModeComplete, ReconfigurationComplete, ReestablishmentComplete };
void ueEvent(std::uint8_t ueIdx, UeEvent event);

// The name of a state, as the lines and the README write it ("free", "setting up", ...).
const char* ueStateName(UeState state);
// The name of a request, as the README's table writes it.
const char* ueRequestName(UeRequest request);

}  // namespace StackRrcUser
