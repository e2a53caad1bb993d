// GPS controller module on channel 27: the start logic, the serial port, the PPS state and
// the position.

#include <termios.h>

#include <cstdlib>
#include <ctime>

#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGPSData.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRuntimeStatus.h"
#include "application/environment/Environment.h"
#include "application/gpsController/GpsController.h"
#include "application/gpsController/module/GpsInternal.h"
#include "application/platform/Platform.h"
#include "framework/distributeddata/RedisClient.h"

namespace GpsController {

int gpsFd = -1;
bool setTime = true;

namespace {

// The operation whose lines the stores of a PPS state change are.
constexpr char const* kStateChange = "setPpsStateAndLocation";

GBL::DsOrvantaEnbInternal_pps_state_e ppsState = GBL::DsOrvantaEnbInternal_pps_state_unknown;
// The position last stored together with a good PPS state.
struct StoredPosition {
  bool valid = false;
  int latitude = 0;
  int longitude = 0;
  int height = 0;
} storedPosition;

// Whether the datastore holds the PPS state and position last given. A write that fails (the
// datastore unreachable) leaves it behind, and so does the datastore's return from an outage
// (a restarted server holds what it had saved, not what was written since): then both are
// written again with the latest values at the next report (the receiver reports every
// second), until a write succeeds.
bool ppsStateStored = true;    // nothing is owed before the first change
bool coordinateStored = true;
std::uint64_t recoveriesSeen = 0;

void noteDatastoreRecoveries() {
  const std::uint64_t now = DistributedData::RedisClientImplementation::outageRecoveries();
  if (now == recoveriesSeen) return;
  recoveriesSeen = now;
  ppsStateStored = false;
  coordinateStored = false;
}

void storePpsState(GBL::DsOrvantaEnbInternal_pps_state_e state) {
  unsigned int cellId = 0;
  ppsStateStored =
      GBL::cmnGetDefaultCellId(cellId) == 0 &&
      DatastoreGen::DDOrvantaEnbRuntimeStatusInterface::get().getBase()->setGpsState(state, cellId, nullptr) ==
          GBL::RESULT_SUCCESS;
  if (ppsStateStored) {
    ENB_LOG_INFO_AS(kStateChange, kLog, "Successfully stored gpsState = %d", static_cast<int>(state));
  }
}

Environment::EnvironmentGPSMessageBase* environment() {
  return Environment::EnvironmentGPSMessageInterface::get().getBase();
}
SysIo::IoBase* io() { return SysIo::IoInterface::get().getBase(); }

void storeCoordinate(GBL::DsOrvantaEnbInternal_pps_state_e state, int latitude, int longitude, int height,
                     GBL::DsOrvantaInternalTypes_sas_height_type_e heightType) {
  GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate record{};
  record.status = state == GBL::DsOrvantaEnbInternal_pps_state_pps_good ? GBL::DsOrvantaGnss_location_status_available
                                                                         : GBL::DsOrvantaGnss_location_status_not_yet_available;
  record.latitude = latitude;
  record.longitude = longitude;
  record.altitude = height;
  record.altitudeType = heightType;
  coordinateStored = DatastoreGen::DDOrvantaEnbGPSDataInterface::get().getBase()->setGpsCoordinate(record, nullptr) ==
                     GBL::RESULT_SUCCESS;
  if (!coordinateStored) {
    ENB_LOG_ERROR_AS(kStateChange, kLog, "Could not store GPS coordinates");
  }
  storedPosition = {state == GBL::DsOrvantaEnbInternal_pps_state_pps_good, latitude, longitude, height};
}

bool movedSignificantly(int latitude, int longitude, int height) {
  return !storedPosition.valid || std::abs(latitude - storedPosition.latitude) > kSignificantMicroDegrees ||
         std::abs(longitude - storedPosition.longitude) > kSignificantMicroDegrees ||
         std::abs(height - storedPosition.height) > kSignificantMetres;
}

// The status update of the operation `function` (start, abortGpsStartup or the state change).
void updateEnvironment(char const* function, GBL::DsOrvantaEnbInternal_pps_state_e state) {
  if (environment()->sendGpsStatusUpdate(GBL::ChannelId_gpsController, state) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT_AS(function, kLog, "could not update pps state to the environment module");
  }
}

void resetToUnknown() {
  setPpsStateAndLocation(GBL::DsOrvantaEnbInternal_pps_state_unknown, 0, 0, 0,
                         GBL::DsOrvantaInternalTypes_sas_height_type_invalid);
}

// The answer to a start that cannot go ahead.
void abortGpsStartup() {
  if (environment()->sendGpsStartRsp(GBL::ChannelId_gpsController) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "could not send start rsp to environment");
  } else {
    updateEnvironment(__func__, GBL::DsOrvantaEnbInternal_pps_state_unknown);
  }
  resetToUnknown();
}

// The I/O driver leaves echo, output processing and line-control bytes as it found them; a
// receiver port must carry bytes unchanged both ways (no echo of what the receiver sends,
// no CR LF for a 0x0A inside a TSIP frame).
bool makeRaw(int fd) {
  termios record{};
  if (::tcgetattr(fd, &record) != 0) return false;
  record.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  record.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  record.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  record.c_cc[VMIN] = 1;
  record.c_cc[VTIME] = 0;
  return ::tcsetattr(fd, TCSANOW, &record) == 0;
}

// Closes the port of a connection that failed before it listened. The connection's own line
// says what failed; a refused close is the I/O driver's to tell.
void closePort() {
  (void)io()->ioClose(gpsFd);
  gpsFd = -1;
}

GBL::CmnResult gpsModuleStartUpConfigure() {
  TsipPacket command{};
  generate8EPacket(command);
  GBL::SysIoData frame{};
  frameTsipPacket(command, gpsFd, frame);
  if (io()->ioWrite(frame) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "failed to send 8E packet to gps module");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult connectToSerialPort() {
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  Platform::gpsConfig config{};
  if (Platform::PlatformInterface::get().getGpsConfiguration(config) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "Failed to get platform specific configuration");
  } else if (io()->ioDriverStart() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "could not start io driver");
  } else if ((gpsFd = io()->ioOpen(config.device, GBL::SysIo_RDWR)) < 0) {
    gpsFd = -1;
    ENB_LOG_ALERT(kLog, "can not open gps serial port");
  } else if (io()->ioSetSerialOptions(gpsFd, config.serialOptions) != GBL::RESULT_SUCCESS || !makeRaw(gpsFd)) {
    ENB_LOG_ALERT(kLog, "could not set the serial port options");
    closePort();
  } else if (config.protocol != Platform::kGpsProtocolTsip && config.protocol != Platform::kGpsProtocolNmea) {
    ENB_LOG_ALERT(kLog, "GPS protocol not supported");
    closePort();
  } else if (io()->ioListenToInput(gpsFd, config.protocol == Platform::kGpsProtocolTsip ? gpsInputCallbackTsip
                                                                                       : gpsInputCallbackNmea) !=
             GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "Could not register gpsFd as listener");
    closePort();
  } else if (config.protocol == Platform::kGpsProtocolTsip && gpsModuleStartUpConfigure() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "gpsModuleStartUpConfigure failed");
  } else if (environment()->sendGpsStartRsp(GBL::ChannelId_gpsController) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "could not send start rsp");
  } else {
    result = GBL::RESULT_SUCCESS;
  }
  resetToUnknown();
  return result;
}

