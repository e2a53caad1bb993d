// The environment, GPS and LED modules running on their reactors in one process, driven by a
// GNSS receiver model on a pseudo-terminal (TSIP and NMEA) and writing the LED brightness
// files under a temporary root, with the datastore in a real Redis: the environment
// controller sees the start response and then ready / not ready as the PPS comes and goes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application/common/tests/TestBroker.h"
#include "application/controller/ControllerEnvironment.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRuntimeStatus.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/environment/Environment.h"
#include "application/environment/EnvironmentFsm.h"
#include "application/gpsController/GpsController.h"
#include "application/ledController/LedController.h"
#include "application/platform/Platform.h"
#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "framework/system/schedule/Schedule.h"
#include "framework/system/utils/SysUtil.h"
#include "sim/devices/GnssModel.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
// GoogleTest sets global environments up in the order they were added and takes ownership of them,
// so this registration stays below the servers' one.
auto* const kBroker = ::testing::AddGlobalTestEnvironment(new apptest::UseSharedNats);

// The controller's side: what the environment reported, in order.
struct ControllerRecorder final : Controller::ControllerEnvironmentMessageBase {
  // The channel is kept as its number, so the test's "start-rsp 27" also checks which channel ID
  // the environment passed.
  GBL::CmnResult sendEnvironmentStartRsp(GBL::ChannelId_e from) override { return add("start-rsp " + std::to_string(from)); }
  // Only state 1 counts as ready; every other value is recorded as "not-ready".
  GBL::CmnResult sendEnvironmentStatusUpdate(GBL::ChannelId_e, std::uint32_t state) override {
    return add(state == 1 ? "ready" : "not-ready");
  }
  GBL::CmnResult sendEnvironmentStopRsp(GBL::ChannelId_e) override { return GBL::RESULT_FAILURE; }
  // Called on a reactor's thread while the test thread polls snapshot(), hence the lock. Events
  // are only appended, so the list is the full history of one test.
  GBL::CmnResult add(std::string const& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
    return GBL::RESULT_SUCCESS;
  }
  // Returns a copy, so the caller compares it without holding the lock.
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

// A board with the receiver on "/dev/ttyS1" and the Q300 LEDs.
struct Board final : Platform::PlatformDefault {
  GBL::CmnResult loadPlatformDataInDatastore() override { return GBL::RESULT_SUCCESS; }
  GBL::CmnResult updateLedControllerState(Platform::Indicator_e i) override {
    return PlatformQ300Leds::updateLedControllerState(i);
  }
  GBL::CmnResult updateLedPatterns() override { return PlatformQ300Leds::updateLedPatterns(); }
  GBL::CmnResult ledInit() override { return PlatformQ300Leds::initialiseLeds(); }
  GBL::CmnResult ledCleanup() override { return PlatformQ300Leds::cleanupLeds(); }
  // The path is the board's own, without the temporary root; the test opens its receiver model at
  // root_.pathOf() of the same path, and the two must stay equal. The struct is cleared first so
  // that fields not set here are zero.
  GBL::CmnResult getGpsConfiguration(Platform::gpsConfig& config) override {
    config = Platform::gpsConfig{};
    std::snprintf(config.device, sizeof config.device, "/dev/ttyS1");
    config.serialOptions = {GBL::SysIoSerialSpeed_115200, GBL::SysIoSerialParity_odd};
    config.protocol = protocol;
    return GBL::RESULT_SUCCESS;
  }
  // Written by SetUp before the scheduler thread starts, which is why it needs no lock.
  std::uint32_t protocol = Platform::kGpsProtocolTsip;
};

// Records the clock the receiver's time would set; the machine's clock is never touched.
struct ClockRecorder final : SysUtil::SysUtilProd {
  int setRealtimeClock(std::time_t seconds) override {
    set.store(seconds);
    return 0;
  }
  // Zero means no time has been set yet. Atomic because the test thread reads what a module's
  // thread stores.
  std::atomic<std::time_t> set{0};
};

// The stack comes up as soon as it is asked to.
struct StackUp final : Environment::StackStartBase {
  // Answers from within the call, in the stack manager's name, so the environment gets its stack
  // result without a real stack.
  GBL::CmnResult init(GBL::ChannelId_e) override {
    return Environment::EnvironmentStackMessageInterface::get().getBase()->sendStackInitResult(
        GBL::ChannelId_stackManager, GBL::RESULT_SUCCESS);
  }
};

// Set on reactor 4 once the environment has initialised: the scheduler has registered every
// channel by then, and requests may be posted.
std::atomic<bool> environmentRunning{false};
// Stands in reactor 4's table in place of environmentInit. The flag is stored last, with release
// order, so that SetUp's acquire load sees the initialisation finished.
void environmentInitAndSignal(GBL::ChannelId_e channel) {
  Environment::environmentInit(channel);
  environmentRunning.store(true, std::memory_order_release);
}

GBL::SchChannelTable reactor3[] = {
    {GBL::ChannelId_gpsController, GpsController::gpsControllerInit, GpsController::gpsControllerCleanup,
     GpsController::gpsControllerHandler},
    {GBL::ChannelId_ledController, LedController::ledControllerInit, LedController::ledControllerCleanup,
     LedController::ledControllerHandler},
    {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
GBL::SchChannelTable reactor4[] = {{GBL::ChannelId_environment, environmentInitAndSignal,
                                    Environment::environmentCleanup, Environment::environmentHandler},
                                   {GBL::ChannelId_end, nullptr, nullptr, nullptr}};
// The scheduler thread reads these tables after SetUp has returned, so they have static storage.
// Each table ends with its own end marker, which must stay last.
GBL::SchReactorTable modules[] = {{GBL::ReactorId_3, reactor3, 40, 1, 1 << 20, 0},
                                  {GBL::ReactorId_4, reactor4, 20, 1, 1 << 20, 0},
                                  {GBL::ReactorId_end, nullptr, 0, 0, 0, 0}};

class EnvironmentFlow : public ::testing::TestWithParam<Sim::GnssModel::Protocol> {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    // The modules arm POSIX timers, whose expiry helper thread ThreadSanitizer cannot follow
    // (see framework/system/timer/tests).
    GTEST_SKIP() << "timers expire: not under ThreadSanitizer";
#endif
    // The C library's time-zone state is set up once here, before any thread converts a time
    // (its own lock is invisible to ThreadSanitizer).
    ::tzset();
    // Both protocol runs share one Redis, so it is emptied before this run's cell and admin state
    // are written.
    ddtest::RawRedis(enbtest::sharedRedis().port()).run({"FLUSHALL"});
    GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList cells{};
    cells.count = 1;
    cells.cellIDList[0].localCellId = 1;
    ASSERT_EQ(DatastoreGen::distributed_S1ConfigSetAvailableCellIds(cells, nullptr), GBL::RESULT_SUCCESS);
    ASSERT_EQ(DatastoreGen::distributed_RuntimeStatus_setAdminState(GBL::DsOrvantaGeneralTypes_admin_state_unlocked,
                                                                     1, nullptr),
              GBL::RESULT_SUCCESS);
    for (const char* led : {"user", "lte", "sync"}) {
      ASSERT_TRUE(root_.writeFile(std::string("/sys/class/leds/") + led + "-led/brightness", ""));
    }
    ASSERT_TRUE(root_.makeDir("/dev"));
    // This state belongs to the process, not to the fixture, and would carry over from the TSIP
    // run to the NMEA run. It is reset while no reactor is running.
    GpsController::resetModuleState();
    LedController::resetModuleState();
    PlatformQ300Leds::resetState();
    Environment::resetRadioConfigured();
    board_.protocol = GetParam() == Sim::GnssModel::Protocol::kTsip ? Platform::kGpsProtocolTsip
                                                                     : Platform::kGpsProtocolNmea;
    // Still true from the previous run; without this the wait below would end before the new
    // reactors are up.
    environmentRunning.store(false);
    scheduler_ = std::thread([] { SysSchedule::ScheduleInterface::get().getBase()->reactorInitAll(modules); });
    // Waits at most 500 x 10 ms = 5 s. If the flag never comes the assertion below fails, and
    // TearDown still stops and joins the thread.
    for (int i = 0; i < 500 && !environmentRunning.load(std::memory_order_acquire); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(environmentRunning.load(std::memory_order_acquire));
  }
  void TearDown() override {
    // TearDown also runs after a skip or a failed assertion in SetUp, when the scheduler may never
    // have started.
    if (!scheduler_.joinable()) return;
    SysSchedule::ScheduleInterface::get().getBase()->systemShutdown();
    // The reactors must have ended before the tables they use are reset and the I/O driver is
    // stopped.
    scheduler_.join();
    EXPECT_EQ(SysSchedule::resetTables(), GBL::RESULT_SUCCESS);
    EXPECT_EQ(SysIo::IoInterface::get().getBase()->ioDriverStop(), GBL::RESULT_SUCCESS);
  }
  // Compares the whole history, so an extra, missing or reordered event fails after about 10 s. A
  // list is matched only while it is current: once a further event is appended it can't match
  // again, so the test changes the receiver only after seeing the previous list.
  bool waitForEvents(std::vector<std::string> const& expected) {
    for (int i = 0; i < 1000; ++i) {
      if (controller_.snapshot() == expected) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::string led(const char* name) { return root_.readFile(std::string("/sys/class/leds/") + name + "-led/brightness"); }

  enbtest::TempRoot root_;
  ddtest::ClientAt client_{"127.0.0.1", enbtest::sharedRedis().port()};
  ControllerRecorder controller_;
  Board board_;
  StackUp stack_;
  ClockRecorder clock_;
  // The overrides are declared after the objects they refer to, and members are destroyed in
  // reverse order, so each override goes before its object does.
  GBL::ScopedOverride useClock_{SysUtil::SysUtilInterface::get(), clock_};
  GBL::ScopedOverride useController_{Controller::ControllerEnvironmentMessageInterface::get(), controller_};
  GBL::ScopedOverride useBoard_{Platform::PlatformInterface::get(), board_};
  GBL::ScopedOverride useStack_{Environment::StackStartInterface::get(), stack_};
  std::thread scheduler_;
};

TEST_P(EnvironmentFlow, ReadinessFollowsTheReceiversPps) {
  Sim::GnssModel gnss(GetParam(), "GP");
  // Opened before the start request, so the device is there when the start is asked for.
  ASSERT_TRUE(gnss.open(root_.pathOf("/dev/ttyS1"))) << gnss.lastError();
  gnss.setNoFix();
  gnss.start(100);
  ASSERT_EQ(Environment::EnvironmentInterface::get().getBase()->startReq(GBL::ChannelId_controller),
            GBL::RESULT_SUCCESS);
  // A missing fix adds no event of its own: the next list expected is the start response followed
  // directly by "ready".
  ASSERT_TRUE(waitForEvents({"start-rsp 27"})) << "start response, not ready while the receiver has no fix";
  gnss.setFix(47.285226, 8.565265, 499.6);
  ASSERT_TRUE(waitForEvents({"start-rsp 27", "ready"}));
  gnss.setPpsGood(false);
  ASSERT_TRUE(waitForEvents({"start-rsp 27", "ready", "not-ready"}));
  gnss.setPpsGood(true);
  ASSERT_TRUE(waitForEvents({"start-rsp 27", "ready", "not-ready", "ready"}));
  EXPECT_NE(clock_.set.load(), 0) << "the receiver's time, once per start";
  if (GetParam() == Sim::GnssModel::Protocol::kTsip) {
    // Compares everything the model received during the run, so a repeated or additional request
    // fails too.
    EXPECT_EQ(gnss.received(), (std::vector<std::uint8_t>{0x10, 0x8E, 0xA2, 0x03, 0x10, 0x03}));
  } else {
    EXPECT_TRUE(gnss.received().empty()) << "nothing is sent to an NMEA receiver";
  }
  // The LEDs are driven: every file holds one-byte steps only.
  for (int i = 0; i < 500 && led("sync").size() < 2; ++i) std::this_thread::sleep_for(10ms);
  for (const char* name : {"user", "lte", "sync"}) {
    // An empty file would pass this check, since nothing in it differs from 0 or 1; the next line
    // rules that out.
    EXPECT_EQ(led(name).find_first_not_of("01"), std::string::npos) << name;
    EXPECT_FALSE(led(name).empty()) << name;
  }
  gnss.stop();
}

INSTANTIATE_TEST_SUITE_P(Receivers, EnvironmentFlow,
                         ::testing::Values(Sim::GnssModel::Protocol::kTsip, Sim::GnssModel::Protocol::kNmea));

}  // namespace
