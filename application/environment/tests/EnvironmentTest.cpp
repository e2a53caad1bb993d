// The environment state machine, message by message: each case is a sequence of messages
// and the trace it must leave (state after each message, reports to the controller, starts
// requested, radio script runs), with the GPS, LED and stack starts, the controller proxy,
// the timers and the script runner replaced by recorders.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "application/common/tests/Fakes.h"
#include "application/controller/ControllerEnvironment.h"
#include "application/controller/proxies/ctrlEnv.pb.h"
#include "application/environment/Environment.h"
#include "application/environment/EnvironmentFsm.h"
#include "application/environment/proxies/environment.pb.h"
#include "application/gpsController/GpsController.h"
#include "application/ledController/LedController.h"
#include "application/platform/Platform.h"
#include "framework/common/RootPath.h"
#include "framework/system/utils/SysUtil.h"
#include "tests/support/LogCapture.h"

namespace {

using Environment::EnvironmentMessage;
using Id = EnvironmentMessage::MessageId_e;

// Everything the machine asks of its neighbours, as one text per event.
std::vector<std::string> events;

struct FakeController final : Controller::ControllerEnvironmentMessageBase {
  GBL::CmnResult sendEnvironmentStartRsp(GBL::ChannelId_e from) override {
    events.push_back("start-rsp " + std::to_string(from));
    return fail ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult sendEnvironmentStatusUpdate(GBL::ChannelId_e from, std::uint32_t state) override {
    events.push_back(std::string(state == 1 ? "ready " : "not-ready ") + std::to_string(from));
    return fail ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult sendEnvironmentStopRsp(GBL::ChannelId_e) override { return GBL::RESULT_FAILURE; }
  bool fail = false;
};
struct Gps final : GpsController::GpsControllerBase {
  GBL::CmnResult gpsControllerStart() override {
    events.push_back("gps-start");
    return fail ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult gpsControllerStop() override { return GBL::RESULT_SUCCESS; }
  bool fail = false;
};
struct Leds final : LedController::LedControllerBase {
  GBL::CmnResult ledControllerStart() override {
    events.push_back("led-start");
    return fail ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult ledControllerStop() override { return GBL::RESULT_SUCCESS; }
  bool fail = false;
};
struct Stack final : Environment::StackStartBase {
  GBL::CmnResult init(GBL::ChannelId_e to) override {
    events.push_back("stack-init " + std::to_string(to));
    return fail ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
  }
  bool fail = false;
};
struct Board final : Platform::PlatformDefault {
  GBL::CmnResult loadPlatformDataInDatastore() override {
    events.push_back("platform-data");
    return GBL::RESULT_SUCCESS;
  }
};
struct Shell final : SysUtil::SysUtilProd {
  std::uint32_t executeShell(const char* command, const char* const*, SysUtil::ShellExitCallback, void*) override {
    events.push_back(std::string("run ") + command);
    return fail ? 1u : 0u;
  }
  bool fail = false;
};

class EnvironmentMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    Environment::resetRadioConfigured();
    Environment::environmentInit(GBL::ChannelId_environment);
    ASSERT_NE(Environment::currentEnvironmentFsm(), nullptr);
  }
  void TearDown() override { Environment::environmentCleanup(GBL::ChannelId_environment); }

  // Delivers one message from its producer's channel; returns the state afterwards.
  std::string deliver(Id id) {
    GBL::ChannelId_e from = GBL::ChannelId_environment;
    switch (id) {
      case EnvironmentMessage::ENVIRONMENT_START_REQ:
      case EnvironmentMessage::ENVIRONMENT_CONFIGURE_RADIO_REQUEST: from = GBL::ChannelId_controller; break;
      case EnvironmentMessage::ENVIRONMENT_GPS_RSP:
      case EnvironmentMessage::ENVIRONMENT_GPSBAD_UPDATE:
      case EnvironmentMessage::ENVIRONMENT_GPSGOOD_UPDATE: from = GBL::ChannelId_gpsController; break;
      case EnvironmentMessage::ENVIRONMENT_LED_RSP: from = GBL::ChannelId_ledController; break;
      case EnvironmentMessage::ENVIRONMENT_STACKSUCCESS_RSP:
      case EnvironmentMessage::ENVIRONMENT_STACKFAILURE_RSP: from = GBL::ChannelId_stackManager; break;
      default: break;
    }
    Environment::environmentHandler(EnvironmentMessage::createMessage(from, id));
    return state();
  }
  // A retry tick as the timer posts it.
  std::string tick() {
    GBL::Message* copy = timers_.expire(static_cast<std::uint16_t>(timers_.timers.size() - 1));
    if (copy != nullptr) Environment::environmentHandler(copy);
    return state();
  }
  static std::string state() { return Environment::currentEnvironmentFsm()->currentState()->name(); }
  std::string trace() {
    std::string out;
    for (auto const& e : events) out += (out.empty() ? "" : ", ") + e;
    events.clear();
    return out;
  }
  // Start, then the three answers in order: the machine is not ready for broadcast.
  void bringUp() {
    deliver(EnvironmentMessage::ENVIRONMENT_START_REQ);
    deliver(EnvironmentMessage::ENVIRONMENT_GPS_RSP);
    deliver(EnvironmentMessage::ENVIRONMENT_LED_RSP);
    deliver(EnvironmentMessage::ENVIRONMENT_STACKSUCCESS_RSP);
    events.clear();
  }

  FakeController controller_;
  Gps gps_;
  Leds leds_;
  Stack stack_;
  Board board_;
  Shell shell_;
  apptest::FakeTimers timers_;
  GBL::ScopedOverride useController_{Controller::ControllerEnvironmentMessageInterface::get(), controller_};
  GBL::ScopedOverride useGps_{GpsController::GpsControllerInterface::get(), gps_};
  GBL::ScopedOverride useLeds_{LedController::LedControllerInterface::get(), leds_};
  GBL::ScopedOverride useStack_{Environment::StackStartInterface::get(), stack_};
  GBL::ScopedOverride useBoard_{Platform::PlatformInterface::get(), board_};
  GBL::ScopedOverride useShell_{SysUtil::SysUtilInterface::get(), shell_};
  GBL::ScopedOverride useTimers_{SysTimer::TimerInterface::get(), timers_};
};

constexpr Id START = EnvironmentMessage::ENVIRONMENT_START_REQ;
constexpr Id STOP = EnvironmentMessage::ENVIRONMENT_STOP_REQ;
constexpr Id GPS = EnvironmentMessage::ENVIRONMENT_GPS_RSP;
constexpr Id LED = EnvironmentMessage::ENVIRONMENT_LED_RSP;
constexpr Id STACK_OK = EnvironmentMessage::ENVIRONMENT_STACKSUCCESS_RSP;
constexpr Id STACK_FAIL = EnvironmentMessage::ENVIRONMENT_STACKFAILURE_RSP;
constexpr Id RADIO = EnvironmentMessage::ENVIRONMENT_CONFIGURE_RADIO_REQUEST;
constexpr Id BAD = EnvironmentMessage::ENVIRONMENT_GPSBAD_UPDATE;
constexpr Id GOOD = EnvironmentMessage::ENVIRONMENT_GPSGOOD_UPDATE;

struct Step {
  Id message;
  const char* state;
  const char* trace;
};
struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST_F(EnvironmentMachine, TracesOfMessageSequences) {
  const Case cases[] = {
      {"bring-up in order",
       {{START, "EnvironmentStateWaitForGps", "platform-data, gps-start, led-start, stack-init 29, start-rsp 27"},
        {GPS, "EnvironmentStateWaitForLed", ""},
        {LED, "EnvironmentStateWaitForStack", ""},
        {STACK_OK, "EnvironmentStateNotReadyForBroadcast", ""},
        {GOOD, "EnvironmentStateReadyForBroadcast", "ready 29"},
        {BAD, "EnvironmentStateNotReadyForBroadcast", "not-ready 29"}}},
      {"answers out of order are saved and replayed",
       {{START, "EnvironmentStateWaitForGps", "platform-data, gps-start, led-start, stack-init 29, start-rsp 27"},
        {GOOD, "EnvironmentStateWaitForGps", ""},
        {STACK_OK, "EnvironmentStateWaitForGps", ""},
        {LED, "EnvironmentStateWaitForGps", ""},
        {GPS, "EnvironmentStateReadyForBroadcast", "ready 29"}}},
      {"configure radio waits for ready, then runs the script once",
       {{RADIO, "EnvironmentStateTop", ""},
        {START, "EnvironmentStateWaitForGps", "platform-data, gps-start, led-start, stack-init 29, start-rsp 27"},
        {GPS, "EnvironmentStateWaitForLed", ""},
        {LED, "EnvironmentStateWaitForStack", ""},
        {STACK_OK, "EnvironmentStateNotReadyForBroadcast", ""},
        {RADIO, "EnvironmentStateNotReadyForBroadcast", ""},
        {GOOD, "EnvironmentStateReadyForBroadcast", "ready 29, run "},
        {RADIO, "EnvironmentStateReadyForBroadcast", ""}}},
      {"start requests in every state",
       {{START, "EnvironmentStateWaitForGps", "platform-data, gps-start, led-start, stack-init 29, start-rsp 27"},
        {START, "EnvironmentStateWaitForGps", "start-rsp 27"},
        {GPS, "EnvironmentStateWaitForLed", ""},
        {LED, "EnvironmentStateWaitForStack", ""},
        {STACK_OK, "EnvironmentStateNotReadyForBroadcast", ""},
        {START, "EnvironmentStateNotReadyForBroadcast", "start-rsp 27"},
        {GOOD, "EnvironmentStateReadyForBroadcast", "ready 29"},
        {START, "EnvironmentStateReadyForBroadcast", "start-rsp 27, ready 29"}}},
      {"the stack lost and back while running: not ready, then ready again with GPS good",
       {{START, "EnvironmentStateWaitForGps", "platform-data, gps-start, led-start, stack-init 29, start-rsp 27"},
        {GPS, "EnvironmentStateWaitForLed", ""},
        {LED, "EnvironmentStateWaitForStack", ""},
        {STACK_OK, "EnvironmentStateNotReadyForBroadcast", ""},
        {GOOD, "EnvironmentStateReadyForBroadcast", "ready 29"},
        {STACK_OK, "EnvironmentStateReadyForBroadcast", ""},
        {STACK_FAIL, "EnvironmentStateNotReadyForBroadcast", "not-ready 29"},
        {STACK_FAIL, "EnvironmentStateNotReadyForBroadcast", ""},
        {GOOD, "EnvironmentStateNotReadyForBroadcast", ""},
        {STACK_OK, "EnvironmentStateReadyForBroadcast", "ready 29"}}},
      {"the stack back while GPS is bad: ready only once GPS is good",
       {{START, "EnvironmentStateWaitForGps", "platform-data, gps-start, led-start, stack-init 29, start-rsp 27"},
        {GPS, "EnvironmentStateWaitForLed", ""},
        {LED, "EnvironmentStateWaitForStack", ""},
        {STACK_OK, "EnvironmentStateNotReadyForBroadcast", ""},
        {GOOD, "EnvironmentStateReadyForBroadcast", "ready 29"},
        {BAD, "EnvironmentStateNotReadyForBroadcast", "not-ready 29"},
        {STACK_FAIL, "EnvironmentStateNotReadyForBroadcast", ""},
        {STACK_OK, "EnvironmentStateNotReadyForBroadcast", ""},
        {GOOD, "EnvironmentStateReadyForBroadcast", "ready 29"}}},
      {"stack failure stays and is saved; stop does nothing",
       {{START, "EnvironmentStateWaitForGps", "platform-data, gps-start, led-start, stack-init 29, start-rsp 27"},
        {GPS, "EnvironmentStateWaitForLed", ""},
        {LED, "EnvironmentStateWaitForStack", ""},
        {STACK_FAIL, "EnvironmentStateWaitForStack", ""},
        {STOP, "EnvironmentStateWaitForStack", ""},
        {STACK_OK, "EnvironmentStateNotReadyForBroadcast", ""},
        {GOOD, "EnvironmentStateReadyForBroadcast", "ready 29"},
        {GOOD, "EnvironmentStateReadyForBroadcast", ""}}},
  };
  for (Case const& c : cases) {
    TearDown();
    SetUp();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      Step const& s = c.steps[i];
      std::string expectedTrace = s.trace;
      if (expectedTrace.find("run ") != std::string::npos) {
        expectedTrace = "ready 29, run " + GBL::rootPath("/tmpfs/start-radio.sh");
      }
      EXPECT_EQ(deliver(s.message), s.state) << c.name << ", step " << i;
      EXPECT_EQ(trace(), expectedTrace) << c.name << ", step " << i;
    }
  }
}

TEST_F(EnvironmentMachine, RetryTimerRestartsWhatTheStateWaitsForEvery20Seconds) {
  EXPECT_EQ(deliver(START), "EnvironmentStateWaitForGps");
  ASSERT_EQ(timers_.timers.size(), 1u);
  EXPECT_TRUE(timers_.timers[0].periodic);
  EXPECT_EQ(timers_.timers[0].seconds, 20u);
  EXPECT_EQ(timers_.timers[0].milliseconds, 0);
  trace();
  EXPECT_EQ(tick(), "EnvironmentStateWaitForGps");
  EXPECT_EQ(trace(), "gps-start");
  deliver(GPS);
  EXPECT_EQ(tick(), "EnvironmentStateWaitForLed");
  EXPECT_EQ(trace(), "led-start");
  deliver(LED);
  EXPECT_EQ(tick(), "EnvironmentStateWaitForStack");
  EXPECT_EQ(trace(), "stack-init 29");
  EXPECT_EQ(timers_.live(), 1u) << "one timer for the whole group";
  deliver(STACK_OK);
  // Leaving the group removes its timer; the running group has its own, the datastore's look
  // every 5 s.
  ASSERT_EQ(timers_.timers.size(), 2u);
  EXPECT_EQ(timers_.live(), 1u) << "leaving the group removes the timer";
  EXPECT_TRUE(timers_.timers[1].periodic);
  EXPECT_EQ(timers_.timers[1].seconds, 5u);
}

TEST_F(EnvironmentMachine, FailedStartsAnswerNothingAndStayOnTop) {
  leds_.fail = true;
  EXPECT_EQ(deliver(START), "EnvironmentStateTop");
  EXPECT_EQ(trace(), "platform-data, gps-start, led-start, stack-init 29") << "all starts tried, no response";
  EXPECT_EQ(deliver(GPS), "EnvironmentStateTop") << "released unhandled";
  leds_.fail = false;
  EXPECT_EQ(deliver(START), "EnvironmentStateWaitForGps");
}

TEST_F(EnvironmentMachine, ScriptThatCannotStartIsTriedAgain) {
  bringUp();
  deliver(GOOD);
  trace();
  shell_.fail = true;
  deliver(RADIO);
  EXPECT_EQ(trace(), "run " + GBL::rootPath("/tmpfs/start-radio.sh"));
  shell_.fail = false;
  deliver(RADIO);
  EXPECT_EQ(trace(), "run " + GBL::rootPath("/tmpfs/start-radio.sh"));
  deliver(RADIO);
  EXPECT_EQ(trace(), "") << "started once";
}

// Every line the machine writes is a line of the operation that owns it in its state: the
// transition (its frame's notice, the answers it sends, the retry tick's start, the radio
// script), the group's entry action, and environmentStart's steps; never a helper's.
TEST_F(EnvironmentMachine, EachLineIsALineOfItsOperation) {
  struct Row {
    const char* name;
    std::function<void()> run;
    const char* line;
  };
  const Row rows[] = {
      {"start step", [this] { gps_.fail = true; deliver(START); },
       "|environmentStart|GpsControllerInterface::get().gpsControllerStart failed to start gpsController"},
      {"stack step", [this] { stack_.fail = true; deliver(START); },
       "|environmentStart|Stack Initialization Failed"},
      {"retry tick", [this] { deliver(START); gps_.fail = true; tick(); },
       "|transition|GpsControllerInterface::get().gpsControllerStart failed to start gpsController"},
      {"start answer", [this] { controller_.fail = true; deliver(START); },
       "|transition|failed to send start response to controller"},
      {"status report", [this] { bringUp(); controller_.fail = true; deliver(GOOD); },
       "|transition|could not send environmentStatusUpdate to controller"},
      {"frame notice", [this] { deliver(START); },
       "|transition|ChannelId_controller: ENVIRONMENT_START_REQ"},
      {"retry timer", [this] { timers_.refuseCreate = true; deliver(START); },
       "|enterState|could not create timer"},
      {"radio script", [this] { bringUp(); deliver(GOOD); shell_.fail = true; deliver(RADIO); },
       "|transition|could not execute script </tmpfs/start-radio.sh>"},
      {"stop request", [this] { deliver(STOP); }, "|environmentStop|Not implemented"},
  };
  for (Row const& row : rows) {
    TearDown();
    gps_.fail = leds_.fail = stack_.fail = controller_.fail = shell_.fail = timers_.refuseCreate = false;
    SetUp();
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_APPL_ENVIRONMENT, LoggingUtils::LEVEL_INFO);
    row.run();
    EXPECT_EQ(log.count(row.line), 1) << row.name << "\n" << log.text();
  }
}

// The three module callbacks, and the creation and removal of the machine, trace their entry
// and their exit.
TEST_F(EnvironmentMachine, TheModuleCallbacksTraceEntryAndExit) {
  TearDown();
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_ENVIRONMENT, LoggingUtils::LEVEL_DEBUG);
  SetUp();
  deliver(START);
  TearDown();
  SetUp();
  const std::vector<std::string> traces = log.traces("APPL_ENVIRONMENT");
  for (const char* trace : {"ENTER environmentInit channelId = 29", "EXIT environmentInit void",
                            "ENTER environmentHandler msg = P", "EXIT environmentHandler void",
                            "ENTER environmentCleanup channelId = 29", "EXIT environmentCleanup void",
                            "ENTER createEnvironmentFsm void", "EXIT createEnvironmentFsm fsm = P",
                            "ENTER destroyEnvironmentFsm fsm = P", "EXIT destroyEnvironmentFsm void"}) {
    EXPECT_NE(std::find(traces.begin(), traces.end(), trace), traces.end()) << trace;
  }
}

