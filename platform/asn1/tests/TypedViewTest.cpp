// Messages built through the generated typed views encode to the same bytes as the example
// values (built by name from JSON), read back through the path interface and the typed
// views, and decode cleanly in tshark; values outside a constraint are refused.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/asn1/Pdus.h"
#include "platform/asn1/Text.h"
#include "platform/asn1/generated/RrcViews.h"
#include "platform/asn1/generated/S1apViews.h"
#include "platform/asn1/tests/TestValues.h"
#include "tests/support/Tshark.h"

namespace {

using asn1::Pdu;
namespace rrc = asn1::rrc;

void buildRrcConnectionSetup(asn1::Value& msg) {
  auto setup = rrc::DL_CCCH_Message(msg).message().set_c1().set_rrcConnectionSetup();
  setup.set_rrc_TransactionIdentifier(1);
  auto rrcd = setup.criticalExtensions().set_c1().set_rrcConnectionSetup_r8().radioResourceConfigDedicated();

  auto srb = rrcd.srb_ToAddModList().add();
  srb.set_srb_Identity(1);
  srb.rlc_Config().set_defaultValue();
  srb.logicalChannelConfig().set_defaultValue();

  auto mac = rrcd.mac_MainConfig().set_explicitValue();
  mac.ul_SCH_Config()
      .set_maxHARQ_Tx(rrc::MAC_MainConfig_ul_SCH_Config_maxHARQ_Tx::n5)
      .set_periodicBSR_Timer(rrc::PeriodicBSR_Timer_r12::sf20)
      .set_retxBSR_Timer(rrc::RetxBSR_Timer_r12::sf320)
      .set_ttiBundling(false);
  mac.set_timeAlignmentTimerDedicated(rrc::TimeAlignmentTimer::infinity);
  mac.phr_Config().set_release();

  auto phy = rrcd.physicalConfigDedicated();
  phy.pdsch_ConfigDedicated().set_p_a(rrc::PDSCH_ConfigDedicated_p_a::dB_3);
  phy.pusch_ConfigDedicated().set_betaOffset_ACK_Index(9).set_betaOffset_RI_Index(6).set_betaOffset_CQI_Index(6);
  phy.uplinkPowerControlDedicated()
      .set_p0_UE_PUSCH(0)
      .set_deltaMCS_Enabled(rrc::Enum_en0_en1::en0)
      .set_accumulationEnabled(true)
      .set_p0_UE_PUCCH(0)
      .set_pSRS_Offset(7)
      .set_filterCoefficient(rrc::FilterCoefficient::fc4);
  auto cqi = phy.cqi_ReportConfig();
  cqi.set_cqi_ReportModeAperiodic(rrc::CQI_ReportModeAperiodic::rm30).set_nomPDSCH_RS_EPRE_Offset(0);
  auto periodic = cqi.cqi_ReportPeriodic().set_setup();
  periodic.set_cqi_PUCCH_ResourceIndex(0).set_cqi_pmi_ConfigIndex(17).set_ri_ConfigIndex(483);
  periodic.cqi_FormatIndicatorPeriodic().set_widebandCQI();
  periodic.set_simultaneousAckNackAndCQI(true);
  phy.soundingRS_UL_ConfigDedicated()
      .set_setup()
      .set_srs_Bandwidth(rrc::Enum_bw0_bw1_bw2_bw3::bw0)
      .set_srs_HoppingBandwidth(rrc::Enum_hbw0_hbw1_hbw2_hbw3::hbw0)
      .set_freqDomainPosition(0)
      .set_duration(true)
      .set_srs_ConfigIndex(20)
      .set_transmissionComb(0)
      .set_cyclicShift(rrc::Enum_cs0_cs1_cs2_cs3_cs4_cs5_cs6_cs7::cs0);
  auto antenna = phy.antennaInfo().set_explicitValue();
  antenna.set_transmissionMode(rrc::AntennaInfoDedicated_transmissionMode::tm3);
  antenna.codebookSubsetRestriction().set_n2TxAntenna_tm3(0x3);
  antenna.ue_TransmitAntennaSelection().set_release();
  phy.schedulingRequestConfig()
      .set_setup()
      .set_sr_PUCCH_ResourceIndex(5)
      .set_sr_ConfigIndex(15)
      .set_dsr_TransMax(rrc::SchedulingRequestConfig_setup_dsr_TransMax::n64);
}

void buildSib2(rrc::SystemInformationBlockType2 sib2) {
  auto common = sib2.radioResourceConfigCommon();
  auto rach = common.rach_ConfigCommon();
  rach.preambleInfo().set_numberOfRA_Preambles(rrc::RACH_ConfigCommon_preambleInfo_numberOfRA_Preambles::n52);
  rach.powerRampingParameters()
      .set_powerRampingStep(rrc::Enum_dB0_dB2_dB4_dB6::dB2)
      .set_preambleInitialReceivedTargetPower(rrc::PowerRampingParameters_preambleInitialReceivedTargetPower::dBm_104);
  rach.ra_SupervisionInfo()
      .set_preambleTransMax(rrc::PreambleTransMax::n10)
      .set_ra_ResponseWindowSize(rrc::Enum_sf2_sf3_sf4_sf5_sf6_sf7_sf8_sf10::sf10)
      .set_mac_ContentionResolutionTimer(rrc::RACH_ConfigCommon_ra_SupervisionInfo_mac_ContentionResolutionTimer::sf64);
  rach.set_maxHARQ_Msg3Tx(4);
  common.bcch_Config().set_modificationPeriodCoeff(rrc::Enum_n2_n4_n8_n16::n4);
  common.pcch_Config().set_defaultPagingCycle(rrc::Enum_rf32_rf64_rf128_rf256::rf128).set_nB(rrc::PCCH_Config_nB::oneT);
  auto prach = common.prach_Config();
  prach.set_rootSequenceIndex(22);
  prach.prach_ConfigInfo().set_prach_ConfigIndex(3).set_highSpeedFlag(false).set_zeroCorrelationZoneConfig(5).set_prach_FreqOffset(4);
  common.pdsch_ConfigCommon().set_referenceSignalPower(18).set_p_b(1);
  auto pusch = common.pusch_ConfigCommon();
  pusch.pusch_ConfigBasic()
      .set_n_SB(1)
      .set_hoppingMode(rrc::PUSCH_ConfigCommon_pusch_ConfigBasic_hoppingMode::interSubFrame)
      .set_pusch_HoppingOffset(4)
      .set_enable64QAM(false);
  pusch.ul_ReferenceSignalsPUSCH()
      .set_groupHoppingEnabled(false)
      .set_groupAssignmentPUSCH(0)
      .set_sequenceHoppingEnabled(false)
      .set_cyclicShift(0);
  common.pucch_ConfigCommon().set_deltaPUCCH_Shift(rrc::Enum_ds1_ds2_ds3::ds1).set_nRB_CQI(2).set_nCS_AN(0).set_n1PUCCH_AN(36);
  common.soundingRS_UL_ConfigCommon()
      .set_setup()
      .set_srs_BandwidthConfig(rrc::Enum_bw0_bw1_bw2_bw3_bw4_bw5_bw6_bw7::bw3)
      .set_srs_SubframeConfig(rrc::SoundingRS_UL_ConfigCommon_setup_srs_SubframeConfig::sc0)
      .set_ackNackSRS_SimultaneousTransmission(true);
  auto power = common.uplinkPowerControlCommon();
  power.set_p0_NominalPUSCH(-85).set_alpha(rrc::Alpha_r12::al08).set_p0_NominalPUCCH(-117);
  power.deltaFList_PUCCH()
      .set_deltaF_PUCCH_Format1(rrc::Enum_deltaF_2_deltaF0_deltaF2::deltaF0)
      .set_deltaF_PUCCH_Format1b(rrc::Enum_deltaF1_deltaF3_deltaF5::deltaF3)
      .set_deltaF_PUCCH_Format2(rrc::Enum_deltaF_2_deltaF0_deltaF1_deltaF2::deltaF1)
      .set_deltaF_PUCCH_Format2a(rrc::Enum_deltaF_2_deltaF0_deltaF2::deltaF2)
      .set_deltaF_PUCCH_Format2b(rrc::Enum_deltaF_2_deltaF0_deltaF2::deltaF2);
  power.set_deltaPreambleMsg3(6);
  common.set_ul_CyclicPrefixLength(rrc::UL_CyclicPrefixLength::len1);
  sib2.ue_TimersAndConstants()
      .set_t300(rrc::UE_TimersAndConstants_t300::ms1000)
      .set_t301(rrc::UE_TimersAndConstants_t300::ms1000)
      .set_t310(rrc::UE_TimersAndConstants_t310::ms1000)
      .set_n310(rrc::Enum_n1_n2_n3_n4_n6_n8_n10_n20::n1)
      .set_t311(rrc::UE_TimersAndConstants_t311::ms10000)
      .set_n311(rrc::Enum_n1_n2_n3_n4_n5_n6_n8_n10::n1);
  sib2.freqInfo().set_ul_CarrierFreq(19300).set_ul_Bandwidth(rrc::Enum_n6_n15_n25_n50_n75_n100::n50).set_additionalSpectrumEmission(1);
  sib2.set_timeAlignmentTimerCommon(rrc::TimeAlignmentTimer::infinity);
}

// The SI message of the examples: SIB2, SIB3 and SIB5.
void buildSystemInformation(asn1::Value& msg) {
  auto si = rrc::BCCH_DL_SCH_Message(msg).message().set_c1().set_systemInformation();
  auto sibs = si.criticalExtensions().set_systemInformation_r8().sib_TypeAndInfo();
  buildSib2(sibs.add().set_sib2());

  auto sib3 = sibs.add().set_sib3();
  sib3.cellReselectionInfoCommon().set_q_Hyst(rrc::SystemInformationBlockType3_cellReselectionInfoCommon_q_Hyst::dB4);
  sib3.cellReselectionServingFreqInfo().set_s_NonIntraSearch(3).set_threshServingLow(2).set_cellReselectionPriority(5);
  sib3.intraFreqCellReselectionInfo()
      .set_q_RxLevMin(-64)
      .set_s_IntraSearch(31)
      .set_presenceAntennaPort1(false)
      .set_neighCellConfig(0x1)
      .set_t_ReselectionEUTRA(1);

  auto carrier = sibs.add().set_sib5().interFreqCarrierFreqList().add();
  carrier.set_dl_CarrierFreq(1850)
      .set_q_RxLevMin(-64)
      .set_t_ReselectionEUTRA(1)
      .set_threshX_High(10)
      .set_threshX_Low(8)
      .set_allowedMeasBandwidth(rrc::AllowedMeasBandwidth::mbw50)
      .set_presenceAntennaPort1(false)
      .set_cellReselectionPriority(4)
      .set_neighCellConfig(0x1)
      .set_q_OffsetFreq(rrc::Q_OffsetRange::dB2);
}

void buildSecurityModeCommand(asn1::Value& msg) {
  auto smc = rrc::DL_DCCH_Message(msg).message().set_c1().set_securityModeCommand();
  smc.set_rrc_TransactionIdentifier(0);
  smc.criticalExtensions()
      .set_c1()
      .set_securityModeCommand_r8()
      .securityConfigSMC()
      .securityAlgorithmConfig()
      .set_cipheringAlgorithm(rrc::CipheringAlgorithm_r12::eea2)
      .set_integrityProtAlgorithm(rrc::SecurityAlgorithmConfig_integrityProtAlgorithm::eia2);
}

void buildUeCapabilityEnquiry(asn1::Value& msg) {
  auto enquiry = rrc::DL_DCCH_Message(msg).message().set_c1().set_ueCapabilityEnquiry();
  enquiry.set_rrc_TransactionIdentifier(1);
  enquiry.criticalExtensions().set_c1().set_ueCapabilityEnquiry_r8().ue_CapabilityRequest().add().set(rrc::RAT_Type::eutra);
}

void buildPagingStmsi(asn1::Value& msg) {
  auto record = rrc::PCCH_Message(msg).message().set_c1().set_paging().pagingRecordList().add();
  record.ue_Identity().set_s_TMSI().set_mmec(0x1A).set_m_TMSI(0xC000002Bu);
  record.set_cn_Domain(rrc::Enum_ps_cs::cs);
}

void buildMib(asn1::Value& msg) {
  auto mib = rrc::BCCH_BCH_Message(msg).message();
  mib.set_dl_Bandwidth(rrc::Enum_n6_n15_n25_n50_n75_n100::n100).set_systemFrameNumber(0xA5);
  mib.phich_Config()
      .set_phich_Duration(rrc::Enum_normal_extended::extended)
      .set_phich_Resource(rrc::Enum_oneSixth_half_one_two::two);
  mib.set_schedulingInfoSIB1_BR_r13(0).set_systemInfoUnchanged_BR_r15(false).set_spare(0);
}

// An uplink message, as the UE simulator sends it.
void buildRrcConnectionRequest(asn1::Value& msg) {
  auto r8 = rrc::UL_CCCH_Message(msg).message().set_c1().set_rrcConnectionRequest().criticalExtensions()
                .set_rrcConnectionRequest_r8();
  r8.ue_Identity().set_randomValue(0x5555555555u);
  r8.set_establishmentCause(rrc::EstablishmentCause::mo_Signalling).set_spare(0);
}

struct Built {
  const char* name;
  Pdu pdu;
  const char* example;  // values/<example>: the same message built by name
  std::function<void(asn1::Value&)> build;
  std::vector<std::pair<const char*, std::int64_t>> paths;  // read back by path: integer/enum index/bits
  std::vector<std::pair<const char*, const char*>> tshark;  // tshark field, value
};

const std::vector<Built>& builtMessages() {
  static const std::vector<Built> kBuilt = {
      {"RRCConnectionSetup", Pdu::DL_CCCH_Message, "rrc-connection-setup.json", buildRrcConnectionSetup,
       {{"message.c1.rrcConnectionSetup.rrc-TransactionIdentifier", 1},
        {"message.c1.rrcConnectionSetup.criticalExtensions.c1.rrcConnectionSetup-r8.radioResourceConfigDedicated."
         "physicalConfigDedicated.cqi-ReportConfig.cqi-ReportPeriodic.setup.ri-ConfigIndex",
         483},
        {"message.c1.rrcConnectionSetup.criticalExtensions.c1.rrcConnectionSetup-r8.radioResourceConfigDedicated."
         "physicalConfigDedicated.antennaInfo.explicitValue.codebookSubsetRestriction.n2TxAntenna-tm3",
         3}},
       {{"lte-rrc.srb_Identity", "1"}, {"lte-rrc.cqi_pmi_ConfigIndex", "17"}, {"lte-rrc.ri_ConfigIndex", "483"},
        {"lte-rrc.sr_ConfigIndex", "15"}}},
      {"SystemInformation (SIB2, SIB3, SIB5)", Pdu::BCCH_DL_SCH_Message, "sysinfo-sib2-sib3-sib5.json",
       buildSystemInformation,
       {{"message.c1.systemInformation.criticalExtensions.systemInformation-r8.sib-TypeAndInfo[0].sib2."
         "radioResourceConfigCommon.uplinkPowerControlCommon.p0-NominalPUCCH",
         -117},
        {"message.c1.systemInformation.criticalExtensions.systemInformation-r8.sib-TypeAndInfo[2].sib5."
         "interFreqCarrierFreqList[0].dl-CarrierFreq",
         1850}},
       {{"lte-rrc.numberOfRA_Preambles", "12"}, {"lte-rrc.p0_NominalPUSCH", "-85"}, {"lte-rrc.p0_NominalPUCCH", "-117"},
        {"lte-rrc.ul_CarrierFreq", "19300"}, {"lte-rrc.dl_CarrierFreq", "1850"}}},
      {"SecurityModeCommand", Pdu::DL_DCCH_Message, "security-mode-command.json", buildSecurityModeCommand,
       {{"message.c1.securityModeCommand.criticalExtensions.c1.securityModeCommand-r8.securityConfigSMC."
         "securityAlgorithmConfig.cipheringAlgorithm",
         2}},
       {{"lte-rrc.cipheringAlgorithm", "2"}, {"lte-rrc.integrityProtAlgorithm", "2"}}},
      {"UECapabilityEnquiry", Pdu::DL_DCCH_Message, "ue-capability-enquiry.json", buildUeCapabilityEnquiry,
       {{"message.c1.ueCapabilityEnquiry.criticalExtensions.c1.ueCapabilityEnquiry-r8.ue-CapabilityRequest[0]", 0}},
       {{"lte-rrc.RAT_Type", "0"}, {"lte-rrc.rrc_TransactionIdentifier", "1"}}},
      {"Paging with an S-TMSI", Pdu::PCCH_Message, "paging-stmsi.json", buildPagingStmsi,
       {{"message.c1.paging.pagingRecordList[0].ue-Identity.s-TMSI.mmec", 0x1A},
        {"message.c1.paging.pagingRecordList[0].ue-Identity.s-TMSI.m-TMSI", 0xC000002B},
        {"message.c1.paging.pagingRecordList[0].cn-Domain", 1}},
       {{"lte-rrc.mmec", "1a"}, {"lte-rrc.m_TMSI", "c000002b"}, {"lte-rrc.cn_Domain", "1"}}},
      {"MasterInformationBlock", Pdu::BCCH_BCH_Message, "mib.json", buildMib,
       {{"message.dl-Bandwidth", 5}, {"message.systemFrameNumber", 0xA5}},
       {{"lte-rrc.dl_Bandwidth", "5"}, {"lte-rrc.phich_Resource", "3"}, {"lte-rrc.systemFrameNumber", "a5"}}},
      {"RRCConnectionRequest", Pdu::UL_CCCH_Message, "rrc-connection-request.json", buildRrcConnectionRequest,
       {{"message.c1.rrcConnectionRequest.criticalExtensions.rrcConnectionRequest-r8.ue-Identity.randomValue",
         0x5555555555},
        {"message.c1.rrcConnectionRequest.criticalExtensions.rrcConnectionRequest-r8.establishmentCause", 3}},
       {{"lte-rrc.randomValue", "5555555555"}, {"lte-rrc.establishmentCause", "3"}}},
  };
  return kBuilt;
}

std::vector<std::uint8_t> encodeBuilt(const Built& b) {
  asn1::Value msg(*asn1::pduInfo(b.pdu).module, asn1::pduType(b.pdu));
  b.build(msg);
  std::vector<std::uint8_t> bytes;
  std::string err;
  EXPECT_TRUE(asn1::encodePdu(b.pdu, msg, bytes, err)) << b.name << ": " << err;
  return bytes;
}

// A scalar read by path: INTEGER, ENUMERATED index or BIT STRING as a number.
std::int64_t scalarOf(const asn1::Value& v) {
  switch (v.kind()) {
    case asn1::Kind::Enumerated: return v.enumIndex();
    case asn1::Kind::BitString: return static_cast<std::int64_t>(v.bitsAsUint());
    default: return v.asInt();
  }
}

TEST(TypedViews, BuiltMessagesEncodeLikeTheExamplesAndReadBackByPath) {
  for (const Built& b : builtMessages()) {
    SCOPED_TRACE(b.name);
    std::vector<std::uint8_t> bytes = encodeBuilt(b);
    EXPECT_EQ(asn1::toHex(bytes), asn1::toHex(asn1test::encodeFile(b.pdu, b.example)));

    asn1::Value decoded;
    std::string err;
    ASSERT_TRUE(asn1::decodePdu(b.pdu, bytes.data(), bytes.size(), decoded, err)) << err;
    for (const auto& [path, expected] : b.paths) {
      const asn1::Value* v = decoded.findPath(path);
      ASSERT_NE(v, nullptr) << path;
      EXPECT_EQ(scalarOf(*v), expected) << path;
    }
  }
}

TEST(TypedViews, DecodedMessagesReadThroughTheViews) {
  std::vector<std::uint8_t> bytes = asn1test::encodeFile(Pdu::DL_CCCH_Message, "rrc-connection-setup.json");
  asn1::Value decoded;
  std::string err;
  ASSERT_TRUE(asn1::decodePdu(Pdu::DL_CCCH_Message, bytes.data(), bytes.size(), decoded, err)) << err;

  auto c1 = rrc::DL_CCCH_Message(decoded).message().c1();
  ASSERT_TRUE(c1.is_rrcConnectionSetup());
  EXPECT_FALSE(c1.is_rrcConnectionReject());
  auto setup = c1.rrcConnectionSetup();
  EXPECT_EQ(setup.rrc_TransactionIdentifier().get(), 1);
  auto r8 = setup.criticalExtensions().c1().rrcConnectionSetup_r8();
  EXPECT_FALSE(r8.has_nonCriticalExtension());
  auto rrcd = r8.radioResourceConfigDedicated();
  ASSERT_TRUE(rrcd.has_srb_ToAddModList());
  EXPECT_FALSE(rrcd.has_drb_ToAddModList());
  ASSERT_EQ(rrcd.srb_ToAddModList().size(), 1u);
  EXPECT_EQ(rrcd.srb_ToAddModList().at(0).srb_Identity().get(), 1);
  auto mac = rrcd.mac_MainConfig().explicitValue();
  EXPECT_EQ(mac.ul_SCH_Config().maxHARQ_Tx().get(), rrc::MAC_MainConfig_ul_SCH_Config_maxHARQ_Tx::n5);
  EXPECT_EQ(mac.timeAlignmentTimerDedicated().get(), rrc::TimeAlignmentTimer::infinity);
  auto phy = rrcd.physicalConfigDedicated();
  EXPECT_EQ(phy.uplinkPowerControlDedicated().filterCoefficient().get(), rrc::FilterCoefficient::fc4);
  EXPECT_TRUE(phy.soundingRS_UL_ConfigDedicated().is_setup());
  EXPECT_EQ(phy.antennaInfo().explicitValue().codebookSubsetRestriction().n2TxAntenna_tm3().get(), 3u);
  EXPECT_EQ(decoded.error(), "") << "reading present parts changes nothing";

  // clear_x removes an optional component: the message is the setup without its SR config.
  phy.clear_schedulingRequestConfig();
  EXPECT_EQ(decoded.findPath("message.c1.rrcConnectionSetup.criticalExtensions.c1.rrcConnectionSetup-r8."
                             "radioResourceConfigDedicated.physicalConfigDedicated.schedulingRequestConfig"),
            nullptr);
  std::vector<std::uint8_t> shorter;
  ASSERT_TRUE(asn1::encodePdu(Pdu::DL_CCCH_Message, decoded, shorter, err)) << err;
  EXPECT_LT(shorter.size(), bytes.size());
}

TEST(TypedViews, BuiltMessagesDecodeCleanlyInTshark) {
  int status = 0;
  enbtest::runShell("tshark -v >/dev/null 2>&1 && text2pcap -v >/dev/null 2>&1", &status);
  ASSERT_EQ(status, 0) << "tshark and text2pcap are needed (scripts/install-deps.sh installs them)";
  for (const Built& b : builtMessages()) {
    SCOPED_TRACE(b.name);
    std::vector<std::string> fields;
    for (const auto& f : b.tshark) fields.push_back(f.first);
    auto rows = enbtest::tsharkDissect(asn1::pduInfo(b.pdu).dissector, {encodeBuilt(b)}, fields);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "") << "malformed";
    EXPECT_FALSE(enbtest::tsharkHasError(rows[0][2])) << "error item: " << rows[0][2];
    for (std::size_t i = 0; i < b.tshark.size(); ++i) EXPECT_EQ(rows[0][3 + i], b.tshark[i].second) << fields[i];
  }
}

