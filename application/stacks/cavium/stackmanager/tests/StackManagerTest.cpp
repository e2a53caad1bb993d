// The stack manager alone: the bring-up steps of both variants through a recording stand-in,
// the retry of failed steps, and the readiness handshake against a recording link and
// environment.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application/environment/Environment.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/stackmanager/StackManager.h"
#include "framework/common/LoggingUtils.h"
#include "tests/support/LogCapture.h"

// The system refusing the next thread asked for (EAGAIN: out of threads) while set.
std::atomic<bool> gRefuseThread{false};

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static auto const next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return gRefuseThread.exchange(false) ? EAGAIN : next(thread, attributes, start, argument);
}

namespace {

using namespace StackManager;

// Records every step; a step named in `failing` fails (downloadDsp with `dspCode`).
class RecordingSteps final : public BringUpStepsBase {
 public:
  GBL::CmnResult platformType(std::uint32_t& type) override {
    calls.push_back("platformType");
    type = platform;
    return readable ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
  }
  void memBlkInit() override { calls.push_back("memBlkInit"); }
  GBL::CmnResult dspReading(const char* path) override { return step(std::string("dspReading ") + path); }
  GBL::CmnResult startLink() override { return step("startLink"); }
  void asn1Init() override { calls.push_back("asn1Init"); }
  GBL::CmnResult configureRadio() override { return step("configureRadio"); }
  void pause(unsigned seconds) override { calls.push_back("pause " + std::to_string(seconds)); }
  std::uint32_t downloadDsp() override {
    calls.push_back("downloadDsp");
    return failing == "downloadDsp" ? dspCode : 0;
  }
  void traceInit() override { calls.push_back("traceInit"); }
  void fapiLoggingInit() override { calls.push_back("fapiLoggingInit"); }
  GBL::CmnResult sendPhyInitReq() override { return step("sendPhyInitReq"); }
  void statsStart() override { calls.push_back("statsStart"); }

  std::vector<std::string> calls;
  std::uint32_t platform = 1;
  bool readable = true;
  std::string failing;
  std::uint32_t dspCode = 3;

 private:
  GBL::CmnResult step(std::string const& name) {
    calls.push_back(name);
    return name.rfind(failing, 0) == 0 && !failing.empty() ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
  }
};

// The link's status requests and the environment's reports, with waits for both.
class Recorder final : public Cavium::ShmMgrProd, public Environment::EnvironmentStackMessageBase {
 public:
  GBL::CmnResult sendStatusReq(GBL::ChannelId_e from) override {
    std::lock_guard<std::mutex> lock(mutex_);
    statusFrom.push_back(from);
    changed_.notify_all();
    return statusFails ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
  }
  GBL::CmnResult sendStackInitResult(GBL::ChannelId_e from, GBL::CmnResult result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reports.push_back({from, result});
    changed_.notify_all();
    return GBL::RESULT_SUCCESS;
  }
  std::size_t statusRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statusFrom.size();
  }
  bool waitStatusRequests(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return statusFrom.size() >= n; });
  }
  bool waitReports(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return reports.size() >= n; });
  }
  std::vector<std::pair<GBL::ChannelId_e, GBL::CmnResult>> reportList() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports;
  }
  void clearReports() {
    std::lock_guard<std::mutex> lock(mutex_);
    reports.clear();
  }
  bool statusFails = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<GBL::ChannelId_e> statusFrom;
  std::vector<std::pair<GBL::ChannelId_e, GBL::CmnResult>> reports;
};

class StackManagerTest : public ::testing::Test {
 protected:
  StackManagerTest() {
    LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_OFF);
    resetForTest();
  }
  ~StackManagerTest() override { resetForTest(); }

  GBL::CmnResult init() { return StackManagerInterface::get().getBase()->init(GBL::ChannelId_environment); }
  StackmanagerLowerBase& lower() { return *StackmanagerLowerInterface::get().getBase(); }
  GBL::CmnResult status(std::vector<unsigned char> body) {
    return lower().statusCnf(GBL::ChannelId_stacksCommon, static_cast<std::uint16_t>(body.size()), body.data());
  }

  RecordingSteps steps;
  Recorder recorder;

 private:
  GBL::ScopedOverride steps_{BringUpStepsInterface::get(), steps};
  GBL::ScopedOverride link_{Cavium::ShmMgrInterface::get(), static_cast<Cavium::ShmMgrBase&>(recorder)};
  GBL::ScopedOverride environment_{Environment::EnvironmentStackMessageInterface::get(),
                                   static_cast<Environment::EnvironmentStackMessageBase&>(recorder)};
};

