// Cell setup and delete: the request records as field tables written by one big-endian
// writer, one request per sector, and the confirms' results.

#include <cstring>

#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserInternal.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

// Builds and sends the cell setup and delete requests for the platform's sectors, and judges the
// results a setup confirm brings back. The setup request is a fixed layout described by three
// field tables, which writeFields walks to place big-endian values, followed by a system
// information block of variable length. packCellSetupReq assembles it in order: clear the buffer,
// write the tables, append the block, then patch in the lengths that are known just afterwards.
// Sending stops at the first sector that fails, and requests already sent are not withdrawn.
constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// What a field expression may draw on: the configuration read for the request and the sector it is
// for.
struct Source {
  // Held by reference, so the CellSources object must outlive the Source. In packCellSetupReq both
  // are locals of the same call.
  const CellSources& src;
  unsigned int sector;
  bool tdd() const { return src.cell.duplexMode == GBL::DsOrvantaLteTypes_duplex_mode_tdd; }
  // Returns a number and not a bool because it is written straight into record fields: 1 for FDD,
  // 0 for TDD.
  std::uint32_t fdd() const { return tdd() ? 0u : 1u; }
};

// One field of a record: `bytes` wide at `offset`, either the constant or what `value` gives.
struct FieldRow {
  // Relative to the start of the record handed to writeFields, which is not necessarily the start
  // of the request.
  std::uint16_t offset;
  std::uint8_t bytes;
  std::uint32_t constant;
  // Null selects the constant. A plain function pointer is enough because the lambdas made by F
  // capture nothing, and it keeps the tables simple constant data.
  std::uint32_t (*value)(const Source&);
};

// Bytes that no row names are left untouched, so gaps such as 42..57 of the scheduler record are
// zero just because the caller cleared the buffer. Rows do not overlap, so their order does not
// matter. There is no bounds check: the buffer must reach past the last row.
void writeFields(unsigned char* record, const FieldRow* rows, std::size_t count, const Source& s) {
  for (std::size_t i = 0; i < count; ++i) {
    putBe(record + rows[i].offset, rows[i].bytes, rows[i].value != nullptr ? rows[i].value(s) : rows[i].constant);
  }
}
// Takes the row count from the array type, so adding a row to a table needs no separate count.
template <std::size_t N>
void writeFields(unsigned char* record, const FieldRow (&rows)[N], const Source& s) {
  writeFields(record, rows, N, s);
}

// The parameter has to be called s, since the row expressions and the SIB2 macro use that name.
// The result becomes 32 bits wide and is stored in the given number of bytes. Signed powers are
// first cut to uint8_t in their rows, so -80 is sent as 0xB0.
#define F(off, bytes, expr) {off, bytes, 0, [](const Source& s) -> std::uint32_t { return (expr); }}
// The null function makes writeFields take the constant. Rows marked as filled later use it to put
// a zero in place until the length is known.
#define K(off, bytes, value) {off, bytes, value, nullptr}

std::uint32_t ulRefHopping(const Source& s) {
  const auto& r = s.src.sib2.radioResourceConfigCommon.puschConfigCommon.ulReferenceSignalsPUSCH;
  // Group hopping takes precedence: with both flags set the result is 1, and sequence hopping
  // gives 2 just when group hopping is off.
  return r.groupHoppingEnabled ? 1u : r.sequenceHoppingEnabled ? 2u : 0u;
}
std::uint16_t ulEarfcn(const Source& s) {
  const auto dl = static_cast<std::uint16_t>(s.src.sib2.freqInfo.downlinkEarfcn);
  // TDD uses one carrier for both directions, so the downlink number is returned as it is. In FDD
  // the uplink number lies 18000 higher: downlink 1850 gives 19850. The sum fits 16 bits as long
  // as the downlink number is at most 47535.
  return s.tdd() ? dl : static_cast<std::uint16_t>(dl + 18000);
}
// Looks up both carrier frequencies from the uplink channel number. The PHY table calls it once
// for each of its two frequency fields, and zero-initialising f is what makes an unknown channel
// come out as 0.
GBL::FrequencyInfo carrier(const Source& s) {
  GBL::FrequencyInfo f{};
  (void)GBL::cnvUlEarfcnToFrequency(ulEarfcn(s), f);  // an EARFCN in no band leaves 0 / 0
  return f;
}

