#include "application/stacks/cavium/cavium/stacklink/ShmRouters.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/cavium/stacklink/ShmRing.h"
#include "application/stacks/cavium/cavium/stacklink/SignalIndex.h"
#include "application/stacks/cavium/cavium/stacklink/StackLinkTypes.h"
#include "framework/common/LoggingUtils.h"

namespace Cavium {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
constexpr std::uint32_t kChunkLimit = Ring::kSlotPayloadBytes;  // a shorter chunk ends a message
constexpr std::uint32_t kReassemblyBytes = 8192;

// The routers' table is the signal list itself (StackSignals.def): a row is found for a
// received signal when the list has it coming in on that ring with a consumer. Its
// consumer indexes kHandlers below.
using Route = StackSignalRow;
using Consumer = SignalConsumer;

// The index's variants: 0 the user-plane core's ring (core 1), 1 the layer-2 ring (core 2).
constexpr std::size_t kCore1 = 0;
constexpr std::size_t kCore2 = 1;
constexpr bool receivedOn(const Route& row, std::size_t ring) {
  return row.consumer != Consumer::None &&
         row.direction == (ring == kCore1 ? SignalDirection::FROM_UP : SignalDirection::FROM_L2);
}

// Every received signal is found in the list by a two-load index, one variant per ring.
constexpr auto kRouteIndex = SignalIndex<signalPages(kStackSignals), 2>::of(kStackSignals, receivedOn);
constexpr bool indexFindsEveryRoute() {
  for (const Route& row : kStackSignals) {
    for (std::size_t ring : {kCore1, kCore2}) {
      if (kRouteIndex.find(kStackSignals, row.sigId, ring) != (receivedOn(row, ring) ? &row : nullptr)) return false;
    }
  }
  return true;
}
static_assert(indexFindsEveryRoute());

// FAPI capture events are not traced; they, the warned and the ignored signals have no
// arrival line (the consumers from FapiTtiStart on).
constexpr bool isFapi(Consumer c) {
  return static_cast<unsigned>(c) - static_cast<unsigned>(Consumer::FapiTtiStart) <= 2u;
}
static_assert(static_cast<int>(Consumer::FapiScheduler) - static_cast<int>(Consumer::FapiTtiStart) == 2);
constexpr bool hasArrivalLine(Consumer c) { return c < Consumer::FapiTtiStart; }

// The ring a message came from, as its lines show it: the side ("C1_C0", "C2_C0") and the
// router that serves the ring, under whose name the shared steps below write their lines.
struct Side {
  const char* text;
  const char* router;
};
constexpr Side kCore1Side{"C1_C0", "shmMgrCore1Router"};
constexpr Side kCore2Side{"C2_C0", "shmMgrCore2Router"};

// Logs a signal no consumer takes, with the body shown as text up to its first zero byte,
// never past its length, control characters escaped (the bytes are the peer's).
void logUnknown(const Side& side, std::uint16_t sigId, std::uint16_t len, const unsigned char* body) {
  if (!LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_ERROR)) return;
  char text[Ring::kSlotPayloadBytes + 1];
  std::size_t n = strnlen(reinterpret_cast<const char*>(body), std::min<std::size_t>(len, sizeof text - 1));
  std::memcpy(text, body, n);
  text[n] = '\0';
  char shown[1024];
  LoggingUtils::escapeControlCharacters(text, shown, sizeof shown);
  ENB_LOG_AS(side.router, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Signal received %s:  0x%x <%s>",
             side.text, static_cast<unsigned>(sigId), shown);
}

// Counts and logs a signal no row of the ring's table names; kept out of the routers' way.
[[gnu::cold, gnu::noinline]] void refuseUnknown(const Side& side, std::uint16_t sigId, std::uint16_t len,
                                                const unsigned char* body) {
  shmLinkCounters().unknownSignal.fetch_add(1, std::memory_order_relaxed);
  logUnknown(side, sigId, len, body);
}

// Counts and logs a layer-2 slot whose length field exceeds the slot; nothing of it is read.
[[gnu::cold, gnu::noinline]] void refuseCore2Length(std::uint16_t sigId, std::uint16_t len) {
  shmLinkCounters().badSlotLength.fetch_add(1, std::memory_order_relaxed);
  ENB_LOG_AS("shmMgrCore2Router", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
             "C2_C0: length %u of signal 0x%x exceeds the slot, dropped", static_cast<unsigned>(len),
             static_cast<unsigned>(sigId));
}