void start() {
  Platform::gpsConfig config{};
  GBL::_DsOrvantaEnb_RuntimeState_State runtime{};
  unsigned int cellId = 0;
  if (GBL::cmnGetDefaultCellId(cellId) != 0) {
    // Without a cell there is no runtime state to read: answer the environment, which
    // would otherwise wait for this start for ever.
    ENB_LOG_ALERT(kLog, "Failed to get default cell id");
    abortGpsStartup();
  } else if (Platform::PlatformInterface::get().getGpsConfiguration(config) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "Failed to get platform specific configuration");
    abortGpsStartup();
  } else if (config.protocol != Platform::kGpsProtocolTsip && config.protocol != Platform::kGpsProtocolNmea) {
    ENB_LOG_ALERT(kLog, "Application does not have support for GPS protocol %u", config.protocol);
    abortGpsStartup();
  } else if (DatastoreGen::DDOrvantaEnbRuntimeStatusInterface::get().getBase()->getRuntimeState(runtime, cellId,
                                                                                                 nullptr) !=
             GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "getRuntimeState failed");
    abortGpsStartup();
  } else if (!runtime.goodOnePpsRequired) {
    if (environment()->sendGpsStartRsp(GBL::ChannelId_gpsController) != GBL::RESULT_SUCCESS) {
      ENB_LOG_ALERT(kLog, "could not send start rsp to environment");
    } else {
      updateEnvironment(__func__, GBL::DsOrvantaEnbInternal_pps_state_pps_good);
      setPpsStateAndLocation(GBL::DsOrvantaEnbInternal_pps_state_pps_good, 0, 0, 0,
                             GBL::DsOrvantaInternalTypes_sas_height_type_invalid);
    }
  } else if (gpsFd != -1) {
    if (environment()->sendGpsStartRsp(GBL::ChannelId_gpsController) != GBL::RESULT_SUCCESS) {
      ENB_LOG_ALERT(kLog, "could not send start rsp");
    } else {
      updateEnvironment(__func__, ppsState);
    }
    setPpsStateAndLocation(GBL::DsOrvantaEnbInternal_pps_state_pps_bad, 0, 0, 0,
                           GBL::DsOrvantaInternalTypes_sas_height_type_invalid);
  } else if (connectToSerialPort() != GBL::RESULT_SUCCESS) {
    abortGpsStartup();
  }
  setTime = true;
}

}  // namespace

GBL::DsOrvantaEnbInternal_pps_state_e getPpsState() { return ppsState; }