using Calls = std::vector<std::string>;

TEST_F(StackManagerTest, EachPlatformTypeRunsItsOwnVariantInItsFixedOrder) {
  struct Case {
    std::uint32_t platform;
    bool readable;
    Calls expected;
  };
  const Calls localDsp = {"platformType", "startLink", "asn1Init", "configureRadio", "pause 5", "downloadDsp",
                          "traceInit", "fapiLoggingInit", "statsStart"};
  const Case cases[] = {
      {4, true, {"platformType", "memBlkInit", "dspReading /dsp", "startLink", "asn1Init", "traceInit", "sendPhyInitReq",
                 "statsStart"}},
      {1, true, localDsp},
      {3, true, localDsp},
      {4, false, localDsp},  // an unreadable record takes the local DSP variant
  };
  for (auto const& c : cases) {
    resetForTest();
    steps.calls.clear();
    steps.platform = c.platform;
    steps.readable = c.readable;
    EXPECT_EQ(GBL::RESULT_SUCCESS, init()) << c.platform;
    EXPECT_EQ(c.expected, steps.calls) << c.platform;
  }
}

TEST_F(StackManagerTest, AfterACompletedBringUpInitCallsNothingAndReturnsZero) {
  ASSERT_EQ(GBL::RESULT_SUCCESS, init());
  steps.calls.clear();
  EXPECT_EQ(GBL::RESULT_SUCCESS, init());
  EXPECT_TRUE(steps.calls.empty());
  EXPECT_EQ(0u, recorder.statusRequests());
}

// A failed step after a readable platform record still answers 0, so that the environment
// enters its initialisation group and its retry tick calls init again; the next init repeats
// only what did not complete: the link (and its ring reader) is started once.
TEST_F(StackManagerTest, AFailedStepIsRetriedAndTheRetryRepeatsOnlyWhatDidNotComplete) {
  struct Case {
    std::uint32_t platform;
    std::string failing;
    Calls firstCall, retry;
  };
  const Case cases[] = {
      {1, "startLink", {"platformType", "startLink"},
       {"platformType", "startLink", "asn1Init", "configureRadio", "pause 5", "downloadDsp", "traceInit",
        "fapiLoggingInit", "statsStart"}},
      {1, "configureRadio", {"platformType", "startLink", "asn1Init", "configureRadio"},
       {"platformType", "configureRadio", "pause 5", "downloadDsp", "traceInit", "fapiLoggingInit", "statsStart"}},
      // The radio was configured long before the retry: no second pause.
      {1, "downloadDsp", {"platformType", "startLink", "asn1Init", "configureRadio", "pause 5", "downloadDsp"},
       {"platformType", "downloadDsp", "traceInit", "fapiLoggingInit", "statsStart"}},
      {4, "dspReading", {"platformType", "memBlkInit", "dspReading /dsp"},
       {"platformType", "memBlkInit", "dspReading /dsp", "startLink", "asn1Init", "traceInit", "sendPhyInitReq",
        "statsStart"}},
      {4, "sendPhyInitReq",
       {"platformType", "memBlkInit", "dspReading /dsp", "startLink", "asn1Init", "traceInit", "sendPhyInitReq"},
       {"platformType", "memBlkInit", "sendPhyInitReq", "statsStart"}},
  };
  for (auto const& c : cases) {
    resetForTest();
    steps.calls.clear();
    steps.platform = c.platform;
    steps.failing = c.failing;
    EXPECT_EQ(GBL::RESULT_SUCCESS, init()) << c.failing;
    EXPECT_EQ(c.firstCall, steps.calls) << c.failing;
    steps.calls.clear();
    steps.failing.clear();
    EXPECT_EQ(GBL::RESULT_SUCCESS, init()) << c.failing;
    EXPECT_EQ(c.retry, steps.calls) << c.failing;
  }
}

