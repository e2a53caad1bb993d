// The handover containers of the peer-method service: the HandoverPreparationInformation
// read (hand-in) and built (hand-out), and the HandoverCommand this cell builds as a target.
// One reader of this cell's configuration serves both builders, with each one's error texts
// in a table; containers are refused beyond their bound, never cut.

#include <cstring>

#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbSystemInfo.h"
#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/stacks/cavium/cavium/keys/GenUtils.h"
#include "application/stacks/cavium/rrcuser/RrcUserCapability.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandover.h"
#include "application/stacks/cavium/rrcuser/RrcUserInternalRrc.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserBearerRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserCellConverters.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserHandoverFillers.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserInternal.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "framework/common/LoggingUtils.h"
#include "platform/asn1/generated/RrcReadViews.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
namespace rrc = asn1::rrc;

Cavium::Asn1UtilsInterface& codec() { return Cavium::Asn1UtilsInterface::get(); }

// ---- hand-in: the preparation information read ----

// The lines of the preparation information read are lines of decodeHandoverPreparationInfo.
constexpr const char* kDecodePreparation = "decodeHandoverPreparationInfo";

void logOtherRat(std::uint32_t ratType) {
  ENB_LOG_AS(kDecodePreparation, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "RAT %u not handled",
             ratType);
}

// The six values of the capability in `info.encoded` for this cell; `info.decoded` untouched
// when it does not decode or the cell cannot be read.
GBL::CmnResult decodeRadCapInfo(GBL::UeRadioCapabilityInfo& info) {
  ENB_LOG_ENTER(kLog, "ueRadCapInfo = %p", static_cast<void*>(&info));
  GBL::UeEutraCapabilityDecoded values{};
  const bool ok = servingCellCapabilityValues(__func__, {info.encoded.length, info.encoded.data}, true, values);
  if (ok) info.decoded = values;
  ENB_LOG_EXIT(kLog, "returnCode = %u", ok ? 0u : 1u);
  return ok ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

bool readPreparationInformation(GBL::StackRrcUser_decodeHandoverPreparationInfo& record) {
  const GBL::HandoverPreparationInfoEncoded& in = record.handoverPreparationInfoEncoded;
  if (in.length > GBL::kMaxHandoverPreparationInfoBytes) {
    ENB_LOG_AS(kDecodePreparation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "HandoverPreparationInformation of %u bytes above %u, refused", in.length,
                  GBL::kMaxHandoverPreparationInfoBytes);
    return false;
  }
  Cavium::OwnedPdu<Cavium::HandoverPreparationInformation> prep;
  if (codec().rrcMessageDecodeHandoverPreparationInformationPdu({in.length, in.data}, prep) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kDecodePreparation, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "rrcMessageDecodeHandoverPreparationInformationPdu failed");
    return false;
  }
  const auto c1 = asn1::rrc::read::HandoverPreparationInformation(*prep).criticalExtensions().c1();
  if (!c1.present()) {
    ENB_LOG_AS(kDecodePreparation, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "handoverPrepInfo->criticalExtensions.choice != HandoverPreparationInformation_criticalExtensions_c1_chosen");
    return false;
  }
  const auto r8 = c1.handoverPreparationInformation_r8();
  if (!r8.present()) {
    ENB_LOG_AS(kDecodePreparation, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "handoverPrepInfo->criticalExtensions.u.c1.choice != handoverPreparationInformation_r8_chosen");
    return false;
  }
  const asn1::typed::ReadOctets container = firstEutraContainer(r8.ue_RadioAccessCapabilityInfo(), logOtherRat);
  if (!container.present() || container.size() > GBL::kMaxUeRadioCapabilityBytes) return false;
  ENB_LOG_AS(kDecodePreparation, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "RAT is EUTRA");
  GBL::UeRadioCapabilityInfoEncoded& encoded = record.ueRadCapInfo.encoded;
  encoded.length = static_cast<std::uint16_t>(container.size());
  std::memcpy(encoded.data, container.data(), encoded.length);
  (void)decodeRadCapInfo(record.ueRadCapInfo);  // undecodable: `decoded` keeps the caller's values
  const auto asConfig = r8.as_Config();
  if (!asConfig.present()) {
    ENB_LOG_AS(kDecodePreparation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "AS Config missing");
    return false;
  }
  const auto algorithms = asConfig.sourceSecurityAlgorithmConfig();
  record.securityInfo.encryptionAlgorithm =
      static_cast<GBL::UeEncryptionAlgorithm_e>(decodeCipheringAlgo(algorithms.cipheringAlgorithm().index(0)));
  record.securityInfo.integrityAlgorithm = static_cast<GBL::UeIntegrityProtectionAlgorithm_e>(
      decodeIntegrityProtAlgo(algorithms.integrityProtAlgorithm().index(0)));
  record.crnti = static_cast<std::uint16_t>(asConfig.sourceUE_Identity().get());
  if (Cavium::GenUtilsInterface::get().updateEnbKey(record.securityInfo.securityKey.key) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kDecodePreparation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "updateEnbKey failed");
    return false;
  }
  return true;
}

