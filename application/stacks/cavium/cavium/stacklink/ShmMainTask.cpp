// Link start-up (the link manager's init), the ring receiver thread and its shutdown.

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/ShmCore.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "application/stacks/cavium/cavium/stacklink/ShmSon.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"
#include "framework/system/schedule/Schedule.h"
#include "platform/octeon/Cvmx.h"

namespace Cavium {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
// The receiver thread's body, under whose name its loops write their lines.
constexpr const char* kReceiver = "shmCoreMainTask";
constexpr int kReceiverPriority = 45;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// Pause after a failed mailbox read, so that a broken mailbox cannot spin the thread.
constexpr auto kMailboxRetryPause = std::chrono::milliseconds(100);

std::mutex gStartMutex;  // serialises init and shutdown
bool gRunning = false;
pthread_t gThread;
std::atomic<bool> gStop{false};
PlatformConfig gConfig;  // as read at start; the thread reads it only

// Drains every sector's ring of receive entry `entry`.
void drainAllSectors(unsigned entry) {
  std::uint32_t sectors = shmTableRx[entry].ring.sectors.load(std::memory_order_acquire);
  for (std::uint32_t s = 0; s < sectors; ++s) shmCoreRxHandler(entry, s);
}

void drainByMask(std::uint32_t mask) {
  for (unsigned entry = 0; entry < 2; ++entry) {
    if ((mask & shmTableRx[entry].mailboxMask) != 0) {
      ENB_LOG_AS(kReceiver, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE,
                 "Interrupt received from mboxMask 0x%x)", mask);
      drainAllSectors(entry);
    }
  }
}

// After a mailbox wait that brought no bit: drains every receive ring that holds messages
// or whose header is corrupt (the drain rewrites it), and leaves idle rings untouched.
void checkEveryRing() {
  for (unsigned entry = 0; entry < 2; ++entry) {
    const ShmTableEntry& ring = shmTableRx[entry].ring;
    const std::uint32_t sectors = ring.sectors.load(std::memory_order_acquire);
    for (std::uint32_t s = 0; s < sectors; ++s) {
      const unsigned char* header = ring.header(s);
      if (header != nullptr && (!Ring::headerValid(header, ring.geometry()) || Ring::rxPending(header)))
        shmCoreRxHandler(entry, s);
    }
  }
}

void sleepUnlessStopped(std::chrono::milliseconds pause) {
  auto until = std::chrono::steady_clock::now() + pause;
  while (!gStop.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - std::chrono::steady_clock::now(),
                                                                               std::chrono::milliseconds(5)));
  }
}

void pollingLoop(bool askPhyController) {
  auto* phyc = LinkPhyControllerInterface::get().getBase();
  while (!gStop.load(std::memory_order_acquire)) {
    if (askPhyController && phyc->handlePhyInitRsp() != GBL::RESULT_SUCCESS) return;
    drainAllSectors(0);
    drainAllSectors(1);
    sleepUnlessStopped(kPollInterval);
  }
}

void mailboxLoop(MailboxDeviceBase& device) {
  bool failing = false;
  while (!gStop.load(std::memory_order_acquire)) {
    ENB_LOG_AS(kReceiver, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "read(fd,0,0)");
    int bits = device.read();
    if (gStop.load(std::memory_order_acquire)) return;
    if (bits < 0) {
      shmLinkCounters().mailboxReadErrors.fetch_add(1, std::memory_order_relaxed);
      if (!failing) {
        ENB_LOG_AS(kReceiver, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
                   "mailbox read failed, draining every ring and retrying");
      }
      failing = true;
      sleepUnlessStopped(kMailboxRetryPause);
    } else {
      failing = false;
    }
    if (bits == 0) {  // no bit within the bound
      checkEveryRing();
      continue;
    }
    std::uint32_t mask = static_cast<std::uint32_t>(bits) & 0xffu;
    ENB_LOG_AS(kReceiver, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "read(fd,0,0) -> 0x%02x", mask);
    drainByMask(mask);
  }
}

// Sets up the four rings in their order; false when any fails.
bool setUpRings(const PlatformConfig& config) {
  auto sectorsOf = [&config](const ShmTableEntry& e) -> std::uint32_t { return e.perSector ? config.numberOfSectors : 1; };
  std::uint32_t failed = shmCoreBootmemConfig(shmTableTx[0], sectorsOf(shmTableTx[0]));
  if (failed == 0) failed |= shmCoreBootmemConfig(shmTableTx[1], sectorsOf(shmTableTx[1]));
  std::uint32_t rxFailed = shmCoreBootmemConfig(shmTableRx[0].ring, sectorsOf(shmTableRx[0].ring));
  if (rxFailed == 0) rxFailed |= shmCoreBootmemConfig(shmTableRx[1].ring, sectorsOf(shmTableRx[1].ring));
  return (failed | rxFailed) == 0;
}

