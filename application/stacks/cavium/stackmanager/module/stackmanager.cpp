// The stack manager: the bring-up (init, reactor 4) and the readiness handshake with the
// layer-2/PHY firmware (the lower operations, ring reader thread; paced retries on the
// stack manager's own retry thread).

#include "application/stacks/cavium/stackmanager/StackManager.h"

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "application/environment/Environment.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/cavium/keys/GenUtils.h"
#include "application/stacks/cavium/cavium/stacklink/CavMemBlk.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "application/stacks/cavium/stats/StackStats.h"
#include "framework/common/LoggingUtils.h"
#include "framework/common/Thread.h"
#include "framework/system/utils/SysUtil.h"

namespace StackManager {

namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_SM;
constexpr const char* kDspDirectory = "/dsp";
// Memory-block pools of the PHY-controller variant: 100 MiB unit, 1 GiB per sector, 1 sector.
constexpr std::uint64_t kPoolUnit = 0x6400000, kPoolSectorSize = 0x40000000;
constexpr unsigned kPoolSectors = 1;

const char* channelName(GBL::ChannelId_e channel) {
  return LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(channel);
}

void logEntry(const char* function, GBL::ChannelId_e from) {
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_HLD_MSG, "%s:", channelName(from));
}

// The entry lines of the firmware's answers.
void logAnswerEntry(const char* function, GBL::ChannelId_e from, std::uint16_t len, const unsigned char* data) {
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "fromChannelId = %u, len = %u, data = %p",
             static_cast<unsigned>(from), static_cast<unsigned>(len), static_cast<const void*>(data));
  logEntry(function, from);
}

// ---- bring-up progress (read and written by init only, under its lock) ----

struct Progress {
  bool dspRead = false;
  bool linkStarted = false;
  bool asn1Ready = false;
  bool radioConfigured = false;
  bool dspDownloaded = false;
  bool traceStarted = false;
  bool fapiStarted = false;
  bool phyInitSent = false;
  bool complete = false;  // every step of a variant done: the statistics were started
};
std::mutex progressLock;
Progress progress;

std::mutex hooksLock;
BringUpHooks hooks;

BringUpHooks currentHooks() {
  std::lock_guard<std::mutex> lock(hooksLock);
  return hooks;
}

BringUpStepsBase& steps() { return *BringUpStepsInterface::get().getBase(); }

// The steps both variants share; false when the link could not be started.
bool startLinkAndCodec() {
  if (!progress.linkStarted) {
    if (steps().startLink() != GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR_AS("init", kLog, "Cavium::ShmMgrInterface::get().init failed");
      return false;
    }
    progress.linkStarted = true;
  }
  if (!progress.asn1Ready) {
    steps().asn1Init();
    progress.asn1Ready = true;
  }
  return true;
}

void startTrace() {
  if (progress.traceStarted) return;
  steps().traceInit();
  progress.traceStarted = true;
}

bool runPhyControllerVariant() {
  steps().memBlkInit();  // finds the finished set-up at once after the first call
  if (!progress.dspRead) {
    if (steps().dspReading(kDspDirectory) != GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR_AS("init", kLog, "Cavium::PhyCUtilsInterface::get().procDspReading failed");
      return false;
    }
    progress.dspRead = true;
  }
  if (!startLinkAndCodec()) return false;
  startTrace();  // before the PHY initialisation request, so that it is traced
  if (!progress.phyInitSent) {
    if (steps().sendPhyInitReq() != GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR_AS("init", kLog, "Error: sending PhyInitReq failed");
      return false;
    }
    progress.phyInitSent = true;
  }
  steps().statsStart();
  progress.complete = true;
  return true;
}

bool runLocalDspVariant() {
  if (!startLinkAndCodec()) return false;
  bool radioJustConfigured = false;
  if (!progress.radioConfigured) {
    if (steps().configureRadio() != GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR_AS("init", kLog, "Radio configuration failed");
      return false;
    }
    progress.radioConfigured = true;
    radioJustConfigured = true;
  }
  if (!progress.dspDownloaded) {
    // The radio settles before the DSPs start; a retry long after the configuration needs no pause.
    if (radioJustConfigured) steps().pause(kRadioSettleSeconds);
    std::uint32_t code = steps().downloadDsp();
    if (code != 0) {
      ENB_LOG_ERROR_AS("init", kLog, "DSP download failed (%u)", code);
      return false;
    }
    progress.dspDownloaded = true;
  }
  startTrace();
  if (!progress.fapiStarted) {
    steps().fapiLoggingInit();
    progress.fapiStarted = true;
  }
  steps().statsStart();
  progress.complete = true;
  return true;
}

