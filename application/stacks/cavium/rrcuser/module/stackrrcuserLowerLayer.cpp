// The lower layers' confirms and indications of one UE: one table {signal, name, report},
// the RRC_LOWER rows of the signal list (StackSignals.def), each relaying what the signal
// carries to the stack configuration control.

#include "application/dataSessionControl/DscPsRelay.h"
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserInternal.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
using Lower = StackConfigControl::StackConfigControlLowerBase;
Lower* lower() { return StackConfigControl::StackConfigControlLowerInterface::get().getBase(); }

// A confirm naming the C-RNTI (payload bytes 3-4) and the UE.
using CrntiReport = GBL::CmnResult (Lower::*)(GBL::ChannelId_e, const GBL::StackRrcUser_crntiStepCnf&);
// A confirm naming the UE only.
using UeReport = GBL::CmnResult (Lower::*)(GBL::ChannelId_e, const GBL::StackRrcUser_ueStepCnf&);

// kInactivity: the UE's long DRX cycle expired; reported to the data session control.
// kCountedUeConfirm: a user-plane confirm whose byte 2 counts the bearers it refused; the
// report says failure unless the count is 0 (the controller must not take a refused set-up
// for a UE that works).
// kUeConfirmWithCrnti: a confirm naming the C-RNTI too, which is logged and not reported.
enum class Kind {
  kCrntiConfirm,
  kUeConfirm,
  kCountedUeConfirm,
  kUeConfirmWithCrnti,
  kRadioLinkFailure,
  kRadioLinkFailureTwice,
  kLogOnly,
  kInactivity
};

struct LowerRow {
  std::uint16_t sigId;
  const char* name;  // the handler, named in its lines
  Kind kind;
  CrntiReport crntiReport;
  UeReport ueReport;
  const char* report;  // the report's name in the line of a publication that failed
};

