// Connection request and reject, connection setup and setup complete, the RLC/MAC/PHY and
// PDCP setup requests of a connecting UE.

#include <cstring>

#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbPerUeConfig.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserAdmission.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserInternal.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "framework/common/HopProbe.h"
#include "framework/common/LoggingUtils.h"
#include "platform/asn1/generated/RrcReadViews.h"
#include "platform/asn1/generated/RrcViews.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
namespace rrc = asn1::rrc;

// ---- connection request ----
// The S-TMSI of the request: the MMEC and the M-TMSI, most significant byte first.
void localUnpackConnReqStmsi(GBL::RRCInitialUeIdentity& initialUeId, const rrc::read::S_TMSI& sTmsi) {
  ENB_LOG_ENTER(kLog, "initialUeId = %p, sTmsi = %p", static_cast<void*>(&initialUeId),
                static_cast<const void*>(sTmsi.node()));
  initialUeId.choice = GBL::stackRrcInitialUeIdentityChoice_stmsi;
  initialUeId.stmsi.mmec = static_cast<std::uint8_t>(sTmsi.mmec().get());
  octeon::storeBe32(initialUeId.stmsi.mtmsi, static_cast<std::uint32_t>(sTmsi.m_TMSI().get()));
  ENB_LOG_EXIT(kLog, "void");
}

// The 40-bit random value of the request.
template <class RandomValue>
void localUnpackConnReqRandomVal(GBL::RRCInitialUeIdentity& initialUeId, const RandomValue& randomValue) {
  ENB_LOG_AS(__func__, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "initialUeId = %p, randomValue = %p",
             static_cast<void*>(&initialUeId), static_cast<const void*>(randomValue.node()));
  initialUeId.choice = GBL::stackRrcInitialUeIdentityChoice_randomval;
  initialUeId.randomVal = randomValue.get();
  ENB_LOG_AS(__func__, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "void");
}

// Fills the report from the indication and the decoded request; false (nothing to report)
// for a message 3 of more than 6 bytes, a later critical extension or an unknown identity.
bool localUnpackConnReq(GBL::RRConnReq& connReq, const unsigned char* indication, std::uint16_t length,
                        const rrc::read::RRCConnectionRequest& request) {
  ENB_TRACE_SCOPE(kLog, "connReq = %p, cavRrcConnectionRequest = %p", static_cast<void*>(&connReq),
                static_cast<const void*>(request.node()));
  trace.exit("result = %u", 1u);  // a refusal traces its failure
  connReq.wsUeId = 0;
  connReq.tempCrnti = octeon::loadBe16(indication + 1);
  ENB_LOG_DEBUG(kLog, "Tempcrnti being sent to DSC: %u", connReq.tempCrnti);
  if (!unpackMsg3(connReq.msg3, indication, length, __func__)) return false;
  const auto r8 = request.criticalExtensions().rrcConnectionRequest_r8();
  if (!r8.present()) return false;
  bool ok = true;
  const auto identity = r8.ue_Identity();
  if (identity.is_s_TMSI()) {
    localUnpackConnReqStmsi(connReq.initialUEId, identity.s_TMSI());
  } else if (identity.is_randomValue()) {
    localUnpackConnReqRandomVal(connReq.initialUEId, identity.randomValue());
  } else {
    ENB_LOG_ERROR(kLog,
                  "Invalid Value for cavRrcConnectionRequest.criticalExtensions.u.rrcConnectionRequest_r8.ue_Identity.choice: %u",
                  static_cast<unsigned>(identity.present() ? identity.node()->choice() : 0));
    ok = false;
  }
  connReq.cause = static_cast<GBL::SessionEstablishmentCauseType_e>(
      decodeEstablishmentCause(r8.establishmentCause().index(0xFFFFFFFFu)));
  trace.exit("result = %u", ok ? 0u : 1u);
  return ok;
}

