// The relay's lower interface: upcore's GTP confirms on the ring receiver thread, the table
// moved on, and the completions published to the data session control.

#include "application/dataSessionControl/DscPsRelay.h"
#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "application/stacks/cavium/uplaneuser/UplaneUser.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"

namespace StackUplaneUser {
namespace {

// Each confirm is parsed in place, checked against the tunnel table's bounds, and then applied to
// its UE's entry under the table lock. Bearer slots move first, then one completion is built from
// the result and sent. The entry's pending state is cleared when that send succeeds, so a refused
// completion leaves the UE waiting. A confirm that the entry does not await is first tried as an
// owed answer of an ended record. Start installs an adapter through which the link router reaches
// these handlers, and stop puts the router's default back.
constexpr auto kLog = LoggingUtils::LOG_STCK_UPLN;
// Only the first eight items of a confirm can name a slot.
constexpr unsigned kMatchableItems = 8;

// A confirm read in place: the UE, and the items that lie inside the payload.
struct Confirm {
  unsigned ueIdx = 0;
  unsigned count = 0;        // items inside the payload
  bool truncated = false;    // the header announced more than the payload holds
  const unsigned char* items = nullptr;
  unsigned itemBytes = 0;
  // Offset of the result byte within an item; zero there means success and any other value
  // failure.
  unsigned resultAt = 0;
  GtpLayout layout = GtpLayout::k71xx;

  // There is no range check here, so callers must keep i below count; beyond that the pointer may
  // leave the payload.
  const unsigned char* item(unsigned i) const { return items + i * itemBytes; }
  bool failed(unsigned i) const { return item(i)[resultAt] != 0; }
};

// Reads the header of a confirm of either layout. False, after an error line, when the
// layout is unknown, the payload is shorter than the header or the UE lies outside the
// table: the confirm is dropped.
bool readConfirm(const char* op, const char* name, std::uint16_t length, const unsigned char* data, Confirm& out) {
  if (!psRelayLayout(out.layout)) {
    ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s: no GTP record layout chosen yet, confirm dropped", name);
    return false;
  }
  const bool is73 = out.layout == GtpLayout::k73xx;
  // In 71xx the header is the 16-bit UE index and the item count, and an item is three bytes with
  // its result last. In 73xx the header is one byte longer, and an item is six bytes with a
  // four-byte remote TEID in front of the result.
  const unsigned head = is73 ? 4 : 3;
  out.itemBytes = is73 ? 6 : 3;
  out.resultAt = is73 ? 4 : 2;
  if (data == nullptr || length < head) {
    ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s of %u bytes is shorter than its %u-byte header, dropped", name, length, head);
    return false;
  }
  // All 16 bits are compared with the table size before any narrowing: bytes 01 04 give index 260,
  // which is refused rather than taken as UE 4.
  out.ueIdx = octeon::loadBe16(data);
  if (out.ueIdx >= kPsRelayUes) {
    ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s for UE %u outside the tunnel table, dropped", name, out.ueIdx);
    return false;
  }
  const unsigned announced = data[2];
  // The length check above keeps this subtraction from going below zero. A 71xx confirm of 6 bytes
  // that announces 200 items gives (6 - 3) / 3 = 1, so one item is read and the confirm is marked
  // truncated.
  const unsigned fit = (length - head) / out.itemBytes;
  out.count = announced < fit ? announced : fit;
  out.truncated = announced > fit;
  if (out.truncated) {
    ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s for UE %u announces %u items, %u fit its %u bytes: the rest is not read", name,
                  out.ueIdx, announced, fit, length);
  }
  // Points into the caller's buffer without copying, so the Confirm must not outlive the data
  // passed to the handler.
  out.items = data + head;
  return true;
}

// True when a failed item of the confirm names the slot (71xx by bearer id, 73xx by remote
// TEID). Each failed item is logged once per slot compared with it.
bool namedByFailedItem(Confirm const& c, const char* function, unsigned slot) {
  for (unsigned i = 0; i < c.count; ++i) {
    if (!c.failed(i)) continue;
    // The number logged is the item's position in the confirm, not a bearer id.
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "ERAB %u failed", i);
    if (i >= kMatchableItems) {
      ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Too many ERABs (%u)", i);
      continue;
    }
    bool match = c.layout == GtpLayout::k73xx ? matchRemoteTeId(c.item(i), c.ueIdx, slot)
                                              : matchBearerId(c.item(i), c.ueIdx, slot);
    // The search ends at the first match, so failed items after it are not logged for this slot.
    if (match) return true;
  }
  return false;
}

DataSessionControl::DscPsRelayBase* dsc() { return DataSessionControl::DscPsRelayInterface::get().getBase(); }

