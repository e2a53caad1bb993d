// TSIP packets: the UTC-mode command, primary timing 8F-AB (clock) and supplemental timing
// 8F-AC (PPS state and position).

#include <cstring>

#include "application/gpsController/GpsController.h"
#include "application/gpsController/module/GpsInternal.h"
#include "framework/common/CommonTypes.h"

namespace GpsController {

namespace {

constexpr double kRadiansToMicroDegrees = 57295779.5;

// A big-endian IEEE 754 double at `offset` of the packet.
double doubleAt(TsipPacket const& packet, std::size_t offset) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits = (bits << 8) | packet.data[offset + i];
  double value;
  GBL::cmnMemCopy(&value, &bits, sizeof value);
  return value;
}

// Altitudes within this many metres of sea level, either way, are positions on or above
// Earth (the deepest land is 430 m below sea level, aircraft fly below 20 km).
constexpr double kAltitudeLimit = 100000.0;

// A finite value within -limit..limit (false for NaN).
bool inside(double value, double limit) { return value >= -limit && value <= limit; }

void response8FABPacketHandler(TsipPacket const& packet) {
  ENB_TRACE_SCOPE(kLog, "packet = %p", static_cast<void const*>(&packet));
  if (packet.length != 18) {
    ENB_LOG_INFO(kLog, "packet 8FAB with wrong size");
    return;
  }
  std::uint8_t flags = packet.data[10];
  if ((flags & 0x04) != 0) {
    ENB_LOG_INFO(kLog, "Time is NOT set!\n");
    return;
  }
  ENB_LOG_INFO(kLog, "bitfield %u == 0x03 (%u)\n", flags, 3u);
  if (flags != 0x03) {
    ENB_LOG_NOTICE(kLog, "gps module not in UTC mode offset= ?????? timeflag= %02x", flags);
    return;
  }
  SysUtil::sysutilTime utc{};
  utc.second = packet.data[11];
  utc.minute = packet.data[12];
  utc.hour = packet.data[13];
  utc.day = packet.data[14];
  utc.month = packet.data[15];
  utc.year = static_cast<std::uint16_t>(packet.data[16] << 8 | packet.data[17]);
  if (setTime) {
    ENB_LOG_NOTICE(kLog, "time found %d:%d:%d", utc.hour, utc.minute, utc.second);
    if (setClockFromUtc(utc)) {
      setTime = false;
      ENB_LOG_NOTICE(kLog, "time set %d:%d:%d", utc.hour, utc.minute, utc.second);
    }
  }
  ENB_LOG_DEBUG(kLog, "Time is %d:%d:%d", utc.hour, utc.minute, utc.second);
}

void response8FACPacketHandler(TsipPacket const& packet) {
  ENB_TRACE_SCOPE(kLog, "packet = %p", static_cast<void const*>(&packet));
  if (packet.length != 69) {
    ENB_LOG_INFO(kLog, "packet 8FAC with wrong size");
    return;
  }
  if (packet.data[15] != 0) {
    setPpsStateAndLocation(GBL::DsOrvantaEnbInternal_pps_state_pps_bad, 0, 0, 0,
                           GBL::DsOrvantaInternalTypes_sas_height_type_invalid);
    return;
  }
  double latitude = doubleAt(packet, 37) * kRadiansToMicroDegrees;
  double longitude = doubleAt(packet, 45) * kRadiansToMicroDegrees;
  double altitude = doubleAt(packet, 53);
  // A receiver without a position sends NaN (or garbage): that is no place to store, and
  // the PPS verdict of a packet whose position is void is not taken either.
  if (!inside(latitude, 90e6) || !inside(longitude, 180e6) || !inside(altitude, kAltitudeLimit)) {
    ENB_LOG_NOTICE(kLog, "packet 8FAC without a valid position, dropped");
    return;
  }
  auto toInt = [](double v) {  // cut toward zero, kept inside 32 bits
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return static_cast<int>(v);
  };
  setPpsStateAndLocation(GBL::DsOrvantaEnbInternal_pps_state_pps_good, toInt(latitude), toInt(longitude),
                         toInt(altitude), GBL::DsOrvantaInternalTypes_sas_height_type_amsl);
}

// The 0x8F packets by subcode; a packet of the id alone has none and is no known one.
void response8FPacketHandler(TsipPacket const& packet) {
  ENB_LOG_ENTER(kLog, "packet = %p", static_cast<void const*>(&packet));
  const int subcode = packet.length >= 2 ? packet.data[1] : -1;
  if (subcode == 0xAB) {
    response8FABPacketHandler(packet);
  } else if (subcode == 0xAC) {
    response8FACPacketHandler(packet);
  } else {
    ENB_LOG_NOTICE(kLog, "unknown 8F packet found");
  }
  ENB_LOG_EXIT(kLog, "void");
}

}  // namespace

void generate8EPacket(TsipPacket& packet) {
  ENB_LOG_ENTER(kLog, "packet = %p", static_cast<void const*>(&packet));
  packet.data[0] = 0x8E;
  packet.data[1] = 0xA2;
  packet.data[2] = 0x03;
  packet.length = 3;
  ENB_LOG_EXIT(kLog, "void");
}

void fullTsipPacketHandler(TsipPacket const& packet) {
  ENB_LOG_ENTER(kLog, "packet = %p", static_cast<void const*>(&packet));
  if (packet.length >= 1 && packet.data[0] == 0x8F) {
    response8FPacketHandler(packet);
  } else {
    ENB_LOG_NOTICE(kLog, "unknown packet found");
  }
  ENB_LOG_EXIT(kLog, "void");
}

}  // namespace GpsController
