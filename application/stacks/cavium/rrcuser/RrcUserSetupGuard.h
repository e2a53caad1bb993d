#pragma once
// The guard over a UE's set-up: a UE whose lower layers were set up (its index claimed) but
// whose RRCConnectionSetupComplete does not come within the general configuration's
// "guard-timeout-con" seconds ("/enb-internal/timers"; 7 when it cannot be read, no guard
// when it is 0) is released: its PDCP entity (0x3019) and its lower layers (0x300a) go, its
// index is freed, and the stack configuration control hears it lost
// ("STCK_CFG_CTRL_RADIOLINK_FAILURE_IND"). So a UE whose connection set-up was lost on the
// way (the broker down, a controller gone) does not stay half set up, holding its index.
//
// The deadlines are looked at by checkUeSetUpGuards, which the generic RRC module's tick runs
// once a second on reactor 3 (so a deadline is kept to within a second). Any thread; can't fail.

#include <cstdint>

namespace StackRrcUser {

// The set-up of `ueIdx` for `crnti` went to the firmware: its guard starts.
void guardUeSetUp(std::uint8_t ueIdx, std::uint16_t crnti);
// The UE of `ueIdx` completed its set-up, or was released: its guard ends (nothing when none runs).
void endUeSetUpGuard(std::uint8_t ueIdx);
// Releases every UE whose guard ran out and that still holds its index; returns how many.
unsigned checkUeSetUpGuards();

}  // namespace StackRrcUser
