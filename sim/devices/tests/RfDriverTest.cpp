// The in-process RF driver against the AD9361 model (register dumps and its access trace)
// and the board's I2C bus model (reference DACs): the option list of the radio
// configuration, synthesizers at 2600 and 3500 MHz, ranges, init files and the faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "application/stacks/cavium/dsploader/RfCal.h"
#include "application/stacks/cavium/dsploader/RfDriver.h"
#include "platform/octeon/CsrBus.h"
#include "sim/devices/Ad9361Model.h"
#include "sim/devices/DspBoardSeams.h"
#include "sim/devices/SmbusBus.h"
#include "sim/devices/tests/ConsoleCapture.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr std::uint64_t kIfStatus = 0x80010F0000868010ull;
constexpr std::uint64_t kPwmEnable = 0x80010F0000868180ull;
constexpr std::uint64_t kPwmHigh = 0x80010F0000868184ull;
constexpr std::uint64_t kPwmLow = 0x80010F0000868188ull;

// An argument list of 50-character entries.
struct ArgList {
  explicit ArgList(std::initializer_list<const char*> words) : entries(words.size()) {
    std::size_t i = 0;
    for (const char* w : words) std::snprintf(entries[i++].text, kRfArgLength, "%s", w);
  }
  struct Entry {
    char text[kRfArgLength];
  };
  int run() { return rfic_drv_io(static_cast<int>(entries.size()), reinterpret_cast<char(*)[kRfArgLength]>(entries.data())); }
  std::vector<Entry> entries;
};

class RfDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    octeon::setCsrBus(&rfic_);
    state_var = 0;
  }
  void TearDown() override { octeon::setCsrBus(nullptr); }
  void useRfSpiEngine() { rfic_.write(kIfStatus, 0); }
  // The trace lines of writes only.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const std::string& line : rfic_.trace()) {
      if (line[0] == 'W') out.push_back(line);
    }
    return out;
  }
  bool has(const std::string& text) const { return console_.text().find(text) != std::string::npos; }

  Sim::Ad9361Model rfic_;
  Sim::SmbusBusModel bus_;
  Sim::SmbusI2cAdapter i2c_{bus_};
  Sim::BootEnvTools tools_;
  Sim::ScopedDspSeams seams_{&i2c_, &tools_};
  Sim::testing::ConsoleCapture console_;
};

TEST_F(RfDriverTest, TheRadioConfigurationListSetsEveryRegister) {
  rfic_.setReg(0x272, 0xF8);
  ArgList list{"",  "if", "/etc/rf.init", "d", "2600", "u", "2510", "a", "1", "10", "a", "2", "12", "g", "1", "30",
               "g", "2",  "32", "pwmhightime", "27392", "pwmlowtime", "38143", "pwmenable", "iqoffset", "0x10",
               "0x11", "0x12", "0x13", "q"};
  EXPECT_EQ(list.run(), 0);
  struct Expect {
    int reg;
    int value;
  };
  const Expect dump[] = {{0x005, 0x11}, {0x271, 0x52}, {0x272, 0xF9}, {0x273, 0x4D}, {0x274, 0x55}, {0x275, 0x45},
                         {0x231, 0x46}, {0x232, 0x01}, {0x233, 0x48}, {0x234, 0x55}, {0x235, 0x69}, {0x073, 0x28},
                         {0x074, 0x00}, {0x075, 0x30}, {0x076, 0x00}, {0x07C, 0x40}, {0x109, 30},   {0x10C, 32},
                         {0x09F, 0x0C}, {0x092, 0x10}, {0x093, 0x11}, {0x094, 0x12}, {0x095, 0x13}};
  for (const Expect& e : dump) EXPECT_EQ(rfic_.reg(e.reg), e.value) << std::hex << e.reg;
  EXPECT_EQ(rfic_.csr(kPwmHigh), 27392u);
  EXPECT_EQ(rfic_.csr(kPwmLow), 38143u);
  EXPECT_EQ(rfic_.csr(kPwmEnable), 1u);
  EXPECT_TRUE(has("RFIC Device Id = 10\n"));
  EXPECT_TRUE(has("RF-IF Interface is Enabled Hence Init Script is Disabled\n"));
  EXPECT_TRUE(has("Tx Frequency Set is Success\nEnter the RX frequency in MHz:Rx Frequency Set is Success\n"));
  EXPECT_TRUE(has("pwm enable \n\nBBP_RFIF_PWM_ENABLE= 0x0 0\nBBP_RFIF_PWM_HIGH_TIME= 0x6b00 27392\n"));
  EXPECT_EQ(state_var, 35);  // "q" ends the list; the next call starts from it
}

