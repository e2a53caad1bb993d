// Channel 14 and the dispatch of stack signals: one table {signal, name, minimum length,
// handler}, the RRC_DISPATCH rows of the signal list (StackSignals.def). The minimum is what
// the handler reads, so a short or lying payload never reaches it.

#include <atomic>
#include <iterator>

#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserCapability.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserHandoverFillers.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserInternal.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "framework/common/HopProbe.h"
#include "framework/common/LoggingUtils.h"
#include "platform/asn1/generated/RrcReadViews.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

// A channel that starts or stops has no UE in the firmware it speaks for.
void forgetUeContexts() {
  LostUe lost[kUeContextSlots];
  (void)dropAllUeContexts(lost);
}

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
namespace read = asn1::rrc::read;

std::atomic<std::uint64_t> gDelivered{0};
std::atomic<std::uint64_t> gTooShort{0};
std::atomic<std::uint64_t> gUnknown{0};
std::atomic<std::uint64_t> gMalformed{0};

// A handler of one signal: its identifier, the payload and its length (at least the row's minimum).
using Handler = GBL::CmnResult (*)(std::uint16_t sigId, std::uint16_t len, const unsigned char* data);

GBL::CmnResult onCellSetupCnf(std::uint16_t, std::uint16_t len, const unsigned char* data) {
  const SignalHandlerLines lines("rrcCellSetupCnf", len, data);
  ENB_LOG_AS("rrcCellSetupCnf", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "Got rrcCellSetupCnf");
  ENB_LOG_AS("rrcCellSetupCnf", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "pRrcCellSetupCnf = %p",
             static_cast<const void*>(data));
  const GBL::CmnResult status = checkCellSetupCnfResults(data[1], data[2], data[3], data[4]);
  if (CellConfigControl::CellConfigControlLowerInterface::get().getBase()->rrcCellSetupCnf(GBL::ChannelId_stacksRrc, status) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_AS("rrcCellSetupCnf", kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE,
               "CellConfigControlLowerInterface::get().rrcCellSetupCnf failed");
  }
  ENB_LOG_AS("rrcCellSetupCnf", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "void");
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult onCellDeleteCnf(std::uint16_t, std::uint16_t len, const unsigned char* data) {
  const SignalHandlerLines lines("rrcCellDeleteCnf", len, data);
  ENB_LOG_AS("rrcCellDeleteCnf", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "Got rrcCellDeleteCnf");
  ENB_LOG_AS("rrcCellDeleteCnf", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "pRrcCellDeleteCnf = %p",
             static_cast<const void*>(data));
  const GBL::CmnResult status = checkCellSetupCnfResults(data[1], data[2], data[3], data[4]);
  if (CellConfigControl::CellConfigControlLowerInterface::get().getBase()->rrcCellDeleteCnf(GBL::ChannelId_stacksRrc, status) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_AS("rrcCellDeleteCnf", kLog, LoggingUtils::LEVEL_ALERT, LoggingUtils::MARK_NONE,
               "CellConfigControlLowerInterface::get().rrcCellDeleteCnf failed");
  }
  ENB_LOG_AS("rrcCellDeleteCnf", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "void");
  return GBL::RESULT_SUCCESS;
}

// The RRC message carried behind a 5-byte header whose bytes 3-4 give its length L: the
// payload must hold 5 + L bytes.
bool carriedMessage(std::uint16_t len, const unsigned char* data, GBL::Asn1BuffRef& out) {
  const std::uint16_t carried = octeon::loadBe16(data + 3);
  if (5u + carried > len) {
    ENB_LOG_ERROR(kLog, "RRC message length %u beyond the payload of %u bytes, dropped", carried, len);
    ++gMalformed;
    return false;
  }
  out.length = carried;
  out.buff = data + 5;
  return true;
}

// A decoded uplink message whose message choice is not c1 (1), or whose c1 alternative
// `served` says has no procedure, gets its error line under the handler's name; true when
// the c1 alternative is served.
bool servedChoice(const char* function, const asn1::Value* message, const asn1::Value* c1, bool served) {
  const int choice = message != nullptr ? message->choice() : 0;
  if (choice != 1) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Invalid message.choice %u",
               static_cast<unsigned>(choice));
    return false;
  }
  if (!served) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Invalid message.u.c1.choice %u",
               static_cast<unsigned>(c1 != nullptr ? c1->choice() : 0));
  }
  return served;
}