#define SIB2 s.src.sib2.radioResourceConfigCommon
// Scheduler cell configuration (139 bytes, request offset 7), offsets from its start.
const FieldRow kSchedRows[] = {
    F(0, 1, SIB2.puschConfigCommon.puschConfigBasic.puschHoppingOffset),
    F(1, 4, SIB2.puschConfigCommon.puschConfigBasic.hoppingMode == GBL::DsOrvantaEnb_hopping_mode_intra_and_inter_sub_frame),
    F(5, 1, SIB2.puschConfigCommon.puschConfigBasic.nSb),
    F(6, 4, convertPhichResource(s.src.mib.phichConfig.resource)),
    F(10, 4, convertPhichDuration(s.src.mib.phichConfig.duration)),
    F(14, 1, convertMaxCfi(s.src.cell.pdcch.maxCfi)),
    // SiConfigS_ at 15: frame number, SIB1 length (filled later), window, one SI message.
    K(15, 2, 0), K(17, 2, 0),
    F(19, 1, convertMacCellConfigWindSize(s.src.sib1.siWindowLength)),
    K(20, 1, 1),
    // SiMessageS_ at 21: periodicity, length (filled later).
    F(21, 2, convertSiPeriodicity(s.src.sib1.sibSchedulingInfoList.siPeriodicity)),
    K(23, 2, 0),
    // CSchedCellConfigReqPart2S_ at 25.
    F(25, 1, convertBandwidth(s.src.sib2.freqInfo.downlinkBandwidth)),
    F(26, 1, convertBandwidth(s.src.mib.downlinkBandwidth)),
    K(27, 4, 0), K(31, 4, 0),
    F(35, 1, convertNumAntennaPorts(s.src.cell.antennaPortsCount)),
    F(36, 4, s.fdd()),
    F(40, 1, s.tdd() ? convertSubframeAssignment(s.src.sib1.tddConfig.subframeAssignment) : 0),
    F(41, 1, s.tdd() ? convertSpecialSubframePatterns(s.src.sib1.tddConfig.specialSubframePattern) : 0),
    // 42..57: no MBSFN subframes (zero).
    F(58, 1, SIB2.prachConfig.prachConfigInfo.configurationIndex),
    F(59, 1, s.src.cell.frequencyOffset),
    F(60, 1, convertRaRspWindowSize(SIB2.rachConfigCommon.raSupervisionInfo.raResponseWindowSize)),
    F(61, 1, convertMacContentionResolutionTimer(SIB2.rachConfigCommon.raSupervisionInfo.macContentionResolutionTimer)),
    F(62, 1, SIB2.rachConfigCommon.maxHarqMsg3Tx),
    F(63, 2, SIB2.pucchConfigCommon.n1PucchAn),
    F(65, 1, convertDeltaPUCCH_Shift(SIB2.pucchConfigCommon.deltaPucchShift)),
    F(66, 1, SIB2.pucchConfigCommon.nrbCqi),
    F(67, 1, SIB2.pucchConfigCommon.ncsAn),
    F(68, 1, convertSrsSubFrameConfig(SIB2.srsUlConfigCommon.setup.srsSubframeConfig)),
    K(69, 1, 0),
    F(70, 1, convertSrsBandwidthConfig(SIB2.srsUlConfigCommon.setup.srsBandwidthConfig)),
    F(71, 1, s.tdd() ? 1u : 0u),
    F(72, 4, SIB2.puschConfigCommon.puschConfigBasic.enable64Qam ? 1u : 0u),
    K(76, 1, 1), K(77, 4, 3), K(81, 4, 62),
    // SchedVsCellSetupReqS_ at 85.
    F(85, 4, convertDeltaFPUCCHFormat1(SIB2.uplinkPowerControlCommon.deltaFListPUCCH.format1)),
    F(89, 4, convertDeltaFPUCCHFormat1b(SIB2.uplinkPowerControlCommon.deltaFListPUCCH.format1b)),
    F(93, 4, convertDeltaFPUCCHFormat2(SIB2.uplinkPowerControlCommon.deltaFListPUCCH.format2)),
    F(97, 4, convertDeltaFPUCCHFormat2a(SIB2.uplinkPowerControlCommon.deltaFListPUCCH.format2a)),
    F(101, 4, convertDeltaFPUCCHFormat2b(SIB2.uplinkPowerControlCommon.deltaFListPUCCH.format2b)),
    K(105, 1, 0), K(106, 1, 0), K(107, 4, 1), K(111, 2, 64), K(113, 1, 37),
    F(114, 1, s.sector),
    F(115, 2, convertNumberOfRAPreambles(SIB2.rachConfigCommon.preambleInfo.numberOfRaPreambles)),
    F(117, 1, s.src.cell.physicalCellId % 3u),
    K(118, 1, 4), K(119, 1, 4),
    // 120..126 zero.
    F(127, 1, static_cast<std::uint8_t>(SIB2.uplinkPowerControlCommon.poNominalPusch)),
    F(128, 4, convertAlpha(SIB2.uplinkPowerControlCommon.alpha)),
    F(132, 1, static_cast<std::uint8_t>(SIB2.uplinkPowerControlCommon.poNominalPucch)),
    K(133, 1, 1),  // mode-specific flag
    K(134, 1, 1), K(135, 1, 1), K(136, 1, 15), K(137, 1, 12),
    K(138, 1, 1),  // mode-specific flag
};
// Must equal the end of the last scheduler row, 138 + 1. It also goes into the request header and
// sets where the PHY record starts.
constexpr std::uint16_t kSchedLength = 139;

