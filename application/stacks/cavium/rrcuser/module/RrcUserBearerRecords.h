#pragma once
// Shared inside the RRC user module: the stack records of signalling bearer 2 and the data
// bearers (rows of the UE record tables, stackrrcuserUePackers.cpp), the scheduler's UE
// reconfiguration record, and the TS 36.331 fillers of the data bearers and measurements.

#include <cstddef>
#include <cstdint>

#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "platform/asn1/generated/RrcViews.h"

namespace StackRrcUser {

inline constexpr std::size_t kRlcUmEntryBytes = 13;
inline constexpr std::size_t kPdcpReconfConfBytes = 31;
inline constexpr std::size_t kSchedLcReleaseBytes = 14;  // CSchedLcReleaseReqS_

// ---- stack records (big-endian; each returns the bytes written, 0 = nothing written) ----
// The RLC entry of a data bearer: AM (17 bytes) when its defaults hold the AM part, else UM
// (13); 0 with "Invalid RLC mode" when they hold neither.
unsigned packRlcConfigDrb(unsigned char* at, const GBL::RrcSetupConfig& bearer, const GBL::ApplicationDrbConfig& drb);
// LogchConfigS_ (43 bytes) and LogChConfigUlSpecificS_ (4 bytes) of a data bearer.
void packSchedLcConfigDrb(unsigned char* logch, unsigned char* ulSpecific, const GBL::RrcSetupConfig& bearer,
                          const GBL::ApplicationDrbConfig& drb);
// The logical channel of released bearer `bearerId`: bearerId - 2.
void packSchedLcReleaseDrb(unsigned char& logicalChannel, std::uint8_t bearerId);
// CSchedUeConfigReqS_ of a reconfigured or handed-in UE (231 bytes, reconfigure flag 1, the
// UE's capability, the general configuration's inactivity time or 30 s). Reads the general
// configuration; cannot fail.
unsigned packSchedUeReconfig(unsigned char* at, std::uint8_t ueIdx, std::uint16_t crnti,
                             const GBL::UeEutraCapabilityDecoded& capability, const GBL::RrcCqiReportInfo& cqi,
                             std::uint8_t srConfigIndex, const UeRadioDefaults& radio);
// PdcpReconfConfS_ (31 bytes) of SRB2 and of a data bearer. Bytes 13-23 are left as the
// caller prepared them (cleared). The bearer's: 0 with "Invalid PDCP mode" when its defaults
// hold no PDCP part (the request must then fail: an entity would be set up on guesses).
unsigned packPdcpReconfSrb2(unsigned char* at, const GBL::_DsOrvantaEnb_Srb2Config_Srb2Config& srb2);
unsigned packPdcpReconfDrb(unsigned char* at, std::uint8_t bearerId, std::uint8_t qci, std::uint32_t sgwTeId,
                           const GBL::ApplicationDrbConfig& drb);
// PdcpHoSetupConfS_ (33 bytes) of SRB1, SRB2 and a data bearer handed in (with its
// forwarding flags); bytes 13-23 as the caller prepared them (cleared). The bearer's: 0 with
// "Invalid PDCP mode" when its defaults hold no PDCP part (the request must then fail).
inline constexpr std::size_t kPdcpHoSetupConfBytes = 33;
unsigned packPdcpHoSetupSrb1(unsigned char* at, const GBL::_DsOrvantaEnb_Srb1Config_Srb1Config& srb1);
unsigned packPdcpHoSetupSrb2(unsigned char* at, const GBL::_DsOrvantaEnb_Srb2Config_Srb2Config& srb2);
unsigned packPdcpHoSetupDrb(unsigned char* at, std::uint8_t bearerId, std::uint8_t qci, std::uint32_t sgwTeId,
                            bool ulForwarding, bool dlForwarding, const GBL::ApplicationDrbConfig& drb);

// ---- requests (each returns the composed length, 0 when nothing could be composed; the
// buffer holds kRequestBytes) ----
std::uint16_t packRlcMacPhyReconfReq(unsigned char* buffer, const GBL::StackRrcUser_rlcMacPhyReconfReq& request);
std::uint16_t packPdcpReconfReq(unsigned char* buffer, const GBL::StackRrcUser_pdcpReconfReq& request);

// The IPv4 address of the first MME of "DEFAULT_MME_SET" (host order; 0 when that text is no
// IPv4 address). False when the set cannot be read.
bool readDefaultMmeIpv4(std::uint32_t& address);

// ---- TS 36.331 fillers on the typed views ----
using DrbToAddModList = asn1::typed::ListOf<asn1::rrc::DRB_ToAddMod, 1, 11, false>;
// One DRB-ToAddMod per entry of `drbList` (at most 8), entry i with `drb[i]`. False ("Invalid
// RLC mode" / "Invalid PDCP mode" / "Too many bearers (%u)") when a bearer's defaults hold no
// RLC or no PDCP part or the count is above 8: such an entry would be malformed, so the
// message must not be sent. Appends nothing for a count of 0.
bool encodeUtilsPackDrb(DrbToAddModList list, const GBL::RrcSetupList& drbList,
                        const GBL::ApplicationDrbConfig (&drb)[GBL::kMaxRrcSetupConfigs]);
// The MeasConfig of `measInfoList`: one E-UTRA object (id 1), one report configuration and
// measurement identity per measurement (at most 20; more: "Too many measurements", the first
// 20 kept), quantity fc4/fc4, s-Measure 97, speedStatePars release. Nothing for a count of 0.
void encodeUtilsPackMeasConfig(asn1::rrc::MeasConfig measConfig, const GBL::RrcMeasInfoList& measInfoList);

}  // namespace StackRrcUser
