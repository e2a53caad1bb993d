// The environment state machine: a top state, the initialisation group (wait for GPS, LEDs
// and the stack, retried every 20 s) and the running group (ready or not ready for
// broadcast, following the GPS reports), with the module callbacks of channel 29.

#include <cstring>
#include <string>

#include "application/controller/ControllerEnvironment.h"
#include "application/environment/Environment.h"
#include "application/environment/EnvironmentFsm.h"
#include "application/gpsController/GpsController.h"
#include "application/ledController/LedController.h"
#include "application/platform/Platform.h"
#include "framework/common/LoggingUtils.h"
#include "framework/datastore/records/DsRecordCache.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/common/RootPath.h"
#include "framework/system/timer/SysTimer.h"
#include "framework/system/utils/SysUtil.h"

namespace Environment {

namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_ENVIRONMENT;
constexpr char const* kRadioScript = "/tmpfs/start-radio.sh";
constexpr std::uint32_t kRetrySeconds = 20;
constexpr std::uint32_t kDatastoreLookSeconds = 5;
constexpr std::uint32_t kMissingLookSeconds = 30;
constexpr std::uint32_t kReady = 1;
constexpr std::uint32_t kNotReady = 0;

using Id = EnvironmentMessage::MessageId_e;

EnvironmentFsm* moduleFsm = nullptr;

// The helpers' lines are lines of the operation they serve: a state's transition, the group's
// entry action ("enterState") or environmentStart.
constexpr char const* kTransition = "transition";
bool radioConfigured = false;

Controller::ControllerEnvironmentMessageBase* controller() {
  return Controller::ControllerEnvironmentMessageInterface::get().getBase();
}

// The frame of every transition: on entry the enter line and the notice naming sender and
// message, on leaving the exit line with the outcome the transition gave (`exitText` names
// it). All three are lines of the state's transition.
class TransitionFrame {
 public:
  TransitionFrame(GBL::Fsm& fsm, GBL::Message* message, GBL::Outcome const& outcome, char const* exitText = "outcome")
      : message_(static_cast<EnvironmentMessage*>(message)), outcome_(outcome), exitText_(exitText) {
    ENB_LOG_AS("transition", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "fsm = %p, message = %p",
               static_cast<void*>(&fsm), static_cast<void*>(message));
    ENB_LOG_AS(kTransition, kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_RCV_MSG, "%s: %s",
               LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(message->getFromChannelId()),
               message_->pname());
  }
  ~TransitionFrame() {
    ENB_LOG_AS("transition", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "%s = %u,%s", exitText_,
               outcome_._kind, outcome_._nextState->name());
  }

  EnvironmentMessage& message() const { return *message_; }
  Id id() const { return message_->getMessageId(); }