// ---- hand-out and target: this cell's configuration, read once for either container ----

enum Container : unsigned { kPreparation, kCommand };

struct HandoverSources {
  CellSources cell;  // cell parameters, MIB, SIB1, SIB2 (SIB3 and SIB5 are not read)
  GBL::_DsOrvantaEnb_Srb2Config_Srb2Config srb2;
  UeRadioDefaults radio;
  GBL::ApplicationDrbConfig drb[GBL::kMaxRrcSetupConfigs];
};

// One read of the configuration, with the error line each container gives when it fails.
struct ConfigRead {
  const char* failure[2];  // [kPreparation], [kCommand]
  bool (*read)(HandoverSources& s);
};

auto* systemInfo() { return DatastoreGen::DDOrvantaEnbSystemInfoInterface::get().getBase(); }
auto* ueConfig() { return DatastoreGen::DDOrvantaEnbUeSpecificConfigInterface::get().getBase(); }

const ConfigRead kConfigReads[] = {
    {{"Could not get default cell id", "Could not get default cell id"},
     [](HandoverSources& s) { return GBL::cmnGetDefaultCellId(s.cell.cellId) == 0; }},
    {{"Could not get cell parameters", "Could not get cell parameters"},
     [](HandoverSources& s) {
       return DatastoreGen::DDOrvantaEnbCellConfigInterface::get().getBase()->getCellParameters(
                  s.cell.cell, s.cell.cellId, nullptr) == GBL::RESULT_SUCCESS;
     }},
    {{"DsApplicationSystemInfoInterface::get().getMib failed", "DsApplicationSystemInfoInterface::get().getMib failed"},
     [](HandoverSources& s) { return systemInfo()->getMib(s.cell.mib, s.cell.cellId, nullptr) == GBL::RESULT_SUCCESS; }},
    {{"DsApplicationSystemInfoInterface::get().getSib1 failed", "DsApplicationSystemInfoInterface::get().getSib1 failed"},
     [](HandoverSources& s) { return systemInfo()->getSib1(s.cell.sib1, s.cell.cellId, nullptr) == GBL::RESULT_SUCCESS; }},
    {{"DsApplicationSystemInfoInterface::get().getSib2 failed", "DsApplicationSystemInfoInterface::get().getSib2 failed"},
     [](HandoverSources& s) { return systemInfo()->getSib2(s.cell.sib2, s.cell.cellId, nullptr) == GBL::RESULT_SUCCESS; }},
    {{"getSrb2Config failed", "getDsApplicationUeSpecificConfigInterface().getSrb2Config failed"},
     [](HandoverSources& s) { return ueConfig()->getSrb2Config(s.srb2, nullptr) == GBL::RESULT_SUCCESS; }},
    {{"getMacConfig failed", "getDsApplicationUeSpecificConfigInterface().getMacConfig failed"},
     [](HandoverSources& s) { return ueConfig()->getMacConfig(s.radio.mac, s.cell.cellId, nullptr) == GBL::RESULT_SUCCESS; }},
    {{"getPhyConfig()failed", "getDsApplicationUeSpecificConfigInterface().getPhyConfig failed"},
     [](HandoverSources& s) { return ueConfig()->getPhyConfig(s.radio.phy, s.cell.cellId, nullptr) == GBL::RESULT_SUCCESS; }},
};

// The order of the reads for each container (indices into kConfigReads): the preparation
// information reads the UE-dedicated PHY, MAC, then SRB2 defaults, the command SRB2, MAC, PHY.
constexpr std::size_t kConfigReadCount = sizeof kConfigReads / sizeof kConfigReads[0];
const unsigned kReadOrder[2][kConfigReadCount] = {{0, 1, 2, 3, 4, 7, 6, 5}, {0, 1, 2, 3, 4, 5, 6, 7}};

