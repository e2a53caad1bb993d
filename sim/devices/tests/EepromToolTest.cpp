// The calibration EEPROM store, its tool and its export against the EEPROM model (address
// counter, byte transfers) on the board's bus model, driven by scripted operator input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "application/stacks/cavium/dsploader/EepromCal.h"
#include "application/stacks/cavium/dsploader/EepromStore.h"
#include "platform/octeon/CsrBus.h"
#include "sim/devices/Ad9361Model.h"
#include "sim/devices/DspBoardSeams.h"
#include "sim/devices/I2cEeprom.h"
#include "sim/devices/SmbusBus.h"
#include "sim/devices/tests/ConsoleCapture.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int kRecord1 = 20;

int recordAddr(int n) { return kRecord1 + (n - 1) * kEepromRecordSize; }

// EEPROM images built field by field.
struct Image {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(2048, 0xFF);
  void text(int addr, int size, const std::string& value) {
    for (int i = 0; i < size; ++i) bytes[addr + i] = i < static_cast<int>(value.size()) ? value[i] : 0;
  }
  void field(int record, const char* name, const std::string& value) {
    const EepromField* f = eeprom_field_by_name(name);
    int addr = recordAddr(record) + f->offset;
    int number = std::atoi(value.c_str());
    switch (f->kind) {
      case EepromKind::kByte:
        bytes[addr] = static_cast<std::uint8_t>(number);
        break;
      case EepromKind::kShort:
        bytes[addr] = static_cast<std::uint8_t>(number >> 8);
        bytes[addr + 1] = static_cast<std::uint8_t>(number);
        break;
      default:
        text(addr, f->size, value);
    }
  }
  // A committed record: version 1 and the listed fields.
  void record(int n, std::initializer_list<std::pair<const char*, std::string>> fields) {
    bytes[recordAddr(n)] = 1;
    for (const auto& f : fields) field(n, f.first, f.second);
  }
};

class EepromToolTest : public ::testing::Test {
 protected:
  void start(const Image& image, const std::string& input) {
    eeprom_ = std::make_unique<Sim::EepromModel>(0x51, image.bytes);
    bus_.attachEeprom(0, eeprom_.get());
    console_.type(input);
  }
  std::vector<std::uint8_t> bytes() const { return eeprom_->image(); }
  std::string text() const { return console_.text(); }
  bool has(const std::string& t) const { return text().find(t) != std::string::npos; }
  int count(const std::string& t) const {
    int n = 0;
    std::string all = text();
    for (std::size_t at = all.find(t); at != std::string::npos; at = all.find(t, at + 1)) ++n;
    return n;
  }

  Sim::SmbusBusModel bus_;
  Sim::SmbusI2cAdapter i2c_{bus_};
  Sim::BootEnvTools tools_;
  Sim::ScopedDspSeams seams_{&i2c_, &tools_};
  Sim::testing::ConsoleCapture console_;
  std::unique_ptr<Sim::EepromModel> eeprom_;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A whole session on an erased EEPROM: count, append with typed fields, read back, leave.
TEST_F(EepromToolTest, SessionOnAnErasedEepromMatchesTheGoldenTranscript) {
  start(Image{}, "rnr\nrrc 1\narc 1\nwbd 40\nwrop -62.5\nwrgp 12\nwiop 0x1F\nwct 70000\nwrv\nb\n"
                 "rnr rrc 1 rbd rrop rrgp rqop rct rfr b b\n");
  EXPECT_EQ(eeprom_tool_run(), kEepromToolBack);
  std::vector<std::uint8_t> image = bytes();
  EXPECT_EQ(image[kEepromNumRecordsAddr], 1);
  EXPECT_EQ(image[recordAddr(1)], 1);
  EXPECT_EQ(image[recordAddr(1) + 1], 40);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[recordAddr(1) + 8]), 5), "-62.5");
  EXPECT_EQ(image[recordAddr(1) + 13], 0);  // NUL padding of the number text
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[recordAddr(1) + 40]), 3), "12\n");
  EXPECT_EQ(image[recordAddr(1) + 108], 31);
  EXPECT_EQ(image[recordAddr(1) + 112], 0x11);
  EXPECT_EQ(image[recordAddr(1) + 113], 0x70);
  std::string golden = readFile(std::string(std::getenv("ENB_SOURCE_DIR")) + "/sim/devices/tests/golden/eeprom_session.txt");
  EXPECT_EQ(text(), golden);
  if (text() != golden) {
    std::ofstream(std::string(::testing::TempDir()) + "eeprom_session.actual") << text();
  }
}

