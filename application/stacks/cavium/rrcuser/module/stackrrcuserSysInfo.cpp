// System information: the MIB/SIB fillers (every enumerated setting through its row of the
// cell value tables: an unknown value takes the row's default, it fails nothing) and the
// packing of the system-information block.

#include <cctype>
#include <cstdio>
#include <cstring>

#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/datastoreApplication/ddGenOrvantaEnbSystemInfo.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserCapability.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserInternal.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "framework/common/LoggingUtils.h"
#include "platform/asn1/generated/RrcViews.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

}  // namespace


void putBe(unsigned char* at, unsigned bytes, std::uint32_t value) {
  for (unsigned i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

namespace {

bool plmnDigits(asn1::Value& plmn, const char* text) {
  const std::size_t n = std::strlen(text);
  if (n != 5 && n != 6) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  asn1::Value& mcc = plmn["mcc"];
  for (std::size_t i = 0; i < 3; ++i) mcc.append().setInt(text[i] - '0');
  asn1::Value& mnc = plmn["mnc"];
  for (std::size_t i = 3; i < n; ++i) mnc.append().setInt(text[i] - '0');
  return true;
}

}  // namespace

bool encodeUtilsPackMib(asn1::Value& mib, const GBL::_DsOrvantaEnb_MIB_MibConfig& record) {
  mib["dl-Bandwidth"].setEnumIndex(encodeBandwidth(record.downlinkBandwidth));
  mib["phich-Config"]["phich-Duration"].setEnumIndex(encodePhichDuration(record.phichConfig.duration));
  mib["phich-Config"]["phich-Resource"].setEnumIndex(encodePhichResource(record.phichConfig.resource));
  mib["systemFrameNumber"].setBits(0, 8);
  // No bandwidth-reduced SIB1 is scheduled and the rest of the ten bits stays spare.
  mib["schedulingInfoSIB1-BR-r13"].setInt(0);
  mib["systemInfoUnchanged-BR-r15"].setBool(false);
  mib["spare"].setBits(0, 4);
  return true;
}

bool encodeUtilsPackSib1(asn1::Value& sib1, const CellSources& src) {
  ENB_TRACE_SCOPE(kLog, "sib1 = %p, dbCellParams = %p, dbSib1 = %p", static_cast<void*>(&sib1),
                  static_cast<const void*>(&src.cell), static_cast<const void*>(&src.sib1));
  trace.exit("returnCode = %u", 1u);  // a SIB1 the UE could not be told traces its failure
  const auto& access = src.sib1.cellAccessRelatedInfo;
  asn1::Value& info = sib1["cellAccessRelatedInfo"];
  if (access.plmnIdentityList.servedPlmnCount == 0 || access.plmnIdentityList.servedPlmnCount > 6) {
    ENB_LOG_ERROR(kLog, "SIB1: %u served PLMNs, 1 to 6 needed", access.plmnIdentityList.servedPlmnCount);
    return false;
  }
  asn1::Value& plmns = info["plmn-IdentityList"];
  for (unsigned i = 0; i < access.plmnIdentityList.servedPlmnCount; ++i) {
    const auto& served = access.plmnIdentityList.servedPlmn[i];
    asn1::Value& entry = plmns.append();
    if (!plmnDigits(entry["plmn-Identity"], served.plmnId)) {
      ENB_LOG_ERROR(kLog, "SIB1: served PLMN \"%.16s\" is not 5 or 6 digits", served.plmnId);
      return false;
    }
    entry["cellReservedForOperatorUse"].setEnum(served.cellReservedForOperatorUse ? "reserved" : "notReserved");
  }
  info["trackingAreaCode"].setBits(access.trackingAreaCode, 16);
  info["cellIdentity"].setBits((static_cast<std::uint64_t>(access.enbId & 0xFFFFF) << 8) | (src.cellId & 0xFF), 28);
  info["cellBarred"].setEnumIndex(encodeCellBarredInfo(access.cellBarred));
  info["intraFreqReselection"].setEnumIndex(encodeIntraFreqReselection(access.intraFrequencyReselection));
  // A closed cell admits its closed subscriber group only; a hybrid one names the group too.
  info["csg-Indication"].setBool(access.accessMode == GBL::DsOrvantaEnb_access_mode_closed);
  if (access.accessMode != GBL::DsOrvantaEnb_access_mode_open) {
    info["csg-Identity"].setBits(access.csgIdentity & 0x7FFFFFFu, 27);
  }
  asn1::Value& selection = sib1["cellSelectionInfo"];
  selection["q-RxLevMin"].setInt(src.sib1.cellSelectionInfo.qRxlevMin);
  // An offset of 0 is the value's absence, not a value (the item starts at 1).
  if (src.sib1.cellSelectionInfo.qRxlevMinOffset != 0) {
    selection["q-RxLevMinOffset"].setInt(src.sib1.cellSelectionInfo.qRxlevMinOffset);
  }
  const bool tdd = src.cell.duplexMode == GBL::DsOrvantaLteTypes_duplex_mode_tdd;
  if (tdd) sib1["p-Max"].setInt(src.sib1.pMax);  // an FDD cell leaves the UE its own maximum
  sib1["freqBandIndicator"].setInt(u16EncodeFreqBanIndicator(src.sib1.frequencyBandIndicator));
  asn1::Value& scheduling = sib1["schedulingInfoList"].append();
  scheduling["si-Periodicity"].setEnumIndex(encodeSiPeriodicity(src.sib1.sibSchedulingInfoList.siPeriodicity));
  asn1::Value& mapping = scheduling["sib-MappingInfo"];
  const auto& list = src.sib1.sibSchedulingInfoList.sibMappingInfoList;
  for (unsigned i = 0; i < list.sibMappingInfoCount && i < 31; ++i) {
    mapping.append().setEnumIndex(encodeSibType(list.sibMappingInfo[i]));
  }
  if (tdd) {
    asn1::Value& frame = sib1["tdd-Config"];
    frame["subframeAssignment"].setEnumIndex(encodeSubframeAssignment(src.sib1.tddConfig.subframeAssignment));
    frame["specialSubframePatterns"].setEnumIndex(encodeSpecialSubframePatterns(src.sib1.tddConfig.specialSubframePattern));
  }
  sib1["si-WindowLength"].setEnumIndex(encodeWindowLength(src.sib1.siWindowLength));
  sib1["systemInfoValueTag"].setInt(src.sib1.sib1ValueTag % 32);
  trace.exit("returnCode = %u", 0u);
  return true;
}

bool encodeUtilsPackSib2(asn1::Value& sib2, const CellSources& src) {
  const auto& rr = src.sib2.radioResourceConfigCommon;
  asn1::Value& common = sib2["radioResourceConfigCommon"];
  asn1::Value& rach = common["rach-ConfigCommon"];
  rach["preambleInfo"]["numberOfRA-Preambles"].setEnumIndex(encodeNumberOfRAPreambles(rr.rachConfigCommon.preambleInfo.numberOfRaPreambles));
  asn1::Value& ramping = rach["powerRampingParameters"];
  ramping["powerRampingStep"].setEnumIndex(encodePowerRampingStep(rr.rachConfigCommon.powerRampingParameters.powerRampingStep));
  ramping["preambleInitialReceivedTargetPower"].setEnumIndex(encodePreambleInitReceivedTgtPower(rr.rachConfigCommon.powerRampingParameters.preambleInitialTargetReceivedPower));
  asn1::Value& supervision = rach["ra-SupervisionInfo"];
  supervision["preambleTransMax"].setEnumIndex(encodePreambleTransMax(rr.rachConfigCommon.raSupervisionInfo.preambleTransMax));
  supervision["ra-ResponseWindowSize"].setEnumIndex(encodeRaRspWindowSize(rr.rachConfigCommon.raSupervisionInfo.raResponseWindowSize));
  supervision["mac-ContentionResolutionTimer"].setEnumIndex(encodeMacContentionResolutionTimer(rr.rachConfigCommon.raSupervisionInfo.macContentionResolutionTimer));
  rach["maxHARQ-Msg3Tx"].setInt(rr.rachConfigCommon.maxHarqMsg3Tx);
  common["bcch-Config"]["modificationPeriodCoeff"].setEnumIndex(encodeModificationPeriodCoeff(rr.bcchConfig.modificationPeriodCoefficient));
  common["pcch-Config"]["defaultPagingCycle"].setEnumIndex(encodeDefaultPagCycle(rr.pcchConfig.defaultPagingCycle));
  common["pcch-Config"]["nB"].setEnumIndex(encodeNB(rr.pcchConfig.nB));
  asn1::Value& prach = common["prach-Config"];
  prach["rootSequenceIndex"].setInt(rr.prachConfig.rootSequenceIndex);
  asn1::Value& prachInfo = prach["prach-ConfigInfo"];
  prachInfo["prach-ConfigIndex"].setInt(rr.prachConfig.prachConfigInfo.configurationIndex);
  prachInfo["highSpeedFlag"].setBool(rr.prachConfig.prachConfigInfo.highSpeedFlag);
  prachInfo["zeroCorrelationZoneConfig"].setInt(rr.prachConfig.prachConfigInfo.zeroCorrelationZoneConfig);
  prachInfo["prach-FreqOffset"].setInt(src.cell.frequencyOffset);
  common["pdsch-ConfigCommon"]["referenceSignalPower"].setInt(rr.pdschConfigCommon.referenceSignalPower);
  common["pdsch-ConfigCommon"]["p-b"].setInt(rr.pdschConfigCommon.pB);
  asn1::Value& pusch = common["pusch-ConfigCommon"];
  const auto& basic = rr.puschConfigCommon.puschConfigBasic;
  pusch["pusch-ConfigBasic"]["n-SB"].setInt(basic.nSb);
  // "inter-sub-frame" (0) is the one literal of its own; every other value hops within and between.
  pusch["pusch-ConfigBasic"]["hoppingMode"].setEnum(basic.hoppingMode == 0 ? "interSubFrame" : "intraAndInterSubFrame");
  pusch["pusch-ConfigBasic"]["pusch-HoppingOffset"].setInt(basic.puschHoppingOffset);
  pusch["pusch-ConfigBasic"]["enable64QAM"].setBool(basic.enable64Qam);
  const auto& refs = rr.puschConfigCommon.ulReferenceSignalsPUSCH;
  asn1::Value& ul = pusch["ul-ReferenceSignalsPUSCH"];
  ul["groupHoppingEnabled"].setBool(refs.groupHoppingEnabled);
  ul["groupAssignmentPUSCH"].setInt(refs.groupAssignmentPusch);
  ul["sequenceHoppingEnabled"].setBool(refs.sequenceHoppingEnabled);
  ul["cyclicShift"].setInt(refs.cyclicShift);
  asn1::Value& pucch = common["pucch-ConfigCommon"];
  pucch["deltaPUCCH-Shift"].setEnumIndex(encodeDeltaPUCCH_Shift(rr.pucchConfigCommon.deltaPucchShift));
  pucch["nRB-CQI"].setInt(rr.pucchConfigCommon.nrbCqi);
  pucch["nCS-AN"].setInt(rr.pucchConfigCommon.ncsAn);
  pucch["n1PUCCH-AN"].setInt(rr.pucchConfigCommon.n1PucchAn);
  asn1::Value& srs = common["soundingRS-UL-ConfigCommon"]["setup"];
  srs["srs-BandwidthConfig"].setEnumIndex(encodeSrsBandwidthConfig(rr.srsUlConfigCommon.setup.srsBandwidthConfig));
  srs["srs-SubframeConfig"].setEnumIndex(encodeSrsSubFrameConfig(rr.srsUlConfigCommon.setup.srsSubframeConfig));
  srs["ackNackSRS-SimultaneousTransmission"].setBool(rr.srsUlConfigCommon.setup.ackNackSrsSimultaneousTransmission);
  const bool tdd = src.cell.duplexMode == GBL::DsOrvantaLteTypes_duplex_mode_tdd;
  if (tdd && rr.srsUlConfigCommon.setup.srsMaxUpPts) srs["srs-MaxUpPts"].setEnum("true");
  const auto& power = rr.uplinkPowerControlCommon;
  asn1::Value& upc = common["uplinkPowerControlCommon"];
  upc["p0-NominalPUSCH"].setInt(power.poNominalPusch);
  upc["alpha"].setEnumIndex(encodeAlpha(power.alpha));
  upc["p0-NominalPUCCH"].setInt(power.poNominalPucch);
  asn1::Value& deltaF = upc["deltaFList-PUCCH"];
  deltaF["deltaF-PUCCH-Format1"].setEnumIndex(encodeDeltaFPUCCHFormat1(power.deltaFListPUCCH.format1));
  deltaF["deltaF-PUCCH-Format1b"].setEnumIndex(encodeDeltaFPUCCHFormat1b(power.deltaFListPUCCH.format1b));
  deltaF["deltaF-PUCCH-Format2"].setEnumIndex(encodeDeltaFPUCCHFormat2(power.deltaFListPUCCH.format2));
  deltaF["deltaF-PUCCH-Format2a"].setEnumIndex(encodeDeltaFPUCCHFormat2a(power.deltaFListPUCCH.format2a));
  deltaF["deltaF-PUCCH-Format2b"].setEnumIndex(encodeDeltaFPUCCHFormat2b(power.deltaFListPUCCH.format2b));
  upc["deltaPreambleMsg3"].setInt(power.deltaPreambleMsg3);
  common["ul-CyclicPrefixLength"].setEnum("len1");
  const auto& timers = src.sib2.ueTimersAndConstants;
  asn1::Value& ue = sib2["ue-TimersAndConstants"];
  ue["t300"].setEnumIndex(encodeTimerT300(timers.t300));
  ue["t301"].setEnumIndex(encodeTimerT301(timers.t301));
  ue["t310"].setEnumIndex(encodeTimerT310(timers.t310));
  ue["n310"].setEnumIndex(encodeTimerN310(timers.n310));
  ue["t311"].setEnumIndex(encodeTimerT311(timers.t311));
  ue["n311"].setEnumIndex(encodeTimerN311(timers.n311));
  // FDD: the uplink carrier lies 18000 channel numbers above the downlink one (TDD: the same).
  if (!tdd) sib2["freqInfo"]["ul-CarrierFreq"].setInt((src.cell.downlinkEarfcn + 18000u) & 0xFFFFu);
  sib2["freqInfo"]["additionalSpectrumEmission"].setInt(src.sib2.freqInfo.additionalSpectrumEmission);
  sib2["timeAlignmentTimerCommon"].setEnumIndex(encodeTimeAlignmentTimer(src.sib2.timeAlignmentTimerDedicated));
  return true;
}

bool encodeUtilsPackSib3(asn1::Value& sib3, const CellSources& src) {
  const auto& r = src.sib3;
  sib3["cellReselectionInfoCommon"]["q-Hyst"].setEnumIndex(convertQHyst(r.qHyst));
  asn1::Value& serving = sib3["cellReselectionServingFreqInfo"];
  serving["threshServingLow"].setInt(r.threshServingLow);
  serving["cellReselectionPriority"].setInt(r.cellReselectionPriority);
  asn1::Value& intra = sib3["intraFreqCellReselectionInfo"];
  intra["q-RxLevMin"].setInt(r.qRxlevMin);
  intra["presenceAntennaPort1"].setBool(r.presenceAntennaPort1);
  intra["neighCellConfig"].setBits(convertSibNeighCellConfig(r.neighCellConfig, __func__), 2);
  intra["t-ReselectionEUTRA"].setInt(r.tReselectionEutra);
  return true;
}

bool encodeUtilsPackSib5(asn1::Value& sib5, const CellSources& src) {
  if (src.sib5.eutranFreqRelationListCount == 0) {
    ENB_LOG_ERROR(kLog, "SIB5 mapped without an inter-frequency carrier");
    return false;
  }
  const auto& r = src.sib5.eutranFreqRelationList[0];
  asn1::Value& carrier = sib5["interFreqCarrierFreqList"].append();
  carrier["dl-CarrierFreq"].setInt(r.dlCarrierFrequency);
  carrier["q-RxLevMin"].setInt(r.qRxlevMin);
  carrier["t-ReselectionEUTRA"].setInt(r.tReselectionEutra);
  carrier["threshX-High"].setInt(r.threshXHigh);
  carrier["threshX-Low"].setInt(r.threshXLow);
  carrier["allowedMeasBandwidth"].setEnumIndex(convertAllowedMeasBandwidth(r.allowedMeasurementBandwidth));
  carrier["presenceAntennaPort1"].setBool(r.presenceAntennaPort1);
  carrier["cellReselectionPriority"].setInt(r.cellReselectionPriority);
  carrier["neighCellConfig"].setBits(convertSibNeighCellConfig(r.neighCellConfig, __func__), 2);
  return true;
}

namespace {

DatastoreGen::DDOrvantaEnbSystemInfoBase& systemInfo() {
  return *DatastoreGen::DDOrvantaEnbSystemInfoInterface::get().getBase();
}
bool readMib(CellSources& s) { return systemInfo().getMib(s.mib, s.cellId, nullptr) == GBL::RESULT_SUCCESS; }
bool readSib1(CellSources& s) { return systemInfo().getSib1(s.sib1, s.cellId, nullptr) == GBL::RESULT_SUCCESS; }
bool readSib2(CellSources& s) { return systemInfo().getSib2(s.sib2, s.cellId, nullptr) == GBL::RESULT_SUCCESS; }
bool readSib3(CellSources& s) { return systemInfo().getSib3(s.sib3, s.cellId, nullptr) == GBL::RESULT_SUCCESS; }
bool readSib5(CellSources& s) { return systemInfo().getSib5(s.sib5, s.cellId, nullptr) == GBL::RESULT_SUCCESS; }
bool readCell(CellSources& s) {
  return DatastoreGen::DDOrvantaEnbCellConfigInterface::get().getBase()->getCellParameters(s.cell, s.cellId, nullptr) ==
         GBL::RESULT_SUCCESS;
}

// One record read and the error line its failure writes.
struct SourceRead {
  const char* failure;
  bool (*read)(CellSources&);
};
// The cell setup request's reads, in order.
const SourceRead kCellSetupReads[] = {
    {"cmnGetMibConfig failed", readMib},
    {"cmnGetSib1Config failed", readSib1},
    {"cmnGetSib2Config failed", readSib2},
    {"cmnGetCellParameters failed", readCell},
};
// The system information block's reads, in order.
const SourceRead kSysInfoReads[] = {
    {"DsApplicationSystemInfoInterface::get().getMib failed", readMib},
    {"DsApplicationSystemInfoInterface::get().getSib1 failed", readSib1},
    {"DsApplicationSystemInfoInterface::get().getSib2 failed", readSib2},
    {"DsApplicationSystemInfoInterface::get().getSib3 failed", readSib3},
    {"DsApplicationSystemInfoInterface::get().getSib5 failed", readSib5},
    {"DsApplicationCellConfigInterface::get().getCellParameters failed", readCell},
};

// The failure lines name the step the reads serve (`function`).
template <std::size_t N>
bool runReads(const SourceRead (&reads)[N], CellSources& out, const char* function) {
  for (const SourceRead& r : reads) {
    if (!r.read(out)) {
      ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", r.failure);
      return false;  // the reads after it are not attempted
    }
  }
  return true;
}

}  // namespace

bool readCellSources(CellSources& out, CellSourceUse use) {
  const bool setup = use == CellSourceUse::CellSetup;
  // The lines are those of the step the reads serve.
  const char* const function = setup ? "packCellSetupReq" : "packSysInfo";
  unsigned int cellId = 0;
  if (GBL::cmnGetDefaultCellId(cellId) != 0) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s",
               setup ? "Could not get default cell id" : "Failed to get default cellId");
    return false;
  }
  out.cellId = cellId;
  if (!(setup ? runReads(kCellSetupReads, out, function) : runReads(kSysInfoReads, out, function))) return false;
  // SIB1's reader succeeds on a tdd-frame it cannot read, its flag 0 and the frame's members
  // zero (sa0, ssp5): a TDD cell would go on air with a frame nobody configured. (A cell
  // without a tdd-frame reads its defaults, flag 1.)
  if (out.cell.duplexMode == GBL::DsOrvantaLteTypes_duplex_mode_tdd && out.sib1.tddConfigPresent == 0) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "TDD cell %u: its frame configuration (phy/tdd-frame) cannot be read", cellId);
    return false;
  }
  // The bands this eNB knows number their channels in 16 bits, and the packers take the
  // uplink channel (the downlink one, + 18000 for FDD) as 16 bits: a higher channel would put
  // the cell on the carrier of its low 16 bits.
  const bool tdd = out.cell.duplexMode == GBL::DsOrvantaLteTypes_duplex_mode_tdd;
  for (const std::uint32_t dl : {out.cell.downlinkEarfcn, out.sib2.freqInfo.downlinkEarfcn}) {
    const std::uint64_t ul = tdd ? dl : std::uint64_t{dl} + 18000u;
    if (ul <= 0xFFFFu) continue;
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "Cell %u: downlink EARFCN %u gives uplink EARFCN %llu, beyond the 16-bit channels of this eNB's bands",
               cellId, dl, static_cast<unsigned long long>(ul));
    return false;
  }
  return true;
}