 private:
  EnvironmentMessage* message_;
  GBL::Outcome const& outcome_;
  char const* exitText_;
};

GBL::Outcome stay() {
  GBL::Outcome outcome;
  outcome.consume(GBL::nullState);
  return outcome;
}
GBL::Outcome goTo(GBL::State const& next) {
  GBL::Outcome outcome;
  outcome.consume(next);
  return outcome;
}
GBL::Outcome save() {
  GBL::Outcome outcome;
  outcome.save();
  return outcome;
}

void sendStartResponse() {
  if (controller()->sendEnvironmentStartRsp(GBL::ChannelId_gpsController) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT_AS(kTransition, kLog, "failed to send start response to controller");
  }
}

void sendStatus(std::uint32_t state) {
  if (controller()->sendEnvironmentStatusUpdate(GBL::ChannelId_environment, state) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT_AS(kTransition, kLog, "could not send environmentStatusUpdate to controller");
  }
}

// The three starts, each a step of environmentStart and of a waiting state's retry tick
// (`function` names which).
bool startGps(char const* function) {
  if (GpsController::GpsControllerInterface::get().getBase()->gpsControllerStart() == GBL::RESULT_SUCCESS) return true;
  ENB_LOG_ALERT_AS(function, kLog, "GpsControllerInterface::get().gpsControllerStart failed to start gpsController");
  return false;
}

bool startLeds(char const* function) {
  if (LedController::LedControllerInterface::get().getBase()->ledControllerStart() == GBL::RESULT_SUCCESS) return true;
  ENB_LOG_ALERT_AS(function, kLog, "LedControllerInterface::get().ledControllerStart() failed to start ledController");
  return false;
}

bool startStack(char const* function) {
  if (StackStartInterface::get().getBase()->init(GBL::ChannelId_environment) == GBL::RESULT_SUCCESS) return true;
  ENB_LOG_ALERT_AS(function, kLog, "Stack Initialization Failed");
  return false;
}

// The four start steps, all of them whatever the earlier ones gave. 0 when GPS, LEDs and
// stack were all asked to start.
GBL::CmnResult environmentStart() {
  if (Platform::PlatformInterface::get().getBase()->loadPlatformDataInDatastore() != GBL::RESULT_SUCCESS) {
    ENB_LOG_NOTICE(kLog, "problem loading data from platform");
  }
  bool gps = startGps(__func__);
  bool leds = startLeds(__func__);
  bool stack = startStack(__func__);
  return gps && leds && stack ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

// The top state's answer to a stop request: there is nothing to stop. 0.
GBL::CmnResult environmentStop() {
  ENB_LOG_ALERT(kLog, "Not implemented");
  return GBL::RESULT_SUCCESS;
}

void runRadioScript() {
  if (radioConfigured) {
    ENB_LOG_INFO_AS(kTransition, kLog, "Skipping call to start-radio.sh as it was already configured");
    return;
  }
  std::string script = GBL::rootPath(kRadioScript);
  if (SysUtil::SysUtilInterface::get().executeShell(script.c_str(), nullptr, nullptr, nullptr) == 0) {
    radioConfigured = true;
    ENB_LOG_INFO_AS(kTransition, kLog, "Successfully executed <%s>", kRadioScript);
  } else {
    ENB_LOG_ALERT_AS(kTransition, kLog, "could not execute script <%s>", kRadioScript);
  }
}

// ---- states -------------------------------------------------------------------------------

class EnvironmentStateTop final : public GBL::State {
 public:
  EnvironmentStateTop() : State("EnvironmentStateTop", GBL::nullState) {}
  GBL::Outcome transition(GBL::Fsm& fsm, GBL::Message* message) const override;
};
class EnvironmentGroupInitializing final : public GBL::State {
 public:
  explicit EnvironmentGroupInitializing(GBL::State const& parent) : State("EnvironmentGroupInitializing", parent) {}
  void enterState(GBL::Fsm& fsm) const override;
  void exitState(GBL::Fsm& fsm) const override;
  GBL::Outcome transition(GBL::Fsm& fsm, GBL::Message* message) const override;
};
// The three waiting states differ only in what they wait for and what a tick restarts.
class EnvironmentStateWaitFor final : public GBL::State {
 public:
  EnvironmentStateWaitFor(char const* name, GBL::State const& parent, Id awaited, bool (*retry)(char const*),
                          GBL::State const* (*next)())
      : State(name, parent), awaited_(awaited), retry_(retry), next_(next) {}
  GBL::Outcome transition(GBL::Fsm& fsm, GBL::Message* message) const override;

 private:
  Id awaited_;
  bool (*retry_)(char const*);
  GBL::State const* (*next_)();
};
class EnvironmentGroupRunning final : public GBL::State {
 public:
  explicit EnvironmentGroupRunning(GBL::State const& parent) : State("EnvironmentGroupRunning", parent) {}
  GBL::Outcome transition(GBL::Fsm& fsm, GBL::Message* message) const override;
  void enterState(GBL::Fsm& fsm) const override;
};
class EnvironmentStateReadyForBroadcast final : public GBL::State {
 public:
  explicit EnvironmentStateReadyForBroadcast(GBL::State const& parent)
      : State("EnvironmentStateReadyForBroadcast", parent) {}
  GBL::Outcome transition(GBL::Fsm& fsm, GBL::Message* message) const override;
};
class EnvironmentStateNotReadyForBroadcast final : public GBL::State {
 public:
  explicit EnvironmentStateNotReadyForBroadcast(GBL::State const& parent)
      : State("EnvironmentStateNotReadyForBroadcast", parent) {}
  GBL::Outcome transition(GBL::Fsm& fsm, GBL::Message* message) const override;
};

GBL::State const* waitForLed();
GBL::State const* waitForStack();
GBL::State const* notReady();

// The state tree, parents first.
EnvironmentStateTop const environmentStateTop;
EnvironmentGroupInitializing const environmentGroupInitializing(environmentStateTop);
EnvironmentStateWaitFor const environmentStateWaitForGps("EnvironmentStateWaitForGps", environmentGroupInitializing,
                                                         EnvironmentMessage::ENVIRONMENT_GPS_RSP, startGps, waitForLed);
EnvironmentStateWaitFor const environmentStateWaitForLed("EnvironmentStateWaitForLed", environmentGroupInitializing,
                                                         EnvironmentMessage::ENVIRONMENT_LED_RSP, startLeds,
                                                         waitForStack);
EnvironmentStateWaitFor const environmentStateWaitForStack("EnvironmentStateWaitForStack",
                                                           environmentGroupInitializing,
                                                           EnvironmentMessage::ENVIRONMENT_STACKSUCCESS_RSP, startStack,
                                                           notReady);
EnvironmentGroupRunning const environmentGroupRunning(environmentStateTop);
EnvironmentStateReadyForBroadcast const environmentStateReadyForBroadcast(environmentGroupRunning);
EnvironmentStateNotReadyForBroadcast const environmentStateNotReadyForBroadcast(environmentGroupRunning);

GBL::State const* waitForLed() { return &environmentStateWaitForLed; }
GBL::State const* waitForStack() { return &environmentStateWaitForStack; }
GBL::State const* notReady() { return &environmentStateNotReadyForBroadcast; }

GBL::Outcome EnvironmentStateTop::transition(GBL::Fsm& fsm, GBL::Message* message) const {
  GBL::Outcome outcome;
  TransitionFrame frame(fsm, message, outcome);
  switch (frame.id()) {
    case EnvironmentMessage::ENVIRONMENT_START_REQ:
      if (environmentStart() != GBL::RESULT_SUCCESS) {
        ENB_LOG_ALERT(kLog, "problem starting all necessary environment modules");
        outcome = stay();
      } else {
        sendStartResponse();
        outcome = goTo(environmentStateWaitForGps);
      }
      break;
    case EnvironmentMessage::ENVIRONMENT_STOP_REQ:
      (void)environmentStop();
      if (controller()->sendEnvironmentStopRsp(GBL::ChannelId_gpsController) != GBL::RESULT_SUCCESS) {
        ENB_LOG_INFO(kLog, "stop request not answered: the controller protocol has no stop response");
      }
      outcome = stay();
      break;
    case EnvironmentMessage::ENVIRONMENT_CONFIGURE_RADIO_REQUEST:
      outcome = save();
      break;
    default:
      ENB_LOG_ERROR(kLog, "message not handled");
      break;
  }
  return outcome;
}

// A timer that posts `id` to the machine every `seconds`: its identifier (kNoTimer when it
// could not be made, after `createFailed`; `startFailed` when it does not run). It is made by
// a group's entry action, whose lines these are.
std::uint16_t startTick(Id id, std::uint32_t seconds, char const* createFailed, char const* startFailed) {
  EnvironmentMessage* tick = EnvironmentMessage::createMessage(GBL::ChannelId_environment, id);
  if (tick == nullptr) return SysTimer::kNoTimer;
  auto* timers = SysTimer::TimerInterface::get().getBase();
  const std::uint16_t timer = timers->create(tick);
  if (timer == SysTimer::kNoTimer) {
    GBL::Message::destroyMessage(tick);  // a refused create leaves the message with us
    ENB_LOG_ALERT_AS("enterState", kLog, "%s", createFailed);
    return timer;
  }
  if (timers->startPeriodic(timer, seconds, 0) != GBL::RESULT_SUCCESS) ENB_LOG_ALERT_AS("enterState", kLog, "%s", startFailed);
  return timer;
}

void EnvironmentGroupInitializing::enterState(GBL::Fsm& fsm) const {
  static_cast<EnvironmentFsm&>(fsm).timeOutTimer = startTick(EnvironmentMessage::ENVIRONMENT_RETRY_TIMER, kRetrySeconds,
                                                             "could not create timer", "could not start periodic timer");
}

void EnvironmentGroupInitializing::exitState(GBL::Fsm& fsm) const {
  auto& machine = static_cast<EnvironmentFsm&>(fsm);
  auto* timers = SysTimer::TimerInterface::get().getBase();
  // Without a timer the stop is still asked for: the timer service reports the invalid
  // identifier, then this line follows.
  if (timers->stop(machine.timeOutTimer) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "failed to stop timeOutTimer");
    return;
  }
  if (timers->destroy(machine.timeOutTimer) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "could not destroy heartbeat timer");
  }
  machine.timeOutTimer = SysTimer::kNoTimer;
}

