// Channel 15: each queued peer request is carried out by the RRC user's internal interface on
// reactor 3, then freed.

#include "application/stacks/cavium/rrcuser/RrcUserInternalRrc.h"
#include "application/stacks/cavium/rrcuser/RrcUserSetupGuard.h"
#include "application/stacks/generic/rrc/StackRrc.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/timer/SysTimer.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
using Message = ScheduleRrcMessage;
// The steps of a message's handling write their lines as lines of the handler.
constexpr const char* kHandler = "stackrrcHandler";

// One request with a payload, taken with its accessor: the operation on it, nothing when the
// payload is missing.
template <class Record, const Record* (Message::*Accessor)() const,
          GBL::CmnResult (StackRrcInternalBase::*Operation)(GBL::ChannelId_e, Record const&)>
GBL::CmnResult withPayload(StackRrcInternalBase& rrc, Message const& message) {
  const Record* record = (message.*Accessor)();
  if (record == nullptr) {
    ENB_LOG_AS(kHandler, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "nullptr data in message");
    return GBL::RESULT_SUCCESS;  // nothing was attempted; the alert says why
  }
  return (rrc.*Operation)(message.getFromChannelId(), *record);
}

GBL::CmnResult sysMod(StackRrcInternalBase& rrc, Message const& message) {
  return rrc.pagingSysMod(message.getFromChannelId());
}

// The second's tick: the UEs whose set-up ran out of time are released (RrcUserSetupGuard.h);
// then the UEs' CQI reports are read and published when there is at least one.
GBL::CmnResult cqiTick(StackRrcInternalBase&, Message const& message) {
  (void)StackRrcUser::checkUeSetUpGuards();
  GBL::StackRrcUser_cqiReportValues report{};
  if (StackRrcUserPeerMethodInterface::get().getBase()->getCqiReportValues(message.getFromChannelId(), report) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kHandler, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "Failed to get CQI values");
    return GBL::RESULT_SUCCESS;
  }
  if (report.numUes == 0) return GBL::RESULT_SUCCESS;
  if (StackRRCUserPublisherInterface::get().getBase()->publishCQIReport(report) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kHandler, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               "Failed to publish cqiReport , nbr of ues in report = %u", report.numUes);
  }
  return GBL::RESULT_SUCCESS;  // a lost tick is logged above; the next one reads afresh
}

std::uint16_t gCqiTimerId = SysTimer::kNoTimer;  // written on reactor 3, by stackrrcInit and stackrrcCleanup

using Action = GBL::CmnResult (*)(StackRrcInternalBase&, Message const&);
// Indexed by message id; null: not handled here.
const Action kActions[] = {
    nullptr,
    withPayload<GBL::StackRrcUser_connReject, &Message::rrcConnectionReject, &StackRrcInternalBase::rrcConnectionReject>,
    withPayload<GBL::StackRrcUser_connReestReject, &Message::rrcConnectionReestablishReject, &StackRrcInternalBase::rrcConnectionReestablishReject>,
    withPayload<GBL::StackRrcUser_ueCapabEnquiry, &Message::rrcUeCapabilityEnquiry, &StackRrcInternalBase::ueCapabilityEnquiry>,
    withPayload<GBL::StackRrcUser_dlInfoTx, &Message::rrcDlInformationTransfer, &StackRrcInternalBase::dlInformationTransfer>,
    withPayload<GBL::StackRrcUser_paging, &Message::rrcPaging, &StackRrcInternalBase::pagingPageInd>,
    sysMod,
    cqiTick,
};

void carryOut(Message const& message) {
  const auto id = message.getMessageId();
  const Action action = id < sizeof kActions / sizeof kActions[0] ? kActions[id] : nullptr;
  if (action == nullptr) {
    ENB_LOG_AS(kHandler, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "message not handled %s",
               message.pname());
    return;
  }
  if (action(*StackRrcInternalInterface::get().getBase(), message) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kHandler, kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE, "error");
  }
}

}  // namespace

void stackrrcInit(GBL::ChannelId_e channel) {
  ENB_LOG_ENTER(kLog, "channel = %u", channel);
  if (gCqiTimerId == SysTimer::kNoTimer) {
    if (Message* tick = Message::createMessage(channel, Message::RRC_CQI_REPORT)) {
      SysTimer::TimerBase& timers = *SysTimer::TimerInterface::get().getBase();
      const std::uint16_t id = timers.create(tick);
      if (id == SysTimer::kNoTimer) {
        GBL::Message::destroyMessage(tick);  // create leaves the message with us
      } else if (timers.startPeriodic(id, 1, 0) != GBL::RESULT_SUCCESS) {
        (void)timers.destroy(id);  // frees the tick with the timer
      } else {
        gCqiTimerId = id;
      }
    }
  }
  ENB_LOG_EXIT(kLog, "done");
}

std::uint16_t stackrrcCqiTimerId() { return gCqiTimerId; }

// The tick goes with the channel: once reactor 3 has stopped, each further tick would be a
// message the stopped reactor refuses (an error and an alert a second until the program ends).
void stackrrcCleanup(GBL::ChannelId_e channel) {
  ENB_LOG_ENTER(kLog, "channel = %u", channel);
  if (gCqiTimerId != SysTimer::kNoTimer) {
    (void)SysTimer::TimerInterface::get().getBase()->destroy(gCqiTimerId);  // frees the tick with the timer
    gCqiTimerId = SysTimer::kNoTimer;
  }
  ENB_LOG_EXIT(kLog, "done");
}

void stackrrcHandler(GBL::Message* message) {
  ENB_LOG_ENTER(kLog, "msg = %p", static_cast<void*>(message));
  if (message != nullptr) {
    // Only ScheduleRrcMessages are addressed to channel 15; anything else is dropped unread.
    if (auto* rrcMessage = dynamic_cast<Message*>(message)) {
      carryOut(*rrcMessage);
    } else {
      ENB_LOG_ERROR(kLog, "message of another kind on channel 15, dropped");
    }
    GBL::Message::destroyMessage(message);
  }
  ENB_LOG_EXIT(kLog, "done");
}

}  // namespace StackRrcUser