// ---- connection setup ----
// The RRCConnectionSetup with SRB1 and the cell's MAC and PHY defaults, encoded; false
// (logged) when the defaults cannot be read or the message cannot be encoded.
bool packRrcConnectionSetup(unsigned char (&header)[kMacTmDataHeaderBytes], GBL::Asn1Buff& encoded,
                            const GBL::StackRrcUser_connSetup& connSetup) {
  ENB_LOG_ENTER(kLog, "macTmDataReq = %p, encodedMsg = %p, connSetup = %p", static_cast<void*>(header),
                static_cast<void*>(&encoded), static_cast<const void*>(&connSetup));
  UeRadioDefaults radio{};
  bool ok =
      readUeRadioDefaults(radio, {__func__, "Could not get default cell id", "Failed to get mac config", "Failed to get phy config"});
  if (ok) {
    Cavium::DL_CCCH_Message message;
    auto setup = rrc::DL_CCCH_Message(message).message().set_c1().set_rrcConnectionSetup();
    setup.set_rrc_TransactionIdentifier(connSetup.transactionId);
    rrc::RadioResourceConfigDedicated dedicated =
        setup.criticalExtensions().set_c1().set_rrcConnectionSetup_r8().radioResourceConfigDedicated();
    encodeUtilsPackSrb1(dedicated.srb_ToAddModList().add().node());
    fillUeRadio(dedicated, radio, connSetup.ueIdx, connSetup.tempcrnti, connSetup.cqiReportType, connSetup.dimConfig);
    ok = encodeDlCcch(__func__, message, encoded);
  }
  if (ok) fillMacTmDataReq(header, connSetup.tempcrnti, connSetup.ueIdx, connSetup.msg3, false, encoded.length);
  ENB_LOG_EXIT(kLog, "result = %u", ok ? 0u : 1u);
  return ok;
}

// ---- RLC/MAC/PHY setup (0x3006) ----
inline constexpr std::size_t kUeSetupHeaderBytes = 17;

// The default cell first; then SRB1, MAC and PHY, one text for the three. False after the
// line of the first that fails; the lines are the packing step's (packRlcMacPhySetupReq).
bool readSetupSources(GBL::_DsOrvantaEnb_Srb1Config_Srb1Config& srb1, UeRadioDefaults& radio) {
  constexpr const char* kPacker = "packRlcMacPhySetupReq";
  const char* const readFailed = "getDsApplicationUeSpecificConfigInterface().getRadioResource failed";
  unsigned int cellId = 0;
  if (!readDefaultCellId(cellId, kPacker, "Could not get defauilt cell id")) return false;
  if (DatastoreGen::DDOrvantaEnbUeSpecificConfigInterface::get().getBase()->getSrb1Config(srb1, nullptr) != 0) {
    ENB_LOG_AS(kPacker, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", readFailed);
    return false;
  }
  return readCellRadioDefaults(radio, cellId, {kPacker, nullptr, readFailed, readFailed});
}

}  // namespace

void packSchedLcFrame(unsigned char* at, std::uint16_t crnti) {
  std::memset(at, 0, kSchedLcConfigBytes);
  octeon::storeBe16(at, crnti);
  at[434] = 1;
  octeon::storeBe32(at + 435, 3);
  octeon::storeBe32(at + 439, 55);
}
unsigned char* logchEntry(unsigned char* frame, unsigned k) { return frame + 4 + k * kLogchConfigBytes; }
unsigned char* ulSpecificEntry(unsigned char* frame, unsigned k) { return frame + 458 + k * kLogchUlSpecificBytes; }

const char* channelName(GBL::ChannelId_e channel) {
  return LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(channel);
}

// ---- MAC transparent-mode data request (0x300f) ----
void fillMacTmDataReq(unsigned char (&header)[kMacTmDataHeaderBytes], std::uint16_t crnti, std::uint16_t ueIndex,
                      const GBL::StackRrcMsg3& msg3, bool reject, std::uint16_t pduLength) {
  header[0] = 0;
  octeon::storeBe16(header + 1, crnti);
  octeon::storeBe16(header + 3, ueIndex);
  std::memcpy(header + 5, msg3.data, sizeof msg3.data);  // the contention-resolution identity
  header[11] = reject ? 1 : 0;
  octeon::storeBe16(header + 12, pduLength);
}