TEST_F(StackManagerTest, DriverReadyAsksForTheStatusOnlyWithAnEmptyPayload) {
  unsigned char four[4] = {};
  EXPECT_EQ(GBL::RESULT_FAILURE, lower().drvInitCompleteInd(GBL::ChannelId_stacksCommon, 4, four));
  EXPECT_EQ(0u, recorder.statusRequests());
  EXPECT_EQ(GBL::RESULT_SUCCESS, lower().drvInitCompleteInd(GBL::ChannelId_stacksCommon, 0, nullptr));
  EXPECT_EQ(1u, recorder.statusRequests());
  recorder.statusFails = true;  // a full ring: the failure is reported
  EXPECT_EQ(GBL::RESULT_FAILURE, lower().drvInitCompleteInd(GBL::ChannelId_stacksCommon, 0, nullptr));
}

TEST_F(StackManagerTest, EveryReadyConfirmPostsOneSuccessReportFromChannel17) {
  EXPECT_EQ(GBL::RESULT_SUCCESS, status({1, 1}));
  EXPECT_EQ(GBL::RESULT_SUCCESS, status({1, 1}));
  auto reports = recorder.reportList();
  ASSERT_EQ(2u, reports.size());
  for (auto const& r : reports) {
    EXPECT_EQ(GBL::ChannelId_stackManager, r.first);
    EXPECT_EQ(GBL::RESULT_SUCCESS, r.second);
  }
  EXPECT_EQ(0u, recorder.statusRequests());
}

TEST_F(StackManagerTest, ConfirmsOfAnotherLengthAndSnifferResponsesSendNothing) {
  EXPECT_EQ(GBL::RESULT_FAILURE, status({1, 1, 1}));
  EXPECT_EQ(GBL::RESULT_FAILURE, status({1}));
  EXPECT_EQ(GBL::RESULT_FAILURE, lower().snifferRsp(GBL::ChannelId_stacksCommon, 0, nullptr));
  unsigned char body[8] = {};
  EXPECT_EQ(GBL::RESULT_FAILURE, lower().snifferRsp(GBL::ChannelId_stacksCommon, 8, body));
  EXPECT_EQ(0u, recorder.statusRequests());
  EXPECT_TRUE(recorder.reportList().empty());
}

// Only the exact value 1 is ready; a not-ready confirm asks again later, from the stack
// manager's own thread (never at once on the ring reader).
TEST_F(StackManagerTest, NotReadyAsksAgainLaterUntilReady) {
  const std::vector<std::vector<unsigned char>> notReady = {{1, 0}, {0, 1}, {2, 1}};
  for (auto const& body : notReady) {
    std::size_t before = recorder.statusRequests();
    auto paced = handshakeCounters().paced;
    EXPECT_EQ(GBL::RESULT_SUCCESS, status(body));
    ASSERT_TRUE(recorder.waitStatusRequests(before + 1));
    EXPECT_EQ(paced + 1, handshakeCounters().paced);
  }
  EXPECT_TRUE(recorder.reportList().empty());
  EXPECT_EQ(GBL::RESULT_SUCCESS, status({1, 1}));
  ASSERT_TRUE(recorder.waitReports(1));
  EXPECT_EQ(GBL::RESULT_SUCCESS, recorder.reportList()[0].second);
}

TEST_F(StackManagerTest, NotReadyConfirmsOfSeveralSectorsMakeOnePendingRequest) {
  setStatusRetryForTest(60000, 300);
  auto scheduled = handshakeCounters().retriesScheduled;
  EXPECT_EQ(GBL::RESULT_SUCCESS, status({0, 1}));
  EXPECT_EQ(GBL::RESULT_SUCCESS, status({1, 0}));
  EXPECT_EQ(scheduled + 1, handshakeCounters().retriesScheduled);
  EXPECT_EQ(0u, recorder.statusRequests());  // nothing at once
  // A ready confirm of a sector drops the pending request.
  EXPECT_EQ(GBL::RESULT_SUCCESS, status({1, 1}));
  EXPECT_EQ(GBL::RESULT_SUCCESS, status({0, 1}));
  EXPECT_EQ(scheduled + 2, handshakeCounters().retriesScheduled);
}

