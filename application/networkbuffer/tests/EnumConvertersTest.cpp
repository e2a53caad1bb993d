// Enumeration converters: for each converter the rows of its table (input -> output), its
// fallback and its warning, checked over every listed value, the values just outside, and
// the extremes of the integer range.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "application/networkbuffer/Converters.h"
#include "application/networkbuffer/tests/LogCapture.h"

namespace {

using Rows = std::vector<std::pair<int, int>>;

struct ConverterCase {
  const char* name;
  std::function<int(int)> convert;
  Rows rows;            // listed input -> output
  int fallback;         // output for anything else
  const char* warning;  // line written for anything else; null: none
};

#define NB_CASE(function, InT) #function, [](int v) { return static_cast<int>(NETWORKBUFFER::function(static_cast<InT>(v))); }

Rows identity(int from, int to) {
  Rows rows;
  for (int v = from; v <= to; ++v) rows.emplace_back(v, v);
  return rows;
}

Rows shifted(int from, int to, int by) {
  Rows rows;
  for (int v = from; v <= to; ++v) rows.emplace_back(v, v + by);
  return rows;
}

Rows swapped(Rows rows) {
  for (auto& row : rows) std::swap(row.first, row.second);
  return rows;
}

const Rows kBand = {{1, 3}, {2, 5}, {3, 7}, {4, 28}, {5, 38}, {6, 40}, {7, 42}, {8, 43}, {9, 48}, {10, 68}};
const Rows kNeigh = {{0, 0}, {1, 2}, {2, 1}, {3, 3}};

std::vector<ConverterCase> cases() {
  using namespace NETWORKBUFFER;
  const char* bad = "BAD CONVERSION";
  return {
      {NB_CASE(resultGBL2NETWORK, GBL::CmnResult), identity(0, 6), 1, nullptr},
      {NB_CASE(resultNETWORK2GBL, Result_e), identity(0, 6), 1, nullptr},
      {NB_CASE(applicationErbQciConfigTypeToPB, GBL::DsApplicationErbQciConfigType_e), identity(1, 9), 0,
       "INVALID ERB QCI CONFIG"},
      {NB_CASE(applicationErbQciConfigTypeToGBL, DsApplicationErbQciConfigType_e), identity(1, 9), 0,
       "INVALID ERB QCI CONFIG"},
      {NB_CASE(applicationErbPdcpCfgTypeToPB, GBL::DsApplicationErbPdcpCfgType_e), identity(0, 5), 0,
       "INVALID ERB PDCP CONFIG"},
      {NB_CASE(applicationErbPdcpCfgTypeToGBL, DsApplicationErbPdcpCfgType_e), identity(0, 5), 0,
       "INVALID ERB PDCP CONFIG"},
      {NB_CASE(applicationErbRlcCfgTypeToPB, GBL::DsApplicationErbRlcCfgType_e), identity(0, 9), 2,
       "INVALID ERB RLC CONFIG"},
      {NB_CASE(applicationErbRlcCfgTypeToGBL, DsApplicationErbRlcCfgType_e), identity(0, 9), 2,
       "INVALID ERB RLC CONFIG"},
      {NB_CASE(applicationErbLcCfgTypeToPB, GBL::DsApplicationErbLcCfgType_e), identity(0, 10), 10,
       "INVALID ERB LC CONFIG"},
      {NB_CASE(applicationErbLcCfgTypeToGBL, DsApplicationErbLcCfgType_e), identity(0, 10), 10,
       "INVALID ERB LC CONFIG"},
      {NB_CASE(applicationErbEgtpCfgTypeToPB, GBL::DsApplicationErbEgtpCfgType_e), identity(0, 3), 2,
       "INVALID ERB EGTP CONFIG"},
      {NB_CASE(applicationErbEgtpCfgTypeToGBL, DsApplicationErbEgtpCfgType_e), identity(0, 3), 2,
       "INVALID ERB EGTP CONFIG"},
      {NB_CASE(applicationIpAddressTypeToPB, GBL::IpAddrType), identity(1, 3), 0, bad},
      {NB_CASE(applicationIpAddressTypeToGBL, IpAddrType_e), identity(1, 3), 0, bad},
      {NB_CASE(applicationMeasBandwidthToPB, GBL::DsOrvantaLteTypes_allowed_measurement_bandwidth_e),
       shifted(1, 6, -1), 5, bad},
      {NB_CASE(applicationMeasBandwidthToGBL, DsApplicationLocalBandwidth_e), shifted(0, 5, 1), 6, bad},
      {NB_CASE(applicationLocalNeighCellConfigToPB, GBL::DsOrvantaLteTypes_neigh_cell_config_e), kNeigh, 3, bad},
      {NB_CASE(applicationLocalNeighCellConfigToGBL, DsApplicationLocalNeighCellConfig_e), swapped(kNeigh), 3, bad},
      {NB_CASE(applicationHandoverTypeToNB, GBL::HandoverType_e), identity(0, 4), 5, bad},
      {NB_CASE(applicationHandoverTypeToGBL, HandoverType), identity(0, 4), 5, bad},
      {NB_CASE(applicationENodeBTypeToNB, GBL::ENodeBType_e), identity(0, 1), 0, bad},
      {NB_CASE(applicationENodeBTypeToGBL, ENBType), identity(0, 1), 0, bad},
      {NB_CASE(applicationBandIndicatorToNB, GBL::EutraBandIndicator_e), kBand, 0, nullptr},
      {NB_CASE(applicationBandIndicatorToGBL, EUTRABandIndicator_e), swapped(kBand), 0, nullptr},
      {NB_CASE(applicationServiceTypeToPB, GBL::ServiceType_e), identity(1, 4), 0, bad},
      {NB_CASE(applicationServiceTypeToGBL, ServiceType_e), identity(1, 4), 0, bad},
      {NB_CASE(applicationRrcMeasurementTypeToPB, GBL::RrcMeasurementType_e), shifted(0, 4, 1), 1,
       "UNsupported measurement type"},
      {NB_CASE(applicationRrcMeasurementTypeToGBL, RrcMeasurementType_e), shifted(1, 5, -1), 0, bad},
      {NB_CASE(applicationLocalTimeToTriggerToPB, GBL::DsOrvantaLteUeMeasurements_time_to_trigger_e),
       identity(1, 16), 1, bad},
      {NB_CASE(applicationLocalTimeToTriggerToGBL, DsApplicationLocalTimeToTrigger_e), identity(1, 16), 1, bad},
      {NB_CASE(applicationRRCMeasurementPeriodicTypeToPB, GBL::RrcMeasurementPeriodicType_e), shifted(0, 1, 1), 1,
       bad},
      {NB_CASE(applicationRRCMeasurementPeriodicTypeToGBL, RrcMeasurementPeriodicType_e), shifted(1, 2, -1), 0, bad},
      {NB_CASE(applicationTriggerQuantityToPB, GBL::DsOrvantaLteUeMeasurements_trigger_quantity_e),
       shifted(0, 1, 1), 1, bad},
      {NB_CASE(applicationTriggerQuantityToGBL, DsApplicationLocalTriggerQuantity_e), shifted(1, 2, -1), 0, bad},
      {NB_CASE(applicationReportIntervalToPB, GBL::DsOrvantaLteUeMeasurements_report_interval_e),
       shifted(0, 12, 1), 12, bad},
      {NB_CASE(applicationReportIntervalToGBL, DsApplicationLocalReportInterval_e), shifted(1, 13, -1), 11, bad},
      {NB_CASE(applicationReportAmountToPB, GBL::DsOrvantaLteUeMeasurements_report_amount_e), shifted(0, 7, 1), 8,
       bad},
      {NB_CASE(applicationReportAmountToGBL, DsApplicationLocalReportAmount_e), shifted(1, 8, -1), 7, bad},
      {NB_CASE(applicationReportQuantityToPB, GBL::DsOrvantaLteUeMeasurements_report_quantity_e),
       shifted(0, 1, 1), 1, bad},
      {NB_CASE(applicationReportQuantityToGBL, DsApplicationLocalReportQuantity_e), shifted(1, 2, -1), 0, bad},
  };
}

const int* find(Rows const& rows, int input) {
  for (auto const& row : rows) {
    if (row.first == input) return &row.second;
  }
  return nullptr;
}

TEST(EnumConverters, EveryConverterFollowsItsTableFallbackAndWarning) {
  for (ConverterCase const& c : cases()) {
    int highest = 0;
    for (auto const& row : c.rows) highest = std::max(highest, row.first);
    std::vector<int> inputs = {INT_MIN, INT_MAX};
    for (int v = -2; v <= highest + 2; ++v) inputs.push_back(v);
    for (int input : inputs) {
      SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(input) + ")");
      nbtest::LogCapture log;
      int output = c.convert(input);
      const int* listed = find(c.rows, input);
      EXPECT_EQ(output, listed ? *listed : c.fallback);
      std::string self = std::string("|") + c.name + "|";
      int expectedLines = (!listed && c.warning) ? 1 : 0;
      EXPECT_EQ(log.count(self), expectedLines) << log.text();
      if (expectedLines == 1) {
        EXPECT_EQ(log.count(c.warning), 1) << log.text();
      }
    }
  }
}

TEST(EnumConverters, RoundTripsEveryListedValue) {
  using namespace NETWORKBUFFER;
  for (int v = 0; v <= 3; ++v) {
    auto value = static_cast<GBL::DsOrvantaLteTypes_neigh_cell_config_e>(v);
    EXPECT_EQ(applicationLocalNeighCellConfigToGBL(applicationLocalNeighCellConfigToPB(value)), value);
  }
  for (int v = 1; v <= 10; ++v) {
    auto band = static_cast<GBL::EutraBandIndicator_e>(v);
    EXPECT_EQ(applicationBandIndicatorToGBL(applicationBandIndicatorToNB(band)), band);
  }
}

}  // namespace
