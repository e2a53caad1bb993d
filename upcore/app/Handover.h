#pragma once
// The PDCP handover requests of the step table (handover set-up, SN status enquiry and
// indication, data forwarding indication, resume).

#include <cstddef>
#include <cstdint>

namespace upcore {

void fn_pdcpHoSetupReqProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpDataFwdSNEnquiryProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpDataFwdIndProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpDataFwdSNIndProc(const std::uint8_t* payload, std::size_t length);
void fn_pdcpFwdResumeIndProc(const std::uint8_t* payload, std::size_t length);

}  // namespace upcore
