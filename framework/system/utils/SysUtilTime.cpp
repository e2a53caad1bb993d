// System utility service: the object itself, calendar time and random numbers.
#include <atomic>
#include <cstdlib>
#include <ctime>

#include "framework/common/LoggingUtils.h"
#include "framework/system/utils/SysUtil.h"
#include "framework/system/utils/SysUtilInternal.h"

namespace SysUtil {
namespace {

// Set once rnd() has seeded the process-wide generator.
std::atomic<std::uint8_t> seeded{0};

}  // namespace

SysUtilProd::SysUtilProd() { seeded.store(0); }

std::uint32_t SysUtilProd::rnd() {
  ENB_LOG_ENTER(kLogId, "void");
  std::uint8_t expected = 0;
  if (seeded.load(std::memory_order_acquire) == 0 && seeded.compare_exchange_strong(expected, 1)) {
    std::srand(static_cast<unsigned>(static_cast<std::uint64_t>(std::time(nullptr)) & 0xffffffffu));
  }
  const auto value = static_cast<std::uint32_t>(std::rand());
  ENB_LOG_EXIT(kLogId, "rnd = %u", value);
  return value;
}

std::time_t SysUtilProd::sysTime() {
  ENB_LOG_ENTER(kLogId, "void");
  const std::time_t seconds = std::time(nullptr);
  ENB_LOG_EXIT(kLogId, "seconds = %li", static_cast<long>(seconds));
  return seconds;
}

void SysUtilProd::cnvLocalTime(sysutilTime& timeStr, std::time_t timeVal) {
  ENB_LOG_ENTER(kLogId, "timeStr = %p, timeVal = %li", static_cast<void*>(&timeStr), static_cast<long>(timeVal));
  std::tm local{};
  if (localtime_r(&timeVal, &local) != nullptr) {
    timeStr.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    timeStr.month = static_cast<std::uint8_t>(local.tm_mon + 1);
    timeStr.day = static_cast<std::uint8_t>(local.tm_mday);
    timeStr.hour = static_cast<std::uint8_t>(local.tm_hour);
    timeStr.minute = static_cast<std::uint8_t>(local.tm_min);
    timeStr.second = static_cast<std::uint8_t>(local.tm_sec);
  }
  ENB_LOG_EXIT(kLogId, "void");
}

std::uint32_t SysUtilProd::cnvStructToEpoch(const sysutilTime& timeStr, std::time_t& timeVal) {
  ENB_LOG_ENTER(kLogId, "timeStr = %p", static_cast<const void*>(&timeStr));
  std::tm broken{};
  broken.tm_year = timeStr.year - 1900;
  broken.tm_mon = timeStr.month - 1;
  broken.tm_mday = timeStr.day;
  broken.tm_hour = timeStr.hour;
  broken.tm_min = timeStr.minute;
  broken.tm_sec = timeStr.second;
  // The record carries no daylight-saving flag: let the zone's rules for that date decide,
  // so that a summer time converts to the instant it names.
  broken.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&broken);
  if (seconds < 0) {
    ENB_LOG_ALERT(kLogId, "could not convert sysutilTime to epoch");
    return 1;
  }
  timeVal = seconds;
  return 0;
}

std::uint32_t SysUtilProd::sysSetTime(const sysutilTime& timeStr) {
  ENB_LOG_ENTER(kLogId, "timeStr = %p", static_cast<const void*>(&timeStr));
  std::uint32_t result = 1;
  std::time_t seconds = 0;
  if (cnvStructToEpoch(timeStr, seconds) != 0) {
    ENB_LOG_ALERT(kLogId, "could not convert sysutilTime to epoch");
  } else {
    ENB_LOG_NOTICE(kLogId, "setting sysTime to %u:%u:%u", static_cast<unsigned>(timeStr.hour),
                   static_cast<unsigned>(timeStr.minute), static_cast<unsigned>(timeStr.second));
    if (setRealtimeClock(seconds) == -1) {
      ENB_LOG_ALERT(kLogId, "could not set system time");
    } else {
      result = 0;
    }
  }
  ENB_LOG_EXIT(kLogId, "returncode = %u", result);
  return result;
}

int SysUtilProd::setRealtimeClock(std::time_t seconds) {
  const timespec when{seconds, 0};
  return clock_settime(CLOCK_REALTIME, &when);
}

}  // namespace SysUtil
