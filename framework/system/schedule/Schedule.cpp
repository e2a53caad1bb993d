#include "framework/system/schedule/Schedule.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "framework/common/LoggingUtils.h"
#include "framework/system/posix/SysPosix.h"
#include "framework/system/queue/SysQueue.h"
#include "framework/system/schedule/ScheduleInternal.h"

namespace SysSchedule {
namespace detail {

ReactorRecord internalReactors[GBL::kReactorCount];
ChannelRecord internalChannels[GBL::kChannelCount];

std::shared_mutex& tablesLock() {
  static std::shared_mutex lock;
  return lock;
}

}  // namespace detail

namespace {

using namespace detail;
constexpr auto kLog = LoggingUtils::LOG_FRM_SCHED;
bool tablesInitialised = false;

// The helpers below write their lines as lines of the operation they serve (`operation`, or
// the one named here), not under their own names.
constexpr const char* kInitAll = "reactorInitAll";
constexpr const char* kThreadMain = "schThreadMain";
using LoggingUtils::LEVEL_EMERGENCY;
using LoggingUtils::LEVEL_ERROR;
using LoggingUtils::MARK_NONE;

// Argument of a reactor thread, from the memory service; the thread frees it first.
struct ThreadDataHolder_t {
  ReactorRecord* reactor;
  ChannelRecord* channels;
  std::uint8_t latency;
};

SysQueue::QueueBase* queues() { return SysQueue::QueueInterface::get().getBase(); }
SysPosix::PosixBase* posix() { return SysPosix::PosixInterface::get().getBase(); }

bool accepting(ReactorState s) { return s == ReactorState::kReady || s == ReactorState::kRunning; }

void resetReactor(ReactorRecord& r) {
  r.reactorId = 0;
  r.queueId = kNone;
  r.threadId = kNone;
  r.socketId.store(kNone);
  r.state.store(ReactorState::kFree);
  r.unjoinable = false;
}

// Frees every message still in a queue (caller holds the tables lock exclusively and no
// thread reads the queue). The queue's own getter blocks when empty, so count first: the
// queue is drained through a non-blocking take of at most what was added.
void drainAndDestroyQueue(std::uint16_t queueId) {
  if (queueId == kNone) return;
  for (;;) {
    void* item = queues()->getItemWithTimeout(queueId, 0);
    if (item == nullptr) break;
    GBL::Message::destroyMessage(static_cast<GBL::Message*>(item));
  }
  (void)queues()->destroy(queueId);
}

GBL::CmnResult takeReactorIntoUse(ReactorRecord& r, std::uint32_t reactorId) {
  r.reactorId = reactorId;
  r.queueId = queues()->create();
  r.threadId = kNone;
  r.socketId.store(kNone);
  r.unjoinable = false;
  if (r.queueId == kNone) {
    r.reactorId = 0;
    return GBL::RESULT_FAILURE;
  }
  r.state.store(ReactorState::kReady);
  return GBL::RESULT_SUCCESS;
}

void ensureMainReactor() {
  ReactorRecord& main = internalReactors[GBL::ReactorId_main];
  if (main.reactorId != 0) return;
  if (takeReactorIntoUse(main, GBL::ReactorId_main) == GBL::RESULT_SUCCESS) main.state.store(ReactorState::kRunning);
}

// Queues MSG_SHUTDOWN for a reactor and refuses posts from then on. Retries briefly when
// memory is short; a reactor whose shutdown cannot be queued is marked unjoinable so that
// the caller never waits for it for ever.
void queueShutdown(ReactorRecord& r, const char* operation) {
  std::unique_lock<std::shared_mutex> lock(tablesLock());
  if (!accepting(r.state.load())) return;
  for (int attempt = 0; attempt < 50; ++attempt) {
    SystemMessage* message = SystemMessage::createMessage(GBL::ChannelId_system, SystemMessage::MSG_SHUTDOWN);
    if (message == nullptr) {
      ENB_LOG_AS(operation, kLog, LEVEL_EMERGENCY, MARK_NONE, "Out of memory");
    } else if (queues()->addItem(r.queueId, message) == 0) {
      r.state.store(ReactorState::kStopping);
      return;
    } else {
      GBL::Message::destroyMessage(message);
    }
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.lock();
  }
  ENB_LOG_AS(operation, kLog, LEVEL_EMERGENCY, MARK_NONE, "Shutdown of reactor %u could not be queued", r.reactorId);
  r.state.store(ReactorState::kStopping);
  r.unjoinable = true;
}

bool reactorIdValid(std::uint32_t reactorId, const char* operation) {
  if (reactorId >= GBL::kReactorCount) {
    ENB_LOG_AS(operation, kLog, LEVEL_ERROR, MARK_NONE, "Invalid reactorId (%u)", reactorId);
    return false;
  }
  if (internalReactors[reactorId].reactorId == 0) {
    ENB_LOG_AS(operation, kLog, LEVEL_ERROR, MARK_NONE, "Reactor not initialised");
    return false;
  }
  return true;
}

void runChannelCallbacks(ReactorRecord const& reactor, ChannelRecord* channels, bool init) {
  for (std::uint32_t id = 0; id < GBL::kChannelCount; ++id) {
    ChannelRecord const& ch = channels[id];
    if (ch.channelId == 0 || ch.reactorId != reactor.reactorId) continue;
    if (init && ch.init != nullptr) ch.init(static_cast<GBL::ChannelId_e>(ch.channelId));
    if (!init && ch.cleanup != nullptr) ch.cleanup(static_cast<GBL::ChannelId_e>(ch.channelId));
  }
}

// Handles one message for the system channel. Returns false when the reactor ends.
// Takes `message` over.
bool handleSystemMessage(ReactorRecord& reactor, std::uint8_t latency, GBL::Message* message) {
  const GBL::OwnedMessage<> owned(message);
  auto* system = dynamic_cast<SystemMessage*>(message);
  if (system == nullptr) {
    ENB_LOG_AS(kThreadMain, kLog, LEVEL_ERROR, MARK_NONE, "Dropping a message to ChannelId_system that is not a system message");
    return true;
  }
  ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_RCV_MSG, "%s: %s",
          LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(system->getFromChannelId()),
          system->pname());
  bool keepRunning = true;
  switch (system->getMessageId()) {
    case SystemMessage::MSG_SHUTDOWN:
      // The reactor was asked to stop (the program's orderly stop): a notice, not an error.
      ENB_LOG_AS(kThreadMain, kLog, LoggingUtils::LEVEL_NOTICE, MARK_NONE,
                 "Got message on ChannelId_system: -> Shutting down");
      keepRunning = false;
      break;
    case SystemMessage::SOCK_CREATE_RSP:
    case SystemMessage::SOCK_CONNECT_RSP:
    case SystemMessage::SOCK_DATA_IND_SUBSCRIBE_RSP:
    case SystemMessage::SOCK_DATA_IND_REPORT_REQ:
      keepRunning = healthMonitorStep(reactor, latency, system->getMessageId());
      break;
    default:
      ENB_LOG_AS(kThreadMain, kLog, LEVEL_ERROR, MARK_NONE, "Unknown system message - shutting down");
      ENB_LOG_AS(kThreadMain, kLog, LEVEL_ERROR, MARK_NONE, "Got message on ChannelId_system: -> Shutting down");
      keepRunning = false;
      break;
  }
  return keepRunning;
}

}  // namespace

