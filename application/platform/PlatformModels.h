#pragma once
// The three board models behind Platform::PlatformInterface (one function-local object
// each, made current by Platform::setPlatformQ300/Q200/Q500).

#include "application/platform/Platform.h"

#define ENB_PLATFORM_OPERATIONS                                                       \
  GBL::CmnResult getSerialNumber(char* buffer, unsigned long size) override;          \
  GBL::CmnResult getHardwareVersion(char* buffer, unsigned long size) override;       \
  GBL::CmnResult getProductClass(char* buffer, unsigned long size) override;          \
  GBL::CmnResult loadPlatformDataInDatastore() override;                              \
  GBL::CmnResult updateLedControllerState(Platform::Indicator_e indicator) override;  \
  GBL::CmnResult updateLedPatterns() override;                                        \
  GBL::CmnResult ledInit() override;                                                  \
  GBL::CmnResult ledCleanup() override;                                               \
  GBL::CmnResult getGpsConfiguration(Platform::gpsConfig& config) override;           \
  GBL::CmnResult reboot() override;                                                   \
  GBL::CmnResult uptime(std::uint64_t& seconds) override;

namespace PlatformQ300 {
// EEPROM identity, Q300 LEDs, TSIP receiver on "/dev/ttyS1".
class PlatformQ300 final : public Platform::PlatformBase {
 public:
  ENB_PLATFORM_OPERATIONS
};
}  // namespace PlatformQ300

namespace PlatformQ200 {
// Serial "ORV" + eth0's hardware address, "Q200", product class "9"; Q300 LEDs; no receiver.
class PlatformQ200 final : public Platform::PlatformBase {
 public:
  ENB_PLATFORM_OPERATIONS
};
}  // namespace PlatformQ200

namespace PlatformQ500 {
// Placeholders that report success; no receiver; real reboot and uptime.
class PlatformQ500 final : public Platform::PlatformBase {
 public:
  ENB_PLATFORM_OPERATIONS
};
}  // namespace PlatformQ500

#undef ENB_PLATFORM_OPERATIONS