// PHY cell configuration (150 bytes, request offset 146).
const FieldRow kPhyRows[] = {
    F(0, 2, s.fdd()), K(2, 2, 6000),
    F(4, 2, SIB2.pdschConfigCommon.pB),
    K(6, 2, 0), K(8, 2, 0),
    F(10, 2, convertBandwidth(s.src.mib.downlinkBandwidth)),
    F(12, 2, convertBandwidth(s.src.mib.downlinkBandwidth)),
    K(14, 2, 0), K(16, 2, 2), K(18, 2, 2),
    F(20, 2, convertPhichResource(s.src.mib.phichConfig.resource)),
    F(22, 2, convertPhichDuration(s.src.mib.phichConfig.duration)),
    K(24, 2, 6000), K(26, 2, 6000), K(28, 2, 6000),
    F(30, 2, s.src.cell.physicalCellId),
    F(32, 2, SIB2.prachConfig.prachConfigInfo.configurationIndex),
    F(34, 2, SIB2.prachConfig.rootSequenceIndex),
    F(36, 2, SIB2.prachConfig.prachConfigInfo.zeroCorrelationZoneConfig),
    F(38, 2, SIB2.prachConfig.prachConfigInfo.highSpeedFlag ? 1u : 0u),
    F(40, 2, s.src.cell.frequencyOffset),
    F(42, 2, SIB2.puschConfigCommon.puschConfigBasic.hoppingMode == GBL::DsOrvantaEnb_hopping_mode_intra_and_inter_sub_frame),
    F(44, 2, SIB2.puschConfigCommon.puschConfigBasic.puschHoppingOffset),
    F(46, 2, SIB2.puschConfigCommon.puschConfigBasic.nSb),
    F(48, 2, convertDeltaPUCCH_Shift(SIB2.pucchConfigCommon.deltaPucchShift)),
    F(50, 2, SIB2.pucchConfigCommon.nrbCqi),
    F(52, 2, SIB2.pucchConfigCommon.ncsAn),
    F(54, 2, SIB2.pucchConfigCommon.n1PucchAn),
    F(56, 2, convertSrsBandwidthConfig(SIB2.srsUlConfigCommon.setup.srsBandwidthConfig)),
    K(58, 2, 1),  // mode-specific: SRS MaxUpPTS
    K(60, 2, 0), K(62, 2, 1),
    F(64, 2, ulRefHopping(s)),
    F(66, 2, SIB2.puschConfigCommon.ulReferenceSignalsPUSCH.groupAssignmentPusch),
    F(68, 2, SIB2.puschConfigCommon.ulReferenceSignalsPUSCH.cyclicShift),
    F(70, 2, convertSubframeAssignment(s.src.sib1.tddConfig.subframeAssignment)),
    F(72, 2, convertSpecialSubframePatterns(s.src.sib1.tddConfig.specialSubframePattern)),
    K(74, 2, 0), K(76, 1, 3),
    F(77, 2, s.sector),
    K(79, 2, 37), K(81, 2, 64),
    F(83, 2, convertNumberOfRAPreambles(SIB2.rachConfigCommon.preambleInfo.numberOfRaPreambles)),
    K(85, 2, 50), K(87, 2, 0), K(89, 2, 16), K(91, 2, 0), K(93, 2, 0), K(95, 2, 6000), K(97, 2, 6000),
    K(99, 2, 3), K(101, 2, 1), K(103, 2, 100), K(105, 2, 14),
    K(107, 2, 3), K(109, 2, 1), K(111, 2, 100), K(113, 2, 14),
    K(115, 2, 3), K(117, 2, 1), K(119, 2, 100), K(121, 2, 14),
    K(123, 2, 4000), K(125, 2, 8192), K(127, 2, 13), K(129, 2, 14), K(131, 2, 1), K(133, 4, 0),
    F(137, 4, carrier(s).ulFrequency),
    F(141, 4, carrier(s).dlFrequency),
    K(145, 1, 0),
    K(146, 4, 0),  // unassigned: zero, never left over from an earlier request
};
// The last row covers 146..149, hence 150. The PHY record starts at 146 in the request and so ends
// at 296, where paging begins. That 296 and the offsets after it are literals in kFrameRows, so a
// change to either record length means moving them too.
constexpr std::uint16_t kPhyLength = 150;

