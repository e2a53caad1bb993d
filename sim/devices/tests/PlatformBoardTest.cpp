// Hardware platforms: the default platform, the Q300 selection and EEPROM data over the I2C
// EEPROM model and a real Redis, the LED driver's exact write history in brightness files
// under a temporary root, the Q500 placeholders and the reboot behind lifecycle management.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "application/datastoreApplication/ddGenOrvantaEnbEEProm.h"
#include "application/eeprom/Eeprom.h"
#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/common/tests/TestBroker.h"
#include "application/networkbuffer/tests/LogCapture.h"
#include "application/platform/Platform.h"
#include "application/platform/PlatformModels.h"
#include "framework/common/LoggingUtils.h"
#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "framework/system/utils/SysUtil.h"
#include "sim/devices/I2cEeprom.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
auto* const kBroker = ::testing::AddGlobalTestEnvironment(new apptest::UseSharedNats);

std::string pointerText(void const* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// A 24C32 image with the manufacturing fields at their offsets.
std::vector<std::uint8_t> image(const std::string& version, std::uint8_t productClass, const std::string& serial) {
  std::vector<std::uint8_t> bytes(4096, 0);
  std::memcpy(bytes.data() + 4, version.data(), std::min<std::size_t>(version.size(), 4));
  bytes[16] = productClass;
  std::memcpy(bytes.data() + 17, serial.data(), std::min<std::size_t>(serial.size(), 15));
  return bytes;
}

class PlatformFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ddtest::RawRedis(enbtest::sharedRedis().port()).run({"FLUSHALL"});
    PlatformQ300Eeprom::resetState();
    PlatformQ300Leds::resetState();
  }
  void TearDown() override {
    Platform::PlatformInterface::get().setCurrent(
        const_cast<GBL::Base*>(Platform::PlatformInterface::get().production()));
  }
  ddtest::ClientAt client_{"127.0.0.1", enbtest::sharedRedis().port()};
};

TEST_F(PlatformFixture, DefaultPlatformFailsEveryOperationWithoutTouchingArguments) {
  auto& facade = Platform::PlatformInterface::get();
  ASSERT_EQ(facade.getBase(), facade.production());
  char text[8] = "keep";
  Platform::gpsConfig config{};
  config.protocol = 77;
  std::uint64_t seconds = 5;
  auto* base = facade.getBase();
  EXPECT_EQ(base->getSerialNumber(text, sizeof text), 1);
  EXPECT_EQ(base->getHardwareVersion(text, sizeof text), 1);
  EXPECT_EQ(base->getProductClass(text, sizeof text), 1);
  EXPECT_EQ(base->loadPlatformDataInDatastore(), 1);
  EXPECT_EQ(facade.updateLedControllerState(Platform::INDICATOR_PPS_GOOD), 1);
  EXPECT_EQ(facade.updateLedPatterns(), 1);
  EXPECT_EQ(facade.ledInit(), 1);
  EXPECT_EQ(facade.ledCleanup(), 1);
  EXPECT_EQ(facade.getGpsConfiguration(config), 1);
  EXPECT_EQ(facade.reboot(), 1);
  EXPECT_EQ(facade.uptime(seconds), 1);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(config.protocol, 77u);
  EXPECT_EQ(seconds, 5u);
}

TEST_F(PlatformFixture, Q300SelectionChecksTheHardwareVersionReadFromTheEeprom) {
  struct Case {
    std::string version;
    GBL::CmnResult result;
    const char* line;
  } const cases[] = {{"HX47", GBL::RESULT_SUCCESS, "Successfully set platform Q300 (HX47)"},
                     {"Q301", GBL::RESULT_SUCCESS, "Taking generic Q30 platform as default (Q301 != Q30)"},
                     {"HX4", GBL::RESULT_FAILURE, "invalid hardware version for platform Q300 (HX4 != HX47)"},
                     {"Q3", GBL::RESULT_FAILURE, "invalid hardware version for platform Q300 (Q3 != HX47)"},
                     {"AB12", GBL::RESULT_FAILURE, "invalid hardware version"}};
  for (auto const& c : cases) {
    PlatformQ300Eeprom::resetState();
    Sim::EepromModel eeprom(0x53, image(c.version, 7, "SN0001"));
    Sim::I2cEepromIo io(eeprom, "/dev/i2c-0");
    GBL::ScopedOverride useIo(SysIo::IoInterface::get(), io);
    nbtest::LogCapture log;
    EXPECT_EQ(Platform::setPlatformQ300(), c.result) << c.version;
    EXPECT_EQ(log.count(c.line), 1) << c.version << "\n" << log.text();
    EXPECT_NE(dynamic_cast<PlatformQ300::PlatformQ300*>(Platform::PlatformInterface::get().getBase()), nullptr);
  }
}

