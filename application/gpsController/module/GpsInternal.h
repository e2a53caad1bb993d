#pragma once
// Shared inside the GPS controller module.

#include "application/gpsController/GpsController.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/utils/SysUtil.h"

namespace GpsController {

constexpr auto kLog = LoggingUtils::LOG_APPL_GPS;

// Posts a GPS controller message to channel 27 for the operation `sender` (its lines are
// written under that name). A null message or one without its payload (id 0): alert "Can't
// create Message"; a refused post: alert `refusedLine` (when not null). The message is
// released on failure. 0 when queued.
GBL::CmnResult postToChannel(const char* sender, GpsControllerMessage* message, const char* refusedLine);

// Sets the system clock from a UTC time (through SysUtil's sysSetTime, which takes local
// time). False, clock untouched (with a line), for fields that are no valid UTC date and
// time or a date outside kClockFloorYear..kClockCeilingYear.
bool setClockFromUtc(SysUtil::sysutilTime const& utc);

// The framing state of the serial input (I/O driver thread).
void resetFraming();
// The last reported NMEA fix kind.
void resetNmeaState();

}  // namespace GpsController