GBL::Outcome EnvironmentGroupInitializing::transition(GBL::Fsm& fsm, GBL::Message* message) const {
  GBL::Outcome outcome;
  TransitionFrame frame(fsm, message, outcome);
  switch (frame.id()) {
    case EnvironmentMessage::ENVIRONMENT_START_REQ:
      sendStartResponse();
      outcome = stay();
      break;
    case EnvironmentMessage::ENVIRONMENT_GPS_RSP:
    case EnvironmentMessage::ENVIRONMENT_LED_RSP:
    case EnvironmentMessage::ENVIRONMENT_STACKSUCCESS_RSP:
    case EnvironmentMessage::ENVIRONMENT_STACKFAILURE_RSP:
    case EnvironmentMessage::ENVIRONMENT_GPSBAD_UPDATE:
    case EnvironmentMessage::ENVIRONMENT_GPSGOOD_UPDATE:
      outcome = save();
      break;
    default:
      ENB_LOG_INFO(kLog, "message not handled");
      break;
  }
  return outcome;
}

// The answers and GPS updates the initialising group saves for a later state: an ordinary
// cold start brings them (the GPS is often bad until the stack is up), so a waiting state
// hands them up as the GPS and LED states do, with no error.
bool savedByTheGroup(Id id) {
  switch (id) {
    case EnvironmentMessage::ENVIRONMENT_GPS_RSP:
    case EnvironmentMessage::ENVIRONMENT_LED_RSP:
    case EnvironmentMessage::ENVIRONMENT_GPSBAD_UPDATE:
    case EnvironmentMessage::ENVIRONMENT_GPSGOOD_UPDATE: return true;
    default: return false;
  }
}

