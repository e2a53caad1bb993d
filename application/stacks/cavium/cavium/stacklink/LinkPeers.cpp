#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "application/stacks/cavium/cavium/stacksignals/StackSignals.h"
#include "framework/common/HopProbe.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/schedule/Schedule.h"
#include "platform/octeon/Arena.h"
#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Mailbox.h"

namespace Cavium {
namespace {
constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
// The RRC lower interface and its message belong to the RRC user module and log as it does.
constexpr auto kRrcLog = LoggingUtils::LOG_STCK_RRC;
// Raised by wake(); outside the bits peers use.
constexpr std::uint32_t kWakeBit = 0x100;

GBL::CmnResult notAttached(const char* what, unsigned len) {
  ENB_LOG_DEBUG(kLog, "%s: no consumer attached, %u bytes dropped", what, len);
  return GBL::RESULT_FAILURE;
}
}  // namespace

ShmLinkCounters& shmLinkCounters() {
  static ShmLinkCounters counters;
  return counters;
}

ShmSignalMessage::ShmSignalMessage(GBL::ChannelId_e fromChannelId, std::uint16_t sigId)
    : GBL::Message(fromChannelId, GBL::ChannelId_rrcLower), sigId_(sigId) {
  ENB_TRACE_SCOPE(kRrcLog, "fromChannelId = %u, sigId = 0x%04x", static_cast<unsigned>(fromChannelId), sigId);
  trace.exit("this = %p", static_cast<void*>(this));
}

ShmSignalMessage::~ShmSignalMessage() {
  ENB_TRACE_SCOPE(kRrcLog, "this = %p", static_cast<void*>(this));
  GBL::poolFree(body_);
}

ShmSignalMessage* ShmSignalMessage::createMessage(GBL::ChannelId_e fromChannelId, std::uint16_t sigId,
                                                  std::uint16_t len, const unsigned char* data) {
  ENB_TRACE_SCOPE(kRrcLog, "fromChannelId = %u, sigId = 0x%04x, len = %u, data = %p",
                  static_cast<unsigned>(fromChannelId), sigId, len, static_cast<const void*>(data));
  trace.exit("message = %p", static_cast<void*>(nullptr));
  void* block = GBL::poolAlloc(sizeof(ShmSignalMessage));
  if (block == nullptr) {
    ENB_LOG_ERROR(kRrcLog, "Can't create Message");
    return nullptr;
  }
  auto* message = new (block) ShmSignalMessage(fromChannelId, sigId);
  const std::uint16_t kept = data == nullptr ? 0 : std::min(len, kMaxBody);
  if (kept != 0) {
    // A zero-length body needs no block.
    message->body_ = static_cast<unsigned char*>(GBL::poolAlloc(kept));
    if (message->body_ == nullptr) {
      ENB_LOG_EMERG(kRrcLog, "Out of memory");
      GBL::Message::destroyMessage(message);
      return nullptr;
    }
    std::memcpy(message->body_, data, kept);
    message->len_ = kept;
  }
  trace.exit("message = %p", static_cast<void*>(message));
  return message;
}

GBL::CmnResult LinkRrcLowerProd::shmDataInd(GBL::ChannelId_e fromChannelId, std::uint16_t sigId, std::uint16_t len,
                                            const unsigned char* data) {
  ENB_TRACE_SCOPE(kRrcLog, "fromChannelId = %u, sigId = 0x%04x, len = %u, data = %p",
                  static_cast<unsigned>(fromChannelId), sigId, len, static_cast<const void*>(data));
  trace.exit("returnCode = %u", static_cast<unsigned>(GBL::RESULT_FAILURE));
  ENB_LOG_NOTICE(kRrcLog, "%s: sigId = 0x%04x, len = %u",
                 LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(fromChannelId), sigId, len);
  // A UE's message 3 (MAC transparent-mode data indication, C-RNTI at bytes 1-2) leaves the ring.
  if (sigId == SIG_MacTMDataInd && len >= 3) HopProbe::mark(HopProbe::Point::RingTaken, octeon::loadBe16(data + 1));
  ShmSignalMessage* message = ShmSignalMessage::createMessage(fromChannelId, sigId, len, data);
  if (message == nullptr) {
    ENB_LOG_ERROR(kRrcLog, "Could not create Message instance");
    return GBL::RESULT_FAILURE;
  }
  if (SysSchedule::ScheduleInterface::get().getBase()->channelSendMessage(message) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kRrcLog, "Could not send Message %p to SCC", static_cast<void*>(message));
    GBL::Message::destroyMessage(message);
    return GBL::RESULT_FAILURE;
  }
  trace.exit("returnCode = %u", static_cast<unsigned>(GBL::RESULT_SUCCESS));
  return GBL::RESULT_SUCCESS;
}
GBL::CmnResult LinkRelayLowerProd::gtpSetupCnf(GBL::ChannelId_e, std::uint16_t len, const unsigned char*) {
  return notAttached("gtpSetupCnf", len);
}
GBL::CmnResult LinkRelayLowerProd::gtpDataFwdCnf(GBL::ChannelId_e, std::uint16_t len, const unsigned char*) {
  return notAttached("gtpDataFwdCnf", len);
}
GBL::CmnResult LinkRelayLowerProd::gtpReleaseCnf(GBL::ChannelId_e, std::uint16_t len, const unsigned char*) {
  return notAttached("gtpReleaseCnf", len);
}
GBL::CmnResult LinkStackManagerProd::drvInitCompleteInd(GBL::ChannelId_e, std::uint16_t len, const unsigned char*) {
  return notAttached("drvInitCompleteInd", len);
}
GBL::CmnResult LinkStackManagerProd::statusCnf(GBL::ChannelId_e, std::uint16_t len, const unsigned char*) {
  return notAttached("statusCnf", len);
}
GBL::CmnResult LinkStackManagerProd::snifferRsp(GBL::ChannelId_e, std::uint16_t len, const unsigned char*) {
  return notAttached("snifferRsp", len);
}

int MailboxDeviceProd::open() { return octeon::ensureArena() ? 0 : -1; }

int MailboxDeviceProd::read() {
  if (!octeon::arenaAttached()) return -1;
  return static_cast<int>(octeon::mailboxTake(0, kMailboxCheckMs) & 0x7fffffffu);
}

void MailboxDeviceProd::wake() { octeon::mailboxRaise(0, kWakeBit); }

}  // namespace Cavium
