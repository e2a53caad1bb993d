// The dedicated radio resources the connection messages carry: SRB entries, the MAC main
// configuration and the physical configuration, filled on the typed views.

#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "framework/common/LoggingUtils.h"
#include "platform/asn1/generated/RrcViews.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
namespace rrc = asn1::rrc;

void packDefaultSrb(asn1::Value& entry, int identity) {
  rrc::SRB_ToAddMod srb(entry);
  srb.set_srb_Identity(identity);
  srb.rlc_Config().set_defaultValue();
  srb.logicalChannelConfig().set_defaultValue();
}

}  // namespace

void encodeUtilsPackSrb1(asn1::Value& srbToAddMod) {
  ENB_LOG_ENTER(kLog, "srbToAddModLst = %p", static_cast<void*>(&srbToAddMod));
  packDefaultSrb(srbToAddMod, 1);
  ENB_LOG_EXIT(kLog, "returnCode = 0");
}

// The SRB2 entry does not depend on the SRB2 configuration; it is only traced.
void encodeUtilsPackSrb2(asn1::Value& srbToAddMod, const GBL::_DsOrvantaEnb_Srb2Config_Srb2Config& srb2Config) {
  ENB_LOG_ENTER(kLog, "srbToAddModList = %p, dbSrb2Config = %p", static_cast<void*>(&srbToAddMod),
                static_cast<const void*>(&srb2Config));
  packDefaultSrb(srbToAddMod, 2);
  ENB_LOG_EXIT(kLog, "returnCode = 0");
}

void encodeUtilsPackMacMainConfig(asn1::Value& macMainConfigChoice, const UeRadioDefaults& radio) {
  ENB_LOG_ENTER(kLog, "macMainConfig = %p, dbMacMainConfig = %p", static_cast<void*>(&macMainConfigChoice),
                static_cast<const void*>(&radio.mac));
  rrc::MAC_MainConfig mac = rrc::RadioResourceConfigDedicated_mac_MainConfig(macMainConfigChoice).set_explicitValue();
  auto ulSch = mac.ul_SCH_Config();
  ulSch.set_maxHARQ_Tx(asEnum<rrc::MAC_MainConfig_ul_SCH_Config_maxHARQ_Tx>(encodeMaxHarqTx(radio.mac.macUlSchConfig.maxHarqTx)));
  ulSch.set_periodicBSR_Timer(asEnum<rrc::PeriodicBSR_Timer_r12>(encodePeriodicBsrTimer(radio.mac.macUlSchConfig.periodicBsrTimer)));
  ulSch.set_retxBSR_Timer(asEnum<rrc::RetxBSR_Timer_r12>(encodeRetxBsrTimer(radio.mac.macUlSchConfig.retxBsrTimer)));
  ulSch.set_ttiBundling(radio.mac.macUlSchConfig.ttiBundling);
  mac.set_timeAlignmentTimerDedicated(
      asEnum<rrc::TimeAlignmentTimer>(encodeTimeAlignmentTimer(radio.mac.timeAlignmentTimerDedicated)));
  mac.phr_Config().set_release();
  ENB_LOG_EXIT(kLog, "returnCode = 0");
}

