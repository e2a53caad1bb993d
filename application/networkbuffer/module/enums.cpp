// Enumeration converters of the bearer profiles, address kinds, measurement objects,
// handover, eNodeB type, band, service type and result codes. Each table reads in both
// directions; the fallbacks and warnings are fixed per pair.

#include "application/networkbuffer/Converters.h"
#include "application/networkbuffer/module/EnumMap.h"

namespace NETWORKBUFFER {

using detail::EnumMap;
using detail::EnumPair;

namespace {

// Shared by the tables that have no text of their own. The line is logged inside the generated
// converter, so the function name in the log tells them apart.
constexpr const char* kBadConversion = "BAD CONVERSION";

// The left numbers are the in-memory result codes; the unqualified RESULT_ names are the schema
// members of this namespace, not those of GBL. RESULT_MAX is listed like the other codes, so it
// converts both ways without the fallback.
constexpr EnumPair kResult[] = {{0, RESULT_SUCCESS},         {1, RESULT_FAILURE},    {2, RESULT_PARTIAL_SUCCESS},
                                {3, RESULT_INPROGRESS},      {4, RESULT_OTHER},      {5, RESULT_NO_RESULTS},
                                {6, RESULT_MAX}};
// An unlisted code becomes a failure in both directions, schema RESULT_FAILURE or in-memory 1, so
// it is not taken for success. Both warnings are null, so this leaves no log line.
constexpr EnumMap kResultMap{kResult, detail::countOf(kResult), RESULT_FAILURE, 1, nullptr, nullptr};

// 0 / none is deliberately absent: it converts through the fallback, with the warning.
constexpr EnumPair kErbQci[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}};
// The fallback is none in both directions: an in-memory 12 and an in-memory 0 both give
// dsApplicationErbQciConfigType_none and log the same warning.
constexpr EnumMap kErbQciMap{kErbQci, detail::countOf(kErbQci), dsApplicationErbQciConfigType_none, 0,
                             "INVALID ERB QCI CONFIG", "INVALID ERB QCI CONFIG"};

// The numbers are equal on both sides, yet the table still acts as the range check: 5 is found and
// passes, 6 is not found and takes the fallback. A profile added to the enumerations needs a pair
// here too.
constexpr EnumPair kErbPdcp[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
// The fallback srb1 (0) is itself a listed profile, so the returned value alone does not tell a
// caller that the input was unlisted.
constexpr EnumMap kErbPdcpMap{kErbPdcp, detail::countOf(kErbPdcp), dsApplicationErbPdcpCfgType_srb1, 0,
                              "INVALID ERB PDCP CONFIG", "INVALID ERB PDCP CONFIG"};

constexpr EnumPair kErbRlc[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}};
constexpr EnumMap kErbRlcMap{kErbRlc, detail::countOf(kErbRlc), dsApplicationErbRlcCfgType_drbAmGbrUe, 2,
                             "INVALID ERB RLC CONFIG", "INVALID ERB RLC CONFIG"};

// These numbers are not QCI values: srb1 and srb2 take 0 and 1, so drbQci1 is 2 and drbQci9 is 10.
// A number from the QCI table above would select another profile here.
constexpr EnumPair kErbLc[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5},
                               {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}};
// Unlisted input, such as 11, becomes drbQci9, which is 10 in memory.
constexpr EnumMap kErbLcMap{kErbLc, detail::countOf(kErbLc), dsApplicationErbLcCfgType_drbQci9, 10,
                            "INVALID ERB LC CONFIG", "INVALID ERB LC CONFIG"};

