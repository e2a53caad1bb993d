#pragma once
// What a MeasurementReport the controllers received holds, as a line says it: the measured
// values as reported (RSRP and RSRQ report values) with the range in dBm or dB each value
// stands for beside it (TS 36.133 RSRP and RSRQ report mappings).

#include <string>

#include "dscRrc.pb.h"

namespace SimCtrl {

// The RSRP range of report value `reported`: "RSRP < -140 dBm" for 0, "-141+v dBm <= RSRP <
// -140+v dBm" for 1..96, "RSRP >= -44 dBm" for 97; a value beyond 97 is not one a UE reports.
std::string rsrpRange(unsigned reported);
// The RSRQ range of report value `reported`, in half decibels: "RSRQ < -19.5 dB" for 0,
// "-20+v/2 dB <= RSRQ < -19.5+v/2 dB" for 1..33, "RSRQ >= -3.0 dB" for 34; a value beyond 34
// is not one a UE reports.
std::string rsrqRange(unsigned reported);

// "measId M, serving cell RSRP v (range), RSRQ q (range)" and then "no neighbour", or the number of
// neighbour cells and the strongest by RSRP: "N neighbours, the strongest PCI p with RSRP v
// (range), RSRQ q (range)". A result the UE left out is "no RSRP" / "no RSRQ".
std::string measurementReportText(DscRRCPB::StackRrcUser_measurementReport const& report);

}  // namespace SimCtrl
