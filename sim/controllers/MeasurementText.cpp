/*
 * Turns the values of a UE's measurement report into readable text. The two range functions map a
 * report value to the interval it stands for, measured() puts value and range side by side or says
 * that one is absent, and measurementReportText() joins the serving cell with the neighbour that
 * strength() ranks highest. Nothing is kept between calls.
 */
#include "sim/controllers/MeasurementText.h"

namespace SimCtrl {

std::string rsrpRange(unsigned reported) {
  if (reported == 0) return "RSRP < -140 dBm";
  if (reported <= 96) {
    // Value 96 gives low = -45, so "-45 dBm <= RSRP < -44 dBm", which joins the open range of 97
    // without a gap.
    const int low = -141 + static_cast<int>(reported);
    return std::to_string(low) + " dBm <= RSRP < " + std::to_string(low + 1) + " dBm";
  }
  if (reported == 97) return "RSRP >= -44 dBm";
  return "not a reported RSRP value";
}

namespace {
// Half decibels as text with one decimal: -19 -> "-9.5".
std::string halfDb(int halves) {
  // The sign is split off first because integer division and remainder of a negative number would
  // put it in the wrong place: -7 becomes "-", 3 and ".5".
  const int magnitude = halves < 0 ? -halves : halves;
  return std::string(halves < 0 ? "-" : "") + std::to_string(magnitude / 2) + (magnitude % 2 != 0 ? ".5" : ".0");
}
}  // namespace

std::string rsrqRange(unsigned reported) {
  if (reported == 0) return "RSRQ < -19.5 dB";
  if (reported <= 33) {
    const int low = -40 + static_cast<int>(reported);  // in half decibels
    return halfDb(low) + " dB <= RSRQ < " + halfDb(low + 1) + " dB";
  }
  if (reported == 34) return "RSRQ >= -3.0 dB";
  return "not a reported RSRQ value";
}

namespace {
// What cellcore reports for a result the UE left out (both are optional for a neighbour).
constexpr unsigned kNoRsrp = 65535;
constexpr unsigned kNoRsrq = 255;

std::string measured(unsigned rsrp, unsigned rsrq) {
  const std::string power = rsrp == kNoRsrp ? "no RSRP" : "RSRP " + std::to_string(rsrp) + " (" + rsrpRange(rsrp) + ")";
  return power + (rsrq == kNoRsrq ? ", no RSRQ" : ", RSRQ " + std::to_string(rsrq) + " (" + rsrqRange(rsrq) + ")");
}
// Ordered by RSRP, a cell without one below every other.
unsigned strength(unsigned rsrp) { return rsrp == kNoRsrp ? 0 : rsrp + 1; }
}  // namespace

std::string measurementReportText(DscRRCPB::StackRrcUser_measurementReport const& report) {
  const auto& results = report.measreportresults();
  std::string text = "measId " + std::to_string(report.reportid()) + ", serving cell " +
                     measured(results.rsrpresult(), results.rsrqresult());
  if (results.cellinfo_size() == 0) return text + ", no neighbour";
  int strongest = 0;
  // Only a strictly stronger cell replaces the choice, so of equal neighbours the first in the
  // report is named.
  for (int i = 1; i < results.cellinfo_size(); ++i) {
    if (strength(results.cellinfo(i).rsrpresult()) > strength(results.cellinfo(strongest).rsrpresult())) strongest = i;
  }
  const auto& cell = results.cellinfo(strongest);
  const int count = results.cellinfo_size();
  return text + "; " + std::to_string(count) + (count == 1 ? " neighbour, PCI " : " neighbours, the strongest PCI ") +
         std::to_string(cell.physicalcellid()) + " with " + measured(cell.rsrpresult(), cell.rsrqresult());
}

}  // namespace SimCtrl