// Uplink CCCH in a MAC transparent-mode data indication: the connection request goes to
// its procedure; the decoded message is released afterwards.
GBL::CmnResult ulCcchMessage(std::uint16_t len, const unsigned char* data) {
  GBL::Asn1BuffRef encoded{};
  if (!carriedMessage(len, data, encoded)) return GBL::RESULT_FAILURE;
  HopProbe::mark(HopProbe::Point::RrcStarted, octeon::loadBe16(data + 1));
  ENB_LOG_AS("macTMDataInd", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE,
             "Got macTMDataInd crnti = %u, len = %u", octeon::loadBe16(data + 1), encoded.length);
  Cavium::UL_CCCH_Message* pdu = nullptr;
  if (Cavium::Asn1UtilsInterface::get().getBase()->rrcMessageDecodeUlCcchPdu(encoded, pdu) != GBL::RESULT_SUCCESS) {
    ++gMalformed;
    ENB_LOG_AS("macTMDataInd", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "rrcMessageDecodeUlCcchPdu failed");
    return GBL::RESULT_FAILURE;
  }
  const Cavium::OwnedPdu<Cavium::UL_CCCH_Message> owned(pdu);
  const read::UL_CCCH_MessageType message = read::UL_CCCH_Message(*pdu).message();
  const read::UL_CCCH_MessageType_c1 c1 = message.c1();
  const bool served = c1.is_rrcConnectionRequest() || c1.is_rrcConnectionReestablishmentRequest();
  if (!servedChoice("macTMDataInd", message.node(), c1.node(), served)) return GBL::RESULT_FAILURE;
  if (c1.is_rrcConnectionReestablishmentRequest()) {
    ENB_LOG_AS("macTMDataInd", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE,
               "Processing rrcConnectionReestablishmentRequest");
    connectionReestablishmentRequest(data, len, c1.rrcConnectionReestablishmentRequest());
  } else {
    ENB_LOG_AS("macTMDataInd", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE,
               "Processing rrcConnectionRequest");
    connectionRequest(data, len, c1.rrcConnectionRequest());
  }
  return GBL::RESULT_SUCCESS;
}
GBL::CmnResult onUlCcch(std::uint16_t, std::uint16_t len, const unsigned char* data) {
  const SignalHandlerLines lines("macTMDataInd", len, data);
  return ulCcchMessage(len, data);
}

// The UE's UL-DCCH messages, by their c1 alternative, and the procedure of each (called with
// the 16-bit UE ID of the indication and the message body): a row hands the message to its
// procedure when the alternative is its own (`Is`), and says so.
using C1 = read::UL_DCCH_MessageType_c1;
using UlDcchProcedure = bool (*)(std::uint16_t ueId, const C1& c1);
template <auto Is, auto Body, auto Procedure>
bool takeUlDcch(std::uint16_t ueId, const C1& c1) {
  if (!(c1.*Is)()) return false;
  ENB_LOG_AS("pdcpDataInd", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "Processing %s",
             c1.node()->choiceName());
  Procedure(ueId, (c1.*Body)());
  return true;
}
const UlDcchProcedure kUlDcchProcedures[] = {
    takeUlDcch<&C1::is_rrcConnectionSetupComplete, &C1::rrcConnectionSetupComplete, connectionSetupComplete>,
    takeUlDcch<&C1::is_rrcConnectionReestablishmentComplete, &C1::rrcConnectionReestablishmentComplete,
               connectionReestablishmentComplete>,
    takeUlDcch<&C1::is_rrcConnectionReconfigurationComplete, &C1::rrcConnectionReconfigurationComplete,
               connectionReconfigurationComplete>,
    takeUlDcch<&C1::is_ulInformationTransfer, &C1::ulInformationTransfer, ulInformationTransfer>,
    takeUlDcch<&C1::is_securityModeComplete, &C1::securityModeComplete, securityModeComplete>,
    takeUlDcch<&C1::is_securityModeFailure, &C1::securityModeFailure, securityModeFailure>,
    takeUlDcch<&C1::is_ueCapabilityInformation, &C1::ueCapabilityInformation, ueCapabilityInformation>,
    takeUlDcch<&C1::is_measurementReport, &C1::measurementReport, measurementReport>,
};

// Uplink DCCH in a PDCP data indication (same framing): the UE's answers go to their
// procedures.
GBL::CmnResult ulDcchMessage(std::uint16_t len, const unsigned char* data) {
  GBL::Asn1BuffRef encoded{};
  if (!carriedMessage(len, data, encoded)) return GBL::RESULT_FAILURE;
  const std::uint16_t ueId = octeon::loadBe16(data);
  ENB_LOG_AS("pdcpDataInd", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE,
             "Got pdcpDataIndMsg ueId = %u, rbId = %u, len = %u", ueId, data[2], encoded.length);
  Cavium::UL_DCCH_Message* pdu = nullptr;
  if (Cavium::Asn1UtilsInterface::get().getBase()->rrcMessageDecodeUlDcchPdu(encoded, pdu) != GBL::RESULT_SUCCESS) {
    ++gMalformed;
    ENB_LOG_AS("pdcpDataInd", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "rrcMessageDecodeUlDcchPdu failed");
    return GBL::RESULT_FAILURE;
  }
  const Cavium::OwnedPdu<Cavium::UL_DCCH_Message> owned(pdu);
  const read::UL_DCCH_MessageType message = read::UL_DCCH_Message(*pdu).message();
  const C1 c1 = message.c1();
  for (const UlDcchProcedure procedure : kUlDcchProcedures) {
    if (procedure(ueId, c1)) return GBL::RESULT_SUCCESS;
  }
  (void)servedChoice("pdcpDataInd", message.node(), c1.node(), false);
  return GBL::RESULT_FAILURE;
}
GBL::CmnResult onUlDcch(std::uint16_t, std::uint16_t len, const unsigned char* data) {
  const SignalHandlerLines lines("pdcpDataInd", len, data);
  return ulDcchMessage(len, data);
}

