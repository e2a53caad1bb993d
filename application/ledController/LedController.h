#pragma once
// LED controller: the front-panel LEDs show the cell's administrative and operational state
// and the PPS state, on channel 28 of reactor 3.
//
// On MSG_STARTUP the module opens the LEDs through the platform, arms a periodic 250 ms
// timer and answers the environment module. Every tick steps the platform's blink patterns;
// every 8th tick (2 s) first re-reads the default cell's runtime state and hands the
// platform three indicators (user, LTE, sync). Lines go to APPL_LEDS.

#include <cstdint>

#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace LedController {

class LedControllerMessage : public GBL::Message {
 public:
  enum MessageId_e : std::uint32_t { MSG_NONE = 0, MSG_STARTUP = 1, PATTERN_TIMER_TIMEOUT = 2 };

  LedControllerMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId);
  // Sender and receiver 28, the identifier of `message` (timer copies).
  explicit LedControllerMessage(LedControllerMessage const* message);

  ~LedControllerMessage() override;

  static LedControllerMessage* createMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId);
  static LedControllerMessage* createMessage(LedControllerMessage const* message);
  GBL::Message* timerDuplicate() const override;
  MessageId_e getMessageId() const;
  void initMessage();

 private:
  MessageId_e _messageId = MSG_NONE;
};

class LedControllerBase : public GBL::Base {
 public:
  // Posts MSG_STARTUP to channel 28: 0 when queued.
  virtual GBL::CmnResult ledControllerStart() = 0;
  // The platform's ledCleanup (on the caller's thread).
  virtual GBL::CmnResult ledControllerStop() = 0;
};
class LedControllerProd : public LedControllerBase {
 public:
  GBL::CmnResult ledControllerStart() override;
  GBL::CmnResult ledControllerStop() override;
};
class LedControllerInterface final : public GBL::Facade<LedControllerInterface, LedControllerBase, LedControllerProd> {
 public:
  using Facade::Facade;
};

void ledControllerInit(GBL::ChannelId_e channelId);
void ledControllerCleanup(GBL::ChannelId_e channelId);
void ledControllerHandler(GBL::Message* msg);

// Tests: forget the timer and the tick count (the timer itself is not destroyed).
void resetModuleState();
std::uint16_t indicatorTick();

}  // namespace LedController
