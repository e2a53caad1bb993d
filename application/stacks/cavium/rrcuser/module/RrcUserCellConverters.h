#pragma once
// The cell's datastore values in the numbering of their consumers: the converters give the
// stack's cell configuration records their numbers (indices or plain quantities: ms,
// subframes, radio frames, resource blocks), the encoders give the ASN.1 RRC fields their
// positions (counted from 0 in the message's definition; encodeNeighCellConfig gives the
// byte holding the two bits of NeighCellConfig). The band number of SIB1 and of the UE
// capability check is u16EncodeFreqBanIndicator (RrcUserCapability.h).
//
// Never fail: an input outside a row's table gives the row's default and one line (error
// level unless the row says otherwise) under STCK_RRC with the row's text, the input printed
// as the row says (in full, its low byte, its low 16 bits or signed). Pure; any thread.
//
// Rows: X(name, first accepted input, default, print, text, results of first, first+1, ...);
// a result kNoResult marks an input inside the range that the row does not accept. Where a
// setting has a converter and an encoder, both defaults name the same value (50 resource
// blocks / n50; a RA response window of 4 subframes / sf4).
//
// The system-information fillers' own conversions carry their line's level in front:
// X(name, level, first, default, print, text, results...), level Alert, Error or Silent (no
// line: every input outside the table means the default). Their defaults are the SIB's own
// (SIB5's allowed bandwidth mbw100, the measurement object's encoder mbw50).

#include <cstdint>