// The configuration and the defaults of every bearer of `drbList`; false (logged) when a
// read fails, a bearer's QCI has no defaults, or there are more than 8 bearers. The bearer
// defaults are looked up even after a failed read, so that every faulty bearer is named.
// Its lines are lines of `function`, the operation the container is built for.
bool readHandoverSources(const char* function, HandoverSources& s, const GBL::RrcSetupList& drbList,
                         Container container) {
  bool ok = true;
  for (const unsigned index : kReadOrder[container]) {
    const ConfigRead& step = kConfigReads[index];
    if (!step.read(s)) {
      ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", step.failure[container]);
      ok = false;
      break;
    }
  }
  for (unsigned i = 0; i < drbList.numConfigs; ++i) {
    if (i == GBL::kMaxRrcSetupConfigs) {
      ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Too many ERBs %u", GBL::kMaxRrcSetupConfigs);
      return false;
    }
    if (getDrbConfiguration(s.drb[i], drbList.config[i].qciInfo.qciInfo.qci) != GBL::RESULT_SUCCESS) {
      ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "getDsApplicationUeSpecificConfigInterface().getDrbConfig failed");
      ok = false;
    }
  }
  return ok;
}

// SRB1 and SRB2, the bearers (no list at all when there are none: the list holds at least
// one entry), MAC and PHY of a UE into `dedicated`. False when a bearer cannot be described.
bool fillDedicated(rrc::RadioResourceConfigDedicated dedicated, const HandoverSources& s, const GBL::RrcSetupList& drbList,
                   std::uint8_t ueIdx, std::uint16_t crnti, const GBL::RrcCqiReportInfo& cqi, const GBL::RrcDimConfig& dim) {
  auto srbs = dedicated.srb_ToAddModList();
  encodeUtilsPackSrb1(srbs.add().node());
  encodeUtilsPackSrb2(srbs.add().node(), s.srb2);
  if (drbList.numConfigs > 0 && !encodeUtilsPackDrb(dedicated.drb_ToAddModList(), drbList, s.drb)) return false;
  fillUeRadio(dedicated, s.radio, ueIdx, crnti, cqi, dim);
  return true;
}

void fillAlgorithms(rrc::SecurityAlgorithmConfig config, GBL::UeEncryptionAlgorithm_e ciphering,
                    GBL::UeIntegrityProtectionAlgorithm_e integrity) {
  config.cipheringAlgorithm().node().setEnumIndex(encodeCipheringAlgo(ciphering));
  config.integrityProtAlgorithm().node().setEnumIndex(encodeIntegrityProtAlgo(integrity));
}

// Copies an encoding of at most `bound` bytes into a container record; false (logged, the
// record's length left 0) beyond it: a cut encoding would not decode.
// Its line is a line of `function`, the operation that builds the container.
template <class Record>
bool storeBounded(const char* function, Record& out, const GBL::Asn1Buff& encoded, std::uint16_t bound,
                  const char* tooLong) {
  if (encoded.length > bound) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", tooLong);
    return false;
  }
  out.length = encoded.length;
  std::memcpy(out.data, encoded.buff, encoded.length);
  return true;
}