// An EEPROM opened as descriptor 0 (a program started without its standard input) is used
// like any other.
TEST_F(EepromToolTest, AnEepromOpenedAsDescriptorZeroIsUsed) {
  bus_.setNextHandle(0);
  start(Image{}, "rnr\nb\n");
  EXPECT_EQ(eeprom_tool_run(), kEepromToolBack);
  EXPECT_TRUE(has("num_records = 0(0x00)")) << text();
}

struct PromptCase {
  const char* input;
  const char* field;
  const char* says;
  std::vector<std::uint8_t> stored;
  int invalid;  // words left on input that the dialogue then refuses
};

TEST_F(EepromToolTest, PromptedWritersTakeInputAsTheirRuleSays) {
  const PromptCase cases[] = {
      {"wbd 300\nb\n", "band", "writing: 300(0x12c)\n", {0x2C}, 0},
      {"wbd 0x1F\nb\n", "band", "writing: 31(0x1f)\n", {31}, 0},
      {"wbd xyz\nb\n", "band", "writing: 0(0x00)\n", {0}, 0},
      {"wrh 70000\nb\n", "reg_high", "writing: 4464(0x1170)\n", {0x11, 0x70}, 0},
      {"wtsp 123456789\nb\n", "tx_slope_prim", "writing: 12345678, addr: 0x0050\n", {'1', '2', '3', '4', '5', '6', '7', '8'}, 1},
      {"wrgs abcdef\nb\n", "rx_gain_sec", "writing: abcd\n", {'a', 'b', 'c', 'd'}, 1},
      {"wrgs \nb\n", "rx_gain_sec", "writing: \n\n", {'\n', 0, 0, 0}, 0},
  };
  for (const PromptCase& c : cases) {
    Image image;
    image.bytes[kEepromNumRecordsAddr] = 1;
    image.record(1, {});
    start(image, std::string("wrc 1\n") + c.input + "b\n");
    console_.clear();
    EXPECT_EQ(eeprom_tool_run(), kEepromToolBack) << c.input;
    EXPECT_TRUE(has(c.says)) << c.input << text();
    const EepromField* f = eeprom_field_by_name(c.field);
    std::vector<std::uint8_t> all = bytes();
    auto from = all.begin() + recordAddr(1) + f->offset;
    std::vector<std::uint8_t> got(from, from + static_cast<long>(c.stored.size()));
    EXPECT_EQ(got, c.stored) << c.input;
    // A ninth digit or a fifth character stays on input and is read as the next option.
    EXPECT_EQ(count("Select the Valid Option"), c.invalid) << c.input;
  }
}

TEST_F(EepromToolTest, RecordChoiceAndVersions) {
  Image image;
  image.bytes[kEepromNumRecordsAddr] = 3;
  image.record(1, {});
  image.record(2, {});
  image.bytes[recordAddr(2)] = 7;
  image.record(3, {{"band", "38"}});
  start(image, "rrc 0\nrrc -1\nrrc 4\nrrc x\nrrc 2 rbd\nrrc 3 rbd b\nwrc 2 wbd\nb\n");
  EXPECT_EQ(eeprom_tool_run(), kEepromToolBack);
  EXPECT_EQ(count("no such record exists\n\n"), 4);
  EXPECT_EQ(count("Select the Valid Option"), 1);  // the "x" left on input
  EXPECT_TRUE(has("rec_version = 1(0x01)\nrec_version = 7(0x07)\nrec_version = 1(0x01)\n\n"));
  EXPECT_EQ(count("error, record version incorrect"), 2);
  EXPECT_TRUE(has("band = 38(0x26)\n"));
  EXPECT_EQ(bytes()[recordAddr(2) + 1], 0xFF);  // nothing written to the bad record
  eeprom e{};
  ASSERT_EQ(eeprom_open(kEepromDevice, 0x51, 2, &e), 0);
  int n = 3;
  console_.clear();
  EXPECT_EQ(get_record_addr(&e, &n), 332);
  EXPECT_EQ(text(), "rec_version = 1(0x01)\nrec_version = 7(0x07)\n");
  n = 1;
  EXPECT_EQ(get_record_addr(&e, &n), 20);
  eeprom_close(&e);
}

