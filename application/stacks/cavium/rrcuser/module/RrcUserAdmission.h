#pragma once
// Which UEs the cell takes: the rule the set-up requests of a new UE (RLC/MAC/PHY set-up,
// PDCP set-up, RRC connection set-up) and of a UE handed in (its RLC/MAC/PHY and PDCP
// handover set-ups) apply before anything reaches the firmware, the user plane or the air.
//
// - A UE index beyond the user plane's (Cavium::kUserPlaneUeSlots) is refused: upcore would
//   refuse its PDCP entity while the firmware and the UE had been set up.
// - A UE that does not hold its index yet is refused while the cell holds the cell's
//   "max-ues-served" ("/enb/cu-cell-list/cell/cell-access") live contexts. The value is read
//   through its cache (kept until the datastore's change notice drops it); when it cannot be
//   read at all, only the user plane's limit applies (an unreachable datastore does not stop
//   attaches).
// - An index another UE holds is refused ("UE index N is in use by C-RNTI M, refused for
//   C-RNTI C"): the set-up would configure the new UE over that one. A UE handed in holds its
//   index from its first handover set-up on, as a connected UE does (RrcUserUeContexts.h).
// - A set-up of a new UE naming a value that is no C-RNTI (0, or above 0xFFF3: reserved
//   values and the M-, P- and SI-RNTI, TS 36.321 7.1) is refused ("<request>: 65535 is no
//   C-RNTI (1..65523), refused for UE index N").
// - A release of the lower layers naming a C-RNTI other than the index holder's (a late or
//   repeated release of an earlier holder, a wrong request) is refused with the line of an
//   index another UE holds: it would end the live UE. The PDCP release that follows it (it
//   names the index alone) is refused the same way while that UE holds the index.
// - A handover preparation naming a C-RNTI other than the index holder's (a connected UE's, or
//   a UE handed in whose PDCP handover set-up named one) is refused with the line of an index
//   another UE holds; a free index and a UE handed in without a C-RNTI yet take it.
// - A hand-in set-up delivered again, the one its part took composed the same, is answered as
//   the first was before this rule is asked (RrcUserUeContexts.h); another one is refused.
// A request that names no C-RNTI (the RLC/MAC/PHY handover set-up, the SN status, the resume)
// is said to: "refused (the request names no C-RNTI)".
//
// Any thread. Can't fail.

#include <cstdint>

#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"

namespace StackRrcUser {

// True when the UE of `ueIdx` / `crnti` may be set up; otherwise false, after the error line
// of `request` that says why.
bool ueAdmitted(const char* request, std::uint8_t ueIdx, std::uint16_t crnti);
// The `part` of a UE handed in onto `ueIdx` (`crnti` 0 when the request names none): true
// when it may be set up, the index then held for the UE (give it back with dropHandInPart
// when the part is not sent); otherwise false, after the error line of `request`.
bool handInAdmitted(const char* request, std::uint8_t ueIdx, std::uint16_t crnti, HandInPart part);
// The lower-layer release of `ueIdx` naming `crnti`: true when the index is free, held by
// `crnti` or by a UE handed in without a C-RNTI yet (unless `crnti` is the C-RNTI whose release
// freed the index last: that release come again, which would end the hand-in's lower layers);
// otherwise false, after the error line of `request` naming the holder, and the PDCP release
// that follows is refused too (pdcpReleaseAdmitted).
bool releaseAdmitted(const char* request, std::uint8_t ueIdx, std::uint16_t crnti);
// Whether `crnti` is the C-RNTI whose lower-layer release freed `ueIdx` last: a request naming it
// while a UE handed in without a C-RNTI holds the index is that released UE's, come late.
bool releasedLastBy(std::uint8_t ueIdx, std::uint16_t crnti);
// The cell decoded an RRCConnectionRequest from `crnti` (the C-RNTI the MAC gave its random
// access): a new UE holds that C-RNTI now. An index whose release named it last takes a set-up
// naming it again (that UE's set-up, not the released one's come late); a set-up of the released
// UE delivered again with no new access since is still refused.
void newAccessFrom(std::uint16_t crnti);
// The PDCP release of `ueIdx`: false, after the error line of `request`, when the last
// lower-layer release of the index was refused and the UE it was refused for still holds it.
// Either way that refusal is forgotten.
bool pdcpReleaseAdmitted(const char* request, std::uint8_t ueIdx);
// Every index's memory of its releases begins anew: no refusal kept, no C-RNTI whose release
// freed an index last (a cell whose UEs are all gone and whose late requests cannot come, as
// the test fixtures start each test).
void forgetEveryRelease();
// A release cellcore makes itself (the set-up guard) forgets a refusal of `ueIdx`.
void forgetRefusedRelease(std::uint8_t ueIdx);
// The values a C-RNTI takes (TS 36.321 7.1).
inline constexpr std::uint16_t kFirstCrnti = 0x0001, kLastCrnti = 0xFFF3;
// False, after the error line of `request`, when the UE of `crnti` went with a lost core from
// `ueIdx` and no UE claimed the index since (wentWithLostCore): its request came after it was
// reported lost.
bool notLostWithCore(const char* request, std::uint8_t ueIdx, std::uint16_t crnti);
// `crnti`, named as `what` ("C-RNTI", "new C-RNTI"), for the UE of `ueIdx`: true when it is a
// C-RNTI value (kFirstCrnti..kLastCrnti) that no other index's live UE holds; otherwise false,
// after the error line of `request` ("<what> N is no C-RNTI (1..65523), refused for UE index K"
// or "<what> N is held by UE index M, refused for UE index K"): two indexes holding one C-RNTI,
// a release of one would release the other's at the firmware.
bool crntiFreeFor(const char* request, const char* what, std::uint8_t ueIdx, std::uint16_t crnti);
// True when `crnti` is a C-RNTI value (kFirstCrnti..kLastCrnti); otherwise false, after the
// error line of `request` ("<request>: 0 is no C-RNTI (1..65523), refused for UE index N").
bool crntiNamedBy(const char* request, std::uint8_t ueIdx, std::uint16_t crnti);
// The error line of `request` refused because `holder` holds `ueIdx`.
void refuseHeldIndex(const char* request, std::uint8_t ueIdx, std::uint16_t holder, std::uint16_t crnti);

}  // namespace StackRrcUser