// Each retry waits its retry time after the not-ready confirm: never earlier, however soon the
// retry thread runs (a busy machine only makes it later).
TEST_F(StackManagerTest, StatusRetriesArePacedByTheirRetryTime) {
  constexpr auto kRetry = std::chrono::milliseconds(300);
  setStatusRetryForTest(static_cast<unsigned>(kRetry.count()), 3);
  for (std::size_t n = 1; n <= 2; ++n) {
    const auto confirmed = std::chrono::steady_clock::now();
    EXPECT_EQ(GBL::RESULT_SUCCESS, status({0, 0}));
    ASSERT_TRUE(recorder.waitStatusRequests(n));
    EXPECT_GE(std::chrono::steady_clock::now() - confirmed, kRetry) << "retry " << n << " came early";
  }
}

TEST_F(StackManagerTest, AFirmwareThatNeverGetsReadyEndsInOneFailureReportAndInitAsksAgain) {
  setStatusRetryForTest(1, 3);
  for (std::size_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(GBL::RESULT_SUCCESS, status({0, 0}));
    ASSERT_TRUE(recorder.waitStatusRequests(n));
  }
  EXPECT_EQ(GBL::RESULT_FAILURE, status({0, 0}));
  auto reports = recorder.reportList();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(GBL::RESULT_FAILURE, reports[0].second);
  EXPECT_EQ(3u, recorder.statusRequests());
  // The environment's next retry tick: the completed bring-up asks the firmware once more.
  ASSERT_EQ(GBL::RESULT_SUCCESS, init());
  EXPECT_EQ(GBL::RESULT_SUCCESS, init());
  EXPECT_EQ(4u, recorder.statusRequests());
  // A firmware restart starts a new series as well.
  EXPECT_EQ(GBL::RESULT_SUCCESS, status({0, 0}));
  ASSERT_TRUE(recorder.waitStatusRequests(5));
}

// Without a thread for the paced requests (the system refused it) the status is asked again at
// once, with the error line; the series is counted all the same (its limit ends it), and the
// next not-ready confirm paces its request on a thread made then.
TEST_F(StackManagerTest, WithoutAThreadForThePacedRequestsTheStatusIsAskedAgainAtOnce) {
  setStatusRetryForTest(60000, 2);
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_DEBUG);
  const auto scheduled = handshakeCounters().retriesScheduled;
  gRefuseThread = true;
  EXPECT_EQ(GBL::RESULT_SUCCESS, status({0, 0}));
  EXPECT_FALSE(gRefuseThread.load()) << "no thread was asked for";
  EXPECT_EQ(1u, recorder.statusRequests()) << "asked again at once";
  EXPECT_EQ(scheduled + 1, handshakeCounters().retriesScheduled);
  EXPECT_EQ(1, log.count("no thread for the paced status requests (" + std::string(std::strerror(EAGAIN)) +
                         "): the status is asked again at once"))
      << log.text();
  EXPECT_EQ(GBL::RESULT_SUCCESS, status({0, 0}));
  EXPECT_EQ(1u, recorder.statusRequests()) << "paced: 60 s later";
  EXPECT_EQ(scheduled + 2, handshakeCounters().retriesScheduled);
  resetForTest();
  setStatusRetryForTest(60000, 1);
  gRefuseThread = true;
  EXPECT_EQ(GBL::RESULT_SUCCESS, status({0, 0}));
  EXPECT_EQ(2u, recorder.statusRequests());
  EXPECT_EQ(GBL::RESULT_FAILURE, status({0, 0})) << "the request sent at once counts in the series";
  auto reports = recorder.reportList();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(GBL::RESULT_FAILURE, reports[0].second);
}

// Each status request reaches every sector: the not-ready confirms of two sectors to the last
// request of a series end it with one failure report, not one per sector.
TEST_F(StackManagerTest, TwoSectorsNotReadyToTheLastRequestGiveOneFailureReport) {
  setStatusRetryForTest(1, 1);
  EXPECT_EQ(GBL::RESULT_SUCCESS, status({0, 1}));
  ASSERT_TRUE(recorder.waitStatusRequests(1));  // the series' one paced request
  EXPECT_EQ(GBL::RESULT_FAILURE, status({0, 1}));
  EXPECT_EQ(GBL::RESULT_FAILURE, status({1, 0}));
  auto reports = recorder.reportList();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(GBL::RESULT_FAILURE, reports[0].second);
  EXPECT_EQ(1u, recorder.statusRequests());
  // A firmware restart opens a new series with its own failure report.
  unsigned char none = 0;
  ASSERT_EQ(GBL::RESULT_SUCCESS, lower().drvInitCompleteInd(GBL::ChannelId_stacksCommon, 0, &none));
  EXPECT_EQ(GBL::RESULT_SUCCESS, status({0, 0}));
  ASSERT_TRUE(recorder.waitStatusRequests(3));
  EXPECT_EQ(GBL::RESULT_FAILURE, status({0, 0}));
  EXPECT_EQ(GBL::RESULT_FAILURE, status({0, 0}));
  EXPECT_EQ(2u, recorder.reportList().size());
}

