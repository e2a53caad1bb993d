#pragma once
// Hardware platforms: one facade over the board models Q300, Q200 and Q500.
//
//   Platform::setPlatformQ300();                                   // once, before the reactors
//   Platform::gpsConfig gps;
//   Platform::PlatformInterface::get().getGpsConfiguration(gps);   // "/dev/ttyS1", TSIP
//   Platform::PlatformInterface::get().getBase()->loadPlatformDataInDatastore();
//
// Until a model is selected the facade serves PlatformDefault, whose every operation
// returns 1 and touches nothing. A selection makes the model current (the production
// implementation stays the default object) and installs the platform's reboot behind
// LifecycleMgmt::RebootInterface, so that a lifecycle reboot request reaches the board.
// Selection runs on the main thread before any reactor; later calls come from reactors 3
// and 4 and take no lock.
//
// Operations return 0 (success) or 1 (failure); the LED driver's ledInit may return 4
// (RESULT_OTHER) when the LEDs are already open. Text operations take 65-byte buffers.
//
// Reboot: the models sync the file systems and run the reboot program GBL::rootPath("/sbin/
// reboot") without a shell (tests and the demo put a recording script there) and return 1
// (the system is going down, or the program failed).

#include <cstdint>

#include "framework/common/GblBase.h"
#include "framework/system/io/SysIo.h"

namespace Platform {

enum Indicator_e : std::uint32_t {
  INDICATOR_INVALID = 0,
  INDICATOR_ADMIN_UNLOCKED = 1,
  INDICATOR_ADMIN_LOCKED = 2,
  INDICATOR_OP_ENABLED = 3,
  INDICATOR_OP_DISABLED = 4,
  INDICATOR_PPS_UNKNOWN = 5,
  INDICATOR_PPS_GOOD = 6,
  INDICATOR_PPS_BAD = 7,
};

// The GNSS receiver's connection settings; every getGpsConfiguration zeroes it first.
struct gpsConfig {
  char device[32];                      // serial device path; empty when the board has none
  GBL::SysIoSerialOptions serialOptions;
  std::uint32_t protocol;               // 1 TSIP, 2 NMEA
};

inline constexpr std::uint32_t kGpsProtocolTsip = 1;
inline constexpr std::uint32_t kGpsProtocolNmea = 2;

class PlatformBase : public GBL::Base {
 public:
  virtual GBL::CmnResult getSerialNumber(char* buffer, unsigned long size) = 0;
  virtual GBL::CmnResult getHardwareVersion(char* buffer, unsigned long size) = 0;
  virtual GBL::CmnResult getProductClass(char* buffer, unsigned long size) = 0;
  // Serial number, hardware version and product class into "/enb/hardware/manufacturing-info".
  virtual GBL::CmnResult loadPlatformDataInDatastore() = 0;
  virtual GBL::CmnResult updateLedControllerState(Indicator_e indicator) = 0;
  // One tick of the LED blink patterns.
  virtual GBL::CmnResult updateLedPatterns() = 0;
  virtual GBL::CmnResult ledInit() = 0;
  virtual GBL::CmnResult ledCleanup() = 0;
  virtual GBL::CmnResult getGpsConfiguration(gpsConfig& config) = 0;
  virtual GBL::CmnResult reboot() = 0;
  // Seconds since boot; the out-parameter is written only on success.
  virtual GBL::CmnResult uptime(std::uint64_t& seconds) = 0;
};

// Every operation returns 1 without reading or writing its arguments.
class PlatformDefault : public PlatformBase {
 public:
  GBL::CmnResult getSerialNumber(char*, unsigned long) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult getHardwareVersion(char*, unsigned long) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult getProductClass(char*, unsigned long) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult loadPlatformDataInDatastore() override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult updateLedControllerState(Indicator_e) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult updateLedPatterns() override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult ledInit() override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult ledCleanup() override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult getGpsConfiguration(gpsConfig&) override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult reboot() override { return GBL::RESULT_FAILURE; }
  GBL::CmnResult uptime(std::uint64_t&) override { return GBL::RESULT_FAILURE; }
};

class PlatformInterface final : public GBL::Facade<PlatformInterface, PlatformBase, PlatformDefault> {
 public:
  using Facade::Facade;
  // Forwarders of operations 5 to 11 to the current implementation (never null).
  virtual GBL::CmnResult updateLedControllerState(Indicator_e indicator) { return getBase()->updateLedControllerState(indicator); }
  virtual GBL::CmnResult updateLedPatterns() { return getBase()->updateLedPatterns(); }
  virtual GBL::CmnResult ledInit() { return getBase()->ledInit(); }
  virtual GBL::CmnResult ledCleanup() { return getBase()->ledCleanup(); }
  virtual GBL::CmnResult getGpsConfiguration(gpsConfig& config) { return getBase()->getGpsConfiguration(config); }
  virtual GBL::CmnResult reboot() { return getBase()->reboot(); }
  virtual GBL::CmnResult uptime(std::uint64_t& seconds) { return getBase()->uptime(seconds); }
};

// Model selection. Q300: 0 when the board's hardware version is "HX47" or starts with
// "Q30", else 1 (the Q300 stays selected). Q200 and Q500 can't fail.
GBL::CmnResult setPlatformQ300();
GBL::CmnResult setPlatformQ200();
GBL::CmnResult setPlatformQ500();

// Shared by the models: seconds since boot from sysinfo, and the reboot (always 1), whose lines
// are lines of the model's operation `function`.
GBL::CmnResult platformUptime(std::uint64_t& seconds);
GBL::CmnResult platformReboot(const char* function, bool traceExit);

}  // namespace Platform

