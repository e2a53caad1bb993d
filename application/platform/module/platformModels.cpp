// The Q300, Q200 and Q500 board models.

#include <cstring>

#include "application/datastoreApplication/ddGenOrvantaEnbEEProm.h"
#include "application/platform/PlatformModels.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/string/SysString.h"
#include "framework/system/utils/SysUtil.h"

namespace {

// Answers the platform operations for three boards, largely by passing them on. The Q300 takes its
// identity from PlatformQ300Eeprom, while the Q200 builds its own from eth0's hardware address and
// two fixed texts and writes the datastore record itself. Both drive the same LED code, whose
// static state they share. The Q500 mostly reports success without acting. Uptime and reboot go to
// the common functions in namespace Platform for all three.
constexpr auto kLog = LoggingUtils::LOG_APPL_PLATFORM;

// The "%s" keeps a percent sign in the text from being read as a format. The null argument drops
// the written count, so callers judge by the result alone.
GBL::CmnResult writeText(char* buffer, unsigned long size, const char* text) {
  return String::StringInterface::get().stringWrite(buffer, size, nullptr, "%s", text);
}

}  // namespace

// ---- Q300 --------------------------------------------------------------------------------

namespace PlatformQ300 {

GBL::CmnResult PlatformQ300::getSerialNumber(char* buffer, unsigned long size) {
  if (PlatformQ300Eeprom::getSerialNumber(buffer, size) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Could not get serial number for the Q300 platform");
    return GBL::RESULT_FAILURE;
  }
  // The buffer is printed as text, so this line has to stay behind the failure check.
  ENB_LOG_INFO(kLog, "Successfully retrieved serialNumer <%s>", buffer);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult PlatformQ300::getHardwareVersion(char* buffer, unsigned long size) {
  if (PlatformQ300Eeprom::getHardwareVersion(buffer, size) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "failed to read hardware version");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult PlatformQ300::getProductClass(char* buffer, unsigned long size) {
  if (PlatformQ300Eeprom::getProductClass(buffer, size) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "failed to read product class");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

// Calls after the first success don't read the EEPROM again, since PlatformQ300Eeprom remembers
// it; after a failure the next call does.
GBL::CmnResult PlatformQ300::loadPlatformDataInDatastore() {
  if (PlatformQ300Eeprom::loadDataInDatastore() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "failed to load platform data in datastore");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult PlatformQ300::updateLedControllerState(Platform::Indicator_e indicator) {
  return PlatformQ300Leds::updateLedControllerState(indicator);
}
GBL::CmnResult PlatformQ300::updateLedPatterns() { return PlatformQ300Leds::updateLedPatterns(); }
GBL::CmnResult PlatformQ300::ledInit() { return PlatformQ300Leds::initialiseLeds(); }
GBL::CmnResult PlatformQ300::ledCleanup() { return PlatformQ300Leds::cleanupLeds(); }
GBL::CmnResult PlatformQ300::getGpsConfiguration(Platform::gpsConfig& config) {
  return PlatformQ300Gps::getGpsConfiguration(config);
}
// Passing __func__ makes the shared function's log lines carry this operation's name; true asks
// for the closing exit trace.
GBL::CmnResult PlatformQ300::reboot() { return Platform::platformReboot(__func__, true); }
GBL::CmnResult PlatformQ300::uptime(std::uint64_t& seconds) { return Platform::platformUptime(seconds); }

}  // namespace PlatformQ300

// ---- Q200 --------------------------------------------------------------------------------

namespace PlatformQ200 {

// The address is looked up on each call and nothing is cached. An address text of "001122334455"
// would give "ORV001122334455". A failed lookup returns before the caller's buffer is touched.
GBL::CmnResult PlatformQ200::getSerialNumber(char* buffer, unsigned long size) {
  char mac[32] = {};
  if (SysUtil::SysUtilInterface::get().getBase()->getMacAddress("eth0", mac, sizeof mac, false) != 0) {
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_INFO(kLog, "successfully read serial number '%s' from MAC address", mac);
  if (String::StringInterface::get().stringWrite(buffer, size, nullptr, "ORV%s", mac) != GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(kLog, "Could not read serial number from Mac address");
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_INFO(kLog, "Successfully retrieved serial number %s", buffer);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult PlatformQ200::getHardwareVersion(char* buffer, unsigned long size) {
  return writeText(buffer, size, "Q200");
}

// The text has to remain a decimal number, because loadPlatformDataInDatastore parses it back. It
// carries no padding, whereas the Q300 prints class 9 as "009".
GBL::CmnResult PlatformQ200::getProductClass(char* buffer, unsigned long size) { return writeText(buffer, size, "9"); }

// The steps form one else-if chain, so the first failure logs its own line, skips the rest and
// leaves result at failure. The record goes to the datastore only once its three fields are
// filled, and each call stores it again.
GBL::CmnResult PlatformQ200::loadPlatformDataInDatastore() {
  ENB_LOG_ENTER(kLog, "VOID");
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  char serial[65] = {};
  char version[65] = {};
  char productClass[65] = {};
  GBL::_DsOrvantaEnb_EEPromData_EepromData record{};
  std::uint64_t classNumber = 0;
  if (getSerialNumber(serial, sizeof serial) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "failed to read serial number");
  } else if (getHardwareVersion(version, sizeof version) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "failed to read hardware version");
  } else if (getProductClass(productClass, sizeof productClass) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "failed to read product class");
  } else if (writeText(record.hardwareVersion, sizeof record.hardwareVersion, version) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to write hardware version");
  } else if (writeText(record.serialNumber, sizeof record.serialNumber, serial) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to write serial number");
  } else if (String::StringInterface::get().getBase()->stringToUInt64(productClass, 10, &classNumber, '\0') !=
             GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Could not convert %s to an unsigned integer", productClass);
  } else {
    // The cast keeps eight bits, so the product class has to be at most 255; the text "9" arrives
    // here as 9.
    record.productClass = static_cast<std::uint8_t>(classNumber);
    if (DatastoreGen::DDOrvantaEnbEEPromInterface::get().getBase()->setEEPromData(record, nullptr) !=
        GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR(kLog, "Could not write EEPROM DATA in datastore");
    } else {
      ENB_LOG_INFO(kLog, "Successfully stored EEPROM Data in datastore");
      result = GBL::RESULT_SUCCESS;
    }
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

// The LED state lives in PlatformQ300Leds and not in the model, so an indicator set through one
// model still counts after switching to the other.
GBL::CmnResult PlatformQ200::updateLedControllerState(Platform::Indicator_e indicator) {
  return PlatformQ300Leds::updateLedControllerState(indicator);
}
GBL::CmnResult PlatformQ200::updateLedPatterns() { return PlatformQ300Leds::updateLedPatterns(); }
GBL::CmnResult PlatformQ200::ledInit() { return PlatformQ300Leds::initialiseLeds(); }
GBL::CmnResult PlatformQ200::ledCleanup() { return PlatformQ300Leds::cleanupLeds(); }
GBL::CmnResult PlatformQ200::getGpsConfiguration(Platform::gpsConfig& config) {
  // Clearing the structure leaves device empty, and that is how a caller learns that there is no
  // receiver, since the result is 0 all the same. Parity is none here but odd on the Q300.
  std::memset(&config, 0, sizeof config);
  config.serialOptions = {GBL::SysIoSerialSpeed_115200, GBL::SysIoSerialParity_none};
  config.protocol = Platform::kGpsProtocolTsip;
  return GBL::RESULT_SUCCESS;
}
GBL::CmnResult PlatformQ200::reboot() { return Platform::platformReboot(__func__, true); }
GBL::CmnResult PlatformQ200::uptime(std::uint64_t& seconds) { return Platform::platformUptime(seconds); }

}  // namespace PlatformQ200

// ---- Q500 --------------------------------------------------------------------------------

namespace PlatformQ500 {

namespace {
// The placeholder's line, under the name of the operation `function` that is a placeholder.
GBL::CmnResult notYet(const char* function) {
  // This is logged under the caller's name, as __func__ used here would give "notYet" for each
  // placeholder.
  ENB_LOG_ALERT_AS(function, kLog, "Not yet implemented");
  return GBL::RESULT_SUCCESS;
}
}  // namespace

// The caller's buffer stays as it was although the result is 0, so it should already hold a
// terminated text when passed in.
GBL::CmnResult PlatformQ500::getSerialNumber(char*, unsigned long) { return notYet(__func__); }
GBL::CmnResult PlatformQ500::getHardwareVersion(char*, unsigned long) { return notYet(__func__); }
GBL::CmnResult PlatformQ500::getProductClass(char*, unsigned long) { return notYet(__func__); }
GBL::CmnResult PlatformQ500::loadPlatformDataInDatastore() { return notYet(__func__); }
// There is no alert here, unlike in the neighbouring placeholders; in updateLedPatterns one would
// be repeated with each blink tick.
GBL::CmnResult PlatformQ500::updateLedControllerState(Platform::Indicator_e) { return GBL::RESULT_SUCCESS; }
GBL::CmnResult PlatformQ500::updateLedPatterns() { return GBL::RESULT_SUCCESS; }
GBL::CmnResult PlatformQ500::ledInit() { return notYet(__func__); }
// Nothing was opened for the LEDs, so there is nothing to release, and the program's orderly
// stop (which calls this) has nothing to report.
GBL::CmnResult PlatformQ500::ledCleanup() { return GBL::RESULT_SUCCESS; }
GBL::CmnResult PlatformQ500::getGpsConfiguration(Platform::gpsConfig& config) {
  ENB_LOG_ALERT(kLog, "Dummy implementation");
  std::memset(&config, 0, sizeof config);
  config.serialOptions = {GBL::SysIoSerialSpeed_115200, GBL::SysIoSerialParity_none};
  config.protocol = Platform::kGpsProtocolTsip;
  return GBL::RESULT_SUCCESS;
}
// The false leaves out the exit trace; the sync, the reboot program and the result of 1 are the
// same as for the other models.
GBL::CmnResult PlatformQ500::reboot() { return Platform::platformReboot(__func__, false); }
GBL::CmnResult PlatformQ500::uptime(std::uint64_t& seconds) { return Platform::platformUptime(seconds); }

}  // namespace PlatformQ500