TEST_F(RfDriverTest, TransmitSynthesizerAt2600MHzKeepsTheHighBitsOfItsNRegister) {
  rfic_.setReg(0x272, 0xA8);
  rfic_.setReg(0x005, 0x07);
  rfic_.clearTrace();
  EXPECT_EQ(cn_rfic_tx_pll_freq_set("2600"), 0);
  const std::vector<std::string> trace = {
      "R 0x2ac 0x00", "R 0x005 0x07", "W 0x005 0x17", "R 0x005 0x17", "W 0x273 0x4d", "R 0x273 0x4d",
      "W 0x274 0x55", "R 0x274 0x55", "W 0x275 0x45", "R 0x275 0x45", "R 0x272 0xa8", "W 0x272 0xa9",
      "R 0x272 0xa9", "W 0x271 0x52", "R 0x271 0x52"};
  EXPECT_EQ(rfic_.trace(), trace);
}

struct PllCase {
  const char* mhz;
  bool transmit;
  int referenceField;  // 0: 30.72 MHz, 3: 61.44 MHz
  int code;
  int n;
  int frac;
};

TEST_F(RfDriverTest, SynthesizerDividersAt3500MHz) {
  const PllCase cases[] = {{"3500", true, 0, 0, 227, 7252637},
                           {"3500", false, 0, 0, 227, 7252637},
                           {"3500", false, 3, 0, 113, 7820615},
                           {"2600", false, 0, 1, 338, 4543821}};
  for (const PllCase& c : cases) {
    if (c.transmit) {
      rfic_.setReg(0x2AC, static_cast<std::uint8_t>(c.referenceField << 2));
    } else {
      rfic_.setReg(0x2AB, static_cast<std::uint8_t>(c.referenceField >> 1));
      rfic_.setReg(0x2AC, static_cast<std::uint8_t>((c.referenceField & 1) << 7));
    }
    rfic_.setReg(0x005, 0xFF);
    int base = c.transmit ? 0x271 : 0x231;
    EXPECT_EQ(c.transmit ? cn_rfic_tx_pll_freq_set(c.mhz) : cn_rfic_rx_pll_freq_set(c.mhz), 0);
    EXPECT_EQ(rfic_.reg(base), c.n & 0xFF) << c.mhz;
    EXPECT_EQ(rfic_.reg(base + 1) & 7, (c.n >> 8) & 7) << c.mhz;
    EXPECT_EQ(rfic_.reg(base + 2) | (rfic_.reg(base + 3) << 8) | (rfic_.reg(base + 4) << 16), c.frac) << c.mhz;
    EXPECT_EQ(rfic_.reg(0x005), c.transmit ? (0x0F | (c.code << 4)) : (0xF0 | c.code)) << c.mhz;
  }
}

TEST_F(RfDriverTest, AReferenceDividerWithoutReferenceFrequencyIsRefused) {
  rfic_.setReg(0x2AC, 1 << 2);  // transmit field 1
  rfic_.clearTrace();
  ArgList list{"", "d", "2600", "q"};
  EXPECT_EQ(list.run(), 2);
  EXPECT_TRUE(has("Reference divider 1 has no reference frequency\n"));
  EXPECT_TRUE(writes().empty());
}

TEST_F(RfDriverTest, FrequencyRange) {
  EXPECT_EQ(cn_rfic_tx_pll_freq_set("100000"), 0);
  rfic_.clearTrace();
  EXPECT_EQ(cn_rfic_tx_pll_freq_set("100000.001"), 1);
  EXPECT_EQ(cn_rfic_tx_pll_freq_set("-5"), 1);
  EXPECT_TRUE(has("Given Frequency not in the range\n"));
  EXPECT_TRUE(rfic_.trace().empty());
}

