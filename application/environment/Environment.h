#pragma once
// The environment module's messages and the services that post them.
//
// Everything that reaches the environment state machine is an EnvironmentMessage posted to
// channel 29 (reactor 4): the controller's requests (EnvironmentInterface), the start
// answers and GPS reports of the GPS and LED controllers, the stack's start result (the
// three producers below) and the retry timer of the initialisation states. A message
// carries only its identifier; its sender channel says who sent it.
//
//   Environment::EnvironmentInterface::get().getBase()->startReq(channel);  // broker hook
//   Environment::EnvironmentGPSMessageInterface::get().getBase()->sendGpsStartRsp(GBL::ChannelId_gpsController);
//
// Every posting operation returns 0 when the message was queued and 1 otherwise ("Could not
// create Message instance" or "Could not send Message %p to environment"; the message is
// released); it never waits for the state machine. Any thread. Lines go to APPL_ENVIRONMENT.
//
// The stack: the environment asks the stack to start through StackStartInterface. The stack
// manager that brings the layer-2/PHY firmware up installs its own implementation and reports
// with EnvironmentStackMessageInterface::sendStackInitResult; until it exists, cellcore
// installs a stand-in (see application/main).

#include <cstdint>

#include "application/datastoreApplication/DsRecordTypes.h"
#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace Environment {

class EnvironmentMessage : public GBL::Message {
 public:
  enum MessageId_e : std::uint32_t {
    ENVIRONMENT_NONE = 0,
    ENVIRONMENT_START_REQ = 1,
    ENVIRONMENT_STOP_REQ = 2,
    ENVIRONMENT_RETRY_TIMER = 3,
    ENVIRONMENT_GPS_RSP = 4,
    ENVIRONMENT_LED_RSP = 5,
    ENVIRONMENT_STACKSUCCESS_RSP = 6,
    ENVIRONMENT_STACKFAILURE_RSP = 7,
    ENVIRONMENT_CONFIGURE_RADIO_REQUEST = 8,
    ENVIRONMENT_GPSBAD_UPDATE = 9,
    ENVIRONMENT_GPSGOOD_UPDATE = 10,
    ENVIRONMENT_DATASTORE_TICK = 11,  // the running group's look at the datastore, every 5 s
  };

  // Receiver 29, the given sender and identifier.
  EnvironmentMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId);
  // Sender and receiver 29, the identifier of `message`.
  explicit EnvironmentMessage(EnvironmentMessage const* message);

  // In memory-service storage; null after the error "Can't create Message".
  static EnvironmentMessage* createMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId);
  static EnvironmentMessage* createMessage(EnvironmentMessage const* message);

  // A copy from and to channel 29 with the same identifier (the retry timer's ticks).
  GBL::Message* timerDuplicate() const override;
  MessageId_e getMessageId() const { return _messageId; }
  // "ENVIRONMENT_START_REQ" ... "ENVIRONMENT_DATASTORE_TICK"; "Invalid Message" otherwise.
  char const* pname() const;
  void initAll() { _messageId = ENVIRONMENT_NONE; }

 private:
  MessageId_e _messageId = ENVIRONMENT_NONE;
};

// The name of an identifier as pname gives it.
char const* messageName(std::uint32_t messageId);

// The controller's requests.
class EnvironmentBase : public GBL::Base {
 public:
  virtual GBL::CmnResult startReq(GBL::ChannelId_e fromChannelId) = 0;
  virtual GBL::CmnResult stopReq(GBL::ChannelId_e fromChannelId) = 0;
  virtual GBL::CmnResult configureRadioReq(GBL::ChannelId_e fromChannelId) = 0;
};
class EnvironmentProd : public EnvironmentBase {
 public:
  GBL::CmnResult startReq(GBL::ChannelId_e fromChannelId) override;
  GBL::CmnResult stopReq(GBL::ChannelId_e fromChannelId) override;
  GBL::CmnResult configureRadioReq(GBL::ChannelId_e fromChannelId) override;
};
class EnvironmentInterface final : public GBL::Facade<EnvironmentInterface, EnvironmentBase, EnvironmentProd> {
 public:
  using Facade::Facade;
};

