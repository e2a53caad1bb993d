#pragma once
// The fill steps the RRC user's request hooks share: each refuses (returns the reason) a value
// its record field cannot hold, and never cuts one.

#include <cstdint>

#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/proxies/RrcUserFill.h"
#include "rrcuserCommon.pb.h"

namespace StackRRCUserHandler {

inline const char* fillDim(GBL::RrcDimConfig& out, const StackRrcUserPB::RrcDimConfig& in) {
  const bool ok = fits(out.srPucchResourceIndex, in.srpucchresourceindex()) && fits(out.srConfigIndex, in.srconfigindex()) &&
                  fits(out.cqiPucchResourceIndex, in.cqipucchresourceindex()) &&
                  fits(out.cqiPmiConfigIndex, in.cqipmiconfigindex()) && fits(out.srsConfigIndex, in.srsconfigindex()) &&
                  fits(out.transmissionComb, in.transmissioncomb()) && fits(out.cyclicShift, in.cyclicshift());
  return ok ? nullptr : "dimConfig value beyond its field";
}

inline const char* fillCqi(GBL::RrcCqiReportInfo& out, const StackRrcUserPB::RrcCqiReportInfo& in) {
  const auto& a = in.aperiodicreportinfo();
  out.active = a.active() ? 1 : 0;
  if (!fits(out.maxTimeBetweenReport, a.maxtimebetweenreport())) return "maxTimeBetweenReport beyond 16 bits";
  out.reportModeAperiodic = static_cast<GBL::RrcReportModeAperiodic_e>(a.reportmodeaperiodic());
  return nullptr;
}

inline const char* fillUe(std::uint16_t& crnti, std::uint8_t& ueIdx, std::uint64_t crntiIn, std::uint64_t ueIdxIn) {
  if (!fits(ueIdx, ueIdxIn)) return "ueIdx above 255";
  if (!fits(crnti, crntiIn)) return "crnti above 65535";
  return nullptr;
}

}  // namespace StackRRCUserHandler