// ---- producers and schemas -----------------------------------------------------------------

TEST(EnvironmentProducers, EachEventPostsItsIdentifierFromItsSender) {
  apptest::CapturingScheduler scheduler;
  GBL::ScopedOverride use(SysSchedule::ScheduleInterface::get(), scheduler);
  auto& gps = *Environment::EnvironmentGPSMessageInterface::get().getBase();
  auto& led = *Environment::EnvironmentLedMessageInterface::get().getBase();
  auto& stack = *Environment::EnvironmentStackMessageInterface::get().getBase();
  auto& env = *Environment::EnvironmentInterface::get().getBase();
  struct Posted {
    GBL::CmnResult result;
    GBL::ChannelId_e from;
    Id id;
  };
  std::vector<Posted> expected = {
      {gps.sendGpsStartRsp(GBL::ChannelId_gpsController), GBL::ChannelId_gpsController, GPS},
      {gps.sendGpsStatusUpdate(GBL::ChannelId_gpsController, GBL::DsOrvantaEnbInternal_pps_state_unknown),
       GBL::ChannelId_gpsController, BAD},
      {gps.sendGpsStatusUpdate(GBL::ChannelId_gpsController, GBL::DsOrvantaEnbInternal_pps_state_pps_bad),
       GBL::ChannelId_gpsController, BAD},
      {gps.sendGpsStatusUpdate(GBL::ChannelId_gpsController, GBL::DsOrvantaEnbInternal_pps_state_pps_good),
       GBL::ChannelId_gpsController, GOOD},
      {gps.sendGpsStatusUpdate(GBL::ChannelId_gpsController, static_cast<GBL::DsOrvantaEnbInternal_pps_state_e>(7)),
       GBL::ChannelId_gpsController, BAD},
      {led.sendLedStartRsp(GBL::ChannelId_ledController), GBL::ChannelId_ledController, LED},
      {stack.sendStackInitResult(GBL::ChannelId_stackManager, GBL::RESULT_SUCCESS), GBL::ChannelId_stackManager,
       STACK_OK},
      {stack.sendStackInitResult(GBL::ChannelId_stackManager, GBL::RESULT_OTHER), GBL::ChannelId_stackManager,
       STACK_FAIL},
      {env.startReq(GBL::ChannelId_controller), GBL::ChannelId_controller, START},
      {env.configureRadioReq(GBL::ChannelId_controller), GBL::ChannelId_controller, RADIO},
  };
  auto posted = scheduler.take();
  ASSERT_EQ(posted.size(), expected.size());
  for (std::size_t i = 0; i < posted.size(); ++i) {
    auto* m = static_cast<EnvironmentMessage*>(posted[i]);
    EXPECT_EQ(expected[i].result, GBL::RESULT_SUCCESS) << i;
    EXPECT_EQ(m->getFromChannelId(), expected[i].from) << i;
    EXPECT_EQ(m->getToChannelId(), GBL::ChannelId_environment) << i;
    EXPECT_EQ(m->getMessageId(), expected[i].id) << i;
    GBL::Message::destroyMessage(m);
  }
  EXPECT_EQ(gps.sendGpsStopRsp(GBL::ChannelId_gpsController), GBL::RESULT_FAILURE);
  scheduler.refuse = true;
  EXPECT_EQ(led.sendLedStartRsp(GBL::ChannelId_ledController), GBL::RESULT_FAILURE) << "refused, released";
  EXPECT_TRUE(scheduler.posted.empty());
}