bool realTimeClamped() {
  const char* clamp = std::getenv("ENB_RT_CLAMP");
  return clamp != nullptr && std::strcmp(clamp, "1") == 0;
}

// Starts the receiver thread: explicit SCHED_FIFO priority 45, system scope (ordinary
// scheduling under ENB_RT_CLAMP=1). False when it cannot be created.
bool startReceiver() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (!realTimeClamped()) {
    sched_param param{};
    param.sched_priority = kReceiverPriority;
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    pthread_attr_setschedparam(&attr, &param);
    pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
  }
  gStop.store(false, std::memory_order_release);
  int rc = pthread_create(&gThread, &attr, shmCoreMainTask, nullptr);
  pthread_attr_destroy(&attr);
  return rc == 0;
}

// The link manager's start (ShmMgrProd::init), whose lines it writes.
GBL::CmnResult startLink() {
  constexpr const char* kInit = "init";
  cvmx_sysinfo_t* info = cvmx_sysinfo_get();
  if (info == nullptr || cvmx_get_core_num() != 0) {
    ENB_LOG_AS(kInit, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "StackManager::applicationRun Exiting as not first core");
    return GBL::RESULT_FAILURE;
  }
  PlatformConfig config;
  if (PlatformConfigInterface::get().getBase()->getPlatformConfig(config) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kInit, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Error: getPlatformConfig() failed");
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_AS(kInit, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Shared Memory Configuration Start !!! ");
  if (!setUpRings(config)) {
    ENB_LOG_AS(kInit, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "Shared Memory Configuration failed !!!");
    return GBL::RESULT_FAILURE;
  }
  if (config.platformType == kPlatformTypeNerith73xx &&
      LinkPhyControllerInterface::get().getBase()->configShmem() != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kInit, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "PhyC Shared Memory Configuration failed !!!");
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_AS(kInit, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Shared Memory Configuration is done !!!");
  if (shmCoreBootmemConfigSon() != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kInit, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "shmCoreBootmemConfigSon failed");
    return GBL::RESULT_FAILURE;
  }
  gConfig = config;
  if (!startReceiver()) {
    ENB_LOG_AS(kInit, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "shmCoreMainTask thread create error:");
    return GBL::RESULT_FAILURE;
  }
  gRunning = true;
  // The receiver must not outlive the objects it calls into at exit. Every facade it uses is
  // built before the hook is registered, so the hook runs before their destructors.
  MailboxDeviceInterface::get();
  LinkPhyControllerInterface::get();
  LinkRrcLowerInterface::get();
  LinkRelayLowerInterface::get();
  LinkStackManagerInterface::get();
  LinkFapiInterface::get();
  LinkTraceInterface::get();
  LoggingUtils::LoggingUtilsInterface::get();
  SysSchedule::ScheduleInterface::get();  // the RRC lower adapter posts through it
  SysMemory::MemoryInterface::get();      // and copies bodies into its storage
  static bool exitHookRegistered = false;
  if (!exitHookRegistered) exitHookRegistered = std::atexit(shmLinkShutdown) == 0;
  ENB_LOG_AS(kInit, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "SHM configured");
  return GBL::RESULT_SUCCESS;
}

}  // namespace

void* shmCoreMainTask(void* data) {
  ENB_LOG_ENTER(kLog, "data = %p", data);
  if (gConfig.platformType == kPlatformTypeNerith73xx) {
    pollingLoop(true);
  } else {
    MailboxDeviceBase& device = *MailboxDeviceInterface::get().getBase();
    if (device.open() != 0) {
      ENB_LOG_ERROR(kLog, "cannot open the core-0 mailbox, polling the rings every %d ms instead",
                    static_cast<int>(kPollInterval.count()));
      pollingLoop(false);
    } else {
      mailboxLoop(device);
    }
  }
  ENB_LOG_EXIT(kLog, "nullptr");
  return nullptr;
}

GBL::CmnResult ShmMgrProd::init(GBL::ChannelId_e fromChannelId) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u", fromChannelId);
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_HLD_MSG, "%s:",
          LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(fromChannelId));
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(gStartMutex);
    if (gRunning) {
      ENB_LOG_WARN(kLog, "shared-memory link already started, not starting it again");
    } else {
      result = startLink();
    }
  }
  ENB_LOG_EXIT(kLog, "result = %u", static_cast<unsigned>(result));
  return result;
}

ShmLinkState shmLinkState() {
  std::lock_guard<std::mutex> lock(gStartMutex);
  return gRunning ? ShmLinkState::Running : ShmLinkState::Stopped;
}

void shmLinkShutdown() {
  std::lock_guard<std::mutex> lock(gStartMutex);
  if (gRunning) {
    gStop.store(true, std::memory_order_release);
    MailboxDeviceInterface::get().getBase()->wake();
    if (!pthread_equal(gThread, pthread_self())) pthread_join(gThread, nullptr);
    gRunning = false;
  }
  shmCoreForgetRings();
  shmSonForget();
}

}  // namespace Cavium
