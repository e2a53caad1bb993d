// Every cell and UE value converter over its whole accepted domain and one input on each side
// of it: the data model's literals in order (their first index in `first`) against the
// numbers the stack records carry or the positions of the ASN.1 items (named in each row's
// comment, in the order of the RRC definitions). An input outside gives the row's default.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "application/stacks/cavium/rrcuser/module/RrcUserCellConverters.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace StackRrcUser;

constexpr std::uint32_t kRefused = 0xFFFFFFFFu;  // an input inside the range that gives the default

// results[i] is the result of input first + i (kRefused: the default); `fallback` the default.
template <class Input>
struct Row {
  const char* name;
  std::uint32_t (*convert)(Input);
  Input first;
  std::vector<std::uint32_t> results;
  std::uint32_t fallback;
};

// Counting from 0: n results 0 .. n-1.
std::vector<std::uint32_t> upTo(std::uint32_t n) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < n; ++i) out.push_back(i);
  return out;
}

template <class Input>
void checkRows(const std::vector<Row<Input>>& rows) {
  enbtest::LogCapture log;
  for (const Row<Input>& r : rows) {
    SCOPED_TRACE(r.name);
    for (std::size_t i = 0; i < r.results.size(); ++i) {
      const Input in = static_cast<Input>(r.first + static_cast<Input>(i));
      const std::uint32_t want = r.results[i] == kRefused ? r.fallback : r.results[i];
      EXPECT_EQ(r.convert(in), want) << "input " << in;
    }
    EXPECT_EQ(r.convert(static_cast<Input>(r.first - 1)), r.fallback) << "below the domain";
    EXPECT_EQ(r.convert(static_cast<Input>(r.first + static_cast<Input>(r.results.size()))), r.fallback)
        << "above the domain";
  }
}

TEST(RrcUserValueTables, CellConvertersGiveTheStackNumbersOfTheirWholeDomain) {
  checkRows<std::int32_t>({
      {"nB fourT .. oneThirtySecondT", convertNb, 0, upTo(8), 0},
      {"paging cycle rf32 .. rf256", convertDefaultPagCycle, 1, upTo(4), 0},
      {"alpha al0 .. al1", convertAlpha, 1, upTo(8), 0},
      {"SRS bandwidth bw0 .. bw7", convertSrsBandwidthConfig, 1, upTo(8), 0},
      {"SRS subframes sc0 .. sc15", convertSrsSubFrameConfig, 1, upTo(16), 0},
      {"antenna ports 1, 2, 4", convertNumAntennaPorts, 1, {1, 2, kRefused, 4}, 2},
      {"SI window ms1 .. ms40", convertMacCellConfigWindSize, 1, {1, 2, 5, 10, 15, 20, 40}, 1},
      {"delta F format 2b", convertDeltaFPUCCHFormat2b, 1, upTo(3), 0},
      {"delta F format 2a", convertDeltaFPUCCHFormat2a, 1, upTo(3), 0},
      {"delta F format 2", convertDeltaFPUCCHFormat2, 1, upTo(4), 0},
      {"delta F format 1b", convertDeltaFPUCCHFormat1b, 1, upTo(3), 0},
      {"delta F format 1", convertDeltaFPUCCHFormat1, 1, upTo(3), 0},
      {"delta PUCCH shift ds1 .. ds3", convertDeltaPUCCH_Shift, 1, {1, 2, 3}, 1},
      {"modification period n2 .. n16", convertModificationPeriodCoeff, 1, upTo(4), 0},
      {"contention resolution sf8 .. sf64", convertMacContentionResolutionTimer, 1, {8, 16, 24, 32, 40, 48, 56, 64}, 8},
      {"RA response window sf2 .. sf8, sf10", convertRaRspWindowSize, 1, {2, 3, 4, 5, 6, 7, 8, 10}, 4},
      {"RA preambles n4 .. n64", convertNumberOfRAPreambles, 1, upTo(16), 0},
      {"SI periodicity rf8 .. rf512", convertSiPeriodicity, 0, {8, 16, 32, 64, 128, 256, 512}, 8},
      {"PHICH resource oneSixth .. two", convertPhichResource, 0, upTo(4), 0},
      {"PHICH duration normal, extended", convertPhichDuration, 0, upTo(2), 0},
      {"bandwidth 6 .. 100 RB", convertBandwidth, 1, {6, 15, 25, 50, 75, 100}, 50},
      {"special subframes ssp5, ssp7", convertSpecialSubframePatterns, 0, {5, 7}, 0},
      {"subframe assignment sa0, sa2", convertSubframeAssignment, 0, {0, 2}, 0},
      {"max CFI", convertMaxCfi, 0, upTo(4), 0},
  });
}