// Each case builds a paging message with one mistake; the setter that takes it says so and
// the encoder refuses the message with a text naming the constraint.
TEST(TypedViews, ValuesOutsideTheirConstraintsAreRefused) {
  struct Refusal {
    const char* what;
    std::function<bool(rrc::PagingRecord)> build;  // returns what the offending setter returned
    const char* errorPart;
  };
  const std::vector<Refusal> cases = {
      {"IMSI digit above 9",
       [](rrc::PagingRecord r) {
         auto imsi = r.ue_Identity().set_imsi();
         for (int i = 0; i < 6; ++i) imsi.add().set(i);
         return imsi.add().set(10);
       },
       "outside 0..9"},
      {"m-TMSI of 31 bits",
       [](rrc::PagingRecord r) {
         auto stmsi = r.ue_Identity().set_s_TMSI();
         stmsi.set_mmec(1);
         return stmsi.m_TMSI().set(5, 31);
       },
       "outside 32..32"},
      {"IMSI of 5 digits (too short: only the encoder can tell)",
       [](rrc::PagingRecord r) {
         auto imsi = r.ue_Identity().set_imsi();
         for (int i = 0; i < 5; ++i) imsi.add().set(i);
         return false;
       },
       ""},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    asn1::PCCH_Message msg;
    auto record = rrc::PCCH_Message(msg).message().set_c1().set_paging().pagingRecordList().add();
    record.set_cn_Domain(rrc::Enum_ps_cs::ps);
    EXPECT_FALSE(c.build(record));
    std::vector<std::uint8_t> bytes;
    std::string err;
    EXPECT_FALSE(asn1::encodePdu(Pdu::PCCH_Message, msg, bytes, err));
    EXPECT_NE(err.find(c.errorPart), std::string::npos) << err;
  }

  // A list refuses an item past its size bound; the paging record list holds 16.
  asn1::PCCH_Message msg;
  auto list = rrc::PCCH_Message(msg).message().set_c1().set_paging().pagingRecordList();
  for (int i = 0; i < 17; ++i) list.add().set_cn_Domain(rrc::Enum_ps_cs::ps).ue_Identity().set_s_TMSI().set_mmec(1).set_m_TMSI(2);
  std::vector<std::uint8_t> bytes;
  std::string err;
  EXPECT_FALSE(asn1::encodePdu(Pdu::PCCH_Message, msg, bytes, err));
  EXPECT_NE(err.find("more than 16 items"), std::string::npos) << err;

  // Setters within range leave nothing recorded.
  asn1::PCCH_Message ok;
  auto record = rrc::PCCH_Message(ok).message().set_c1().set_paging().pagingRecordList().add();
  EXPECT_TRUE(record.ue_Identity().set_s_TMSI().m_TMSI().set(0xFFFFFFFFu));
  record.ue_Identity().set_s_TMSI().set_mmec(0xFF);
  record.set_cn_Domain(rrc::Enum_ps_cs::ps);
  EXPECT_TRUE(asn1::encodePdu(Pdu::PCCH_Message, ok, bytes, err)) << err;
}

