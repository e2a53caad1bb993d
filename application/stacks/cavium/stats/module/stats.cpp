// The stack statistics module: channel 19 on reactor 4, its two timers and its handler.

#include <mutex>

#include "application/stacks/cavium/stats/StackStats.h"
#include "framework/common/LogRateLimit.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/timer/SysTimer.h"

namespace StackStats {

namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;

// The timers and whether the publication was asked to run. The lock makes start() safe from
// any thread; init, cleanup and the handler run on reactor 4.
std::mutex timersLock;
std::uint16_t s_timeoutTimerId = SysTimer::kNoTimer;
std::uint16_t s_periodicTimerId = SysTimer::kNoTimer;
bool startRequested = false;
bool periodicRunning = false;

SysTimer::TimerBase& timers() { return *SysTimer::TimerInterface::get().getBase(); }

// A timer for a new message `id`; kNoTimer when the message or the timer cannot be made (a
// message handed to the timer service stays with it).
std::uint16_t createTimer(StackStatsMessageBase::MessageId_e id) {
  StackStatsMessage* message = StackStatsMessage::createMessage(id);
  if (message == nullptr) return SysTimer::kNoTimer;
  std::uint16_t timer = timers().create(message);
  if (timer == SysTimer::kNoTimer) GBL::Message::destroyMessage(message);
  return timer;
}

// Starts the once-a-second publication when both the timer exists and start() was called;
// its lines are lines of `function`, the init or the start that got that far.
void startPeriodicLocked(char const* function) {
  if (!startRequested || periodicRunning || s_periodicTimerId == SysTimer::kNoTimer) return;
  if (timers().startPeriodic(s_periodicTimerId, 1, 0) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR_AS(function, kLog, "could not start periodic timer");
    return;
  }
  periodicRunning = true;
  ENB_LOG_INFO_AS(function, kLog, "layer-2 statistics: publication started, once a second");
}

constexpr char const* kHandler = "handler";  // the lines of the handler's steps

void answerRefusedRequest(GBL::Message* message) {
  ENB_LOG_ERROR_AS(kHandler, kLog, "L2Stats::caviumRequestL2Stats failed !!!!");
  auto* request = dynamic_cast<L2Stats::L2StatsMessage*>(message);
  if (request == nullptr || request->getL2StatsCB() == nullptr) return;
  static L2Stats::_l2Ststats const kEmpty{};
  request->getL2StatsCB()(GBL::RESULT_FAILURE, &kEmpty);
}

void handleRequest(GBL::Message* message) {
  if (L2Stats::caviumRequestL2Stats(dynamic_cast<L2Stats::L2StatsMessage*>(message)) != GBL::RESULT_SUCCESS) {
    answerRefusedRequest(message);
    return;
  }
  std::uint16_t timeout;
  {
    std::lock_guard<std::mutex> lock(timersLock);
    timeout = s_timeoutTimerId;
  }
  // Re-arming moves the report to one second after the latest accepted request.
  if (timeout != SysTimer::kNoTimer && timers().startSingle(timeout, 1, 0) == GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR_AS(kHandler, kLog, "Started Timeout timer");
  } else {
    ENB_LOG_ERROR_AS(kHandler, kLog, "Could not start collection timer");
  }
}

// The once-a-second publication; a failure that repeats (the firmware gone) is logged once a
// minute with the count of those held back.
void publishOnce() {
  static LoggingUtils::LineRateLimit failureLimit(60000);
  if (L2Stats::publishL2Stats() == GBL::RESULT_SUCCESS) return;
  std::uint64_t held = 0;
  if (failureLimit.allow(held)) {
    ENB_LOG_ERROR_AS(kHandler, kLog, "failed to publishL2Stats%s", LoggingUtils::SuppressedNote(held).text);
  }
}

}  // namespace

void start() {
  std::lock_guard<std::mutex> lock(timersLock);
  startRequested = true;
  startPeriodicLocked(__func__);
}

void init(GBL::ChannelId_e) {
  ENB_TRACE_SCOPE(kLog);  // entry and exit "void" on every way out
  (void)timers();
  if (L2Stats::caviuml2statsInitShardMem() != 0) return;
  std::lock_guard<std::mutex> lock(timersLock);
  s_timeoutTimerId = createTimer(StackStatsMessageBase::MessageId_report);
  if (s_timeoutTimerId == SysTimer::kNoTimer) return;
  ENB_LOG_INFO(kLog, "Successfully setup timeout timer for Cavium L2 stats");
  s_periodicTimerId = createTimer(StackStatsMessageBase::MessageId_publish);
  startPeriodicLocked(__func__);  // only if the stack is up already
}

void cleanup(GBL::ChannelId_e) {
  ENB_LOG_ENTER(kLog, "void");
  std::lock_guard<std::mutex> lock(timersLock);
  // Both timers go: the publication must not post into a channel that is shutting down.
  for (std::uint16_t* id : {&s_timeoutTimerId, &s_periodicTimerId}) {
    if (*id == SysTimer::kNoTimer) continue;
    (void)timers().destroy(*id);  // frees the stored message; nothing else to do on failure
    *id = SysTimer::kNoTimer;
  }
  periodicRunning = false;
  ENB_LOG_EXIT(kLog, "void");
}

void handler(GBL::Message* message) {
  ENB_LOG_ENTER(kLog, "msg = %p", static_cast<void*>(message));
  if (message == nullptr) {
    ENB_LOG_EXIT(kLog, "void");
    return;
  }
  GBL::OwnedMessage<> owned(message);
  auto* stats = dynamic_cast<StackStatsMessageBase*>(message);
  if (stats == nullptr) {
    ENB_LOG_ERROR(kLog, "Invalid message received");
    ENB_LOG_EXIT(kLog, "void");
    return;
  }
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_RCV_MSG, "%s: %u",
          LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(message->getFromChannelId()),
          static_cast<unsigned>(stats->getMessageId()));
  switch (stats->getMessageId()) {
    case StackStatsMessageBase::MessageId_report:
      L2Stats::caviumReportL2Stats();
      break;
    case StackStatsMessageBase::MessageId_request:
      handleRequest(message);
      break;
    case StackStatsMessageBase::MessageId_reset:
      if (L2Stats::caviumResetL2Stats() != GBL::RESULT_SUCCESS) ENB_LOG_ERROR(kLog, "Failed to reset statistics\n");
      break;
    case StackStatsMessageBase::MessageId_publish:
      publishOnce();
      break;
    default:
      ENB_LOG_INFO(kLog, "message not handled");
      break;
  }
  ENB_LOG_EXIT(kLog, "void");
}

bool publicationRunning() {
  std::lock_guard<std::mutex> lock(timersLock);
  return periodicRunning;
}

void resetForTest() {
  cleanup(GBL::ChannelId_stackStats);
  std::lock_guard<std::mutex> lock(timersLock);
  startRequested = false;
}

}  // namespace StackStats