bool encodeDlCcch(const char* function, Cavium::DL_CCCH_Message& message, GBL::Asn1Buff& out) {
  out.length = 0;
  return encodedFits(function, Cavium::Asn1UtilsInterface::get().getBase()->rrcMessageEncodeDlCcchPdu(message, out),
                     out, kMaxDlCcchPduBytes);
}

GBL::CmnResult sendMacTmDataReq(unsigned char (&header)[kMacTmDataHeaderBytes], GBL::Asn1Buff& encoded) {
  return Cavium::ShmMgrInterface::get().getBase()->sendMacTmDataReq(GBL::ChannelId_stacksRrc, header, encoded.buff);
}

GBL::CmnResult packAndSendMacTm(const char* function, const char* packerName, const MacTmPacker& pack) {
  unsigned char header[kMacTmDataHeaderBytes];
  static thread_local GBL::Asn1Buff encoded;
  if (!pack(header, encoded)) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s failed", packerName);
    return GBL::RESULT_FAILURE;
  }
  if (sendMacTmDataReq(header, encoded) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "sendMessage failed");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

bool unpackMsg3(GBL::StackRrcMsg3& msg3, const unsigned char* indication, std::uint16_t length, const char* function) {
  const std::uint16_t msg3Length = octeon::loadBe16(indication + 3);
  if (msg3Length > sizeof msg3.data || 5u + msg3Length > length) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Invalid msg3 length (max value is %u, actual length is %u)",
               static_cast<unsigned>(sizeof msg3.data), msg3Length);
    return false;
  }
  std::memset(&msg3, 0, sizeof msg3);
  msg3.len = static_cast<std::uint8_t>(msg3Length);
  std::memcpy(msg3.data, indication + 5, msg3Length);
  return true;
}

bool packReject(const char* function, Cavium::DL_CCCH_Message& message, std::uint16_t crnti,
                const GBL::StackRrcMsg3& msg3, unsigned char (&header)[kMacTmDataHeaderBytes], GBL::Asn1Buff& encoded) {
  if (!encodeDlCcch(function, message, encoded)) return false;
  fillMacTmDataReq(header, crnti, kNoUeIndex, msg3, true, encoded.length);
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE,
             "szContentionResolutionId: %2X %2X %2X %2X %2X %2X", header[5], header[6], header[7], header[8], header[9],
             header[10]);
  return true;
}

GBL::CmnResult sendRejectAndReport(const char* function, bool packed, unsigned char (&header)[kMacTmDataHeaderBytes],
                                   GBL::Asn1Buff& encoded, std::uint16_t crnti, GBL::StackRrcMessages_e kind,
                                   const char* sendFailed) {
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (packed) {
    if (sendMacTmDataReq(header, encoded) == GBL::RESULT_SUCCESS) {
      result = GBL::RESULT_SUCCESS;
    } else {
      ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", sendFailed);
    }
  }
  const GBL::StackRrcMsgStatus status{crnti, result};
  if (DataSessionControl::DscRrcInterface::get().getBase()->rrcMessageStatus(GBL::ChannelId_stacksRrc, kind, status) ==
      GBL::RESULT_FAILURE) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "DscRrcInterface::get().rrcMessageStatus failed");
  }
  return result;
}

void fillUeRadio(rrc::RadioResourceConfigDedicated dedicated, const UeRadioDefaults& radio, std::uint8_t ueIdx,
                 std::uint16_t crnti, const GBL::RrcCqiReportInfo& cqi, const GBL::RrcDimConfig& dim) {
  encodeUtilsPackMacMainConfig(dedicated.mac_MainConfig().node(), radio);
  encodeUtilsPackPhysicalConfig(dedicated.physicalConfigDedicated().node(), ueIdx, crnti, cqi, dim, radio);
}

