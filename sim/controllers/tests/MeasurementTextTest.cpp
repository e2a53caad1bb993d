// A measurement report as the demo's lines say it: the report values with the range of each
// (TS 36.133: RSRP value 60 is -81 dBm <= RSRP < -80 dBm, RSRQ value 20 -10 dB <= RSRQ < -9.5 dB).

#include <gtest/gtest.h>

#include "sim/controllers/MeasurementText.h"

namespace {

// Checks the wording of measurement reports at two levels: two tables pin the range text of single
// RSRP and RSRQ values, and a last test builds one report and changes it in stages, comparing the
// whole sentence each time. The tables concentrate on the edges, where the text turns from a
// two-sided range to an open one and then to a refusal.
TEST(MeasurementText, RsrpReportValuesAndTheirRanges) {
  const struct {
    unsigned value;
    const char* range;
  } cases[] = {{0, "RSRP < -140 dBm"},
               {1, "-140 dBm <= RSRP < -139 dBm"},
               {50, "-91 dBm <= RSRP < -90 dBm"},
               {60, "-81 dBm <= RSRP < -80 dBm"},
               {96, "-45 dBm <= RSRP < -44 dBm"},
               {97, "RSRP >= -44 dBm"},
               {98, "not a reported RSRP value"}};
  for (const auto& c : cases) EXPECT_EQ(c.range, SimCtrl::rsrpRange(c.value)) << c.value;
}

// Steps are half a decibel: a value v from 1 to 33 starts at -20 + v/2 dB, so 15 gives -12.5 up
// to, but not including, -12.0. Values 0 and 34 are open-ended, and 35 upwards has no range.
TEST(MeasurementText, RsrqReportValuesAndTheirRanges) {
  const struct {
    unsigned value;
    const char* range;
  } cases[] = {{0, "RSRQ < -19.5 dB"},
               {1, "-19.5 dB <= RSRQ < -19.0 dB"},
               {2, "-19.0 dB <= RSRQ < -18.5 dB"},
               {15, "-12.5 dB <= RSRQ < -12.0 dB"},
               {20, "-10.0 dB <= RSRQ < -9.5 dB"},
               {25, "-7.5 dB <= RSRQ < -7.0 dB"},
               {33, "-3.5 dB <= RSRQ < -3.0 dB"},
               {34, "RSRQ >= -3.0 dB"},
               {35, "not a reported RSRQ value"},
               {255, "not a reported RSRQ value"}};
  for (const auto& c : cases) EXPECT_EQ(c.range, SimCtrl::rsrqRange(c.value)) << c.value;
}

TEST(MeasurementText, SaysWhatTheReportHolds) {
  DscRRCPB::StackRrcUser_measurementReport report;
  report.set_channelid(0);
  report.mutable_ueid()->set_idtype(DscRRCPB::stackRrcMsgType_ueIdx);
  // Appears in the expected text as measId 1.
  report.set_reportid(1);
  auto* results = report.mutable_measreportresults();
  results->set_rsrpresult(50);
  results->set_rsrqresult(20);
  results->set_numcellinfos(0);
  EXPECT_EQ(SimCtrl::measurementReportText(report),
            "measId 1, serving cell RSRP 50 (-91 dBm <= RSRP < -90 dBm), RSRQ 20 (-10.0 dB <= RSRQ < -9.5 dB), "
            "no neighbour");
  // PCI 102 carries 65535 and 255, which stand for absent results; compared as a plain number,
  // 65535 would beat the 60 of PCI 301. The expected winner sits third, so taking the first or
  // last entry fails too.
  const struct {
    unsigned pci, rsrp, rsrq;
  } cells[] = {{101, 40, 15}, {102, 65535, 255}, {301, 60, 25}, {103, 42, 15}};
  for (const auto& c : cells) {
    auto* cell = results->add_cellinfo();
    cell->set_physicalcellid(c.pci);
    cell->set_rsrpresult(c.rsrp);
    cell->set_rsrqresult(c.rsrq);
  }
  results->set_numcellinfos(4);
  EXPECT_EQ(SimCtrl::measurementReportText(report),
            "measId 1, serving cell RSRP 50 (-91 dBm <= RSRP < -90 dBm), RSRQ 20 (-10.0 dB <= RSRQ < -9.5 dB); "
            "4 neighbours, the strongest PCI 301 with RSRP 60 (-81 dBm <= RSRP < -80 dBm), RSRQ 25 (-7.5 dB <= RSRQ "
            "< -7.0 dB)");
  // The count field stays at 4 while one entry remains, so the expected "1 neighbour" shows that
  // the text counts the entries themselves.
  results->clear_cellinfo();
  auto* only = results->add_cellinfo();
  only->set_physicalcellid(7);
  only->set_rsrpresult(65535);
  only->set_rsrqresult(255);
  EXPECT_EQ(SimCtrl::measurementReportText(report),
            "measId 1, serving cell RSRP 50 (-91 dBm <= RSRP < -90 dBm), RSRQ 20 (-10.0 dB <= RSRQ < -9.5 dB); "
            "1 neighbour, PCI 7 with no RSRP, no RSRQ");
}

}  // namespace
