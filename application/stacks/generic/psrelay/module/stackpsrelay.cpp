// Channel 18: the relay module's callbacks and the dispatch of relay messages by kind.

#include "application/stacks/generic/psrelay/PsRelay.h"

#include <atomic>

#include "framework/common/LoggingUtils.h"

namespace StackUplaneUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_UPLN;

// Hands the message's record to the internal operation of its kind. 0 when the operation
// succeeded or there was nothing to hand on (invalid kind, missing record); the failed
// kind's warning text otherwise.
const char* dispatch(StackPsRelayMessage const& message) {
  StackPsRelayInternalBase* internal = StackPsRelayInternalInterface::get().getBase();
  if (internal == nullptr) return nullptr;
  const GBL::ChannelId_e from = message.getFromChannelId();
  switch (message.getMessageId()) {
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, handler, failure, ...) \
  case enumerator: {                                                                      \
    GBL::Record const* record = message.accessor();                                       \
    if (record == nullptr) return nullptr;                                                \
    return internal->handleOp(from, *record) == GBL::RESULT_SUCCESS ? nullptr : failure;  \
  }
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND
    case UPLANE_MSG_PERIODIC_INDICATION:
      return internal->handlePeriodicInd(from) == GBL::RESULT_SUCCESS ? nullptr : "FAILED to handle handlePeriodicInd";
    default:
      return nullptr;  // kind 0 (the record copy failed) or no kind at all: dropped silently
  }
}

std::atomic<PsRelayPlatform const*> installedPlatform{nullptr};

}  // namespace

void psRelayInstallPlatform(PsRelayPlatform const& platform) {
  installedPlatform.store(&platform, std::memory_order_release);
}

PsRelayPlatform const* psRelayPlatform(const char* what) {
  PsRelayPlatform const* platform = installedPlatform.load(std::memory_order_acquire);
  if (platform == nullptr) ENB_LOG_ERROR(kLog, "no relay platform side installed: %s", what);
  return platform;
}

// ---- the internal interface: straight to the platform side's handlers -------------------
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, ...)                                     \
  GBL::CmnResult StackPsRelayInternalIfProd::handleOp(GBL::ChannelId_e fromChannel, GBL::Record const& request) { \
    PsRelayPlatform const* platform = psRelayPlatform(#handleOp);                                                 \
    return platform != nullptr ? platform->handleOp(fromChannel, request) : GBL::RESULT_FAILURE;                  \
  }
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND

GBL::CmnResult StackPsRelayInternalIfProd::handlePeriodicInd(GBL::ChannelId_e) { return GBL::RESULT_SUCCESS; }

void psrelayInit(GBL::ChannelId_e channel) {
  if (PsRelayPlatform const* platform = psRelayPlatform("start")) platform->start();
  ENB_LOG_INFO(kLog, "Successfully started PSRelay module for channel %d", static_cast<int>(channel));
}

void psrelayCleanup(GBL::ChannelId_e channel) {
  if (PsRelayPlatform const* platform = psRelayPlatform("stop")) platform->stop();
  ENB_LOG_INFO(kLog, "Successfully cleaned up PSRelay module for channel %d", static_cast<int>(channel));
}

void psrelayHandler(GBL::Message* message) {
  ENB_LOG_ENTER(kLog, "msg = %p", static_cast<void*>(message));
  if (message == nullptr) return;
  auto* relay = dynamic_cast<StackPsRelayMessage*>(message);
  if (relay == nullptr) {
    ENB_LOG_ERROR(kLog, "Received an invalid message");
  } else if (const char* failure = dispatch(*relay)) {
    ENB_LOG_WARN(kLog, "%s", failure);
  }
  GBL::Message::destroyMessage(message);
}

}  // namespace StackUplaneUser
