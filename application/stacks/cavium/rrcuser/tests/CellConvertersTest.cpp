// The cell value converters (stack numbers) and encoders (RRC positions): accepted values,
// the shapes that differ from "literal k gives k - 1", and each default with its own line
// and the input printed as the row prints it; the UE value converters' defaults with their
// lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "application/stacks/cavium/rrcuser/module/RrcUserCellConverters.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace StackRrcUser;

template <class Input>
struct CaseOf {
  const char* name;
  std::uint32_t (*convert)(Input);
  Input input;
  std::uint32_t expected;
  const char* line;  // null: nothing logged
};
using Case = CaseOf<std::int32_t>;

const Case kCases[] = {
    // converters
    {"bandwidth 25", convertBandwidth, 3, 25, nullptr},
    {"bandwidth unknown", convertBandwidth, 0, 50, "Invalid u8Bandwidth = 0. Setting dsOrvantaLteTypes_channel_bandwidth_rb_50"},
    {"bandwidth 259 prints its low byte", convertBandwidth, 259, 50,
     "Invalid u8Bandwidth = 3. Setting dsOrvantaLteTypes_channel_bandwidth_rb_50"},
    {"nB four-T is valid", convertNb, 0, 0, nullptr},
    {"nB 8", convertNb, 8, 0, "Invalid value = 8. Setting nB_fourT"},
    {"SI period rf8 is valid", convertSiPeriodicity, 0, 8, nullptr},
    {"SI period rf512", convertSiPeriodicity, 6, 512, nullptr},
    {"antenna ports 1", convertNumAntennaPorts, 1, 1, nullptr},
    {"antenna ports 4", convertNumAntennaPorts, 4, 4, nullptr},
    {"antenna ports 3", convertNumAntennaPorts, 3, 2, "Invalid numAntennaPorts = 3. Setting ANTENNA_PORT_COUNT_2"},
    {"antenna ports 0", convertNumAntennaPorts, 0, 2, "Invalid numAntennaPorts = 0. Setting ANTENNA_PORT_COUNT_2"},
    {"antenna ports 5", convertNumAntennaPorts, 5, 2, "Invalid numAntennaPorts = 5. Setting ANTENNA_PORT_COUNT_2"},
    {"ssp7", convertSpecialSubframePatterns, 1, 7, nullptr},
    {"ssp 2", convertSpecialSubframePatterns, 2, 0, "Invalid SpecialSubframePatterns = 2. Setting TDD_Config::ssp0"},
    {"sa2", convertSubframeAssignment, 1, 2, nullptr},
    {"RA window 10", convertRaRspWindowSize, 8, 10, nullptr},
    {"RA window unknown", convertRaRspWindowSize, 0, 4, "Invalid raResponseWindowSize = 0. Setting 4"},
    {"contention timer 64", convertMacContentionResolutionTimer, 8, 64, nullptr},
    {"SI window 40", convertMacCellConfigWindSize, 7, 40, nullptr},
    {"delta-PUCCH-shift 3", convertDeltaPUCCH_Shift, 3, 3, nullptr},
    {"format 1 signed", convertDeltaFPUCCHFormat1, -1, 0, "Invalid value = -1. Setting format1DeltaF2_"},
    {"format 2 \"2\"", convertDeltaFPUCCHFormat2, 4, 3, nullptr},
    {"RA preambles 64", convertNumberOfRAPreambles, 16, 15, nullptr},
    {"paging cycle unknown", convertDefaultPagCycle, 0, 0, "Invalid value = 0. Setting pcRf32"},
    // encoders
    {"t300 100", encodeTimerT300, 1, 0, nullptr},
    {"t300 2000", encodeTimerT300, 8, 7, nullptr},
    {"t300 unknown", encodeTimerT300, 0, 0, "Invalid value = 0. Setting ms100_1"},
    {"t311 30000", encodeTimerT311, 7, 6, nullptr},
    {"n311 unknown", encodeTimerN311, 0, 0, "Invalid value = 0. Setting n1_2"},
    {"nB four-T encodes", encodeNB, 0, 0, nullptr},
    {"target power -90", encodePreambleInitReceivedTgtPower, 16, 15, nullptr},
    {"target power 17", encodePreambleInitReceivedTgtPower, 17, 0,
     "Invalid value = 17. Setting PowerRampingParameters::dBm_120"},
    {"target power -3 signed", encodePreambleInitReceivedTgtPower, -3, 0,
     "Invalid value = -3. Setting PowerRampingParameters::dBm_120"},
    {"SIB type 5 is position 2", encodeSibType, 1, 2, nullptr},
    {"SIB type 2", encodeSibType, 2, 0, "Invalid value = 2. Setting sibType3"},
    {"ssp5 encodes 5", encodeSpecialSubframePatterns, 0, 5, nullptr},
    {"ssp7 encodes 7", encodeSpecialSubframePatterns, 1, 7, nullptr},
    {"ssp 9 encodes ssp0", encodeSpecialSubframePatterns, 9, 0,
     "Invalid SpecialSubframePatterns = 9. Setting TDD_Config::ssp0"},
    {"sa2 encodes 2", encodeSubframeAssignment, 1, 2, nullptr},
    {"an4", encodeNumAntennaPorts, 4, 2, nullptr},
    {"an 0", encodeNumAntennaPorts, 0, 1, "Invalid numAntennaPorts = 0. Setting an2"},
    {"an 3", encodeNumAntennaPorts, 3, 1, "Invalid numAntennaPorts = 3. Setting an2"},
    {"an 8", encodeNumAntennaPorts, 8, 1, "Invalid numAntennaPorts = 8. Setting an2"},
    {"meas bandwidth unknown", encodeAllowedMeasBandwidth, 0, 3, "Invalid u8Bandwidth = 0. Setting mbw50"},
    {"dl-Bandwidth unknown: the converter's 50 RB", encodeBandwidth, 0, 3, "Invalid bandwidth = 0. Setting 50"},
    {"dl-Bandwidth n100", encodeBandwidth, 6, 5, nullptr},
    {"neighbour config same", encodeNeighCellConfig, 1, 0x80, nullptr},
    {"neighbour config none", encodeNeighCellConfig, 2, 0x40, nullptr},
    {"neighbour config ul/dl", encodeNeighCellConfig, 3, 0xC0, nullptr},
    {"group B offset 0 dB", encodeMessagePowerOffsetGroupB, 0, 1, nullptr},
    {"group B offset 18 dB", encodeMessagePowerOffsetGroupB, 6, 7, nullptr},
    {"group B minus infinity", encodeMessagePowerOffsetGroupB, 7, 0, nullptr},
    {"group B 8", encodeMessagePowerOffsetGroupB, 8, 0,
     "Invalid value = 8. Setting RACH_ConfigCommon::preambleInfo::preamblesGroupAConfig::minusinfinity"},
    {"group A size b56", encodeMessageSizeGroupA, 1, 0, nullptr},
    {"group A size b256", encodeMessageSizeGroupA, 4, 3, nullptr},
    {"group A size prints its low 16 bits", encodeMessageSizeGroupA, 0x10005, 0,
     "Invalid value = 5. Setting RACH_ConfigCommon::preambleInfo::preamblesGroupAConfig::b56"},
    {"group A preambles n60", encodeSizeOfRAPreamblesGroupA, 15, 14, nullptr},
    {"RA window unknown: the converter's 4", encodeRaRspWindowSize, 0, 2,
     "Invalid value = 0. Setting RACH_ConfigCommon::ra_SupervisionInfo::ra_ResponseWindowSize_sf4"},
    {"SI window 40 ms", encodeWindowLength, 7, 6, nullptr},
    {"alpha 1.0", encodeAlpha, 8, 7, nullptr},
    {"intra-frequency not allowed", encodeIntraFreqReselection, 1, 1, nullptr},
    // the system-information fillers' own conversions
    {"q-Hyst 0 dB", convertQHyst, 1, 0, nullptr},
    {"q-Hyst 6 dB", convertQHyst, 7, 6, nullptr},
    {"q-Hyst 8 dB follows 6", convertQHyst, 8, 7, nullptr},
    {"q-Hyst 24 dB", convertQHyst, 16, 15, nullptr},
    {"q-Hyst unknown", convertQHyst, 0, 0, "Invalid QHyst 0, using q_Hyst_dB0"},
    {"q-Hyst 17", convertQHyst, 17, 0, "Invalid QHyst 17, using q_Hyst_dB0"},
    {"SIB5 bandwidth 6", convertAllowedMeasBandwidth, 1, 0, nullptr},
    {"SIB5 bandwidth 50", convertAllowedMeasBandwidth, 4, 3, nullptr},
    {"SIB5 bandwidth 100", convertAllowedMeasBandwidth, 6, 5, nullptr},
    {"SIB5 bandwidth unknown: mbw100, not the encoder's mbw50", convertAllowedMeasBandwidth, 0, 5,
     "Invalid AllowedMeasBandwidth (0) using dsApplicationLocalMeasBandwidth_MBW100"},
    {"SIB5 bandwidth 7", convertAllowedMeasBandwidth, 7, 5,
     "Invalid AllowedMeasBandwidth (7) using dsApplicationLocalMeasBandwidth_MBW100"},
    {"barred", encodeCellBarredInfo, 0, 0, nullptr},
    {"not barred", encodeCellBarredInfo, 1, 1, nullptr},
    {"cell barred 2: not barred, silently", encodeCellBarredInfo, 2, 1, nullptr},
    {"cell barred -1: not barred, silently", encodeCellBarredInfo, -1, 1, nullptr},
    {"SIB neighbours different MBSFN: 00", convertSibNeighCellConfig, 0, 0, nullptr},
    {"SIB neighbours same MBSFN: 10", convertSibNeighCellConfig, 1, 2, nullptr},
    {"SIB neighbours no MBSFN: 01", convertSibNeighCellConfig, 2, 1, nullptr},
    {"SIB neighbours different UL/DL: 11", convertSibNeighCellConfig, 3, 3, nullptr},
    {"SIB neighbours 4", convertSibNeighCellConfig, 4, 0, "Invalid neighCellConfig 4 using 0x00"},
};