namespace {

// The position of the block's n-th length or element, as operators follow the packing.
void logOffset(unsigned n, std::size_t position) {
  ENB_LOG_AS("packSysInfo", kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
             "*************SysInfo offset%u = %u*****************", n, static_cast<unsigned>(position));
}

// Encodes one broadcast message into `at` (room bytes); the bytes written, or 0 when it does
// not encode or fit (nothing is written then).
template <class Message, class Encode>
std::size_t placeEncoded(Message& message, Encode encode, unsigned char* at, std::size_t room) {
  static thread_local GBL::Asn1Buff buffer;
  buffer.length = 0;
  auto* codec = Cavium::Asn1UtilsInterface::get().getBase();
  if ((codec->*encode)(message, buffer) != GBL::RESULT_SUCCESS || buffer.length > room) return 0;
  std::memcpy(at, buffer.buff, buffer.length);
  return buffer.length;
}

// The MIB encoded at `encodedbuf` (room bytes); its length, 0 when none.
std::size_t asn1EncodeMib(unsigned char* encodedbuf, std::size_t room, const GBL::_DsOrvantaEnb_MIB_MibConfig& dbMib) {
  ENB_LOG_ENTER(kLog, "encodedbuf = %p, dbMib = %p", static_cast<void*>(encodedbuf), static_cast<const void*>(&dbMib));
  Cavium::BCCH_BCH_Message mib;
  std::size_t length = 0;
  if (encodeUtilsPackMib(mib["message"], dbMib)) {
    length = placeEncoded(mib, &Cavium::Asn1UtilsBase::rrcMessageEncodeBcchBchPdu, encodedbuf, room);
  }
  ENB_LOG_EXIT(kLog, "encodedMsg.len = %u", static_cast<unsigned>(length));
  return length;
}

// SIB1 encoded at `encodedbuf` (room bytes); its length, 0 when none.
std::size_t asn1EncodeSib1(unsigned char* encodedbuf, std::size_t room, const CellSources& src) {
  ENB_LOG_ENTER(kLog, "encodedbuf = %p, dbCellParams = %p, dbSib1 = %p", static_cast<void*>(encodedbuf),
                static_cast<const void*>(&src.cell), static_cast<const void*>(&src.sib1));
  Cavium::BCCH_DL_SCH_Message sib1;
  std::size_t length = 0;
  if (encodeUtilsPackSib1(
          asn1::rrc::BCCH_DL_SCH_Message(sib1).message().set_c1().set_systemInformationBlockType1().node(), src)) {
    length = placeEncoded(sib1, &Cavium::Asn1UtilsBase::rrcMessageEncodeBcchDlSchPdu, encodedbuf, room);
  }
  ENB_LOG_EXIT(kLog, "msgLen = %u", static_cast<unsigned>(length));
  return length;
}

// The SIBs of the mapping list, in its order, behind `list`'s entries; false (logged) when
// an entry is of no known type, does not fill, or finds the list full.
bool appendMappedSibs(asn1::Value& list, const CellSources& src) {
  const auto& mapping = src.sib1.sibSchedulingInfoList.sibMappingInfoList;
  for (unsigned i = 0; i < mapping.sibMappingInfoCount; ++i) {
    // SIB2 and 30 mapped SIBs fill the 31 entries of the list.
    if (i >= 30) {
      ENB_LOG_AS("asn1EncodeSibN", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
                 "Too many DsApplicationSibMappingInfo");
      return false;
    }
    switch (mapping.sibMappingInfo[i]) {
      case 0:
        if (!encodeUtilsPackSib3(list.append()["sib3"], src)) return false;
        ENB_LOG_AS("asn1EncodeSibN", kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "SIB3 generated");
        break;
      case 1:
        if (!encodeUtilsPackSib5(list.append()["sib5"], src)) return false;
        ENB_LOG_AS("asn1EncodeSibN", kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "SIB5 generated");
        break;
      default:
        ENB_LOG_AS("asn1EncodeSibN", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Invalid SIB type %u",
                   static_cast<unsigned>(mapping.sibMappingInfo[i]));
        return false;
    }
  }
  return true;
}

// SI message `siNum` (SIB2 first in message 0, then the mapped SIBs) encoded at `encodedbuf`
// (room bytes); its length, 0 when none.
std::size_t asn1EncodeSibN(unsigned char* encodedbuf, std::size_t room, unsigned char cellIndex, unsigned char siNum,
                           const CellSources& src) {
  ENB_LOG_ENTER(kLog,
                "encodedbuf = %p, cell_idx = %u, siNum = %u, sibMappingInfoList = %p, dbCellParams = %p, dbSib2 = %p, "
                "dbSib3 = %p",
                static_cast<void*>(encodedbuf), cellIndex, siNum,
                static_cast<const void*>(&src.sib1.sibSchedulingInfoList.sibMappingInfoList),
                static_cast<const void*>(&src.cell), static_cast<const void*>(&src.sib2),
                static_cast<const void*>(&src.sib3));
  Cavium::BCCH_DL_SCH_Message si;
  asn1::Value& list = asn1::rrc::BCCH_DL_SCH_Message(si)
                          .message()
                          .set_c1()
                          .set_systemInformation()
                          .criticalExtensions()
                          .set_systemInformation_r8()
                          .sib_TypeAndInfo()
                          .node();
  bool ok = true;
  if (siNum == 0) {
    ok = encodeUtilsPackSib2(list.append()["sib2"], src);
    if (ok) ENB_LOG_INFO(kLog, "SIB2 generated");
  }
  std::size_t length = 0;
  if (ok && appendMappedSibs(list, src)) {
    length = placeEncoded(si, &Cavium::Asn1UtilsBase::rrcMessageEncodeBcchDlSchPdu, encodedbuf, room);
  }
  ENB_LOG_EXIT(kLog, "encodedMsg.len = %u", static_cast<unsigned>(length));
  return length;
}

// Writes the element's length `length` at `at`; false, with packing's "LENGTH_ZERO", when the
// element is empty (the block is then not sent, so its length field is left).
bool elementLength(unsigned char* at, std::size_t length) {
  if (length != 0) {
    octeon::storeBe16(at, static_cast<std::uint16_t>(length));
    return true;
  }
  ENB_LOG_AS("packSysInfo", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "LENGTH_ZERO");
  return false;
}

}  // namespace