// The completion send's outcome; its failure line is written under the confirm operation `op`.
GBL::CmnResult sent(const char* op, GBL::CmnResult rc, const char* failure) {
  // The send has already run as the caller's argument; this logs its outcome and folds any code
  // other than success into RESULT_FAILURE.
  if (rc != GBL::RESULT_SUCCESS) ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", failure);
  return rc == GBL::RESULT_SUCCESS ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

// The exit line of the confirm operation `op`.
GBL::CmnResult exitWith(const char* op, GBL::CmnResult rc) {
  ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "returnCode = %u", static_cast<unsigned>(rc));
  return rc;
}

// A confirm upcore owed for a record of an entry a core's loss ended (psRelayTakeOwedAnswer):
// its completion went out at the loss, so it changes nothing and is not an error.
GBL::CmnResult takenQuietly(const char* op, const char* name, unsigned ueIdx) {
  ENB_LOG_AS(op, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
             "%s for UE %u answers a record that ended with a lost core: taken", name, ueIdx);
  return exitWith(op, GBL::RESULT_SUCCESS);
}

// Two signs are needed. The kind of release stays set when bearers are already freed but their
// completion was refused, and a slot in releasePending still tells of the wait when no kind is
// recorded.
bool awaitsRelease(PsRelayUeEntry const& ue) {
  if (ue.pendingRelease != PsRelayRelease_none) return true;
  for (auto const& slot : ue.bearer) {
    if (slot.bearerState == PsRelayBearer_releasePending) return true;
  }
  return false;
}

// Forwards the link router's calls to the relay's lower interface.
class LinkAdapter final : public Cavium::LinkRelayLowerBase {
 public:
  // The lower interface's base is looked up at each call and not stored, so the adapter follows
  // whichever base is current.
  GBL::CmnResult gtpSetupCnf(GBL::ChannelId_e from, std::uint16_t len, const unsigned char* data) override {
    return PsRelayLowerInterface::get().getBase()->gtpSetupCnf(from, len, data);
  }
  GBL::CmnResult gtpDataFwdCnf(GBL::ChannelId_e from, std::uint16_t len, const unsigned char* data) override {
    return PsRelayLowerInterface::get().getBase()->gtpDataFwdCnf(from, len, data);
  }
  GBL::CmnResult gtpReleaseCnf(GBL::ChannelId_e from, std::uint16_t len, const unsigned char* data) override {
    return PsRelayLowerInterface::get().getBase()->gtpReleaseCnf(from, len, data);
  }
};

// The object is allocated once and never deleted, so the pointer handed to the router stays valid
// even during static destruction at exit.
LinkAdapter& linkAdapter() {
  static LinkAdapter& adapter = *new LinkAdapter;
  return adapter;
}

}  // namespace