// ---- readiness handshake ----

std::atomic<unsigned> retryMs{kStatusRetryMs}, retryLimit{kStatusRetryLimit};

std::atomic<std::uint64_t> statusRequests{0}, retriesScheduled{0}, pacedRequests{0}, successReports{0}, failureReports{0};

GBL::CmnResult sendStatusRequests(const char* function) {
  ++statusRequests;
  if (Cavium::ShmMgrInterface::get().getBase()->sendStatusReq(GBL::ChannelId_stackManager) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR_AS(function, kLog, "sendStatusReq failed");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult reportToEnvironment(GBL::CmnResult result, const char* function = "statusCnf") {
  ++(result == GBL::RESULT_SUCCESS ? successReports : failureReports);
  if (Environment::EnvironmentStackMessageInterface::get().getBase()->sendStackInitResult(GBL::ChannelId_stackManager,
                                                                                          result) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR_AS(function, kLog, "Could not send message to Environment Fsm");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

// The status requests that follow a not-ready confirm: sent kStatusRetryMs later from a
// thread of their own (never from the ring reader, which must go on reading), one pending
// request at a time whatever the number of sectors that answered, at most kStatusRetryLimit
// in a row. Without that thread (the system made none) the request is the caller's to send
// at once, the series counted all the same.
class StatusRetry {
 public:
  // LimitReached once per series (the caller reports the failure then); the not-ready
  // confirms of the other sectors to the same last request find the series given up.
  // NoThread: no retry thread could be made (`refused` holds the system's reason).
  enum class Outcome { Scheduled, AlreadyPending, LimitReached, GivenUp, NoThread };

  Outcome schedule(int& refused) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (pending_) return Outcome::AlreadyPending;
    if (gaveUp_) return Outcome::GivenUp;
    if (retries_ >= retryLimit.load()) {
      gaveUp_ = true;
      return Outcome::LimitReached;
    }
    ++retries_;
    ++retriesScheduled;
    if (!thread_.joinable()) {
      refused = thread_.start([this] { run(); });
      if (refused != 0) return Outcome::NoThread;
    }
    pending_ = true;
    due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryMs.load());
    lock.unlock();
    changed_.notify_all();
    return Outcome::Scheduled;
  }
  // A new series: the firmware restarted, reported ready, or the environment asked again.
  void restart() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = false;
    retries_ = 0;
    gaveUp_ = false;
  }
  bool gaveUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return gaveUp_;
  }
  unsigned retries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return retries_;
  }
  void stopThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
    pending_ = false;
    retries_ = 0;
    gaveUp_ = false;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (!pending_) {
        changed_.wait(lock);
        continue;
      }
      if (changed_.wait_until(lock, due_, [this] { return stop_ || !pending_; })) continue;
      pending_ = false;
      lock.unlock();
      ++pacedRequests;
      (void)sendStatusRequests("statusCnf");  // a failure is logged; the series ends there
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  GBL::Thread thread_;
  bool stop_ = false;
  bool pending_ = false;
  bool gaveUp_ = false;
  unsigned retries_ = 0;
  std::chrono::steady_clock::time_point due_{};
};

// Never destroyed: its thread may still wait when the process ends.
StatusRetry& statusRetry() {
  static StatusRetry& retry = *new StatusRetry;
  return retry;
}

// ---- a core lost and back ----

std::mutex coreLossHooksLock;
CoreLossHooks coreLossHooks;

// The firmware reported ready and no loss was told since: a DrvInitCompleteInd now, other
// than the first of the process (a ready report may come before it, on the PHY controller's
// initialisation response), is the firmware started again.
std::atomic<bool> stackUp{false};
std::atomic<bool> driverReadySeen{false};