// The facades the routers call, looked up once when the program starts: the routers run only
// once the link is up, after every static initialiser, and a signal then pays one load per
// facade instead of get()'s first-use check (whose set-up code would also make every
// consumer call save and restore registers).
struct RouterFacades {
  LinkRrcLowerInterface* rrcLower;
  LinkRelayLowerInterface* relay;
  LinkStackManagerInterface* stackManager;
  LinkFapiInterface* fapi;
  LinkTraceInterface* trace;
};
const RouterFacades facades{&LinkRrcLowerInterface::get(), &LinkRelayLowerInterface::get(),
                            &LinkStackManagerInterface::get(), &LinkFapiInterface::get(), &LinkTraceInterface::get()};

// The consumers' calls, one per Consumer value in its order; each runs to completion on the
// receiver thread. The sender channel is always ChannelId_stacksCommon.
using Handler = void (*)(const Route& route, std::uint16_t sigId, std::uint16_t len, const unsigned char* body);
constexpr GBL::ChannelId_e kFrom = GBL::ChannelId_stacksCommon;

void toRrcLower(const Route&, std::uint16_t sigId, std::uint16_t len, const unsigned char* body) {
  (void)facades.rrcLower->getBase()->shmDataInd(kFrom, sigId, len, body);
}
// A confirm for the relay or the stack manager: operation `op` of the implementation behind
// the facade `facade` names.
template <auto facade, auto op>
void toConfirm(const Route&, std::uint16_t, std::uint16_t len, const unsigned char* body) {
  (void)((facades.*facade)->getBase()->*op)(kFrom, len, body);
}
template <FapiEvent event>
void toFapi(const Route&, std::uint16_t, std::uint16_t, const unsigned char*) {
  facades.fapi->getBase()->fapiLoggingEvent(event);
}
void warnStatusError(const Route&, std::uint16_t sigId, std::uint16_t, const unsigned char*) {
  ENB_LOG_AS(kCore1Side.router, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
             "PdcpStatusErrorInd received C1_C0: (0x%x),ignore it to allow handover to work",
             static_cast<unsigned>(sigId));
}
void ignore(const Route&, std::uint16_t, std::uint16_t, const unsigned char*) {}

constexpr auto kRelay = &RouterFacades::relay;
constexpr auto kStackManager = &RouterFacades::stackManager;
// Indexed by consumer: each row names the consumer it serves, and the build checks that the
// rows follow the consumers' order, so a consumer added or moved cannot take another's call.
struct HandlerRow {
  Consumer consumer;
  Handler handler;
};
constexpr HandlerRow kHandlers[] = {
    {Consumer::RrcLower, toRrcLower},
    {Consumer::GtpSetup, toConfirm<kRelay, &LinkRelayLowerBase::gtpSetupCnf>},
    {Consumer::GtpDataFwd, toConfirm<kRelay, &LinkRelayLowerBase::gtpDataFwdCnf>},
    {Consumer::GtpRelease, toConfirm<kRelay, &LinkRelayLowerBase::gtpReleaseCnf>},
    {Consumer::StatusCnf, toConfirm<kStackManager, &LinkStackManagerBase::statusCnf>},
    {Consumer::DrvInit, toConfirm<kStackManager, &LinkStackManagerBase::drvInitCompleteInd>},
    {Consumer::Sniffer, toConfirm<kStackManager, &LinkStackManagerBase::snifferRsp>},
    {Consumer::FapiTtiStart, toFapi<FAPI_TTI_START>},
    {Consumer::FapiTtiEnd, toFapi<FAPI_TTI_END>},
    {Consumer::FapiScheduler, toFapi<FAPI_SCHEDULER>},
    {Consumer::Warn, warnStatusError},
    {Consumer::Ignore, ignore},
};
static_assert(rowsInConsumerOrder(kHandlers, Consumer::Ignore), "one handler per consumer, in the consumers' order");

// The arrival line of a signal for a consumer (FAPI events, status errors and ignored signals
// have none). Written only with the link's debug lines on.
void logArrival(const Route& route, const Side& side, std::uint16_t sigId) {
  if (!hasArrivalLine(route.consumer)) return;
  if (route.arrival != nullptr) {
    ENB_LOG_AS(side.router, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "Signal received %s:  %s(0x%x)",
               side.text, route.arrival, static_cast<unsigned>(sigId));
  } else {
    ENB_LOG_AS(side.router, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "Signal received %s: (0x%x)",
               side.text, static_cast<unsigned>(sigId));
  }
}

// Hands one complete message to its consumer: one call through the handler table.
// `side` is the ring's (its lines are its router's). kDebug: the link's debug lines are on (the caller checked).
template <bool kDebug>
void dispatch(const Route* route, const Side& side, std::uint16_t sigId, std::uint16_t len, const unsigned char* body) {
  if (route == nullptr) {
    refuseUnknown(side, sigId, len, body);
    return;
  }
  if constexpr (kDebug) logArrival(*route, side, sigId);
  kHandlers[static_cast<std::size_t>(route->consumer)].handler(*route, sigId, len, body);
}