TEST_F(EepromToolTest, AppendRulesAndCommit) {
  Image full;
  full.bytes[kEepromNumRecordsAddr] = 10;
  start(full, "arc\nwnr 2\narc 2 wrv\nrnr\nq\n");
  EXPECT_EQ(eeprom_tool_run(), kEepromToolQuit);
  EXPECT_TRUE(has("EEPROM space is full\n\n"));
  EXPECT_TRUE(has("error, record version incorrect"));  // version 2 is no layout
  EXPECT_EQ(bytes()[kEepromNumRecordsAddr], 2);          // only the count was set, nothing committed
  EXPECT_EQ(bytes()[recordAddr(3)], 0xFF);

  Image two;
  two.bytes[kEepromNumRecordsAddr] = 2;
  two.record(1, {});
  two.record(2, {});
  start(two, "arc 1 wrv wbd 7 q\n");
  EXPECT_EQ(eeprom_tool_run(), kEepromToolQuit);  // "q" commits first
  EXPECT_TRUE(has("Select the Valid Option"));      // wrv is refused in an append
  EXPECT_TRUE(has("curr_rec_ver=1, addr=332\n"));
  EXPECT_EQ(bytes()[recordAddr(3)], 1);
  EXPECT_EQ(bytes()[recordAddr(3) + 1], 7);
  EXPECT_EQ(bytes()[kEepromNumRecordsAddr], 3);
}