const LowerRow kLowerRows[] = {
#define RRC_LOWER_CRNTI(name, text, report) \
  {Cavium::SIG_##name, text, Kind::kCrntiConfirm, &Lower::report, nullptr, #report},
#define RRC_LOWER_UE(name, text, report) {Cavium::SIG_##name, text, Kind::kUeConfirm, nullptr, &Lower::report, #report},
#define RRC_LOWER_UE_COUNTED(name, text, report) \
  {Cavium::SIG_##name, text, Kind::kCountedUeConfirm, nullptr, &Lower::report, #report},
#define RRC_LOWER_UE_CRNTI(name, text, report) \
  {Cavium::SIG_##name, text, Kind::kUeConfirmWithCrnti, nullptr, &Lower::report, #report},
#define RRC_LOWER_EVENT(name, text, kind, report) {Cavium::SIG_##name, text, Kind::k##kind, nullptr, nullptr, report},
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.def"
};

const LowerRow* findLowerRow(std::uint16_t sigId) {
  for (const LowerRow& row : kLowerRows) {
    if (row.sigId == sigId) return &row;
  }
  return nullptr;
}

bool namesCrnti(Kind kind) { return kind == Kind::kCrntiConfirm || kind == Kind::kUeConfirmWithCrnti; }
// The C-RNTI of a confirm is at payload bytes 3-4; the UE index (or identifier) at 0-1; the
// count of refused bearers at 2.
std::uint16_t neededBytes(Kind kind) {
  if (namesCrnti(kind)) return 5;
  return kind == Kind::kCountedUeConfirm ? 3 : 2;
}

// The result a counted confirm reports: failure, with its line, when the user plane refused any bearer.
GBL::CmnResult countedResult(const LowerRow& row, std::uint8_t ueIdx, std::uint8_t refused) {
  if (refused == 0) return GBL::RESULT_SUCCESS;
  ENB_LOG_AS(row.name, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
             "the user plane refused %u bearers of UE %u: reported as failure", refused, ueIdx);
  return GBL::RESULT_FAILURE;
}

// "<first|second> <report> failed" for the indications reported twice, "<report> failed"
// for every other report.
void publicationFailed(const LowerRow& row, const char* which) {
  if (which == nullptr) {
    ENB_LOG_AS(row.name, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s failed", row.report);
  } else {
    ENB_LOG_AS(row.name, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s %s failed", which, row.report);
  }
}

void reportRadioLinkFailure(const LowerRow& row, std::uint8_t ueIdx) {
  const GBL::StackRrcUser_radioLinkfailureInd ind{ueIdx};
  const bool twice = row.kind == Kind::kRadioLinkFailureTwice;
  const char* const which[] = {"first", "second"};
  for (unsigned i = 0; i < (twice ? 2u : 1u); ++i) {
    if (lower()->radioLinkFailureInd(GBL::ChannelId_stacksRrc, ind) == GBL::RESULT_FAILURE) {
      publicationFailed(row, twice ? which[i] : nullptr);
      return;
    }
  }
}

// The handler's own lines: what the router took from the record ("Got ..."), then the
// procedure's entry line with the same values.
void gotLines(const LowerRow& row, std::uint16_t ueId, std::uint16_t crnti) {
  const char* const shown = row.sigId == Cavium::SIG_PdcpStatusErrorInd ? "CPdcpStatusErrIndS" : row.name;
  if (namesCrnti(row.kind)) {
    ENB_LOG_AS(row.name, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "Got %s crnti = %u ueId = %u", shown,
               crnti, ueId);
    ENB_LOG_AS(row.name, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "crnti = %u, ueId = %u", crnti, ueId);
  } else {
    ENB_LOG_AS(row.name, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "Got %s ueId = %u", shown, ueId);
    ENB_LOG_AS(row.name, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER,
               row.kind == Kind::kLogOnly ? "crnti = %u" : "ueId = %u", ueId);
  }
}

// The request a confirm answers, when its context remembers it (takeReconfiguration).
ReconfKind rememberedKind(std::uint16_t sigId) {
  switch (sigId) {
    case Cavium::SIG_RlcMacPhyReconfCnf: return ReconfKind::RlcMacPhy;
    case Cavium::SIG_PdcpReconfCnf: return ReconfKind::Pdcp;
    case Cavium::SIG_PdcpSetupCnf: return ReconfKind::PdcpSetup;
    case Cavium::SIG_RlcMacPhyHOSetupCnf: return ReconfKind::HandInLowerLayers;
    case Cavium::SIG_PdcpHoSetupCnf: return ReconfKind::HandInPdcp;
    default: return ReconfKind::None;
  }
}

// A reconfiguration's or hand-in set-up's confirm also answers the repeats of it that came
// while it was awaited (takeReconfiguration): each gets the same confirm, and a repeat that
// comes later is answered with it at once.
void answerRepeats(const LowerRow& row, std::uint8_t ueIdx, std::uint16_t crnti, std::uint8_t refused) {
  const ReconfKind kind = rememberedKind(row.sigId);
  if (kind == ReconfKind::None) return;
  const bool succeeded = row.kind != Kind::kCountedUeConfirm || refused == 0;
  const unsigned repeats = reconfigurationConfirmed(ueIdx, kind, ReconfAnswer{succeeded, crnti});
  const bool handIn = kind == ReconfKind::HandInLowerLayers || kind == ReconfKind::HandInPdcp;
  for (unsigned i = 0; i < repeats; ++i) {
    ENB_LOG_AS(row.name, kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_NONE,
               "UE %u: the same confirm answers the %s that came again", ueIdx,
               handIn ? "handover set-up" : "reconfiguration");
    const GBL::CmnResult result = succeeded ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
    const GBL::CmnResult published =
        row.crntiReport != nullptr
            ? (lower()->*row.crntiReport)(GBL::ChannelId_stacksRrc, GBL::StackRrcUser_crntiStepCnf{crnti, ueIdx, result})
            : (lower()->*row.ueReport)(GBL::ChannelId_stacksRrc, GBL::StackRrcUser_ueStepCnf{ueIdx, result});
    if (published == GBL::RESULT_FAILURE) publicationFailed(row, nullptr);
  }
}

// The relay of one row, between the procedure's entry and exit lines.
GBL::CmnResult relay(const LowerRow& row, std::uint16_t first, std::uint16_t crnti, std::uint8_t refused) {
  if (row.kind == Kind::kLogOnly) {
    ENB_LOG_AS(row.name, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Received macSrInd crnti = %u", first);
    return GBL::RESULT_SUCCESS;
  }
  // The indications reported twice are told on receipt, whatever becomes of them.
  if (row.kind == Kind::kRadioLinkFailureTwice) {
    ENB_LOG_AS(row.name, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Received %s ueId = %u", row.name, first);
  }
  if (!reportableUeIndex(first, row.name)) return GBL::RESULT_FAILURE;
  const auto ueIdx = static_cast<std::uint8_t>(first);
  GBL::CmnResult published = GBL::RESULT_SUCCESS;
  switch (row.kind) {
    case Kind::kCrntiConfirm: {
      const GBL::StackRrcUser_crntiStepCnf cnf{crnti, ueIdx, GBL::RESULT_SUCCESS};
      published = (lower()->*row.crntiReport)(GBL::ChannelId_stacksRrc, cnf);
      break;
    }
    case Kind::kUeConfirm:
    case Kind::kCountedUeConfirm:
    case Kind::kUeConfirmWithCrnti: {
      const GBL::StackRrcUser_ueStepCnf cnf{ueIdx, countedResult(row, ueIdx, refused)};
      published = (lower()->*row.ueReport)(GBL::ChannelId_stacksRrc, cnf);
      break;
    }
    case Kind::kInactivity: {
      const GBL::UeInactivityInd ind{ueIdx};
      published = DataSessionControl::DscPsRelayInterface::get().getBase()->sendUeInactivityIndication(
          GBL::ChannelId_stacksRrc, ind);
      break;
    }
    default:
      reportRadioLinkFailure(row, ueIdx);
      break;
  }
  if (published == GBL::RESULT_FAILURE) publicationFailed(row, nullptr);
  answerRepeats(row, ueIdx, crnti, refused);
  return GBL::RESULT_SUCCESS;
}

}  // namespace

bool reportableUeIndex(std::uint16_t ueId, const char* function, const char* what) {
  if (ueId <= 0xFF) return true;
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s of UE index %u above 255, dropped",
             what != nullptr ? what : function, ueId);
  return false;
}

GBL::CmnResult lowerLayerSignal(std::uint16_t sigId, std::uint16_t length, const unsigned char* payload) {
  const LowerRow* row = findLowerRow(sigId);
  if (row == nullptr || payload == nullptr || length < neededBytes(row->kind)) return GBL::RESULT_FAILURE;
  const SignalHandlerLines lines(row->name, length, payload);
  const std::uint16_t first = octeon::loadBe16(payload);
  const std::uint16_t crnti = namesCrnti(row->kind) ? octeon::loadBe16(payload + 3) : 0;
  const std::uint8_t refused = row->kind == Kind::kCountedUeConfirm ? payload[2] : 0;
  gotLines(*row, first, crnti);
  const GBL::CmnResult result = relay(*row, first, crnti, refused);
  ENB_LOG_AS(row->name, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "void");
  return result;
}

}  // namespace StackRrcUser
