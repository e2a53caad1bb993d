#pragma once
// In-memory twins of the common broker schema (NETWORKBUFFER, "common.proto"): plain
// fixed-size records and enumerations of namespace GBL, copied by value, that the modules
// keep and that the record converters (application/networkbuffer/Converters.h) join to
// their messages. Every count in a record says how many entries of its fixed array are
// valid, and never exceeds the array's capacity (kMax... below); the converters refuse
// records and messages that break this.

#include <cstdint>
#include <cstdio>

#include "framework/common/IpAddress.h"
#include "framework/datastore/enums/ddGenOrvantaLteTypes_enumconvertors.h"
#include "framework/datastore/enums/ddGenOrvantaLteUeMeasurements_enumconvertors.h"

namespace GBL {

// Bearer configuration profiles of one E-RAB, numbered like the schema enumerations of the
// same names.
enum DsApplicationErbQciConfigType_e : std::int32_t {
  DsApplicationErbQciConfigType_none = 0,
  DsApplicationErbQciConfigType_qci1 = 1,
  DsApplicationErbQciConfigType_qci2 = 2,
  DsApplicationErbQciConfigType_qci3 = 3,
  DsApplicationErbQciConfigType_qci4 = 4,
  DsApplicationErbQciConfigType_qci5 = 5,
  DsApplicationErbQciConfigType_qci6 = 6,
  DsApplicationErbQciConfigType_qci7 = 7,
  DsApplicationErbQciConfigType_qci8 = 8,
  DsApplicationErbQciConfigType_qci9 = 9,
};
enum DsApplicationErbPdcpCfgType_e : std::int32_t {
  DsApplicationErbPdcpCfgType_srb1 = 0,
  DsApplicationErbPdcpCfgType_srb2 = 1,
  DsApplicationErbPdcpCfgType_drbAmGbr = 2,
  DsApplicationErbPdcpCfgType_drbAmNonGbr = 3,
  DsApplicationErbPdcpCfgType_drbUmGbr = 4,
  DsApplicationErbPdcpCfgType_drbUmNonGbr = 5,
};
enum DsApplicationErbRlcCfgType_e : std::int32_t {
  DsApplicationErbRlcCfgType_srb1 = 0,
  DsApplicationErbRlcCfgType_srb2 = 1,
  DsApplicationErbRlcCfgType_drbAmGbrUe = 2,
  DsApplicationErbRlcCfgType_drbAmGbrEnb = 3,
  DsApplicationErbRlcCfgType_drbAmNonGbrUe = 4,
  DsApplicationErbRlcCfgType_drbAmNonGbrEnb = 5,
  DsApplicationErbRlcCfgType_drbUmGbrUe = 6,
  DsApplicationErbRlcCfgType_drbUmGbrEnb = 7,
  DsApplicationErbRlcCfgType_drbUmNonGbrUe = 8,
  DsApplicationErbRlcCfgType_drbUmNonGbrEnb = 9,
};
enum DsApplicationErbLcCfgType_e : std::int32_t {
  DsApplicationErbLcCfgType_srb1 = 0,
  DsApplicationErbLcCfgType_srb2 = 1,
  DsApplicationErbLcCfgType_drbQci1 = 2,
  DsApplicationErbLcCfgType_drbQci2 = 3,
  DsApplicationErbLcCfgType_drbQci3 = 4,
  DsApplicationErbLcCfgType_drbQci4 = 5,
  DsApplicationErbLcCfgType_drbQci5 = 6,
  DsApplicationErbLcCfgType_drbQci6 = 7,
  DsApplicationErbLcCfgType_drbQci7 = 8,
  DsApplicationErbLcCfgType_drbQci8 = 9,
  DsApplicationErbLcCfgType_drbQci9 = 10,
};
enum DsApplicationErbEgtpCfgType_e : std::int32_t {
  DsApplicationErbEgtpCfgType_srb1 = 0,
  DsApplicationErbEgtpCfgType_srb2 = 1,
  DsApplicationErbEgtpCfgType_drbAm = 2,
  DsApplicationErbEgtpCfgType_drbUm = 3,
};

// Kind of a handover: 0..4 the kinds, 5 no valid kind.
enum HandoverType_e : std::int32_t {
  HandoverType_intraLte = 0,
  HandoverType_lteToUtran = 1,
  HandoverType_lteToGeran = 2,
  HandoverType_utranToLte = 3,
  HandoverType_geranToLte = 4,
  HandoverType_invalid = 5,
};

// Deployment mode of the base station.
enum ENodeBType_e : std::int32_t {
  ENodeBType_residential = 0,
  ENodeBType_enterprise = 1,
};

// E-UTRA operating band as an index from 1 (0 unknown): bands 3, 5, 7, 28, 38, 40, 42, 43,
// 48 and 68.
enum EutraBandIndicator_e : std::int32_t {
  EutraBandIndicator_unknown = 0,
  EutraBandIndicator_band3 = 1,
  EutraBandIndicator_band5 = 2,
  EutraBandIndicator_band7 = 3,
  EutraBandIndicator_band28 = 4,
  EutraBandIndicator_band38 = 5,
  EutraBandIndicator_band40 = 6,
  EutraBandIndicator_band42 = 7,
  EutraBandIndicator_band43 = 8,
  EutraBandIndicator_band48 = 9,
  EutraBandIndicator_band68 = 10,
};

// Kind of service announced in a beacon (numbered like NETWORKBUFFER::ServiceType_e).
enum ServiceType_e : std::int32_t {
  ServiceType_invalid = 0,
  ServiceType_layer2 = 1,
  ServiceType_layer3 = 2,
  ServiceType_oran = 3,
  ServiceType_enodeb = 4,
};

// Report type of a measurement configuration (one less than the schema's numbers).
enum RrcMeasurementType_e : std::int32_t {
  RrcMeasurementType_periodic = 0,
  RrcMeasurementType_a2 = 1,
  RrcMeasurementType_a3 = 2,
  RrcMeasurementType_a4 = 3,
  RrcMeasurementType_a5 = 4,
};

// Purpose of a periodic report.
enum RrcMeasurementPeriodicType_e : std::int32_t {
  RrcMeasurementPeriodicType_strongestCells = 0,
  RrcMeasurementPeriodicType_cgi = 1,
};

// Capacities of the records' fixed arrays.
constexpr unsigned kMaxBearers = 8;                  // BearerList::bearerId
constexpr unsigned kMaxHandoverContainer = 8192;     // Handover*Encoded::data, bytes
constexpr unsigned kMaxMeasReportCells = 8;          // RrcMeasReportResultsInfo::cellInfo (maxCellReport)
constexpr unsigned kMaxS1apSetupConfigs = 16;        // S1apSetupList::config

struct RrcErbCfg {
  DsApplicationErbQciConfigType_e erbConfig;
  DsApplicationErbPdcpCfgType_e erbPdcpCfgLocal;
  DsApplicationErbPdcpCfgType_e erbPdcpCfgRemote;
  DsApplicationErbRlcCfgType_e erbRlcCfgUl;
  DsApplicationErbRlcCfgType_e erbRlcCfgDl;
  DsApplicationErbLcCfgType_e erbLcCfgLocal;
  DsApplicationErbLcCfgType_e erbLcCfgRemote;
  DsApplicationErbEgtpCfgType_e erbEgtpCfgLocal;
  DsApplicationErbEgtpCfgType_e erbEgtpCfgRemote;
};

struct BearerList {
  std::uint8_t numBearers;  // 0..kMaxBearers
  std::uint8_t bearerId[kMaxBearers];
};

struct UeEutraCapabilityDecoded {
  std::uint8_t ueCategory;
  bool halfDuplex;
  bool sfHopping;
  bool resAllocType1;
  bool type2Sb1;
  bool ttiBundling;
};

struct QciInfo {
  std::uint8_t qci;
  std::uint64_t maximumBitrateUl;
  std::uint64_t maximumBitrateDl;
  std::uint64_t guaranteedBitrateUl;
  std::uint64_t guaranteedBitrateDl;
};

// Bit 0: algorithm 0, bit 1: algorithm 1, bit 2: algorithm 2; higher bits carry nothing.
struct UeSecurityCapabilityInfo {
  std::uint16_t encryptionAlgo;
  std::uint16_t integrityProtectAlgo;
};

struct HandoverPreparationInfoEncoded {
  std::uint16_t length;  // valid bytes of data, 0..kMaxHandoverContainer
  std::uint8_t data[kMaxHandoverContainer];
};

struct HandoverCommandEncoded {
  std::uint16_t length;  // valid bytes of data, 0..kMaxHandoverContainer
  std::uint8_t data[kMaxHandoverContainer];
};

struct RrcGenericMeasurementInfo {
  bool enable;
  DsOrvantaLteUeMeasurements_trigger_quantity_e triggerQuantity;
  DsOrvantaLteUeMeasurements_report_quantity_e reportQuantity;
  std::uint8_t maxReportCells;
  DsOrvantaLteUeMeasurements_report_interval_e reportInterval;
  DsOrvantaLteUeMeasurements_report_amount_e reportAmount;
};

struct RrcA2MeasurementInfo {
  std::uint8_t threshold;
  std::uint16_t hysteresis;
  DsOrvantaLteUeMeasurements_time_to_trigger_e timeToTrigger;
};

struct RrcA3MeasurementInfo {
  bool reportOnLeave;
  std::int16_t a3Offset;
  std::uint16_t hysteresis;
  DsOrvantaLteUeMeasurements_time_to_trigger_e timeToTrigger;
};

struct RrcA4MeasurementInfo {
  std::uint8_t threshold;
  std::uint16_t hysteresis;
  DsOrvantaLteUeMeasurements_time_to_trigger_e timeToTrigger;
};

struct RrcA5MeasurementInfo {
  std::uint8_t threshold1;
  std::uint8_t threshold2;
  std::uint16_t hysteresis;
  DsOrvantaLteUeMeasurements_time_to_trigger_e timeToTrigger;
};

struct RrcPeriodicMeasurementInfo {
  RrcMeasurementPeriodicType_e type;
  bool locationInfo;
};

// One report configuration: every part side by side; `type` says which event or periodic
// part is meaningful, genericInfo always is.
struct RrcMeasurementReportInfo {
  RrcMeasurementType_e type;
  RrcGenericMeasurementInfo genericInfo;
  RrcA2MeasurementInfo a2Info;
  RrcA3MeasurementInfo a3Info;
  RrcA4MeasurementInfo a4Info;
  RrcA5MeasurementInfo a5Info;
  RrcPeriodicMeasurementInfo periodicInfo;
};

struct RrcMeasurementObjectInfo {
  std::uint16_t carrierFreqChanNo;
  DsOrvantaLteTypes_allowed_measurement_bandwidth_e allowedMeasBandwidth;
  bool presenceAntennaPort1;
  DsOrvantaLteTypes_neigh_cell_config_e neighCellConfig;
};

struct RrcMeasReportResultsCellInfo {
  std::uint16_t physicalCellId;
  std::uint16_t rsrpResult;
  std::uint16_t rsrqResult;
};

struct RrcMeasReportResultsInfo {
  std::uint16_t rsrpResult;
  std::uint16_t rsrqResult;
  std::uint16_t numCellInfos;  // 0..kMaxMeasReportCells
  RrcMeasReportResultsCellInfo cellInfo[kMaxMeasReportCells];
};

struct S1apSetupConfig {
  std::uint8_t bearerId;
  QciInfo qciInfo;
  IpAddressH mmeTransportAddress;
  std::uint32_t gtpTeId;
  bool dlForwardEnabled;
  bool ulForwardEnabled;
};

struct S1apSetupList {
  std::uint8_t numConfigs;  // 0..kMaxS1apSetupConfigs
  S1apSetupConfig config[kMaxS1apSetupConfigs];
};

// A PLMN identity: digits 0..9 and the number of MNC digits (2 or 3).
struct PlmnIdStr {
  std::uint8_t mnc1;
  std::uint8_t mnc2;
  std::uint8_t mnc3;
  std::uint8_t mcc1;
  std::uint8_t mcc2;
  std::uint8_t mcc3;
  std::uint8_t numMncDigits;
};

// The digits of a PLMN as the PLMN readers' lines show them: "MCC = 1 2 3   MNC = 4 5 (0)" for
// a two-digit MNC (the unused third in brackets), "MCC = 1 2 3   MNC = 4 5" for three (the
// third digit not shown). For ENB_LOG_INFO(id, "%s", PlmnDigitsText(plmn).text).
struct PlmnDigitsText {
  explicit PlmnDigitsText(PlmnIdStr const& plmn) {
    if (plmn.numMncDigits == 2) {
      std::snprintf(text, sizeof text, "MCC = %i %i %i   MNC = %i %i (%i)", plmn.mcc1, plmn.mcc2, plmn.mcc3, plmn.mnc1,
                    plmn.mnc2, plmn.mnc3);
    } else {
      std::snprintf(text, sizeof text, "MCC = %i %i %i   MNC = %i %i", plmn.mcc1, plmn.mcc2, plmn.mcc3, plmn.mnc1,
                    plmn.mnc2);
    }
  }
  char text[64];
};

struct E_CGI {
  std::uint32_t cellIdentity;
  PlmnIdStr plmnId;
};

}  // namespace GBL