// A lost core takes the stack with it: the environment hears it first (no broadcast with
// half a stack), then the UEs go, each of which had its context on both cores.
void takeStackDown(StackStats::Core core, const char* function) {
  stackUp = false;
  (void)reportToEnvironment(GBL::RESULT_FAILURE, function);
  void (*dropUes)(StackStats::Core) = nullptr;
  {
    std::lock_guard<std::mutex> lock(coreLossHooksLock);
    dropUes = coreLossHooks.dropUes;
  }
  if (dropUes == nullptr) {
    ENB_LOG_WARN_AS(function, kLog, "no UE release for a lost core in this program: the UE contexts stay");
    return;
  }
  dropUes(core);
}

// The firmware's status says whether the stack can carry the cell again.
GBL::CmnResult bringStackUpAgain(const char* function) {
  statusRetry().restart();
  return sendStatusRequests(function);
}

// A core answering again: what a user plane held up (not started again) still holds of the UEs
// dropped at its loss is released there first, ahead of anything of a new UE on its ring; then
// the readiness handshake.
GBL::CmnResult bringCoreBack(StackStats::Core core, bool sameProcess, const char* function) {
  if (core == StackStats::Core::kUserPlane) {
    void (*userPlaneBack)(bool) = nullptr;
    {
      std::lock_guard<std::mutex> lock(coreLossHooksLock);
      userPlaneBack = coreLossHooks.userPlaneBack;
    }
    if (userPlaneBack != nullptr) userPlaneBack(sameProcess);
  }
  return bringStackUpAgain(function);
}

class CoreLossListener final : public StackStats::CoreWatchBase {
 public:
  void coreLost(StackStats::Core core, unsigned rounds) override {
    ENB_LOG_ERROR_AS(__func__, kLog,
                     "%s (core %u) lost: no answer to %u statistics rounds in a row; the stack is down",
                     StackStats::coreName(core), static_cast<unsigned>(core), rounds);
    takeStackDown(core, __func__);
  }
  void coreBack(StackStats::Core core, bool sameProcess) override {
    ENB_LOG_NOTICE_AS(__func__, kLog,
                      "%s (core %u) answers again%s: the stack is brought up again", StackStats::coreName(core),
                      static_cast<unsigned>(core), sameProcess ? " as the process that was lost" : "");
    (void)bringCoreBack(core, sameProcess, __func__);
  }
  // A restart faster than the rounds tell a loss: the new process holds no UE, so it is the
  // core's loss and its return in one.
  void coreRestarted(StackStats::Core core) override {
    ENB_LOG_ERROR_AS(__func__, kLog,
                     "%s (core %u) started again: it holds no UE; the stack is down", StackStats::coreName(core),
                     static_cast<unsigned>(core));
    takeStackDown(core, __func__);
    (void)bringCoreBack(core, false, __func__);
  }
};

// ---- adapters installed by installStackManager ----

class EnvironmentStackStart final : public Environment::StackStartBase {
 public:
  GBL::CmnResult init(GBL::ChannelId_e reportTo) override {
    return StackManagerInterface::get().getBase()->init(reportTo);
  }
};

class LinkAdapter final : public Cavium::LinkStackManagerBase {
 public:
  GBL::CmnResult drvInitCompleteInd(GBL::ChannelId_e from, std::uint16_t len, const unsigned char* data) override {
    return StackmanagerLowerInterface::get().getBase()->drvInitCompleteInd(from, len, data);
  }
  GBL::CmnResult statusCnf(GBL::ChannelId_e from, std::uint16_t len, const unsigned char* data) override {
    return StackmanagerLowerInterface::get().getBase()->statusCnf(from, len, data);
  }
  GBL::CmnResult snifferRsp(GBL::ChannelId_e from, std::uint16_t len, const unsigned char* data) override {
    return StackmanagerLowerInterface::get().getBase()->snifferRsp(from, len, data);
  }
  void fapiLoggingEvent(Cavium::FapiEvent event) override {
    Cavium::LinkStackManagerBase* next = next_.load(std::memory_order_acquire);
    if (next != nullptr) next->fapiLoggingEvent(event);
  }
  void chainTo(Cavium::LinkStackManagerBase* next) { next_.store(next == this ? nullptr : next); }

 private:
  std::atomic<Cavium::LinkStackManagerBase*> next_{nullptr};
};

}  // namespace

// ---- start service ----