// The handover preparation the source fills, with the parts of later releases it sends: read
// and changed through the views, checked by path and in tshark.
TEST(TypedViews, HandoverPreparationChangedThroughTheViews) {
  asn1::Value value = asn1test::loadValue(Pdu::HandoverPreparationInformation, "handover-preparation-information.json");
  auto r8 = rrc::HandoverPreparationInformation(value).criticalExtensions().c1().handoverPreparationInformation_r8();
  auto as = r8.as_Config();
  EXPECT_EQ(as.sourceUE_Identity().get(), 100u);
  EXPECT_TRUE(as.sourceRadioResourceConfig().rlf_TimersAndConstants_r9().is_release());
  as.set_sourceUE_Identity(0x1234);
  as.sourceRadioResourceConfig()
      .rlf_TimersAndConstants_r9()
      .set_setup()
      .set_t301_r9(rrc::UE_TimersAndConstants_t300::ms400)
      .set_t310_r9(rrc::UE_TimersAndConstants_t310::ms1000)
      .set_n310_r9(rrc::Enum_n1_n2_n3_n4_n6_n8_n10_n20::n10)
      .set_t311_r9(rrc::UE_TimersAndConstants_t311::ms5000)
      .set_n311_r9(rrc::Enum_n1_n2_n3_n4_n5_n6_n8_n10::n2);
  r8.nonCriticalExtension().set_ue_ConfigRelease_r9(rrc::HandoverPreparationInformation_v920_IEs_ue_ConfigRelease_r9::rel9);

  std::vector<std::uint8_t> bytes;
  std::string err;
  ASSERT_TRUE(asn1::encodePdu(Pdu::HandoverPreparationInformation, value, bytes, err)) << err;
  asn1::Value decoded;
  ASSERT_TRUE(asn1::decodePdu(Pdu::HandoverPreparationInformation, bytes.data(), bytes.size(), decoded, err)) << err;
  const std::string base = "criticalExtensions.c1.handoverPreparationInformation-r8.";
  const asn1::Value* t301 =
      decoded.findPath(base + "as-Config.sourceRadioResourceConfig.rlf-TimersAndConstants-r9.setup.t301-r9");
  ASSERT_NE(t301, nullptr);
  EXPECT_STREQ(t301->enumName(), "ms400");
  const asn1::Value* release = decoded.findPath(base + "nonCriticalExtension.ue-ConfigRelease-r9");
  ASSERT_NE(release, nullptr);
  EXPECT_STREQ(release->enumName(), "rel9");

  auto rows = enbtest::tsharkDissect(asn1::pduInfo(Pdu::HandoverPreparationInformation).dissector, {bytes},
                                {"lte-rrc.sourceUE_Identity", "lte-rrc.n310_r9", "lte-rrc.ue_ConfigRelease_r9"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "") << "malformed";
  EXPECT_FALSE(enbtest::tsharkHasError(rows[0][2])) << "error item: " << rows[0][2];
  EXPECT_EQ(rows[0][3], "1234");
  EXPECT_EQ(rows[0][4], "6");
  EXPECT_EQ(rows[0][5], "0");
}

// The S1AP transparent containers have views too: a decoded container changed through one
// encodes with the change.
TEST(TypedViews, S1apTransparentContainerChangedThroughItsView) {
  asn1::Value source = asn1test::loadValue(Pdu::SourceeNB_ToTargeteNB_TransparentContainer,
                                          "s1ap-source-to-target-container.json");
  asn1::s1ap::SourceeNB_ToTargeteNB_TransparentContainer view(source);
  auto cgi = view.targetCell_ID();
  std::uint64_t cell = cgi.cell_ID().get();
  cgi.cell_ID().set(cell ^ 1);
  std::vector<std::uint8_t> bytes;
  std::string err;
  ASSERT_TRUE(asn1::encodePdu(Pdu::SourceeNB_ToTargeteNB_TransparentContainer, source, bytes, err)) << err;
  asn1::Value decoded;
  ASSERT_TRUE(asn1::decodePdu(Pdu::SourceeNB_ToTargeteNB_TransparentContainer, bytes.data(), bytes.size(), decoded,
                              err))
      << err;
  const asn1::Value* readBack = decoded.findPath("targetCell-ID.cell-ID");
  ASSERT_NE(readBack, nullptr);
  EXPECT_EQ(readBack->bitsAsUint(), cell ^ 1);
}

// The views name components by the names of the tables they were generated from: the
// tables linked in must be those (regenerate the views after the tables).
std::uint64_t tablesFingerprint(const asn1::Module& m) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&h](const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<std::uint8_t>(s[i])) * 0x100000001b3ull;
  };
  for (std::size_t t = 0; t < m.typeCount; ++t) {
    const asn1::TypeDesc& d = m.types[t];
    add(d.name, std::strlen(d.name) + 1);
    const char kind = static_cast<char>(d.kind);
    add(&kind, 1);
    if (d.kind == asn1::Kind::Sequence || d.kind == asn1::Kind::Choice || d.kind == asn1::Kind::Enumerated) {
      for (std::uint32_t i = 0; i < d.total; ++i) add(m.field(d, i).name, std::strlen(m.field(d, i).name) + 1);
    }
  }
  return h;
}

TEST(TypedViews, WereGeneratedFromTheLinkedTables) {
  EXPECT_EQ(tablesFingerprint(asn1::kRrcModule), asn1::rrc::kTablesFingerprint);
  EXPECT_EQ(tablesFingerprint(asn1::kS1apModule), asn1::s1ap::kTablesFingerprint);
}

}  // namespace
