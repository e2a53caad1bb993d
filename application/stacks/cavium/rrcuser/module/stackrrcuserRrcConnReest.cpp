// Re-establishment: the UE's request reported, the controller's reject and
// re-establishment sent in MAC transparent-mode data requests, the UE's completions
// (re-establishment, reconfiguration) reported.

#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "framework/common/LoggingUtils.h"
#include "platform/asn1/generated/RrcReadViews.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
namespace rrc = asn1::rrc;

// reconfigurationFailure, handoverFailure and otherFailure one higher; anything else otherFail.
GBL::SessionReestablishmentCauseType_e convertEnumReestablishmentCause(std::uint32_t cause) {
  ENB_LOG_ENTER(kLog, "reestCause = %d", static_cast<int>(cause));
  GBL::SessionReestablishmentCauseType_e result = GBL::sessionReestablishmentCauseType_otherFail;
  if (cause <= 2) {
    result = static_cast<GBL::SessionReestablishmentCauseType_e>(cause + 1);
  } else {
    ENB_LOG_ERROR(kLog, "Invalid Reestablishment Cause received: %d. Setting sessionReestablishmentCauseType_otherFail",
                  static_cast<int>(cause));
  }
  ENB_LOG_EXIT(kLog, "reestCauseResult = %u", static_cast<unsigned>(result));
  return result;
}

// The body of localFillConnReestReq, whose lines it writes.
bool fillConnReestReq(GBL::StackRrcUser_connReestReq& out, const unsigned char* indication, std::uint16_t length,
                      const asn1::rrc::read::RRCConnectionReestablishmentRequest& request) {
  constexpr const char* kStep = "localFillConnReestReq";
  out.wsUeId = 0;
  out.tempcrnti = octeon::loadBe16(indication + 1);
  // The step's first line, its entry; its exit is localFillConnReestReq's "result = %u".
  ENB_LOG_AS(kStep, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "Tempcrnti being sent to DSC: %u",
             out.tempcrnti);
  const auto r8 = request.criticalExtensions().rrcConnectionReestablishmentRequest_r8();
  if (!r8.present()) {
    ENB_LOG_AS(kStep, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE,
               "NOT rrcConnectionReestablishmentRequest_r8_chosen");
    return false;
  }
  if (!unpackMsg3(out.msg3, indication, length, kStep)) return false;
  const std::uint8_t* m3 = out.msg3.data;
  ENB_LOG_AS(kStep, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "msg3 (%u bytes): %2X %2X %2X %2X %2X %2X",
             out.msg3.len, m3[0], m3[1], m3[2], m3[3], m3[4], m3[5]);
  const auto id = r8.ue_Identity();
  out.reestUeId.crnti = static_cast<std::uint16_t>(id.c_RNTI().get());
  out.reestUeId.cellId = static_cast<std::uint16_t>(id.physCellId().get());
  // The short MAC-I proves the UE's identity only to whoever holds its key; cellcore does not.
  out.reestUeId.shortMacIValid = false;
  out.reestabCause = convertEnumReestablishmentCause(r8.reestablishmentCause().index(0xFFFFFFFFu));
  return true;
}

// The report of the UE's request; false (logged) when it cannot be reported. Its first line
// is its entry, its last, on every path, its exit "result = %u".
bool localFillConnReestReq(GBL::StackRrcUser_connReestReq& out, const unsigned char* indication, std::uint16_t length,
                           const asn1::rrc::read::RRCConnectionReestablishmentRequest& request) {
  const bool filled = fillConnReestReq(out, indication, length, request);
  ENB_LOG_EXIT(kLog, "result = %u", filled ? 0u : 1u);
  return filled;
}

// The DL-CCCH RRCConnectionReestablishmentReject, encoded, and its header; false (logged)
// when it does not encode. Its first line is its entry, its last its exit "returnCode = %u".
bool packRrcConnReestReject(unsigned char (&header)[kMacTmDataHeaderBytes], GBL::Asn1Buff& encoded,
                            const GBL::StackRrcUser_connReestReject& reject) {
  ENB_LOG_ENTER(kLog, "Crnti being sent to stack: %u", reject.crnti);
  Cavium::DL_CCCH_Message message;
  rrc::DL_CCCH_Message(message)
      .message()
      .set_c1()
      .set_rrcConnectionReestablishmentReject()
      .criticalExtensions()
      .set_rrcConnectionReestablishmentReject_r8();
  const bool packed = packReject(__func__, message, reject.crnti, reject.msg3, header, encoded);
  ENB_LOG_EXIT(kLog, "returnCode = %u", packed ? 0u : 1u);
  return packed;
}

