// NAS information transfer both ways: DLInformationTransfer on SRB1/SRB2 through the
// user-plane core's PDCP (0x3014), and the UE's ULInformationTransfer reported to the data
// session control. A NAS message is carried whole or refused, never cut.

#include <cstring>
#include <vector>

#include "application/stacks/cavium/rrcuser/RrcUserNasSecurity.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserHandoverFillers.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "framework/common/LoggingUtils.h"
#include "platform/asn1/generated/RrcReadViews.h"
#include "platform/asn1/generated/RrcViews.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
namespace rrc = asn1::rrc;

// DLInformationTransfer with the NAS bytes, encoded, and its PDCP data request header. False
// (nothing to send) for NAS over 1024 bytes or an encoding that fails.
bool packDlInfoTransfer(unsigned char (&header)[kPdcpDataHeaderBytes], GBL::Asn1Buff& encoded,
                        GBL::StackRrcUser_dlInfoTx const& dlInfoTx) {
  ENB_LOG_ENTER(kLog, "pdcpDataReq = %p, encodedMsg = %p, dlInfoTx = %p", static_cast<void*>(header),
                static_cast<void*>(&encoded), static_cast<const void*>(&dlInfoTx));
  bool ok = dlInfoTx.nasMsg.length <= GBL::kMaxNasMessageBytes;
  if (!ok) {
    // The first 1024 bytes alone are no NAS message the UE could use.
    ENB_LOG_ERROR(kLog, "NAS message too long (%u), at most %u: refused", dlInfoTx.nasMsg.length,
                  GBL::kMaxNasMessageBytes);
  } else {
    Cavium::DL_DCCH_Message message;
    auto transfer = rrc::DL_DCCH_Message(message).message().set_c1().set_dlInformationTransfer();
    transfer.set_rrc_TransactionIdentifier(dlInfoTx.transactionId);
    transfer.criticalExtensions().set_c1().set_dlInformationTransfer_r8().dedicatedInfoType().set_dedicatedInfoNAS(
        std::vector<std::uint8_t>(dlInfoTx.nasMsg.data, dlInfoTx.nasMsg.data + dlInfoTx.nasMsg.length));
    ok = encodeDlDcch(__func__, message, encoded);
    if (ok) fillPdcpDataReq(header, dlInfoTx.ueIdx, dlInfoTx.srb == GBL::StackRrcUser_srb1 ? 1 : 2, encoded.length);
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", ok ? 0u : 1u);
  return ok;
}

// The NAS bytes of an ULInformationTransfer into `ulInfoTx`. False (logged) for a choice that
// is not NAS in ulInformationTransfer-r8, or NAS over 1024 bytes.
bool localUnpackUlInfoTransfer(GBL::StackRrcUser_ulInfoTx& ulInfoTx, unsigned short ueId,
                               asn1::rrc::read::ULInformationTransfer const& transfer) {
  ENB_LOG_ENTER(kLog, "ueId = %u", ueId);
  ulInfoTx.ueId.idType = GBL::stackRrcMsgType_ueIdx;
  ulInfoTx.ueId.ueIdx = static_cast<std::uint8_t>(ueId);
  const auto c1 = transfer.criticalExtensions().c1();
  const auto r8 = c1.ulInformationTransfer_r8();
  const auto info = r8.dedicatedInfoType().dedicatedInfoNAS();
  bool ok = false;
  if (!c1.present()) {
    ENB_LOG_ERROR(kLog, "cavUlInformationTransfer.criticalExtensions.choice");
  } else if (!r8.present()) {
    ENB_LOG_ERROR(kLog, "cavUlInformationTransfer.criticalExtensions.u.c1.choice");
  } else if (!info.present()) {
    ENB_LOG_ERROR(kLog, "cavUlInformationTransfer.criticalExtensions.u.c1.u.ulInformationTransfer_r8.dedicatedInfoType.choice");
  } else if (info.size() > GBL::kUlNasMsgBytes) {
    // Reporting the first 1024 bytes would hand the core network a corrupted NAS message.
    ENB_LOG_ERROR(kLog, "Nas message too big %zu, at most %u: not reported", info.size(), GBL::kUlNasMsgBytes);
  } else {
    ulInfoTx.nasMsg.length = static_cast<std::uint16_t>(info.size());
    if (ulInfoTx.nasMsg.length > 0) std::memcpy(ulInfoTx.nasMsg.data, info.data(), ulInfoTx.nasMsg.length);
    ok = true;
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", ok ? 0u : 1u);
  return ok;
}

}  // namespace

GBL::CmnResult dlInformationTransferCavium(GBL::ChannelId_e fromChannelId, GBL::StackRrcUser_dlInfoTx const& dlInfoTx) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, dlInfoTx = %p", static_cast<unsigned>(fromChannelId),
                static_cast<const void*>(&dlInfoTx));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_SND_MSG, "%s: crnti = %u, srb = %u, nasMsg.length = %u",
          channelName(fromChannelId), dlInfoTx.crnti, dlInfoTx.srb, dlInfoTx.nasMsg.length);
  unsigned char header[kPdcpDataHeaderBytes];
  static thread_local GBL::Asn1Buff encoded;
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (!packDlInfoTransfer(header, encoded, dlInfoTx)) {
    ENB_LOG_ERROR(kLog, "packDlInfoTransfer failed");
  } else if (admitUeRequest(__func__, UeRequest::NasTransfer, dlInfoTx.ueIdx, dlInfoTx.crnti) == Verdict::Refused) {
    // its line is the answer: no UE on the index, or another UE's (an earlier holder's, come late)
  } else {
    result = sendPackedDlDcch(__func__, header, encoded);
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

void ulInformationTransfer(unsigned short ueId, asn1::rrc::read::ULInformationTransfer const& transfer) {
  ENB_TRACE_SCOPE(kLog, "ueId = %u, cavUlInformationTransfer = %p", ueId, static_cast<const void*>(transfer.node()));
  if (!reportableUeIndex(ueId, __func__)) return;
  static thread_local GBL::StackRrcUser_ulInfoTx report;
  report = GBL::StackRrcUser_ulInfoTx{};
  if (localUnpackUlInfoTransfer(report, ueId, transfer) &&
      DataSessionControl::DscRrcInterface::get().getBase()->ulInformationTransfer(GBL::ChannelId_stacksRrc, report) ==
          GBL::RESULT_FAILURE) {
    ENB_LOG_ERROR(kLog, "DscRrcInterface::get().sendUlInformationTransfer failed");
  }
}

}  // namespace StackRrcUser