// Each producer traces its own entry ("fromChannelId = %u") and exit ("returnCode = %u"),
// and writes its failure line under its own name, on every path.
TEST(EnvironmentProducers, EachOperationTracesUnderItsOwnName) {
  apptest::CapturingScheduler scheduler;
  GBL::ScopedOverride use(SysSchedule::ScheduleInterface::get(), scheduler);
  auto& gps = *Environment::EnvironmentGPSMessageInterface::get().getBase();
  auto& led = *Environment::EnvironmentLedMessageInterface::get().getBase();
  auto& stack = *Environment::EnvironmentStackMessageInterface::get().getBase();
  struct Row {
    const char* operation;
    unsigned from;
    std::function<GBL::CmnResult()> call;
  } const rows[] = {
      {"sendGpsStartRsp", 27, [&] { return gps.sendGpsStartRsp(GBL::ChannelId_gpsController); }},
      {"sendGpsStatusUpdate", 27,
       [&] {
         return gps.sendGpsStatusUpdate(GBL::ChannelId_gpsController, GBL::DsOrvantaEnbInternal_pps_state_pps_good);
       }},
      {"sendLedStartRsp", 28, [&] { return led.sendLedStartRsp(GBL::ChannelId_ledController); }},
      {"sendStackInitResult", 17,
       [&] { return stack.sendStackInitResult(GBL::ChannelId_stackManager, GBL::RESULT_SUCCESS); }},
  };
  for (bool refuse : {false, true}) {
    scheduler.refuse = refuse;
    for (const Row& r : rows) {
      enbtest::LogCapture log;
      log.enable(LoggingUtils::LOG_APPL_ENVIRONMENT, LoggingUtils::LEVEL_DEBUG);
      const std::string op = r.operation;
      EXPECT_EQ(r.call(), refuse ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS) << op;
      auto traces = log.traces("APPL_ENVIRONMENT");
      const std::string entry = "ENTER " + op + " fromChannelId = " + std::to_string(r.from);
      const std::string exit = "EXIT " + op + " returnCode = " + (refuse ? "1" : "0");
      EXPECT_EQ(std::count(traces.begin(), traces.end(), entry), 1) << entry;
      EXPECT_EQ(std::count(traces.begin(), traces.end(), exit), 1) << exit;
      EXPECT_EQ(log.count("|" + op + "|Could not send Message 0x"), refuse ? 1 : 0) << op;
    }
  }
  for (GBL::Message* m : scheduler.take()) GBL::Message::destroyMessage(m);
}

