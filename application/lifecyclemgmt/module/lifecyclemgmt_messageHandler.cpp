// The lifecycle channel: its message handler and the reconfiguration handler table.

#include <mutex>

#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "framework/common/LoggingUtils.h"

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

}  // namespace

void lifecycleInit(GBL::ChannelId_e /*channelId*/) { installRecordCacheInvalidation(); }
void lifecycleCleanup(GBL::ChannelId_e /*channelId*/) {}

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
