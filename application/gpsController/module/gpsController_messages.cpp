// GPS controller messages and facade.

#include "application/gpsController/GpsController.h"
#include "application/gpsController/module/GpsInternal.h"
#include "framework/system/schedule/Schedule.h"

namespace GpsController {

namespace {

template <class Packet>
Packet* copyOf(Packet const& packet) {
  auto* copy = static_cast<Packet*>(GBL::poolAlloc(sizeof(Packet)));
  if (copy == nullptr) {
    ENB_LOG_ALERT(kLog, "Can't create Message");
    return nullptr;
  }
  *copy = packet;
  return copy;
}

template <class... Args>
GpsControllerMessage* create(Args const&... args) {
  GpsControllerMessage* message = GBL::poolNew<GpsControllerMessage>(args...);
  if (message == nullptr) ENB_LOG_ALERT(kLog, "Can't create Message");
  return message;
}

}  // namespace

GpsControllerMessage::GpsControllerMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId)
    : GBL::Message(fromChannelId, GBL::ChannelId_gpsController), _messageId(messageId) {}

GpsControllerMessage::GpsControllerMessage(GBL::ChannelId_e fromChannelId, TsipPacket const& packet)
    : GBL::Message(fromChannelId, GBL::ChannelId_gpsController), _tsipPacket(copyOf(packet)) {
  if (_tsipPacket != nullptr) _messageId = MSG_TSIPPACKET;
}

GpsControllerMessage::GpsControllerMessage(GBL::ChannelId_e fromChannelId, NmeaPacket const& packet)
    : GBL::Message(fromChannelId, GBL::ChannelId_gpsController), _nmeaPacket(copyOf(packet)) {
  if (_nmeaPacket != nullptr) _messageId = MSG_NMEAPACKET;
}

GpsControllerMessage::~GpsControllerMessage() {
  GBL::poolFree(_tsipPacket);
  GBL::poolFree(_nmeaPacket);
  _tsipPacket = nullptr;
  _nmeaPacket = nullptr;
}

GpsControllerMessage* GpsControllerMessage::createMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId) {
  return create(fromChannelId, messageId);
}
GpsControllerMessage* GpsControllerMessage::createMessage(GBL::ChannelId_e fromChannelId, TsipPacket const& packet) {
  return create(fromChannelId, packet);
}
GpsControllerMessage* GpsControllerMessage::createMessage(GBL::ChannelId_e fromChannelId, NmeaPacket const& packet) {
  return create(fromChannelId, packet);
}

char const* GpsControllerMessage::pname() const {
  switch (_messageId) {
    case MSG_STARTUP: return "MSG_STARTUP";
    case MSG_TSIPPACKET: return "MSG_TSIPPACKET";
    case MSG_NMEAPACKET: return "MSG_NMEAPACKET";
    default: return "Invalid Message";
  }
}

TsipPacket const* GpsControllerMessage::getTsipPacket() const {
  if (_messageId != MSG_TSIPPACKET) {
    ENB_LOG_ALERT(kLog, "Invalid message decode");
    return nullptr;
  }
  return _tsipPacket;
}

NmeaPacket const* GpsControllerMessage::getNmeaPacket() const {
  if (_messageId != MSG_NMEAPACKET) {
    ENB_LOG_ALERT(kLog, "Invalid message decode");
    return nullptr;
  }
  return _nmeaPacket;
}

GBL::CmnResult postToChannel(GpsControllerMessage* message, const char* refusedLine) {
  if (message == nullptr || message->getMessageId() == GpsControllerMessage::MSG_INVALID) {
    ENB_LOG_ALERT(kLog, "Can't create Message");
    GBL::Message::destroyMessage(message);
    return GBL::RESULT_FAILURE;
  }
  if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(message) != GBL::RESULT_SUCCESS) {
    if (refusedLine != nullptr) ENB_LOG_ALERT(kLog, "%s", refusedLine);
    GBL::Message::destroyMessage(message);
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult GpsControllerProd::gpsControllerStart() {
  ENB_LOG_ENTER(kLog, "void");
  GBL::CmnResult result = postToChannel(
      GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, GpsControllerMessage::MSG_STARTUP), nullptr);
  ENB_LOG_EXIT(kLog, "result= %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult GpsControllerProd::gpsControllerStop() {
  ENB_LOG_ENTER(kLog, "void");
  auto* io = SysIo::IoInterface::get().getBase();
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (gpsFd < 0 || io->ioStopListenToInput(gpsFd) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "could not stop listener for gpsFd");
  } else if (io->ioClose(gpsFd) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "Could not close gpsFd");
  } else {
    gpsFd = -1;
    result = GBL::RESULT_SUCCESS;
  }
  setPpsStateAndLocation(GBL::DsOrvantaEnbInternal_pps_state_unknown, 0, 0, 0,
                         GBL::DsOrvantaInternalTypes_sas_height_type_invalid);
  ENB_LOG_EXIT(kLog, "result= %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace GpsController
