// Environment messages, the controller's requests and the producers of the GPS controller,
// the LED controller and the stack: every one posts one EnvironmentMessage to channel 29.

#include "application/environment/Environment.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/schedule/Schedule.h"

namespace Environment {

namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_ENVIRONMENT;

constexpr char const* kNames[] = {"Invalid Message",
                                  "ENVIRONMENT_START_REQ",
                                  "ENVIRONMENT_STOP_REQ",
                                  "ENVIRONMENT_RETRY_TIMER",
                                  "ENVIRONMENT_GPS_RSP",
                                  "ENVIRONMENT_LED_RSP",
                                  "ENVIRONMENT_STACKSUCCESS_RSP",
                                  "ENVIRONMENT_STACKFAILURE_RSP",
                                  "ENVIRONMENT_CONFIGURE_RADIO_REQUEST",
                                  "ENVIRONMENT_GPSBAD_UPDATE",
                                  "ENVIRONMENT_GPSGOOD_UPDATE",
                                  "ENVIRONMENT_DATASTORE_TICK"};

// The one posting path of every operation below, which has traced its entry: `function`
// names the operation in the failure lines and the exit trace ("returnCode = %u").
GBL::CmnResult post(char const* function, GBL::ChannelId_e fromChannelId, EnvironmentMessage::MessageId_e messageId) {
  GBL::CmnResult rc = GBL::RESULT_FAILURE;
  EnvironmentMessage* message = EnvironmentMessage::createMessage(fromChannelId, messageId);
  if (message == nullptr) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Could not create Message instance");
  } else if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(message) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "Could not send Message %p to environment", static_cast<void*>(message));
    GBL::Message::destroyMessage(message);
  } else {
    rc = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "returnCode = %u",
             static_cast<unsigned>(rc));
  return rc;
}

// A facade request: traced with the identifier it posts.
GBL::CmnResult request(char const* function, GBL::ChannelId_e fromChannelId, EnvironmentMessage::MessageId_e messageId) {
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "fromChannelId = %u, messageId = %u",
             static_cast<unsigned>(fromChannelId), static_cast<unsigned>(messageId));
  return post(function, fromChannelId, messageId);
}

}  // namespace

char const* messageName(std::uint32_t messageId) {
  return messageId < sizeof kNames / sizeof kNames[0] ? kNames[messageId] : kNames[0];
}

EnvironmentMessage::EnvironmentMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId)
    : GBL::Message(fromChannelId, GBL::ChannelId_environment) {
  initAll();
  _messageId = messageId;
}

EnvironmentMessage::EnvironmentMessage(EnvironmentMessage const* message)
    : GBL::Message(GBL::ChannelId_environment, GBL::ChannelId_environment) {
  initAll();
  _messageId = message->_messageId;
}

EnvironmentMessage* EnvironmentMessage::createMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId) {
  ENB_TRACE_SCOPE(kLog, "fromChannelId = %u, messageId = %u", static_cast<unsigned>(fromChannelId),
                  static_cast<unsigned>(messageId));
  EnvironmentMessage* message = GBL::poolNew<EnvironmentMessage>(fromChannelId, messageId);
  if (message == nullptr) ENB_LOG_ERROR(kLog, "Can't create Message");
  trace.exit("message = %p", static_cast<void*>(message));
  return message;
}

EnvironmentMessage* EnvironmentMessage::createMessage(EnvironmentMessage const* message) {
  ENB_TRACE_SCOPE(kLog, "message = %p", static_cast<void const*>(message));
  EnvironmentMessage* copy = GBL::poolNew<EnvironmentMessage>(message);
  if (copy == nullptr) ENB_LOG_ERROR(kLog, "Can't create Message");
  trace.exit("message = %p", static_cast<void*>(copy));
  return copy;
}

GBL::Message* EnvironmentMessage::timerDuplicate() const {
  ENB_TRACE_SCOPE(kLog, "this = %p, messageId = %u", static_cast<void const*>(this), static_cast<unsigned>(_messageId));
  GBL::Message* copy = createMessage(this);
  trace.exit("message = %p", static_cast<void*>(copy));
  return copy;
}

char const* EnvironmentMessage::pname() const { return messageName(_messageId); }

GBL::CmnResult EnvironmentProd::startReq(GBL::ChannelId_e fromChannelId) {
  return request(__func__, fromChannelId, EnvironmentMessage::ENVIRONMENT_START_REQ);
}
GBL::CmnResult EnvironmentProd::stopReq(GBL::ChannelId_e fromChannelId) {
  return request(__func__, fromChannelId, EnvironmentMessage::ENVIRONMENT_STOP_REQ);
}
GBL::CmnResult EnvironmentProd::configureRadioReq(GBL::ChannelId_e fromChannelId) {
  return request(__func__, fromChannelId, EnvironmentMessage::ENVIRONMENT_CONFIGURE_RADIO_REQUEST);
}

GBL::CmnResult EnvironmentGPSMessageProd::sendGpsStartRsp(GBL::ChannelId_e fromChannelId) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u", static_cast<unsigned>(fromChannelId));
  return post(__func__, fromChannelId, EnvironmentMessage::ENVIRONMENT_GPS_RSP);
}
GBL::CmnResult EnvironmentGPSMessageProd::sendGpsStatusUpdate(GBL::ChannelId_e fromChannelId,
                                                              GBL::DsOrvantaEnbInternal_pps_state_e ppsState) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u", static_cast<unsigned>(fromChannelId));
  return post(__func__, fromChannelId, ppsState == GBL::DsOrvantaEnbInternal_pps_state_pps_good
                                 ? EnvironmentMessage::ENVIRONMENT_GPSGOOD_UPDATE
                                 : EnvironmentMessage::ENVIRONMENT_GPSBAD_UPDATE);
}
GBL::CmnResult EnvironmentGPSMessageProd::sendGpsStopRsp(GBL::ChannelId_e fromChannelId) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u", static_cast<unsigned>(fromChannelId));
  ENB_LOG_ALERT(kLog, "not implemented");
  ENB_LOG_EXIT(kLog, "returnCode = %d", 1);
  return GBL::RESULT_FAILURE;
}

GBL::CmnResult EnvironmentLedMessageProd::sendLedStartRsp(GBL::ChannelId_e fromChannelId) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u", static_cast<unsigned>(fromChannelId));
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_SND_MSG, "%s:",
          LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(fromChannelId));
  return post(__func__, fromChannelId, EnvironmentMessage::ENVIRONMENT_LED_RSP);
}

GBL::CmnResult EnvironmentStackMessageProd::sendStackInitResult(GBL::ChannelId_e fromChannelId, GBL::CmnResult result) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u", static_cast<unsigned>(fromChannelId));
  return post(__func__, fromChannelId, result == GBL::RESULT_SUCCESS ? EnvironmentMessage::ENVIRONMENT_STACKSUCCESS_RSP
                                                           : EnvironmentMessage::ENVIRONMENT_STACKFAILURE_RSP);
}

GBL::CmnResult StackStartNone::init(GBL::ChannelId_e reportTo) {
  ENB_LOG_ALERT(kLog, "no stack manager in this program: cannot start the stack for channel %u",
                static_cast<unsigned>(reportTo));
  return GBL::RESULT_FAILURE;
}

}  // namespace Environment
