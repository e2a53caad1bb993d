#pragma once
// What the cell takes when: one table, state x request, for the requests of one UE index that
// its state decides (the state held in the UE contexts, RrcUserUeContexts.h). Each row says
// whether a request is carried out, answered as a repeat (not sent again), or refused with the
// admission's line and its failure confirm, and which state follows a request carried out.
// The rules that compare the C-RNTI a request names with the index holder's (another UE's
// index, a late release of an earlier holder, a hand-in onto a connected UE) are the
// admission's (RrcUserAdmission.h) and are asked as well; the README's table lists both.
//
// Any thread. Can't fail.

#include <cstdint>

#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"

namespace StackRrcUser {

// The requests whose answer the index's state decides.
enum class UeRequest : std::uint8_t {
  PdcpSetup,            // RRCUSER_LOCAL_PDCP_SETUP_REQ
  ConnectionSetup,      // RRCUSER_CONNECTION_SETUP (the RRCConnectionSetup to the UE)
  SecurityModeCommand,  // RRCUSER_CONNECTION_SECURITY_MODE_COMMAND
  ConnectionRelease,    // the RRCConnectionRelease to the UE
  LowerRelease,         // RRCUSER_LOCAL_RLC_MAC_PHY_RELEASE_REQ, admitted
  PdcpRelease,          // RRCUSER_LOCAL_PDCP_RELEASE_REQ (names the index alone)
  ReEstablishment,      // RRCUSER_LOCAL_RLC_MAC_REEST_REQ
  CellRelease,          // a release the cell makes itself (the set-up guard)
};

enum class Verdict : std::uint8_t {
  CarriedOut,  // carried out; the row's next state follows
  Repeat,      // the UE is past it: answered as done, not sent to the UE again, with a warning
  Refused,     // refused with the row's line and the request's failure confirm
};

// The row's verdict for `request` on `ueIdx` (`crnti`: the C-RNTI it names, 0 for none).
// Repeat writes its warning, Refused its error line, both naming `name`; CarriedOut moves the
// index to the row's next state at once (a request that then cannot be sent leaves it there:
// each such state is one the index's own release or guard leaves again).
Verdict admitUeRequest(const char* name, UeRequest request, std::uint8_t ueIdx, std::uint16_t crnti);

// The UE's own messages move its state: its SecurityModeComplete (SettingUp -> Secured), its
// RRCConnectionReconfigurationComplete (Secured or HandedIn -> Whole), its
// RRCConnectionReestablishmentComplete (ReEstablishing -> Whole).
enum class UeEvent : std::uint8_t { SecurityModeComplete, ReconfigurationComplete, ReestablishmentComplete };
void ueEvent(std::uint8_t ueIdx, UeEvent event);

// The name of a state, as the lines and the README write it ("free", "setting up", ...).
const char* ueStateName(UeState state);

}  // namespace StackRrcUser