std::uint16_t packRlcMacPhySetupReq(unsigned char* buffer, const GBL::StackRrcUser_rlcMacPhySetupReq& request) {
  ENB_LOG_ENTER(kLog, "buffer = %p, rlcMacPhySetupReq = %p", static_cast<void*>(buffer),
                static_cast<const void*>(&request));
  GBL::_DsOrvantaEnb_Srb1Config_Srb1Config srb1{};
  UeRadioDefaults radio{};
  if (!readSetupSources(srb1, radio)) {
    ENB_LOG_EXIT(kLog, "length = %u", 0u);
    return 0;
  }
  unsigned char* const header = buffer;
  std::memset(header, 0, kUeSetupHeaderBytes);
  octeon::storeBe16(header, request.ueIdx);
  octeon::storeBe16(header + 3, request.crnti);
  octeon::storeBe16(header + 15, request.ueIdx);
  // RLC part: head {UE index, UE index, one entry}, then SRB1's AM entry.
  unsigned char* rlc = buffer + kUeSetupHeaderBytes;
  std::memset(rlc, 0, kRlcHeadBytes + kRlcAmEntryBytes);
  octeon::storeBe16(rlc, request.ueIdx);
  octeon::storeBe16(rlc + 2, request.ueIdx);
  rlc[4] = 1;
  const unsigned rlcLength = kRlcHeadBytes + packRlcConfigSrb1(rlc + kRlcHeadBytes, srb1);
  octeon::storeBe16(header + 5, static_cast<std::uint16_t>(rlcLength));
  // Scheduler logical channels: SRB1 as entry 0 of both arrays.
  unsigned char* lc = rlc + rlcLength;
  packSchedLcFrame(lc, request.crnti);
  packSchedLcConfigSrb1(logchEntry(lc, 0), ulSpecificEntry(lc, 0), srb1);
  lc[3] = 1;
  lc[457] = 1;
  octeon::storeBe16(header + 7, kSchedLcConfigBytes);
  unsigned char* at = lc + kSchedLcConfigBytes;
  const unsigned schedUe = packSchedUeConfig(at, request.ueIdx, request.crnti, request.dimConfig.srConfigIndex,
                                             request.cqiReportType, radio);
  octeon::storeBe16(header + 9, static_cast<std::uint16_t>(schedUe));
  at += schedUe;
  const unsigned phyUe = packPhyUeConfig(at, request.crnti, request.ueIdx, request.dimConfig);
  octeon::storeBe16(header + 11, static_cast<std::uint16_t>(phyUe));
  at += phyUe;
  const unsigned phyVs = packPhyUeVsConfig(at, radio);
  octeon::storeBe16(header + 13, static_cast<std::uint16_t>(phyVs));
  at += phyVs;
  const auto length = static_cast<std::uint16_t>(at - buffer);
  ENB_LOG_EXIT(kLog, "length = %u", length);
  return length;
}

// ---- PDCP setup (0x3015) ----
inline constexpr std::size_t kPdcpSetupHeaderBytes = 6;

std::uint16_t packPdcpSetupReq(unsigned char* buffer, const GBL::StackRrcUser_pdcpSetupReq& request) {
  ENB_LOG_ENTER(kLog, "buff = %p, pdcpSetupReq = %p", static_cast<void*>(buffer), static_cast<const void*>(&request));
  unsigned int cellId = 0;
  GBL::_DsOrvantaEnb_Srb1Config_Srb1Config srb1{};
  if (!readDefaultCellId(cellId, __func__, "Could not get default cell id")) {
    ENB_LOG_EXIT(kLog, "offset = %u", 0u);
    return 0;
  }
  if (DatastoreGen::DDOrvantaEnbUeSpecificConfigInterface::get().getBase()->getSrb1Config(srb1, nullptr) != 0) {
    ENB_LOG_ERROR(kLog, "getDsApplicationUeSpecificConfigInterface().getSrb1 failed");
    ENB_LOG_EXIT(kLog, "offset = %u", 0u);
    return 0;
  }
  octeon::storeBe16(buffer, request.ueIdx);
  octeon::storeBe16(buffer + 2, request.ueIdx);
  buffer[4] = 1;
  buffer[5] = 0;
  const auto length = static_cast<std::uint16_t>(kPdcpSetupHeaderBytes + packPdcpSetupSrb1(buffer + kPdcpSetupHeaderBytes, srb1));
  ENB_LOG_EXIT(kLog, "offset = %u", length);
  return length;
}