TEST_F(RfDriverTest, AttenuationAndGainRanges) {
  struct Case {
    ArgList list;
    int result;
    const char* says;
  };
  Case cases[] = {{ArgList{"", "a", "1", "4", "q"}, 2, "Value not in the range\n"},
                  {ArgList{"", "a", "1", "41", "q"}, 2, "Value not in the range\n"},
                  {ArgList{"", "a", "3", "10", "q"}, 2, "Wrong Antenna port!\n"},
                  {ArgList{"", "g", "1", "61", "q"}, 2, "Value not in the range\n"},
                  {ArgList{"", "g", "1", "4", "q"}, 2, "Value not in the range\n"}};
  rfic_.clearTrace();
  for (Case& c : cases) {
    console_.clear();
    EXPECT_EQ(c.list.run(), c.result);
    EXPECT_TRUE(has(c.says)) << console_.text();
  }
  EXPECT_TRUE(writes().empty());

  ArgList edge{"", "a", "1", "40", "g", "3", "30", "q"};
  console_.clear();
  EXPECT_EQ(edge.run(), 0);
  EXPECT_EQ(writes(), (std::vector<std::string>{"W 0x073 0xa0", "W 0x074 0x00", "W 0x07c 0x40"}));
  // Antenna 3: nothing after the prompt.
  const std::string tail = "Select Antenna[1 or 2]:";
  const std::string text = console_.text();
  EXPECT_TRUE(text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) << text;
}

TEST_F(RfDriverTest, UnknownWordsAndActionlessOptionsNeverStopTheList) {
  rfic_.clearTrace();
  ArgList list{"", "rf_band", "spi", "T", "a", "2", "20", "q"};
  EXPECT_EQ(list.run(), 0);
  EXPECT_TRUE(has("Select the Valid Option\n"));
  EXPECT_EQ(writes(), (std::vector<std::string>{"W 0x075 0x50", "W 0x076 0x00", "W 0x07c 0x40"}));
}

TEST_F(RfDriverTest, AnOptionWithoutItsValueCarriesOverToTheNextCall) {
  ArgList first{"", "q", "d"};
  EXPECT_EQ(first.run(), 2);
  EXPECT_TRUE(has("Last set was not successful \n"));
  EXPECT_EQ(state_var, 7);
  ArgList second{"", "3500"};
  EXPECT_EQ(second.run(), 0);
  EXPECT_EQ(rfic_.reg(0x271), 227);
}

TEST_F(RfDriverTest, IqOffsetsAreRetriedWithTheNextSetAndNeverReadBeyondTheList) {
  rfic_.pinReg(0x093, 0x00);  // the first set does not read back
  ArgList retried{"", "iqoffset", "1", "2", "3", "4", "5", "6", "7", "8"};
  EXPECT_EQ(retried.run(), 2);  // the second set does not read back either
  EXPECT_EQ(state_var, 0);      // the list ended before a further set: that set is dropped
  state_var = 0;
  Sim::Ad9361Model fresh;
  octeon::setCsrBus(&fresh);
  ArgList incomplete{"", "iqoffset", "1", "2", "3"};
  EXPECT_EQ(incomplete.run(), 2);
  EXPECT_EQ(fresh.reg(0x092), 0);
  state_var = 0;
  ArgList zero{"", "iqoffset", "0x100", "2", "3", "4", "q"};  // low byte 0: skipped
  EXPECT_EQ(zero.run(), 0);
  EXPECT_TRUE(has("IQ offset values from uboot are 0s, so not set the values into registers. \n"));
  EXPECT_EQ(fresh.reg(0x09F), 0);
  octeon::setCsrBus(&rfic_);
}

// An IQ offset set that does not read back, with fewer than four entries after it, ends the
// list with the failure; the next radio configuration starts on its option words, not taking
// its first four entries ("d", a frequency, ...) as offsets.
TEST_F(RfDriverTest, AnUnfinishedIqOffsetRetryLeavesTheNextListWhole) {
  rfic_.pinReg(0x093, 0x00);
  ArgList mismatch{"", "iqoffset", "1", "2", "3", "4", "q"};
  EXPECT_EQ(mismatch.run(), 2);
  EXPECT_TRUE(has("Last set was not successful \n"));
  EXPECT_EQ(state_var, 0);
  ArgList next{"", "d", "2600", "a", "1", "40", "q"};
  EXPECT_EQ(next.run(), 0);
  EXPECT_EQ(rfic_.reg(0x271), 338 & 0xFF);
  EXPECT_EQ(rfic_.reg(0x073), 0xA0);
}