GBL::CmnResult StackManagerProd::init(GBL::ChannelId_e fromChannelId) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u", static_cast<unsigned>(fromChannelId));
  logEntry(__func__, fromChannelId);
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
  std::lock_guard<std::mutex> lock(progressLock);
  if (progress.complete) {
    ENB_LOG_WARN(kLog, "StackManager.init() was already successfully called, skip this request");
    if (statusRetry().gaveUp()) {
      // The firmware never reported ready: one more series, at the environment's pace.
      ENB_LOG_NOTICE(kLog, "asking the firmware for its status again");
      statusRetry().restart();
      (void)sendStatusRequests(__func__);
    }
  } else {
    std::uint32_t type = 0;
    // A failed step keeps the platform read's result (0 when it was read): the environment then
    // waits for the stack in its initialisation group, whose retry tick calls init again. The
    // step's failure shows in its line and in the bring-up staying incomplete.
    result = steps().platformType(type);
    bool phyController = result == GBL::RESULT_SUCCESS && type == Cavium::kPlatformTypeNerith73xx;
    bool done = phyController ? runPhyControllerVariant() : runLocalDspVariant();
    if (done) result = GBL::RESULT_SUCCESS;
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

// ---- lower service ----

GBL::CmnResult StackmanagerLowerProd::drvInitCompleteInd(GBL::ChannelId_e fromChannelId, std::uint16_t len,
                                                         const unsigned char* data) {
  logAnswerEntry(__func__, fromChannelId, len, data);
  GBL::CmnResult result;
  if (len != 0) {
    ENB_LOG_ERROR(kLog, "drvInitCompleteInd: invalid length (should be %u, got %u)", 0u, static_cast<unsigned>(len));
    result = GBL::RESULT_FAILURE;
  } else {
    // A restart faster than the cores' watch notices: the firmware holds no UE and no cell
    // any more, so it is the loss of core 2 and its return in one.
    if (driverReadySeen.exchange(true) && stackUp.exchange(false)) {
      ENB_LOG_ERROR(kLog, "the firmware (core 2) started again after the stack was up: it holds no UE and no cell; "
                          "the stack is down");
      takeStackDown(StackStats::Core::kFirmware, __func__);
    }
    result = bringStackUpAgain(__func__);
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult StackmanagerLowerProd::statusCnf(GBL::ChannelId_e fromChannelId, std::uint16_t len,
                                                const unsigned char* data) {
  logAnswerEntry(__func__, fromChannelId, len, data);
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
  if (len != 2 || data == nullptr) {
    ENB_LOG_ERROR(kLog, "statusCnf: invalid length (should be %u, got %u)", 2u, static_cast<unsigned>(len));
    result = GBL::RESULT_FAILURE;
  } else if (data[0] == 1 && data[1] == 1) {
    statusRetry().restart();
    stackUp = true;
    result = reportToEnvironment(GBL::RESULT_SUCCESS);
  } else {
    ENB_LOG_WARN(kLog, "RF(%u) or MODEM(%u) not ready, retrying", static_cast<unsigned>(data[0]),
                 static_cast<unsigned>(data[1]));
    int refused = 0;
    StatusRetry::Outcome outcome = statusRetry().schedule(refused);
    if (outcome == StatusRetry::Outcome::NoThread) {
      ENB_LOG_ERROR(kLog, "no thread for the paced status requests (%s): the status is asked again at once",
                    std::strerror(refused));
      result = sendStatusRequests(__func__);
    }
    if (outcome == StatusRetry::Outcome::LimitReached) {
      ENB_LOG_ERROR(kLog, "RF(%u) or MODEM(%u) still not ready after %u status requests, giving up",
                    static_cast<unsigned>(data[0]), static_cast<unsigned>(data[1]), retryLimit.load());
      (void)reportToEnvironment(GBL::RESULT_FAILURE);
    }
    if (outcome == StatusRetry::Outcome::LimitReached || outcome == StatusRetry::Outcome::GivenUp) {
      result = GBL::RESULT_FAILURE;
    }
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult StackmanagerLowerProd::snifferRsp(GBL::ChannelId_e fromChannelId, std::uint16_t len,
                                                 const unsigned char* data) {
  logAnswerEntry(__func__, fromChannelId, len, data);
  ENB_LOG_EXIT(kLog, "result = %u", 1u);
  return GBL::RESULT_FAILURE;
}

// ---- production steps ----

GBL::CmnResult BringUpStepsProd::platformType(std::uint32_t& type) {
  Cavium::PlatformConfig config;
  if (Cavium::PlatformConfigInterface::get().getBase()->getPlatformConfig(config) != GBL::RESULT_SUCCESS) {
    return GBL::RESULT_FAILURE;
  }
  type = config.platformType;
  return GBL::RESULT_SUCCESS;
}

void BringUpStepsProd::memBlkInit() { (void)cavMemBlkInit(kPoolUnit, kPoolSectorSize, kPoolSectors); }

GBL::CmnResult BringUpStepsProd::dspReading(const char* path) {
  auto entry = currentHooks().dspReading;
  if (entry == nullptr) {
    ENB_LOG_ERROR(kLog, "no PHY controller DSP reading in this program");
    return GBL::RESULT_FAILURE;
  }
  return entry(path) == 0 ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

GBL::CmnResult BringUpStepsProd::startLink() {
  return Cavium::ShmMgrInterface::get().getBase()->init(GBL::ChannelId_stackManager);
}

void BringUpStepsProd::asn1Init() {
  auto* codec = Cavium::Asn1UtilsInterface::get().getBase();
  codec->rrcInit();
  codec->s1apInit();
}

GBL::CmnResult BringUpStepsProd::configureRadio() { return Cavium::GenUtilsInterface::get().configureRadio(); }

void BringUpStepsProd::pause(unsigned seconds) {
  (void)SysUtil::SysUtilInterface::get().usleep(seconds * 1000000u);
}

std::uint32_t BringUpStepsProd::downloadDsp() { return Cavium::GenUtilsInterface::get().downloadDsp(1, 0, nullptr, 2); }

void BringUpStepsProd::traceInit() {
  auto entry = currentHooks().traceInit;
  if (entry == nullptr) {
    ENB_LOG_WARN(kLog, "no stack message trace in this program: not started");
    return;
  }
  entry();
}

void BringUpStepsProd::fapiLoggingInit() {
  auto entry = currentHooks().fapiLoggingInit;
  if (entry == nullptr) {
    ENB_LOG_WARN(kLog, "no FAPI logging in this program: not started");
    return;
  }
  (void)entry();  // its failures are its own to log; they never stop the bring-up
}

GBL::CmnResult BringUpStepsProd::sendPhyInitReq() {
  auto entry = currentHooks().sendPhyInitReq;
  if (entry == nullptr) {
    ENB_LOG_ERROR(kLog, "no PHY controller initialisation request in this program");
    return GBL::RESULT_FAILURE;
  }
  return entry() == 0 ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

void BringUpStepsProd::statsStart() { StackStats::start(); }

// ---- installation, tests ----

void registerBringUpHooks(BringUpHooks const& entries) {
  std::lock_guard<std::mutex> lock(hooksLock);
  hooks = entries;
}

void registerCoreLossHooks(CoreLossHooks const& entries) {
  std::lock_guard<std::mutex> lock(coreLossHooksLock);
  coreLossHooks = entries;
}

void installStackManager() {
  static CoreLossListener& coreLoss = *new CoreLossListener;
  StackStats::CoreWatchInterface::get().setCurrent(&coreLoss);
  static EnvironmentStackStart& start = *new EnvironmentStackStart;
  static LinkAdapter& adapter = *new LinkAdapter;
  Environment::StackStartInterface::get().setCurrent(&start);
  auto& link = Cavium::LinkStackManagerInterface::get();
  if (link.current() != &adapter) {
    adapter.chainTo(dynamic_cast<Cavium::LinkStackManagerBase*>(link.current()));
    link.setCurrent(&adapter);
  }
}

void resetForTest() {
  statusRetry().stopThread();
  retryMs = kStatusRetryMs;
  retryLimit = kStatusRetryLimit;
  stackUp = false;
  driverReadySeen = false;
  std::lock_guard<std::mutex> lock(progressLock);
  progress = Progress{};
}

void setStatusRetryForTest(unsigned ms, unsigned limit) {
  retryMs = ms;
  retryLimit = limit;
}

HandshakeCounters handshakeCounters() {
  return HandshakeCounters{statusRequests.load(), retriesScheduled.load(), pacedRequests.load(), successReports.load(), failureReports.load()};
}

}  // namespace StackManager