// The result is the platform record's read when a step fails: 1 only when the record could not
// be read and the local DSP variant then failed too.
TEST_F(StackManagerTest, AFailedStepAnswersWhatThePlatformReadAnswered) {
  struct Case {
    bool readable;
    std::string failing;
    GBL::CmnResult result;
  };
  const Case cases[] = {
      {true, "startLink", GBL::RESULT_SUCCESS},     {true, "configureRadio", GBL::RESULT_SUCCESS},
      {true, "downloadDsp", GBL::RESULT_SUCCESS},   {false, "startLink", GBL::RESULT_FAILURE},
      {false, "configureRadio", GBL::RESULT_FAILURE}, {false, "downloadDsp", GBL::RESULT_FAILURE},
      {false, "", GBL::RESULT_SUCCESS},
  };
  for (auto const& c : cases) {
    resetForTest();
    steps.platform = 1;
    steps.readable = c.readable;
    steps.failing = c.failing;
    EXPECT_EQ(c.result, init()) << c.readable << " " << c.failing;
    steps.failing.clear();
    EXPECT_EQ(GBL::RESULT_SUCCESS, init()) << c.readable << " " << c.failing;
    EXPECT_EQ("statsStart", steps.calls.back()) << c.readable << " " << c.failing;
  }
}

TEST_F(StackManagerTest, EachOutcomeWritesItsLine) {
  struct Case {
    std::uint32_t platform;
    std::string failing;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {1, "startLink", {"fromChannelId = 29", "ChannelId_environment:", "Cavium::ShmMgrInterface::get().init failed", "result = 0"}},
      {1, "configureRadio", {"Radio configuration failed"}},
      {1, "downloadDsp", {"DSP download failed (3)"}},
      {4, "dspReading", {"Cavium::PhyCUtilsInterface::get().procDspReading failed"}},
      {4, "sendPhyInitReq", {"Error: sending PhyInitReq failed"}},
      {4, "", {"result = 0"}},
  };
  for (auto const& c : cases) {
    resetForTest();
    enbtest::LogCapture log;
    log.enable(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_DEBUG);
    steps.platform = c.platform;
    steps.failing = c.failing;
    (void)init();
    for (auto const& line : c.lines) EXPECT_EQ(1, log.count(line)) << c.failing << ": " << line << "\n" << log.text();
  }
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_DEBUG);
  EXPECT_EQ(GBL::RESULT_SUCCESS, init());
  unsigned char four[4] = {};
  (void)lower().drvInitCompleteInd(GBL::ChannelId_stacksCommon, 4, four);
  (void)status({1, 1, 1});
  (void)status({1, 0});
  (void)lower().snifferRsp(GBL::ChannelId_stacksCommon, 0, nullptr);
  for (const char* line : {"StackManager.init() was already successfully called, skip this request",
                           "drvInitCompleteInd: invalid length (should be 0, got 4)",
                           "statusCnf: invalid length (should be 2, got 3)", "RF(1) or MODEM(0) not ready, retrying",
                           "ChannelId_stacksCommon:", "fromChannelId = 10, len = 0, data = (nil)"}) {
    EXPECT_LE(1, log.count(line)) << line << "\n" << log.text();
  }
  // A ready confirm writes its entry, its sender and its exit, nothing else.
  log.clear();
  (void)status({1, 1});
  EXPECT_EQ(3, log.count("|STCK_SM")) << log.text();
}

// The link hands its answers to the stack manager and FAPI events to whoever was there before.
class FapiRecorder final : public Cavium::LinkStackManagerProd {
 public:
  void fapiLoggingEvent(Cavium::FapiEvent event) override { events.push_back(event); }
  std::vector<Cavium::FapiEvent> events;
};

