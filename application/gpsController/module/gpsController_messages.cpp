// GPS controller messages and facade.

#include "application/gpsController/GpsController.h"
#include "application/gpsController/module/GpsInternal.h"
#include "framework/system/schedule/Schedule.h"

namespace GpsController {

namespace {

// The payload copy of a constructor; its failure is a line of that constructor.
template <class Packet>
Packet* copyOf(Packet const& packet, const char* constructor) {
  // The copy is needed because the packet belongs to the caller: sendTsipMessage and
  // sendNmeaMessage build theirs on the stack, and it is gone by the time the channel handles the
  // message.
  auto* copy = static_cast<Packet*>(GBL::poolAlloc(sizeof(Packet)));
  if (copy == nullptr) {
    ENB_LOG_ALERT_AS(constructor, kLog, "Can't create Message");
    return nullptr;
  }
  *copy = packet;
  return copy;
}

// The storage and construction of every createMessage; its lines and traces are those of the
// createMessage that asked.
template <class... Args>
GpsControllerMessage* create(const char* factory, GBL::ChannelId_e fromChannelId, Args const&... args) {
  // Null here means that the message object itself could not be made. A payload copy that failed
  // inside the constructor still gives a non-null message, so a caller has to look at the message
  // id as well, as postToChannel does.
  GpsControllerMessage* message = GBL::poolNew<GpsControllerMessage>(fromChannelId, args...);
  if (message == nullptr)
    ENB_LOG_ALERT_AS(factory, kLog, "Can't create Message");
  return message;
}

// Gives %p the void pointer it requires, from any object pointer and also from a bare nullptr.
void const* addressOf(void const* p) { return p; }

}  // namespace

// Carries an id but no payload, which suits MSG_STARTUP. The destination is fixed to the GPS
// controller's channel in each constructor; only the sender varies.
GpsControllerMessage::GpsControllerMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId)
    : GBL::Message(fromChannelId, GBL::ChannelId_gpsController), _messageId(messageId) {
  ENB_TRACE_SCOPE(kLog, "fromChannelId = %d, messageId = %u", static_cast<int>(fromChannelId),
                  static_cast<unsigned>(messageId));
  trace.exit("this = %p, messageId = %u", addressOf(this), static_cast<unsigned>(_messageId));
}

GpsControllerMessage::GpsControllerMessage(GBL::ChannelId_e fromChannelId, TsipPacket const& packet)
    : GBL::Message(fromChannelId, GBL::ChannelId_gpsController) {
  ENB_TRACE_SCOPE(kLog, "fromChannelId = %d, packet = %p", static_cast<int>(fromChannelId), addressOf(&packet));
  _tsipPacket = copyOf(packet, __func__);
  // The id is set only once the copy exists, so a message built here with MSG_TSIPPACKET has its
  // data. If the copy failed, the id stays invalid and postToChannel refuses the message.
  if (_tsipPacket != nullptr) _messageId = MSG_TSIPPACKET;
  trace.exit("this = %p, messageId = %u, _tsipPacket = %p", addressOf(this), static_cast<unsigned>(_messageId),
             addressOf(_tsipPacket));
}

GpsControllerMessage::GpsControllerMessage(GBL::ChannelId_e fromChannelId, NmeaPacket const& packet)
    : GBL::Message(fromChannelId, GBL::ChannelId_gpsController) {
  ENB_TRACE_SCOPE(kLog, "fromChannelId = %d, packet = %p", static_cast<int>(fromChannelId), addressOf(&packet));
  _nmeaPacket = copyOf(packet, __func__);
  if (_nmeaPacket != nullptr) _messageId = MSG_NMEAPACKET;
  trace.exit("this = %p, messageId = %u, _nmeaPacket = %p", addressOf(this), static_cast<unsigned>(_messageId),
             addressOf(_nmeaPacket));
}

// The message owns its payload copy, so a pointer from getTsipPacket or getNmeaPacket ends with
// it. gpsControllerHandler therefore destroys the message only after the packet handlers have
// returned.
GpsControllerMessage::~GpsControllerMessage() {
  ENB_TRACE_SCOPE(kLog, "this = %p", addressOf(this));
  GBL::poolFree(_tsipPacket);
  GBL::poolFree(_nmeaPacket);
  _tsipPacket = nullptr;
  _nmeaPacket = nullptr;
}

GpsControllerMessage* GpsControllerMessage::createMessage(GBL::ChannelId_e fromChannelId, MessageId_e messageId) {
  ENB_TRACE_SCOPE(kLog, "fromChannelId = %d, messageId = %u", static_cast<int>(fromChannelId),
                  static_cast<unsigned>(messageId));
  // Passing __func__ puts a failure under createMessage rather than under the shared template. The
  // caller owns the result until a channel accepts it.
  GpsControllerMessage* message = create(__func__, fromChannelId, messageId);
  trace.exit("message = %p", addressOf(message));
  return message;
}
GpsControllerMessage* GpsControllerMessage::createMessage(GBL::ChannelId_e fromChannelId, TsipPacket const& packet) {
  ENB_TRACE_SCOPE(kLog, "fromChannelId = %d, packet = %p", static_cast<int>(fromChannelId), addressOf(&packet));
  GpsControllerMessage* message = create(__func__, fromChannelId, packet);
  trace.exit("message = %p", addressOf(message));
  return message;
}
GpsControllerMessage* GpsControllerMessage::createMessage(GBL::ChannelId_e fromChannelId, NmeaPacket const& packet) {
  ENB_TRACE_SCOPE(kLog, "fromChannelId = %d, packet = %p", static_cast<int>(fromChannelId), addressOf(&packet));
  GpsControllerMessage* message = create(__func__, fromChannelId, packet);
  trace.exit("message = %p", addressOf(message));
  return message;
}

