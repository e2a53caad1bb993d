// Connection release: RRCConnectionRelease on SRB1 through the user-plane core's PDCP
// (0x3014), optionally redirected to UTRA, and the release complete reported at once.

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserHandoverFillers.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "framework/common/LoggingUtils.h"
#include "platform/asn1/generated/RrcViews.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
namespace rrc = asn1::rrc;

// Redirection to the cell's CSFB carrier: false ("Invalid redirect carrier") when the
// parameters name a RAT the message cannot carry; no redirection when they cannot be read
// or CSFB is off.
bool addRedirection(rrc::RRCConnectionRelease_r8_IEs& release) {
  GBL::_DsOrvantaEnb_CsfbParameters_CsfbParameters csfb{};
  if (DatastoreGen::DDOrvantaEnbCellConfigInterface::get().getBase()->getCsfbParameters(csfb, nullptr) != 0 ||
      !csfb.enabled) {
    return true;
  }
  if (csfb.targetRat == GBL::DsOrvantaInternalTypes_target_rat_utra_tdd) {
    release.redirectedCarrierInfo().set_utra_TDD(csfb.targetUtraCarrierArfcn);
  } else if (csfb.targetRat == GBL::DsOrvantaInternalTypes_target_rat_utra_fdd) {
    release.redirectedCarrierInfo().set_utra_FDD(csfb.targetUtraCarrierArfcn);
  } else {
    ENB_LOG_AS("packRrcConnectionRelease", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Invalid redirect carrier");
    return false;
  }
  return true;
}

bool packRrcConnectionRelease(unsigned char (&header)[kPdcpDataHeaderBytes], GBL::Asn1Buff& encoded,
                              const GBL::StackRrcUser_connRelease& connRelease) {
  ENB_LOG_ENTER(kLog, "pdcpDataReq = %p, encodedMsg = %p, connRelease = %p", static_cast<void*>(header),
                static_cast<void*>(&encoded), static_cast<const void*>(&connRelease));
  Cavium::DL_DCCH_Message message;
  auto release = rrc::DL_DCCH_Message(message).message().set_c1().set_rrcConnectionRelease();
  release.set_rrc_TransactionIdentifier(connRelease.transactionId);
  auto r8 = release.criticalExtensions().set_c1().set_rrcConnectionRelease_r8();
  r8.set_releaseCause(connRelease.cause == 0 ? rrc::ReleaseCause::loadBalancingTAUrequired : rrc::ReleaseCause::other);
  bool ok = connRelease.redirectedCarrierInfoPresent == 0 || addRedirection(r8);
  ok = ok && encodeDlDcch(__func__, message, encoded);
  if (ok) fillPdcpDataReq(header, connRelease.ueIdx, 1, encoded.length);
  ENB_LOG_EXIT(kLog, "returnCode = %u", ok ? 0u : 1u);
  return ok;
}

}  // namespace

bool encodedFits(const char* function, GBL::CmnResult encodeResult, const GBL::Asn1Buff& out, std::size_t room) {
  if (encodeResult != GBL::RESULT_SUCCESS || out.length == 0) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Encode failed");
    return false;
  }
  if (out.length > room) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "Encode failed: %u bytes, at most %zu fit a ring slot", out.length, room);
    return false;
  }
  return true;
}

bool encodeDlDcch(const char* function, Cavium::DL_DCCH_Message& message, GBL::Asn1Buff& out) {
  out.length = 0;
  return encodedFits(function, Cavium::Asn1UtilsInterface::get().getBase()->rrcMessageEncodeDlDcchPdu(message, out),
                     out, kMaxDlDcchPduBytes);
}

void fillPdcpDataReq(unsigned char (&header)[kPdcpDataHeaderBytes], std::uint8_t ueIdx, std::uint8_t srb,
                     std::uint16_t length) {
  octeon::storeBe16(header, ueIdx);
  header[2] = srb;
  octeon::storeBe16(header + 3, length);
}

GBL::CmnResult StackRrcUserConnectionProd::rrcConnectionRelease(GBL::ChannelId_e fromChannelId,
                                                                const GBL::StackRrcUser_connRelease& connRelease) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, connRelease = %p", static_cast<unsigned>(fromChannelId),
                static_cast<const void*>(&connRelease));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_SND_MSG, "%s: ueIdx = %u, cause = %u",
          LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(fromChannelId), connRelease.ueIdx,
          connRelease.cause);
  // An index that holds no UE is refused (its release complete says failure); a live UE's
  // release has begun, and its guard ends it should its lower layers' release not follow.
  unsigned char header[kPdcpDataHeaderBytes];
  static thread_local GBL::Asn1Buff encoded;
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (admitUeRequest(__func__, UeRequest::ConnectionRelease, connRelease.ueIdx, 0) == Verdict::CarriedOut) {
    std::uint16_t holder = 0;
    (void)ueStateAt(connRelease.ueIdx, holder);
    guardUeRelease(connRelease.ueIdx, holder);
    if (packRrcConnectionRelease(header, encoded, connRelease)) result = sendPackedDlDcch(__func__, header, encoded);
  }
  const GBL::StackRrcUser_connReleaseCmpl complete{connRelease.ueIdx, result};
  if (StackConfigControl::StackConfigControlLowerInterface::get().getBase()->rrcConnectionReleaseComplete(
          GBL::ChannelId_stacksRrc, complete) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "StackConfigControlLowerInterface::get().rrcConnectionReleaseComplete failed");
    result = GBL::RESULT_FAILURE;
  }
  ENB_LOG_EXIT(kLog, "returnCode=%u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult StackRrcUserConnectionProd::rrcDeleteContext(GBL::ChannelId_e fromChannelId,
                                                            const GBL::StackRrcUser_deleteContext& deleteContext) {
  ENB_LOG_ENTER(kLog, "deleteContext = %p", static_cast<const void*>(&deleteContext));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_HLD_MSG, "%s: crnti = %u",
          LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(fromChannelId), deleteContext.crnti);
  // The stack keeps no UE context that this request could delete: it is refused, every time.
  const GBL::CmnResult result = GBL::RESULT_FAILURE;
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace StackRrcUser
