// LED controller: the start sequence (answer, 250 ms timer, repeated and failed starts) and
// the indicator refresh every eighth tick from the runtime state in a real Redis, as a
// table of states, with the platform replaced by a recorder.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "application/common/tests/Fakes.h"
#include "application/common/tests/TestBroker.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRuntimeStatus.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/environment/Environment.h"
#include "application/ledController/LedController.h"
#include "application/platform/Platform.h"
#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RefusingMemory.h"
#include "tests/support/TestSupport.h"

namespace {

// Drives the LED controller's message handler directly on the test's thread: timer service,
// scheduler and platform are recorders, while the cell state travels through the datastore into a
// shared Redis. A start message makes the handler create a periodic timer, each simulated expiry
// hands a copy of that timer's message back to the handler, and the test then reads what the
// recorders collected. The controller's own state outlives a test, so it is reset together with
// Redis before each fixture test. Ticking needs a successful start first.
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
// GoogleTest sets environments up in registration order, so this stays below the line that adds
// the servers.
auto* const kBroker = ::testing::AddGlobalTestEnvironment(new apptest::UseSharedNats);

using LedController::LedControllerMessage;

struct Board final : Platform::PlatformDefault {
  // Read at each call, so a test can change the outcome between two starts.
  GBL::CmnResult ledInit() override { return initResult; }
  GBL::CmnResult ledCleanup() override { return GBL::RESULT_SUCCESS; }
  GBL::CmnResult updateLedControllerState(Platform::Indicator_e indicator) override {
    indicators.push_back(indicator);
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult updateLedPatterns() override {
    ++steps;
    return GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult initResult = GBL::RESULT_SUCCESS;
  // Kept in call order, so comparing with a list of numbers checks the sequence as well as the
  // values.
  std::vector<unsigned> indicators;
  int steps = 0;
};

class LedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // Empties the whole Redis; the test without a cell depends on no earlier cell surviving.
    ddtest::RawRedis(enbtest::sharedRedis().port()).run({"FLUSHALL"});
    // With state left from an earlier test, a start would count as a repeated one and make no
    // timer in this test's fresh recorder.
    LedController::resetModuleState();
  }
  // The id list and the three states must name the same cell, here 4. A failed ASSERT leaves only
  // this helper, not the calling test.
  void setCell(GBL::DsOrvantaGeneralTypes_admin_state_e admin, GBL::DsOrvantaGeneralTypes_op_state_e op,
               GBL::DsOrvantaEnbInternal_pps_state_e pps) {
    GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList cells{};
    cells.count = 1;
    cells.cellIDList[0].localCellId = 4;
    ASSERT_EQ(DatastoreGen::distributed_S1ConfigSetAvailableCellIds(cells, nullptr), GBL::RESULT_SUCCESS);
    ASSERT_EQ(DatastoreGen::distributed_RuntimeStatus_setAdminState(admin, 4, nullptr), GBL::RESULT_SUCCESS);
    ASSERT_EQ(DatastoreGen::distributed_RuntimeStatus_setOpState(op, 4, nullptr), GBL::RESULT_SUCCESS);
    ASSERT_EQ(DatastoreGen::distributed_RuntimeStatus_setGpsState(pps, 4, nullptr), GBL::RESULT_SUCCESS);
  }
  // The handler takes over the message and destroys it, so nothing is freed here.
  void start() {
    LedController::ledControllerHandler(
        LedControllerMessage::createMessage(GBL::ChannelId_ledController, LedControllerMessage::MSG_STARTUP));
  }
  void tick() {
    ASSERT_FALSE(timers_.timers.empty());
    // Expires the newest timer by its index: with one timer, 1 - 1 = 0. On an empty list the
    // subtraction would wrap, hence the check above. The stored message stays with the timer and
    // only its copy is handed out, so ticks can repeat.
    GBL::Message* copy = timers_.expire(static_cast<std::uint16_t>(timers_.timers.size() - 1));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getFromChannelId(), GBL::ChannelId_ledController);
    LedController::ledControllerHandler(copy);
  }
  // Takes the captured messages out and frees them, so each call counts only the answers posted
  // since the previous one.
  int answers() {
    int n = 0;
    for (GBL::Message* m : scheduler_.take()) {
      auto* e = static_cast<Environment::EnvironmentMessage*>(m);
      // The comparison adds 0 or 1; a message of another kind or from another channel is freed
      // without being counted.
      n += e->getMessageId() == Environment::EnvironmentMessage::ENVIRONMENT_LED_RSP &&
           e->getFromChannelId() == GBL::ChannelId_ledController;
      GBL::Message::destroyMessage(m);
    }
    return n;
  }

