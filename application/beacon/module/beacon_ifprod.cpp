// The beacon facade: each operation copies its arguments into a request for channel 36 and
// posts it; what the module makes of it is only logged there.

#include "application/beacon/Beacon.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/string/SysString.h"

namespace Beacon {

namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_BEACON;

}  // namespace

GBL::CmnResult BeaconProd::sendMessage(BCMessage* message) const {
  if (message == nullptr) {
    ENB_LOG_ALERT(kLog, "Could not create BCMessage");
    return GBL::RESULT_FAILURE;
  }
  if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(message) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to send beacon Message on channel");
    GBL::Message::destroyMessage(message);
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult BeaconProd::startBeacon(char (&beaconId)[37], _beaconInfo const& info) {
  if (info.interval == 0) return GBL::RESULT_FAILURE;
  _BeaconCreateInfo create{};
  auto& text = String::StringInterface::get();
  if (text.getBase()->stringUuid(beaconId) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to generate UUID for beacon");
    return GBL::RESULT_FAILURE;
  }
  if (text.stringWrite(create.beaconId, sizeof create.beaconId, nullptr, "%s", beaconId) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to copy beaconId");
    return GBL::RESULT_FAILURE;
  }
  create.beaconInfo = info;
  return sendMessage(BCMessage::createMessage(create));
}

GBL::CmnResult BeaconProd::stopBeacon(char const (&beaconId)[37]) {
  return sendMessage(BCMessage::createMessage(BCMessage::MSG_BEACON_DESTROY, beaconId));
}

GBL::CmnResult BeaconProd::registerBeaconHandler(BeaconDataHandler handler) {
  if (handler == nullptr) return GBL::RESULT_FAILURE;
  return sendMessage(BCMessage::createMessage(_BeaconRegisterHandlerInfo{handler}));
}

GBL::CmnResult BeaconProd::registerServiceLostHandler(BeaconLostHandler handler, std::uint16_t lostAfterIntervals,
                                                      _beaconInfo const& info) {
  if (handler == nullptr) return GBL::RESULT_FAILURE;
  _BeaconRegisterLostInfo request{};
  request.beaconInfo = info;
  request.lostHandler = handler;
  request.lostAfterIntervals = lostAfterIntervals;
  return sendMessage(BCMessage::createMessage(request));
}

GBL::CmnResult BeaconProd::deregisterServiceLostHandler(_beaconInfo const& info) {
  _BeaconDeregisterLostInfo request{};
  if (String::StringInterface::get().stringWrite(request.componentId, sizeof request.componentId, nullptr, "%s",
                                                 info.componentId) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to copy beaconId");
    return GBL::RESULT_FAILURE;
  }
  request.serviceType = info.serviceType;
  return sendMessage(BCMessage::createMessage(request));
}

}  // namespace Beacon