TEST_F(RfDriverTest, InitFileLinesOnTheRfSpiEngine) {
  useRfSpiEngine();
  enbtest::TempRoot root;
  ASSERT_TRUE(root.writeFile("/etc/rf.init",
                             "// AD9361 init\n"
                             "SPIWrite,0x0D5,0x3F\n"
                             "\n"
                             "SPIRead\t0x037\n"
                             "WAIT 2\n"
                             "WAIT_CALDONE BBPLL,100\n"
                             "Nonsense 0x001 0x02\n"
                             "BW 10\n"
                             "RESET_DUT\n"));
  rfic_.clearTrace();
  EXPECT_EQ(cn_rfic_init(root.pathOf("/etc/rf.init").c_str()), 1);
  EXPECT_EQ(rfic_.trace(), (std::vector<std::string>{"W 0x0d5 0x3f", "R 0x037 0x0a", "W 0x000 0x80", "W 0x000 0x00"}));
  EXPECT_EQ(channel_bw, 10);
  EXPECT_TRUE(has("RFIC Initialization\n\nSoft Reset Performed\n"));
  channel_bw = 20;
  EXPECT_EQ(cn_rfic_init(root.pathOf("/etc/missing.init").c_str()), 0);
  EXPECT_TRUE(has("Check the RF init File Path:"));
}

TEST_F(RfDriverTest, AStuckSpiEngineFailsTheOptionInsteadOfHanging) {
  useRfSpiEngine();
  rfic_.setStuckFifo(true);
  ArgList list{"", "d", "2600", "q"};
  EXPECT_EQ(list.run(), 2);
  EXPECT_EQ(cn_bbp_rf_spi_read(0x037), -1);
  EXPECT_EQ(cn_bbp_rf_spi_write(0x037, 1), -1);
}

TEST_F(RfDriverTest, UsageAndAnEmptyList) {
  ArgList one{""};
  EXPECT_EQ(one.run(), 1);
  EXPECT_EQ(console_.text(), " Invalid usage \n Usage : rfstart <options and values>");
  ArgList quit{"", "q"};
  rfic_.clearTrace();
  EXPECT_EQ(quit.run(), 0);
  EXPECT_TRUE(writes().empty());
}

// ---- Reference DACs on the I2C bus model.

TEST_F(RfDriverTest, Dac8571GetsTheControlByteThenTheValueHighByteFirst) {
  int type = kDac8571Type;
  int value = 0x1234;
  EXPECT_EQ(do_dac_control(type, value), 0);
  EXPECT_EQ(bus_.transactions(), (std::vector<std::string>{"bus 1 0x4e write word 0x10 0x3412"}));
  EXPECT_EQ(bus_.dacValue(), 0x1234);
  EXPECT_EQ(console_.text(), "DAC8571, value = 4660 (0x1234)\n");
}

TEST_F(RfDriverTest, Dac7571GetsBits11To8AsCommand) {
  int type = kDac7571Type;
  int value = 0xABC;
  EXPECT_EQ(do_dac_control(type, value), 0);
  EXPECT_EQ(bus_.transactions(), (std::vector<std::string>{"bus 1 0x4c write byte 0x0a 0xbc"}));
  EXPECT_EQ(bus_.dac7571Value(), 0xABC);
  EXPECT_EQ(console_.text(), "DAC7571, val_0 = 0x0a, val_1 = 0xffffffbc\n");
}

TEST_F(RfDriverTest, DacFailuresAreReported) {
  int type3 = 3;
  int value = 5;
  EXPECT_EQ(do_dac_control(type3, value), 0);  // no such DAC: nothing sent
  EXPECT_TRUE(bus_.transactions().empty());
  bus_.setFailing(0x4E, true);
  int type = kDac8571Type;
  EXPECT_EQ(do_dac_control(type, value), -1);  // the transfer's result is checked
  EXPECT_NE(console_.errors().find("Error: DAC transfer to 0x4e failed"), std::string::npos);
  bus_.setFailing(0x4E, false);
  bus_.setFunctionality(0);
  EXPECT_EQ(do_dac_control(type, value), -1);
  i2c_.setNodesPresent(false);
  EXPECT_EQ(dac_control(2, "0x10"), -1);
  EXPECT_EQ(tools_.calls().front().substr(0, 6), "mknod ");  // the nodes are made through the tool
}