// Mirrors the message to the installed trace hook, then dispatches it. Out of line, so that the
// path without a hook makes no call before the consumer's and keeps no registers for one.
template <bool kDebug>
[[gnu::noinline]] void traceThenDispatch(const Route* route, const Side& side, std::uint16_t sigId, std::uint16_t len,
                                         const unsigned char* body) {
  facades.trace->getBase()->wtrace(sigId, body, len);
  dispatch<kDebug>(route, side, sigId, len, body);
}

// Each router is compiled twice: with its debug lines, chosen when the link's debug lines are
// on, and without them (in service). One level check per slot chooses; the path without
// lines asks no level and keeps no state for them. The lines are the public router's own.
#define ROUTER_DEBUG(router, marker, ...) \
  ENB_LOG_AS(router, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::marker, __VA_ARGS__)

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

template <bool kDebug>
[[gnu::noinline]] void routeCore1(unsigned char* shmBuff) {
  if constexpr (kDebug) ROUTER_DEBUG("shmMgrCore1Router", MARK_ENTER, "shmBuff = %p", static_cast<void*>(shmBuff));
  const std::uint16_t sigId = Ring::slotSignal(shmBuff);
  const std::uint32_t chunkLen = Ring::slotLength(shmBuff);
  if (chunkLen > kChunkLimit) {
    shmMgrCore1RouterRefused(shmBuff);
  } else if (core1Discarding && sigId == core1DiscardSignal) {
    core1Discarding = chunkLen >= kChunkLimit;
  } else if (core1MsgLen + chunkLen > kReassemblyBytes) {
    ENB_LOG_AS("shmMgrCore1Router", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "C1_C0: message 0x%x exceeds %u bytes, dropped", static_cast<unsigned>(sigId), kReassemblyBytes);
    core1Refuse(sigId, chunkLen);
  } else {
    core1Discarding = false;
    std::memcpy(core1MsgBuff + core1MsgLen, Ring::slotPayload(shmBuff), chunkLen);
    core1MsgLen += chunkLen;
    if (chunkLen >= kChunkLimit) {
      if constexpr (kDebug) {
        ROUTER_DEBUG("shmMgrCore1Router", MARK_NONE, "C1_C0: Got partial message (0x%x)", static_cast<unsigned>(sigId));
      }
    } else {
      if constexpr (kDebug) {
        ROUTER_DEBUG("shmMgrCore1Router", MARK_NONE, "C1_C0: Got message (0x%x)", static_cast<unsigned>(sigId));
      }
      traceLinkMessage(sigId, core1MsgBuff, core1MsgLen, *facades.trace);
      dispatch<kDebug>(kRouteIndex.find(kStackSignals, sigId, kCore1), kCore1Side, sigId,
                       static_cast<std::uint16_t>(core1MsgLen), core1MsgBuff);
      core1Clear();
    }
  }
  if constexpr (kDebug) ROUTER_DEBUG("shmMgrCore1Router", MARK_EXIT, "void");
}

template <bool kDebug>
[[gnu::noinline]] void routeCore2(unsigned char* shmBuff) {
  if constexpr (kDebug) ROUTER_DEBUG("shmMgrCore2Router", MARK_ENTER, "shmBuff = %p", static_cast<void*>(shmBuff));
  const std::uint16_t sigId = Ring::slotSignal(shmBuff);
  const std::uint16_t len = Ring::slotLength(shmBuff);
  if (len > Ring::kSlotPayloadBytes) {
    refuseCore2Length(sigId, len);
  } else {
    const unsigned char* payload = Ring::slotPayload(shmBuff);
    const Route* route = kRouteIndex.find(kStackSignals, sigId, kCore2);
    const bool traced = route == nullptr || !isFapi(route->consumer);  // FAPI events are not
    if constexpr (kDebug) {
      if (traced) ROUTER_DEBUG("shmMgrCore2Router", MARK_NONE, "C2_C0: Got message (0x%x)", static_cast<unsigned>(sigId));
    }
    if (traced && traceHookInstalled(*facades.trace)) {
      traceThenDispatch<kDebug>(route, kCore2Side, sigId, len, payload);
    } else {
      dispatch<kDebug>(route, kCore2Side, sigId, len, payload);  // the usual path ends in the consumer's call
    }
  }
  if constexpr (kDebug) ROUTER_DEBUG("shmMgrCore2Router", MARK_EXIT, "void");
}

#undef ROUTER_DEBUG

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
  if (LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_DEBUG)) {
    routeCore1<true>(shmBuff);
  } else {
    routeCore1<false>(shmBuff);
  }
}

void shmMgrCore2Router(unsigned char* shmBuff) {
  if (LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_DEBUG)) {
    routeCore2<true>(shmBuff);
  } else {
    routeCore2<false>(shmBuff);
  }
}

}  // namespace Cavium
