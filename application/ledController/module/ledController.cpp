// LED controller: messages, facade and the module on channel 28.

#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRuntimeStatus.h"
#include "application/environment/Environment.h"
#include "application/ledController/LedController.h"
#include "application/platform/Platform.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/schedule/Schedule.h"
#include "framework/system/timer/SysTimer.h"

namespace LedController {

namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_LEDS;
constexpr std::uint16_t kRefreshTicks = 8;
constexpr std::uint16_t kTickMilliseconds = 250;

std::uint16_t tickCount = 0;
// The pattern timer of a start that completed; the controller, not the LED driver, knows
// whether the LEDs are being driven.
std::uint16_t patternTimer = SysTimer::kNoTimer;

// The exit trace "result = %u" of the update operation `function`; returns `result`.
GBL::CmnResult exitWith(char const* function, GBL::CmnResult result) {
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "result = %u",
             static_cast<unsigned>(result));
  return result;
}

// The start's answer to the environment module; its line is a line of localStart.
void answerEnvironment() {
  if (Environment::EnvironmentLedMessageInterface::get().getBase()->sendLedStartRsp(GBL::ChannelId_ledController) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT_AS("localStart", kLog, "sendLedStartRsp failed");
  }
}

void localStart() {
  GBL::CmnResult opened = Platform::PlatformInterface::get().ledInit();
  if (opened == GBL::RESULT_OTHER && patternTimer != SysTimer::kNoTimer) {
    answerEnvironment();  // a repeated start: the LEDs are open and driven
    return;
  }
  if (opened != GBL::RESULT_SUCCESS && opened != GBL::RESULT_OTHER) {
    ENB_LOG_ALERT(kLog, "Failed to initialise LEDs");
    return;
  }
  LedControllerMessage* timeout =
      LedControllerMessage::createMessage(GBL::ChannelId_ledController, LedControllerMessage::PATTERN_TIMER_TIMEOUT);
  if (timeout == nullptr || timeout->getMessageId() != LedControllerMessage::PATTERN_TIMER_TIMEOUT) {
    GBL::Message::destroyMessage(timeout);
    ENB_LOG_ALERT(kLog, "Can't create timeout message");
    return;
  }
  auto* timers = SysTimer::TimerInterface::get().getBase();
  std::uint16_t timer = timers->create(timeout);
  if (timer == SysTimer::kNoTimer) {
    GBL::Message::destroyMessage(timeout);  // a refused create leaves the message with us
    ENB_LOG_ALERT(kLog, "Can't start periodic timer");
    return;
  }
  if (timers->startPeriodic(timer, 0, kTickMilliseconds) != GBL::RESULT_SUCCESS) {
    if (timers->destroy(timer) != GBL::RESULT_SUCCESS) ENB_LOG_ALERT(kLog, "Can't destroy the pattern timer");
    ENB_LOG_ALERT(kLog, "Can't start periodic timer");
    return;
  }
  patternTimer = timer;
  answerEnvironment();
}

// The default cell's runtime state, read afresh; false after the line of the failed step,
// written under the name of `function`, the operation that reads.
bool readRuntimeState(GBL::_DsOrvantaEnb_RuntimeState_State& state, char const* function, const char* failure) {
  unsigned int cellId = 0;
  if (GBL::cmnGetDefaultCellId(cellId) != 0) {
    ENB_LOG_ERROR_AS(function, kLog, "Failed to get default cell id");
    return false;
  }
  state = GBL::_DsOrvantaEnb_RuntimeState_State{};
  if (DatastoreGen::DDOrvantaEnbRuntimeStatusInterface::get().getBase()->getRuntimeState(state, cellId, nullptr) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT_AS(function, kLog, "%s", failure);
    return false;
  }
  return true;
}

GBL::CmnResult updateLedPatternUserAndLteLeds() {
  ENB_LOG_ENTER(kLog, "void");
  GBL::_DsOrvantaEnb_RuntimeState_State state{};
  if (!readRuntimeState(state, __func__, "Can't get eNB status")) return exitWith(__func__, GBL::RESULT_FAILURE);
  auto& platform = Platform::PlatformInterface::get();
  // The platform checks and logs the indicator; its answer changes nothing here.
  (void)platform.updateLedControllerState(state.adminState == GBL::DsOrvantaGeneralTypes_admin_state_unlocked
                                        ? Platform::INDICATOR_ADMIN_UNLOCKED
                                        : Platform::INDICATOR_ADMIN_LOCKED);
  (void)platform.updateLedControllerState(state.opState == GBL::DsOrvantaGeneralTypes_op_state_enabled
                                        ? Platform::INDICATOR_OP_ENABLED
                                        : Platform::INDICATOR_OP_DISABLED);
  return exitWith(__func__, GBL::RESULT_SUCCESS);
}