TEST_F(StackManagerTest, InstalledTheLinkReachesTheStackManagerAndFapiEventsTheEarlierReceiver) {
  FapiRecorder fapi;
  GBL::ScopedOverride before(Cavium::LinkStackManagerInterface::get(), fapi);
  GBL::ScopedOverride environment(Environment::StackStartInterface::get(),
                                  *Environment::StackStartInterface::get().current());
  installStackManager();
  installStackManager();  // twice: no loop
  auto* link = Cavium::LinkStackManagerInterface::get().getBase();
  ASSERT_NE(static_cast<Cavium::LinkStackManagerBase*>(&fapi), link);
  link->fapiLoggingEvent(Cavium::FAPI_SCHEDULER);
  EXPECT_EQ(std::vector<Cavium::FapiEvent>{Cavium::FAPI_SCHEDULER}, fapi.events);
  unsigned char ready[2] = {1, 1};
  EXPECT_EQ(GBL::RESULT_SUCCESS, link->statusCnf(GBL::ChannelId_stacksCommon, 2, ready));
  EXPECT_EQ(1u, recorder.reportList().size());
  EXPECT_EQ(GBL::RESULT_SUCCESS, Environment::StackStartInterface::get().getBase()->init(GBL::ChannelId_environment));
  EXPECT_EQ("statsStart", steps.calls.back());
}

// A core lost: the environment hears the stack failure before the UEs go (the hook, with the
// core); back: the readiness handshake again, whose ready confirm is the success report.
std::vector<StackStats::Core> droppedFor;
void recordDrop(StackStats::Core core) { droppedFor.push_back(core); }

TEST_F(StackManagerTest, ALostCoreReportsTheStackFailedAndDropsTheUesAndItsReturnRunsTheHandshake) {
  GBL::ScopedOverride watch(StackStats::CoreWatchInterface::get(), *StackStats::CoreWatchInterface::get().current());
  GBL::ScopedOverride start(Environment::StackStartInterface::get(), *Environment::StackStartInterface::get().current());
  installStackManager();
  auto* listener = StackStats::CoreWatchInterface::get().getBase();
  ASSERT_NE(listener, nullptr);
  for (StackStats::Core core : {StackStats::Core::kFirmware, StackStats::Core::kUserPlane}) {
    droppedFor.clear();
    const std::size_t reports = recorder.reportList().size(), requests = recorder.statusRequests();
    StackManager::registerCoreLossHooks({recordDrop});
    listener->coreLost(core, 5);
    ASSERT_EQ(recorder.reportList().size(), reports + 1);
    EXPECT_EQ(recorder.reportList().back(), std::make_pair(GBL::ChannelId_stackManager, GBL::RESULT_FAILURE));
    EXPECT_EQ(droppedFor, std::vector<StackStats::Core>{core});
    EXPECT_EQ(recorder.statusRequests(), requests);
    listener->coreBack(core, false);
    ASSERT_EQ(recorder.statusRequests(), requests + 1);
    EXPECT_EQ(GBL::RESULT_SUCCESS, status({1, 1}));
    EXPECT_EQ(recorder.reportList().back(), std::make_pair(GBL::ChannelId_stackManager, GBL::RESULT_SUCCESS));
  }
  // Without the hook the failure is still reported.
  StackManager::registerCoreLossHooks({});
  const std::size_t reports = recorder.reportList().size();
  listener->coreLost(StackStats::Core::kFirmware, 5);
  EXPECT_EQ(recorder.reportList().size(), reports + 1);
}

// The user plane back: the hook hears whether it is the process that was lost before the
// handshake's status request goes; one started again before the rounds told its loss is the
// loss (failure report, the UEs dropped) and a return as a new process in one.
std::vector<std::string> userPlaneEvents;
void recordUserPlaneDrop(StackStats::Core) { userPlaneEvents.push_back("dropped"); }
void recordUserPlaneBack(bool sameProcess) { userPlaneEvents.push_back(sameProcess ? "back, the same" : "back, a new one"); }

