#pragma once
// The guard over a UE's set-up: from its lower layers' set-up (its index claimed) until the
// set-up is whole, the UE's SecurityModeComplete and its first
// RRCConnectionReconfigurationComplete both come. A UE that does not get there within the
// general configuration's "guard-timeout-con" seconds ("/enb-internal/timers"; 7 when it
// cannot be read, no guard when it is 0), whatever held it up (a lost connection set-up, a
// security mode command or capability enquiry that never came or was never answered, a first
// reconfiguration that never came), is released: its PDCP entity (0x3019) and its lower layers
// (0x300a) go, its index is freed, and the stack configuration control hears it lost
// ("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND"). The error line names the step it waited for:
// "UE N (C-RNTI C) did not complete its set-up within S s: released (no <message>)". So a
// UE whose set-up broke on the way (the broker down, a controller gone, a message lost) does
// not stay half set up, holding its index and its place in "max-ues-served".
//
// The deadlines are looked at by checkUeSetUpGuards, which the generic RRC module's tick runs
// once a second on reactor 3 (so a deadline is kept to within a second). Any thread; can't fail.

#include <cstdint>

namespace StackRrcUser {

// The steps of a set-up the guard follows. SecurityModeComplete and ReconfigurationComplete
// make it whole; the others only say where a set-up that runs out stopped.
enum class SetUpStep : std::uint16_t {
  SetupComplete = 1,            // RRCConnectionSetupComplete
  SecurityModeComplete = 2,     // SecurityModeComplete
  CapabilityEnquired = 4,       // a UECapabilityEnquiry sent to the UE
  CapabilityInformation = 8,    // its UECapabilityInformation
  ReconfigurationComplete = 16,  // RRCConnectionReconfigurationComplete
  ReEstablished = 32,            // lower layers re-established for a UE whose set-up was whole
  ReestablishmentComplete = 64,  // RRCConnectionReestablishmentComplete: ends a re-establishment's guard
  HandedIn = 128,                // a hand-in's first set-up: its RRCConnectionReconfigurationComplete and its resume end it
  Resumed = 256                  // a hand-in's forwarding resume (0x302d) went to the user plane
};

// The set-up of `ueIdx` for `crnti` went to the firmware: its guard starts.
void guardUeSetUp(std::uint8_t ueIdx, std::uint16_t crnti);
// The UE of `ueIdx` took `step` of its set-up; once both steps that make it whole came, its
// guard ends (nothing when none runs).
void ueSetUpStep(std::uint8_t ueIdx, SetUpStep step);
// A re-establishment gave the UE of `ueIdx` a new C-RNTI: its guard, if one runs, follows it.
void renameUeSetUpGuard(std::uint8_t ueIdx, std::uint16_t newCrnti);
// A re-establishment gave the UE of `ueIdx` the new C-RNTI `newCrnti`: the guard of a set-up
// still running (a hand-in's, an earlier re-establishment's) follows it; otherwise, a release's
// guard too (nothing the UE sends ends that one), a guard starts that its
// RRCConnectionReestablishmentComplete ends (a re-established UE that never completes is released
// as a set-up that never completes is, "... released (no RRCConnectionReestablishmentComplete)").
void guardUeReEstablishment(std::uint8_t ueIdx, std::uint16_t newCrnti);
// The first handover set-up of a UE handed in onto `ueIdx` (`crnti` 0 until its PDCP set-up
// names one: renameUeSetUpGuard follows it) went down: a guard starts that its
// RRCConnectionReconfigurationComplete and its forwarding resume end. A UE that never comes, or
// a handover whose command is never sent, is released ("... released (no
// RRCConnectionReconfigurationComplete)"): it does not hold the target's index for good. A UE
// that came (its RRCConnectionReconfigurationComplete) waits for its resume at most the guard
// time from its arrival: the handover side sends the resume right after the UE's arrival, and
// one lost on its way (the broker away) left the UE whole with its user data held in the user
// plane both ways for good. The cell then resumes it itself (0x302d), with the line "UE N
// (C-RNTI C) came (its RRCConnectionReconfigurationComplete) but was not resumed within S s:
// resumed by the cell (no forwarding resume)"; the UE keeps working, and a resume that comes
// later finds it in no handover in the user plane (dropped there with its line).
void guardUeHandIn(std::uint8_t ueIdx, std::uint16_t crnti);
// The RRC connection release of the UE of `ueIdx` (`crnti`) began: a guard starts that its
// lower layers' release ends (endUeSetUpGuard). One that does not come within the guard time
// is made by the cell, the UE reported lost ("UE N (C-RNTI C) was not released within S s of
// its RRC connection release: released (no RLC/MAC/PHY release)"): a release alone (a late
// one of an earlier holder, a stray one) leaves no index held for good.
void guardUeRelease(std::uint8_t ueIdx, std::uint16_t crnti);
// The UE of `ueIdx` was released: its guard ends (nothing when none runs).
void endUeSetUpGuard(std::uint8_t ueIdx);
// Releases every UE whose guard ran out and that still holds its index (a UE handed in that came
// and was not resumed is resumed instead); returns how many were released.
unsigned checkUeSetUpGuards();

}  // namespace StackRrcUser