GBL::CmnResult PsRelayLowerProd::gtpSetupCnf(GBL::ChannelId_e fromChannelId, std::uint16_t length,
                                             const unsigned char* data) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, len = %u, data = %p", static_cast<unsigned>(fromChannelId), length,
                static_cast<const void*>(data));
  Confirm c;
  if (!readConfirm(__func__, "GtpSetupCnf", length, data, c)) return exitWith(__func__, GBL::RESULT_FAILURE);
  // Held until return, across the send and the recording of the answer, so a request on another
  // thread cannot see slots moved but the UE state not yet updated.
  std::lock_guard<std::mutex> hold(psRelayTableLock());
  PsRelayUeEntry& ue = psRelayUeTable[c.ueIdx];
  // The state is tested first because taking an owed answer uses it up. While a set-up is pending,
  // the confirm belongs to that set-up and the debt stays for a later one.
  if (ue.ueState != PsRelayUe_setupPending && ue.ueState != PsRelayUe_hoSetupPending &&
      psRelayTakeOwedAnswer(c.ueIdx, PsRelayAnswer::kSetup)) {
    return takenQuietly(__func__, "GtpSetupCnf", c.ueIdx);
  }
  GBL::StackPsRelay_tunnelSetupCmpl setup{};
  GBL::StackPsRelay_tunnelHoSetupCmpl ho{};
  setup.ueIdx = ho.ueIdx = static_cast<std::uint8_t>(c.ueIdx);
  // Failure is the starting point; one bearer that comes up is enough to turn the result into
  // success.
  setup.result = ho.result = GBL::RESULT_FAILURE;
  for (unsigned s = 0; s < kPsRelayBearers; ++s) {
    PsRelayBearerEntry& slot = ue.bearer[s];
    if (slot.bearerState != PsRelayBearer_setupPending) continue;
    // Failure must be named: a pending bearer that no failed item matches counts as set up. A
    // confirm with no items therefore activates all pending bearers of the UE.
    if (namedByFailedItem(c, "handle_GtpSetupCnf", s)) {
      slot.bearerState = PsRelayBearer_free;
      continue;
    }
    // The slot becomes active whatever the UE state is. In an unexpected state the handler still
    // ends below with an alert and no completion.
    slot.bearerState = PsRelayBearer_active;
    if (ue.ueState == PsRelayUe_setupPending) {
      setup.s1apResponseList.config[setup.s1apResponseList.numConfigs++] = {slot.bearerId, slot.enbTeId,
                                                                            slot.enbIpAddr.type};
      setup.result = GBL::RESULT_SUCCESS;
    } else if (ue.ueState == PsRelayUe_hoSetupPending) {
      ho.responseList.bearer[ho.responseList.numBearers++] = {slot.bearerId, slot.enbTeId, slot.enbUlFwdTeId,
                                                              slot.enbDlFwdTeId, slot.enbIpAddr.type};
      ho.result = GBL::RESULT_SUCCESS;
    }
  }
  // Items that were not read may have held failures, so the whole result fails, yet the bearers
  // activated above stay in the list. With bearers 5 and 6 pending, 200 items announced and one
  // read that fails 6, the completion says failure and lists 5.
  if (c.truncated) setup.result = ho.result = GBL::RESULT_FAILURE;
  GBL::CmnResult rc;
  if (ue.ueState == PsRelayUe_hoSetupPending) {
    rc = sent(__func__, dsc()->sendTunnelHoSetupComplete(GBL::ChannelId_stackUplane, ho), "sendTunnelHoSetupComplete failed");
    // Called after the send and whatever its outcome, with the table lock held; the completion
    // recorded here is what a repeated set-up is answered with.
    psRelaySetupAnswered(setup.ueIdx, nullptr, &ho);
  } else if (ue.ueState == PsRelayUe_setupPending) {
    rc = sent(__func__, dsc()->sendTunnelSetupComplete(GBL::ChannelId_stackUplane, setup), "sendTunnelSetupComplete failed");
    psRelaySetupAnswered(setup.ueIdx, &setup, nullptr);
  } else {
    ENB_LOG_ALERT(kLog, "Not expecting gtpSetupCnf in this state %u", static_cast<unsigned>(ue.ueState));
    return exitWith(__func__, GBL::RESULT_FAILURE);
  }
  // A completion that was not accepted leaves the UE in its pending state.
  if (rc == GBL::RESULT_SUCCESS) ue.ueState = PsRelayUe_idle;
  return exitWith(__func__, rc);
}

GBL::CmnResult PsRelayLowerProd::gtpDataFwdCnf(GBL::ChannelId_e fromChannelId, std::uint16_t length,
                                               const unsigned char* data) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, len = %u, data = %p", static_cast<unsigned>(fromChannelId), length,
                static_cast<const void*>(data));
  Confirm c;
  if (!readConfirm(__func__, "GtpDataFwdConfigCnf", length, data, c)) return exitWith(__func__, GBL::RESULT_FAILURE);
  std::lock_guard<std::mutex> hold(psRelayTableLock());
  PsRelayUeEntry& ue = psRelayUeTable[c.ueIdx];
  if (ue.ueState != PsRelayUe_dataFwdSetupPending && ue.ueState != PsRelayUe_dataFwdReleasePending &&
      psRelayTakeOwedAnswer(c.ueIdx, PsRelayAnswer::kDataFwd)) {
    return takenQuietly(__func__, "GtpDataFwdConfigCnf", c.ueIdx);
  }
  // Success needs one active bearer that no failed item names, whether or not forwarding was asked
  // for it. With 6 and 7 active and 6 failed, the result is success because of 7; with 6 alone it
  // is failure.
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  for (unsigned s = 0; s < kPsRelayBearers; ++s) {
    PsRelayBearerEntry const& slot = ue.bearer[s];
    if (slot.bearerState != PsRelayBearer_active) continue;
    // A failed forwarding item leaves the bearer's own tunnel as it is: the slot stays.
    if (namedByFailedItem(c, "handle_GtpDataFwdCnf", s)) continue;
    result = GBL::RESULT_SUCCESS;
  }
  if (c.truncated) result = GBL::RESULT_FAILURE;
  const std::uint8_t ueIdx = static_cast<std::uint8_t>(c.ueIdx);
  GBL::CmnResult rc;
  if (ue.ueState == PsRelayUe_dataFwdSetupPending) {
    // Named, unlike the release completion below, because the same value is also recorded as the
    // answer for a repeated forwarding set-up.
    const GBL::StackPsRelay_tunnelDataFwdSetupCmpl done{ueIdx, result};
    rc = sent(__func__, dsc()->sendTunnelDataFwdSetupComplete(GBL::ChannelId_stackUplane, done),
              "sendTunnelDataFwdSetupComplete failed");
    psRelayDataFwdSetupAnswered(ueIdx, done);
  } else if (ue.ueState == PsRelayUe_dataFwdReleasePending) {
    rc = sent(__func__, dsc()->sendTunnelDataFwdReleaseComplete(GBL::ChannelId_stackUplane, {ueIdx, result}),
              "sendTunnelDataFwdReleaseComplete failed");
  } else {
    ENB_LOG_ALERT(kLog, "gtpDataFwdCnf not expected in this state %u", static_cast<unsigned>(ue.ueState));
    return exitWith(__func__, GBL::RESULT_FAILURE);
  }
  if (rc == GBL::RESULT_SUCCESS) ue.ueState = PsRelayUe_idle;
  return exitWith(__func__, rc);
}