bool buildPreparationInformation(GBL::StackRrcUser_encodeHandoverPreparationInfo& record, const HandoverSources& s) {
  constexpr const char* kOperation = "encodeHandoverPreparationInfo";  // whose lines these are
  const GBL::UeRadioCapabilityInfoEncoded& capability = record.ueRadCapInfoEncoded;
  if (capability.length > GBL::kMaxUeRadioCapabilityBytes) {
    ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "UE capability of %u bytes above %u, refused", capability.length, GBL::kMaxUeRadioCapabilityBytes);
    return false;
  }
  Cavium::HandoverPreparationInformation message;
  auto r8 = rrc::HandoverPreparationInformation(message).criticalExtensions().set_c1().set_handoverPreparationInformation_r8();
  auto eutra = r8.ue_RadioAccessCapabilityInfo().add();
  eutra.set_rat_Type(rrc::RAT_Type::eutra);
  eutra.ueCapabilityRAT_Container().node().setBytes(capability.data, capability.length);
  auto as = r8.as_Config();
  encodeUtilsPackMeasConfig(as.sourceMeasConfig(), record.measInfoList);
  GBL::RrcCqiReportInfo cqi{};  // no aperiodic reporting is handed over
  if (!fillDedicated(as.sourceRadioResourceConfig(), s, record.drbList, record.ueIdx, record.crnti, cqi, record.dimConfig)) {
    // A container without one of the UE's bearers would have the target set up less than the
    // UE runs: nothing is encoded.
    ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "encodeUtilsPackDrb failed");
    return false;
  }
  fillAlgorithms(as.sourceSecurityAlgorithmConfig(), record.encryptionAlgorithm, record.integrityAlgorithm);
  as.set_sourceUE_Identity(record.crnti);
  bool ok = encodeUtilsPackMib(as.sourceMasterInformationBlock().node(), s.cell.mib);
  ok = encodeUtilsPackSib1(as.sourceSystemInformationBlockType1().node(), s.cell) && ok;
  ok = encodeUtilsPackSib2(as.sourceSystemInformationBlockType2().node(), s.cell) && ok;
  if (!ok) return false;  // a setting the broadcast messages cannot carry (logged)
  const auto& timers = s.cell.sib2.ueTimersAndConstants;
  asn1::Value& rlf = as.sourceRadioResourceConfig().rlf_TimersAndConstants_r9().set_setup().node();
  rlf["t301-r9"].setEnumIndex(encodeTimerT301(timers.t301));
  rlf["t310-r9"].setEnumIndex(encodeTimerT310(timers.t310));
  rlf["n310-r9"].setEnumIndex(encodeTimerN310(timers.n310));
  rlf["t311-r9"].setEnumIndex(encodeTimerT311(timers.t311));
  rlf["n311-r9"].setEnumIndex(encodeTimerN311(timers.n311));
  as.antennaInfoCommon().node()["antennaPortsCount"].setEnumIndex(encodeNumAntennaPorts(s.cell.cell.antennaPortsCount));
  as.set_sourceDl_CarrierFreq(s.cell.sib2.freqInfo.downlinkEarfcn & 0xFFFF);
  as.sourceOtherConfig_r9();
  auto reestablishment = r8.as_Context().reestablishmentInfo();
  reestablishment.set_sourcePhysCellId(s.cell.cell.physicalCellId);
  reestablishment.set_targetCellShortMAC_I(0);
  r8.nonCriticalExtension().set_ue_ConfigRelease_r9(rrc::HandoverPreparationInformation_v920_IEs_ue_ConfigRelease_r9::rel9);
  GBL::Asn1Buff encoded;
  encoded.length = 0;
  if (codec().rrcMessageEncodeHandoverPreparationInformationPdu(message, encoded) != GBL::RESULT_SUCCESS ||
      encoded.length == 0) {
    ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "asn_message_enc HandoverPreparationInformation_PDU failed");
    return false;
  }
  return storeBounded(kOperation, record.handoverPreparationInfoEncoded, encoded, GBL::kMaxHandoverPreparationInfoBytes,
                      "encodeHandoverPreparationInfo.handoverPreparationInfoEncoded too long");
}

bool buildHandoverCommand(GBL::StackRrcUser_encodeHandoverCommand& record, const HandoverSources& s) {
  constexpr const char* kOperation = "encodeHandoverCommand";  // whose lines these are
  Cavium::DL_DCCH_Message message;
  auto reconfiguration = rrc::DL_DCCH_Message(message).message().set_c1().set_rrcConnectionReconfiguration();
  reconfiguration.set_rrc_TransactionIdentifier(0);
  auto r8 = reconfiguration.criticalExtensions().set_c1().set_rrcConnectionReconfiguration_r8();
  encodeUtilsPackMeasConfig(r8.measConfig(), record.dynamicCellCfg.measInfoList);
  encodeUtilsPackMobilityControlInfo(r8.mobilityControlInfo(), record.crnti, s.cell.sib2, s.cell.cell);
  if (!fillDedicated(r8.radioResourceConfigDedicated(), s, record.drbList, record.ueIdx, record.crnti,
                     record.dynamicCellCfg.cqiReportType, record.dynamicCellCfg.dimConfig)) {
    return false;
  }
  auto intraLte = r8.securityConfigHO().handoverType().set_intraLTE();
  fillAlgorithms(intraLte.securityAlgorithmConfig(), record.encryptionAlgorithm, record.integrityAlgorithm);
  intraLte.set_keyChangeIndicator(false);
  intraLte.set_nextHopChainingCount(record.nextHopChainingCount);
  GBL::Asn1Buff inner;
  inner.length = 0;
  if (codec().rrcMessageEncodeDlDcchPdu(message, inner) != GBL::RESULT_SUCCESS || inner.length == 0) {
    // A command around nothing would be sent to the UE as an empty reconfiguration.
    ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "asn_message_enc DL_DCCH_Message failed, no HandoverCommand");
    return false;
  }
  Cavium::HandoverCommand command;
  rrc::HandoverCommand(command)
      .criticalExtensions()
      .set_c1()
      .set_handoverCommand_r8()
      .handoverCommandMessage()
      .node()
      .setBytes(inner.buff, inner.length);
  GBL::Asn1Buff encoded;
  encoded.length = 0;
  if (codec().rrcMessageEncodeHandoverCommandPdu(command, encoded) != GBL::RESULT_SUCCESS || encoded.length == 0) {
    ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "asn_message_enc HandoverCommand_PDU failed");
    return false;
  }
  ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "handoverCommandBuffer.len = %u", encoded.length);
  return storeBounded(kOperation, record.handoverCommandEncoded, encoded, GBL::kMaxHandoverCommandBytes,
                      "encodeHandoverCommand.handoverCommandEncoded too long");
}

