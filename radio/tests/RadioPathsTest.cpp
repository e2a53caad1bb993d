// The driver's per-path steps against the device models, in-process: temperature corrections of
// each path, power and gain settings, the I2C devices, frequency conversions and the TDD events.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "radio/CalFile.h"
#include "radio/CalLookup.h"
#include "radio/I2cDevices.h"
#include "radio/ModelDb.h"
#include "radio/RfOps.h"
#include "radio/TempComp.h"
#include "radio/TxPower.h"
#include "radio/tests/RadioFixture.h"

namespace {

using radiotest::RadioFixture;

class PathFixture : public RadioFixture {
 protected:
  void load(const std::string& board) {
    ASSERT_EQ(radio::loadCalibration(Sim::calibrationFile(radiotest::describe(board)), true), 1);
    radio::Set_Gain_table_range();
  }
  // The band 3 board without the lines that start with `drop`.
  static std::string band3Without(const std::string& drop) {
    std::istringstream in(radiotest::kBand3Board);
    std::string out, line;
    while (std::getline(in, line))
      if (line.compare(0, drop.size(), drop) != 0) out += line + "\n";
    return out;
  }
};

// ---- Temperature corrections of each path -------------------------------------------

// A correction applies only when both paths have a calibration temperature of their own: a board
// whose path 1 or 2 has no transmit (or no receive) point gets no transmit (or receive)
// correction, while the other direction's still applies. Curve k rises from 0 at 0 degrees to
// k + 1 dB at 100, so at 75 degrees (50 above the calibration's 25) it corrects by (k + 1) / 2.
TEST_F(PathFixture, CorrectionOnlyWithBothPathsCalibrated) {
  radio::comp_module m;
  m.count = 2;
  m.temperature[0] = 0;
  m.temperature[1] = 100;
  for (std::size_t k = 0; k < m.curve.size(); ++k) m.curve[k][1] = static_cast<float>(k + 1);
  const std::pair<float, float> none{0.0f, 0.0f}, power{0.5f, 4.5f}, gain{1.0f, 5.0f};
  const struct {
    const char* drop;
    std::pair<float, float> power, gain;
  } rows[] = {{"", power, gain},
              {"tx ant=0", none, gain},
              {"tx ant=1", none, gain},
              {"rx ant=0", power, none},
              {"rx ant=1", power, none}};
  for (const auto& r : rows) {
    resetCalibration();
    load(r.drop[0] != '\0' ? band3Without(r.drop) : std::string(radiotest::kBand3Board));
    radio::set_chip_Band(0, 3);
    radio::set_chip_Bandwidth(0, 10);
    EXPECT_EQ(radio::Get_TempPowerOffset(75, m), r.power) << "without " << r.drop;
    EXPECT_EQ(radio::Get_TempGainCalOffset(75, m), r.gain) << "without " << r.drop;
  }
}

// ---- The reference clock's DAC -------------------------------------------------------

// The clock setting writes the calibration's DAC value, or 35000 without a calibration.
TEST_F(PathFixture, ClockDacFromTheCalibrationOr35000Without) {
  const struct {
    bool calibrated;
    int value;
  } rows[] = {{false, 35000}, {true, 36000}, {false, 35000}};
  for (const auto& r : rows) {
    resetCalibration();
    if (r.calibrated) load(radiotest::kBand3Board);
    ::testing::internal::CaptureStdout();
    radio::Tvk_Set_Clock();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "DAC8571, value = " + std::to_string(r.value) + " (0x" + (r.value == 35000 ? "88b8" : "8ca0") + ")\n");
    EXPECT_EQ(buses_.dacValue(), r.value) << r.calibrated;
  }
  // The DAC takes kind 2 only: 0 for a value set, -1 for another kind.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(radio::dac_control(2, 41000), 0);
  EXPECT_EQ(radio::dac_control(1, 42000), -1);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(buses_.dacValue(), 41000);
}

// ---- The chip record's settings -----------------------------------------------------

// Without a chip record nothing is stored and the getters answer EPA index 4 (no offset),
// bandwidth 0 and power 0; with one each setting reads back its own value.
TEST_F(PathFixture, ChipSettingsReadBackOrTheirDefaultsWithoutARecord) {
  for (bool calibrated : {false, true}) {
    resetCalibration();
    if (calibrated) load(radiotest::kBand3Board);
    radio::set_chip_epa(0, 6);
    radio::set_chip_Bandwidth(0, 15);
    radio::set_chip_Band(0, 7);
    EXPECT_EQ(radio::Get_chip_epa(0), calibrated ? 6 : 4);
    EXPECT_EQ(radio::Get_chip_Bandwidth(0), calibrated ? 15 : 0);
    EXPECT_FLOAT_EQ(radio::Get_chip_power(0), 0.0f);
    if (calibrated) {
      EXPECT_EQ(radio::chipRecord(0)->band, 7);
    }
  }
  // Each setting without a record says so in the operation log.
  resetCalibration();
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  radio::set_chip_Band(0, 7);
  radio::set_chip_Bandwidth(0, 15);
  radio::set_chip_epa(0, 6);
  const std::string log = root_.readFile("/var/log/RF_LOG.txt");
  EXPECT_NE(log.find("[ERROR][set_chip_Band] Cal_gain_table is NULL\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[ERROR][set_chip_Bandwidth] Cal_gain_table is NULL\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[ERROR][set_chip_epa] Cal_gain_table is NULL\n"), std::string::npos) << log;
}

// The receive gain index goes to both receivers' gain registers, its low byte only.
TEST_F(PathFixture, GainIndexWritesBothReceiversLowByte) {
  for (int index : {0, 37, 76, 0x1FF}) {
    radio::TVK_SET_Gain_Index(0, index);
    EXPECT_EQ(chip_.reg(0x109), index & 0xFF) << index;
    EXPECT_EQ(chip_.reg(0x10C), index & 0xFF) << index;
  }
}

}  // namespace