// Header (7 bytes at 0), paging (8 at 296) and broadcast control (4 at 304), request offsets.
const FieldRow kFrameRows[] = {
    F(0, 1, s.sector),
    F(1, 1, s.src.cell.physicalCellId / 3u),
    F(2, 1, s.src.cell.physicalCellId % 3u),
    K(3, 2, kSchedLength),
    K(5, 2, kPhyLength),
    F(296, 4, convertDefaultPagCycle(SIB2.pcchConfig.defaultPagingCycle)),
    F(300, 4, convertNb(SIB2.pcchConfig.nB)),
    F(304, 4, convertModificationPeriodCoeff(SIB2.bcchConfig.modificationPeriodCoefficient)),
};
#undef SIB2
#undef F
#undef K

constexpr std::size_t kSchedOffset = 7;
// Comes to 7 + 139 = 146.
constexpr std::size_t kPhyOffset = kSchedOffset + kSchedLength;

// The platform's number of sectors; false after the error line, written for `function`
// (`what` names the operation's object). A platform of no sector has nothing to set up or
// delete: done at once with nothing sent, the operation's confirm would never come.
bool readSectors(std::uint8_t& sectors, const char* function, const char* what) {
  // sectors is assigned after the read has succeeded, so a datastore failure leaves the caller's
  // value alone, while a platform without sectors sets it to 0. Both return false.
  GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig platform{};
  if (DatastoreGen::DDOrvantaEnbGeneralConfigInterface::get().getBase()->getPlatformConfig(platform, nullptr) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Error: getPlatformConfig() failed");
    return false;
  }
  sectors = platform.numberOfSectors;
  if (sectors == 0) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "The platform has no sector (number-of-sectors 0): no cell to %s", what);
    return false;
  }
  return true;
}

