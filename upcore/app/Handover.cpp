#include "upcore/app/Handover.h"

#include "upcore/main/Log.h"

namespace upcore {

namespace {
RateLimit gHandoverLines(4, 256);

// Handover is not part of this build: each request is refused with a line and changes nothing.
void notBuilt(const char* request, std::size_t length) {
  printLimited(gHandoverLines, "%s: handover is not supported by this upcore (%zu bytes ignored)\n", request, length);
}
}  // namespace

void fn_pdcpHoSetupReqProc(const std::uint8_t*, std::size_t length) { notBuilt("PdcpHoSetupReq", length); }
void fn_pdcpDataFwdSNEnquiryProc(const std::uint8_t*, std::size_t length) { notBuilt("PdcpDataFwdSNEnquiry", length); }
void fn_pdcpDataFwdIndProc(const std::uint8_t*, std::size_t length) { notBuilt("PdcpDataFwdInd", length); }
void fn_pdcpDataFwdSNIndProc(const std::uint8_t*, std::size_t length) { notBuilt("PdcpDataFwdSNInd", length); }
void fn_pdcpFwdResumeIndProc(const std::uint8_t*, std::size_t length) { notBuilt("PdcpFwdResumeInd", length); }

}  // namespace upcore