// Each UE value converter's default with its own line, written under the converter's name.
const CaseOf<std::int64_t> kUeCases[] = {
    {"encodePollPDU", encodePollPDU, 8, 0, "Invalid value = 8. Setting p4"},
    {"convertPollPDU", convertPollPDU, 8, 0, "Invalid value = 8. Setting p4"},
    {"encodePollByte", encodePollByte, 15, 0, "Invalid value = 15. Setting kB25"},
    {"convertPollByte", convertPollByte, 15, 0, "Invalid value = 15. Setting kB25"},
    {"encodeMaxRetxThreshold", encodeMaxRetxThreshold, 0, 0, "Invalid value = 0. Setting t1"},
    {"convertMaxRetxThreshold", convertMaxRetxThreshold, 0, 0, "Invalid value = 0. Setting t1"},
    {"encodeSnFieldLength", encodeSnFieldLength, 0, 0, "Invalid value = 0. Setting size5"},
    {"convertSnFieldLength", convertSnFieldLength, 0, 0, "Invalid value = 0. Setting snSize5"},
    {"convertRlcDirection", convertRlcDirection, 3, 1, "Invalid value = 3. Setting both"},
    {"encodeDiscardTmr", encodeDiscardTmr, 8, 0, "Invalid DiscardTimer = 8. Setting PDCP_Config::discardTimer_ms50"},
    {"convertDiscardTimer", convertDiscardTimer, 8, 0, "Invalid Discard Timer = 8. Setting dtMs50"},
    {"encodePdcpSnSize", encodePdcpSnSize, 0, 1, "Invalid value = 0. Setting len12bits"},
    {"convertPdcpSnSize", convertPdcpSnSize, 0, 1, "Invalid SnSize = 0. Setting snLen12bits"},
    {"convertQosBearerType", convertQosBearerType, 2, 0, "Invalid value = 2. Setting QBT_NON_GBR"},
    {"encodeRetxBsrTimer", encodeRetxBsrTimer, 0, 0, "Incalid value setting RetxBSR_Timer_r12_sf320 (0)"},
    {"encodePeriodicBsrTimer", encodePeriodicBsrTimer, 15, 0, "Invalid value setting PeriodicBSR_Timer_r12_sf5 (15)"},
    {"encodeMaxHarqTx", encodeMaxHarqTx, 0, 0, "Undefined value setting dsApplicationLocalMaxHARQTx_1 (0)"},
    {"convertMaxHarqTx", convertMaxHarqTx, 0, 1, "Undefined value setting dsApplicationLocalMaxHARQTx_1 (0)"},
    {"convertTimeAlignmentTimer", convertTimeAlignmentTimer, 8, 0, "Invalid value = 8. Setting TimeAlignmentTimer_sf500"},
    {"encodeTimeAlignmentTimer", encodeTimeAlignmentTimer, 8, 0, "Invalid value = 8. Setting TimeAlignmentTimer_sf500"},
    {"encodeBucketSizeDuration", encodeBucketSizeDuration, 6, 0, "Invalid BucketSizeDuration = 6. Setting LogicalChannelConfig::ul_SpecificParametersStruct::bucketSizeDuration_ms50"},
    {"encodePrioritisedBitRate", encodePrioritisedBitRate, 8, 0, "Invalid PrioritizedBitRate = 8. Setting LogicalChannelConfig::ul_SpecificParametersStruct::kBps0"},
    {"encodeDsrTransMax", encodeDsrTransMax, 0, 0, "Invalid value = 0. Setting dsApplicationLocalDsrTransMax_Dmax4"},
    {"convertDsrTransMax", convertDsrTransMax, 0, 4, "Invalid value = 0. Setting dsApplicationLocalDsrTransMax_Dmax4"},
    {"encodeDeltaMcsEnabled", encodeDeltaMcsEnabled, 2, 0, "Invalid DeltaMcsEnabled = 2. setting en0"},
    {"encodeFilterCoefficient", encodeFilterCoefficient, 0, 0, "Invalid FilterCoefficient = 0. Setting fc0"},
    {"encodeCyclicShift", encodeCyclicShift, 8, 0, "Invalid value = 8. Setting cs0"},
    {"encodeDedicatedp_a", encodeDedicatedp_a, 0, 2, "Invalid value = 0. Setting dB-3"},
    {"convertPa", convertPa, 0, 2, "Invalid value = 0. Setting dsApplicationLocalPa_n300"},
    {"encodetTransmissionMode", encodetTransmissionMode, 8, 0, "Invalid value = 8. Setting dsApplicationLocalAntennaTransmissionMode_tm1"},
    {"convertTransmissionMode", convertTransmissionMode, 8, 1, "Invalid value = 8. Setting dsApplicationLocalAntennaTransmissionMode_tm1"},
    {"encodeReportModeAperiodic", encodeReportModeAperiodic, 7, 6, "Invalid value = 7. Setting cqi_ReportModeAperiodic_spare2"},
    {"convertReportModeAperiodic1", convertReportModeAperiodic1, 6, 5, "Invalid value = 6. Setting ffaRmNone"},
    {"convertReportModeAperiodic2", convertReportModeAperiodic2, 6, 5, "Invalid value = 6. Setting cqiRmSpare3"},
    {"decodeEstablishmentCause", decodeEstablishmentCause, 6, 4, "Invalid cause setting mo_Signalling 6"},
    {"encodeIntegrityProtAlgo", encodeIntegrityProtAlgo, 3, 1, "Invalid integProtAlgo Recvd: 3. Setting SecurityAlgorithmConfig::eia1"},
    {"convertIntegrityProtAlgo", convertIntegrityProtAlgo, 3, 1, "Invalid integProtAlgo Recvd: 3. Setting integrity_eia1"},
    {"decodeIntegrityProtAlgo", decodeIntegrityProtAlgo, 3, 1, "Invalid integProtAlgo Recvd: 3. Setting GBL::ueIntegrityProtectionAlgorithm_128EIA1"},
    {"encodeCipheringAlgo", encodeCipheringAlgo, 3, 0, "Invalid cipheringAlgo Recvd: 3. Setting eea0"},
    {"convertCipheringAlgo", convertCipheringAlgo, 3, 0, "Invalid cipheringAlgo Recvd: 3. Setting cipher_eea0"},
    {"decodeCipheringAlgo", decodeCipheringAlgo, 3, 0, "Invalid cipheringAlgo Recvd: 3. Setting GBL::ueEncryptionAlgorithm_onlyEEA0"},
    {"encodeReportPurpose", encodeReportPurpose, 2, 0, "Invalid ReportPurpose = 2. Setting ReportConfigEUTRA::triggerType::u::_seq97::ReportConfigEUTRA_triggerType_periodical_purpose_reportStrongestCells"},
    {"encodeTriggerQuantity", encodeTriggerQuantity, 2, 0, "Invalid TriggerQuantity = 2. Setting ReportConfigEUTRA::rsrp"},
    {"encodeReportQuantity", encodeReportQuantity, 2, 0, "Invalid ReportQuantity = 2. Setting ReportConfigEUTRA::sameAsTriggerQuantity"},
    {"encodeTimeToTrigger", encodeTimeToTrigger, 0, 4, "Invalid TimeToTrigger = 0. Setting TimeToTrigger_ms100"},
    {"encodeReportAmount", encodeReportAmount, 8, 0, "Invalid ReportAmount = 8. Setting r1"},
    {"encodeReportInterval", encodeReportInterval, 13, 0, "Invalid ReportInterval = 13. Setting ReportInterval_ms120"},
    {"encodePollRetransmit", encodePollRetransmit, 0, 0, "Invalid value = 0. Setting ms5"},
    {"convertPollRetransmit", convertPollRetransmit, 56, 0, "Invalid value = 56. Setting ms5"},
    {"encodeTStatusProhibit", encodeTStatusProhibit, 0, 0, "Invalid value = 0. Setting ms0"},
    {"convertTStatusProhibit", convertTStatusProhibit, 57, 0, "Invalid value = 57. Setting ms0"},
    {"encodeTReordering", encodeTReordering, 0, 0, "Invalid value = 0. Setting ms0"},
    {"convertTReordering", convertTReordering, 32, 0, "Invalid value = 32. Setting ms0"},
};