// Per-UE confirms and indications: relayed by their own table (RrcUserConnection.h).
GBL::CmnResult onUeSignal(std::uint16_t sigId, std::uint16_t len, const unsigned char* data) {
  return lowerLayerSignal(sigId, len, data);
}

// The user-plane core's SN status: its UE index at payload bytes 0-1.
GBL::CmnResult onPdcpDataFwdSnRsp(std::uint16_t, std::uint16_t len, const unsigned char* data) {
  const SignalHandlerLines lines("pdcpDataFwdSnRsp", len, data);
  ENB_LOG_AS("pdcpDataFwdSnRsp", kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "Got pdcpDataFwdSnRsp ueId = %u",
             octeon::loadBe16(data));
  return pdcpDataFwdSnRsp(octeon::loadBe16(data), len, data);
}

struct Route {
  std::uint16_t sigId;
  const char* name;
  std::uint16_t minLength;
  Handler handler;
};

const Route kRoutes[] = {
#define RRC_DISPATCH(name, text, minLength, handler) {Cavium::SIG_##name, text, minLength, handler},
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.def"
};

// The dispatch takes exactly the signals the list gives the RRC user's lower interface.
constexpr std::size_t kRrcLowerSignals = 0
#define STACK_SIGNAL(id, name, direction, consumer, ...) +(Cavium::SignalConsumer::consumer == Cavium::SignalConsumer::RrcLower)
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.def"
    ;
#define RRC_DISPATCH(name, ...)                                                               \
  static_assert(Cavium::findStackSignal(Cavium::SIG_##name)->consumer == Cavium::SignalConsumer::RrcLower, \
                #name ": the dispatch takes only what the routers hand the RRC user");
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.def"
static_assert(std::size(kRoutes) == kRrcLowerSignals, "a dispatch row for every signal the routers hand the RRC user");

const Route* findRoute(std::uint16_t sigId) {
  for (const Route& route : kRoutes) {
    if (route.sigId == sigId) return &route;
  }
  return nullptr;
}

}  // namespace

SignalHandlerLines::SignalHandlerLines(const char* function, std::uint16_t len, const unsigned char* data)
    : trace_(kLog, __FILE__, __LINE__, function, "fromChannelId = %u, len = %u, data = %p",
             static_cast<unsigned>(GBL::ChannelId_stacksCommon), len, static_cast<const void*>(data)) {}

GBL::CmnResult shmDataInd(std::uint16_t sigId, std::uint16_t len, const unsigned char* data) {
  ENB_TRACE_SCOPE(kLog, "sigId = %u, len = %u, data = %p", sigId, len, static_cast<const void*>(data));
  const Route* route = findRoute(sigId);
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (route == nullptr) {
    ++gUnknown;
    ENB_LOG_ERROR(kLog, "Signal received:  0x%x", sigId);
  } else if (len < route->minLength || data == nullptr) {
    ++gTooShort;
    ENB_LOG_ERROR(kLog, "%s: payload of %u bytes, %u needed, dropped", route->name, len, route->minLength);
  } else {
    ++gDelivered;
    ENB_LOG_DEBUG(kLog, "Signal received %s(0x%x)", route->name, sigId);
    result = route->handler(sigId, len, data);
  }
  return result;
}

DispatchCounters dispatchCounters() { return {gDelivered.load(), gTooShort.load(), gUnknown.load(), gMalformed.load()}; }

// The codec's RRC context is made ready before the first signal or cell request needs it.
void stackrrcLowerInit(GBL::ChannelId_e) {
  ENB_TRACE_SCOPE(kLog);
  Cavium::Asn1UtilsInterface::get().getBase()->rrcInit();
  connectEnbKeyCell();
  forgetUeContexts();
}
void stackrrcLowerCleanup(GBL::ChannelId_e) {
  ENB_TRACE_SCOPE(kLog);
  forgetUeContexts();
}

void stackrrcLowerHandler(GBL::Message* message) {
  ENB_TRACE_SCOPE(kLog, "message = %p", static_cast<void*>(message));
  if (message == nullptr) return;
  const auto* signal = static_cast<const StackRrcMessage*>(message);
  ENB_LOG(kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_NONE, "%s: %s, sigId = 0x%04x",
          LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(message->getFromChannelId()),
          "SHM_DATA_IND", signal->sigId());
  (void)shmDataInd(signal->sigId(), signal->length(), signal->data());
  GBL::Message::destroyMessage(message);
}

}  // namespace StackRrcUser