TEST_F(StackManagerTest, AUserPlaneBackOrStartedAgainIsToldWhetherItStillHoldsTheDroppedUesBeforeTheHandshake) {
  GBL::ScopedOverride watch(StackStats::CoreWatchInterface::get(), *StackStats::CoreWatchInterface::get().current());
  GBL::ScopedOverride start(Environment::StackStartInterface::get(), *Environment::StackStartInterface::get().current());
  installStackManager();
  StackManager::registerCoreLossHooks({recordUserPlaneDrop, recordUserPlaneBack});
  auto* listener = StackStats::CoreWatchInterface::get().getBase();
  const struct {
    const char* what;
    void (*event)(StackStats::CoreWatchBase&);
    std::vector<std::string> told;
    std::size_t failures;
  } cases[] = {
      {"back as the process that was lost", [](StackStats::CoreWatchBase& l) { l.coreBack(StackStats::Core::kUserPlane, true); },
       {"back, the same"}, 0},
      {"back as a new one", [](StackStats::CoreWatchBase& l) { l.coreBack(StackStats::Core::kUserPlane, false); },
       {"back, a new one"}, 0},
      {"started again before its loss was told", [](StackStats::CoreWatchBase& l) { l.coreRestarted(StackStats::Core::kUserPlane); },
       {"dropped", "back, a new one"}, 1},
      {"the firmware back: not the user plane's hook", [](StackStats::CoreWatchBase& l) { l.coreBack(StackStats::Core::kFirmware, false); },
       {}, 0},
  };
  for (const auto& c : cases) {
    userPlaneEvents.clear();
    const std::size_t reports = recorder.reportList().size(), requests = recorder.statusRequests();
    c.event(*listener);
    EXPECT_EQ(userPlaneEvents, c.told) << c.what;
    EXPECT_EQ(recorder.reportList().size(), reports + c.failures) << c.what;
    EXPECT_EQ(recorder.statusRequests(), requests + 1) << c.what;
  }
  StackManager::registerCoreLossHooks({});
}

// The firmware's DrvInitCompleteInd, event by event: "d" the indication, "r" a ready confirm,
// "w" the watch telling the firmware lost. One after a ready report (no loss since) is the
// firmware started again: the loss told (failure report, the UEs dropped) before its
// handshake; the first of all (also after a ready report, as the PHY controller's
// initialisation response can bring), or one after a loss already told, only the handshake.
TEST_F(StackManagerTest, ADriverReadyAfterTheStackWasUpIsTheFirmwaresLossAndReturn) {
  const struct {
    const char* events;
    std::size_t drops;
  } cases[] = {
      {"d", 0},    {"dd", 0},   {"drd", 1}, {"drdd", 1}, {"drdrd", 2},
      {"drwd", 1}, {"drrd", 1}, {"rd", 0},  {"rdd", 1},  {"rdrd", 1},
  };
  GBL::ScopedOverride watch(StackStats::CoreWatchInterface::get(), *StackStats::CoreWatchInterface::get().current());
  GBL::ScopedOverride start(Environment::StackStartInterface::get(), *Environment::StackStartInterface::get().current());
  installStackManager();
  StackManager::registerCoreLossHooks({recordDrop});
  for (const auto& c : cases) {
    resetForTest();
    droppedFor.clear();
    const std::size_t requests = recorder.statusRequests();
    std::size_t indications = 0, ready = 0, failures = 0;
    for (const char* e = c.events; *e != '\0'; ++e) {
      if (*e == 'd') {
        ++indications;
        EXPECT_EQ(GBL::RESULT_SUCCESS, lower().drvInitCompleteInd(GBL::ChannelId_stacksCommon, 0, nullptr)) << c.events;
      } else if (*e == 'r') {
        ++ready;
        EXPECT_EQ(GBL::RESULT_SUCCESS, status({1, 1})) << c.events;
      } else {
        StackStats::CoreWatchInterface::get().getBase()->coreLost(StackStats::Core::kFirmware, 5);
      }
    }
    for (auto const& r : recorder.reportList()) failures += r.second == GBL::RESULT_FAILURE ? 1u : 0u;
    EXPECT_EQ(droppedFor, std::vector<StackStats::Core>(c.drops, StackStats::Core::kFirmware)) << c.events;
    EXPECT_EQ(failures, c.drops) << c.events;
    EXPECT_EQ(recorder.reportList().size(), ready + c.drops) << c.events;
    EXPECT_EQ(recorder.statusRequests(), requests + indications) << c.events;
    // The failure comes before the new handshake's ready report.
    if (c.drops != 0 && c.events[std::strlen(c.events) - 1] == 'd') {
      EXPECT_EQ(GBL::RESULT_FAILURE, recorder.reportList().back().second) << c.events;
    }
    recorder.clearReports();
  }
  StackManager::registerCoreLossHooks({});
}

}  // namespace