// The body of packRrcConnReest, between its first and its last line.
bool composeRrcConnReest(unsigned char (&header)[kMacTmDataHeaderBytes], GBL::Asn1Buff& encoded,
                         const GBL::StackRrcUser_connReest& r) {
  UeRadioDefaults radio{};
  const char* const readFailed = "getDsApplicationUeSpecificConfigInterface().getRadioResource failed";
  if (!readUeRadioDefaults(radio, {"packRrcConnReest", "Couild not get default cell id", readFailed, readFailed})) {
    return false;
  }
  Cavium::DL_CCCH_Message message;
  auto reest = rrc::DL_CCCH_Message(message).message().set_c1().set_rrcConnectionReestablishment();
  reest.set_rrc_TransactionIdentifier(r.transactionId);
  auto r8 = reest.criticalExtensions().set_c1().set_rrcConnectionReestablishment_r8();
  fillUeRadio(r8.radioResourceConfigDedicated(), radio, r.ueIdx, r.newCrnti, r.dynamicCellCfg.cqiReportType,
              r.dynamicCellCfg.dimConfig);
  r8.set_nextHopChainingCount(0);
  if (!encodeDlCcch("packRrcConnReest", message, encoded)) return false;
  fillMacTmDataReq(header, r.newCrnti, r.ueIdx, r.msg3, false, encoded.length);
  return true;
}

// The RRCConnectionReestablishment to the new C-RNTI, encoded, and its header; false (logged)
// when the defaults cannot be read or the message does not encode. Its first line is its
// entry, its last its exit "returnCode = %u".
bool packRrcConnReest(unsigned char (&header)[kMacTmDataHeaderBytes], GBL::Asn1Buff& encoded,
                      const GBL::StackRrcUser_connReest& r) {
  ENB_LOG_ENTER(kLog, "crnti being sent to Cavium stack: %u", r.newCrnti);
  const bool packed = composeRrcConnReest(header, encoded, r);
  ENB_LOG_EXIT(kLog, "returnCode = %u", packed ? 0u : 1u);
  return packed;
}

// The names the lines of one completion's report give: the procedure, the decoded message,
// the unpacking step (with the record it fills, when its entry line names one) and the report.
struct CompletionNames {
  const char* procedure;
  const char* message;
  const char* unpack;
  const char* unpackRecord;  // null: the unpacking step writes its exit line alone
  const char* report;
};

// `complete` reads as one of the UE's completion messages (its transaction identifier); every
// line names the procedure or its unpacking step, as `names` gives them.
template <class Report, class Complete>
void reportCompletion(const CompletionNames& names, std::uint16_t ueId, const Complete& complete,
                      GBL::CmnResult (StackConfigControl::StackConfigControlLowerBase::*report)(GBL::ChannelId_e,
                                                                                                const Report&)) {
  const void* const decoded = complete.node();
  ENB_LOG_AS(names.procedure, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "ueId = %u, %s = %p", ueId,
             names.message, decoded);
  if (reportableUeIndex(ueId, names.procedure, names.report)) {
    const Report record{static_cast<std::uint8_t>(ueId),
                        static_cast<std::uint8_t>(complete.rrc_TransactionIdentifier().get()), GBL::RESULT_SUCCESS};
    if (names.unpackRecord != nullptr) {
      ENB_LOG_AS(names.unpack, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "%s = %p, ueId = %u, %s = %p",
                 names.unpackRecord, static_cast<const void*>(&record), ueId, names.message, decoded);
    }
    ENB_LOG_AS(names.unpack, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "GBL::RESULT_SUCCESS");
    if ((StackConfigControl::StackConfigControlLowerInterface::get().getBase()->*report)(GBL::ChannelId_stacksRrc,
                                                                                        record) == GBL::RESULT_FAILURE) {
      ENB_LOG_AS(names.procedure, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s failed", names.report);
    }
  }
  ENB_LOG_AS(names.procedure, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "void");
}

}  // namespace