namespace detail {

namespace {
std::atomic<MonitorLink*> monitorLink{nullptr};
}  // namespace

void installMonitorLink(MonitorLink* link) { monitorLink.store(link, std::memory_order_release); }

bool healthMonitorStep(ReactorRecord& reactor, std::uint8_t latency, SystemMessage::MessageId_e kind) {
  MonitorLink* link = monitorLink.load(std::memory_order_acquire);
  return link == nullptr || link->step(reactor, latency, kind);
}

void healthMonitorClose(ReactorRecord& reactor) {
  MonitorLink* link = monitorLink.load(std::memory_order_acquire);
  if (link != nullptr) link->close(reactor);
}

GBL::CmnResult queueToReactor(std::uint32_t reactorId, GBL::Message* message) {
  if (message == nullptr || reactorId >= GBL::kReactorCount) return GBL::RESULT_FAILURE;
  std::shared_lock<std::shared_mutex> lock(tablesLock());
  ReactorRecord& r = internalReactors[reactorId];
  if (r.reactorId == 0 || !accepting(r.state.load())) return GBL::RESULT_FAILURE;
  return static_cast<GBL::CmnResult>(queues()->addItem(r.queueId, message));
}

}  // namespace detail

// ---------------------------------------------------------------- tables

void initInternalTables() {
  for (auto& r : internalReactors) resetReactor(r);
  tablesInitialised = true;
  for (auto& ch : internalChannels) ch = ChannelRecord{0, 0, nullptr, nullptr, nullptr};
  ensureMainReactor();
}

