// Channel 36's callbacks: the tick timer at init and cleanup, and the dispatch of every
// request to the module's operations (beacons.cpp). Every message is freed here.

#include <cstring>

#include "application/beacon/Beacon.h"
#include "framework/common/LoggingUtils.h"

namespace Beacon {

namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_BEACON;

}  // namespace

void beaconInit(GBL::ChannelId_e) {
  if (beacon_setup() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Could not set up beacon");
  } else {
    ENB_LOG_INFO(kLog, "Successfully setup the beacon module");
  }
}

void beaconCleanup(GBL::ChannelId_e) {
  if (beacon_teardown() != GBL::RESULT_SUCCESS) ENB_LOG_ERROR(kLog, "Failed to teardown beacons");
}

void beaconHandler(GBL::Message* msg) {
  if (msg == nullptr) return;
  auto* message = static_cast<BCMessage*>(msg);
  switch (message->getMessageId()) {
    case BCMessage::MSG_BEACON_TIMER_TICK:
      beacons_handleTick();
      break;
    case BCMessage::MSG_BEACON_CREATE:
      if (auto const* info = message->getBeaconCreateInfo(); info != nullptr && beacons_createBeacon(*info) == 0) {
        ENB_LOG_INFO(kLog, "Successfully created beacon");
      }
      break;
    case BCMessage::MSG_BEACON_DESTROY: {
      char id[37];
      std::memcpy(id, message->getBeaconid(), sizeof id);
      if (beacons_destroyBeacon(id) == 0) ENB_LOG_INFO(kLog, "Successfully destroyed beacon");
      break;
    }
    case BCMessage::MSG_BEACON_REGISTER_HANDLER:
      if (auto const* info = message->getBeaconRegisterHandlerInfo();
          info != nullptr && beacons_registerBeaconHandler(*info) == 0) {
        ENB_LOG_INFO(kLog, "Successfully registered handler for beacon watching");
      }
      break;
    case BCMessage::MSG_BEACON_REGISTER_LOST_HANDLER:
      if (auto const* info = message->getBeaconRegisterLostInfo(); info == nullptr) {
        ENB_LOG_ERROR(kLog, "Received MSG_BEACON_REGISTER_LOST_HANDLER without BEACONINFO");
      } else if (beacons_registerBeaconLostHandler(*info) == 0) {
        ENB_LOG_INFO(kLog, "Successfully handled beacon data");
      }
      break;
    case BCMessage::MSG_BEACON_DEREGISTER_LOST_HANDLER:
      if (auto const* info = message->getBeaconDeregisterLostInfo();
          info != nullptr && beacons_deregisterBeaconLostHandler(*info) == 0) {
        ENB_LOG_INFO(kLog, "Successfully handled beacon data");
      }
      break;
    case BCMessage::MSG_BEACON_DATA:
      if (auto const* info = message->getBeaconData(); info != nullptr && beacons_handleBeaconData(*info) == 0) {
        ENB_LOG_DEBUG(kLog, "Successfully handled beacon data");
      }
      break;
    default:
      ENB_LOG_ERROR(kLog, "unkown message type %d", static_cast<int>(message->getMessageId()));
      break;
  }
  GBL::Message::destroyMessage(msg);
}

BeaconScheduleClient::BeaconScheduleClient()
    : SysSchedule::ScheduleClient(GBL::ReactorId_3, GBL::ChannelId_beacon, beaconInit, beaconCleanup, beaconHandler) {}

}  // namespace Beacon