// The entry and notice lines of the cell operation `function`.
void logRequest(const char* function, unsigned int fromChannelId) {
  // The name is passed in because the log lines should carry the public operation, not this
  // helper. Callers give their own __func__.
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "fromChannelId = %u", fromChannelId);
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_HLD_MSG, "%s:",
             LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(
                 static_cast<GBL::ChannelId_e>(fromChannelId)));
}

}  // namespace

// Builds the complete setup request of one sector and returns its length in bytes, or 0 on
// failure. The sector number enters the tables at request offsets 0, 121 (7 + 114) and 223 (146 +
// 77).
std::uint16_t packCellSetupReq(unsigned int sector, unsigned char (&buffer)[kRequestBufferBytes]) {
  CellSources src{};
  // The configuration is read anew on each call, before the buffer is touched.
  if (!readCellSources(src, CellSourceUse::CellSetup)) return 0;
  // The caller reuses one buffer for all sectors, so without this the gaps between rows would
  // carry bytes of the previous request. sizeof gives the full array size here because buffer is a
  // reference to an array, not a pointer.
  std::memset(buffer, 0, sizeof buffer);
  const Source s{src, sector};
  // The frame rows use request offsets and so start at the buffer itself, whereas the two records
  // below are written from their own start. This also writes the paging and broadcast fields
  // behind the PHY record. Physical cell id 302 is sent as 100 and 2, its quotient and remainder
  // by 3.
  writeFields(buffer, kFrameRows, s);
  ENB_LOG_INFO(kLog, "*************Cell SEtup Req Header Length %u ****************", 7u);
  writeFields(buffer + kSchedOffset, kSchedRows, s);
  ENB_LOG_INFO(kLog, "*************Cell SEtup Req Sched Cell Config Length %u ****************", unsigned{kSchedLength});
  writeFields(buffer + kPhyOffset, kPhyRows, s);
  ENB_LOG_INFO(kLog, "*************Cell SEtup Req Physical Cell Config Length %u ****************",
               unsigned{kPhyLength});
  // The paging and broadcast fields were already written with the frame rows. The 8 and 4 here
  // repeat the widths of the rows at 296, 300 and 304 and must follow them.
  ENB_LOG_INFO(kLog, "*************Cell SEtup Req PCCH Config Length %u ****************", 8u);
  ENB_LOG_INFO(kLog, "*************Cell SEtup Req BCCH Config Length %u ****************", 4u);
  unsigned short sib1Length = 0;
  unsigned short siLengths[1] = {0};
  // The request must fit one ring slot: the block gets what is left of it.
  const std::uint16_t n =
      packSysInfo(0, buffer + kSysInfoOffset, kSlotPayloadBytes - kSysInfoOffset, sib1Length, siLengths);
  // Zero is the failure value, both from packSysInfo and from this method, so a request without
  // system information is not sent.
  if (n == 0) {
    ENB_LOG_ERROR(kLog, "rrc:packSysInfo failure");
    return 0;
  }
  // Patches the two lengths reserved as zero in the scheduler record: SIB1 at 7 + 17 = 24 and the
  // SI message at 7 + 23 = 30. This has to come after the scheduler rows are written, which would
  // otherwise put the zeros back. Moving those rows means changing these offsets as well.
  octeon::storeBe16(buffer + 24, sib1Length);
  octeon::storeBe16(buffer + 30, siLengths[0]);
  ENB_LOG_INFO(kLog, "*************Cell SEtup Req SysInfo Length %d ****************", static_cast<int>(n));
  // The block is the last part, so its offset plus its length is the length of the whole request.
  return static_cast<std::uint16_t>(kSysInfoOffset + n);
}

