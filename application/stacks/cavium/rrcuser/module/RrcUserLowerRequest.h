#pragma once
// The skeleton of every local lower-layer request of one UE (log, compose, check against one
// ring slot, send, log) and its descriptor {name, composition, send operation, error texts}.
// Each request is one descriptor; the operation is `packAndSend(descriptor, channel, record)`.
// Shared inside the RRC user module; any thread (everything lives in the call).

#include <cstdint>
#include <type_traits>

#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeStates.h"
#include "application/stacks/cavium/stackconfigcontrol/StackConfigControlLower.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {

using LowerSend = GBL::CmnResult (Cavium::ShmMgrBase::*)(GBL::ChannelId_e, unsigned short, void*);

// What the request's notice line names: "%s: crnti = %u, ueIdx = %u", "%s: ueIdx = %u", or
// no notice line at all.
enum class Notice : std::uint8_t { CrntiAndUe, Ue, None };

// The confirm that answers a request the cell could not carry out (failure), so that the
// controller does not wait for a step that never comes: one naming the C-RNTI and the UE, or
// the UE only; none for a request without a confirm of its own.
using StackCfgLower = StackConfigControl::StackConfigControlLowerBase;
using CrntiConfirm = GBL::CmnResult (StackCfgLower::*)(GBL::ChannelId_e, const GBL::StackRrcUser_crntiStepCnf&);
using UeConfirm = GBL::CmnResult (StackCfgLower::*)(GBL::ChannelId_e, const GBL::StackRrcUser_ueStepCnf&);

template <class Record>
struct LowerRequest {
  const char* name;        // the operation, in the entry line
  std::uint16_t (*pack)(unsigned char* buffer, const Record& record);
  LowerSend send;
  const char* packFailed;  // error line when nothing could be composed
  const char* sendFailed;  // error line when the ring refused it
  Notice notice = Notice::CrntiAndUe;
  bool secret = false;     // the composition holds key material: the buffer is wiped after the send
  bool failureShowsLength = false;  // the pack error line ends " (len=%u)" with the composed length
  CrntiConfirm crntiConfirm = nullptr;  // the failure confirm (at most one of the two)
  UeConfirm ueConfirm = nullptr;
  // A reconfiguration or hand-in set-up the UE's context remembers: the same composition
  // again, with no other of its kind between, is the same request come twice (a broker that
  // delivered it again): answered as the first was, not sent again (takeReconfiguration).
  ReconfKind repeat = ReconfKind::None;
};

// Overwrites `size` bytes at `at` with zeros in a way the compiler keeps (key material).
void wipeSecret(void* at, std::size_t size);
// A 64-bit fingerprint of a composed request (FNV-1a over its bytes).
std::uint64_t requestFingerprint(const unsigned char* bytes, std::size_t length);
// The fingerprint of a composed request and the C-RNTI it names (0 for none): two requests that
// compose the same for two UEs (a hand-in's PDCP set-up carries its C-RNTI outside the record
// upcore gets) are two requests.
std::uint64_t requestFingerprint(const unsigned char* bytes, std::size_t length, std::uint16_t crnti);

namespace detail {
template <class R, class = void>
struct HasCrnti : std::false_type {};
template <class R>
struct HasCrnti<R, std::void_t<decltype(std::declval<R const&>().crnti)>> : std::true_type {};
template <class R, class = void>
struct HasNewCrnti : std::false_type {};
template <class R>
struct HasNewCrnti<R, std::void_t<decltype(std::declval<R const&>().newCrnti)>> : std::true_type {};
}  // namespace detail

// The C-RNTI the notice line shows: the record's (new) C-RNTI, 0 for a request naming the UE alone.
template <class Record>
std::uint16_t crntiOf(const Record& r) {
  if constexpr (detail::HasNewCrnti<Record>::value) {
    return r.newCrnti;
  } else if constexpr (detail::HasCrnti<Record>::value) {
    return r.crnti;
  } else {
    return 0;
  }
}

