// The lifecycle channel: its message handler and the reconfiguration handler table.

#include <deque>
#include <mutex>

#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/schedule/Schedule.h"

using LoggingUtils::LOG_APPL_LCM;

namespace LifecycleMgmt {

namespace {

// Filled from the lowest free slot, never emptied. Read and written by channel 39's
// reactor, and by registrations made before that channel runs: hence the lock.
struct HandlerTable {
  std::mutex lock;
  ReconfigurationHandler* slots[kMaxReconfigurationHandlers] = {};
};

HandlerTable& handlerTable() {
  static HandlerTable table;
  return table;
}

// Whether channel 39 runs, and the messages that came before it did. cellcore publishes
// notices to its own instance (the stored tunnel address, the EEPROM data) while it starts,
// and the broker delivers them before reactor 3 runs: they wait here until lifecycleInit.
struct ChannelGate {
  // A program that stops before channel 39 ran (cellcore stopped while it starts) still holds
  // what came: freed at its end (the log may be gone by then, so silently).
  ~ChannelGate() { dropHeld(nullptr); }
  // Frees the held messages, saying why when `why` is given (caller holds the lock, or no
  // other thread runs).
  void dropHeld(const char* why) {
    if (held.empty()) return;
    if (why != nullptr) {
      ENB_LOG_WARN(LOG_APPL_LCM, "%zu lifecycle messages received before start dropped: %s", held.size(), why);
    }
    for (LCMMessage* message : held) GBL::Message::destroyMessage(message);
    held.clear();
  }
  std::mutex lock;
  bool running = false;
  bool stopped = false;          // cleaned up: nothing is held for a start that will not come
  std::deque<LCMMessage*> held;  // owned, at most kMaxHeldLifecycleMessages
};

ChannelGate& channelGate() {
  static ChannelGate gate;
  return gate;
}

}  // namespace

void lifecycleInit(GBL::ChannelId_e /*channelId*/) {
  installRecordCacheInvalidation();
  std::deque<LCMMessage*> held;
  {
    ChannelGate& gate = channelGate();
    std::lock_guard<std::mutex> guard(gate.lock);
    gate.running = true;
    gate.stopped = false;
    held.swap(gate.held);
  }
  // On this channel's own reactor, before anything posted from now on: arrival order holds.
  if (!held.empty()) ENB_LOG_INFO(LOG_APPL_LCM, "Handling %zu lifecycle messages received before start", held.size());
  for (LCMMessage* message : held) lifecycleMessageHandler(message);
}

void lifecycleCleanup(GBL::ChannelId_e /*channelId*/) {
  ChannelGate& gate = channelGate();
  std::lock_guard<std::mutex> guard(gate.lock);
  gate.running = false;
  gate.stopped = true;
  gate.dropHeld("the lifecycle channel stopped before it started");
}

GBL::CmnResult deliverToLifecycleChannel(LCMMessage* message) {
  if (message == nullptr) return GBL::RESULT_FAILURE;
  ChannelGate& gate = channelGate();
  std::lock_guard<std::mutex> guard(gate.lock);
  if (gate.running) {
    SysSchedule::ScheduleBase* scheduler = SysSchedule::ScheduleInterface::get().getBase();
    if (scheduler != nullptr && scheduler->channelSendMessage(message) == GBL::RESULT_SUCCESS) {
      return GBL::RESULT_SUCCESS;
    }
    // A refused post is the scheduler's to say, and the broker link's for the result.
    GBL::Message::destroyMessage(message);
    return GBL::RESULT_FAILURE;
  }
  if (!gate.stopped && gate.held.size() < kMaxHeldLifecycleMessages) {
    gate.held.push_back(message);
    return GBL::RESULT_SUCCESS;
  }
  ENB_LOG_ERROR(LOG_APPL_LCM, "Lifecycle channel not running, lifecycle request dropped");
  GBL::Message::destroyMessage(message);
  return GBL::RESULT_FAILURE;
}

bool lifecycleChannelRunning() {
  ChannelGate& gate = channelGate();
  std::lock_guard<std::mutex> guard(gate.lock);
  return gate.running;
}

void handleReconfigurationData(_ReconfiguratonRequest const& request) {
  // Handlers run outside the lock (one may register another); the table only grows, so a
  // copy of its filled prefix is the set to call.
  ReconfigurationHandler* handlers[kMaxReconfigurationHandlers] = {};
  {
    HandlerTable& table = handlerTable();
    std::lock_guard<std::mutex> guard(table.lock);
    for (unsigned i = 0; i < kMaxReconfigurationHandlers; ++i) handlers[i] = table.slots[i];
  }
  for (ReconfigurationHandler* handler : handlers) {
    if (handler != nullptr) (void)handler->handle(request);
  }
}

GBL::CmnResult addSubscription(_SubscribeRequest const& request) {
  if (request.handler == nullptr) {
    ENB_LOG_ERROR(LOG_APPL_LCM, "failed to get data");
    return GBL::RESULT_FAILURE;
  }
  HandlerTable& table = handlerTable();
  std::lock_guard<std::mutex> guard(table.lock);
  for (ReconfigurationHandler*& slot : table.slots) {
    if (slot == nullptr) {
      slot = request.handler;
      return GBL::RESULT_SUCCESS;
    }
  }
  ENB_LOG_ERROR(LOG_APPL_LCM, "Reconfiguration handler table full (%u), handler not registered",
                kMaxReconfigurationHandlers);
  return GBL::RESULT_FAILURE;
}

unsigned reconfigurationHandlerCount() {
  HandlerTable& table = handlerTable();
  std::lock_guard<std::mutex> guard(table.lock);
  unsigned count = 0;
  for (ReconfigurationHandler* slot : table.slots) count += slot != nullptr ? 1u : 0u;
  return count;
}

void lifecycleMessageHandler(GBL::Message* message) {
  if (message == nullptr) return;
  auto* lifecycle = dynamic_cast<LCMMessage*>(message);
  std::uint32_t kind = lifecycle != nullptr ? lifecycle->getMessageType() : LCMMessage::kInvalid;
  switch (kind) {
    case LCMMessage::kReconfiguration: {
      ENB_LOG_DEBUG(LOG_APPL_LCM, "Received Lifecycle management reconfiguration request");
      if (_ReconfiguratonRequest* request = lifecycle->reconfigurationRequest()) {
        handleReconfigurationData(*request);
      } else {
        ENB_LOG_ERROR(LOG_APPL_LCM, "Failed to get data");
      }
      break;
    }
    case LCMMessage::kSubscribe: {
      ENB_LOG_DEBUG(LOG_APPL_LCM, "Received subscription");
      if (_SubscribeRequest* request = lifecycle->getSubscribeRequest()) {
        (void)addSubscription(*request);
      } else {
        ENB_LOG_ERROR(LOG_APPL_LCM, "failed to get data");
      }
      break;
    }
    case LCMMessage::kReboot: {
      ENB_LOG_DEBUG(LOG_APPL_LCM, "Received Lifecycle management reboot request");
      RebootBase* platform = RebootInterface::get().getBase();
      if (platform == nullptr || platform->reboot() != GBL::RESULT_SUCCESS) {
        ENB_LOG_ERROR(LOG_APPL_LCM, "Failed to handle lifecycle management reboot request");
      }
      break;
    }
    default:
      ENB_LOG_WARN(LOG_APPL_LCM, "Unrecognized/unsupported LifecycleMgmtPeer msg type %d", static_cast<int>(kind));
      break;
  }
  GBL::Message::destroyMessage(message);
}

}  // namespace LifecycleMgmt