GBL::Outcome EnvironmentStateWaitFor::transition(GBL::Fsm& fsm, GBL::Message* message) const {
  GBL::Outcome outcome;
  TransitionFrame frame(fsm, message, outcome);
  Id id = frame.id();
  bool waitsForStack = awaited_ == EnvironmentMessage::ENVIRONMENT_STACKSUCCESS_RSP;
  if (id == EnvironmentMessage::ENVIRONMENT_RETRY_TIMER) {
    retry_(__func__);
    outcome = stay();
  } else if (id == awaited_) {
    outcome = goTo(*next_());
  } else if (waitsForStack && id == EnvironmentMessage::ENVIRONMENT_STACKFAILURE_RSP) {
    ENB_LOG_ALERT(kLog, "Stack Init Failed !!!");
  } else if (waitsForStack && !savedByTheGroup(id)) {
    ENB_LOG_ERROR(kLog, "message not handled");
  } else {
    ENB_LOG_INFO(kLog, "handing up message %s", frame.message().pname());
  }
  return outcome;
}

// The running group's datastore tick, every kDatastoreLookSeconds until the machine goes.
void EnvironmentGroupRunning::enterState(GBL::Fsm& fsm) const {
  static_cast<EnvironmentFsm&>(fsm).datastoreTimer =
      startTick(EnvironmentMessage::ENVIRONMENT_DATASTORE_TICK, kDatastoreLookSeconds,
                "could not create the datastore timer", "could not start the datastore timer");
}

// What a look at the datastore found.
enum class StartConfiguration { kPresent, kMissing, kUnreachable };

// Whether the datastore holds the record cellcore started from (its platform), read past
// every cache.
StartConfiguration startConfiguration() {
  char ns[37] = {};
  if (!DsRecords::resolveCacheNamespace(nullptr, ns)) return StartConfiguration::kUnreachable;
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  if (conn == nullptr) return StartConfiguration::kUnreachable;
  StartConfiguration found = StartConfiguration::kUnreachable;
  if (conn->connected) {
    GBL::KeyValueSet fields(8);
    found = StartConfiguration::kMissing;
    if (dd.getObject(*conn, ns, "/enb-internal/platform", fields) == GBL::RESULT_SUCCESS) {
      for (std::uint64_t i = 0; i < fields.getSize(); ++i) {
        if (std::strcmp(fields.getKey(i), "platform-type") == 0) found = StartConfiguration::kPresent;
      }
    }
  }
  (void)dd.releaseConnection(conn);
  return found;
}