constexpr EnumPair kErbEgtp[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
constexpr EnumMap kErbEgtpMap{kErbEgtp, detail::countOf(kErbEgtp), dsApplicationErbEgtpCfgType_drbAm, 2,
                              "INVALID ERB EGTP CONFIG", "INVALID ERB EGTP CONFIG"};

// The unknown kind (0) is absent: it converts through the fallback, with the warning.
constexpr EnumPair kIpAddrType[] = {{1, IpAddrType_IPv4}, {2, IpAddrType_IPv6}, {3, IpAddrType_both}};
constexpr EnumMap kIpAddrTypeMap{kIpAddrType, detail::countOf(kIpAddrType), IpAddrType_unknown, 0, kBadConversion,
                                 kBadConversion};

// The datastore's "unknown" is 0; the schema starts with 6 resource blocks at 0.
constexpr EnumPair kBandwidth[] = {{1, dsApplicationLocalBandwidth_6},  {2, dsApplicationLocalBandwidth_15},
                                   {3, dsApplicationLocalBandwidth_25}, {4, dsApplicationLocalBandwidth_50},
                                   {5, dsApplicationLocalBandwidth_75}, {6, dsApplicationLocalBandwidth_100}};
// Unknown does not survive a round trip: in-memory 0 goes out as dsApplicationLocalBandwidth_100
// with a warning, and that member comes back as 6.
constexpr EnumMap kBandwidthMap{kBandwidth, detail::countOf(kBandwidth), dsApplicationLocalBandwidth_100, 6,
                                kBadConversion, kBadConversion};

// The schema member is the two-bit NeighCellConfig of TS 36.331 read as a number, so the
// datastore's second and third literals cross over.
constexpr EnumPair kNeighCellConfig[] = {{0, dsApplicationLocalNeighCellConfig_0},
                                         {1, dsApplicationLocalNeighCellConfig_2},
                                         {2, dsApplicationLocalNeighCellConfig_1},
                                         {3, dsApplicationLocalNeighCellConfig_3}};
// Literal 1 goes out as dsApplicationLocalNeighCellConfig_2 and comes back as 1. Unlisted input
// takes the values of the last pair, with a warning.
constexpr EnumMap kNeighCellConfigMap{kNeighCellConfig, detail::countOf(kNeighCellConfig),
                                      dsApplicationLocalNeighCellConfig_3, 3, kBadConversion, kBadConversion};

constexpr EnumPair kHandoverType[] = {{0, handoverType_intreLte},
                                      {1, handoverType_lteToUtran},
                                      {2, handoverType_lteToGeran},
                                      {3, handoverType_utranToLte},
                                      {4, handoverType_geranToTte}};
// GBL::HandoverType_invalid (5) has no pair, so it reaches handoverType_invalid through the
// fallback and logs a warning; the way back does the same.
constexpr EnumMap kHandoverTypeMap{kHandoverType, detail::countOf(kHandoverType), handoverType_invalid, 5,
                                   kBadConversion, kBadConversion};

constexpr EnumPair kENodeBType[] = {{0, EnbMode_Residential}, {1, EnbMode_enterprise}};
constexpr EnumMap kENodeBTypeMap{kENodeBType, detail::countOf(kENodeBType), EnbMode_Residential, 0, kBadConversion,
                                 kBadConversion};

// The in-memory band is an index from 1; the schema member's number is the band itself.
constexpr EnumPair kBand[] = {{1, bandindicator_band3},  {2, bandindicator_band5},  {3, bandindicator_band7},
                              {4, bandindicator_band28}, {5, bandindicator_band38}, {6, bandindicator_band40},
                              {7, bandindicator_band42}, {8, bandindicator_band43}, {9, bandindicator_band48},
                              {10, bandindicator_band68}};
// With null warnings, index 0 or a band outside the ten becomes unknown without a log line. Index
// 4 goes out as bandindicator_band28 and returns as 4.
constexpr EnumMap kBandMap{kBand, detail::countOf(kBand), bandindicator_unknown, 0, nullptr, nullptr};

constexpr EnumPair kServiceType[] = {{1, SERVICETYPE_LAYER2},
                                     {2, SERVICETYPE_LAYER3},
                                     {3, SERVICETYPE_ORAN},
                                     {4, SERVICETYPE_ENODEB}};
// Invalid (0) has no pair, so it converts through the fallback to SERVICETYPE_INVALID, and back to
// 0, with a warning each time.
constexpr EnumMap kServiceTypeMap{kServiceType, detail::countOf(kServiceType), SERVICETYPE_INVALID, 0, kBadConversion,
                                  kBadConversion};

}  // namespace

// In each use the first name converts into the schema and the second back into memory. Neither
// reports failure: a caller receives the fallback like any other value. A member missing from its
// table still compiles and shows up only at run time.
NB_ENUM_CONVERTERS(resultGBL2NETWORK, resultNETWORK2GBL, GBL::CmnResult, Result_e, kResultMap)
NB_ENUM_CONVERTERS(applicationErbQciConfigTypeToPB, applicationErbQciConfigTypeToGBL,
                   GBL::DsApplicationErbQciConfigType_e, DsApplicationErbQciConfigType_e, kErbQciMap)
NB_ENUM_CONVERTERS(applicationErbPdcpCfgTypeToPB, applicationErbPdcpCfgTypeToGBL,
                   GBL::DsApplicationErbPdcpCfgType_e, DsApplicationErbPdcpCfgType_e, kErbPdcpMap)
NB_ENUM_CONVERTERS(applicationErbRlcCfgTypeToPB, applicationErbRlcCfgTypeToGBL,
                   GBL::DsApplicationErbRlcCfgType_e, DsApplicationErbRlcCfgType_e, kErbRlcMap)
NB_ENUM_CONVERTERS(applicationErbLcCfgTypeToPB, applicationErbLcCfgTypeToGBL,
                   GBL::DsApplicationErbLcCfgType_e, DsApplicationErbLcCfgType_e, kErbLcMap)
NB_ENUM_CONVERTERS(applicationErbEgtpCfgTypeToPB, applicationErbEgtpCfgTypeToGBL,
                   GBL::DsApplicationErbEgtpCfgType_e, DsApplicationErbEgtpCfgType_e, kErbEgtpMap)
NB_ENUM_CONVERTERS(applicationIpAddressTypeToPB, applicationIpAddressTypeToGBL,
                   GBL::IpAddrType, IpAddrType_e, kIpAddrTypeMap)
NB_ENUM_CONVERTERS(applicationMeasBandwidthToPB, applicationMeasBandwidthToGBL,
                   GBL::DsOrvantaLteTypes_allowed_measurement_bandwidth_e, DsApplicationLocalBandwidth_e, kBandwidthMap)
NB_ENUM_CONVERTERS(applicationLocalNeighCellConfigToPB, applicationLocalNeighCellConfigToGBL,
                   GBL::DsOrvantaLteTypes_neigh_cell_config_e, DsApplicationLocalNeighCellConfig_e, kNeighCellConfigMap)
NB_ENUM_CONVERTERS(applicationHandoverTypeToNB, applicationHandoverTypeToGBL,
                   GBL::HandoverType_e, HandoverType, kHandoverTypeMap)
NB_ENUM_CONVERTERS(applicationENodeBTypeToNB, applicationENodeBTypeToGBL, GBL::ENodeBType_e, ENBType, kENodeBTypeMap)
NB_ENUM_CONVERTERS(applicationBandIndicatorToNB, applicationBandIndicatorToGBL,
                   GBL::EutraBandIndicator_e, EUTRABandIndicator_e, kBandMap)
NB_ENUM_CONVERTERS(applicationServiceTypeToPB, applicationServiceTypeToGBL,
                   GBL::ServiceType_e, ServiceType_e, kServiceTypeMap)

}  // namespace NETWORKBUFFER
