// The relay's request interface: every request becomes a message for channel 18.

#include "application/stacks/generic/psrelay/PsRelay.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/memory/SysMemory.h"
#include "framework/system/schedule/Schedule.h"

namespace StackUplaneUser {
namespace {

// Turns each request call into a heap message and hands it to the scheduler, so the caller gets
// back a queueing result and not the outcome of the tunnel work. The per-kind operations are
// generated from the kinds table and share one template for create, post and trace; the periodic
// indication takes the same posting path without a record. A failure to create and a failure to
// queue both come back as RESULT_FAILURE.
constexpr auto kLog = LoggingUtils::LOG_STCK_UPLN;

// Posts the message (null when it could not be made). 0 when queued; otherwise the message
// is destroyed here.
GBL::CmnResult localPassToScheduler(StackPsRelayMessage* message) {
  // The factories' results arrive here unchecked, so this test is what turns a failed allocation
  // into an error code.
  if (message == nullptr) {
    ENB_LOG_ERROR(kLog, "Invalid message received");
    return GBL::RESULT_FAILURE;
  }
  if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(message) == GBL::RESULT_SUCCESS) {
    return GBL::RESULT_SUCCESS;
  }
  // Ownership passes to the channel on success, where psrelayHandler destroys the message after
  // dispatch. After a refused send nobody else holds it, so it has to be released here or it would
  // leak.
  GBL::Message::destroyMessage(message);
  ENB_LOG_ERROR(kLog, "Failed to send message");
  return GBL::RESULT_FAILURE;
}

// The common steps of the request operations; the exit line is the `operation`'s own.
template <class Record>
GBL::CmnResult postRequest(const char* operation, GBL::ChannelId_e fromChannel, Record const& request) {
  GBL::CmnResult rc = localPassToScheduler(StackPsRelayMessage::createMessage(fromChannel, request));
  ENB_LOG_AS(operation, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "rc = %d", static_cast<int>(rc));
  return rc;
}

}  // namespace

// The stringised columns put the record's name in the entry line and the operation's name in the
// exit line, so both follow the table.
#define PSRELAY_KIND(id, enumerator, Record, accessor, sendOp, handleOp, handler, failure, field, serializer, trace, \
                     ...)                                                                                        \
  GBL::CmnResult StackPsRelayProd::sendOp(GBL::ChannelId_e fromChannel, GBL::Record const& request) {             \
    ENB_LOG_ENTER(kLog, "fromChannel = %u, " #trace " = %p", static_cast<unsigned>(fromChannel),                 \
                  static_cast<void const*>(&request));                                                           \
    return postRequest(#sendOp, fromChannel, request);                                                                \
  }
#include "application/stacks/generic/psrelay/PsRelayKinds.def"
#undef PSRELAY_KIND

GBL::CmnResult StackPsRelayProd::sendPeriodicInd(GBL::ChannelId_e fromChannel) {
  ENB_LOG_ENTER(kLog, "fromChannel = %u", static_cast<unsigned>(fromChannel));
  // The level is tested first so that the pool is not asked for its count when the line would not
  // be written.
  if (LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_INFO)) {
    ENB_LOG_INFO(kLog, "Memory Blocks in use = %u", SysMemory::MemoryInterface::get().getBase()->poolCount());
  }
  GBL::CmnResult rc = localPassToScheduler(StackPsRelayMessage::createMessage(fromChannel));
  ENB_LOG_EXIT(kLog, "rc = %d", static_cast<int>(rc));
  return rc;
}

}  // namespace StackUplaneUser