// The datastore tick (every kDatastoreLookSeconds): the datastore is looked at; a datastore
// that answers without the configuration cellcore started from (back empty from an outage)
// is said once at error level. While it is missing it is looked at every
// kMissingLookSeconds (each look at an empty datastore writes the client's own line). True
// when the machine's configurationLost changed.
bool watchDatastore(EnvironmentFsm& machine) {
  if (machine.configurationLost && ++machine.ticksWhileLost * kDatastoreLookSeconds < kMissingLookSeconds) return false;
  machine.ticksWhileLost = 0;
  const StartConfiguration found = startConfiguration();
  if (found == StartConfiguration::kUnreachable) return false;  // an outage: the client says so
  const bool lost = found == StartConfiguration::kMissing;
  if (lost == machine.configurationLost) return false;
  machine.configurationLost = lost;
  if (lost) {
    ENB_LOG_ERROR_AS(kTransition, kLog, "The datastore came back without the configuration cellcore started from "
                                         "(/enb-internal/platform missing): not ready for broadcast");
  } else {
    ENB_LOG_AS(kTransition, kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_REPORT,
               "The datastore holds the configuration again");
  }
  return true;
}

GBL::Outcome EnvironmentGroupRunning::transition(GBL::Fsm& fsm, GBL::Message* message) const {
  GBL::Outcome outcome;
  TransitionFrame frame(fsm, message, outcome);
  ENB_LOG_ERROR(kLog, "message(%s) not handled", frame.message().pname());
  return outcome;
}

GBL::Outcome EnvironmentStateReadyForBroadcast::transition(GBL::Fsm& fsm, GBL::Message* message) const {
  GBL::Outcome outcome;
  TransitionFrame frame(fsm, message, outcome, "outcome handup");
  switch (frame.id()) {
    case EnvironmentMessage::ENVIRONMENT_CONFIGURE_RADIO_REQUEST:
      runRadioScript();
      outcome = stay();
      break;
    case EnvironmentMessage::ENVIRONMENT_GPSBAD_UPDATE:
      static_cast<EnvironmentFsm&>(fsm).gpsGood = false;
      sendStatus(kNotReady);
      outcome = goTo(environmentStateNotReadyForBroadcast);
      break;
    case EnvironmentMessage::ENVIRONMENT_STACKFAILURE_RSP:
      ENB_LOG_ALERT(kLog, "Stack lost: not ready for broadcast");
      static_cast<EnvironmentFsm&>(fsm).stackUp = false;
      sendStatus(kNotReady);
      outcome = goTo(environmentStateNotReadyForBroadcast);
      break;
    case EnvironmentMessage::ENVIRONMENT_STACKSUCCESS_RSP:
    case EnvironmentMessage::ENVIRONMENT_GPSGOOD_UPDATE:
      outcome = stay();  // already ready
      break;
    case EnvironmentMessage::ENVIRONMENT_DATASTORE_TICK:
      if (watchDatastore(static_cast<EnvironmentFsm&>(fsm))) {
        sendStatus(kNotReady);
        outcome = goTo(environmentStateNotReadyForBroadcast);
      } else {
        outcome = stay();
      }
      break;
    case EnvironmentMessage::ENVIRONMENT_START_REQ:
      sendStartResponse();
      sendStatus(kReady);
      outcome = stay();
      break;
    default:
      break;
  }
  return outcome;
}

// Ready for broadcast (reported) once GPS is good and the stack is up; else not ready still.
GBL::Outcome readyWhenBoth(EnvironmentFsm const& machine) {
  if (!machine.gpsGood || !machine.stackUp || machine.configurationLost) return stay();
  sendStatus(kReady);
  return goTo(environmentStateReadyForBroadcast);
}