TEST_F(RfDriverTest, DaxOptionWritesTheI2cDac) {
  ArgList list{"", "dax", "0x8000", "q"};
  EXPECT_EQ(list.run(), 0);
  EXPECT_EQ(bus_.dacValue(), 0x8000);
}

// A CSR bus that records the GPIO set and clear writes in front of the RF IC model.
class GpioRecorder : public octeon::CsrBus {
 public:
  explicit GpioRecorder(octeon::CsrBus& next) : next_(next) {}
  std::uint64_t read(std::uint64_t address) override { return next_.read(address); }
  void write(std::uint64_t address, std::uint64_t value) override {
    if (address == 0x8001070000000888ull) pins_ |= value;
    if (address == 0x8001070000000890ull) pins_ &= ~value;
    if (address == 0x8001070000000888ull && (value & 0x8) != 0) bits_ += (pins_ & 0x2000) != 0 ? '1' : '0';
    next_.write(address, value);
  }
  std::string bits_;
  std::uint64_t pins_ = 0;

 private:
  octeon::CsrBus& next_;
};

TEST_F(RfDriverTest, GpioDacFrameCarriesFourteenBitsThenTwoZeros) {
  GpioRecorder gpio(rfic_);
  octeon::setCsrBus(&gpio);
  cn_do_dac_ctrl(0x3FFF);
  EXPECT_EQ(gpio.bits_, "1111111111111100");
  EXPECT_EQ(gpio.pins_ & 0x4000, 0x4000u);  // frame sync high at the end
  gpio.bits_.clear();
  ArgList list{"", "dac", "0x2001", "q"};
  EXPECT_EQ(list.run(), 0);
  EXPECT_EQ(gpio.bits_, "1000000000000100");
  octeon::setCsrBus(&rfic_);
}

// An RF SPI engine for a 24-bit slave: every read command answers the next queued 12-bit half.
class Spi24Engine : public octeon::CsrBus {
 public:
  std::vector<std::uint32_t> halves;
  std::vector<std::uint64_t> commands;
  std::uint64_t config = 0;
  std::uint64_t read(std::uint64_t address) override {
    if (address == 0x80010F0000866010ull) return pending_ ? 0x10 : 0;
    if (address == 0x80010F0000866000ull && pending_) {
      pending_ = false;
      return data_;
    }
    if (address == 0x80010F0000866008ull) return config;
    return 0;
  }
  void write(std::uint64_t address, std::uint64_t value) override {
    if (address == 0x80010F0000866008ull) config = value;
    if (address != 0x80010F0000866004ull) return;
    commands.push_back(value);
    if ((value & 0x80000000ull) == 0 && !halves.empty()) {
      data_ = halves.front();
      halves.erase(halves.begin());
      pending_ = true;
    }
  }

 private:
  bool pending_ = false;
  std::uint32_t data_ = 0;
};

TEST_F(RfDriverTest, TwentyFourBitAccessInTwelveBitHalvesAndSlaveSelection) {
  Spi24Engine engine;
  engine.halves = {0xABC, 0x123};
  octeon::setCsrBus(&engine);
  EXPECT_EQ(cn_bbp_rf_spi_read24(3), 0xABC123);
  EXPECT_EQ(cn_bbp_rf_spi_write24(3, 0x456789), 0);
  EXPECT_EQ(engine.commands, (std::vector<std::uint64_t>{0x01D00000u, 0x01900000u, 0x81D45600u, 0x81978900u}));
  console_.type("1\n0\n");
  cn_bbp_rf_spi_slave_select();
  EXPECT_EQ(engine.config, 1u << 24);
  cn_bbp_rf_spi_slave_select();
  EXPECT_EQ(engine.config, 0u);
  EXPECT_TRUE(has("\t\t Select the SPI Slave Device [0] or [1]:"));
  EXPECT_EQ(cn_bbp_rf_spi_read24(3), -1);  // nothing answers: bounded, then a failure
  octeon::setCsrBus(&rfic_);
}

// ---- Calibration arithmetic and the boot-environment parameters.

