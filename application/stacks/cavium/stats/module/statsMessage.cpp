// The messages of channel 19: the timers' messages and the on-demand request.

#include <new>

#include "application/stacks/cavium/stats/StackStats.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/schedule/Schedule.h"

namespace StackStats {

// Builds the messages that drive the statistics handler, each with the stack statistics channel as
// both sender and receiver, so the handler tells them apart by message id alone. The factories
// take objects from the message pool, log a failed allocation and pass the null on to the caller.
// Timer messages carry just an id, while an on-demand request also carries the callback that
// receives its answer.
StackStatsMessageBase::StackStatsMessageBase(MessageId_e messageId)
    : GBL::Message(GBL::ChannelId_stackStats, GBL::ChannelId_stackStats), messageId_(messageId) {}

GBL::CmnResult StackStatsMessageBase::send() {
  // Declared locally because the file-wide kLog below has another category: sends are traced under
  // LOG_STCK_CMN, the factories and the destructor under LOG_APPL_PMC.
  constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
  ENB_LOG_ENTER(kLog, "void");
  GBL::CmnResult rc = SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(this);
  ENB_LOG_EXIT(kLog, "rc = %s", rc == GBL::RESULT_SUCCESS ? "success" : "failure");
  return rc;
}

namespace {
constexpr auto kLog = LoggingUtils::LOG_APPL_PMC;
}  // namespace

StackStatsMessage::~StackStatsMessage() {
  ENB_LOG_ENTER(kLog, "this = %p", static_cast<void*>(this));
  ENB_LOG_EXIT(kLog, "void");
}

StackStatsMessage* StackStatsMessage::createMessage(MessageId_e messageId) {
  ENB_LOG_ENTER(kLog, "void");
  StackStatsMessage* message = GBL::poolNew<StackStatsMessage>(messageId);
  // Callers must expect null; createTimer, for one, turns it into kNoTimer.
  if (message == nullptr) ENB_LOG_ERROR(kLog, "Can't create Message");
  ENB_LOG_EXIT(kLog, "message = %p", static_cast<void*>(message));
  return message;
}

// Only the id is taken from the source, since the constructor sets both channels: a copy of a
// MessageId_publish message is again a publish message to the same channel.
StackStatsMessage* StackStatsMessage::createMessage(StackStatsMessage const* message) {
  ENB_LOG_ENTER(kLog, "message = %p", static_cast<void const*>(message));
  if (message == nullptr) {
    ENB_LOG_ERROR(kLog, "message == nullptr");
    ENB_LOG_EXIT(kLog, "newMessage = %p", static_cast<void*>(nullptr));
    return nullptr;
  }
  StackStatsMessage* newMessage = GBL::poolNew<StackStatsMessage>(message->getMessageId());
  if (newMessage == nullptr) ENB_LOG_ERROR(kLog, "Can't duplicate Message");
  ENB_LOG_EXIT(kLog, "newMessage = %p", static_cast<void*>(newMessage));
  return newMessage;
}

// `this` is a const pointer here, which selects the copying overload; null means the pool gave no
// message.
GBL::Message* StackStatsMessage::timerDuplicate() const { return createMessage(this); }

}  // namespace StackStats

namespace L2Stats {

// A null cb is accepted here and refused later, by caviumRequestL2Stats.
L2StatsMessage* L2StatsMessage::create(MessageId_e messageId, L2StatsCB cb) {
  constexpr auto kSmLog = LoggingUtils::LOG_STCK_SM;
  ENB_LOG_ENTER(kSmLog, "messageId = %d", static_cast<int>(messageId));
  L2StatsMessage* message = GBL::poolNew<L2StatsMessage>(messageId, cb);
  if (message == nullptr) ENB_LOG_ERROR(kSmLog, "Can't create Message");
  ENB_LOG_EXIT(kSmLog, "message = %p", static_cast<void*>(message));
  return message;
}

L2StatsCB L2StatsMessage::getL2StatsCB() const {
  ENB_TRACE_SCOPE(LoggingUtils::LOG_STCK_SM);  // entry and exit "void"
  return l2StatsCB_;
}

}  // namespace L2Stats