GBL::CmnResult updateLedPatternGpsLed() {
  ENB_LOG_ENTER(kLog, "void");
  GBL::_DsOrvantaEnb_RuntimeState_State state{};
  if (!readRuntimeState(state, __func__, "Can't get GPS status")) return exitWith(__func__, GBL::RESULT_FAILURE);
  Platform::Indicator_e indicator;
  switch (state.ppsState) {
    case GBL::DsOrvantaEnbInternal_pps_state_unknown: indicator = Platform::INDICATOR_PPS_UNKNOWN; break;
    case GBL::DsOrvantaEnbInternal_pps_state_pps_bad: indicator = Platform::INDICATOR_PPS_BAD; break;
    case GBL::DsOrvantaEnbInternal_pps_state_pps_good: indicator = Platform::INDICATOR_PPS_GOOD; break;
    default: ENB_LOG_ALERT(kLog, "GPS state not recognised"); return exitWith(__func__, GBL::RESULT_FAILURE);
  }
  (void)Platform::PlatformInterface::get().updateLedControllerState(indicator);  // logged by the platform
  return exitWith(__func__, GBL::RESULT_SUCCESS);
}

GBL::CmnResult updateLedPatterns() {
  ENB_LOG_ENTER(kLog, "void");
  if (updateLedPatternUserAndLteLeds() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Updating pattern for adminState and opState LEDs failed");
    return exitWith(__func__, GBL::RESULT_FAILURE);
  }
  if (updateLedPatternGpsLed() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Updating pattern for GPS state LED failed");
    return exitWith(__func__, GBL::RESULT_FAILURE);
  }
  return exitWith(__func__, GBL::RESULT_SUCCESS);
}

GBL::CmnResult updateLeds() {
  ENB_LOG_ENTER(kLog, "void");
  tickCount = static_cast<std::uint16_t>(tickCount + 1);
  if (tickCount >= kRefreshTicks) {
    tickCount = 0;
    if (updateLedPatterns() != GBL::RESULT_SUCCESS) {
      ENB_LOG_ALERT(kLog, "Failed to update indicators");
      return exitWith(__func__, GBL::RESULT_FAILURE);
    }
  }
  if (Platform::PlatformInterface::get().updateLedPatterns() != GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(kLog, "Failed to update leds");
    return exitWith(__func__, GBL::RESULT_FAILURE);
  }
  return exitWith(__func__, GBL::RESULT_SUCCESS);
}

}  // namespace

LedControllerMessage::LedControllerMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId)
    : GBL::Message(fromChannelId, GBL::ChannelId_ledController) {
  ENB_LOG_ENTER(kLog, "this = %p, fromChannelId = %u, messageId = %u", static_cast<void*>(this),
                static_cast<unsigned>(fromChannelId), static_cast<unsigned>(messageId));
  initMessage();
  _messageId = messageId;
  ENB_LOG_EXIT(kLog, "this = %p, messageId = %u", static_cast<void*>(this), static_cast<unsigned>(_messageId));
}

LedControllerMessage::LedControllerMessage(LedControllerMessage const* message)
    : GBL::Message(GBL::ChannelId_ledController, GBL::ChannelId_ledController) {
  ENB_LOG_ENTER(kLog, "this = %p, message = %p", static_cast<void*>(this), static_cast<void const*>(message));
  initMessage();
  _messageId = message->_messageId;
  ENB_LOG_EXIT(kLog, "this = %p, messageId = %u", static_cast<void*>(this), static_cast<unsigned>(_messageId));
}

LedControllerMessage::~LedControllerMessage() {
  ENB_LOG_ENTER(kLog, "this = %p", static_cast<void*>(this));
  ENB_LOG_EXIT(kLog, "void");
}