GBL::Outcome EnvironmentStateNotReadyForBroadcast::transition(GBL::Fsm& fsm, GBL::Message* message) const {
  auto& machine = static_cast<EnvironmentFsm&>(fsm);
  GBL::Outcome outcome;
  TransitionFrame frame(fsm, message, outcome);
  switch (frame.id()) {
    case EnvironmentMessage::ENVIRONMENT_START_REQ:
      sendStartResponse();
      outcome = stay();
      break;
    case EnvironmentMessage::ENVIRONMENT_GPSGOOD_UPDATE:
      machine.gpsGood = true;
      outcome = readyWhenBoth(machine);
      break;
    case EnvironmentMessage::ENVIRONMENT_GPSBAD_UPDATE:
      machine.gpsGood = false;
      outcome = stay();
      break;
    case EnvironmentMessage::ENVIRONMENT_DATASTORE_TICK:
      outcome = watchDatastore(machine) ? readyWhenBoth(machine) : stay();
      break;
    case EnvironmentMessage::ENVIRONMENT_STACKSUCCESS_RSP:
      if (!machine.stackUp) ENB_LOG_INFO(kLog, "Stack up again");
      machine.stackUp = true;
      outcome = readyWhenBoth(machine);
      break;
    case EnvironmentMessage::ENVIRONMENT_STACKFAILURE_RSP:
      // With GPS bad this may be the init failure saved before the stack's success and
      // offered again on entry: only a failure after a good GPS update is taken as the
      // stack lost.
      if (machine.gpsGood) {
        if (machine.stackUp) ENB_LOG_ALERT(kLog, "Stack lost");
        machine.stackUp = false;
      }
      outcome = stay();
      break;
    default:
      break;
  }
  return outcome;
}

}  // namespace

// ---- the machine and the module callbacks ---------------------------------------------------

EnvironmentFsm::EnvironmentFsm() : GBL::Fsm(environmentStateTop) {}
EnvironmentFsm::~EnvironmentFsm() = default;

void EnvironmentFsm::logMsg(char const* fromState, char const* toState) {
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_CHG_STA, "Changing from state %s to state %s",
          fromState, toState);
}

EnvironmentFsm* EnvironmentFsm::createEnvironmentFsm() {
  ENB_TRACE_SCOPE(kLog);
  EnvironmentFsm* fsm = GBL::poolNew<EnvironmentFsm>();
  if (fsm == nullptr) ENB_LOG_EMERG(kLog, "Can't create EnvironmentFsm");
  trace.exit("fsm = %p", static_cast<void*>(fsm));
  return fsm;
}

void EnvironmentFsm::destroyEnvironmentFsm(EnvironmentFsm* fsm) {
  ENB_TRACE_SCOPE(kLog, "fsm = %p", static_cast<void*>(fsm));
  GBL::poolDestroy(fsm);
}

void environmentInit(GBL::ChannelId_e channelId) {
  ENB_TRACE_SCOPE(kLog, "channelId = %u", static_cast<unsigned>(channelId));
  if (moduleFsm == nullptr) moduleFsm = EnvironmentFsm::createEnvironmentFsm();
}

void environmentCleanup(GBL::ChannelId_e channelId) {
  ENB_TRACE_SCOPE(kLog, "channelId = %u", static_cast<unsigned>(channelId));
  if (moduleFsm == nullptr) return;
  // A machine that still waits holds the retry timer: remove it with the machine.
  if (moduleFsm->timeOutTimer != SysTimer::kNoTimer) {
    if (SysTimer::TimerInterface::get().getBase()->destroy(moduleFsm->timeOutTimer) != GBL::RESULT_SUCCESS) {
      ENB_LOG_ALERT(kLog, "could not destroy heartbeat timer");
    }
  }
  // A running machine holds the datastore timer.
  if (moduleFsm->datastoreTimer != SysTimer::kNoTimer) {
    (void)SysTimer::TimerInterface::get().getBase()->destroy(moduleFsm->datastoreTimer);
  }
  EnvironmentFsm::destroyEnvironmentFsm(moduleFsm);
  moduleFsm = nullptr;
}

void environmentHandler(GBL::Message* msg) {
  ENB_TRACE_SCOPE(kLog, "msg = %p", static_cast<void*>(msg));
  if (moduleFsm == nullptr) {
    GBL::Message::destroyMessage(msg);
    return;
  }
  moduleFsm->handleMessage(msg);
}

EnvironmentFsm* currentEnvironmentFsm() { return moduleFsm; }
void resetRadioConfigured() { radioConfigured = false; }

}  // namespace Environment
