// I2C utilities and the operator number rule, over a scripted adapter.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

#include "application/stacks/cavium/dsploader/DspSeams.h"
#include "application/stacks/cavium/dsploader/I2cUtil.h"

namespace {

struct NumberCase {
  const char* text;
  int value;
};

TEST(InputSanitizer, FollowsTheOperatorNumberRule) {
  const NumberCase cases[] = {{"0x1f", 31}, {"0X1F", 31}, {"077", 77}, {"-5", -5}, {"0x", 0},
                              {"12abc", 12}, {"abc", 0},  {"  42", 42}, {"", 0},  {"0x1170", 4464}};
  for (const NumberCase& c : cases) EXPECT_EQ(InputSanitizer(c.text), c.value) << c.text;
  EXPECT_EQ(InputSanitizer(nullptr), 0);
}

// An adapter whose nodes and answers a test sets.
class ScriptedAdapter : public DspLoader::I2cAdapter {
 public:
  std::map<std::string, int> nodes;  // path -> descriptor or -errno
  unsigned long funcs = 0;
  int funcsResult = 0;
  int slaveResult = 0;
  int open(const std::string& path) override {
    auto it = nodes.find(path);
    return it == nodes.end() ? -ENOENT : it->second;
  }
  int functionality(int, unsigned long& bits) override {
    bits = funcs;
    return funcsResult;
  }
  int setSlave(int, int, bool) override { return slaveResult; }
  int receiveByte(int) override { return -EIO; }
  int sendByte(int, std::uint8_t) override { return -EIO; }
  int writeByteData(int, std::uint8_t, std::uint8_t) override { return -EIO; }
  int writeWordData(int, std::uint8_t, std::uint16_t) override { return -EIO; }
  void flush(int) override {}
  void close(int) override {}
  bool nodeExists(const std::string& path) override { return nodes.count(path) != 0; }
};

class I2cUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    err_ = std::tmpfile();
    DspLoader::setConsole(nullptr, nullptr, err_);
    DspLoader::installI2cAdapter(&adapter_);
  }
  void TearDown() override {
    DspLoader::installI2cAdapter(nullptr);
    DspLoader::setConsole(nullptr, nullptr, nullptr);
    std::fclose(err_);
  }
  std::string errors() {
    std::fflush(err_);
    std::rewind(err_);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), err_) != nullptr) text += buffer;
    return text;
  }
  ScriptedAdapter adapter_;
  std::FILE* err_ = nullptr;
};

TEST_F(I2cUtilTest, OpensTheDashNodeWhenTheFolderNodeIsMissing) {
  adapter_.nodes["/dev/i2c-1"] = 7;
  char name[20];
  EXPECT_EQ(open_i2c_dev(1, name, sizeof(name), 0), 7);
  EXPECT_STREQ(name, "/dev/i2c-1");
  EXPECT_EQ(errors(), "");
}

TEST_F(I2cUtilTest, ReportsAMissingBusUnlessQuiet) {
  char name[20];
  EXPECT_LT(open_i2c_dev(3, name, sizeof(name), 1), 0);
  EXPECT_EQ(errors(), "");
  EXPECT_LT(open_i2c_dev(3, name, sizeof(name), 0), 0);
  EXPECT_EQ(errors(), "Error: Could not open file `/dev/i2c-3' or `/dev/i2c/3': No such file or directory\n");
}

TEST_F(I2cUtilTest, ChecksTheCapabilityOfTheTransferSize) {
  adapter_.funcs = DspLoader::kI2cFuncReadByte;
  EXPECT_EQ(check_funcs(3, 1, -1, 0), 0);  // no data address: receive only
  EXPECT_EQ(check_funcs(3, 1, 0, 0), -1);
  EXPECT_EQ(check_funcs(3, 2, 0, 0), -1);
  EXPECT_EQ(errors(),
            "Error: Adapter does not have SMBus send byte capability\n"
            "Error: Adapter does not have SMBus read byte capability\n");
}

TEST_F(I2cUtilTest, NotAnAdapterFailsTheFunctionalityQuery) {
  adapter_.funcsResult = -ENOTTY;
  EXPECT_EQ(check_funcs(3, 2, 0, 0), -1);
  EXPECT_NE(errors().find("Error: Could not get the adapter functionality matrix: "), std::string::npos);
}

TEST_F(I2cUtilTest, PecIsOnlyAWarning) {
  adapter_.funcs = DspLoader::kI2cFuncReadByteData;
  EXPECT_EQ(check_funcs(3, 2, 0, 1), 0);
  EXPECT_EQ(errors(), "Warning: Adapter does not seem to support PEC\n");
}

TEST_F(I2cUtilTest, SlaveSelectionFailureIsNegatedErrno) {
  adapter_.slaveResult = -EBUSY;
  EXPECT_EQ(set_slave_addr(3, 0x4E, 1), -EBUSY);
  EXPECT_EQ(errors(), "Error: Could not set address to 0x4e: Device or resource busy\n");
}

}  // namespace