// The GPS controller's reports (sender 27).
class EnvironmentGPSMessageBase : public GBL::Base {
 public:
  virtual GBL::CmnResult sendGpsStartRsp(GBL::ChannelId_e fromChannelId) = 0;
  // GPS-good update for PPS state 2, GPS-bad update for any other value.
  virtual GBL::CmnResult sendGpsStatusUpdate(GBL::ChannelId_e fromChannelId,
                                             GBL::DsOrvantaEnbInternal_pps_state_e ppsState) = 0;
  // Posts nothing: alert "not implemented", 1.
  virtual GBL::CmnResult sendGpsStopRsp(GBL::ChannelId_e fromChannelId) = 0;
};
class EnvironmentGPSMessageProd : public EnvironmentGPSMessageBase {
 public:
  GBL::CmnResult sendGpsStartRsp(GBL::ChannelId_e fromChannelId) override;
  GBL::CmnResult sendGpsStatusUpdate(GBL::ChannelId_e fromChannelId,
                                     GBL::DsOrvantaEnbInternal_pps_state_e ppsState) override;
  GBL::CmnResult sendGpsStopRsp(GBL::ChannelId_e fromChannelId) override;
};
class EnvironmentGPSMessageInterface final
    : public GBL::Facade<EnvironmentGPSMessageInterface, EnvironmentGPSMessageBase, EnvironmentGPSMessageProd> {
 public:
  using Facade::Facade;
};

// The LED controller's report (sender 28).
class EnvironmentLedMessageBase : public GBL::Base {
 public:
  virtual GBL::CmnResult sendLedStartRsp(GBL::ChannelId_e fromChannelId) = 0;
};
class EnvironmentLedMessageProd : public EnvironmentLedMessageBase {
 public:
  GBL::CmnResult sendLedStartRsp(GBL::ChannelId_e fromChannelId) override;
};
class EnvironmentLedMessageInterface final
    : public GBL::Facade<EnvironmentLedMessageInterface, EnvironmentLedMessageBase, EnvironmentLedMessageProd> {
 public:
  using Facade::Facade;
};

// The stack's start result (sender 17): success for result 0, failure for any other.
class EnvironmentStackMessageBase : public GBL::Base {
 public:
  virtual GBL::CmnResult sendStackInitResult(GBL::ChannelId_e fromChannelId, GBL::CmnResult result) = 0;
};
class EnvironmentStackMessageProd : public EnvironmentStackMessageBase {
 public:
  GBL::CmnResult sendStackInitResult(GBL::ChannelId_e fromChannelId, GBL::CmnResult result) override;
};
class EnvironmentStackMessageInterface final
    : public GBL::Facade<EnvironmentStackMessageInterface, EnvironmentStackMessageBase, EnvironmentStackMessageProd> {
 public:
  using Facade::Facade;
};

// Starting the LTE stack. `init` brings the stack up (or asks for it) and reports later
// through sendStackInitResult; 0 when the start was accepted. The production object
// refuses (1, "no stack manager in this program") until a stack manager is installed.
class StackStartBase : public GBL::Base {
 public:
  virtual GBL::CmnResult init(GBL::ChannelId_e reportTo) = 0;
};
class StackStartNone : public StackStartBase {
 public:
  GBL::CmnResult init(GBL::ChannelId_e reportTo) override;
};
class StackStartInterface final : public GBL::Facade<StackStartInterface, StackStartBase, StackStartNone> {
 public:
  using Facade::Facade;
};

// The module callbacks of channel 29 (reactor 4).
void environmentInit(GBL::ChannelId_e channelId);
void environmentCleanup(GBL::ChannelId_e channelId);
void environmentHandler(GBL::Message* msg);

}  // namespace Environment
