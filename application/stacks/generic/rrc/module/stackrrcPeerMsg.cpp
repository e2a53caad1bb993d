// The peer requests of the controllers, queued to channel 15 for reactor 3.

#include <cstdio>

#include "application/stacks/generic/rrc/StackRrc.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/schedule/Schedule.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
using Text = char[96];

// What the "SND MSG" line says of each request, after the requester's channel name. Paging
// names the identity's kind and size only: identities are personal data.
void describe(Text& out, GBL::StackRrcUser_connReject const& r) { std::snprintf(out, sizeof out, ": crnti = %u", r.crnti); }
void describe(Text& out, GBL::StackRrcUser_ueCapabEnquiry const& r) {
  std::snprintf(out, sizeof out, ": crnti = %u", r.crnti);
}
void describe(Text& out, GBL::StackRrcUser_dlInfoTx const& r) {
  std::snprintf(out, sizeof out, ": crnti = %u, srb = %u, nasMsg.length = %u", r.crnti, r.srb, r.nasMsg.length);
}
void describe(Text& out, GBL::StackRrcUser_paging const& r) {
  const GBL::StackRrcUser_pagingIdentity& id = r.pagingRecord[0].pagingId;
  std::snprintf(out, sizeof out, ":[0] type = %s %u",
                id.choice == 0 ? "IMSI, len =" : id.choice == 1 ? "TMSI, MMEC =" : "UNKNOWN ",
                id.choice == 0 ? id.imsi.len : id.choice == 1 ? id.stmsi.mmec : 0u);
}

// Hands a made message to the scheduler for the operation `function` (its lines are that
// operation's); frees it when refused.
GBL::CmnResult post(const char* function, ScheduleRrcMessage* message, const char* createAlert) {
  if (message == nullptr) {
    ENB_LOG_ALERT_AS(function, kLog, "%s", createAlert);
    return GBL::RESULT_FAILURE;
  }
  if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(message) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT_AS(function, kLog, "could not send message");
    GBL::Message::destroyMessage(message);
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

const char* channelName(GBL::ChannelId_e channel) {
  return LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(channel);
}

// The five requests with a record: logged, copied into a message from channel 15, queued.
template <class Record>
GBL::CmnResult queue(const char* function, GBL::ChannelId_e fromChannelId, Record const& record, const char* createAlert) {
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "fromChannelId = %u, msg = %p",
             fromChannelId, static_cast<const void*>(&record));
  Text detail;
  describe(detail, record);
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_SND_MSG, "%s%s", channelName(fromChannelId),
             detail);
  const GBL::CmnResult result = post(function, ScheduleRrcMessage::createMessage(GBL::ChannelId_stacksRrc, record), createAlert);
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "rc = %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace

GBL::CmnResult StackRrcUserPeerMsgProd::rrcConnectionReject(GBL::ChannelId_e from, GBL::StackRrcUser_connReject const& r) {
  return queue(__func__, from, r, "createMessage RrcUserRrcConnRejectMsg_t failed");
}
GBL::CmnResult StackRrcUserPeerMsgProd::rrcConnectionReestablishReject(GBL::ChannelId_e from,
                                                                       GBL::StackRrcUser_connReestReject const& r) {
  return queue(__func__, from, r, "createMessage rrcUserRrcConnReestRejectMsg_t failed");
}
GBL::CmnResult StackRrcUserPeerMsgProd::ueCapabilityEnquiry(GBL::ChannelId_e from, GBL::StackRrcUser_ueCapabEnquiry const& r) {
  return queue(__func__, from, r, "createMessage rrcUserRrcUeCapabEnquiryMsg_t failed");
}
GBL::CmnResult StackRrcUserPeerMsgProd::dlInformationTransfer(GBL::ChannelId_e from, GBL::StackRrcUser_dlInfoTx const& r) {
  return queue(__func__, from, r, "createMessage rrcUserRrcDlInfoTxMsg_t failed");
}
GBL::CmnResult StackRrcUserPeerMsgProd::pagingPageInd(GBL::ChannelId_e from, GBL::StackRrcUser_paging const& r) {
  return queue(__func__, from, r, "createMessage rrcUserRrcPagingMsg_t failed");
}
GBL::CmnResult StackRrcUserPeerMsgProd::pagingSysMod(GBL::ChannelId_e from) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u", from);
  const GBL::CmnResult result =
      post(__func__, ScheduleRrcMessage::createMessage(GBL::ChannelId_stacksRrc, ScheduleRrcMessage::RRC_PAGING_SYSMOD),
           "createMessage paging sysmod failed");
  ENB_LOG_EXIT(kLog, "rc = %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace StackRrcUser
