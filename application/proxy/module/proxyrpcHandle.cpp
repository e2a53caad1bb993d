// Service hooks and the remote-message base.

#include "application/proxy/ProxyRPC.h"
#include "application/proxy/RequestHandler.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"

namespace ProxyRPC {

// Registers service callbacks with the broker client and ends remote messages held in pool memory.
// subscribeChain passes its pairs in order to ServiceHook::subscribe, which turns a missing client
// or a refused subscription into RESULT_FAILURE. ProxyRPCProd::publish hands each non-null message
// to destroyMessage, whether or not sending worked.
GBL::CmnResult ServiceHook::subscribe(const char* topic, SubscriptionCallback callback, const char* name) const {
  ProxyRPCBase* broker = ProxyRPCInterface::get().getBase();
  if (broker != nullptr && broker->subscribe(topic, name, callback) == GBL::RESULT_SUCCESS) {
    ENB_LOG_INFO(LoggingUtils::LOG_APPL_PROXY, "Successfully started subscriptions for %s", topic);
    return GBL::RESULT_SUCCESS;
  }
  ENB_LOG_WARN(LoggingUtils::LOG_APPL_PROXY, "Failed to start subscription for %s", topic ? topic : "NULL");
  return GBL::RESULT_FAILURE;
}

// Stops at the first failure and keeps earlier subscriptions: if the second of three pairs fails,
// the first stays and the third is not tried.
GBL::CmnResult subscribeChain(ServiceHook const& hook, LoggingUtils::LoggingId_e log, Subscription const* pairs,
                              std::size_t count, const char* service) {
  // The chain is a hook's initSubscriptions, whose lines these are.
  constexpr const char* kOp = "initSubscriptions";
  for (std::size_t i = 0; i < count; ++i) {
    if (hook.subscribe(pairs[i].topic, pairs[i].handler, nullptr) != GBL::RESULT_SUCCESS) {
      ENB_LOG_AS(kOp, log, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "Failed to start subscription for %s",
                 pairs[i].topic ? pairs[i].topic : "NULL");
      return GBL::RESULT_FAILURE;
    }
  }
  ENB_LOG_AS(kOp, log, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Successfully started subscriptions for %s",
             service);
  return GBL::RESULT_SUCCESS;
}

}  // namespace ProxyRPC

namespace GBL {

void RemoteMessage::destroyMessage(RemoteMessage* message) {
  if (message == nullptr) return;
  // poolFree takes only the block, so the destructor must run first, by hand.
  message->~RemoteMessage();
  SysMemory::MemoryInterface::get().getBase()->poolFree(message);
}

}  // namespace GBL
