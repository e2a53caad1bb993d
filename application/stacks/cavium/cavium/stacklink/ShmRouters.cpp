#include "application/stacks/cavium/cavium/stacklink/ShmRouters.h"

#include <algorithm>
#include <cstring>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "framework/common/LoggingUtils.h"

namespace Cavium {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
constexpr std::uint32_t kChunkLimit = Ring::kSlotPayloadBytes;  // a shorter chunk ends a message
constexpr std::uint32_t kReassemblyBytes = 8192;

enum class Consumer { RrcLower, GtpSetup, GtpDataFwd, GtpRelease, StatusCnf, DrvInit, Sniffer, Fapi, Warn, Ignore };

// One row per routed or ignored signal; a signal in no row is an error and is dropped.
// `name` is the long name the arrival line shows (null: the shared line).
struct Route {
  std::uint16_t sigId;
  Consumer consumer;
  const char* name;
  FapiEvent fapi;
};

constexpr Route kCore1Routes[] = {
    {SIG_PdcpSetupCnf, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_PdcpReconfCnf, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_PdcpReleaseCnf, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_GtpSetupCnf, Consumer::GtpSetup, "CGP2CCC_GtpSetupCnf_SIG", FAPI_TTI_START},
    {SIG_GtpReleaseCnf, Consumer::GtpRelease, "CGP2CCC_GtpReleaseCnf_SIG", FAPI_TTI_START},
    {SIG_PdcpHoSetupCnf, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_PdcpDataFwdSNResponse, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_GtpDataFwdConfigCnf, Consumer::GtpDataFwd, "CGP2CCC_GtpDataFwdConfigCnf_SIG", FAPI_TTI_START},
    {SIG_PdcpDataInd, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_PdcpStatusErrorInd, Consumer::Warn, nullptr, FAPI_TTI_START},
};

constexpr Route kCore2Routes[] = {
    {SIG_StatusCnf, Consumer::StatusCnf, "OAM2OAM_StatusCnf_SIG", FAPI_TTI_START},
    {SIG_RrcCellSetupCnf, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_RrcCellDeletionCnf, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_RlcMacPhySetupCnf, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_RlcMacPhyReconfCnf, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_RlcMacPhyReleaseCnf, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_RlcMacPhyHOSetupCnf, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_RlcMacReEstablishmentCnf, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_MacSRInd, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_RLFailureInd, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_MacTMDataInd, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_RlcStatusInd, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_DrvInitCompleteInd, Consumer::DrvInit, "MMR2OAM_DrvInitCompleteInd_SIG", FAPI_TTI_START},
    {SIG_MacLongDrxExpireInd, Consumer::RrcLower, nullptr, FAPI_TTI_START},
    {SIG_SnifferResponse, Consumer::Sniffer, "MMR2OAM_SnifferResponse_SIG", FAPI_TTI_START},
    {SIG_FapiTtiStart, Consumer::Fapi, nullptr, FAPI_TTI_START},
    {SIG_FapiTtiEnd, Consumer::Fapi, nullptr, FAPI_TTI_END},
    {SIG_FapiScheduler, Consumer::Fapi, nullptr, FAPI_SCHEDULER},
    {SIG_Ignored7600, Consumer::Ignore, nullptr, FAPI_TTI_START},
};

template <std::size_t N>
const Route* findRoute(const Route (&table)[N], std::uint16_t sigId) {
  for (const Route& r : table) {
    if (r.sigId == sigId) return &r;
  }
  return nullptr;
}

// Logs a signal no consumer takes, with the body shown as text up to its first zero byte,
// never past its length, control characters escaped (the bytes are the peer's).
void logUnknown(const char* side, std::uint16_t sigId, std::uint16_t len, const unsigned char* body) {
  if (!LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_ERROR)) return;
  char text[Ring::kSlotPayloadBytes + 1];
  std::size_t n = strnlen(reinterpret_cast<const char*>(body), std::min<std::size_t>(len, sizeof text - 1));
  std::memcpy(text, body, n);
  text[n] = '\0';
  char shown[1024];
  LoggingUtils::escapeControlCharacters(text, shown, sizeof shown);
  ENB_LOG_ERROR(kLog, "Signal received %s:  0x%x <%s>", side, static_cast<unsigned>(sigId), shown);
}

// Hands one complete message to its consumer. `side` is "C1_C0" or "C2_C0".
void dispatch(const Route* route, const char* side, std::uint16_t sigId, std::uint16_t len, const unsigned char* body) {
  if (route == nullptr) {
    shmLinkCounters().unknownSignal.fetch_add(1, std::memory_order_relaxed);
    logUnknown(side, sigId, len, body);
    return;
  }
  if (route->consumer == Consumer::Fapi) {
    LinkFapiInterface::get().getBase()->fapiLoggingEvent(route->fapi);
    return;
  }
  if (route->consumer == Consumer::Ignore) return;
  if (route->consumer == Consumer::Warn) {
    ENB_LOG_WARN(kLog, "PdcpStatusErrorInd received C1_C0: (0x%x),ignore it to allow handover to work",
                 static_cast<unsigned>(sigId));
    return;
  }
  if (route->name != nullptr) {
    ENB_LOG_DEBUG(kLog, "Signal received %s:  %s(0x%x)", side, route->name, static_cast<unsigned>(sigId));
  } else {
    ENB_LOG_DEBUG(kLog, "Signal received %s: (0x%x)", side, static_cast<unsigned>(sigId));
  }
  auto* relay = LinkRelayLowerInterface::get().getBase();
  auto* stackManager = LinkStackManagerInterface::get().getBase();
  switch (route->consumer) {
    case Consumer::RrcLower:
      (void)LinkRrcLowerInterface::get().getBase()->shmDataInd(GBL::ChannelId_stacksCommon, sigId, len, body);
      break;
    case Consumer::GtpSetup: (void)relay->gtpSetupCnf(GBL::ChannelId_stacksCommon, len, body); break;
    case Consumer::GtpDataFwd: (void)relay->gtpDataFwdCnf(GBL::ChannelId_stacksCommon, len, body); break;
    case Consumer::GtpRelease: (void)relay->gtpReleaseCnf(GBL::ChannelId_stacksCommon, len, body); break;
    case Consumer::StatusCnf: (void)stackManager->statusCnf(GBL::ChannelId_stacksCommon, len, body); break;
    case Consumer::DrvInit: (void)stackManager->drvInitCompleteInd(GBL::ChannelId_stacksCommon, len, body); break;
    case Consumer::Sniffer: (void)stackManager->snifferRsp(GBL::ChannelId_stacksCommon, len, body); break;
    default: break;
  }
}