// The controller's proxy has no stop response to send: it answers 1 and writes no line (the
// machine that asked says the stop went unanswered).
TEST(EnvironmentProducers, TheControllersStopResponseSendsNothingAndWritesNoLine) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_CTRL, LoggingUtils::LEVEL_DEBUG);
  auto* proxy = Controller::ControllerEnvironmentMessageInterface::get().getBase();
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->sendEnvironmentStopRsp(GBL::ChannelId_gpsController), GBL::RESULT_FAILURE);
  EXPECT_EQ(log.text(), "");
}

// A cold start where the GPS reports bad (or good) while the stack still comes up: the
// update waits for the running states, as the other answers do, and no error is written.
TEST_F(EnvironmentMachine, GpsUpdatesWhileTheStackComesUpAreSavedWithoutAnError) {
  for (Id update : {BAD, GOOD}) {
    TearDown();
    SetUp();
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_APPL_ENVIRONMENT, LoggingUtils::LEVEL_INFO);
    deliver(START);
    deliver(GPS);
    EXPECT_EQ(deliver(LED), "EnvironmentStateWaitForStack");
    EXPECT_EQ(deliver(update), "EnvironmentStateWaitForStack");
    EXPECT_EQ(deliver(STACK_OK), update == BAD ? "EnvironmentStateNotReadyForBroadcast" : "EnvironmentStateReadyForBroadcast");
    EXPECT_EQ(log.count("message not handled"), 0) << log.text();
    EXPECT_EQ(log.count("handing up message"), 1) << log.text();
    // Only what no waiting state expects is an error there.
    TearDown();
    SetUp();
    log.clear();
    deliver(START);
    deliver(GPS);
    deliver(LED);
    deliver(STOP);
    EXPECT_TRUE(log.contains("user.error |") && log.contains("message not handled")) << log.text();
  }
}