void setPpsStateAndLocation(GBL::DsOrvantaEnbInternal_pps_state_e state, int latitude, int longitude, int height,
                            GBL::DsOrvantaInternalTypes_sas_height_type_e heightType) {
  ENB_LOG_ENTER(kLog, "state = %u, latitude = %d, longitude = %d, height = %d, heightType = %u",
                static_cast<unsigned>(state), latitude, longitude, height, static_cast<unsigned>(heightType));
  noteDatastoreRecoveries();
  if (state == ppsState) {
    if (!ppsStateStored) storePpsState(state);
    // The first fix may come during the receiver's self-survey: keep the stored position
    // current while the fix holds.
    const bool moved =
        state == GBL::DsOrvantaEnbInternal_pps_state_pps_good && movedSignificantly(latitude, longitude, height);
    if (moved) ENB_LOG_INFO(kLog, "position moved to %d, %d, %d", latitude, longitude, height);
    if (moved || !coordinateStored) storeCoordinate(state, latitude, longitude, height, heightType);
    ENB_LOG_EXIT(kLog, "void");
    return;
  }
  ENB_LOG_WARN(kLog, "PPS state change current state= %d", static_cast<int>(state));
  updateEnvironment(__func__, state);
  storePpsState(state);
  storeCoordinate(state, latitude, longitude, height, heightType);
  ppsState = state;
  ENB_LOG_EXIT(kLog, "void");
}

bool setClockFromUtc(SysUtil::sysutilTime const& utc) {
  std::tm fields{};
  fields.tm_year = utc.year - 1900;
  fields.tm_mon = utc.month - 1;
  fields.tm_mday = utc.day;
  fields.tm_hour = utc.hour;
  fields.tm_min = utc.minute;
  fields.tm_sec = utc.second;
  // A second of 60 is refused: at 23:59 (a leap second) the system's clock has no time for it,
  // and at any other minute it is no time at all (timegm would take 12:30:60 as 12:31:00). The
  // receiver's report a second later sets the clock.
  bool inRange = utc.year >= kClockFloorYear && utc.year <= kClockCeilingYear && utc.month >= 1 && utc.month <= 12 && utc.day >= 1 && utc.day <= 31 &&
                 utc.hour <= 23 && utc.minute <= 59 && utc.second <= 59;
  std::time_t epoch = inRange ? ::timegm(&fields) : static_cast<std::time_t>(-1);
  if (epoch == static_cast<std::time_t>(-1) || fields.tm_mday != utc.day) {
    ENB_LOG_WARN(kLog, "receiver time %u-%u-%u %u:%u:%u is no valid UTC time", utc.year, utc.month, utc.day,
                 utc.hour, utc.minute, utc.second);
    return false;
  }
  auto* sys = SysUtil::SysUtilInterface::get().getBase();
  SysUtil::sysutilTime local{};
  sys->cnvLocalTime(local, epoch);
  sys->sysSetTime(local);
  return true;
}

void gpsControllerInit(GBL::ChannelId_e channelId) {
  ENB_LOG_ENTER(kLog, "%u", static_cast<unsigned>(channelId));
  ENB_LOG_EXIT(kLog, "void");
}

// The receiver's port goes with the channel: its reports would otherwise go on being posted
// to a reactor that has stopped, each refused with an error and an alert until the program
// ends. Nothing is stored: the program is stopping, not the receiver.
void gpsControllerCleanup(GBL::ChannelId_e channelId) {
  ENB_LOG_ENTER(kLog, "%u", static_cast<unsigned>(channelId));
  if (gpsFd >= 0) {
    (void)io()->ioStopListenToInput(gpsFd);
    (void)io()->ioClose(gpsFd);
    gpsFd = -1;
  }
  ENB_LOG_EXIT(kLog, "void");
}

void gpsControllerHandler(GBL::Message* msg) {
  ENB_LOG_ENTER(kLog, "msg = %p", static_cast<void*>(msg));
  if (msg == nullptr) {
    ENB_LOG_EXIT(kLog, "void");
    return;
  }
  auto* message = dynamic_cast<GpsControllerMessage*>(msg);
  if (message != nullptr) {
    ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_RCV_MSG, "%s: %s",
            LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(msg->getFromChannelId()),
            message->pname());
    switch (message->getMessageId()) {
      case GpsControllerMessage::MSG_TSIPPACKET:
        if (TsipPacket const* packet = message->getTsipPacket()) {
          fullTsipPacketHandler(*packet);
        } else {
          ENB_LOG_ALERT(kLog, "received MSG_TSIPPACKET without data");
        }
        break;
      case GpsControllerMessage::MSG_NMEAPACKET:
        if (NmeaPacket const* packet = message->getNmeaPacket()) {
          fullNmeaPacketHandler(*packet);
        } else {
          ENB_LOG_ALERT(kLog, "received MSG_NMEAPACKET without data");
        }
        break;
      case GpsControllerMessage::MSG_STARTUP:
        start();
        break;
      default:
        break;
    }
  }
  GBL::Message::destroyMessage(msg);
  ENB_LOG_EXIT(kLog, "void");
}

void resetModuleState() {
  gpsFd = -1;
  setTime = true;
  ppsState = GBL::DsOrvantaEnbInternal_pps_state_unknown;
  storedPosition = StoredPosition{};
  resetFraming();
  resetNmeaState();
}

}  // namespace GpsController