TEST(RfFits, RssiAndTransmitPowerLines) {
  Sim::testing::ConsoleCapture console;
  double slope = 0;
  double offset = 0;
  const std::uint32_t raw[4] = {60, 80, 100, 120};
  cn_rssi_slope_offset(slope, offset, raw, 0);
  EXPECT_DOUBLE_EQ(slope, 1.0);
  EXPECT_DOUBLE_EQ(offset, 0.0);
  const double measured[3] = {10, 20, 30};
  cn_txpwr_slope_offset(slope, offset, measured, 1.5);
  EXPECT_DOUBLE_EQ(slope, -1.0);
  EXPECT_DOUBLE_EQ(offset, 51.5);
  const std::uint32_t flat[4] = {80, 80, 80, 80};
  cn_rssi_slope_offset(slope, offset, flat, 0);  // no line fits: a defined result, no NaN
  EXPECT_EQ(slope, 0.0);
  EXPECT_NE(console.text().find("rx_reg=60.000000, x0=-30.000000, y0=-30.000000\n"), std::string::npos);
}

TEST_F(RfDriverTest, RssiMeasureWithAndWithoutCalibration) {
  rfic_.pinReg(0x1A7, 0x50);
  rfic_.pinReg(0x1A9, 0x40);
  tools_.environment()["rssi_slope_prim"] = "2";
  tools_.environment()["rssi_offset_prim"] = "-10";
  tools_.environment()["bootdelay"] = "3";
  acd = AdiCalParams{};
  cn_rssi_measure();
  EXPECT_TRUE(has("rssi_slope_prim=2.000000\n"));
  EXPECT_TRUE(has("The PRI Antenna REG value=0x50, RSSI=-90.000000 dBm\n"));
  EXPECT_TRUE(has("The Sec Antenna REG value=0x40, RSSI=0.000000 dBm (no cal data)\n"));
  EXPECT_EQ(rfic_.reg(0x150), 0x07);
  EXPECT_EQ(rfic_.reg(0x158), 0x31);
}

TEST_F(RfDriverTest, RssiCalibrationByScriptedOperator) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.makeDir("/work"));
  Sim::testing::WorkingDirectory cwd;
  ASSERT_TRUE(cwd.enter(root.pathOf("/work")));
  rfic_.pinReg(0x1A7, 100);
  rfic_.pinReg(0x1A9, 100);
  console_.type("0\n\n\n\n\n\n\n\n\n\n\ny\n");
  cn_rssi_calibrate();
  EXPECT_TRUE(has("Port 2 Input Power=-60.000000 dBm, REG value=0x64\n"));
  EXPECT_TRUE(has("All readings are equal"));
  EXPECT_EQ(root.readFile("/work/calib_raw_data.txt").find("cable loss=0.000000\nSG power=-30 dBm, raw rssi=0x64\n"), 0u);
  EXPECT_NE(root.readFile("/work/calib_param_init.txt").find("rssi_temp_factor\t\t0.777800\n"), std::string::npos);
  ASSERT_EQ(tools_.setenvCalls().size(), 4u);
  EXPECT_EQ(tools_.setenvCalls()[0], (std::vector<std::string>{"fsetenv", "rssi_slope_prim", "0"}));
  EXPECT_EQ(tools_.environment()["rssi_offset_prim"], "-45");
}

TEST_F(RfDriverTest, PwmMenuByScriptedOperator) {
  console_.type("r\nh\n0x10000\nh\n300\nl\n0x20\nx\ne\nb\n");
  EXPECT_EQ(cn_pwm_menu(), kPwmMenuBack);
  EXPECT_EQ(rfic_.csr(kPwmHigh), 300u);
  EXPECT_EQ(rfic_.csr(kPwmLow), 0x20u);
  EXPECT_EQ(rfic_.csr(kPwmEnable), 1u);
  EXPECT_TRUE(has("value out of range\n"));
  EXPECT_TRUE(has("set PWM_HIGH_TIME 300(0x12c)\n"));
  EXPECT_TRUE(has("\nSelect the Valid Option\n"));
  console_.type("");  // end of input leaves the menu
  EXPECT_EQ(cn_pwm_menu(), kPwmMenuBack);
  console_.type("q\n");
  EXPECT_EQ(cn_pwm_menu(), kPwmMenuQuit);
  EXPECT_TRUE(has("PWM Control Exited\n"));
}

}  // namespace
