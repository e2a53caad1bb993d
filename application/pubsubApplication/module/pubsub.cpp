// The hub module of channel 4: the subscriber table and the fan-out of published events.

#include "application/pubsubApplication/Pubsub.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/schedule/Schedule.h"

namespace Pubsub {

namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_PUBSUB;
constexpr unsigned kRows = 32;
constexpr unsigned kSlots = 4;

struct Slot {
  std::uint8_t inUse;
  GBL::ChannelId_e channelId;
};
Slot subscribers[kRows][kSlots];

// The two request steps write their lines as the handler's own: the operator reads every line
// of a request under the one callback that took it.
constexpr const char* kHandler = "pubsubHandler";

std::uint16_t eventIndex(std::uint16_t eventId) { return static_cast<std::uint16_t>(eventId + 1); }

void handleSubscribe(PubsubIfMessage const& request) {
  GBL::PubsubSubscribeEvent const* record = request.subscribeEvent();
  if (record == nullptr) {
    ENB_LOG_ALERT_AS(kHandler, kLog, "Null message");
    return;
  }
  std::uint16_t index = eventIndex(record->eventId);
  if (index >= kRows) {
    ENB_LOG_ALERT_AS(kHandler, kLog, "eventIndex out of bounds in subscribe request %u, (messageId = %u)\n",
                  static_cast<unsigned>(index), static_cast<unsigned>(record->eventId));
    return;
  }
  for (Slot& slot : subscribers[index]) {
    if (slot.inUse != 0) continue;
    slot = Slot{1, record->channelId};
    return;
  }
  ENB_LOG_ALERT_AS(kHandler, kLog, "Too many subscribers");
}

void handlePublish(PubsubIfMessage const& request) {
  GBL::PubsubPublishEvent* record = request.publishEvent();
  if (record == nullptr) {
    ENB_LOG_ALERT_AS(kHandler, kLog, "Null message");
    return;
  }
  std::uint16_t index = eventIndex(record->eventId);
  if (index >= kRows) {
    ENB_LOG_ALERT_AS(kHandler, kLog, "eventIndex out of bounds in publish request %u, (messageId = %u)\n",
                  static_cast<unsigned>(index), static_cast<unsigned>(record->eventId));
    return;
  }
  for (Slot const& slot : subscribers[index]) {
    if (slot.inUse == 0) continue;
    PubsubGen::PubsubMessage* delivery = PubsubGen::createPubsubMessage(slot.channelId, *record);
    if (delivery == nullptr) {
      ENB_LOG_ERROR_AS(kHandler, kLog, "Could not create Message instance");
      continue;
    }
    if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(delivery) != GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR_AS(kHandler, kLog, "Could not send Message %p", static_cast<void*>(delivery));
      GBL::Message::destroyMessage(delivery);
    }
  }
  PubsubGen::emptyPubsubMessage(*record);
}

}  // namespace

void pubsubInit(GBL::ChannelId_e channelId) {
  ENB_LOG_ENTER(kLog, "channelId = %u", static_cast<unsigned>(channelId));
  for (auto& row : subscribers) {
    for (Slot& slot : row) slot.inUse = 0;
  }
  ENB_LOG_EXIT(kLog, "void");
}

void pubsubCleanup(GBL::ChannelId_e channelId) {
  ENB_LOG_ENTER(kLog, "channelId = %u", static_cast<unsigned>(channelId));
  ENB_LOG_EXIT(kLog, "void");
}

void pubsubHandler(GBL::Message* msg) {
  ENB_LOG_ENTER(kLog, "message = %p", static_cast<void*>(msg));
  if (msg == nullptr) {
    ENB_LOG_EXIT(kLog, "void");
    return;
  }
  auto* request = dynamic_cast<PubsubIfMessage*>(msg);
  if (request == nullptr) {
    ENB_LOG_ALERT(kLog, "Unrecognised message type %u", 0u);
  } else {
    ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_RCV_MSG, "%s: %s",
            LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(msg->getFromChannelId()),
            request->pname());
    if (request->getMessageId() == PubsubIfMessage::kPublish) {
      handlePublish(*request);
    } else if (request->getMessageId() == PubsubIfMessage::kSubscribe) {
      handleSubscribe(*request);
    } else {
      ENB_LOG_ALERT(kLog, "Unrecognised message type %u", static_cast<unsigned>(request->getMessageId()));
    }
  }
  GBL::Message::destroyMessage(msg);
  ENB_LOG_EXIT(kLog, "void");
}

}  // namespace Pubsub