GBL::CmnResult resetTables() {
  std::unique_lock<std::shared_mutex> lock(tablesLock());
  for (auto const& r : internalReactors) {
    if (r.reactorId != 0 && r.threadId != kNone) return GBL::RESULT_FAILURE;
  }
  for (auto& r : internalReactors) {
    if (r.reactorId != 0) drainAndDestroyQueue(r.queueId);
    resetReactor(r);
  }
  for (auto& ch : internalChannels) ch = ChannelRecord{0, 0, nullptr, nullptr, nullptr};
  tablesInitialised = false;
  return GBL::RESULT_SUCCESS;
}

std::uint16_t reactorSocketId(GBL::ReactorId_e reactorId) {
  return reactorId < GBL::kReactorCount ? internalReactors[reactorId].socketId.load() : kNone;
}

GBL::CmnResult initReactor(GBL::ReactorId_e reactorId, GBL::SchChannelTable* channels) {
  ENB_LOG_ENTER(kLog, "reactorId = %u, channels = %p", static_cast<unsigned>(reactorId), static_cast<void*>(channels));
  GBL::CmnResult result = GBL::RESULT_SUCCESS;
  if (reactorId >= GBL::kReactorCount) {
    ENB_LOG_EMERG(kLog, "Too many reactors");
    result = GBL::RESULT_FAILURE;
  } else {
    // Registration writes the tables that posts from other threads read under the lock.
    std::unique_lock<std::shared_mutex> lock(tablesLock());
    if (!tablesInitialised) initInternalTables();
    ReactorRecord& r = internalReactors[reactorId];
    if (reactorId == GBL::ReactorId_invalid || reactorId == GBL::ReactorId_main) {
      result = GBL::RESULT_FAILURE;  // no module may own the invalid or the main reactor
    } else if (r.reactorId == 0 && takeReactorIntoUse(r, reactorId) != GBL::RESULT_SUCCESS) {
      result = GBL::RESULT_FAILURE;
    }
    for (GBL::SchChannelTable* e = channels; result == GBL::RESULT_SUCCESS && e != nullptr; ++e) {
      if (e->channelId == GBL::ChannelId_end) break;
      if (e->channelId >= GBL::kChannelCount) {
        ENB_LOG_EMERG(kLog, "Too many channels");
        result = GBL::RESULT_FAILURE;
      } else if (e->channelId <= GBL::ChannelId_system) {
        // The invalid and the system channel are never registered (every reactor serves the
        // system channel itself): refused as what they are, not as a second registration.
        ENB_LOG_EMERG(kLog, "Channel %u is reserved and cannot be registered", static_cast<unsigned>(e->channelId));
        result = GBL::RESULT_FAILURE;
      } else if (internalChannels[e->channelId].channelId != 0) {
        ENB_LOG_EMERG(kLog, "Channel already initialised");
        result = GBL::RESULT_FAILURE;
      } else {
        internalChannels[e->channelId] = ChannelRecord{e->channelId, reactorId, e->init, e->cleanup, e->handler};
      }
    }
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult startReactor(GBL::SchReactorTable* reactor) {
  ENB_LOG_ENTER(kLog, "reactor = %p", static_cast<void*>(reactor));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (reactorIdValid(reactor->reactorId, __func__)) {
    ReactorRecord& r = internalReactors[reactor->reactorId];
    ENB_LOG_INFO(kLog, "Starting reactor %u, latency = %u", static_cast<unsigned>(reactor->reactorId),
                 static_cast<unsigned>(reactor->latency));
    auto* holder = static_cast<ThreadDataHolder_t*>(GBL::poolAlloc(sizeof(ThreadDataHolder_t)));
    if (holder == nullptr) {
      ENB_LOG_ERROR(kLog, "Can't create ThreadDataHolder_t");
      ENB_LOG_EMERG(kLog, "Out of memory");
    } else {
      *holder = ThreadDataHolder_t{&r, internalChannels, reactor->latency};
      GBL::SysPosix_threadConfig_t config{static_cast<std::int32_t>(reactor->priority),
                                          static_cast<std::int32_t>(reactor->policy), reactor->stackSize};
      std::uint16_t threadId = posix()->threadCreate(&schThreadMain, holder, &config);
      if (threadId == kNone) {
        ENB_LOG_ERROR(kLog, "Reactor thread not created correctly");
        GBL::poolFree(holder);
      } else {
        r.threadId = threadId;
        result = GBL::RESULT_SUCCESS;
      }
    }
    std::unique_lock<std::shared_mutex> lock(tablesLock());
    if (result == GBL::RESULT_SUCCESS) {
      if (r.state.load() == ReactorState::kReady) r.state.store(ReactorState::kRunning);
    } else {
      // Nobody will ever read this queue: refuse further posts and free what is there.
      r.state.store(ReactorState::kFailed);
      for (void* item; (item = queues()->getItemWithTimeout(r.queueId, 0)) != nullptr;)
        GBL::Message::destroyMessage(static_cast<GBL::Message*>(item));
    }
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult cleanupReactor(GBL::ReactorId_e reactorId, GBL::SchChannelTable* channels) {
  ENB_LOG_ENTER(kLog, "reactorId = %u, channels = %p", static_cast<unsigned>(reactorId), static_cast<void*>(channels));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (reactorIdValid(reactorId, __func__)) {
    std::unique_lock<std::shared_mutex> lock(tablesLock());
    ReactorRecord& r = internalReactors[reactorId];
    if (!r.unjoinable) {
      drainAndDestroyQueue(r.queueId);
      resetReactor(r);
      result = GBL::RESULT_SUCCESS;
    }
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult internalAnnounceChannel(GBL::ReactorId_e reactorId, GBL::ChannelId_e channelId, GBL::SchInit init,
                                       GBL::SchCleanup cleanup, GBL::SchHandler handler) {
  std::unique_lock<std::shared_mutex> lock(tablesLock());  // posts may be read meanwhile
  if (!tablesInitialised) initInternalTables();
  if (channelId >= GBL::kChannelCount || reactorId >= GBL::kReactorCount || channelId <= GBL::ChannelId_system ||
      reactorId == GBL::ReactorId_main) {
    ENB_LOG_ERROR(kLog, "ChannelId(%d) or ReactorId(%d) is out of range", static_cast<int>(channelId),
                  static_cast<int>(reactorId));
    return GBL::RESULT_FAILURE;
  }
  if (internalChannels[channelId].channelId != 0) {
    ENB_LOG_ERROR(kLog, "Channel %d was already announced", static_cast<int>(channelId));
    return GBL::RESULT_FAILURE;
  }
  ReactorRecord& r = internalReactors[reactorId];
  if (r.reactorId == 0) {
    ENB_LOG_INFO(kLog, "Pre instantiating reactor %u", static_cast<unsigned>(reactorId));
    if (takeReactorIntoUse(r, reactorId) != GBL::RESULT_SUCCESS) return GBL::RESULT_FAILURE;
  }
  internalChannels[channelId] = ChannelRecord{channelId, reactorId, init, cleanup, handler};
  return GBL::RESULT_SUCCESS;
}

// ---------------------------------------------------------------- service operations

namespace {

// The phases of reactorInitAll, in order.

// 1. Registers every reactor of the table before any thread starts. Sets `count` to the
// rows taken; false (logged) at the first row that cannot be registered.
bool registerReactors(GBL::SchReactorTable* reactors, std::size_t& count) {
  for (count = 0; reactors != nullptr && reactors[count].reactorId != GBL::ReactorId_end; ++count) {
    GBL::SchReactorTable& rec = reactors[count];
    if (rec.reactorId >= GBL::kReactorCount) {
      ENB_LOG_AS(kInitAll, kLog, LEVEL_ERROR, MARK_NONE, "Invalid reactorId (%u)", static_cast<unsigned>(rec.reactorId));
      return false;
    }
    if (initReactor(rec.reactorId, rec.channels) != GBL::RESULT_SUCCESS) {
      ENB_LOG_AS(kInitAll, kLog, LEVEL_ERROR, MARK_NONE, "initReactor(%u,%p) failed", static_cast<unsigned>(rec.reactorId),
                 static_cast<void*>(rec.channels));
      return false;
    }
  }
  return true;
}

// 2. Starts the threads of the table's reactors. A reactor announced but absent from the
// table never gets a thread: it is marked failed, so that posts to it are refused.
void startReactors(GBL::SchReactorTable* reactors, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (startReactor(&reactors[i]) != GBL::RESULT_SUCCESS)
      ENB_LOG_AS(kInitAll, kLog, LEVEL_ERROR, MARK_NONE, "startReactor(%u) failed", static_cast<unsigned>(i));
  }
  std::unique_lock<std::shared_mutex> lock(tablesLock());
  for (auto& r : internalReactors) {
    if (r.reactorId != 0 && r.reactorId != GBL::ReactorId_main && r.state.load() == ReactorState::kReady) {
      ENB_LOG_AS(kInitAll, kLog, LEVEL_ERROR, MARK_NONE, "Reactor %u has channels but no thread", r.reactorId);
      r.state.store(ReactorState::kFailed);
    }
  }
}

// 3. Waits for the shutdown request on the main reactor's queue.
void waitForShutdownRequest() {
  const GBL::OwnedMessage<> request(
      static_cast<GBL::Message*>(queues()->getItem(internalReactors[GBL::ReactorId_main].queueId)));
}

// 4. Asks every reactor of the table to shut down, then joins them in table order.
void stopAndJoin(ScheduleProd& scheduler, GBL::SchReactorTable* reactors, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) scheduler.reactorShutdown(reactors[i].reactorId);
  for (std::size_t i = 0; i < count; ++i) {
    ReactorRecord& r = internalReactors[reactors[i].reactorId];
    if (r.threadId == kNone || r.unjoinable) continue;
    if (posix()->threadDestroy(r.threadId) != 0) {
      ENB_LOG_AS(kInitAll, kLog, LEVEL_ERROR, MARK_NONE, "getPosixInterface().threadDestroy(%u,%u) failed",
                 static_cast<unsigned>(i), static_cast<unsigned>(reactors[i].reactorId));
    }
    r.threadId = kNone;
  }
}

// 5. Releases every reactor in use (those of the table and announced ones), then the main
// reactor. Posts arriving now are refused under the lock.
void releaseReactors(GBL::SchReactorTable* reactors) {
  for (std::size_t i = 0; reactors != nullptr && reactors[i].reactorId != GBL::ReactorId_end &&
                          reactors[i].reactorId < GBL::kReactorCount;
       ++i)
    (void)cleanupReactor(reactors[i].reactorId, reactors[i].channels);
  std::unique_lock<std::shared_mutex> lock(tablesLock());
  for (std::uint32_t id = 0; id < GBL::kReactorCount; ++id) {
    ReactorRecord& r = internalReactors[id];
    if (id == GBL::ReactorId_main || r.reactorId == 0 || r.threadId != kNone || r.unjoinable) continue;
    drainAndDestroyQueue(r.queueId);
    resetReactor(r);
  }
  ReactorRecord& main = internalReactors[GBL::ReactorId_main];
  drainAndDestroyQueue(main.queueId);
  resetReactor(main);
}

}  // namespace

void ScheduleProd::reactorInitAll(GBL::SchReactorTable* reactors) {
  ENB_LOG_ENTER(kLog, "reactors = %p", static_cast<void*>(reactors));
  {
    std::unique_lock<std::shared_mutex> lock(tablesLock());
    if (!tablesInitialised) initInternalTables();
    ensureMainReactor();
  }
  std::size_t count = 0;
  if (registerReactors(reactors, count)) {
    startReactors(reactors, count);
    waitForShutdownRequest();
    stopAndJoin(*this, reactors, count);
  }
  releaseReactors(reactors);
  ENB_LOG_EXIT(kLog, "void");
}

void ScheduleProd::reactorShutdown(GBL::ReactorId_e reactorId) {
  ENB_LOG_ENTER(kLog, "reactorId = %u", static_cast<unsigned>(reactorId));
  if (reactorIdValid(reactorId, __func__)) queueShutdown(internalReactors[reactorId], __func__);
  ENB_LOG_EXIT(kLog, "void");
}

void ScheduleProd::systemShutdown() {
  ENB_LOG_ENTER(kLog, "void");
  SystemMessage* message = SystemMessage::createMessage(GBL::ChannelId_system, SystemMessage::MSG_SHUTDOWN);
  if (message == nullptr) {
    ENB_LOG_EMERG(kLog, "Out of memory");
  } else if (queueToReactor(GBL::ReactorId_main, message) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "No scheduler to shut down");
    GBL::Message::destroyMessage(message);
  }
  ENB_LOG_EXIT(kLog, "void");
}

GBL::CmnResult ScheduleProd::channelSendMessage(GBL::Message* message) {
  ENB_LOG_ENTER(kLog, "message = %p", static_cast<void*>(message));
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (message == nullptr) {
    ENB_LOG_ERROR(kLog, "Message == nullptr");
  } else {
    std::uint32_t to = message->getToChannelId();
    if (to >= GBL::kChannelCount) {
      ENB_LOG_ERROR(kLog, "Invalid toChannelId (%u)", to);
    } else {
      std::shared_lock<std::shared_mutex> lock(tablesLock());
      ChannelRecord const& ch = internalChannels[to];
      if (ch.channelId == 0) {
        ENB_LOG_ERROR(kLog, "toChannel not initialised (%u)", to);
      } else if (ch.reactorId >= GBL::kReactorCount) {
        ENB_LOG_ERROR(kLog, "Reactor out of range (%u)", ch.reactorId);
      } else if (internalReactors[ch.reactorId].state.load() == ReactorState::kStopping) {
        // Told to stop: its queue is read no more, so the message goes nowhere, as the stop means.
        ENB_LOG_NOTICE(kLog, "Reactor %u stops: message to channel %u dropped", ch.reactorId, to);
        result = GBL::kReceiverStops;
      } else if (!accepting(internalReactors[ch.reactorId].state.load())) {
        ENB_LOG_ERROR(kLog, "Reactor %u does not run (%u)", ch.reactorId, to);
      } else {
        result = static_cast<GBL::CmnResult>(queues()->addItem(internalReactors[ch.reactorId].queueId, message));
      }
    }
  }
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult ScheduleProd::announceChannel(GBL::ReactorId_e reactorId, GBL::ChannelId_e channelId, GBL::SchInit init,
                                             GBL::SchCleanup cleanup, GBL::SchHandler handler) {
  ENB_LOG_ENTER(kLog, "rId = %d, cId = %d, init = %p, clean = %p, handler = %p", static_cast<int>(reactorId),
                static_cast<int>(channelId), reinterpret_cast<void*>(init), reinterpret_cast<void*>(cleanup),
                reinterpret_cast<void*>(handler));
  if (reactorId == GBL::ReactorId_invalid) {
    ENB_LOG_WARN(kLog, "Invalid Reactor Id specified");
    return GBL::RESULT_FAILURE;
  }
  if (channelId == GBL::ChannelId_invalid) {
    ENB_LOG_WARN(kLog, "Invalid Channel Id specified");
    return GBL::RESULT_FAILURE;
  }
  if (handler == nullptr) {
    ENB_LOG_WARN(kLog, "No handler function was specified");
    return GBL::RESULT_FAILURE;
  }
  return internalAnnounceChannel(reactorId, channelId, init, cleanup, handler);
}

void ScheduleProd::startMonitoring() {
  ENB_LOG_ENTER(kLog, "void");
  for (std::uint32_t id = 0; id < GBL::kReactorCount; ++id) {
    if (id == GBL::ReactorId_main || internalReactors[id].reactorId == 0) continue;
    SystemMessage* message = SystemMessage::createMessage(GBL::ChannelId_system, SystemMessage::SOCK_CREATE_RSP);
    if (message == nullptr) {
      ENB_LOG_EMERG(kLog, "Out of memory");
      continue;
    }
    ENB_LOG_INFO(kLog, "#QUEUE2# %u Added %p", static_cast<unsigned>(internalReactors[id].queueId),
                 static_cast<void*>(message));
    if (queueToReactor(id, message) != GBL::RESULT_SUCCESS) GBL::Message::destroyMessage(message);
  }
  ENB_LOG_EXIT(kLog, "void");
}

ScheduleClient::ScheduleClient(GBL::ReactorId_e reactorId, GBL::ChannelId_e channelId, GBL::SchInit init,
                               GBL::SchCleanup cleanup, GBL::SchHandler handler) {
  if (ScheduleInterface::get().getBase()->announceChannel(reactorId, channelId, init, cleanup, handler) != 0) {
    ENB_LOG_ERROR(kLog, "Failed to register channel %u to reactor %u", static_cast<unsigned>(channelId),
                  static_cast<unsigned>(reactorId));
  }
}

ScheduleClient::~ScheduleClient() = default;

// ---------------------------------------------------------------- reactor thread

void* schThreadMain(void* data) {
  ENB_LOG_ENTER(kLog, "(data=%p)", data);
  auto* holder = static_cast<ThreadDataHolder_t*>(data);
  ReactorRecord& reactor = *holder->reactor;
  ChannelRecord* channels = holder->channels;
  std::uint8_t latency = holder->latency;
  GBL::poolFree(holder);

  runChannelCallbacks(reactor, channels, true);

  for (;;) {
    auto* message = static_cast<GBL::Message*>(queues()->getItem(reactor.queueId));
    ENB_LOG_INFO(kLog, "#QUEUE# %u Returned %p", static_cast<unsigned>(reactor.queueId), static_cast<void*>(message));
    if (message == nullptr) {
      // The queue only returns null when it is broken; do not spin on it.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::uint32_t to = message->getToChannelId();
    if (to != GBL::ChannelId_system) {
      if (to < GBL::kChannelCount && channels[to].channelId != 0 && channels[to].handler != nullptr) {
        channels[to].handler(message);
      } else {
        ENB_LOG_ERROR(kLog, "Channel out of range (%u)", to);
        GBL::Message::destroyMessage(message);
      }
      continue;
    }
    if (!handleSystemMessage(reactor, latency, message)) break;
  }

  healthMonitorClose(reactor);
  runChannelCallbacks(reactor, channels, false);
  ENB_LOG_EXIT(kLog, "(nullptr)");
  return nullptr;
}

}  // namespace SysSchedule