// The request's confirm with `result`, when it has one (a publication that fails is an error
// line); a confirm naming a C-RNTI names `crnti`.
template <class Record>
void confirmWith(const LowerRequest<Record>& request, const Record& record, GBL::CmnResult result, std::uint16_t crnti) {
  StackCfgLower* lower = StackConfigControl::StackConfigControlLowerInterface::get().getBase();
  GBL::CmnResult published = GBL::RESULT_SUCCESS;
  if (request.crntiConfirm != nullptr) {
    const GBL::StackRrcUser_crntiStepCnf cnf{crnti, record.ueIdx, result};
    published = (lower->*request.crntiConfirm)(GBL::ChannelId_stacksRrc, cnf);
  }
  if (request.ueConfirm != nullptr) {
    const GBL::StackRrcUser_ueStepCnf cnf{record.ueIdx, result};
    published = (lower->*request.ueConfirm)(GBL::ChannelId_stacksRrc, cnf);
  }
  if (published != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(request.name, LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "the %s confirm of %s could not be published", result == GBL::RESULT_SUCCESS ? "success" : "failure",
               request.name);
  }
}
// The failure confirm names the request's C-RNTI (0 for a request that names none).
template <class Record>
void confirmFailure(const LowerRequest<Record>& request, const Record& record) {
  confirmWith(request, record, GBL::RESULT_FAILURE, crntiOf(record));
}

// The operation's entry trace and its notice of the request (every line names `request.name`).
template <class Record>
void traceRequestEntry(const LowerRequest<Record>& request, GBL::ChannelId_e from, const Record& record) {
  constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
  const char* const op = request.name;
  ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "fromChannelId = %u, %s = %p",
             static_cast<unsigned>(from), request.name, static_cast<const void*>(&record));
  const char* const channel = LoggingUtils::LoggingUtilsInterface::get().getBase()->channelIdToString(from);
  if (request.notice == Notice::CrntiAndUe) {
    ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_HLD_MSG, "%s: crnti = %u, ueIdx = %u", channel,
               crntiOf(record), static_cast<unsigned>(record.ueIdx));
  } else if (request.notice == Notice::Ue) {
    ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_HLD_MSG, "%s: ueIdx = %u", channel,
               static_cast<unsigned>(record.ueIdx));
  }
}

template <class Record>
GBL::CmnResult traceRequestExit(const LowerRequest<Record>& request, GBL::CmnResult result) {
  ENB_LOG_AS(request.name, LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "result = %u",
             static_cast<unsigned>(result));
  return result;
}

// A request that came again (`repeat` is not New) is answered as the first was: its line, and
// the first's confirm at once when it came (else that confirm answers it when it comes).
// Carried out a second time, upcore would answer a reconfiguration "Already Allocated" (a
// failure) for a bearer it has, and a hand-in set-up would be refused onto the hand-in it set
// up: the controller would take a working UE's step for failed.
template <class Record>
void answerAsTheFirst(const LowerRequest<Record>& request, const Record& record, ReconfRepeat repeat,
                      const ReconfAnswer& first) {
  const bool pending = repeat == ReconfRepeat::AnswerPending;
  const bool handIn = request.repeat == ReconfKind::HandInLowerLayers || request.repeat == ReconfKind::HandInPdcp;
  ENB_LOG_AS(request.name, LoggingUtils::LOG_STCK_RRC, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
             "%s: UE %u: the same %s came again, with none between: answered as the first %s, not carried out twice",
             request.name, static_cast<unsigned>(record.ueIdx),
             handIn ? "handover set-up" : request.repeat == ReconfKind::PdcpSetup ? "set-up" : "reconfiguration",
             pending ? "will be" : "was");
  if (!pending) confirmWith(request, record, first.succeeded ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE, first.crnti);
}