// Reassembly state of the user-plane router; only the receiver thread touches it.
unsigned char core1MsgBuff[kReassemblyBytes];
std::uint32_t core1MsgLen = 0;
bool core1Discarding = false;        // dropping the rest of a message that was refused
std::uint16_t core1DiscardSignal = 0;  // its signal: a chunk of another one starts a new message

void core1Clear() {
  std::memset(core1MsgBuff, 0, core1MsgLen);
  core1MsgLen = 0;
}

// Refuses the message in progress; a chunk of the full size (or more) means more chunks of
// it follow, and they are dropped up to its last one.
void core1Refuse(std::uint16_t sigId, std::uint32_t chunkLen) {
  shmLinkCounters().reassemblyDropped.fetch_add(1, std::memory_order_relaxed);
  core1Clear();
  core1Discarding = chunkLen >= kChunkLimit;
  core1DiscardSignal = sigId;
}

}  // namespace

void shmMgrCore1RouterReset() {
  std::memset(core1MsgBuff, 0, sizeof core1MsgBuff);
  core1MsgLen = 0;
  core1Discarding = false;
}

void shmMgrCore1RouterRefused(unsigned char* shmBuff) {
  const std::uint32_t chunkLen = Ring::slotLength(shmBuff);
  ENB_LOG_ERROR(kLog, "C1_C0: chunk of %u bytes of signal 0x%x exceeds the slot, message dropped", chunkLen,
                static_cast<unsigned>(Ring::slotSignal(shmBuff)));
  core1Refuse(Ring::slotSignal(shmBuff), chunkLen);
}

void shmMgrCore1Router(unsigned char* shmBuff) {
  ENB_LOG_ENTER(kLog, "shmBuff = %p", static_cast<void*>(shmBuff));
  const std::uint16_t sigId = Ring::slotSignal(shmBuff);
  const std::uint32_t chunkLen = Ring::slotLength(shmBuff);
  if (chunkLen > kChunkLimit) {
    shmMgrCore1RouterRefused(shmBuff);
  } else if (core1Discarding && sigId == core1DiscardSignal) {
    core1Discarding = chunkLen >= kChunkLimit;
  } else if (core1MsgLen + chunkLen > kReassemblyBytes) {
    ENB_LOG_ERROR(kLog, "C1_C0: message 0x%x exceeds %u bytes, dropped", static_cast<unsigned>(sigId), kReassemblyBytes);
    core1Refuse(sigId, chunkLen);
  } else {
    core1Discarding = false;
    std::memcpy(core1MsgBuff + core1MsgLen, Ring::slotPayload(shmBuff), chunkLen);
    core1MsgLen += chunkLen;
    if (chunkLen >= kChunkLimit) {
      ENB_LOG_DEBUG(kLog, "C1_C0: Got partial message (0x%x)", static_cast<unsigned>(sigId));
    } else {
      ENB_LOG_DEBUG(kLog, "C1_C0: Got message (0x%x)", static_cast<unsigned>(sigId));
      LinkTraceInterface::get().getBase()->wtrace(sigId, core1MsgBuff, core1MsgLen);
      dispatch(findRoute(kCore1Routes, sigId), "C1_C0", sigId, static_cast<std::uint16_t>(core1MsgLen), core1MsgBuff);
      core1Clear();
    }
  }
  ENB_LOG_EXIT(kLog, "void");
}

void shmMgrCore2Router(unsigned char* shmBuff) {
  ENB_LOG_ENTER(kLog, "shmBuff = %p", static_cast<void*>(shmBuff));
  const std::uint16_t sigId = Ring::slotSignal(shmBuff);
  const std::uint16_t len = Ring::slotLength(shmBuff);
  const unsigned char* payload = Ring::slotPayload(shmBuff);
  const Route* route = findRoute(kCore2Routes, sigId);
  if (len > Ring::kSlotPayloadBytes) {
    shmLinkCounters().badSlotLength.fetch_add(1, std::memory_order_relaxed);
    ENB_LOG_ERROR(kLog, "C2_C0: length %u of signal 0x%x exceeds the slot, dropped", static_cast<unsigned>(len),
                  static_cast<unsigned>(sigId));
  } else {
    if (route == nullptr || route->consumer != Consumer::Fapi) {
      ENB_LOG_DEBUG(kLog, "C2_C0: Got message (0x%x)", static_cast<unsigned>(sigId));
      LinkTraceInterface::get().getBase()->wtrace(sigId, payload, len);
    }
    dispatch(route, "C2_C0", sigId, len, payload);
  }
  ENB_LOG_EXIT(kLog, "void");
}

}  // namespace Cavium
