// Paging: a UE by IMSI or S-TMSI, or a system-information change, as one PagingDataReq
// (0x3010): a 14-byte header and the encoded PCCH-Message.

#include <cstring>

#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "framework/common/LoggingUtils.h"
#include "platform/asn1/generated/RrcViews.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
constexpr std::size_t kHeaderBytes = 14;

std::uint8_t imsiDigit(const GBL::StackRrcUser_pagingImsi& imsi, unsigned i) {
  const std::uint8_t byte = imsi.val[i / 2];
  return (i % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
}

// The paging record of one UE; its lines are those of the UE paging's encoding step.
bool fillUeRecord(asn1::Value& record, const GBL::StackRrcUser_pagingRecord& paging) {
  constexpr const char* kStep = "encodePagingPageInd";
  bool ok = true;
  asn1::Value& identity = record["ue-Identity"];
  const GBL::StackRrcUser_pagingIdentity& id = paging.pagingId;
  if (id.choice == 0) {
    if (id.imsi.len == 0) {
      ENB_LOG_AS(kStep, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "IMSI length is zero");
      ok = false;
    } else if (id.imsi.len > GBL::kMaxImsiDigits) {
      ENB_LOG_AS(kStep, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "IMSI length is too long, %u > %u", id.imsi.len,
                 unsigned{GBL::kMaxImsiDigits});
      ok = false;
    } else {
      asn1::Value& digits = identity["imsi"];
      for (unsigned i = 0; i < id.imsi.len; ++i) digits.append().setInt(imsiDigit(id.imsi, i));
    }
  } else if (id.choice == 1) {
    asn1::Value& stmsi = identity["s-TMSI"];
    stmsi["mmec"].setBits(id.stmsi.mmec, 8);
    stmsi["m-TMSI"].setBits(octeon::loadBe32(id.stmsi.mtmsi), 32);
  } else {
    ENB_LOG_AS(kStep, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Invalid pagingId choice");
    ok = false;
  }
  if (paging.cnDomain > 1) {
    ENB_LOG_AS(kStep, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Invalid cnDomain");
    return false;
  }
  record["cn-Domain"].setEnum(paging.cnDomain == 0 ? "ps" : "cs");
  return ok;
}

// Encodes the PCCH-Message; the failure line is the encoding step's (`step`).
GBL::CmnResult encodePcch(const char* step, Cavium::PCCH_Message& message, GBL::Asn1Buff& out) {
  out.length = 0;
  if (Cavium::Asn1UtilsInterface::get().getBase()->rrcMessageEncodePcchPdu(message, out) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(step, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "PcchMessage ASN1 encode failed");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

// Header bytes 0-5 by kind, 6-9 zero, 10-11 the UE identity index, 12-13 the length.
void fillHeader(unsigned char (&header)[kHeaderBytes], bool ue, std::uint16_t ueIdentityIndex, std::uint16_t length) {
  std::memset(header, 0, sizeof header);
  header[0] = 1;
  header[2] = ue ? 1 : 0;
  header[3] = ue ? 0 : 1;
  octeon::storeBe16(header + 10, ueIdentityIndex);
  octeon::storeBe16(header + 12, length);
}

// Sends the request; the failure line is the operation's (`function`).
GBL::CmnResult send(const char* function, unsigned char (&header)[kHeaderBytes], GBL::Asn1Buff& encoded) {
  if (Cavium::ShmMgrInterface::get().getBase()->sendPagingDataReq(GBL::ChannelId_stacksRrc, header, encoded.buff) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "sendPagingDataReq failed");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

const char* channelName(GBL::ChannelId_e channel) {
  return LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(channel);
}

// The UE paging message of `paging` encoded into `encodedBuff`: 0, or 1 (logged) when the
// record names no identity or domain the message can carry, or the encoding fails.
GBL::CmnResult encodePagingPageInd(GBL::Asn1Buff& encodedBuff, const GBL::StackRrcUser_paging& paging) {
  ENB_LOG_ENTER(kLog, "encodedBuff = %p, paging = %p", static_cast<void*>(&encodedBuff),
                static_cast<const void*>(&paging));
  Cavium::PCCH_Message message;
  auto pagingView = asn1::rrc::PCCH_Message(message).message().set_c1().set_paging();
  const bool built = fillUeRecord(pagingView.pagingRecordList().add().node(), paging.pagingRecord[0]);
  pagingView.nonCriticalExtension();
  const GBL::CmnResult result =
      built ? encodePcch("encodePagingPageInd", message, encodedBuff) : GBL::CmnResult{GBL::RESULT_FAILURE};
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

// The UE paging request: its header and its message; 0, or 1 (logged) with the header untouched.
GBL::CmnResult packPagingPageInd(unsigned char (&pagingDataReq)[kHeaderBytes], GBL::Asn1Buff& encodedBuff,
                                 const GBL::StackRrcUser_paging& paging) {
  ENB_LOG_ENTER(kLog, "pagingDataReq = %p, paging = %p", static_cast<void*>(pagingDataReq),
                static_cast<const void*>(&paging));
  GBL::CmnResult result = encodePagingPageInd(encodedBuff, paging);
  if (result != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "encodePaging failed");
    result = GBL::RESULT_FAILURE;
  } else {
    fillHeader(pagingDataReq, true, paging.ueIdentityIndex, encodedBuff.length);
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

// The system-information change message encoded into `encodedBuff`: 0, or 1 (logged).
GBL::CmnResult encodePagingSysMod(GBL::Asn1Buff& encodedBuff) {
  ENB_LOG_ENTER(kLog, "encodedBuff = %p", static_cast<void*>(&encodedBuff));
  Cavium::PCCH_Message message;
  asn1::rrc::PCCH_Message(message).message().set_c1().set_paging().set_systemInfoModification(
      asn1::rrc::Enum_true_::true_);
  const GBL::CmnResult result = encodePcch("encodePagingSysMod", message, encodedBuff);
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

// The system-information change request: its header and its message; 0, or 1 (logged) with
// the header untouched.
GBL::CmnResult packPagingSysMod(unsigned char (&pagingDataReq)[kHeaderBytes], GBL::Asn1Buff& encodedBuff) {
  ENB_LOG_ENTER(kLog, "pagingDataReq = %p", static_cast<void*>(pagingDataReq));
  GBL::CmnResult result = encodePagingSysMod(encodedBuff);
  if (result != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "encodePaging failed");
    result = GBL::RESULT_FAILURE;
  } else {
    fillHeader(pagingDataReq, false, 0, encodedBuff.length);
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace

GBL::CmnResult pagingPageIndCavium(GBL::ChannelId_e fromChannelId, const GBL::StackRrcUser_paging& request) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, paging = %p)", fromChannelId, static_cast<const void*>(&request));
  const GBL::StackRrcUser_pagingIdentity& id = request.pagingRecord[0].pagingId;
  // Identities are personal data: kind and size at notice, the identity itself never (the
  // M-TMSI's low byte only, at debug).
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_SND_MSG, "%s:[0] type = %s %u", channelName(fromChannelId),
          id.choice == 0 ? "IMSI, len =" : id.choice == 1 ? "TMSI, MMEC =" : "UNKNOWN ",
          id.choice == 0 ? id.imsi.len : id.choice == 1 ? id.stmsi.mmec : 0u);
  if (id.choice == 1) ENB_LOG_DEBUG(kLog, "M-TMSI = 0x******%02x", id.stmsi.mtmsi[3]);
  static thread_local GBL::Asn1Buff encoded;
  unsigned char header[kHeaderBytes];
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (packPagingPageInd(header, encoded, request) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "packPaging failed");
  } else {
    result = send(__func__, header, encoded);
  }
  ENB_LOG_EXIT(kLog, "result=%u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult pagingSysModCavium(GBL::ChannelId_e fromChannelId) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u)", fromChannelId);
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_SND_MSG, "%s:[0]", channelName(fromChannelId));
  static thread_local GBL::Asn1Buff encoded;
  unsigned char header[kHeaderBytes];
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (packPagingSysMod(header, encoded) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "packPaging failed");
  } else {
    result = send(__func__, header, encoded);
  }
  ENB_LOG_EXIT(kLog, "result=%u", static_cast<unsigned>(result));
  return result;
}

}  // namespace StackRrcUser
