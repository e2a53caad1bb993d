/*
 * Builds the messages that tell a reactor thread about its own shutdown or its health-monitor
 * link, and names their kind for the log. createMessage() takes pool storage and runs the
 * constructor, which fixes the receiver to the system channel, so a caller picks just the sender
 * and the kind. The kind is stored unchecked, and pname() copes with values outside the enum.
 */
#include "framework/system/schedule/SystemMessage.h"

#include "framework/common/LoggingUtils.h"

namespace SysSchedule {
namespace {
constexpr auto kLog = LoggingUtils::LOG_FRM_SCHED;
// Indexed by the numeric kind, so the order must follow MessageId_e; slot 0 doubles as the
// fallback name.
constexpr char const* kNames[] = {"Invalid Message",        "MSG_SHUTDOWN", "SOCK_CREATE_RSP", "SOCK_CONNECT_RSP",
                                  "SOCK_DATA_IND_SUBSCRIBE_RSP", "SOCK_DATA_IND_REPORT_REQ"};
}  // namespace

SystemMessage::SystemMessage(GBL::ChannelId_e from, MessageId_e messageId)
    : GBL::Message(from, GBL::ChannelId_system), _messageId(messageId) {
  ENB_LOG_ENTER(kLog, "this = %p, messageId = %u", static_cast<void*>(this), static_cast<unsigned>(messageId));
  ENB_LOG_EXIT(kLog, "void");
}

SystemMessage::~SystemMessage() {
  ENB_LOG_ENTER(kLog, "this = %p", static_cast<void*>(this));
  _messageId = static_cast<MessageId_e>(0);
  ENB_LOG_EXIT(kLog, "void");
}

SystemMessage* SystemMessage::createMessage(GBL::ChannelId_e from, MessageId_e messageId) {
  ENB_LOG_ENTER(kLog, "messageId = %u", static_cast<unsigned>(messageId));
  SystemMessage* message = GBL::poolNew<SystemMessage>(from, messageId);
  if (message == nullptr) ENB_LOG_ERROR(kLog, "Can't create Message");
  ENB_LOG_EXIT(kLog, "message = %p", static_cast<void*>(message));
  return message;
}

SystemMessage::MessageId_e SystemMessage::getMessageId() const {
  ENB_LOG_ENTER(kLog, "this = %p", static_cast<void const*>(this));
  ENB_LOG_EXIT(kLog, "_messageId = %u", static_cast<unsigned>(_messageId));
  return _messageId;
}

char const* SystemMessage::pname() const {
  auto id = static_cast<std::uint32_t>(_messageId);
  return id < sizeof(kNames) / sizeof(kNames[0]) ? kNames[id] : kNames[0];
}

}  // namespace SysSchedule
