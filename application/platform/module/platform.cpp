// Platform facade: model selection, the reboot behind lifecycle management, and the parts
// the models share (uptime, reboot, the Q300 GNSS settings).

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/platform/Platform.h"
#include "application/platform/PlatformModels.h"
#include "framework/common/LoggingUtils.h"
#include "framework/common/RootPath.h"
#include "framework/system/string/SysString.h"
#include "framework/system/utils/ChildProcess.h"

namespace {

// Puts one board model behind the platform facade and holds the code that the models share. Each
// selection function hands its own static model to makeCurrent, which also installs one common
// rebooter in lifecycle management. A lifecycle reboot then runs from the rebooter through the
// facade to the current model, and from there to platformReboot. The Q300 selection alone checks
// the board, and it does so after the switch.
constexpr auto kLog = LoggingUtils::LOG_APPL_PLATFORM;

// Lifecycle management's reboot, carried out by the selected board.
class PlatformRebooter final : public LifecycleMgmt::RebootBase {
 public:
  GBL::CmnResult reboot() override { return Platform::PlatformInterface::get().reboot(); }
};

// The rebooter holds no model but asks the facade when it is called, so a later selection
// redirects reboots too. The objects are static because the facades receive their addresses.
void makeCurrent(Platform::PlatformBase& model) {
  Platform::PlatformInterface::get().setCurrent(&model);
  static PlatformRebooter rebooter;
  LifecycleMgmt::RebootInterface::get().setCurrent(&rebooter);
}

}  // namespace

namespace Platform {

GBL::CmnResult setPlatformQ300() {
  ENB_LOG_INFO(kLog, "Selecting platform Q300 in platform interface");
  static PlatformQ300::PlatformQ300 model;
  // This has to come before the version query, which asks the facade's current model and would
  // otherwise reach the previous one.
  makeCurrent(model);
  char version[65] = {};
  if (PlatformInterface::get().getBase()->getHardwareVersion(version, sizeof version) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "failed to get the hardware version");
    return GBL::RESULT_FAILURE;
  }
  auto& text = String::StringInterface::get();
  // Comparing over the whole buffer demands the full text, while the bound of 3 further down looks
  // at the prefix alone: "Q301" fails here and passes there.
  if (text.getBase()->stringCompare(version, "HX47", sizeof version) == GBL::RESULT_SUCCESS) {
    ENB_LOG_INFO(kLog, "Successfully set platform Q300 (%s)", version);
    return GBL::RESULT_SUCCESS;
  }
  if (text.getBase()->stringCompare(version, "Q30", 3) == GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(kLog, "Taking generic Q30 platform as default (%s != %s), trying to read EEProm", version, "Q30");
    return GBL::RESULT_SUCCESS;
  }
  ENB_LOG_ERROR(kLog, "invalid hardware version for platform Q300 (%s != %s)", version, "HX47");
  return GBL::RESULT_FAILURE;
}

GBL::CmnResult setPlatformQ200() {
  ENB_LOG_INFO(kLog, "Selecting platform Q200 in platform interface, Nor GPS or EEPROM are supported");
  static PlatformQ200::PlatformQ200 model;
  makeCurrent(model);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult setPlatformQ500() {
  ENB_LOG_INFO(kLog, "Selecting platform Q500 in platform interface");
  static PlatformQ500::PlatformQ500 model;
  makeCurrent(model);
  ENB_LOG_INFO(kLog, "Successfully set platform Q500");
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult platformUptime(std::uint64_t& seconds) {
  struct sysinfo info {};
  // A negative uptime is refused before the cast, which would turn -1 into 18446744073709551615.
  // On either failure seconds keeps its old value.
  if (::sysinfo(&info) != 0 || info.uptime < 0) return GBL::RESULT_FAILURE;
  seconds = static_cast<std::uint64_t>(info.uptime);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult platformReboot(const char* function, bool traceExit) {
  ENB_LOG_ALERT_AS(function, kLog, "Calling sysReboot, system will go down for reboot now !!!!");
  ::sync();
  std::string program = GBL::rootPath("/sbin/reboot");
  const char* const arguments[] = {program.c_str(), nullptr};
  if (SysUtil::localRunCommand(arguments) != 0) {
    ENB_LOG_EMERG_AS(function, kLog, "Call to reboot failed");
  }
  if (traceExit) ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "void");
  return GBL::RESULT_FAILURE;
}

}  // namespace Platform

GBL::CmnResult PlatformQ300Gps::getGpsConfiguration(Platform::gpsConfig& config) {
  std::memset(&config, 0, sizeof config);
  unsigned long written = 0;
  static const char kDevice[] = "/dev/ttyS1";
  if (String::StringInterface::get().stringWrite(config.device, sizeof config.device, &written, "%s", kDevice) !=
      GBL::RESULT_SUCCESS) {
    written = 0;
  }
  config.serialOptions = {GBL::SysIoSerialSpeed_115200, GBL::SysIoSerialParity_odd};
  config.protocol = Platform::kGpsProtocolTsip;
  // Success needs all 10 characters of the path; a failed write has set written to 0. The serial
  // options and protocol are filled in either way.
  return written == std::strlen(kDevice) ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}