// With no retry timer the machine still passes GPS, LEDs and stack; leaving the group asks the
// timer service to stop the missing timer (which refuses it), alerts, and destroys nothing.
TEST_F(EnvironmentMachine, LeavingTheGroupWithoutATimerAsksForTheStopAndAlerts) {
  timers_.refuseCreate = true;
  enbtest::LogCapture log;
  EXPECT_EQ(deliver(START), "EnvironmentStateWaitForGps");
  EXPECT_EQ(log.count("could not create timer"), 1);
  deliver(GPS);
  deliver(LED);
  EXPECT_EQ(deliver(STACK_OK), "EnvironmentStateNotReadyForBroadcast");
  EXPECT_EQ(timers_.stopped, std::vector<std::uint16_t>{SysTimer::kNoTimer});
  EXPECT_EQ(log.count("failed to stop timeOutTimer"), 1);
  EXPECT_EQ(log.count("could not destroy heartbeat timer"), 0);
}

TEST(EnvironmentMessages, NamesAndTimerCopies) {
  EXPECT_STREQ(Environment::messageName(0), "Invalid Message");
  EXPECT_STREQ(Environment::messageName(12), "Invalid Message");
  EXPECT_STREQ(Environment::messageName(10), "ENVIRONMENT_GPSGOOD_UPDATE");
  EXPECT_STREQ(Environment::messageName(11), "ENVIRONMENT_DATASTORE_TICK");
  EnvironmentMessage* m = EnvironmentMessage::createMessage(GBL::ChannelId_gpsController, GPS);
  auto* copy = static_cast<EnvironmentMessage*>(m->timerDuplicate());
  EXPECT_EQ(copy->getFromChannelId(), GBL::ChannelId_environment);
  EXPECT_EQ(copy->getMessageId(), GPS);
  EXPECT_EQ(m->getFromChannelId(), GBL::ChannelId_gpsController) << "the original is unchanged";
  GBL::Message::destroyMessage(copy);
  GBL::Message::destroyMessage(m);
}

