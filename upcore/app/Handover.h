#pragma once
// The PDCP handover requests of the step table (handover set-up, SN status enquiry and
// indication, data forwarding indication, resume). Built: the SN status enquiry and its
// response; the others are refused with a line.

#include <cstddef>
#include <cstdint>

namespace upcore {

struct PdcpUeDbInfo;
inline constexpr std::size_t kSnEntryBytes = 526;
inline constexpr std::uint16_t kPdcpDataFwdSnResponse = 0x302a;

// SN status transfer at the source: marks the UE's enquired DRBs, then reports every marked
// DRB (delivering the in-sequence part of its uplink queue first) and the receive status of
// those whose uplink status was asked for; `eHoStatus` becomes 1. The response, 3 + 526 x N
// bytes, is posted whole (split into slots by the ring). Holds the UE's mutex.
void fn_sendCPdcpDataFwdSnResponse(PdcpUeDbInfo& ue);

void fn_pdcpHoSetupReqProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpDataFwdSNEnquiryProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpDataFwdIndProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpDataFwdSNIndProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpFwdResumeIndProc(const std::uint8_t* payload, std::size_t length);

}  // namespace upcore
