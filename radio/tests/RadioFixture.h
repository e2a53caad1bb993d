#pragma once
// In-process fixture of the driver tests: a temporary root, the AD9361 model as the CSR bus,
// the board's I2C buses with their EEPROMs, and no waits. Calibration roots are cleared
// before and after each test.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/octeon/CsrBus.h"
#include "radio/CalData.h"
#include "radio/RfSeams.h"
#include "radio/TempComp.h"
#include "sim/devices/Ad9361Model.h"
#include "sim/devices/CalImage.h"
#include "sim/devices/I2cEeprom.h"
#include "sim/devices/SmbusBus.h"
#include "tests/support/TestSupport.h"

namespace radiotest {

// A band 40 board: two transmit points per path (2300 and 2400 MHz at 20 MHz), one
// receive point per path, calibrated at 25 degrees.
inline const char kBand40Board[] =
    "model=KOVRAL-101_RF_SB40_ADI\nhardware=V00\ndac=35000\nversion=2\n"
    "band 40 maxpower=24\n"
    "tx ant=0 bw=20 temp=25 freq=230000 power=230 reg=100 slope=400\n"
    "tx ant=0 bw=20 temp=25 freq=240000 power=210 reg=120 slope=400\n"
    "tx ant=1 bw=20 temp=25 freq=230000 power=230 reg=100 slope=400\n"
    "tx ant=1 bw=20 temp=25 freq=240000 power=210 reg=120 slope=400\n"
    "rx ant=0 bw=20 temp=25 freq=235000 gaincal=0 lna=0,0,0,0 mix=0,0,0,0\n"
    "rx ant=1 bw=20 temp=25 freq=235000 gaincal=0 lna=0,0,0,0 mix=0,0,0,0\n";

// A band 3 FDD board (calibrated at 10 MHz only).
inline const char kBand3Board[] =
    "model=KOVRAL-101_RF_SB3_ADI\nhardware=V00\ndac=36000\nversion=1\n"
    "band 3 maxpower=20\n"
    "tx ant=0 bw=10 temp=25 freq=184000 power=200 reg=90 slope=400\n"
    "tx ant=1 bw=10 temp=25 freq=184000 power=200 reg=90 slope=400\n"
    "rx ant=0 bw=10 temp=25 freq=174000 gaincal=0 lna=0,0,0,0 mix=0,0,0,0\n"
    "rx ant=1 bw=10 temp=25 freq=174000 gaincal=0 lna=0,0,0,0 mix=0,0,0,0\n";

inline Sim::CalDescription describe(const std::string& text) {
  Sim::CalDescription d;
  std::string error;
  EXPECT_TRUE(Sim::parseCalDescription(text, d, error)) << error;
  return d;
}

// System log lines of the driver during a test.
inline std::vector<std::string>& syslogLines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void captureSyslog(const char* identity, const std::string& line) {
  syslogLines().push_back(std::string(identity) + ": " + line);
}

class RadioFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    root_.makeDir("/var/log");
    root_.makeDir("/tmp");
    root_.makeDir("/tmpfs");
    octeon::setCsrBus(&chip_);
    // The driver's handles from descriptor 0, as in a program started without standard input:
    // a driver that takes 0 for no descriptor fails at once.
    buses_.setNextHandle(0);
    radio::installI2cBus(&buses_);
    radio::installTiming(&radio::noWaitTiming());
    radio::installSyslog(captureSyslog);
    syslogLines().clear();
    // A test that initialises the service arms the temperature monitor, whose thread then lives
    // on through the program's later tests: set before any test arms it, its period keeps it from
    // passing again on its own, and the calibration is reset under the operation lock a pass
    // holds, as the service itself changes it.
    static const bool monitorQuiet = (radio::setMonitorPeriodMs(kMonitorPeriodMs), true);
    (void)monitorQuiet;
    resetCalibration();
  }
  void TearDown() override {
    resetCalibration();
    radio::installI2cBus(nullptr);
    octeon::setCsrBus(nullptr);
    radio::installTiming(nullptr);
    radio::installSyslog(nullptr);
  }
  static constexpr long kMonitorPeriodMs = 24L * 3600 * 1000;
  static void resetCalibration() {
    std::lock_guard<std::mutex> op(radio::rfOperationLock());
    radio::resetCalRoots();
  }
  // Puts an EEPROM at `address` of bus 0 holding `image`.
  Sim::EepromModel& eeprom(int address, std::vector<std::uint8_t> image) {
    eeproms_.push_back(std::make_unique<Sim::EepromModel>(address, std::move(image)));
    buses_.attachEeprom(0, eeproms_.back().get());
    return *eeproms_.back();
  }

  enbtest::TempRoot root_;
  Sim::Ad9361Model chip_;
  Sim::SmbusBusModel buses_;
  std::vector<std::unique_ptr<Sim::EepromModel>> eeproms_;
};

}  // namespace radiotest
