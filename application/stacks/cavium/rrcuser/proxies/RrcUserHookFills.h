#pragma once
// The fill steps the RRC user's request hooks share: each refuses (returns the reason) a value
// its record field cannot hold, and never cuts one.

#include <cstdint>
#include <cstring>

#include "application/networkbuffer/Converters.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserMsgConverters.h"
#include "application/stacks/cavium/rrcuser/proxies/RrcUserFill.h"
#include "rrcuserCommon.pb.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"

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

// Wipes the KeNB a request message carries, its bytes and then its length (defined with the
// security hooks).
void scrubSecurityKey(StackRrcUserPB::UeSecurityInfo& info);
// The frame's scrub step of each request carrying a UE's security (a list row's last column).
inline void scrubRequestKey(StackRrcUserPB::StackRrcUser_secModeCmd& m) { scrubSecurityKey(*m.mutable_uesecurityinfo()); }
inline void scrubRequestKey(StackRrcUserPB::StackRrcUser_pdcpReconfSecReq& m) { scrubSecurityKey(*m.mutable_securityinfo()); }
inline void scrubRequestKey(StackRrcUserPB::StackRrcUser_pdcpHoSetupReq& m) { scrubSecurityKey(*m.mutable_securityinfo()); }
inline void scrubRequestKey(StackRrcUserPB::StackRrcUser_connReest& m) { scrubSecurityKey(*m.mutable_uesecurityinfo()); }

inline const char* fillUe(std::uint16_t& crnti, std::uint8_t& ueIdx, std::uint64_t crntiIn, std::uint64_t ueIdxIn) {
  if (!fits(ueIdx, ueIdxIn)) return "ueIdx above 255";
  if (!fits(crnti, crntiIn)) return "crnti above 65535";
  return nullptr;
}

// Fill steps of the handover hooks (their own namespace: the reconfiguration service keeps
// its own steps of the same names).
namespace handover {

// True when the message's `count` fits `room` and names no more entries than it carries.
inline bool countFits(std::uint64_t count, unsigned room, int carried) {
  return count <= room && count <= static_cast<std::uint64_t>(carried);
}

// The bearer fields a setup entry and a handover entry share (the same message fields).
template <class Message>
const char* fillSetupConfig(GBL::RrcSetupConfig& out, const Message& in) {
  if (!fits(out.bearerId, in.bearerid()) || !fits(out.logicalChIdentity, in.logicalchidentity()) ||
      !fits(out.sgwTeId, in.sgwteid()) || !fits(out.qciInfo.mbr, in.qciinfo().mbr())) {
    return "bearer value beyond its field";
  }
  if (NETWORKBUFFER::applicationQciInfoToGBL(out.qciInfo.qciInfo, in.qciinfo().qciinfo()) != GBL::RESULT_SUCCESS ||
      NETWORKBUFFER::applicationRrcErbCfgToGBL(out.rrcErbCfg, in.rrcerbcfg()) != GBL::RESULT_SUCCESS) {
    return "bearer QCI or E-RAB configuration not convertible";
  }
  return nullptr;
}

inline const char* fillSetupList(GBL::RrcSetupList& out, const StackRrcUserPB::RrcSetupList& in) {
  if (!countFits(in.numconfigs(), GBL::kMaxRrcSetupConfigs, in.config_size())) {
    return "bearer count beyond 8 or beyond the entries it carries";
  }
  out.numConfigs = static_cast<std::uint8_t>(in.numconfigs());
  for (unsigned i = 0; i < out.numConfigs; ++i) {
    if (const char* why = fillSetupConfig(out.config[i], in.config(static_cast<int>(i)))) return why;
  }
  return nullptr;
}

inline const char* fillMeasInfoList(GBL::RrcMeasInfoList& out, const StackRrcUserPB::RrcMeasInfoList& in) {
  if (!countFits(in.nummeasinfo(), GBL::kMaxMeasInfo, in.measinfo_size()) ||
      !countFits(in.nummeasinfo(), GBL::kMaxMeasInfo, in.reportid_size())) {
    return "measurement count beyond 20 or beyond the entries it carries";
  }
  if (in.has_objectinfo() &&
      NETWORKBUFFER::applicationRrcMeasurementObjectInfoToGBL(out.objectInfo, in.objectinfo()) != GBL::RESULT_SUCCESS) {
    return "measurement object not convertible";
  }
  out.numMeasInfo = static_cast<std::uint16_t>(in.nummeasinfo());
  for (unsigned i = 0; i < out.numMeasInfo; ++i) {
    if (!fits(out.reportId[i], in.reportid(static_cast<int>(i))) ||
        NETWORKBUFFER::applicationRrcMeasurementReportInfoToGBL(out.measInfo[i], in.measinfo(static_cast<int>(i))) !=
            GBL::RESULT_SUCCESS) {
      return "measurement not convertible";
    }
  }
  return nullptr;
}

inline const char* fillDynamic(GBL::RrcDynamicConfig& out, const StackRrcUserPB::RrcDynamicConfig& in) {
  if (const char* why = fillDim(out.dimConfig, in.dimconfig())) return why;
  if (const char* why = fillCqi(out.cqiReportType, in.cqireporttype())) return why;
  return fillMeasInfoList(out.measInfoList, in.measinfolist());
}

// Through the same maps as every other request: the schema numbers these values from 1
// (none), the records from 0.
template <class Record>
void fillUeCfg(Record& out, const StackRrcUserPB::RrcUeCfg& in) {
  StackRRCUserHandler::fillUeCfg(out.ueConfig, out.ueDef2, in);
}

// The UE's security: the algorithms (0..2 kept, anything else 3: no algorithm agreed) and a
// KeNB of exactly 32 bytes.
inline const char* fillSecurity(GBL::UeSecurityInfo& out, const StackRrcUserPB::UeSecurityInfo& in) {
  if (in.securitykey().size() != sizeof out.securityKey.key) return "securityKey is not 32 bytes";
  out.encryptionAlgorithm =
      static_cast<GBL::UeEncryptionAlgorithm_e>(StackRrcUser::stackRRCUser_ueEncryptionAlgorithmToGBL(in.encryptionalgo()));
  out.integrityAlgorithm = static_cast<GBL::UeIntegrityProtectionAlgorithm_e>(
      StackRrcUser::stackRRCUser_ueIntegrityProtectionAlgorithmToGBL(in.integrityprotectalgo()));
  std::memcpy(out.securityKey.key, in.securitykey().data(), sizeof out.securityKey.key);
  return nullptr;
}

}  // namespace handover

}  // namespace StackRRCUserHandler