TEST_F(EepromToolTest, EraseCoversTheWholeStoreAfterConfirmation) {
  Image image;
  for (std::size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<std::uint8_t>(i);
  start(image, "eei\nn\nrnr\n");
  EXPECT_EQ(eeprom_tool_run(), kEepromToolBack);
  EXPECT_EQ(bytes(), image.bytes);  // declined: nothing written
  start(image, "eei\ny\nrnr\n");
  EXPECT_EQ(eeprom_tool_run(), kEepromToolBack);
  std::vector<std::uint8_t> after = bytes();
  for (int i = 0; i < kEepromStoreSize; ++i) ASSERT_EQ(after[i], 0xFF) << i;
  for (std::size_t i = kEepromStoreSize; i < after.size(); ++i) ASSERT_EQ(after[i], image.bytes[i]) << i;
  EXPECT_TRUE(has("EEPROM initializing. don't turn off device.\n"));
  EXPECT_TRUE(has("\nnum_records = 0(0x00)\n"));
}

TEST_F(EepromToolTest, HeaderAndRawBytes) {
  Image image;
  image.text(0, 12, "Q300-000123\n");
  image.bytes[12] = 5;
  image.bytes[13] = 2;
  start(image, "rsn rbt rrt rab 1 wab 700 0x41 rab 700 wsn\nSN-42\nrsn 1 b\n");
  EXPECT_EQ(eeprom_tool_run(), kEepromToolBack);
  EXPECT_TRUE(has("\nserialno = Q300-000123\n\n"));
  EXPECT_TRUE(has("\nboard_type = 5(0x05)\n\n"));
  EXPECT_TRUE(has("\nrfic_type = 2(0x02)\n\n"));
  EXPECT_TRUE(has("target address[hex] = \nboard_type = 51(0x33)\n\n"));  // byte 1 of the serial number
  EXPECT_TRUE(has("\nboard_type = 65(0x41)\n\n"));
  EXPECT_TRUE(has("\nserialno = SN-42\n\n"));
  EXPECT_EQ(count("Select the Valid Option"), 1);  // the menu number "1"
}

TEST_F(EepromToolTest, TextReadsUseTheAddressCounter) {
  Image image;
  image.bytes[kEepromNumRecordsAddr] = 1;
  image.record(1, {{"rx_gain_prim", "ab"}});
  start(image, "");
  eeprom e{};
  ASSERT_EQ(eeprom_open(kEepromDevice, 0x51, 2, &e), 0);
  char text[5];
  ASSERT_EQ(read_eeprom_text(&e, recordAddr(1) + 40, 4, text), 0);
  EXPECT_STREQ(text, "ab");
  // One address phase, then three reads from the counter: 'a', 'b', and the NUL that ends it.
  EXPECT_EQ(eeprom_->transactions(), (std::vector<std::string>{"addr 0x003c", "read 1", "read 1", "read 1", "read 1"}));
  eeprom_close(&e);
}

TEST_F(EepromToolTest, ExportWritesTheNewestRecordUnderItsReadersNames) {
  Image image;
  image.bytes[kEepromNumRecordsAddr] = 3;
  image.record(1, {});
  image.record(2, {});
  image.record(3, {{"rssi_offset_prim", "-62.5"}, {"rssi_slope_prim", "1.02"}, {"rssi_offset_sec", "-61"},
                   {"rssi_slope_sec", "0.98"}, {"tx_offset_prim", "50"}, {"tx_slope_prim", "x y;$"},
                   {"tx_offset_sec", "49.5"}, {"tx_slope_sec", "-1"}, {"tx_i_offset_prim", "18"},
                   {"tx_q_offset_prim", "1"}, {"tx_i_offset_sec", "255"}, {"tx_q_offset_sec", "0"},
                   {"reg_high", "27392"}, {"reg_low", "38143"}, {"tx_max_pwr_prim", "24"}});
  start(image, "lod\nb\n");
  EXPECT_EQ(eeprom_tool_run(), kEepromToolBack);
  std::map<std::string, std::string> expected = {
      {"rssi_offset_prim", "-62.5"}, {"rssi_slope_prim", "1.02"}, {"rssi_offset_sec", "-61"},
      {"rssi_slope_sec", "0.98"},    {"tx_offset_prim", "50"},    {"tx_slope_prim", "x y;$"},
      {"tx_offset_sec", "49.5"},     {"tx_slope_sec", "-1"},      {"tx1_i_offset", "0x12"},
      {"tx1_q_offset", "0x01"},      {"tx2_i_offset", "0xff"},    {"tx2_q_offset", "0x00"},
      {"pwmreg0", "27392"},          {"pwmreg1", "38143"},        {"tx_max_pwr_prim", "24"}};
  EXPECT_EQ(tools_.environment(), expected);
  EXPECT_EQ(count("EEPROM data error\n"), 1);  // tx_max_pwr_sec is erased
  EXPECT_TRUE(has("writing EEPROM data to FLASH...\n"));
  EXPECT_TRUE(has("reg_high = 27392(0x6b00)\n"));
  EXPECT_EQ(tools_.setenvCalls().size(), 15u);

  // No record (count 0xff, or 0): nothing is exported, so the calibration the radio
  // configuration reads keeps its values instead of an erased record's 0xff and 65535.
  for (int countByte : {0xFF, 0}) {
    Image erased;
    erased.bytes[kEepromNumRecordsAddr] = static_cast<std::uint8_t>(countByte);
    erased.record(1, {{"tx_slope_prim", "-1"}});  // written but never committed
    start(erased, "lod\nb\n");
    tools_.environment() = expected;
    EXPECT_EQ(eeprom_tool_run(), kEepromToolBack);
    EXPECT_TRUE(has("\nnum_records = 0(0x00)\nno available record\n"));
    EXPECT_EQ(tools_.environment(), expected);
    EXPECT_EQ(tools_.setenvCalls().size(), 15u);
  }
}

TEST_F(EepromToolTest, CalibrationLoaderAndTransmitPower) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.makeDir("/work"));
  Sim::testing::WorkingDirectory cwd;
  ASSERT_TRUE(cwd.enter(root.pathOf("/work")));
  start(Image{}, "");
  ADI_CAL_DATA_t cal{};
  cal.reserved = 7;
  EXPECT_EQ(load_eeprom_cal_data(&cal), -1);
  EXPECT_TRUE(has("\nnum_records = 0(0x00)\nno available record\n"));
  {
    // Without a record the slopes and offsets stay 0: attenuation 0 is out of range, so
    // nothing is written and the log says why, as for any other refused power.
    Sim::Ad9361Model rfic;
    rfic.setReg(0x073, 0x5A);
    octeon::setCsrBus(&rfic);
    EXPECT_EQ(cn_txpwr_set("1", "20"), 1);
    EXPECT_EQ(rfic.reg(0x073), 0x5A);
    octeon::setCsrBus(nullptr);
    EXPECT_TRUE(has("Input TX power[dBm]:Port 1 TX Pwr=20.000000, Attn=0\n"));
    EXPECT_NE(root.readFile("/work/eepromdebuglog.txt").find("attenuation set failed, out of range. attn: 0\n"),
              std::string::npos);
  }

  Image image;
  image.bytes[kEepromNumRecordsAddr] = 2;
  image.record(1, {});
  image.record(2, {{"tx_slope_prim", "-1"}, {"tx_offset_prim", "50"}, {"tx_slope_sec", "abc"},
                   {"tx_offset_sec", "3"}, {"rssi_slope_prim", "0.5"}});
  start(image, "");
  EXPECT_EQ(load_eeprom_cal_data(&cal), 0);
  EXPECT_EQ(cal.tx_slope_prim, -1.0);
  EXPECT_EQ(cal.tx_offset_prim, 50.0);
  EXPECT_EQ(cal.tx_slope_sec, 0.0);  // no number
  EXPECT_EQ(cal.rssi_slope_prim, 0.5);
  EXPECT_EQ(cal.rssi_offset_sec, 0.0);  // erased text
  EXPECT_EQ(cal.reserved, 7.0);

  Sim::Ad9361Model rfic;
  octeon::setCsrBus(&rfic);
  EXPECT_EQ(cn_txpwr_set("1", "20"), 0);  // attenuation 30
  EXPECT_EQ(rfic.reg(0x073), 120 & 0xFC);
  EXPECT_EQ(cn_txpwr_set("2", "20"), 1);  // attenuation 3: out of range
  EXPECT_EQ(cn_txpwr_set("3", "20"), 1);
  octeon::setCsrBus(nullptr);
  std::string log = root.readFile("/work/eepromdebuglog.txt");
  EXPECT_NE(log.find("tx_slope_prim: -1.000000, tx_offset_prim: 50.000000, ch: 1, txpwr: 20.000000, attn: 30\n"),
            std::string::npos);
  EXPECT_NE(log.find("attenuation set failed, out of range. attn: 3\n"), std::string::npos);
}

