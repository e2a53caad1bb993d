// NMEA sentences: checksum test, GGA (fix, position, altitude) and RMC (clock).

#include <cstdlib>
#include <cstring>

#include "application/gpsController/GpsController.h"
#include "application/gpsController/module/GpsInternal.h"
#include "framework/system/string/SysString.h"

namespace GpsController {

namespace {

char lastFix = '0';

constexpr std::size_t kMaxFields = 20;

// The sentence's fields between "$" and "*", split at the commas (in a private copy).
struct Fields {
  char text[kNmeaSentenceMax + 1];
  char const* field[kMaxFields];
  std::size_t count = 0;
};

void split(NmeaPacket const& packet, Fields& out) {
  std::size_t length = 0;
  while (length < kNmeaSentenceMax && length + 1 < packet.length && packet.data[length] != '*' &&
         packet.data[length] != '\0') {
    out.text[length] = packet.data[length];
    ++length;
  }
  out.text[length] = '\0';
  out.count = 0;
  char* cursor = out.text;
  while (out.count < kMaxFields) {
    out.field[out.count++] = cursor;
    char* comma = std::strchr(cursor, ',');
    if (comma == nullptr) break;
    *comma = '\0';
    cursor = comma + 1;
  }
}

// "$" + two-letter talker + the sentence type, whatever the talker ($GP, $GN, $GL, $GA...); the
// type is compared by the string service over its three characters.
bool isType(NmeaPacket const& packet, char const* type) {
  return packet.length > 7 && packet.data[0] == '$' &&
         String::StringInterface::get().getBase()->stringCompare(packet.data + 3, type, 3) == GBL::RESULT_SUCCESS &&
         packet.data[6] == ',';
}

// GGA fix quality (NMEA 0183): 0 invalid, 1 GPS (SPS), 2 differential, 3 PPS (precise
// service), 4 RTK fixed, 5 RTK float, 6 estimated (dead reckoning), 7 manual input,
// 8 simulation. 1 to 5 are positions solved from satellite signals, so the receiver's 1PPS is
// disciplined: a fix. 6 to 8 are no solution from the sky (extrapolated, typed in or
// simulated) and give no timing reference: no fix, like 0 and any unknown character.
struct FixQuality {
  char quality;
  char const* line;  // logged when the fix kind changes
};
constexpr FixQuality kFixes[] = {{'1', "MNEA reported GPS fix"},
                                 {'2', "MNEA reported Differential GPS fix"},
                                 {'3', "MNEA reported GPS fix"},
                                 {'4', "MNEA reported GPS fix"},
                                 {'5', "MNEA reported GPS fix"}};

FixQuality const* fixOf(char quality) {
  for (FixQuality const& f : kFixes) {
    if (f.quality == quality) return &f;
  }
  return nullptr;
}

// The GGA fix quality as PPS state, reported with the location; the change of fix kind
// logged. The height type is `amsl` but for a sentence without position (`invalid`).
void setGpsFixAndLocation(char quality, std::int32_t latitude, std::int32_t longitude, std::int32_t height,
                          GBL::DsOrvantaInternalTypes_sas_height_type_e heightType =
                              GBL::DsOrvantaInternalTypes_sas_height_type_amsl) {
  ENB_LOG_ENTER(kLog, "fix = %c, latitude = %d, longitude = %d, height = %d", quality, latitude, longitude, height);
  FixQuality const* fix = fixOf(quality);
  char kind = fix != nullptr ? quality : '0';
  if (kind != lastFix) ENB_LOG_WARN(kLog, "%s", fix != nullptr ? fix->line : "MNEA reported fix not available");
  lastFix = kind;
  setPpsStateAndLocation(fix != nullptr ? GBL::DsOrvantaEnbInternal_pps_state_pps_good
                                        : GBL::DsOrvantaEnbInternal_pps_state_pps_bad,
                         latitude, longitude, height, heightType);
  ENB_LOG_EXIT(kLog, "void");
}

// A GGA sentence that cannot be used (the reason logged before): the common alert, a line of
// the GGA handler.
void refuseGga() {
  ENB_LOG_ALERT_AS("responseGGAHandler", kLog, "something went wrong during parsing");
}

void responseGGAHandler(NmeaPacket const& packet) {
  ENB_TRACE_SCOPE(kLog, "packet = %p", static_cast<void const*>(&packet));
  Fields f;
  split(packet, f);
  if (f.count < 13) {
    ENB_LOG_WARN(kLog, "RECEIVED an incomplete GGA packet");
    ENB_LOG_ALERT(kLog, "something went wrong during parsing");
    return;
  }
  // A receiver without a fix leaves the position fields empty: that is a lost fix (PPS
  // bad), not a malformed sentence, or the cell would stay ready for broadcast without
  // its timing reference.
  bool noFix = fixOf(f.field[6][0]) == nullptr;
  if (noFix && f.field[2][0] == '\0' && f.field[3][0] == '\0') {
    setGpsFixAndLocation(f.field[6][0], 0, 0, 0, GBL::DsOrvantaInternalTypes_sas_height_type_invalid);
    return;
  }
  char north = f.field[3][0];
  char east = f.field[5][0];
  if (north != 'N' && north != 'S') {
    ENB_LOG_ERROR(kLog, "invalid latitude place not N/S");
    return refuseGga();
  }
  if (east != 'E' && east != 'W') {
    ENB_LOG_ERROR(kLog, "invalid longitude place not E/W");
    return refuseGga();
  }
  // A position is refused whole: a field without its decimal point, minutes of 60 or more,
  // or beyond 90 degrees of latitude or 180 of longitude is no place on Earth.
  std::int32_t latitude = 0;
  std::int32_t longitude = 0;
  if (!parseNmeaCoordinate(f.field[2], 90, latitude)) {
    ENB_LOG_ERROR(kLog, "latitude '%.16s' is no coordinate", f.field[2]);
    return refuseGga();
  }
  if (!parseNmeaCoordinate(f.field[4], 180, longitude)) {
    ENB_LOG_ERROR(kLog, "longitude '%.16s' is no coordinate", f.field[4]);
    return refuseGga();
  }
  if (north == 'S') latitude = -latitude;
  if (east == 'W') longitude = -longitude;
  char fix = f.field[6][0];
  // A decimal number that stops at its "." (".5" holds no number); the number read stays when
  // it does not.
  std::int64_t height = 0;
  if (f.field[9][0] == '.' ||
      String::StringInterface::get().getBase()->stringToInt64(f.field[9], 10, &height, '.') != GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(kLog, "could not parse height");
  }
  if (f.field[10][0] != 'M') {
    ENB_LOG_ALERT(kLog, "we don't yet support retarded units");
    ENB_LOG_ALERT(kLog, "something went wrong during parsing");
    return;
  }
  setGpsFixAndLocation(fix, latitude, longitude, static_cast<std::int32_t>(height));
}

// The clock's fields from the first six characters of RMC's time (hhmmss) and date
// (ddmmyy) texts; a piece that is no two-digit number gives 255 (refused by the clock).
void cnvTimeStringToUtc(char const* timeString, char const* dateString, SysUtil::sysutilTime& utc) {
  ENB_LOG_ENTER(kLog, "timeString = %s, dateString = %s", timeString, dateString);
  auto two = [](char const* p) {
    bool digits = p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9';
    return digits ? (p[0] - '0') * 10 + (p[1] - '0') : 255;
  };
  utc = SysUtil::sysutilTime{};
  utc.hour = static_cast<std::uint8_t>(two(timeString));
  utc.minute = static_cast<std::uint8_t>(two(timeString + 2));
  utc.second = static_cast<std::uint8_t>(two(timeString + 4));
  utc.day = static_cast<std::uint8_t>(two(dateString));
  utc.month = static_cast<std::uint8_t>(two(dateString + 2));
  // Two-digit years as POSIX strptime's %y reads them: 69-99 are 1969-1999, 00-68 are
  // 2000-2068. A receiver hit by the week roll-over that reports "99" then gives 1999, below
  // the clock's floor, instead of 2099.
  int yy = two(dateString + 4);
  utc.year = static_cast<std::uint16_t>(yy >= 69 && yy <= 99 ? 1900 + yy : 2000 + yy);
  ENB_LOG_EXIT(kLog, "void");
}

void responseRMCHandler(NmeaPacket const& packet) {
  ENB_TRACE_SCOPE(kLog, "packet = %p", static_cast<void const*>(&packet));
  if (getPpsState() != GBL::DsOrvantaEnbInternal_pps_state_pps_good) return;
  Fields f;
  split(packet, f);
  char const* time = f.count > 1 ? f.field[1] : "";
  char const* date = f.count > 9 ? f.field[9] : "";
  if (std::strlen(time) < 6 || std::strlen(date) < 6) {
    setPpsStateAndLocation(GBL::DsOrvantaEnbInternal_pps_state_pps_bad, 0, 0, 0,
                           GBL::DsOrvantaInternalTypes_sas_height_type_invalid);
    return;
  }
  if (!setTime) return;
  // RMC field 2 is the receiver's own verdict: "A" data valid, "V" navigation receiver
  // warning. A receiver that says its data is void is not trusted with the clock.
  if (f.count <= 2 || std::strcmp(f.field[2], "A") != 0) {
    ENB_LOG_NOTICE(kLog, "RMC status is not valid (A), clock not set");
    return;
  }
  // Both texts cut to their first six characters (fractions of a second dropped).
  char timeText[7] = {};
  char dateText[7] = {};
  std::memcpy(timeText, time, 6);
  std::memcpy(dateText, date, 6);
  SysUtil::sysutilTime utc{};
  cnvTimeStringToUtc(timeText, dateText, utc);
  ENB_LOG_WARN(kLog, "time found %d:%d:%d", utc.hour, utc.minute, utc.second);
  if (!setClockFromUtc(utc)) return;
  setTime = false;
  ENB_LOG_WARN(kLog, "time set %d:%d:%d", utc.hour, utc.minute, utc.second);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The exit trace of the checksum test, with its result.
std::uint32_t crcResult(char const* function, std::uint32_t result) {
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "%u", result);
  return result;
}

}  // namespace

std::uint32_t calculateNmeaCRC(unsigned char const* sentence, unsigned short length) {
  ENB_LOG_ENTER(kLog, "sentence = %p, length = %u", static_cast<void const*>(sentence), static_cast<unsigned>(length));
  if (sentence == nullptr || length < 6 || length > kNmeaSentenceMax + 1) {
    ENB_LOG_NOTICE(kLog, "bad NMEA packet length");
    return crcResult(__func__, 1);
  }
  if (sentence[0] != '$' || sentence[length - 6] != '*' || sentence[length - 3] != '\r' ||
      sentence[length - 2] != '\n') {
    ENB_LOG_NOTICE(kLog, "bad NMEA packet received");
    return crcResult(__func__, 1);
  }
  unsigned computed = 0;
  unsigned short star = 1;
  for (; star < length && sentence[star] != '*'; ++star) computed ^= sentence[star];
  int high = hexValue(static_cast<char>(sentence[star + 1]));
  int low = hexValue(static_cast<char>(sentence[star + 2]));
  if (star != length - 6 || high < 0 || low < 0) {
    ENB_LOG_ERROR(kLog, "failed to convert checksum string to uint");
    return crcResult(__func__, 1);
  }
  if (static_cast<unsigned>(high * 16 + low) != computed) {
    ENB_LOG_NOTICE(kLog, "NMEA checksum mismatch");
    return crcResult(__func__, 1);
  }
  return crcResult(__func__, 0);
}

bool parseNmeaCoordinate(char const* field, int maxDegrees, std::int32_t& microDegrees) {
  // ddmm.f (latitude) or dddmm.f (longitude): whole = degrees * 100 + minutes, then the
  // fraction of a minute; nothing else in the field.
  if (field == nullptr || *field < '0' || *field > '9') return false;
  std::int64_t whole = 0;  // a decimal number that stops at its "."
  if (String::StringInterface::get().getBase()->stringToInt64(field, 10, &whole, '.') != GBL::RESULT_SUCCESS) return false;
  const char* end = std::strchr(field, '.');
  long long degrees = whole / 100;
  long long minutes = whole % 100;
  // The fraction of a minute in millionths, scaled by its own number of digits (at most six
  // are significant).
  long long fractionMicro = 0;
  long long scale = 100000;
  char const* p = end + 1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    fractionMicro += (*p - '0') * scale;
    scale /= 10;
  }
  if (*p != '\0' || minutes >= 60 || degrees > maxDegrees) return false;
  long long micro = degrees * 1000000LL + (minutes * 1000000LL + fractionMicro) / 60;
  if (micro > maxDegrees * 1000000LL) return false;
  microDegrees = static_cast<std::int32_t>(micro);
  return true;
}

std::int32_t convertNmeaCoordinateToDegreesFixedPoint(char const* field) {
  ENB_LOG_ENTER(kLog, "field = %p", static_cast<void const*>(field));
  std::int32_t micro = 0;
  if (!parseNmeaCoordinate(field, 180, micro)) micro = 0;
  ENB_LOG_EXIT(kLog, "%d", micro);
  return micro;
}

void fullNmeaPacketHandler(NmeaPacket const& packet) {
  ENB_LOG_ENTER(kLog, "packet = %p", static_cast<void const*>(&packet));
  if (isType(packet, "GGA")) {
    responseGGAHandler(packet);
  } else if (isType(packet, "RMC")) {
    responseRMCHandler(packet);
  } else {
    ENB_LOG_NOTICE(kLog, "unknown packet found");
  }
  ENB_LOG_EXIT(kLog, "void");
}

void resetNmeaState() { lastFix = '0'; }

}  // namespace GpsController