TEST(RrcUserValueTables, CellEncodersGiveTheAsn1PositionsOfTheirWholeDomain) {
  checkRows<std::int32_t>({
      {"numberOfRA-Preambles n4 .. n64", encodeNumberOfRAPreambles, 1, upTo(16), 0},
      {"powerRampingStep dB0 .. dB6", encodePowerRampingStep, 1, upTo(4), 0},
      {"preambleInitialReceivedTargetPower dBm-120 .. dBm-90", encodePreambleInitReceivedTgtPower, 1, upTo(16), 0},
      {"preambleTransMax n3 .. n200", encodePreambleTransMax, 1, upTo(11), 0},
      {"ra-ResponseWindowSize sf2 .. sf10", encodeRaRspWindowSize, 1, upTo(8), 2},
      {"mac-ContentionResolutionTimer sf8 .. sf64", encodeMacContentionResolutionTimer, 1, upTo(8), 0},
      {"sizeOfRA-PreamblesGroupA n4 .. n60", encodeSizeOfRAPreamblesGroupA, 1, upTo(15), 0},
      {"messageSizeGroupA b56 .. b256", encodeMessageSizeGroupA, 1, upTo(4), 0},
      // dB0 .. dB18 follow minusinfinity in the definition; the data model has them first
      {"messagePowerOffsetGroupB", encodeMessagePowerOffsetGroupB, 0, {1, 2, 3, 4, 5, 6, 7, 0}, 0},
      {"modificationPeriodCoeff n2 .. n16", encodeModificationPeriodCoeff, 1, upTo(4), 0},
      {"defaultPagingCycle rf32 .. rf256", encodeDefaultPagCycle, 1, upTo(4), 0},
      {"nB fourT .. oneThirtySecondT", encodeNB, 0, upTo(8), 0},
      {"deltaPUCCH-Shift ds1 .. ds3", encodeDeltaPUCCH_Shift, 1, upTo(3), 0},
      {"srs-BandwidthConfig bw0 .. bw7", encodeSrsBandwidthConfig, 1, upTo(8), 0},
      {"srs-SubframeConfig sc0 .. sc15", encodeSrsSubFrameConfig, 1, upTo(16), 0},
      {"alpha al0 .. al1", encodeAlpha, 1, upTo(8), 0},
      {"deltaF-PUCCH-Format1", encodeDeltaFPUCCHFormat1, 1, upTo(3), 0},
      {"deltaF-PUCCH-Format1b", encodeDeltaFPUCCHFormat1b, 1, upTo(3), 0},
      {"deltaF-PUCCH-Format2", encodeDeltaFPUCCHFormat2, 1, upTo(4), 0},
      {"deltaF-PUCCH-Format2a", encodeDeltaFPUCCHFormat2a, 1, upTo(3), 0},
      {"deltaF-PUCCH-Format2b", encodeDeltaFPUCCHFormat2b, 1, upTo(3), 0},
      {"t300 ms100 .. ms2000", encodeTimerT300, 1, upTo(8), 0},
      {"t301 ms100 .. ms2000", encodeTimerT301, 1, upTo(8), 0},
      {"t310 ms0 .. ms2000", encodeTimerT310, 1, upTo(7), 0},
      {"n310 n1 .. n20", encodeTimerN310, 1, upTo(8), 0},
      {"t311 ms1000 .. ms30000", encodeTimerT311, 1, upTo(7), 0},
      {"n311 n1 .. n10", encodeTimerN311, 1, upTo(8), 0},
      {"dl-Bandwidth n6 .. n100", encodeBandwidth, 1, upTo(6), 3},
      {"phich-Duration normal, extended", encodePhichDuration, 0, upTo(2), 0},
      {"phich-Resource oneSixth .. two", encodePhichResource, 0, upTo(4), 0},
      {"intraFreqReselection allowed, notAllowed", encodeIntraFreqReselection, 0, upTo(2), 0},
      {"si-Periodicity rf8 .. rf512", encodeSiPeriodicity, 0, upTo(7), 0},
      {"SIB type 3, 5", encodeSibType, 0, {0, 2}, 0},
      {"si-WindowLength ms1 .. ms40", encodeWindowLength, 1, upTo(7), 0},
      {"subframeAssignment sa0, sa2", encodeSubframeAssignment, 0, {0, 2}, 0},
      {"specialSubframePatterns ssp5, ssp7", encodeSpecialSubframePatterns, 0, {5, 7}, 0},
      {"allowedMeasBandwidth mbw6 .. mbw100", encodeAllowedMeasBandwidth, 1, upTo(6), 3},
      {"NeighCellConfig bits", encodeNeighCellConfig, 0, {0x00, 0x80, 0x40, 0xC0}, 0},
      {"antennaPortsCount an1, an2, an4", encodeNumAntennaPorts, 1, {0, 1, kRefused, 2}, 1},
      {"q-Hyst dB0 .. dB24", convertQHyst, 1, upTo(16), 0},
      {"SIB5 allowedMeasBandwidth mbw6 .. mbw100", convertAllowedMeasBandwidth, 1, upTo(6), 5},
      {"SIB neighCellConfig as two bits", convertSibNeighCellConfig, 0, {0, 2, 1, 3}, 0},
  });
}

