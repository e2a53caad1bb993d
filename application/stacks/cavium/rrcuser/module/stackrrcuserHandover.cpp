// Handover on the source side: the target cell's HandoverCommand delivered to the UE as the
// RRCConnectionReconfiguration it carries; and the mobility control filler of the command
// this cell builds as a target.

#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandover.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserHandoverFillers.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "framework/common/LoggingUtils.h"
#include "platform/asn1/generated/RrcReadViews.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
namespace rrc = asn1::rrc;

// The decoded command's RRCConnectionReconfiguration, as the target cell encoded it, in a
// DL-DCCH-Message into `encoded` and its header; false (logged) when the command carries none
// or it does not encode. Its lines are lines of the packing step it serves.
constexpr const char* kPacker = "packHandoverReconfigure";
bool packCarriedReconfiguration(unsigned char (&header)[kPdcpDataHeaderBytes], GBL::Asn1Buff& encoded,
                                const Cavium::HandoverCommand& command, std::uint8_t ueIdx) {
  const auto c1 = asn1::rrc::read::HandoverCommand(command).criticalExtensions().c1();
  if (!c1.present()) {
    ENB_LOG_AS(kPacker, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Not HandoverCommand_criticalExtensions_c1_chosen");
    return false;
  }
  const auto carried = c1.handoverCommand_r8().handoverCommandMessage();
  if (!carried.present()) {
    ENB_LOG_AS(kPacker, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Not handoverCommand_r8_chosen");
    return false;
  }
  const auto reconfiguration = carried.contained().message().c1().rrcConnectionReconfiguration();
  if (!reconfiguration.present()) {
    ENB_LOG_AS(kPacker, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "HandoverCommand carries no RRCConnectionReconfiguration");
    return false;
  }
  ENB_LOG_AS(kPacker, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Using decoded message");
  // The target cell's reconfiguration as it encoded it: nothing is changed.
  Cavium::DL_DCCH_Message message;
  rrc::DL_DCCH_Message(message).message().set_c1().set_rrcConnectionReconfiguration().node() = *reconfiguration.node();
  if (!encodeDlDcch(kPacker, message, encoded)) return false;
  fillPdcpDataReq(header, ueIdx, 1, encoded.length);
  return true;
}

// The DL-DCCH-Message carrying the reconfiguration of `hoc` into `encoded` and its header.
// Every way out ends with the exit line, a command refused or not decoded too.
bool packHandoverReconfigure(unsigned char (&header)[kPdcpDataHeaderBytes], GBL::Asn1Buff& encoded,
                             const GBL::StackRrcUser_handoverReconf& request) {
  ENB_TRACE_SCOPE(kLog, "pdcpDataReq = %p, encodedMsg = %p, handoverReconf = %p", static_cast<void*>(header),
                  static_cast<void*>(&encoded), static_cast<const void*>(&request));
  trace.exit("returnCode = %u", 1u);
  const GBL::HandoverCommandEncoded& hoc = request.hocEncoded;
  if (hoc.length > GBL::kMaxHandoverCommandBytes) {
    ENB_LOG_ERROR(kLog, "HandoverCommand of %u bytes above %u, refused", hoc.length, GBL::kMaxHandoverCommandBytes);
    return false;
  }
  Cavium::OwnedPdu<Cavium::HandoverCommand> command;
  if (Cavium::Asn1UtilsInterface::get().rrcMessageDecodeHandoverCommandPdu({hoc.length, hoc.data}, command) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "rrcMessageDecodeHandoverCommandPdu failed");
    return false;
  }
  const bool packed = packCarriedReconfiguration(header, encoded, *command, request.ueIdx);
  trace.exit("returnCode = %u", packed ? 0u : 1u);
  return packed;
}

}  // namespace

GBL::CmnResult StackRrcUserConnectionProd::handoverReconfigure(GBL::ChannelId_e fromChannelId,
                                                               const GBL::StackRrcUser_handoverReconf& request) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, handoverReconf = %p", static_cast<unsigned>(fromChannelId),
                static_cast<const void*>(&request));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_SND_MSG, "%s: ueIdx = %u", channelName(fromChannelId),
          request.ueIdx);
  unsigned char header[kPdcpDataHeaderBytes];
  GBL::Asn1Buff encoded;
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (admitUeRequest(__func__, UeRequest::HandoverCommand, request.ueIdx, 0) == Verdict::Refused) {
    // its line is the answer
  } else if (!packHandoverReconfigure(header, encoded, request)) {
    ENB_LOG_ERROR(kLog, "packHandoverReconfigure failed");
  } else {
    result = sendPackedDlDcch(__func__, header, encoded);
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult sendPackedDlDcch(const char* function, unsigned char (&header)[kPdcpDataHeaderBytes],
                                const GBL::Asn1Buff& encoded) {
  // The link only reads the bytes; its signature predates const.
  if (Cavium::ShmMgrInterface::get().getBase()->sendPdcpDataReq(GBL::ChannelId_stacksRrc, header,
                                                                const_cast<std::uint8_t*>(encoded.buff)) !=
      GBL::RESULT_SUCCESS) {
    // The line is all the cell says of the message it could not send: it names the UE (the
    // header's index and SRB), as the procedure's own notice before it does only at notice level.
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "sendPdcpDataReq failed for UE index %u (SRB %u)", static_cast<unsigned>(octeon::loadBe16(header)),
               static_cast<unsigned>(header[2]));
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

void encodeUtilsPackMobilityControlInfo(rrc::MobilityControlInfo info, std::uint16_t crnti,
                                        const GBL::_DsOrvantaEnb_Sib2_Sib2Config& sib2,
                                        const GBL::_DsOrvantaEnb_CellParameters_CellParameters& cell) {
  ENB_LOG_ENTER(kLog, "mobilityControlInfo = %p, crnti = %u, dbSib2 = %p, dbCellParams = %p",
                static_cast<const void*>(&info.node()), crnti, static_cast<const void*>(&sib2),
                static_cast<const void*>(&cell));
  info.set_targetPhysCellId(cell.physicalCellId);
  info.set_t304(rrc::MobilityControlInfo_t304::ms2000);
  info.set_newUE_Identity(crnti);
  const auto& rr = sib2.radioResourceConfigCommon;
  rrc::RadioResourceConfigCommon common = info.radioResourceConfigCommon();
  common.prach_Config().set_rootSequenceIndex(rr.prachConfig.rootSequenceIndex);
  const auto& basic = rr.puschConfigCommon.puschConfigBasic;
  auto puschBasic = common.pusch_ConfigCommon().pusch_ConfigBasic();
  puschBasic.set_n_SB(basic.nSb);
  puschBasic.set_hoppingMode(basic.hoppingMode == 0
                                 ? rrc::PUSCH_ConfigCommon_pusch_ConfigBasic_hoppingMode::interSubFrame
                                 : rrc::PUSCH_ConfigCommon_pusch_ConfigBasic_hoppingMode::intraAndInterSubFrame);
  puschBasic.set_pusch_HoppingOffset(basic.puschHoppingOffset);
  puschBasic.set_enable64QAM(basic.enable64Qam);
  const auto& refs = rr.puschConfigCommon.ulReferenceSignalsPUSCH;
  common.pusch_ConfigCommon()
      .ul_ReferenceSignalsPUSCH()
      .set_groupHoppingEnabled(refs.groupHoppingEnabled)
      .set_groupAssignmentPUSCH(refs.groupAssignmentPusch)
      .set_sequenceHoppingEnabled(refs.sequenceHoppingEnabled)
      .set_cyclicShift(refs.cyclicShift);
  common.set_ul_CyclicPrefixLength(rrc::UL_CyclicPrefixLength::len1);
  ENB_LOG_EXIT(kLog, "returnCode = 0");
}

}  // namespace StackRrcUser