namespace {

// The S1 setup information of the default cell, asked for once more. False (logged) when the
// default cell or its record cannot be read.
bool localGetS1SetupInfo() {
  unsigned int cellId = 0;
  if (GBL::cmnGetDefaultCellId(cellId) != 0) {
    ENB_LOG_ERROR(kLog, "Could not get default cell identity");
    return false;
  }
  static thread_local GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo setup;
  setup = {};
  return DatastoreGen::DDOrvantaEnbS1ConfigInterface::get().getBase()->getS1SetupInfo(setup, cellId, nullptr) == 0;
}

// The records system information needs beside the cell's own: only read, so that a cell whose
// general configuration or S1 setup information cannot be read does not go on air. The lines
// are packing's.
bool readSysInfoPrerequisites() {
  static thread_local GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig general;
  general = {};
  if (DatastoreGen::DDOrvantaEnbGeneralConfigInterface::get().getGeneralConfig(general, nullptr) != 0) {
    ENB_LOG_AS("packSysInfo", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "DDOrvantaEnbGeneralConfigInterface::get().getGeneralConfig failed");
    return false;
  }
  if (!localGetS1SetupInfo()) {
    ENB_LOG_AS("packSysInfo", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "DsApplicationS1ConfigInterface::get().getS1SetupInfo failed");
    return false;
  }
  return true;
}

}  // namespace