// Creating a message and copying it for the retry timer trace their entry and exit, with the
// message made (or none) as the result.
TEST(EnvironmentMessages, CreationAndTimerCopiesTraceEntryAndExit) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_ENVIRONMENT, LoggingUtils::LEVEL_DEBUG);
  EnvironmentMessage* m = EnvironmentMessage::createMessage(GBL::ChannelId_gpsController, GPS);
  GBL::Message* copy = m->timerDuplicate();
  GBL::Message::destroyMessage(copy);
  GBL::Message::destroyMessage(m);
  const std::vector<std::string> expected = {
      "ENTER createMessage fromChannelId = 27, messageId = 4", "EXIT createMessage message = P",
      "ENTER timerDuplicate this = P, messageId = 4",          "ENTER createMessage message = P",
      "EXIT createMessage message = P",                        "EXIT timerDuplicate message = P"};
  EXPECT_EQ(log.traces("APPL_ENVIRONMENT"), expected);
}

TEST(EnvironmentSchemas, WireBytesOfRequestsAndReports) {
  auto hex = [](std::string const& bytes) {
    std::string out;
    char piece[4];
    for (unsigned char b : bytes) {
      std::snprintf(piece, sizeof piece, "%02X ", b);
      out += piece;
    }
    return out;
  };
  EnvironmentPB::StartReq start;
  start.set_channelid(9);
  EXPECT_EQ(hex(start.SerializeAsString()), "08 09 ");
  EnvironmentPB::StartReq empty;
  EXPECT_FALSE(empty.ParseFromString("")) << "channelId is required";
  CtrlEnvPB::EnvStateMsg ready;
  ready.set_channelid(29);
  ready.set_environmentstate(CtrlEnvPB::environmentState_readyForBroadcast);
  EXPECT_EQ(hex(ready.SerializeAsString()), "08 1D 10 01 ");
  ready.set_environmentstate(CtrlEnvPB::environmentState_notReadyForBroadcast);
  EXPECT_EQ(hex(ready.SerializeAsString()), "08 1D 10 00 ");
  CtrlEnvPB::EnvStartResp response;
  response.set_channelid(27);
  EXPECT_EQ(hex(response.SerializeAsString()), "08 1B ");
}

}  // namespace