TEST_F(PlatformFixture, EepromDataIsLoadedOnceAndAnsweredFromTheDatastore) {
  std::string serial("SN12\0xxxx", 9);
  Sim::EepromModel eeprom(0x53, image("HX47", 255, serial));
  Sim::I2cEepromIo io(eeprom, "/dev/i2c-0");
  GBL::ScopedOverride useIo(SysIo::IoInterface::get(), io);
  char text[65];
  ASSERT_EQ(PlatformQ300Eeprom::getSerialNumber(text, sizeof text), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(text, "SN12") << "the text ends at the first zero byte";
  // 20 bytes, each one offset write and one read.
  EXPECT_EQ(eeprom.transactions().size(), 40u) << "20 bytes, each an offset write and a read";
  ASSERT_EQ(PlatformQ300Eeprom::getProductClass(text, sizeof text), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(text, "255");
  ASSERT_EQ(PlatformQ300Eeprom::getHardwareVersion(text, sizeof text), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(text, "HX47");
  EXPECT_EQ(eeprom.transactions().size(), 40u) << "loaded once";
  EXPECT_EQ(PlatformQ300Eeprom::getProductClass(text, 3), GBL::RESULT_FAILURE);
  EXPECT_STREQ(text, "25");

  // The stored record changes: the next answer follows it.
  GBL::_DsOrvantaEnb_EEPromData_EepromData record{};
  std::strcpy(record.serialNumber, "CHANGED");
  std::strcpy(record.hardwareVersion, "HX47");
  ASSERT_EQ(DatastoreGen::distributed_EEPromSetEEPromData(record, nullptr), GBL::RESULT_SUCCESS);
  ASSERT_EQ(PlatformQ300Eeprom::getSerialNumber(text, sizeof text), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(text, "CHANGED");
}

// The EEPROM bus of the model, whose reads at one offset fail (the chip does not answer).
struct EepromFailingAt final : Sim::I2cEepromIo {
  EepromFailingAt(Sim::EepromModel& model, int failingOffset) : I2cEepromIo(model, "/dev/i2c-0"), failing(failingOffset) {}
  std::int16_t ioWriteSync(GBL::SysIoData const& record) override {
    if (record.size == 2) offset = record.data[0] << 8 | record.data[1];
    return I2cEepromIo::ioWriteSync(record);
  }
  GBL::CmnResult ioReadSync(GBL::SysIoData& record) override {
    if (offset == failing) return GBL::RESULT_FAILURE;
    return I2cEepromIo::ioReadSync(record);
  }
  int failing;
  int offset = -1;
};

TEST_F(PlatformFixture, EepromReadersLogWhatTheyReadUnderTheirOwnNames) {
  struct Case {
    int failingOffset;  // -1: none
    GBL::CmnResult result;
    std::vector<std::string> lines;
  } const cases[] = {
      {-1, GBL::RESULT_SUCCESS,
       {"readSerialNumber|>>> serialNumber SN0001", "readHardwareVersion|>>> hardwareVersion HX47",
        "readProductClass|>>> productClass 007", "Successfully stored EEPROM Data in datastore"}},
      // The product class byte cannot be read: its text is still logged, as "000".
      {16, GBL::RESULT_FAILURE,
       {"eepromReadByte|could not read i2c", "readProductClass|>>> productClass 000",
        "eepromLoadDataInDatastore|Failed to read product class from EEProm"}},
      {17, GBL::RESULT_FAILURE,
       {"eepromReadArray|failed to read an eeprom byte", "readSerialNumber|eepromReadArray() failed",
        "eepromLoadDataInDatastore|Failed to read serial number from EEProm"}},
  };
  for (const Case& c : cases) {
    Sim::EepromModel eeprom(0x53, image("HX47", 7, "SN0001"));
    EepromFailingAt io(eeprom, c.failingOffset);
    GBL::ScopedOverride useIo(SysIo::IoInterface::get(), io);
    nbtest::LogCapture log;
    EXPECT_EQ(Eeprom::EepromInterface::get().getBase()->eepromLoadDataInDatastore(), c.result) << c.failingOffset;
    for (const std::string& line : c.lines) EXPECT_EQ(log.count(line), 1) << line;
  }
}

// Every step of the load traces its entry and its exit with its result, under its own name.
TEST_F(PlatformFixture, EepromStepsTraceTheirEntryAndExit) {
  auto* levels = LoggingUtils::LoggingUtilsInterface::get().getBase();
  const std::int32_t saved = levels->getLogLevel(LoggingUtils::LOG_APPL_EEPROM);
  levels->setLogLevel(LoggingUtils::LOG_APPL_EEPROM, LoggingUtils::LEVEL_DEBUG);
  struct Case {
    int failingOffset;  // -1: none
    std::vector<std::pair<std::string, int>> lines;  // line, times
  } const cases[] = {
      {-1,
       {{"eepromLoadDataInDatastore|void", 1}, {"initialiseEeprom|descriptor = 0x", 1},
        {"initialiseEeprom|returnCode = 0", 1}, {"readSerialNumber|returnCode = 0", 1},
        {"readHardwareVersion|returnCode = 0", 1}, {"readProductClass|returnCode = 0", 1},
        {"eepromReadArray|returnCode = 0", 2}, {"eepromReadByte|returnCode = 0", 20},
        {"eepromLoadDataInDatastore|returnCode = 0", 1}}},
      {17,
       {{"eepromReadByte|returnCode = 1", 1}, {"eepromReadArray|returnCode = 1", 1},
        {"readSerialNumber|returnCode = 1", 1}, {"readHardwareVersion|", 0},
        {"eepromLoadDataInDatastore|returnCode = 1", 1}}},
  };
  for (const Case& c : cases) {
    Sim::EepromModel eeprom(0x53, image("HX47", 7, "SN0001"));
    EepromFailingAt io(eeprom, c.failingOffset);
    GBL::ScopedOverride useIo(SysIo::IoInterface::get(), io);
    nbtest::LogCapture log;
    (void)Eeprom::EepromInterface::get().getBase()->eepromLoadDataInDatastore();
    for (const auto& line : c.lines) EXPECT_EQ(log.count(line.first), line.second) << c.failingOffset << " " << line.first;
  }
  levels->setLogLevel(LoggingUtils::LOG_APPL_EEPROM, saved);
}

TEST_F(PlatformFixture, EepromQueriesTraceUnderTheirOwnNamesAfterTheLoad) {
  Sim::EepromModel eeprom(0x53, image("HX47", 7, "SN0001"));
  Sim::I2cEepromIo io(eeprom, "/dev/i2c-0");
  GBL::ScopedOverride useIo(SysIo::IoInterface::get(), io);
  auto* levels = LoggingUtils::LoggingUtilsInterface::get().getBase();
  const std::int32_t saved = levels->getLogLevel(LoggingUtils::LOG_APPL_EEPROM);
  levels->setLogLevel(LoggingUtils::LOG_APPL_EEPROM, LoggingUtils::LEVEL_DEBUG);
  struct Query {
    const char* function;
    const char* entry;
    GBL::CmnResult (*call)(char*, unsigned long);
    const char* copyFailure;  // the line when the text does not fit
  } const queries[] = {
      {"getSerialNumber", "serialNumber", PlatformQ300Eeprom::getSerialNumber, "failed to copy serial number"},
      {"getHardwareVersion", "hardwareVersion", PlatformQ300Eeprom::getHardwareVersion, "failed to copy hardware version"},
      {"getProductClass", "productClass", PlatformQ300Eeprom::getProductClass, "failed to copy product class"},
  };
  char text[65];
  for (const Query& q : queries) {
    const std::string f = q.function;
    nbtest::LogCapture log;
    ASSERT_EQ(q.call(text, sizeof text), GBL::RESULT_SUCCESS) << f;
    EXPECT_EQ(log.count(f + "|" + q.entry + " 0x"), 1) << f;
    EXPECT_EQ(log.count(", size 65"), 1) << f;
    EXPECT_EQ(log.count(f + "|returnCode = 0"), 1) << f;
    EXPECT_EQ(log.count("loadDataInDatastore|returnCode = 0"), 1) << f << ": loaded (once) before the entry trace";
    nbtest::LogCapture tooSmall;
    EXPECT_EQ(q.call(text, 2), GBL::RESULT_FAILURE) << f;
    EXPECT_EQ(tooSmall.count(f + "|" + q.copyFailure), 1) << f;
    EXPECT_EQ(tooSmall.count(f + "|returnCode = 1"), 1) << f;
  }
  levels->setLogLevel(LoggingUtils::LOG_APPL_EEPROM, saved);
}

TEST_F(PlatformFixture, ErasedOrBlankEepromIsAFailedReadAndNothingIsStored) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } const cases[] = {{"erased", std::vector<std::uint8_t>(4096, 0xFF)},
                     {"blank", std::vector<std::uint8_t>(4096, 0x00)},
                     {"control character", image("HX\x01" "7", 1, "SN0001")}};
  for (auto const& c : cases) {
    PlatformQ300Eeprom::resetState();
    Sim::EepromModel eeprom(0x53, c.bytes);
    Sim::I2cEepromIo io(eeprom, "/dev/i2c-0");
    GBL::ScopedOverride useIo(SysIo::IoInterface::get(), io);
    EXPECT_EQ(PlatformQ300Eeprom::loadDataInDatastore(), GBL::RESULT_FAILURE) << c.name;
    GBL::_DsOrvantaEnb_EEPromData_EepromData record{};
    EXPECT_NE(DatastoreGen::distributed_EEPromGetEEPromData(record, nullptr), GBL::RESULT_SUCCESS) << c.name;
  }
}

// Until a load has succeeded every query reads the EEPROM again (a chip that was not ready
// at the first query is read at the next), and after one has, none does.
TEST_F(PlatformFixture, AFailedLoadIsTriedAgainByEveryQueryUntilOneSucceeds) {
  Sim::EepromModel absent(0x50, image("HX47", 1, "SN1"));  // answers another address
  Sim::EepromModel ready(0x53, image("HX47", 1, "SN1"));
  char text[65];
  {
    Sim::I2cEepromIo io(absent, "/dev/i2c-0");
    GBL::ScopedOverride useIo(SysIo::IoInterface::get(), io);
    EXPECT_EQ(PlatformQ300Eeprom::getSerialNumber(text, sizeof text), GBL::RESULT_FAILURE);
    std::size_t afterFirst = absent.transactions().size();
    EXPECT_EQ(PlatformQ300Eeprom::getHardwareVersion(text, sizeof text), GBL::RESULT_FAILURE);
    EXPECT_GT(absent.transactions().size(), afterFirst) << "the next query read the EEPROM again";
  }
  Sim::I2cEepromIo io(ready, "/dev/i2c-0");
  GBL::ScopedOverride useIo(SysIo::IoInterface::get(), io);
  ASSERT_EQ(PlatformQ300Eeprom::getSerialNumber(text, sizeof text), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(text, "SN1");
  std::size_t loaded = ready.transactions().size();
  ASSERT_EQ(PlatformQ300Eeprom::getProductClass(text, sizeof text), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(text, "001");
  EXPECT_EQ(ready.transactions().size(), loaded) << "loaded once";
}

// ---- LEDs --------------------------------------------------------------------------------

class LedFixture : public PlatformFixture {
 protected:
  void SetUp() override {
    PlatformFixture::SetUp();
    for (const char* name : {"user", "lte", "sync"}) root_.writeFile(path(name), "");
  }
  void TearDown() override {
    EXPECT_EQ(PlatformQ300Leds::cleanupLeds(), GBL::RESULT_SUCCESS);
    EXPECT_NE(SysIo::IoInterface::get().getBase()->ioDriverStop(), GBL::RESULT_FAILURE);
    PlatformFixture::TearDown();
  }
  static std::string path(const char* name) { return std::string("/sys/class/leds/") + name + "-led/brightness"; }
  // Waits until the I/O driver has written `expected` into the LED's file.
  std::string history(const char* name, const std::string& expected) {
    for (int i = 0; i < 500 && root_.readFile(path(name)).size() < expected.size(); ++i) std::this_thread::sleep_for(10ms);
    return root_.readFile(path(name));
  }
  void ticks(int count) {
    for (int i = 0; i < count; ++i) ASSERT_EQ(PlatformQ300Leds::updateLedPatterns(), GBL::RESULT_SUCCESS);
  }
  enbtest::TempRoot root_;
};

TEST_F(LedFixture, PatternsFollowTheIndicatorsTickByTick) {
  ASSERT_EQ(PlatformQ300Leds::initialiseLeds(), GBL::RESULT_SUCCESS);
  ASSERT_EQ(PlatformQ300Leds::initialiseLeds(), GBL::RESULT_OTHER) << "already open";
  ticks(7);
  EXPECT_EQ(root_.readFile(path("user")), "") << "nothing before tick 8";
  ticks(1);  // tick 8: the initial off patterns end their cycle
  EXPECT_EQ(history("user", "0"), "0");
  EXPECT_EQ(history("sync", "0"), "0");
  // Indicator 6 alone: user blink, LTE blink, sync on.
  ASSERT_EQ(PlatformQ300Leds::updateLedControllerState(Platform::INDICATOR_PPS_GOOD), GBL::RESULT_SUCCESS);
  ticks(8);  // blink: "0" at tick 4, "1" at tick 8; on: "1" at tick 8
  EXPECT_EQ(history("user", "001"), "001");
  EXPECT_EQ(history("lte", "001"), "001");
  EXPECT_EQ(history("sync", "01"), "01");
  // Unlocked and enabled: user and LTE on.
  ASSERT_EQ(PlatformQ300Leds::updateLedControllerState(Platform::INDICATOR_ADMIN_UNLOCKED), GBL::RESULT_SUCCESS);
  ASSERT_EQ(PlatformQ300Leds::updateLedControllerState(Platform::INDICATOR_OP_ENABLED), GBL::RESULT_SUCCESS);
  ASSERT_EQ(PlatformQ300Leds::updateLedControllerState(Platform::INDICATOR_PPS_BAD), GBL::RESULT_SUCCESS);
  ticks(8);
  EXPECT_EQ(history("user", "0011"), "0011");
  EXPECT_EQ(history("lte", "0011"), "0011");
  EXPECT_EQ(history("sync", "0101"), "0101");
  // Locked again: both blink; indicator 1 alone brings LTE back on (3 still remembered).
  ASSERT_EQ(PlatformQ300Leds::updateLedControllerState(Platform::INDICATOR_ADMIN_LOCKED), GBL::RESULT_SUCCESS);
  ticks(8);
  EXPECT_EQ(history("lte", "001101"), "001101");
  ASSERT_EQ(PlatformQ300Leds::updateLedControllerState(Platform::INDICATOR_ADMIN_UNLOCKED), GBL::RESULT_SUCCESS);
  ticks(8);
  EXPECT_EQ(history("lte", "0011011"), "0011011");
  EXPECT_EQ(PlatformQ300Leds::patternTick(), 8);
}

TEST_F(LedFixture, InvalidIndicatorsChangeNothing) {
  ASSERT_EQ(PlatformQ300Leds::initialiseLeds(), GBL::RESULT_SUCCESS);
  nbtest::LogCapture log;
  EXPECT_EQ(PlatformQ300Leds::updateLedControllerState(Platform::INDICATOR_INVALID), GBL::RESULT_FAILURE);
  EXPECT_EQ(PlatformQ300Leds::updateLedControllerState(static_cast<Platform::Indicator_e>(8)), GBL::RESULT_FAILURE);
  EXPECT_EQ(log.count("invalid indicator 0"), 1);
  EXPECT_EQ(log.count("invalid indicator 8"), 1);
  EXPECT_EQ(PlatformQ300Leds::getLedFromId(3), nullptr);
  ticks(8);
  EXPECT_EQ(history("user", "0"), "0") << "still the off pattern";
}

// Every driver operation traces its entry and its exit with its result ("led = %p" for the
// look-up); the lines of a body are written under the operation's own name.
TEST_F(LedFixture, OperationsTraceTheirExitWithTheirResult) {
  auto* levels = LoggingUtils::LoggingUtilsInterface::get().getBase();
  std::int32_t level = levels->getLogLevel(LoggingUtils::LOG_APPL_LEDS);
  levels->setLogLevel(LoggingUtils::LOG_APPL_LEDS, LoggingUtils::LEVEL_DEBUG);
  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> lines;
  } const cases[] = {
      {"open", [] { (void)PlatformQ300Leds::initialiseLeds(); }, {"|ENTER  |", "|initialiseLeds|result = 0"}},
      {"open again", [] { (void)PlatformQ300Leds::initialiseLeds(); }, {"|initialiseLeds|result = 4"}},
      {"an invalid indicator", [] { (void)PlatformQ300Leds::updateLedControllerState(Platform::INDICATOR_INVALID); },
       {"|updateLedControllerState|invalid indicator 0", "|updateLedControllerState|result = 1"}},
      {"a good indicator", [] { (void)PlatformQ300Leds::updateLedControllerState(Platform::INDICATOR_PPS_GOOD); },
       {"|updateLedControllerState|result = 0"}},
      {"a tick", [] { (void)PlatformQ300Leds::updateLedPatterns(); }, {"|updateLedPatterns|result = 0"}},
      {"an unknown id", [] { PlatformQ300Leds::getLedFromId(3); },
       {"|getLedFromId|Couldn't find led with id 3", "|getLedFromId|led = " + pointerText(nullptr)}},
      {"the user LED",
       [] { PlatformQ300Leds::getLedFromId(1); },
       {"|getLedFromId|led = " + pointerText(PlatformQ300Leds::getLedFromId(1))}},
      {"close", [] { (void)PlatformQ300Leds::cleanupLeds(); }, {"|cleanupLeds|result = 0"}},
  };
  for (Case const& c : cases) {
    nbtest::LogCapture log;
    c.run();
    for (std::string const& line : c.lines) EXPECT_GE(log.count(line), 1) << c.what << ": " << line << "\n" << log.text();
  }
  levels->setLogLevel(LoggingUtils::LOG_APPL_LEDS, level);
}

TEST_F(LedFixture, OpeningIsAllOrNothing) {
  ASSERT_TRUE(root_.remove(path("lte")));
  ASSERT_TRUE(root_.makeDir(path("lte")));  // a folder cannot be opened for writing
  nbtest::LogCapture log;
  EXPECT_EQ(PlatformQ300Leds::initialiseLeds(), GBL::RESULT_FAILURE);
  EXPECT_EQ(log.count("Couldn't open /sys/class/leds/lte-led/brightness"), 1);
  EXPECT_EQ(PlatformQ300Leds::getLedFromId(1)->fd, -1) << "the user LED was closed again";
  EXPECT_NE(PlatformQ300Leds::updateLedControllerState(Platform::INDICATOR_PPS_GOOD), GBL::RESULT_OTHER);
  ASSERT_TRUE(root_.remove(path("lte")));
  ASSERT_TRUE(root_.writeFile(path("lte"), ""));
  EXPECT_EQ(PlatformQ300Leds::initialiseLeds(), GBL::RESULT_SUCCESS) << "a later start opens all three";
  EXPECT_NE(PlatformQ300Leds::getLedFromId(2)->fd, -1);
}

TEST_F(LedFixture, ClosedLedsFailAtTheFirstStepBoundary) {
  nbtest::LogCapture log;
  for (int i = 0; i < 7; ++i) EXPECT_EQ(PlatformQ300Leds::updateLedPatterns(), GBL::RESULT_SUCCESS);
  EXPECT_EQ(PlatformQ300Leds::updateLedPatterns(), GBL::RESULT_FAILURE);
  EXPECT_EQ(log.count("failed to update led 0"), 1);
  EXPECT_EQ(log.count("failed to update led 1"), 0);
}

// ---- models ------------------------------------------------------------------------------

TEST_F(PlatformFixture, Q500PlaceholdersAndGnssSettings) {
  ASSERT_EQ(Platform::setPlatformQ500(), GBL::RESULT_SUCCESS);
  auto& facade = Platform::PlatformInterface::get();
  EXPECT_NE(dynamic_cast<PlatformQ500::PlatformQ500*>(facade.getBase()), nullptr);
  EXPECT_EQ(facade.production(), &Platform::PlatformInterface::implementation());
  char text[8] = {};
  {
    // Each placeholder says so as a line of its own operation.
    nbtest::LogCapture log;
    EXPECT_EQ(facade.getBase()->getSerialNumber(text, sizeof text), 0);
    EXPECT_EQ(facade.getBase()->getHardwareVersion(text, sizeof text), 0);
    EXPECT_EQ(facade.getBase()->getProductClass(text, sizeof text), 0);
    EXPECT_EQ(facade.ledInit(), 0);
    for (const char* operation : {"getSerialNumber", "getHardwareVersion", "getProductClass", "ledInit"}) {
      EXPECT_EQ(log.count(std::string(operation) + "|Not yet implemented"), 1) << operation << "\n" << log.text();
    }
  }
  EXPECT_STREQ(text, "") << "untouched";
  EXPECT_EQ(facade.getBase()->loadPlatformDataInDatastore(), 0);
  EXPECT_EQ(facade.updateLedControllerState(static_cast<Platform::Indicator_e>(8)), 0);
  {
    // Called by every orderly stop: with nothing opened there is nothing to say.
    nbtest::LogCapture log;
    EXPECT_EQ(facade.ledCleanup(), 0);
    EXPECT_EQ(log.count("Not yet implemented"), 0);
  }
  Platform::gpsConfig config{};
  EXPECT_EQ(facade.getGpsConfiguration(config), 0);
  EXPECT_STREQ(config.device, "");
  EXPECT_EQ(config.serialOptions.baudrate, GBL::SysIoSerialSpeed_115200);
  EXPECT_EQ(config.serialOptions.parity, GBL::SysIoSerialParity_none);
  EXPECT_EQ(config.protocol, 1u);
  std::uint64_t seconds = 0;
  EXPECT_EQ(facade.uptime(seconds), 0);
  EXPECT_GT(seconds, 0u);
}

TEST_F(PlatformFixture, Q300GnssSettings) {
  Platform::gpsConfig config;
  std::memset(&config, 0x5A, sizeof config);
  EXPECT_EQ(PlatformQ300Gps::getGpsConfiguration(config), 0);
  EXPECT_STREQ(config.device, "/dev/ttyS1");
  for (std::size_t i = std::strlen("/dev/ttyS1"); i < sizeof config.device; ++i) EXPECT_EQ(config.device[i], 0);
  EXPECT_EQ(config.serialOptions.baudrate, GBL::SysIoSerialSpeed_115200);
  EXPECT_EQ(config.serialOptions.parity, GBL::SysIoSerialParity_odd);
  EXPECT_EQ(config.protocol, Platform::kGpsProtocolTsip);
}

TEST_F(PlatformFixture, LifecycleRebootReachesTheSelectedBoardAndItsRebootProgram) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.writeRecordingScript("/sbin/reboot", 0));
  ASSERT_EQ(Platform::setPlatformQ500(), GBL::RESULT_SUCCESS);
  nbtest::LogCapture log;
  EXPECT_EQ(LifecycleMgmt::RebootInterface::get().getBase()->reboot(), GBL::RESULT_FAILURE)
      << "a reboot never reports success: the system is going down";
  EXPECT_EQ(root.readFile("/sbin/reboot.calls"), "\n");
  EXPECT_EQ(log.count("reboot|Calling sysReboot, system will go down for reboot now !!!!"), 1) << log.text();
  EXPECT_EQ(log.count("Call to reboot failed"), 0);
  ASSERT_TRUE(root.writeRecordingScript("/sbin/reboot", 3));
  EXPECT_EQ(LifecycleMgmt::RebootInterface::get().getBase()->reboot(), GBL::RESULT_FAILURE);
  EXPECT_EQ(log.count("reboot|Call to reboot failed"), 1) << log.text();
}

TEST_F(PlatformFixture, Q200IdentityFromEth0) {
  char mac[32];
  if (SysUtil::SysUtilInterface::get().getBase()->getMacAddress("eth0", mac, sizeof mac, false) != 0) {
    GTEST_SKIP() << "no eth0 with a hardware address here";
  }
  ASSERT_EQ(Platform::setPlatformQ200(), GBL::RESULT_SUCCESS);
  auto* q200 = Platform::PlatformInterface::get().getBase();
  char text[65];
  ASSERT_EQ(q200->getSerialNumber(text, sizeof text), 0);
  EXPECT_EQ(std::string(text), std::string("ORV") + mac);
  EXPECT_EQ(q200->getSerialNumber(text, 15), 1);
  EXPECT_EQ(q200->getSerialNumber(text, 16), 0);
  ASSERT_EQ(q200->loadPlatformDataInDatastore(), 0);
  GBL::_DsOrvantaEnb_EEPromData_EepromData record{};
  ASSERT_EQ(DatastoreGen::distributed_EEPromGetEEPromData(record, nullptr), GBL::RESULT_SUCCESS);
  EXPECT_EQ(record.productClass, 9);
  EXPECT_STREQ(record.hardwareVersion, "Q200");
}

}  // namespace
