#pragma once
// The fill steps the RRC user's request hooks share: each refuses (returns the reason) a value
// its record field cannot hold, and never cuts one.

#include <cstdint>

#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserMsgConverters.h"
#include "application/stacks/cavium/rrcuser/proxies/RrcUserFill.h"
#include "rrcuserCommon.pb.h"

namespace StackRRCUserHandler {

// The dimensioning and the CQI report part through their converters (which log what they refuse).
inline const char* fillDim(GBL::RrcDimConfig& out, const StackRrcUserPB::RrcDimConfig& in) {
  return StackRrcUser::stackRRCUser_RrcDimConfigToGBL(out, in) == GBL::RESULT_SUCCESS ? nullptr
                                                                                      : "dimConfig value beyond its field";
}

inline const char* fillCqi(GBL::RrcCqiReportInfo& out, const StackRrcUserPB::RrcCqiReportInfo& in) {
  return StackRrcUser::stackRRCUser_RrcCqiReportInfoToGBL(out, in) == GBL::RESULT_SUCCESS
             ? nullptr
             : "maxTimeBetweenReport beyond 16 bits";
}

// The UE configuration and definition through their maps (ueConfig_connectionSetup is 1, ...).
inline void fillUeCfg(std::uint32_t& ueConfig, std::uint32_t& ueDef2, const StackRrcUserPB::RrcUeCfg& in) {
  ueConfig = StackRrcUser::stackRRCUser_ueConfigToGBL(in.ueconfig());
  ueDef2 = StackRrcUser::stackRRCUser_ueDef2ToGBL(in.uedef2());
}

inline const char* fillUe(std::uint16_t& crnti, std::uint8_t& ueIdx, std::uint64_t crntiIn, std::uint64_t ueIdxIn) {
  if (!fits(ueIdx, ueIdxIn)) return "ueIdx above 255";
  if (!fits(crnti, crntiIn)) return "crnti above 65535";
  return nullptr;
}

}  // namespace StackRRCUserHandler