// An option word longer than the menus read matches no key, also not with its last letters:
// a hundred characters ending in "q" neither quit the tool nor commit an append.
TEST_F(EepromToolTest, AnOverlongOptionWordMatchesNoKey) {
  const std::string word = std::string(99, 'x') + "q";
  const std::string inputs[] = {word + "\nb\n", "rrc 1\n" + word + "\nb\nb\n", "wrc 1\n" + word + "\nb\nb\n",
                                "arc 1\n" + word + "\nb\nb\n"};
  for (const std::string& input : inputs) {
    Image image;
    image.bytes[kEepromNumRecordsAddr] = 1;
    image.record(1, {});
    console_.clear();
    start(image, input);
    EXPECT_EQ(eeprom_tool_run(), kEepromToolBack) << input.substr(0, 6);
    EXPECT_EQ(count("Select the Valid Option\n"), 1) << input.substr(0, 6);
  }
}

TEST_F(EepromToolTest, FailuresEndTheToolWithAResultNotTheProcess) {
  Image image;
  start(image, "rnr\n");
  bus_.setFailing(0x51, true);
  EXPECT_EQ(eeprom_tool_run(), kEepromToolFailed);
  EXPECT_EQ(console_.errors().find("Error i2c_write_2b: "), 0u);
  EXPECT_NE(console_.errors().find("Error at line 505: read error\n"), std::string::npos);

  bus_.setFailing(0x51, false);
  bus_.setFunctionality(DspLoader::kI2cFuncReadByte | DspLoader::kI2cFuncWriteByte);
  start(image, "rnr\n");
  EXPECT_EQ(eeprom_tool_run(), kEepromToolFailed);
  EXPECT_NE(console_.errors().find("\nError: I2C_FUNC_SMBUS_READ_BYTE_DATA function is required. Program halted.\n\n"),
            std::string::npos);
  EXPECT_NE(console_.errors().find("Error at line 42: unable to open eeprom device file\n"), std::string::npos);
}

}  // namespace