LedControllerMessage* LedControllerMessage::createMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, messageId = %u", static_cast<unsigned>(fromChannelId),
                static_cast<unsigned>(messageId));
  LedControllerMessage* message = GBL::poolNew<LedControllerMessage>(fromChannelId, messageId);
  if (message == nullptr) ENB_LOG_EMERG(kLog, "Can't create Message");
  ENB_LOG_EXIT(kLog, "message = %p", static_cast<void*>(message));
  return message;
}

LedControllerMessage* LedControllerMessage::createMessage(LedControllerMessage const* message) {
  ENB_LOG_ENTER(kLog, "message = %p", static_cast<void const*>(message));
  LedControllerMessage* copy = nullptr;
  if (message == nullptr) {
    ENB_LOG_ALERT(kLog, "message == nullptr");
  } else {
    copy = GBL::poolNew<LedControllerMessage>(message);
    if (copy == nullptr) ENB_LOG_ALERT(kLog, "Can't create Message");
  }
  ENB_LOG_EXIT(kLog, "message = %p", static_cast<void*>(copy));
  return copy;
}

LedControllerMessage::MessageId_e LedControllerMessage::getMessageId() const {
  ENB_LOG_ENTER(kLog, "this = %p", static_cast<void const*>(this));
  ENB_LOG_EXIT(kLog, "_messageId = %u", static_cast<unsigned>(_messageId));
  return _messageId;
}

GBL::Message* LedControllerMessage::timerDuplicate() const {
  ENB_LOG_ENTER(kLog, "this = %p", static_cast<void const*>(this));
  GBL::Message* copy = createMessage(this);
  ENB_LOG_EXIT(kLog, "message = %p", static_cast<void*>(copy));
  return copy;
}

void LedControllerMessage::initMessage() {
  ENB_LOG_ENTER(kLog, "void");
  _messageId = MSG_NONE;
  ENB_LOG_EXIT(kLog, "void");
}

GBL::CmnResult LedControllerProd::ledControllerStart() {
  LedControllerMessage* message =
      LedControllerMessage::createMessage(GBL::ChannelId_ledController, LedControllerMessage::MSG_STARTUP);
  if (message == nullptr) {
    ENB_LOG_ALERT(kLog, "Can't create Message");
    return GBL::RESULT_FAILURE;
  }
  if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(message) != GBL::RESULT_SUCCESS) {
    GBL::Message::destroyMessage(message);
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult LedControllerProd::ledControllerStop() { return Platform::PlatformInterface::get().ledCleanup(); }

void ledControllerInit(GBL::ChannelId_e channelId) {
  ENB_LOG_ENTER(kLog, "channelId = %u", static_cast<unsigned>(channelId));
  ENB_LOG_EXIT(kLog, "void");
}

void ledControllerCleanup(GBL::ChannelId_e channelId) {
  ENB_LOG_ENTER(kLog, "channelId = %u", static_cast<unsigned>(channelId));
  // No tick may be posted to a channel that no longer runs.
  if (patternTimer != SysTimer::kNoTimer &&
      SysTimer::TimerInterface::get().getBase()->destroy(patternTimer) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "Can't destroy the pattern timer");
  }
  patternTimer = SysTimer::kNoTimer;
  if (LedControllerInterface::get().getBase()->ledControllerStop() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "Failed to clean up ledController");
  }
  ENB_LOG_EXIT(kLog, "void");
}

void ledControllerHandler(GBL::Message* msg) {
  ENB_LOG_ENTER(kLog, "msg = %p", static_cast<void*>(msg));
  if (msg == nullptr) {
    ENB_LOG_EXIT(kLog, "void");
    return;
  }
  auto id = static_cast<LedControllerMessage*>(msg)->getMessageId();
  if (id == LedControllerMessage::MSG_STARTUP) {
    localStart();
  } else if (id == LedControllerMessage::PATTERN_TIMER_TIMEOUT) {
    if (updateLeds() != GBL::RESULT_SUCCESS) ENB_LOG_ALERT(kLog, "Updating LED patterns failed");
  } else {
    ENB_LOG_ERROR(kLog, "message not handled. Message id = %u", static_cast<unsigned>(id));
  }
  GBL::Message::destroyMessage(msg);
  ENB_LOG_EXIT(kLog, "void");
}

void resetModuleState() {
  tickCount = 0;
  patternTimer = SysTimer::kNoTimer;
}

std::uint16_t indicatorTick() { return tickCount; }

}  // namespace LedController