namespace {

// The block of packSysInfo, whose lines these are; its length, 0 when it cannot be packed.
std::size_t packBlock(unsigned char cellIndex, unsigned char* block, std::size_t room, unsigned short& sib1Length,
                      unsigned short* siLengths) {
  CellSources src{};
  // Each element is its 16-bit length and its bytes, behind the element count.
  if (!readCellSources(src, CellSourceUse::SysInfo) || !readSysInfoPrerequisites() || room < 3) return 0;
  block[0] = 2;
  logOffset(1, 1);
  logOffset(2, 3);
  std::size_t at = 1;
  const std::size_t l1 = asn1EncodeMib(block + at + 2, room - at - 2, src.mib);
  if (!elementLength(block + at, l1)) return 0;
  at += 2 + l1;
  logOffset(3, at);
  logOffset(4, at + 2);
  const std::size_t l2 = room - at > 2 ? asn1EncodeSib1(block + at + 2, room - at - 2, src) : 0;
  if (!elementLength(block + at, l2)) return 0;
  sib1Length = static_cast<unsigned short>(l2);
  at += 2 + l2;
  logOffset(5, at);
  logOffset(6, at + 2);
  const std::size_t l3 = room - at > 2 ? asn1EncodeSibN(block + at + 2, room - at - 2, cellIndex, 0, src) : 0;
  block[0] = 3;
  if (!elementLength(block + at, l3)) return 0;
  siLengths[0] = static_cast<unsigned short>(l3);
  at += 2 + l3;
  logOffset(7, at);
  return at;
}

}  // namespace

std::uint16_t packSysInfo(unsigned char cellIndex, unsigned char* block, std::size_t room,
                          unsigned short& sib1Length, unsigned short* siLengths) {
  ENB_LOG_ENTER(kLog, "cellIndex = %u, block = %p, room = %zu", cellIndex, static_cast<void*>(block), room);
  const std::size_t length = packBlock(cellIndex, block, room, sib1Length, siLengths);
  ENB_LOG_EXIT(kLog, "%zu", length);
  return static_cast<std::uint16_t>(length);
}

}  // namespace StackRrcUser