  ddtest::ClientAt client_{"127.0.0.1", enbtest::sharedRedis().port()};
  Board board_;
  apptest::FakeTimers timers_;
  apptest::CapturingScheduler scheduler_;
  // Members are destroyed in reverse order, so the overrides end before the recorders they point
  // to; keep them declared after those.
  GBL::ScopedOverride useBoard_{Platform::PlatformInterface::get(), board_};
  GBL::ScopedOverride useTimers_{SysTimer::TimerInterface::get(), timers_};
  GBL::ScopedOverride useScheduler_{SysSchedule::ScheduleInterface::get(), scheduler_};
};

TEST_F(LedModule, IndicatorsFollowTheRuntimeStateEveryEighthTick) {
  struct Case {
    GBL::DsOrvantaGeneralTypes_admin_state_e admin;
    GBL::DsOrvantaGeneralTypes_op_state_e op;
    GBL::DsOrvantaEnbInternal_pps_state_e pps;
    // Expected order is admin, operational, GPS: unlocked 1 or locked 2, enabled 3 or disabled 4,
    // then unknown 5, good 6 or bad 7. The third row pairs unlocked with disabled to show that the
    // two states are looked up separately.
    std::vector<unsigned> indicators;
  } const cases[] = {
      {GBL::DsOrvantaGeneralTypes_admin_state_unlocked, GBL::DsOrvantaGeneralTypes_op_state_enabled,
       GBL::DsOrvantaEnbInternal_pps_state_pps_good, {1, 3, 6}},
      {GBL::DsOrvantaGeneralTypes_admin_state_locked, GBL::DsOrvantaGeneralTypes_op_state_disabled,
       GBL::DsOrvantaEnbInternal_pps_state_pps_bad, {2, 4, 7}},
      {GBL::DsOrvantaGeneralTypes_admin_state_unlocked, GBL::DsOrvantaGeneralTypes_op_state_disabled,
       GBL::DsOrvantaEnbInternal_pps_state_unknown, {1, 4, 5}},
  };
  start();
  ASSERT_EQ(timers_.timers.size(), 1u);
  EXPECT_TRUE(timers_.timers[0].periodic);
  EXPECT_EQ(timers_.timers[0].seconds, 0u);
  EXPECT_EQ(timers_.timers[0].milliseconds, 250);
  EXPECT_EQ(answers(), 1);
  // All rows run on one started controller, whose tick count carries on. Each row must use exactly
  // eight ticks: the second covers ticks 9 to 16 and refreshes at 16.
  for (auto const& c : cases) {
    setCell(c.admin, c.op, c.pps);
    board_.indicators.clear();
    board_.steps = 0;
    for (int t = 1; t <= 7; ++t) tick();
    EXPECT_TRUE(board_.indicators.empty()) << "ticks 1 to 7 only step the patterns";
    EXPECT_EQ(board_.steps, 7);
    // At 250 ms a tick, the eighth falls 2 seconds after the previous refresh.
    tick();
    EXPECT_EQ(board_.indicators, c.indicators);
    EXPECT_EQ(board_.steps, 8) << "then the eighth step";
  }
}

TEST_F(LedModule, MessagesAndUpdatesTraceTheirEntryAndExit) {
  setCell(GBL::DsOrvantaGeneralTypes_admin_state_unlocked, GBL::DsOrvantaGeneralTypes_op_state_enabled,
          GBL::DsOrvantaEnbInternal_pps_state_pps_good);
  start();
  // Run before the capture begins, so that the log holds the eighth tick alone.
  for (int t = 1; t <= 7; ++t) tick();
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_LEDS, LoggingUtils::LEVEL_DEBUG);
  tick();  // the eighth: the refresh, then the pattern step
  // The whole sequence is compared, so a trace added, removed or moved in any of these operations
  // has to be changed here too.
  const std::vector<std::string> expected = {
      // the timer's copy (the test's timer service duplicates the stored message)
      "ENTER timerDuplicate this = P", "ENTER createMessage message = P",
      "ENTER LedControllerMessage this = P, message = P", "ENTER initMessage void", "EXIT initMessage void",
      "EXIT LedControllerMessage this = P, messageId = 2", "EXIT createMessage message = P",
      "EXIT timerDuplicate message = P", "ENTER ledControllerHandler msg = P", "ENTER getMessageId this = P", "EXIT getMessageId _messageId = 2",
      "ENTER updateLeds void", "ENTER updateLedPatterns void", "ENTER updateLedPatternUserAndLteLeds void",
      "EXIT updateLedPatternUserAndLteLeds result = 0", "ENTER updateLedPatternGpsLed void",
      "EXIT updateLedPatternGpsLed result = 0", "EXIT updateLedPatterns result = 0", "EXIT updateLeds result = 0",
      "ENTER ~LedControllerMessage this = P", "EXIT ~LedControllerMessage void", "EXIT ledControllerHandler void"};
  EXPECT_EQ(log.traces("APPL_LEDS"), expected);
  EXPECT_EQ(board_.indicators, (std::vector<unsigned>{1, 3, 6}));

}