GpsControllerMessage::MessageId_e GpsControllerMessage::getMessageId() const {
  ENB_TRACE_SCOPE(kLog);
  trace.exit("messageId = %u", static_cast<unsigned>(_messageId));
  return _messageId;
}

char const* GpsControllerMessage::pname() const {
  ENB_TRACE_SCOPE(kLog);
  // An id without a case keeps this text, so the result is never null and can go straight into the
  // handler's %s.
  char const* name = "Invalid Message";
  switch (_messageId) {
    case MSG_STARTUP: name = "MSG_STARTUP"; break;
    case MSG_TSIPPACKET: name = "MSG_TSIPPACKET"; break;
    case MSG_NMEAPACKET: name = "MSG_NMEAPACKET"; break;
    default: break;
  }
  trace.exit("%s", name);
  return name;
}

TsipPacket const* GpsControllerMessage::getTsipPacket() const {
  ENB_TRACE_SCOPE(kLog);
  // The id decides, not the pointer: asking a message of another kind for a TSIP packet gives an
  // alert and null. The pointer returned is only lent.
  if (_messageId != MSG_TSIPPACKET) {
    ENB_LOG_ALERT(kLog, "Invalid message decode");
    trace.exit("_tsipPacket = %p", addressOf(nullptr));
    return nullptr;
  }
  trace.exit("_tsipPacket = %p", addressOf(_tsipPacket));
  return _tsipPacket;
}

NmeaPacket const* GpsControllerMessage::getNmeaPacket() const {
  ENB_TRACE_SCOPE(kLog);
  if (_messageId != MSG_NMEAPACKET) {
    ENB_LOG_ALERT(kLog, "Invalid message decode");
    trace.exit("_nmeaPacket = %p", addressOf(nullptr));
    return nullptr;
  }
  trace.exit("_nmeaPacket = %p", addressOf(_nmeaPacket));
  return _nmeaPacket;
}

GBL::CmnResult postToChannel(const char* sender, GpsControllerMessage* message, const char* refusedLine) {
  // The null test must come first, as the id is read through the pointer. A message with an
  // invalid id still holds storage, hence the release below.
  if (message == nullptr || message->getMessageId() == GpsControllerMessage::MSG_INVALID) {
    ENB_LOG_ALERT_AS(sender, kLog, "Can't create Message");
    GBL::Message::destroyMessage(message);
    return GBL::RESULT_FAILURE;
  }
  // Once the channel has accepted the message it is no longer ours: gpsControllerHandler destroys
  // it, so it must not be touched after success. A refused one still belongs to this function.
  if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(message) != GBL::RESULT_SUCCESS) {
    if (refusedLine != nullptr)
      ENB_LOG_ALERT_AS(sender, kLog, "%s", refusedLine);
    GBL::Message::destroyMessage(message);
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult GpsControllerProd::gpsControllerStart() {
  ENB_LOG_ENTER(kLog, "void");
  // Success means only that MSG_STARTUP is queued. The port is opened later, when the channel's
  // handler runs start(), and that outcome goes to the environment module, not to this caller.
  // With no refused line given, a refused post shows here only in the result.
  GBL::CmnResult result = postToChannel(
      __func__, GpsControllerMessage::createMessage(GBL::ChannelId_gpsController, GpsControllerMessage::MSG_STARTUP),
      nullptr);
  ENB_LOG_EXIT(kLog, "result= %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult GpsControllerProd::gpsControllerStop() {
  ENB_LOG_ENTER(kLog, "void");
  auto* io = SysIo::IoInterface::get().getBase();
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  // The descriptor is tested first, so no driver call is made for a port that is not open; that
  // case counts as a failure. Listening ends before the close, so that the input callback is not
  // left registered on a closed descriptor.
  if (gpsFd < 0 || io->ioStopListenToInput(gpsFd) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "could not stop listener for gpsFd");
  } else if (io->ioClose(gpsFd) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "Could not close gpsFd");
  } else {
    // start() connects to the serial port only while this is -1, so without the reset a later
    // start would take the port as already open.
    gpsFd = -1;
    result = GBL::RESULT_SUCCESS;
  }
  // Runs whether or not the port was closed. Coming from a good state, it tells the environment,
  // stores the new state and marks the position as not yet available, so the next good fix is
  // stored however little the receiver has moved. If the state was already unknown, only writes
  // still owed to the datastore are made.
  setPpsStateAndLocation(GBL::DsOrvantaEnbInternal_pps_state_unknown, 0, 0, 0,
                         GBL::DsOrvantaInternalTypes_sas_height_type_invalid);
  ENB_LOG_EXIT(kLog, "result= %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace GpsController