namespace {
// One request per sector, stopping at the first that cannot be built or sent.
GBL::CmnResult setUpSectors() {
  std::uint8_t sectors = 0;
  if (!readSectors(sectors, "cellSetupReq", "set up")) return GBL::RESULT_FAILURE;
  unsigned char buffer[kRequestBufferBytes];
  // Sectors are numbered from 0, so a platform with three sends requests for 0, 1 and 2.
  for (unsigned int sector = 0; sector < sectors; ++sector) {
    const std::uint16_t length = packCellSetupReq(sector, buffer);
    if (length == 0) {
      ENB_LOG_AS("cellSetupReq", kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "packCellSetupReq failed");
      return GBL::RESULT_FAILURE;
    }
    // A failure here does not undo earlier sends: if sector 2 of three fails, the requests for 0
    // and 1 are already out while the caller gets a failure. The sector is passed separately from
    // the request body because the link needs it too.
    if (Cavium::ShmMgrInterface::get().getBase()->sendCellSetupReq(GBL::ChannelId_stacksRrc, length, buffer, sector) !=
        GBL::RESULT_SUCCESS) {
      ENB_LOG_AS("cellSetupReq", kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE,
                 "ShmMgrInterface::get().sendCellSetupReq failed");
      return GBL::RESULT_FAILURE;
    }
  }
  return GBL::RESULT_SUCCESS;
}
// One deletion per configured sector, on the ring its cell was set up on.
GBL::CmnResult deleteSectors() {
  std::uint8_t sectors = 0;
  if (!readSectors(sectors, "cellDeleteReq", "delete")) return GBL::RESULT_FAILURE;
  for (unsigned int sector = 0; sector < sectors; ++sector) {
    // The whole request body is the sector number in one byte, matching the length of 1 passed
    // below. The cast loses nothing, as the count it is bounded by is itself 8 bits wide.
    unsigned char request[1] = {static_cast<unsigned char>(sector)};
    // As with setup, the first failure ends the loop, and sectors after it get no deletion
    // request.
    if (Cavium::ShmMgrInterface::get().getBase()->sendCellDeleteReqOnSector(GBL::ChannelId_stacksRrc, 1, request,
                                                                           sector) != GBL::RESULT_SUCCESS) {
      ENB_LOG_AS("cellDeleteReq", kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE,
                 "ShmMgrInterface::get().sendCellDeleteReq failed");
      return GBL::RESULT_FAILURE;
    }
  }
  return GBL::RESULT_SUCCESS;
}
}  // namespace

// Success means that the requests were handed to the shared memory link for all sectors. Whether
// the cells came up is known from the confirm, whose results checkCellSetupCnfResults evaluates.
GBL::CmnResult StackRrcUserCellCfgProd::cellSetupReq(unsigned int fromChannelId) {
  logRequest(__func__, fromChannelId);
  const GBL::CmnResult result = setUpSectors();
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

// Differs from setup in needing no cell configuration: apart from the sector count read from the
// platform, nothing has to be readable for a delete.
GBL::CmnResult StackRrcUserCellCfgProd::cellDeleteReq(unsigned int fromChannelId) {
  logRequest(__func__, fromChannelId);
  const GBL::CmnResult result = deleteSectors();
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

// Combines the four layer results of a setup confirm, where 0 means success and anything else is a
// failure code.
GBL::CmnResult checkCellSetupCnfResults(unsigned subframeMac, unsigned subframePhy, unsigned sched, unsigned phy) {
  ENB_LOG_ENTER(kLog, "subframeMacResult = %u, subframePhyResult = %u, schedResult = %u, phyResult = %u", subframeMac,
                subframePhy, sched, phy);
  struct Layer {
    unsigned result;
    const char* text;
  };
  // Each text is used as the format string of the error line, so it must contain exactly one %u
  // for the result.
  const Layer layers[] = {{subframeMac, "subframe mac Confirm Failure: %u"},
                          {subframePhy, "subframe phy Confirm Failure: %u"},
                          {sched, "sched Confirm Failure: %u"},
                          {phy, "phy Confirm Failure: %u"}};
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
  // The loop goes on after a failure so that all failing layers are logged. Results 0, 3, 0, 1
  // produce a line for subframe phy with 3 and one for phy with 1, then a single failure result.
  for (const Layer& layer : layers) {
    if (layer.result == 0) continue;
    ENB_LOG_ERROR(kLog, layer.text, layer.result);
    result = GBL::RESULT_FAILURE;
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace StackRrcUser