// Composes and sends one request into a cleared buffer, after the operation's entry trace and
// notice (traceRequestEntry), and writes its exit. A composition of 0 bytes or beyond one ring
// slot is refused: nothing is sent, and the request's failure confirm answers it. Every line is
// the operation's: it names `request.name`.
template <class Record>
GBL::CmnResult composeAndSend(const LowerRequest<Record>& request, const Record& record) {
  constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
  const char* const op = request.name;
  // Cleared first: the entry packers leave bytes they do not own (13-23 of a PDCP entry) as
  // they are, and the far side must read zeros there, not what was on this stack.
  unsigned char buffer[kRequestBytes] = {};
  const std::uint16_t length = request.pack(buffer, record);
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  const std::uint64_t fingerprint =
      request.repeat == ReconfKind::None ? 0 : requestFingerprint(buffer, length, crntiOf(record));
  ReconfAnswer first;
  const ReconfRepeat repeat = length != 0 && length <= kRingSlotBytes
                                  ? takeReconfiguration(record.ueIdx, request.repeat, fingerprint, first)
                                  : ReconfRepeat::New;
  if (repeat != ReconfRepeat::New) {
    answerAsTheFirst(request, record, repeat, first);
    if (request.secret) wipeSecret(buffer, sizeof buffer);
    return traceRequestExit(request, GBL::RESULT_SUCCESS);
  }
  if (length == 0 || length > kRingSlotBytes) {
    if (request.failureShowsLength) {
      ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s (len=%u)", request.packFailed, length);
    } else {
      ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", request.packFailed);
    }
  } else if ((Cavium::ShmMgrInterface::get().getBase()->*request.send)(GBL::ChannelId_stacksRrc, length, buffer) !=
             GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", request.sendFailed);
  } else {
    result = GBL::RESULT_SUCCESS;
  }
  if (request.secret) wipeSecret(buffer, sizeof buffer);
  if (result != GBL::RESULT_SUCCESS) {
    if (request.repeat != ReconfKind::None) forgetReconfiguration(record.ueIdx, request.repeat, fingerprint);
    confirmFailure(request, record);
  }
  return traceRequestExit(request, result);
}

// For a hand-in set-up whose part the UE handed in onto its index has already: true when the
// request is the set-up that part took, composed the same, delivered again; it is then answered
// as the first was (answerAsTheFirst) and not sent. False (nothing changed) for any other; the
// caller's admission refuses it onto the hand-in.
template <class Record>
bool answeredAsTheFirst(const LowerRequest<Record>& request, const Record& record) {
  unsigned char buffer[kRequestBytes] = {};
  const std::uint16_t length = request.pack(buffer, record);
  ReconfAnswer first;
  const ReconfRepeat repeat =
      length != 0 && length <= kRingSlotBytes
          ? repeatOfLastTaken(record.ueIdx, request.repeat, requestFingerprint(buffer, length, crntiOf(record)), first)
          : ReconfRepeat::New;
  if (request.secret) wipeSecret(buffer, sizeof buffer);
  if (repeat == ReconfRepeat::New) return false;
  answerAsTheFirst(request, record, repeat, first);
  return true;
}

// The operation of a request the index's state admits (RrcUserUeStates.h): its entry and
// notice, the table's verdict for `kind` (`crnti`: what the request names, 0 for none), then
// composeAndSend. Refused, nothing is sent and the request's failure confirm answers it; the
// result is `refusedResult` (a request without a confirm gives RESULT_SUCCESS, its line its
// answer, so that the broker frame adds no warning of its own).
template <class Record>
GBL::CmnResult admitAndSendUe(const LowerRequest<Record>& request, UeRequest kind, GBL::ChannelId_e from,
                              const Record& record, std::uint16_t crnti,
                              GBL::CmnResult refusedResult = GBL::RESULT_FAILURE) {
  traceRequestEntry(request, from, record);
  if (admitUeRequest(request.name, kind, record.ueIdx, crnti) == Verdict::Refused) {
    confirmFailure(request, record);
    return traceRequestExit(request, refusedResult);
  }
  return composeAndSend(request, record);
}

// The operation of one request: its entry and notice, then composeAndSend.
template <class Record>
GBL::CmnResult packAndSend(const LowerRequest<Record>& request, GBL::ChannelId_e from, const Record& record) {
  traceRequestEntry(request, from, record);
  return composeAndSend(request, record);
}

}  // namespace StackRrcUser

// Defines the local operation `op` as its descriptor's request on the skeleton.
#define RRCUSER_DEFINE_REQUEST(op, Record, descriptor)                                           \
  GBL::CmnResult StackRrcUserLocalProd::op(GBL::ChannelId_e from, const GBL::Record& record) { \
    return packAndSend(descriptor, from, record);                                               \
  }