bool readDefaultCellId(unsigned int& cellId, const char* function, const char* noCellText) {
  if (GBL::cmnGetDefaultCellId(cellId) == 0) return true;
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", noCellText);
  return false;
}

bool readCellRadioDefaults(UeRadioDefaults& out, unsigned int cellId, const RadioReadTexts& texts) {
  auto* ue = DatastoreGen::DDOrvantaEnbUeSpecificConfigInterface::get().getBase();
  if (ue->getMacConfig(out.mac, cellId, nullptr) != 0) {
    ENB_LOG_AS(texts.function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", texts.macFailed);
    return false;
  }
  if (ue->getPhyConfig(out.phy, cellId, nullptr) != 0) {
    ENB_LOG_AS(texts.function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", texts.phyFailed);
    return false;
  }
  return true;
}

bool readUeRadioDefaults(UeRadioDefaults& out, const RadioReadTexts& texts) {
  unsigned int cellId = 0;
  return readDefaultCellId(cellId, texts.function, texts.noCell) && readCellRadioDefaults(out, cellId, texts);
}

void connectionRequest(const unsigned char* indication, std::uint16_t length,
                       const rrc::read::RRCConnectionRequest& rrcConnectionRequest) {
  ENB_LOG_ENTER(kLog, "macTmDataInd = %p, cavRrcConnectionRequest = %p", static_cast<const void*>(indication),
                static_cast<const void*>(rrcConnectionRequest.node()));
  GBL::RRConnReq connReq{};
  if (localUnpackConnReq(connReq, indication, length, rrcConnectionRequest)) {
    newAccessFrom(connReq.tempCrnti);  // before the report: the set-up it brings may follow at once
    if (DataSessionControl::DscRrcInterface::get().getBase()->rrcConnectionRequest(GBL::ChannelId_stacksRrc, connReq) ==
        GBL::RESULT_FAILURE) {
      ENB_LOG_ERROR(kLog, "sendRrcConnectionRequest failed");
    }
    HopProbe::mark(HopProbe::Point::ReportSent, connReq.tempCrnti);
  }
  ENB_LOG_EXIT(kLog, "void");
}

GBL::CmnResult rrcConnectionRejectCavium(GBL::ChannelId_e fromChannelId, const GBL::StackRrcUser_connReject& connReject) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, connReject = %p", static_cast<unsigned>(fromChannelId),
                static_cast<const void*>(&connReject));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_HLD_MSG, "%s: crnti = %u", channelName(fromChannelId),
          connReject.crnti);
  Cavium::DL_CCCH_Message message;
  rrc::DL_CCCH_Message(message)
      .message()
      .set_c1()
      .set_rrcConnectionReject()
      .criticalExtensions()
      .set_c1()
      .set_rrcConnectionReject_r8()
      .set_waitTime(3);
  unsigned char header[kMacTmDataHeaderBytes];
  static thread_local GBL::Asn1Buff encoded;
  const bool packed = packReject(__func__, message, connReject.crnti, connReject.msg3, header, encoded);
  const GBL::CmnResult result = sendRejectAndReport(__func__, packed, header, encoded, connReject.crnti,
                                                    GBL::STACK_RRC_CONNECTION_REJECT, "sendMacTmDataReq failed");
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult StackRrcUserConnectionProd::rrcConnectionSetup(GBL::ChannelId_e fromChannelId,
                                                              const GBL::StackRrcUser_connSetup& connSetup) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, connSetup = %p", static_cast<unsigned>(fromChannelId),
                static_cast<const void*>(&connSetup));
  HopProbe::mark(HopProbe::Point::RequestTaken, connSetup.tempcrnti);
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_HLD_MSG, "%s: tempcrnti = %u, ueIdx = %u",
          channelName(fromChannelId), connSetup.tempcrnti, connSetup.ueIdx);
  // The RRCConnectionSetup would give the UE another UE's index (and its resources), or set
  // up on the air a UE the cell does not take or has reported lost with a core (RrcUserAdmission.h).
  const Verdict verdict = admitUeRequest(__func__, UeRequest::ConnectionSetup, connSetup.ueIdx, connSetup.tempcrnti);
  if (verdict != Verdict::CarriedOut) {
    // A repeat: the UE has it, sent again it would fail the UE's connection.
    const GBL::CmnResult answer = verdict == Verdict::Repeat ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
    ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(answer));
    return answer;
  }
  const GBL::CmnResult result = packAndSendMacTm(
      __func__, "packRrcConnectionSetup", [&](auto& header, auto& encoded) { return packRrcConnectionSetup(header, encoded, connSetup); });
  if (result == GBL::RESULT_SUCCESS) {
    (void)markRrcSent(connSetup.ueIdx, RrcSent::ConnectionSetup);
    HopProbe::mark(HopProbe::Point::RingWritten, connSetup.tempcrnti);
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

namespace {
// The report of the UE's setup complete: its transaction, selected PLMN and NAS message.
void localUnpackConnSetupCmpl(GBL::RrcConnSetupCmpl& report, std::uint16_t ueId,
                              const rrc::read::RRCConnectionSetupComplete& complete) {
  ENB_LOG_ENTER(kLog, "connSetupComplete = %p, ueId = %u, cavRRCConnectionSetupComplete = %p",
                static_cast<void*>(&report), ueId, static_cast<const void*>(complete.node()));
  report.ueIdx = static_cast<std::uint8_t>(ueId);
  report.transactionId = static_cast<std::uint8_t>(complete.rrc_TransactionIdentifier().get());
  report.selectedPlmnId = 0;
  report.nasMsg.len = 0;
  report.result = GBL::RESULT_SUCCESS;
  if (const auto r8 = complete.criticalExtensions().c1().rrcConnectionSetupComplete_r8(); r8.present()) {
    report.selectedPlmnId = static_cast<std::uint16_t>(r8.selectedPLMN_Identity().get());
    const auto nas = r8.dedicatedInfoNAS();
    const std::size_t nasLength = nas.size();
    if (nasLength > GBL::kStackNasMsgBytes) {
      // Reporting an empty NAS message as success would lose the UE's attach silently.
      ENB_LOG_ERROR(kLog, "NAS message too long (%zu bytes, at most %u): reported as failure", nasLength,
                    GBL::kStackNasMsgBytes);
      report.result = GBL::RESULT_FAILURE;
    } else {
      report.nasMsg.len = static_cast<std::uint16_t>(nasLength);
      if (nasLength > 0) std::memcpy(report.nasMsg.data, nas.data(), nasLength);
    }
  }
  ENB_LOG_EXIT(kLog, "GBL::RESULT_SUCCESS");
}
}  // namespace

void connectionSetupComplete(std::uint16_t ueId, const rrc::read::RRCConnectionSetupComplete& complete) {
  ENB_TRACE_SCOPE(kLog, "ueId = %u, cavRRCConnectionSetupComplete = %p", ueId, static_cast<const void*>(complete.node()));
  if (!reportableUeIndex(ueId, __func__)) return;
  ueSetUpStep(static_cast<std::uint8_t>(ueId), SetUpStep::SetupComplete);  // its security and first reconfiguration follow
  static thread_local GBL::RrcConnSetupCmpl report;
  localUnpackConnSetupCmpl(report, ueId, complete);
  if (StackConfigControl::StackConfigControlLowerInterface::get().getBase()->rrcConnectionSetupComplete(
          GBL::ChannelId_stacksRrc, report) == GBL::RESULT_FAILURE) {
    ENB_LOG_ERROR(kLog, "rrcConnectionSetupComplete failed");
  }
}

}  // namespace StackRrcUser
