// The layer-2 statistics remote message: construction and accessors.

#include <cstring>
#include <new>

#include "application/stacks/generic/stats/L2Stats.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/message/GblMessage.h"
#include "framework/system/string/SysString.h"

namespace L2Stats {

namespace {
constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
// Marks content in memory only; serializeUeStats writes the schema's own enumerator to the wire.
constexpr std::uint32_t kUeReport = 1;  // L2_STATS_UE_REPORT_MESSAGE
}  // namespace

RemoteL2StatsMessage* RemoteL2StatsMessage::createMessage(char const (&originator)[kOriginatorSize],
                                                          UeList const& l2UeStats) {
  ENB_TRACE_SCOPE(kLog, "originator = %.36s, l2UeStats = %p", originator, static_cast<void const*>(l2UeStats));
  void* block = GBL::poolAlloc(sizeof(RemoteL2StatsMessage));
  if (block == nullptr) {
    ENB_LOG_ERROR(kLog, "Can't create Message");
    trace.exit("message = %p", block);
    return nullptr;
  }
  // Placement new builds the object in the pool block, so a plain delete would not match the
  // allocation. A failed copy in the constructor still yields a non-null pointer here.
  auto* message = new (block) RemoteL2StatsMessage(originator, l2UeStats);
  trace.exit("message = %p", static_cast<void*>(message));
  return message;
}

RemoteL2StatsMessage::RemoteL2StatsMessage(char const (&originator)[kOriginatorSize], UeList const& l2UeStats) {
  ENB_TRACE_SCOPE(kLog, "originator = %.36s, l2UeStats = %p", originator, static_cast<void const*>(l2UeStats));
  // Recorded up front for the two early returns, which leave type 0 and a null list; the last line
  // records the final values.
  trace.exit("messageType = %u, m_l2UeStats = %p", messageType_, static_cast<void*>(m_l2UeStats));
  // The originator is taken up to its NUL, and never beyond its 37 characters.
  char text[kOriginatorSize] = {};
  // Copies 36 bytes into a zeroed 37-byte array, so text[36] stays NUL and %s stops there even if
  // the input has no NUL.
  std::memcpy(text, originator, kOriginatorSize - 1);
  if (String::StringInterface::get().stringWrite(originator_, sizeof originator_, nullptr, "%s", text) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "could not do stringwrite");
    return;
  }
  auto* copy = static_cast<_L2SingleUeStats*>(GBL::poolAlloc(sizeof(UeList)));
  if (copy == nullptr) {
    ENB_LOG_ALERT(kLog, "Can't create Message");
    return;
  }
  std::memcpy(copy, l2UeStats, sizeof(UeList));
  m_l2UeStats = copy;
  // Set last, so type 1 implies an owned list; getL2UeStats and serialize rely on this.
  messageType_ = kUeReport;
  trace.exit("messageType = %u, m_l2UeStats = %p", messageType_, static_cast<void*>(m_l2UeStats));
}

RemoteL2StatsMessage::~RemoteL2StatsMessage() {
  // Frees the list block only; the object's own block, taken in createMessage, is not released
  // here.
  GBL::poolFree(m_l2UeStats);
  m_l2UeStats = nullptr;
}

_L2SingleUeStats const* RemoteL2StatsMessage::getL2UeStats() const {
  if (messageType_ == kUeReport && m_l2UeStats != nullptr) return m_l2UeStats;
  ENB_LOG_WARN(kLog, "%s called on wrong messageType(%d)", "getL2UeStats", static_cast<int>(messageType_));
  return nullptr;
}

GBL::CmnResult RemoteL2StatsMessage::serialize(unsigned char*& buffer, unsigned long& length) {
  if (messageType_ == kUeReport) return serializeUeStats(buffer, length);
  // Clears both outputs so that the caller is not left with a stale buffer or length.
  buffer = nullptr;
  length = 0;
  return GBL::RESULT_FAILURE;
}

}  // namespace L2Stats
