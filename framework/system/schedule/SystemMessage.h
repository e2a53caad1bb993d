#pragma once
// Messages through which the scheduler and the health-monitor link speak to the reactor
// threads themselves. Always addressed to ChannelId_system (2); put straight into one
// reactor's queue, never posted with channelSendMessage. They carry only their kind.

#include <cstdint>

#include "framework/system/message/GblMessage.h"

namespace SysSchedule {

class SystemMessage final : public GBL::Message {
 public:
  enum MessageId_e : std::uint32_t {
    MSG_SHUTDOWN = 1,
    SOCK_CREATE_RSP = 2,
    SOCK_CONNECT_RSP = 3,
    SOCK_DATA_IND_SUBSCRIBE_RSP = 4,
    SOCK_DATA_IND_REPORT_REQ = 5,
  };

  SystemMessage(GBL::ChannelId_e from, MessageId_e messageId);
  ~SystemMessage() override;

  // A new message in memory-service storage; null (logged "Can't create Message") when
  // there is none. The caller owns it until it is queued.
  static SystemMessage* createMessage(GBL::ChannelId_e from, MessageId_e messageId);

  MessageId_e getMessageId() const;
  // The kind's name ("MSG_SHUTDOWN" ...); "Invalid Message" for 0 and above 5.
  char const* pname() const;

 private:
  MessageId_e _messageId;
};

}  // namespace SysSchedule