GBL::CmnResult PsRelayLowerProd::gtpReleaseCnf(GBL::ChannelId_e fromChannelId, std::uint16_t length,
                                               const unsigned char* data) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, len = %u, data = %p", static_cast<unsigned>(fromChannelId), length,
                static_cast<const void*>(data));
  Confirm c;
  if (!readConfirm(__func__, "GtpReleaseCnf", length, data, c)) return exitWith(__func__, GBL::RESULT_FAILURE);
  std::lock_guard<std::mutex> hold(psRelayTableLock());
  PsRelayUeEntry& ue = psRelayUeTable[c.ueIdx];
  // An awaited release takes the confirm ahead of an owed answer, so a new UE on the index gets
  // its own completion and the debt remains for the next confirm.
  if (!awaitsRelease(ue) && psRelayTakeOwedAnswer(c.ueIdx, PsRelayAnswer::kRelease)) {
    return takenQuietly(__func__, "GtpReleaseCnf", c.ueIdx);
  }
  // Starts from success, the reverse of the other two confirms: here a failure has to be found.
  GBL::CmnResult result = c.truncated ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
  bool keepsTunnel = false;
  for (unsigned s = 0; s < kPsRelayBearers; ++s) {
    PsRelayBearerEntry& slot = ue.bearer[s];
    if (slot.bearerState == PsRelayBearer_active) {
      keepsTunnel = true;
    } else if (slot.bearerState == PsRelayBearer_free || slot.bearerState == PsRelayBearer_releasePending) {
      // Freed even if upcore reports a failed item for this bearer; the failure shows in the
      // result alone, and the slot can be used again.
      slot.bearerState = PsRelayBearer_free;
    } else {
      // A slot still being set up is left untouched for its own confirm, but its presence makes
      // the release result a failure.
      ENB_LOG_AS("handle_GtpReleaseCnf", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
                 "Unexpected tunnel state (%u:%u = %u)", c.ueIdx, s, static_cast<unsigned>(slot.bearerState));
      result = GBL::RESULT_FAILURE;
    }
  }
  // Failed items are not matched to slots here, so the limit of eight does not apply and one
  // failure anywhere among the items read fails the release.
  for (unsigned i = 0; i < c.count; ++i) {
    if (!c.failed(i)) continue;
    ENB_LOG_AS("handle_GtpReleaseCnf", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "tunnel release failure");
    result = GBL::RESULT_FAILURE;
  }
  // The kind that was requested; without a record of it, whether a tunnel remains.
  bool asTunnelRelease = ue.pendingRelease == PsRelayRelease_none ? keepsTunnel
                                                                  : ue.pendingRelease == PsRelayRelease_tunnel;
  const std::uint8_t ueIdx = static_cast<std::uint8_t>(c.ueIdx);
  GBL::CmnResult rc =
      asTunnelRelease
          ? sent(__func__, dsc()->sendTunnelReleaseComplete(GBL::ChannelId_stackUplane, {ueIdx, result}),
                 "sendTunnelReleaseComplete failed")
          : sent(__func__, dsc()->sendUeReleaseComplete(GBL::ChannelId_stackUplane, {ueIdx, result}), "sendUeReleaseComplete failed");
  // If the send was refused the kind is kept. The slots are already free by then, so this field is
  // what makes the next release confirm send the completion again instead of being taken as an
  // owed answer.
  if (rc == GBL::RESULT_SUCCESS) ue.pendingRelease = PsRelayRelease_none;
  return exitWith(__func__, rc);
}

// The adapter goes in last, after the layout and the EGTP configuration have been loaded, so the
// router does not deliver confirms here before that. If no layout could be chosen, readConfirm
// drops confirms until one is.
void caviumPsRelayStart() {
  (void)psRelayLoadLayout();  // logged when it fails; requests try again
  psRelayLoadEgtp();
  Cavium::LinkRelayLowerInterface::get().setCurrent(&linkAdapter());
}

void caviumPsRelayStop() {
  // Only the routing is undone; the table and the loaded configuration are left as they are, and
  // the adapter object remains allocated.
  Cavium::LinkRelayLowerInterface::get().setCurrent(&Cavium::LinkRelayLowerInterface::implementation());
}

}  // namespace StackUplaneUser
