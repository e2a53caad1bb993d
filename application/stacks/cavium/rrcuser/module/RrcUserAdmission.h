#pragma once
// Which UEs the cell takes: the rule the set-up requests of a new UE (RLC/MAC/PHY set-up,
// PDCP set-up, RRC connection set-up) apply before anything reaches the firmware, the user
// plane or the air.
//
// - A UE index beyond the user plane's (Cavium::kUserPlaneUeSlots) is refused: upcore would
//   refuse its PDCP entity while the firmware and the UE had been set up.
// - A UE that does not hold its index yet is refused while the cell holds the cell's
//   "max-ues-served" ("/enb/cu-cell-list/cell/cell-access") live contexts. The value is read
//   through its cache (kept until the datastore's change notice drops it); when it cannot be
//   read at all, only the user plane's limit applies (an unreachable datastore does not stop
//   attaches).
// - A request for a UE handed in (the handover set-ups, the target's SN status and resume) is
//   refused for an index a connected UE holds (indexFreeForHandIn).
//
// Any thread. Can't fail.

#include <cstdint>

namespace StackRrcUser {

// True when the UE of `ueIdx` / `crnti` may be set up; otherwise false, after the error line
// of `request` that says why.
bool ueAdmitted(const char* request, std::uint8_t ueIdx, std::uint16_t crnti);
// True when no connected UE holds `ueIdx`, so that a request for a UE handed in may go to it;
// otherwise false, after the error line of `request` naming the UE that holds it. A UE handed
// in never holds a live context: a handover set-up onto a held index would configure it over
// the connected UE, and the target's SN status or resume would reach that UE, which upcore
// then finds in no handover. `crnti` is the request's (0 when it names none).
bool indexFreeForHandIn(const char* request, std::uint8_t ueIdx, std::uint16_t crnti);

}  // namespace StackRrcUser