template <class Input, std::size_t N>
void checkCases(const CaseOf<Input> (&cases)[N]) {
  for (const CaseOf<Input>& c : cases) {
    SCOPED_TRACE(c.name);
    enbtest::LogCapture log;
    EXPECT_EQ(c.convert(c.input), c.expected);
    if (c.line == nullptr) {
      EXPECT_EQ(log.text(), "");
    } else {
      const std::string text = log.text();
      const std::string tail = std::string("|") + c.line + "\n";
      EXPECT_EQ(log.count(""), 1) << text;
      EXPECT_TRUE(text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) << text;
    }
  }
}

TEST(RrcUserCellValues, MapTheirTablesAndGiveOneDefaultWithTheirOwnLine) { checkCases(kCases); }

TEST(RrcUserUeValues, EachGivesItsDefaultWithItsOwnLineUnderItsName) {
  checkCases(kUeCases);
  for (const auto& c : kUeCases) {  // each row is named for its converter
    enbtest::LogCapture log;
    (void)c.convert(c.input);
    EXPECT_EQ(log.count(std::string("|") + c.name + "|" + c.line), 1) << log.text();
  }
}

// The security algorithm converters trace their input and result at debug level.
TEST(RrcUserUeValues, SecurityConvertersTraceTheirInputAndResult) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG);
  (void)encodeIntegrityProtAlgo(2);
  (void)convertCipheringAlgo(7);
  EXPECT_EQ(log.traces("STCK_RRC "),
            (std::vector<std::string>{"ENTER encodeIntegrityProtAlgo integProtAlgo = 2",
                                      "EXIT encodeIntegrityProtAlgo integProtAlgoResult = 2",
                                      "ENTER convertCipheringAlgo cipheringAlgo = 7",
                                      "EXIT convertCipheringAlgo cipheringAlgoResult = 0"}));
}

// The fillers' lines keep their own level (q-Hyst and neighCellConfig alert, SIB5's bandwidth
// error) and name their conversion as the line's function.
TEST(RrcUserCellValues, SystemInformationLinesCarryTheirLevelAndFunction) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_ALERT);
  EXPECT_EQ(convertQHyst(0), 0u);
  EXPECT_EQ(convertSibNeighCellConfig(9), 0u);
  EXPECT_EQ(convertAllowedMeasBandwidth(0), 5u);
  EXPECT_EQ(log.count("|convertQHyst|Invalid QHyst 0, using q_Hyst_dB0"), 1) << log.text();
  EXPECT_EQ(log.count("|convertSibNeighCellConfig|Invalid neighCellConfig 9 using 0x00"), 1) << log.text();
  EXPECT_EQ(log.count("AllowedMeasBandwidth"), 0) << "an error line is below alert";
  log.enable(LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_ERROR);
  EXPECT_EQ(convertAllowedMeasBandwidth(0), 5u);
  EXPECT_EQ(log.count("|convertAllowedMeasBandwidth|Invalid AllowedMeasBandwidth (0) using "
                      "dsApplicationLocalMeasBandwidth_MBW100"),
            1)
      << log.text();
}

}  // namespace
