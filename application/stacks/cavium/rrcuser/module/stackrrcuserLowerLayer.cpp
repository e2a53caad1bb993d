// The lower layers' confirms and indications of one UE: one table {signal, name, report},
// the RRC_LOWER rows of the signal list (StackSignals.def), each relaying what the signal
// carries to the stack configuration control.

#include "application/dataSessionControl/DscPsRelay.h"
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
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
enum class Kind { kCrntiConfirm, kUeConfirm, kRadioLinkFailure, kRadioLinkFailureTwice, kLogOnly, kInactivity };

struct LowerRow {
  std::uint16_t sigId;
  const char* name;
  Kind kind;
  CrntiReport crntiReport;
  UeReport ueReport;
  const char* failure;  // the line of a report that cannot be published: the report's name
};

const LowerRow kLowerRows[] = {
#define RRC_LOWER_CRNTI(name, text, report) \
  {Cavium::SIG_##name, text, Kind::kCrntiConfirm, &Lower::report, nullptr, #report " failed"},
#define RRC_LOWER_UE(name, text, report) \
  {Cavium::SIG_##name, text, Kind::kUeConfirm, nullptr, &Lower::report, #report " failed"},
#define RRC_LOWER_EVENT(name, text, kind) {Cavium::SIG_##name, text, Kind::k##kind, nullptr, nullptr, text " failed"},
#include "application/stacks/cavium/cavium/stacksignals/StackSignals.def"
};

const LowerRow* findLowerRow(std::uint16_t sigId) {
  for (const LowerRow& row : kLowerRows) {
    if (row.sigId == sigId) return &row;
  }
  return nullptr;
}

// The C-RNTI of a confirm is at payload bytes 3-4; the UE index (or identifier) at 0-1.
std::uint16_t neededBytes(Kind kind) { return kind == Kind::kCrntiConfirm ? 5 : 2; }

void reportRadioLinkFailure(const LowerRow& row, std::uint8_t ueIdx) {
  const GBL::StackRrcUser_radioLinkfailureInd ind{ueIdx};
  const unsigned times = row.kind == Kind::kRadioLinkFailureTwice ? 2 : 1;
  if (times == 2) ENB_LOG_ERROR(kLog, "Received %s ueId = %u", row.name, ueIdx);
  for (unsigned i = 0; i < times; ++i) {
    if (lower()->radioLinkFailureInd(GBL::ChannelId_stacksRrc, ind) == GBL::RESULT_FAILURE) {
      ENB_LOG_ERROR(kLog, "%s radioLinkFailureInd failed", times == 1 ? "" : i == 0 ? "first" : "second");
      return;
    }
  }
}

}  // namespace

bool reportableUeIndex(std::uint16_t ueId, const char* what) {
  if (ueId <= 0xFF) return true;
  ENB_LOG_ERROR(kLog, "%s of UE index %u above 255, dropped", what, ueId);
  return false;
}

GBL::CmnResult lowerLayerSignal(std::uint16_t sigId, std::uint16_t length, const unsigned char* payload) {
  const LowerRow* row = findLowerRow(sigId);
  if (row == nullptr || payload == nullptr || length < neededBytes(row->kind)) return GBL::RESULT_FAILURE;
  const std::uint16_t first = octeon::loadBe16(payload);
  ENB_LOG_ENTER(kLog, "%s: ueId = %u", row->name, first);
  if (row->kind == Kind::kLogOnly) {
    ENB_LOG_ERROR(kLog, "Received macSrInd crnti = %u", first);
    return GBL::RESULT_SUCCESS;
  }
  if (!reportableUeIndex(first, row->name)) return GBL::RESULT_FAILURE;
  const auto ueIdx = static_cast<std::uint8_t>(first);
  GBL::CmnResult published = GBL::RESULT_SUCCESS;
  switch (row->kind) {
    case Kind::kCrntiConfirm: {
      const GBL::StackRrcUser_crntiStepCnf cnf{octeon::loadBe16(payload + 3), ueIdx, GBL::RESULT_SUCCESS};
      published = (lower()->*row->crntiReport)(GBL::ChannelId_stacksRrc, cnf);
      break;
    }
    case Kind::kUeConfirm: {
      const GBL::StackRrcUser_ueStepCnf cnf{ueIdx, GBL::RESULT_SUCCESS};
      published = (lower()->*row->ueReport)(GBL::ChannelId_stacksRrc, cnf);
      break;
    }
    case Kind::kInactivity: {
      const GBL::UeInactivityInd ind{ueIdx};
      published = DataSessionControl::DscPsRelayInterface::get().getBase()->sendUeInactivityIndication(
          GBL::ChannelId_stacksRrc, ind);
      break;
    }
    default:
      reportRadioLinkFailure(*row, ueIdx);
      break;
  }
  if (published == GBL::RESULT_FAILURE) ENB_LOG_ERROR(kLog, "%s", row->failure);
  ENB_LOG_EXIT(kLog, "void");
  return GBL::RESULT_SUCCESS;
}

}  // namespace StackRrcUser