// The Q300's three front-panel LEDs (user id 1, LTE id 2, sync id 4) under
// /sys/class/leds/<name>-led/brightness, driven by indicator states and blink patterns of
// 8 ticks. Used by the Q300 and Q200 models; one caller at a time (reactor 3).
class PlatformQ300Leds {
 public:
  struct LedStep {
    char value;  // '0' dark, '1' lit
    std::uint16_t endTick;
  };
  struct LedPattern {
    std::uint16_t stepCount;
    std::uint16_t currentStep;
    LedStep steps[8];
  };
  struct Led {
    std::uint32_t id;
    LedPattern pattern;
    std::int32_t fd;
    char const* path;
  };

  // The record with that id, or null (alert "Couldn't find led with id %u").
  static Led* getLedFromId(std::uint32_t id);
  // Remembers the indicator and recomputes all three patterns. 1 for an invalid indicator.
  static GBL::CmnResult updateLedControllerState(Platform::Indicator_e indicator);
  // One tick: writes the LEDs whose current step ended. 1 when a write is refused.
  static GBL::CmnResult updateLedPatterns();
  // Opens all three brightness files, or none: a failed open closes the ones opened before
  // and returns 1. 4 when they are open already.
  static GBL::CmnResult initialiseLeds();
  // Closes the open files. 1 when a close is refused.
  static GBL::CmnResult cleanupLeds();

  // Back to the state at program start (closed, off, initial indicators, tick 0). Tests.
  static void resetState();
  static std::uint16_t patternTick();
};

// The Q300's identity from its EEPROM, loaded once into the datastore and answered from
// the datastore record.
class PlatformQ300Eeprom {
 public:
  // Loads the EEPROM unless a load succeeded in this process; until one did, every call
  // (and so every query) reads the EEPROM again.
  static GBL::CmnResult loadDataInDatastore();
  static GBL::CmnResult getSerialNumber(char* buffer, unsigned long size);
  static GBL::CmnResult getHardwareVersion(char* buffer, unsigned long size);
  static GBL::CmnResult getProductClass(char* buffer, unsigned long size);

  // Tests: forget a successful load.
  static void resetState();
};

class PlatformQ300Gps {
 public:
  // "/dev/ttyS1", 115200 baud, odd parity, TSIP.
  static GBL::CmnResult getGpsConfiguration(Platform::gpsConfig& config);
};