TEST(RrcUserValueTables, UeConvertersGiveTheirNumbersOfTheirWholeDomain) {
  checkRows<std::int64_t>({
      {"pollPDU p4 .. pInfinity", encodePollPDU, 0, upTo(8), 0},
      {"pollPDU (stack)", convertPollPDU, 0, upTo(8), 0},
      {"pollByte kB25 .. kBinfinity", encodePollByte, 0, upTo(15), 0},
      {"pollByte (stack)", convertPollByte, 0, upTo(15), 0},
      {"maxRetxThreshold t1 .. t32", encodeMaxRetxThreshold, 1, upTo(8), 0},
      {"maxRetxThreshold (stack)", convertMaxRetxThreshold, 1, upTo(8), 0},
      {"sn-FieldLength size5, size10", encodeSnFieldLength, 1, upTo(2), 0},
      {"SN field length (stack)", convertSnFieldLength, 1, upTo(2), 0},
      {"RLC direction both, uplink, downlink", convertRlcDirection, 0, {0, 2, 1}, 1},
      {"discardTimer ms50 .. infinity", encodeDiscardTmr, 0, upTo(8), 0},
      {"discard timer (stack)", convertDiscardTimer, 0, upTo(8), 0},
      {"pdcp-SN-Size len7bits, len12bits", encodePdcpSnSize, 1, upTo(2), 1},
      {"PDCP SN size (stack)", convertPdcpSnSize, 1, upTo(2), 1},
      {"QoS bearer type GBR, non-GBR", convertQosBearerType, 0, {1, 0}, 0},
      {"retxBSR-Timer sf320 .. sf10240", encodeRetxBsrTimer, 1, upTo(6), 0},
      {"periodicBSR-Timer sf5 .. infinity", encodePeriodicBsrTimer, 0, upTo(15), 0},
      {"maxHARQ-Tx n1 .. n28", encodeMaxHarqTx, 1, upTo(14), 0},
      {"max HARQ transmissions (stack)", convertMaxHarqTx, 1, {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 20, 24, 28}, 1},
      {"timeAlignmentTimer sf500 .. infinity (stack)", convertTimeAlignmentTimer, 0, upTo(8), 0},
      {"timeAlignmentTimer sf500 .. infinity", encodeTimeAlignmentTimer, 0, upTo(8), 0},
      {"bucketSizeDuration ms50 .. ms1000", encodeBucketSizeDuration, 0, upTo(6), 0},
      {"prioritisedBitRate kBps0 .. infinity", encodePrioritisedBitRate, 0, upTo(8), 0},
      {"dsr-TransMax n4 .. n64", encodeDsrTransMax, 1, upTo(5), 0},
      {"DSR transmissions (stack)", convertDsrTransMax, 1, {4, 8, 16, 32, 64}, 4},
      {"deltaMCS-Enabled en0, en1", encodeDeltaMcsEnabled, 0, upTo(2), 0},
      {"filterCoefficient fc0 .. fc19", encodeFilterCoefficient, 1, upTo(15), 0},
      {"cyclicShift cs0 .. cs7", encodeCyclicShift, 0, upTo(8), 0},
      {"p-a dB-6 .. dB3", encodeDedicatedp_a, 1, upTo(8), 2},
      {"p-a (stack)", convertPa, 1, upTo(8), 2},
      {"transmissionMode tm1 .. tm8", encodetTransmissionMode, 0, upTo(8), 0},
      {"transmission mode (stack)", convertTransmissionMode, 0, {1, 2, 3, 4, 5, 6, 7, 8}, 1},
      {"cqi-ReportModeAperiodic none, rm12 .. rm31", encodeReportModeAperiodic, 0, {6, 0, 1, 2, 3, 4, 5}, 6},
      {"aperiodic report mode (stack, first table)", convertReportModeAperiodic1, 0, {5, 0, 1, 2, 3, 4}, 5},
      {"aperiodic report mode (stack, second table)", convertReportModeAperiodic2, 0, {5, 0, 1, 2, 3, 4}, 5},
      {"establishment cause", decodeEstablishmentCause, 0, {1, 2, 3, 4, 5, 6}, 4},
      {"integrityProtAlgorithm eia0 .. eia2", encodeIntegrityProtAlgo, 0, upTo(3), 1},
      {"integrity algorithm (stack)", convertIntegrityProtAlgo, 0, upTo(3), 1},
      {"integrity algorithm (from the RRC)", decodeIntegrityProtAlgo, 0, upTo(3), 1},
      {"cipheringAlgorithm eea0 .. eea2", encodeCipheringAlgo, 0, upTo(3), 0},
      {"ciphering algorithm (stack)", convertCipheringAlgo, 0, upTo(3), 0},
      {"ciphering algorithm (from the RRC)", decodeCipheringAlgo, 0, upTo(3), 0},
      {"purpose reportStrongestCells, reportCGI", encodeReportPurpose, 0, upTo(2), 0},
      {"triggerQuantity rsrp, rsrq", encodeTriggerQuantity, 0, upTo(2), 0},
      {"reportQuantity sameAsTriggerQuantity, both", encodeReportQuantity, 0, upTo(2), 0},
      {"timeToTrigger ms0 .. ms5120", encodeTimeToTrigger, 1, upTo(16), 4},
      {"reportAmount r1 .. infinity", encodeReportAmount, 0, upTo(8), 0},
      {"reportInterval ms120 .. min60", encodeReportInterval, 0, upTo(13), 0},
      {"t-PollRetransmit ms5 .. ms250", encodePollRetransmit, 1, upTo(55), 0},
      {"poll retransmit (stack)", convertPollRetransmit, 1, upTo(55), 0},
      {"t-StatusProhibit ms0 .. ms250", encodeTStatusProhibit, 1, upTo(56), 0},
      {"status prohibit (stack)", convertTStatusProhibit, 1, upTo(56), 0},
      {"t-Reordering ms0 .. ms200", encodeTReordering, 1, upTo(31), 0},
      {"reordering (stack)", convertTReordering, 1, upTo(31), 0},
  });
}

}  // namespace