// A copy without storage is a line of the factory that was asked for it.
TEST(LedMessage, ACopyWithoutStorageIsALineOfCreateMessage) {
  using LedController::LedControllerMessage;
  // Made before memory is refused, so only the copy can fail.
  LedControllerMessage* original =
      LedControllerMessage::createMessage(GBL::ChannelId_ledController, LedControllerMessage::MSG_STARTUP);
  ASSERT_NE(original, nullptr);
  enbtest::LogCapture log;
  {
    enbtest::RefusingMemory memory(sizeof(LedControllerMessage));
    // The inner scope puts the real memory service back before the original is destroyed.
    GBL::ScopedOverride scarce(SysMemory::MemoryInterface::get(), memory);
    EXPECT_EQ(LedControllerMessage::createMessage(original), nullptr);
  }
  EXPECT_EQ(log.count("|createMessage|Can't create Message"), 1) << log.text();
  GBL::Message::destroyMessage(original);
}

// The steps build on each other: each start meets the state left by the one before it.
TEST_F(LedModule, RepeatedAndFailedStarts) {
  board_.initResult = GBL::RESULT_FAILURE;
  start();
  EXPECT_EQ(answers(), 0) << "a failed start is not answered";
  EXPECT_TRUE(timers_.timers.empty());
  board_.initResult = GBL::RESULT_OTHER;  // open already, but this controller drives nothing yet
  start();
  EXPECT_EQ(timers_.timers.size(), 1u) << "the pattern timer is made";
  EXPECT_EQ(answers(), 1);
  start();
  EXPECT_EQ(timers_.timers.size(), 1u) << "no second timer";
  EXPECT_EQ(answers(), 1) << "answered again";
  // An answer that cannot be posted is a line of the start, on either path.
  enbtest::LogCapture log;
  scheduler_.refuse = true;
  start();
  // Makes the next start a first one again. The refused start above took the repeated path and the
  // one below takes the first-start path, which gives the two lines counted.
  LedController::resetModuleState();
  board_.initResult = GBL::RESULT_SUCCESS;
  start();
  scheduler_.refuse = false;
  EXPECT_EQ(log.count("|localStart|sendLedStartRsp failed"), 2) << log.text();
}

TEST_F(LedModule, WithoutACellTheRefreshFailsAndThePatternsWait) {
  start();
  board_.steps = 0;
  // These ticks step the patterns even without a cell, because they do not refresh.
  for (int t = 1; t <= 7; ++t) tick();
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_LEDS, LoggingUtils::LEVEL_DEBUG);
  tick();
  EXPECT_TRUE(board_.indicators.empty());
  // The refresh runs before the step and its failure ends the tick, so the count stays at 7
  // instead of reaching 8.
  EXPECT_EQ(board_.steps, 7) << "no pattern step in a tick whose refresh failed";
  // Each line under the operation that fails, and their exits with 1.
  EXPECT_EQ(log.count("|updateLedPatternUserAndLteLeds|Failed to get default cell id"), 1);
  EXPECT_EQ(log.count("|updateLedPatterns|Updating pattern for adminState and opState LEDs failed"), 1);
  EXPECT_EQ(log.count("|updateLeds|Failed to update indicators"), 1);
  EXPECT_EQ(log.count("|ledControllerHandler|Updating LED patterns failed"), 1);
  auto traces = log.traces("APPL_LEDS");
  for (const char* operation : {"updateLedPatternUserAndLteLeds", "updateLedPatterns", "updateLeds"}) {
    EXPECT_EQ(std::count(traces.begin(), traces.end(), std::string("EXIT ") + operation + " result = 1"), 1)
        << operation;
  }
  LedController::ledControllerCleanup(GBL::ChannelId_ledController);
  EXPECT_EQ(timers_.live(), 0u) << "cleanup removes the pattern timer";
}

}  // namespace
