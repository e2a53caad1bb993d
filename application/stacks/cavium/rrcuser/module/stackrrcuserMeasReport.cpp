// The UE's measurement report, passed on to the data session control as its range values.

#include "application/stacks/cavium/rrcuser/RrcUserCapability.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
// Markers of a value the UE left out (they differ: the data session control knows both).
constexpr std::uint16_t kNoRsrp = 65535;
constexpr std::uint16_t kNoRsrq = 255;

std::uint16_t rangeValue(const asn1::Value* measResult, const char* name, std::uint16_t absent) {
  const asn1::Value* v = measResult != nullptr ? measResult->find(name) : nullptr;
  return v != nullptr ? static_cast<std::uint16_t>(v->asInt()) : absent;
}

// The E-UTRA neighbours, in the UE's order (other RATs' results are not ours to report).
void unpackNeighbours(GBL::RrcMeasReportResultsInfo& out, const asn1::Value& measResults) {
  const asn1::Value* cells = measResults.findPath("measResultNeighCells.measResultListEUTRA");
  if (cells == nullptr) return;
  for (std::size_t i = 0; i < cells->size() && out.numCellInfos < GBL::kMaxMeasReportCells; ++i) {
    const asn1::Value& cell = cells->at(i);
    const asn1::Value* pci = cell.find("physCellId");
    const asn1::Value* result = cell.find("measResult");
    GBL::RrcMeasReportResultsCellInfo& entry = out.cellInfo[out.numCellInfos++];
    entry.physicalCellId = static_cast<std::uint16_t>(pci != nullptr ? pci->asInt() : 0);
    entry.rsrpResult = rangeValue(result, "rsrpResult", kNoRsrp);
    entry.rsrqResult = rangeValue(result, "rsrqResult", kNoRsrq);
  }
}

bool localUnpackMeasurementReport(GBL::StackRrcUser_measurementReport& report, std::uint16_t ueId,
                                  const asn1::Value& message) {
  ENB_LOG_ENTER(kLog, "measurementReport = %p, ueId = %u, cavMeasurementReport = %p", static_cast<void*>(&report), ueId,
                static_cast<const void*>(&message));
  report.ueId.idType = GBL::stackRrcMsgType_ueIdx;
  report.ueId.ueIdx = static_cast<std::uint8_t>(ueId & 0xFF);
  report.reportId = 0;
  report.measReportResults.numCellInfos = 0;
  const asn1::Value* measResults = nullptr;
  if (message.findPath("criticalExtensions.c1") == nullptr) {
    ENB_LOG_ERROR(kLog, "cavMeasurementReport.criticalExtensions.choice");
  } else if ((measResults = message.findPath("criticalExtensions.c1.measurementReport-r8.measResults")) == nullptr) {
    ENB_LOG_ERROR(kLog, "cavMeasurementReport.criticalExtensions.u.c1.choice");
  } else {
    unpackNeighbours(report.measReportResults, *measResults);
    const asn1::Value* pcell = measResults->find("measResultPCell");
    report.measReportResults.rsrpResult = rangeValue(pcell, "rsrpResult", kNoRsrp);
    report.measReportResults.rsrqResult = rangeValue(pcell, "rsrqResult", kNoRsrq);
    const asn1::Value* measId = measResults->find("measId");
    report.reportId = static_cast<std::uint16_t>(measId != nullptr ? measId->asInt() : 0);
  }
  ENB_LOG_EXIT(kLog, "result = %u", measResults != nullptr ? 0u : 1u);
  return measResults != nullptr;
}

}  // namespace

void measurementReport(std::uint16_t ueId, const asn1::Value& message) {
  ENB_LOG_ENTER(kLog, "ueId = %u, cavMeasurementReport = %p", ueId, static_cast<const void*>(&message));
  GBL::StackRrcUser_measurementReport report{};
  if (localUnpackMeasurementReport(report, ueId, message) &&
      DataSessionControl::DscRrcInterface::get().getBase()->measurementReport(GBL::ChannelId_stacksRrc, report) ==
          GBL::RESULT_FAILURE) {
    ENB_LOG_ERROR(kLog, "DscRrcInterface::get().measurementReport failed");
  }
  ENB_LOG_EXIT(kLog, "void");
}

}  // namespace StackRrcUser
