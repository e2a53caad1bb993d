// The UE's measurement report, passed on to the data session control as its range values.

#include "application/stacks/cavium/rrcuser/RrcUserCapability.h"
#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "framework/common/LoggingUtils.h"
#include "platform/asn1/generated/RrcReadViews.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
namespace read = asn1::rrc::read;
// Markers of a value the UE left out (they differ: the data session control knows both).
constexpr std::uint16_t kNoRsrp = 65535;
constexpr std::uint16_t kNoRsrq = 255;

std::uint16_t rangeValue(const asn1::typed::ReadInt& value, std::uint16_t absent) {
  return value.present() ? static_cast<std::uint16_t>(value.get()) : absent;
}

// The E-UTRA neighbours, in the UE's order (other RATs' results are not ours to report).
void unpackNeighbours(GBL::RrcMeasReportResultsInfo& out, const read::MeasResults& measResults) {
  const auto cells = measResults.measResultNeighCells().measResultListEUTRA();
  for (std::size_t i = 0; i < cells.size() && out.numCellInfos < GBL::kMaxMeasReportCells; ++i) {
    const read::MeasResultEUTRA cell = cells.at(i);
    GBL::RrcMeasReportResultsCellInfo& entry = out.cellInfo[out.numCellInfos++];
    entry.physicalCellId = static_cast<std::uint16_t>(cell.physCellId().get());
    entry.rsrpResult = rangeValue(cell.measResult().rsrpResult(), kNoRsrp);
    entry.rsrqResult = rangeValue(cell.measResult().rsrqResult(), kNoRsrq);
  }
}

bool localUnpackMeasurementReport(GBL::StackRrcUser_measurementReport& report, std::uint16_t ueId,
                                  const read::MeasurementReport& message) {
  ENB_LOG_ENTER(kLog, "measurementReport = %p, ueId = %u, cavMeasurementReport = %p", static_cast<void*>(&report), ueId,
                static_cast<const void*>(message.node()));
  report.ueId.idType = GBL::stackRrcMsgType_ueIdx;
  report.ueId.ueIdx = static_cast<std::uint8_t>(ueId);
  report.reportId = 0;
  report.measReportResults.numCellInfos = 0;
  const auto c1 = message.criticalExtensions().c1();
  const read::MeasResults measResults = c1.measurementReport_r8().measResults();
  if (!c1.present()) {
    ENB_LOG_ERROR(kLog, "cavMeasurementReport.criticalExtensions.choice");
  } else if (!measResults.present()) {
    ENB_LOG_ERROR(kLog, "cavMeasurementReport.criticalExtensions.u.c1.choice");
  } else {
    unpackNeighbours(report.measReportResults, measResults);
    const auto pcell = measResults.measResultPCell();
    report.measReportResults.rsrpResult = rangeValue(pcell.rsrpResult(), kNoRsrp);
    report.measReportResults.rsrqResult = rangeValue(pcell.rsrqResult(), kNoRsrq);
    report.reportId = static_cast<std::uint16_t>(measResults.measId().get());
  }
  ENB_LOG_EXIT(kLog, "result = %u", measResults.present() ? 0u : 1u);
  return measResults.present();
}

}  // namespace

void measurementReport(std::uint16_t ueId, const read::MeasurementReport& message) {
  ENB_TRACE_SCOPE(kLog, "ueId = %u, cavMeasurementReport = %p", ueId, static_cast<const void*>(message.node()));
  if (!reportableUeIndex(ueId, __func__)) return;
  GBL::StackRrcUser_measurementReport report{};
  if (localUnpackMeasurementReport(report, ueId, message) &&
      DataSessionControl::DscRrcInterface::get().getBase()->measurementReport(GBL::ChannelId_stacksRrc, report) ==
          GBL::RESULT_FAILURE) {
    ENB_LOG_ERROR(kLog, "DscRrcInterface::get().measurementReport failed");
  }
}

}  // namespace StackRrcUser