void connectionReestablishmentRequest(const unsigned char* indication, std::uint16_t length,
                                      const asn1::rrc::read::RRCConnectionReestablishmentRequest& reestablishmentRequest) {
  ENB_LOG_ENTER(kLog, "macTmDataInd = %p, request = %p", static_cast<const void*>(indication),
                static_cast<const void*>(reestablishmentRequest.node()));
  GBL::StackRrcUser_connReestReq report{};
  if (localFillConnReestReq(report, indication, length, reestablishmentRequest) &&
      DataSessionControl::DscRrcInterface::get().getBase()->rrcConnectionReestablishRequest(GBL::ChannelId_stacksRrc,
                                                                                           report) == GBL::RESULT_FAILURE) {
    ENB_LOG_ERROR(kLog, "sendRrcConnectionReestRequest failed");
  }
  ENB_LOG_EXIT(kLog, "void");
}

GBL::CmnResult rrcConnectionReestablishRejectCavium(GBL::ChannelId_e fromChannelId,
                                                    const GBL::StackRrcUser_connReestReject& reject) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, connReestReject = %p", static_cast<unsigned>(fromChannelId),
                static_cast<const void*>(&reject));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_HLD_MSG, "%s: crnti = %u", channelName(fromChannelId),
          reject.crnti);
  unsigned char header[kMacTmDataHeaderBytes];
  static thread_local GBL::Asn1Buff encoded;
  const bool packed = packRrcConnReestReject(header, encoded, reject);
  if (!packed) ENB_LOG_ERROR(kLog, "packRrcConnReestReject failed");
  const GBL::CmnResult result = sendRejectAndReport(__func__, packed, header, encoded, reject.crnti,
                                                    GBL::STACK_RRC_CONNECTION_REEST_REJECT, "sendMessage failed");
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult StackRrcUserConnectionProd::rrcConnectionReestablish(GBL::ChannelId_e fromChannelId,
                                                                    const GBL::StackRrcUser_connReest& connReest) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, connReest = %p", static_cast<unsigned>(fromChannelId),
                static_cast<const void*>(&connReest));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_HLD_MSG, "%s: oldCrnti = %u, newCrnti = %u, ueIdx = %u",
          channelName(fromChannelId), connReest.oldCrnti, connReest.newCrnti, connReest.ueIdx);
  // Only after the UE's lower layers were re-established to the C-RNTI it names.
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (admitUeRequest(__func__, UeRequest::ConnectionReestablishment, connReest.ueIdx, connReest.newCrnti) ==
      Verdict::CarriedOut) {
    result = packAndSendMacTm(__func__, "packRrcConnReest",
                              [&](auto& header, auto& encoded) { return packRrcConnReest(header, encoded, connReest); });
    // SRB1 resumes with it: what waits for it (the UE's NAS, reconfiguration, enquiry) may go.
    if (result == GBL::RESULT_SUCCESS) (void)markRrcSent(connReest.ueIdx, RrcSent::ConnectionReestablishment);
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

void connectionReestablishmentComplete(std::uint16_t ueId,
                                       const asn1::rrc::read::RRCConnectionReestablishmentComplete& complete) {
  static constexpr CompletionNames kNames{__func__, "cavRrcConnectionReestablishmentComplete", "localUnpackReestComplete",
                                          nullptr, "sendRrcConnectionReestComplete"};
  if (ueId <= 0xFF) {
    ueSetUpStep(static_cast<std::uint8_t>(ueId), SetUpStep::ReestablishmentComplete);
    ueEvent(static_cast<std::uint8_t>(ueId), UeEvent::ReestablishmentComplete);
  }
  reportCompletion(kNames, ueId, complete, &StackConfigControl::StackConfigControlLowerBase::sendRrcConnectionReestComplete);
}

void connectionReconfigurationComplete(std::uint16_t ueId,
                                       const asn1::rrc::read::RRCConnectionReconfigurationComplete& complete) {
  static constexpr CompletionNames kNames{__func__, "cavRRCConnectionReconfigComplete", "localUnpackReconfigComplete",
                                          "connReconfigComplete", "rrcConnectionReconfigureComplete"};
  if (ueId <= 0xFF) {
    ueSetUpStep(static_cast<std::uint8_t>(ueId), SetUpStep::ReconfigurationComplete);
    ueEvent(static_cast<std::uint8_t>(ueId), UeEvent::ReconfigurationComplete);
  }
  reportCompletion(kNames, ueId, complete,
                   &StackConfigControl::StackConfigControlLowerBase::rrcConnectionReconfigureComplete);
}

}  // namespace StackRrcUser