namespace StackRrcUser {

inline constexpr std::uint32_t kNoResult = 0xFFFFFFFFu;
enum class CellValuePrint { Full, LowByte, Low16, Signed };
enum class CellValueLevel { Error, Alert, Silent };

#define RRCUSER_CELL_CONVERTERS(X)                                                                                  \
  X(convertNb, 0, 0, LowByte, "Invalid value = %u. Setting nB_fourT", 0, 1, 2, 3, 4, 5, 6, 7)                       \
  X(convertDefaultPagCycle, 1, 0, LowByte, "Invalid value = %u. Setting pcRf32", 0, 1, 2, 3)                        \
  X(convertAlpha, 1, 0, LowByte, "Invalid Alpha = %u. Setting pcAl0", 0, 1, 2, 3, 4, 5, 6, 7)                       \
  X(convertSrsBandwidthConfig, 1, 0, LowByte,                                                                       \
    "Invalid sRSBandwidthConfig = %u. Setting dsApplicationLocalSRSBandwidthConfig_bw0", 0, 1, 2, 3, 4, 5, 6, 7)    \
  X(convertSrsSubFrameConfig, 1, 0, LowByte, "Invalid sRSSubFrameConfig = %u. Setting sc0", 0, 1, 2, 3, 4, 5, 6, 7, \
    8, 9, 10, 11, 12, 13, 14, 15)                                                                                   \
  X(convertNumAntennaPorts, 1, 2, Full, "Invalid numAntennaPorts = %u. Setting ANTENNA_PORT_COUNT_2", 1, 2,         \
    kNoResult, 4)                                                                                                   \
  X(convertMacCellConfigWindSize, 1, 1, LowByte,                                                                    \
    "Invalid dbWindowSize = %u. Setting dsApplicationLocalSiWindowLength_MS1", 1, 2, 5, 10, 15, 20, 40)             \
  X(convertDeltaFPUCCHFormat2b, 1, 0, Signed, "Invalid value = %i. Setting format2bDeltaF2_", 0, 1, 2)              \
  X(convertDeltaFPUCCHFormat2a, 1, 0, Signed, "Invalid value = %i. Setting format2aDeltaF2_", 0, 1, 2)              \
  X(convertDeltaFPUCCHFormat2, 1, 0, Signed, "Invalid value = %i. Setting format2DeltaF2_", 0, 1, 2, 3)             \
  X(convertDeltaFPUCCHFormat1b, 1, 0, Full, "Invalid value = %u. Setting format1bDeltaF1", 0, 1, 2)                 \
  X(convertDeltaFPUCCHFormat1, 1, 0, Signed, "Invalid value = %i. Setting format1DeltaF2_", 0, 1, 2)                \
  X(convertDeltaPUCCH_Shift, 1, 1, LowByte, "Invalid value = %u. Setting dsApplicationLocalDeltaPUCCHShift_ds1", 1, \
    2, 3)                                                                                                           \
  X(convertModificationPeriodCoeff, 1, 0, LowByte, "Invalid value = %u. Setting coeffN2", 0, 1, 2, 3)               \
  X(convertMacContentionResolutionTimer, 1, 8, Full,                                                                \
    "Invalid value = %u. Setting dsApplicationLocalContentionResolutionTimer_sf8", 8, 16, 24, 32, 40, 48, 56, 64)   \
  X(convertRaRspWindowSize, 1, 4, Full, "Invalid raResponseWindowSize = %u. Setting 4", 2, 3, 4, 5, 6, 7, 8, 10)    \
  X(convertNumberOfRAPreambles, 1, 0, LowByte, "Invalid value = %u. Setting dsApplicationLocalNumberOfRaPreambles_4;", \
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)                                                           \
  X(convertSiPeriodicity, 0, 8, LowByte, "Invalid value = %u. Setting dsApplicationLocalSiPeriodicity_RF8", 8, 16,  \
    32, 64, 128, 256, 512)                                                                                          \
  X(convertPhichResource, 0, 0, LowByte, "Invalid phichResource = %u. Setting oneSixth", 0, 1, 2, 3)                \
  X(convertPhichDuration, 0, 0, LowByte, "Invalid duration = %u. Setting to pdNormal", 0, 1)                        \
  X(convertBandwidth, 1, 50, LowByte, "Invalid u8Bandwidth = %u. Setting dsOrvantaLteTypes_channel_bandwidth_rb_50", \
    6, 15, 25, 50, 75, 100)                                                                                         \
  X(convertSpecialSubframePatterns, 0, 0, Full, "Invalid SpecialSubframePatterns = %u. Setting TDD_Config::ssp0", 5, \
    7)                                                                                                              \
  X(convertSubframeAssignment, 0, 0, Full,                                                                          \
    "Invalid SubframeAssignment = %u. Setting TDD_Config::subframeAssignment_sa0", 0, 2)                            \
  X(convertMaxCfi, 0, 0, Full, "Invalid maxCfi = %u. Setting 0", 0, 1, 2, 3)

#define RRCUSER_CELL_ENCODERS(X)                                                                                    \
  X(encodeNumberOfRAPreambles, 1, 0, LowByte,                                                                       \
    "Invalid value = %u. Setting RACH_ConfigCommon::preambleInfo::numberOfRA_Preambles_n4;", 0, 1, 2, 3, 4, 5, 6,   \
    7, 8, 9, 10, 11, 12, 13, 14, 15)                                                                                \
  X(encodePowerRampingStep, 1, 0, Full, "Invalid value = %u. Setting PowerRampingParameters::powerRampingStep_dB0", \
    0, 1, 2, 3)                                                                                                     \
  X(encodePreambleInitReceivedTgtPower, 1, 0, Signed, "Invalid value = %i. Setting PowerRampingParameters::dBm_120", \
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)                                                           \
  X(encodePreambleTransMax, 1, 0, Full, "Invalid value = %u. Setting PreambleTransMax_n3", 0, 1, 2, 3, 4, 5, 6, 7,  \
    8, 9, 10)                                                                                                       \
  X(encodeRaRspWindowSize, 1, 2, Full,                                                                              \
    "Invalid value = %u. Setting RACH_ConfigCommon::ra_SupervisionInfo::ra_ResponseWindowSize_sf4", 0, 1, 2, 3, 4, \
    5, 6, 7)                                                                                                        \
  X(encodeMacContentionResolutionTimer, 1, 0, Full,                                                                 \
    "Invalid value = %u. Setting RACH_ConfigCommon::ra_SupervisionInfo::mac_ContentionResolutionTimer_sf8", 0, 1,  \
    2, 3, 4, 5, 6, 7)                                                                                               \
  X(encodeSizeOfRAPreamblesGroupA, 1, 0, LowByte,                                                                   \
    "Invalid value = %u. Setting "                                                                                  \
    "RACH_ConfigCommon::preambleInfo::preamblesGroupAConfig::sizeOfRA_PreamblesGroupA_n4",                          \
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14)                                                               \
  X(encodeMessageSizeGroupA, 1, 0, Low16,                                                                           \
    "Invalid value = %u. Setting RACH_ConfigCommon::preambleInfo::preamblesGroupAConfig::b56", 0, 1, 2, 3)          \
  X(encodeMessagePowerOffsetGroupB, 0, 0, Signed,                                                                   \
    "Invalid value = %i. Setting RACH_ConfigCommon::preambleInfo::preamblesGroupAConfig::minusinfinity", 1, 2, 3,  \
    4, 5, 6, 7, 0)                                                                                                  \
  X(encodeModificationPeriodCoeff, 1, 0, LowByte, "Invalid value = %u. Setting BCCH_Config::modificationPeriodCoeff_n2", \
    0, 1, 2, 3)                                                                                                     \
  X(encodeDefaultPagCycle, 1, 0, LowByte, "Invalid value = %u. Setting rf32_1", 0, 1, 2, 3)                         \
  X(encodeNB, 0, 0, LowByte, "Invalid value = %u. Setting PCCH_Config::fourT", 0, 1, 2, 3, 4, 5, 6, 7)              \
  X(encodeDeltaPUCCH_Shift, 1, 0, LowByte, "Invalid value = %u. Setting PUCCH_ConfigCommon::ds1", 0, 1, 2)          \
  X(encodeSrsBandwidthConfig, 1, 0, LowByte,                                                                        \
    "Invalid sRSBandwidthConfig = %u. Setting "                                                                     \
    "SoundingRS_UL_ConfigCommon::SoundingRS_UL_ConfigCommonUnion::_seq1::srs_BandwidthConfig_bw0",                  \
    0, 1, 2, 3, 4, 5, 6, 7)                                                                                         \
  X(encodeSrsSubFrameConfig, 1, 0, LowByte,                                                                         \
    "Invalid SRSSubFrameConfig = %u. Setting SoundingRS_UL_ConfigCommon::SoundingRS_UL_ConfigCommonUnion::_seq1::sc0", \
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)                                                           \
  X(encodeAlpha, 1, 0, LowByte, "Invalid value = %u. Setting al0", 0, 1, 2, 3, 4, 5, 6, 7)                          \
  X(encodeDeltaFPUCCHFormat1, 1, 0, Signed, "Invalid value = %i. Setting deltaF_2_1", 0, 1, 2)                      \
  X(encodeDeltaFPUCCHFormat1b, 1, 0, Full,                                                                          \
    "Invalid value = %u. Setting DeltaFList_PUCCH::deltaF_PUCCH_Format1b_deltaF1", 0, 1, 2)                         \
  X(encodeDeltaFPUCCHFormat2, 1, 0, Signed,                                                                         \
    "Invalid value = %i. Setting DeltaFList_PUCCH::deltaF_PUCCH_Format2_deltaF_2", 0, 1, 2, 3)                      \
  X(encodeDeltaFPUCCHFormat2a, 1, 0, Signed, "Invalid value = %i. Setting deltaF_2_1", 0, 1, 2)                     \
  X(encodeDeltaFPUCCHFormat2b, 1, 0, Signed, "Invalid value = %i. Setting deltaF_2_1", 0, 1, 2)                     \
  X(encodeTimerT300, 1, 0, Full, "Invalid value = %u. Setting ms100_1", 0, 1, 2, 3, 4, 5, 6, 7)                     \
  X(encodeTimerT301, 1, 0, Full, "Invalid value = %u. Setting ms100_1", 0, 1, 2, 3, 4, 5, 6, 7)                     \
  X(encodeTimerT310, 1, 0, Full, "Invalid value = %u. Setting ms0_1", 0, 1, 2, 3, 4, 5, 6)                          \
  X(encodeTimerN310, 1, 0, Full, "Invalid value = %u. Setting n1_1", 0, 1, 2, 3, 4, 5, 6, 7)                        \
  X(encodeTimerT311, 1, 0, Full, "Invalid value = %u. Setting ms1000_2", 0, 1, 2, 3, 4, 5, 6)                       \
  X(encodeTimerN311, 1, 0, Full, "Invalid value = %u. Setting n1_2", 0, 1, 2, 3, 4, 5, 6, 7)                        \
  X(encodeBandwidth, 1, 3, LowByte, "Invalid bandwidth = %u. Setting 50", 0, 1, 2, 3, 4, 5)                         \
  X(encodePhichDuration, 0, 0, LowByte, "Invalid duration = %u. Setting to PHICH_Config::normal", 0, 1)             \
  X(encodePhichResource, 0, 0, LowByte, "Invalid phichResource = %u. Setting PHICH_Config::oneSixth", 0, 1, 2, 3)   \
  X(encodeIntraFreqReselection, 0, 0, LowByte,                                                                      \
    "Invalid value = %u. Setting SystemInformationBlockType1::cellAccessRelatedInfo::allowed", 0, 1)                \
  X(encodeSiPeriodicity, 0, 0, LowByte, "Invalid value = %u. Setting SchedulingInfo::si_Periodicity_rf8", 0, 1, 2,  \
    3, 4, 5, 6)                                                                                                     \
  X(encodeSibType, 0, 0, LowByte, "Invalid value = %u. Setting sibType3", 0, 2)                                     \
  X(encodeWindowLength, 1, 0, LowByte, "Invalid value = %u. Setting SystemInformationBlockType1::ms1", 0, 1, 2, 3,  \
    4, 5, 6)                                                                                                        \
  X(encodeSubframeAssignment, 0, 0, Full,                                                                           \
    "Invalid SubframeAssignment = %u. Setting TDD_Config::subframeAssignment_sa0", 0, 2)                            \
  X(encodeSpecialSubframePatterns, 0, 0, Full, "Invalid SpecialSubframePatterns = %u. Setting TDD_Config::ssp0", 5, \
    7)                                                                                                              \
  X(encodeAllowedMeasBandwidth, 1, 3, LowByte, "Invalid u8Bandwidth = %u. Setting mbw50", 0, 1, 2, 3, 4, 5)         \
  X(encodeNeighCellConfig, 0, 0, LowByte, "Invalid NeighCellConfig = %u. Setting 0x00", 0x00, 0x80, 0x40, 0xC0)     \
  X(encodeNumAntennaPorts, 1, 1, Full, "Invalid numAntennaPorts = %u. Setting an2", 0, 1, kNoResult, 2)

// SIB3 q-Hyst (dB0 ... dB24), SIB5 allowedMeasBandwidth (mbw6 ... mbw100), SIB1 cellBarred
// ("barred" 0 gives barred, anything else notBarred), and the two NeighCellConfig bits of
// SIB3/SIB5 as a 2-bit value (the data model's order is not the bits' order).
#define RRCUSER_SIB_CONVERTERS(X)                                                                                   \
  X(convertQHyst, Alert, 1, 0, Full, "Invalid QHyst %u, using q_Hyst_dB0", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,    \
    12, 13, 14, 15)                                                                                                 \
  X(convertAllowedMeasBandwidth, Error, 1, 5, Full,                                                                 \
    "Invalid AllowedMeasBandwidth (%u) using dsApplicationLocalMeasBandwidth_MBW100", 0, 1, 2, 3, 4, 5)             \
  X(encodeCellBarredInfo, Silent, 0, 1, Full, "", 0, 1)                                                             \
  X(convertSibNeighCellConfig, Alert, 0, 0, Full, "Invalid neighCellConfig %u using 0x00", 0, 2, 1, 3)

#define RRCUSER_DECLARE_CELL_VALUE(name, ...) std::uint32_t name(std::int32_t value);
RRCUSER_CELL_CONVERTERS(RRCUSER_DECLARE_CELL_VALUE)
RRCUSER_CELL_ENCODERS(RRCUSER_DECLARE_CELL_VALUE)
RRCUSER_SIB_CONVERTERS(RRCUSER_DECLARE_CELL_VALUE)
#undef RRCUSER_DECLARE_CELL_VALUE
// The system-information conversions as a step of the filler `servedBy`: the same value,
// the line (if any) written under the filler's name.
#define RRCUSER_DECLARE_SIB_STEP(name, ...) std::uint32_t name(std::int32_t value, const char* servedBy);
RRCUSER_SIB_CONVERTERS(RRCUSER_DECLARE_SIB_STEP)
#undef RRCUSER_DECLARE_SIB_STEP

}  // namespace StackRrcUser