// Reads this cell's configuration for `record` and builds its container into `output`;
// nothing (length 0) when either step fails.
template <class Record, class Output>
bool buildContainer(const char* function, Record& record, Output& output, Container container,
                    bool (*build)(Record& record, const HandoverSources& sources)) {
  // About 40 KB of configuration per call: kept off the caller's stack, one per thread.
  static thread_local HandoverSources sources;
  sources = {};
  output.length = 0;
  const bool ok = readHandoverSources(function, sources, record.drbList, container) && build(record, sources);
  if (!ok) output.length = 0;
  return ok;
}

// Where the key update of a hand-in reads this cell: the default cell of the datastore.
class DatastoreEnbKeyCell : public Cavium::EnbKeyCellBase {
 public:
  GBL::CmnResult getDefaultCellId(std::uint32_t& cellId) override {
    unsigned int id = 0;
    if (GBL::cmnGetDefaultCellId(id) != 0) return GBL::RESULT_FAILURE;
    cellId = id;
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult getCellTarget(std::uint32_t cellId, std::uint16_t& physicalCellId, std::uint32_t& downlinkEarfcn) override {
    GBL::_DsOrvantaEnb_CellParameters_CellParameters cell{};
    if (DatastoreGen::DDOrvantaEnbCellConfigInterface::get().getBase()->getCellParameters(cell, cellId, nullptr) !=
        GBL::RESULT_SUCCESS) {
      return GBL::RESULT_FAILURE;
    }
    physicalCellId = cell.physicalCellId;
    downlinkEarfcn = cell.downlinkEarfcn;
    return GBL::RESULT_SUCCESS;
  }
};

}  // namespace

void connectEnbKeyCell() {
  static auto* const cells = new DatastoreEnbKeyCell;  // never destroyed: the facade may name it to the end
  Cavium::EnbKeyCellInterface::get().setCurrent(cells);
}

GBL::CmnResult StackRrcUserPeerMethodProd::decodeHandoverPreparationInfo(
    GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_decodeHandoverPreparationInfo& record) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, decodeHandoverPreparationInfo = %p", static_cast<unsigned>(fromChannelId),
                static_cast<void*>(&record));
  const GBL::CmnResult result = readPreparationInformation(record) ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult StackRrcUserPeerMethodProd::encodeHandoverPreparationInfo(
    GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_encodeHandoverPreparationInfo& record) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, encodeHandoverPreparationInfo = %p", static_cast<unsigned>(fromChannelId),
                static_cast<void*>(&record));
  const bool ok = buildContainer(__func__, record, record.handoverPreparationInfoEncoded, kPreparation, buildPreparationInformation);
  ENB_LOG_EXIT(kLog, "returnCode = %u", ok ? 0u : 1u);
  return ok ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

GBL::CmnResult StackRrcUserPeerMethodProd::encodeHandoverCommand(GBL::ChannelId_e fromChannelId,
                                                                 GBL::StackRrcUser_encodeHandoverCommand& record) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, encodeHandoverCommand = %p", static_cast<unsigned>(fromChannelId),
                static_cast<void*>(&record));
  const bool ok = buildContainer(__func__, record, record.handoverCommandEncoded, kCommand, buildHandoverCommand);
  ENB_LOG_EXIT(kLog, "returnCode = %u", ok ? 0u : 1u);
  return ok ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

}  // namespace StackRrcUser