void encodeUtilsPackPhysicalConfig(asn1::Value& physicalConfigDedicated, std::uint8_t ueIdx, std::uint16_t crnti,
                                   const GBL::RrcCqiReportInfo& cqi, GBL::RrcDimConfig dim, const UeRadioDefaults& radio) {
  ENB_LOG_ENTER(kLog, "phyConfigDed = %p, ueIdx = %u, crnti = %u, rrcCqiReportInfo = %p, dimConfig = %p, dbPhyConfig = %p",
                static_cast<void*>(&physicalConfigDedicated), ueIdx, crnti, static_cast<const void*>(&cqi),
                static_cast<void*>(&dim), static_cast<const void*>(&radio.phy));
  rrc::PhysicalConfigDedicated phy(physicalConfigDedicated);
  phy.pdsch_ConfigDedicated().set_p_a(asEnum<rrc::PDSCH_ConfigDedicated_p_a>(encodeDedicatedp_a(radio.phy.pdschConfigDedicated.pA)));
  phy.pusch_ConfigDedicated()
      .set_betaOffset_ACK_Index(radio.phy.pPuschConfigDedicated.betaOffsetAckIndex)
      .set_betaOffset_RI_Index(radio.phy.pPuschConfigDedicated.betaOffsetRiIndex)
      .set_betaOffset_CQI_Index(radio.phy.pPuschConfigDedicated.betaOffsetCqiIndex);
  phy.uplinkPowerControlDedicated()
      .set_p0_UE_PUSCH(radio.phy.uplinkPowerControlDedicated.p0UePusch)
      .set_deltaMCS_Enabled(asEnum<rrc::Enum_en0_en1>(encodeDeltaMcsEnabled(radio.phy.uplinkPowerControlDedicated.deltaMcsEnabled ? 1 : 0)))
      .set_accumulationEnabled(radio.phy.uplinkPowerControlDedicated.accumulationEnabled)
      .set_p0_UE_PUCCH(radio.phy.uplinkPowerControlDedicated.p0UePucch)
      .set_pSRS_Offset(radio.phy.uplinkPowerControlDedicated.pSrsOffset)
      .set_filterCoefficient(asEnum<rrc::FilterCoefficient>(encodeFilterCoefficient(radio.phy.uplinkPowerControlDedicated.filterCoefficient)));
  auto cqiConfig = phy.cqi_ReportConfig();
  if (cqi.active != 0) {
    cqiConfig.set_cqi_ReportModeAperiodic(
        asEnum<rrc::CQI_ReportModeAperiodic>(encodeReportModeAperiodic(cqi.reportModeAperiodic)));
  }
  cqiConfig.set_nomPDSCH_RS_EPRE_Offset(radio.phy.cqiReportConfig.nominalPdschRsEpreOffset);
  auto periodic = cqiConfig.cqi_ReportPeriodic().set_setup();
  periodic.set_cqi_PUCCH_ResourceIndex(dim.cqiPucchResourceIndex).set_cqi_pmi_ConfigIndex(dim.cqiPmiConfigIndex);
  periodic.cqi_FormatIndicatorPeriodic().set_widebandCQI();
  periodic.set_ri_ConfigIndex(483).set_simultaneousAckNackAndCQI(true);
  phy.soundingRS_UL_ConfigDedicated()
      .set_setup()
      .set_srs_Bandwidth(rrc::Enum_bw0_bw1_bw2_bw3::bw0)
      .set_srs_HoppingBandwidth(rrc::Enum_hbw0_hbw1_hbw2_hbw3::hbw0)
      .set_freqDomainPosition(0)
      .set_duration(true)
      .set_srs_ConfigIndex(dim.srsConfigIndex)
      .set_transmissionComb(dim.transmissionComb)
      .set_cyclicShift(asEnum<rrc::Enum_cs0_cs1_cs2_cs3_cs4_cs5_cs6_cs7>(encodeCyclicShift(dim.cyclicShift)));
  auto antenna = phy.antennaInfo().set_explicitValue();
  antenna.set_transmissionMode(
      asEnum<rrc::AntennaInfoDedicated_transmissionMode>(encodetTransmissionMode(radio.phy.antennaInfo.transmissionMode)));
  antenna.codebookSubsetRestriction().set_n2TxAntenna_tm3(0x3);  // the bits 11
  antenna.ue_TransmitAntennaSelection().set_setup(rrc::Enum_closedLoop_openLoop::openLoop);
  phy.schedulingRequestConfig()
      .set_setup()
      .set_sr_PUCCH_ResourceIndex(dim.srPucchResourceIndex)
      .set_sr_ConfigIndex(dim.srConfigIndex)
      .set_dsr_TransMax(asEnum<rrc::SchedulingRequestConfig_setup_dsr_TransMax>(encodeDsrTransMax(radio.phy.schedulingReqConfig.dsrTransMax)));
  ENB_LOG_EXIT(kLog, "returnCode = 0");
}

}  // namespace StackRrcUser
