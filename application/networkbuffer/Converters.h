#pragma once
// Converters between the in-memory values and records of namespace GBL
// (application/networkbuffer/NetworkbufferTypes.h) and their twins of the common broker
// schema NETWORKBUFFER ("common.proto").
//
// Enumeration converters (one pair per quantity): ...ToPB / ...ToNB take the in-memory
// value and return the schema member to put into an outgoing message; ...ToGBL take a
// schema member read from an incoming message. They are total: a value without a
// counterpart yields the pair's fixed fallback member and, for every pair but the result
// codes and the bands, one warning under APPL_PROXY. Every result is a member of the
// target enumeration. Stateless; any thread.
//
// Record converters: application<Record>ToNB / ToPB fill a message from a record (only
// setting fields, creating the sub-messages they need); application<Record>ToGBL fill a
// record from a message, writing exactly the fields the message twin carries. Both return
// RESULT_SUCCESS, or RESULT_FAILURE after an error line under APPL_PROXY when the source
// breaks its own bounds:
//   - a count or length that exceeds the entries (bytes) present or the record's capacity,
//     or that disagrees with the entries present in a message;
//   - a number that does not fit the record's field (for example a qci above 255, a
//     carrierFreqChanNo above 65535, an a3Offset outside -32768..32767);
//   - a PLMN text that is not the six-character datastore form.
// A refused conversion into memory leaves the record untouched; a refused conversion into
// the schema leaves the message untouched (except the PLMN text, see below). Callers
// refuse the request that carried a refused message. Stateless; any thread; the caller
// owns both arguments.

#include "application/networkbuffer/NetworkbufferTypes.h"
#include "application/networkbuffer/module/common.pb.h"
#include "framework/common/GblBase.h"

namespace NETWORKBUFFER {

// ---- Enumerations --------------------------------------------------------------------

NETWORKBUFFER::Result_e resultGBL2NETWORK(GBL::CmnResult value);
GBL::CmnResult resultNETWORK2GBL(NETWORKBUFFER::Result_e value);

DsApplicationErbQciConfigType_e applicationErbQciConfigTypeToPB(GBL::DsApplicationErbQciConfigType_e value);
GBL::DsApplicationErbQciConfigType_e applicationErbQciConfigTypeToGBL(DsApplicationErbQciConfigType_e value);
DsApplicationErbPdcpCfgType_e applicationErbPdcpCfgTypeToPB(GBL::DsApplicationErbPdcpCfgType_e value);
GBL::DsApplicationErbPdcpCfgType_e applicationErbPdcpCfgTypeToGBL(DsApplicationErbPdcpCfgType_e value);
DsApplicationErbRlcCfgType_e applicationErbRlcCfgTypeToPB(GBL::DsApplicationErbRlcCfgType_e value);
GBL::DsApplicationErbRlcCfgType_e applicationErbRlcCfgTypeToGBL(DsApplicationErbRlcCfgType_e value);
DsApplicationErbLcCfgType_e applicationErbLcCfgTypeToPB(GBL::DsApplicationErbLcCfgType_e value);
GBL::DsApplicationErbLcCfgType_e applicationErbLcCfgTypeToGBL(DsApplicationErbLcCfgType_e value);
DsApplicationErbEgtpCfgType_e applicationErbEgtpCfgTypeToPB(GBL::DsApplicationErbEgtpCfgType_e value);
GBL::DsApplicationErbEgtpCfgType_e applicationErbEgtpCfgTypeToGBL(DsApplicationErbEgtpCfgType_e value);
IpAddrType_e applicationIpAddressTypeToPB(GBL::IpAddrType value);
GBL::IpAddrType applicationIpAddressTypeToGBL(IpAddrType_e value);
DsApplicationLocalBandwidth_e applicationMeasBandwidthToPB(GBL::DsOrvantaLteTypes_allowed_measurement_bandwidth_e value);
GBL::DsOrvantaLteTypes_allowed_measurement_bandwidth_e applicationMeasBandwidthToGBL(DsApplicationLocalBandwidth_e value);
DsApplicationLocalNeighCellConfig_e applicationLocalNeighCellConfigToPB(GBL::DsOrvantaLteTypes_neigh_cell_config_e value);
GBL::DsOrvantaLteTypes_neigh_cell_config_e applicationLocalNeighCellConfigToGBL(DsApplicationLocalNeighCellConfig_e value);
HandoverType applicationHandoverTypeToNB(GBL::HandoverType_e value);
GBL::HandoverType_e applicationHandoverTypeToGBL(HandoverType value);
ENBType applicationENodeBTypeToNB(GBL::ENodeBType_e value);
GBL::ENodeBType_e applicationENodeBTypeToGBL(ENBType value);
EUTRABandIndicator_e applicationBandIndicatorToNB(GBL::EutraBandIndicator_e value);
GBL::EutraBandIndicator_e applicationBandIndicatorToGBL(EUTRABandIndicator_e value);
ServiceType_e applicationServiceTypeToPB(GBL::ServiceType_e value);
GBL::ServiceType_e applicationServiceTypeToGBL(ServiceType_e value);

// Measurement report parameters.
RrcMeasurementType_e applicationRrcMeasurementTypeToPB(GBL::RrcMeasurementType_e value);
GBL::RrcMeasurementType_e applicationRrcMeasurementTypeToGBL(RrcMeasurementType_e value);
DsApplicationLocalTimeToTrigger_e applicationLocalTimeToTriggerToPB(GBL::DsOrvantaLteUeMeasurements_time_to_trigger_e value);
GBL::DsOrvantaLteUeMeasurements_time_to_trigger_e applicationLocalTimeToTriggerToGBL(DsApplicationLocalTimeToTrigger_e value);
RrcMeasurementPeriodicType_e applicationRRCMeasurementPeriodicTypeToPB(GBL::RrcMeasurementPeriodicType_e value);
GBL::RrcMeasurementPeriodicType_e applicationRRCMeasurementPeriodicTypeToGBL(RrcMeasurementPeriodicType_e value);
DsApplicationLocalTriggerQuantity_e applicationTriggerQuantityToPB(GBL::DsOrvantaLteUeMeasurements_trigger_quantity_e value);
GBL::DsOrvantaLteUeMeasurements_trigger_quantity_e applicationTriggerQuantityToGBL(DsApplicationLocalTriggerQuantity_e value);
DsApplicationLocalReportInterval_e applicationReportIntervalToPB(GBL::DsOrvantaLteUeMeasurements_report_interval_e value);
GBL::DsOrvantaLteUeMeasurements_report_interval_e applicationReportIntervalToGBL(DsApplicationLocalReportInterval_e value);
DsApplicationLocalReportAmount_e applicationReportAmountToPB(GBL::DsOrvantaLteUeMeasurements_report_amount_e value);
GBL::DsOrvantaLteUeMeasurements_report_amount_e applicationReportAmountToGBL(DsApplicationLocalReportAmount_e value);
DsApplicationLocalReportQuantity_e applicationReportQuantityToPB(GBL::DsOrvantaLteUeMeasurements_report_quantity_e value);
GBL::DsOrvantaLteUeMeasurements_report_quantity_e applicationReportQuantityToGBL(DsApplicationLocalReportQuantity_e value);

// ---- Plain records: one field list each (RecordConverters.def) -----------------------

#define NB_RECORD(Type, toMessage, toRecord)                         \
  GBL::CmnResult toMessage(Type& target, GBL::Type const& source); \
  GBL::CmnResult toRecord(GBL::Type& target, Type const& source);
#include "application/networkbuffer/RecordConverters.def"

// ---- Bearer, UE and handover records -------------------------------------------------

// Refuses a count above kMaxBearers (ToNB); a numBearers that differs from the identities
// present, exceeds kMaxBearers, or an identity above 255 (ToGBL).
GBL::CmnResult applicationBearerListToNB(BearerList& target, GBL::BearerList const& source);
GBL::CmnResult applicationBearerListToGBL(GBL::BearerList& target, BearerList const& source);
GBL::CmnResult applicationUeSecurityCapabilityInfoToNB(UeSecurityCapabilityInfo& target, GBL::UeSecurityCapabilityInfo const& source);
GBL::CmnResult applicationUeSecurityCapabilityInfoToGBL(GBL::UeSecurityCapabilityInfo& target, UeSecurityCapabilityInfo const& source);
// Refuse a length above kMaxHandoverContainer, and (ToGBL) a length that differs from the
// bytes of data.
// The containers, one row each: application<Type>ToNB and application<Type>ToGBL.
#define NB_ENCODED_CONTAINERS(X)    \
  X(HandoverPreparationInfoEncoded) \
  X(HandoverCommandEncoded)
#define NB_DECLARE_CONTAINER(Type)                                                  \
  GBL::CmnResult application##Type##ToNB(Type& target, GBL::Type const& source); \
  GBL::CmnResult application##Type##ToGBL(GBL::Type& target, Type const& source);
NB_ENCODED_CONTAINERS(NB_DECLARE_CONTAINER)
#undef NB_DECLARE_CONTAINER

// ---- Measurement, IP, S1 and PLMN records --------------------------------------------

// ToPB fills genericInfo and the one event (or periodic) part that the record's type names;
// a type outside 0..4 writes "UNsupported measurement type" and fails. ToGBL fills the
// type, genericInfo and the matching part (from the default instance when absent).
GBL::CmnResult applicationRrcMeasurementReportInfoToPB(RrcMeasurementReportInfo& target, GBL::RrcMeasurementReportInfo const& source);
GBL::CmnResult applicationRrcMeasurementReportInfoToGBL(GBL::RrcMeasurementReportInfo& target, RrcMeasurementReportInfo const& source);
// Refuses a count above kMaxMeasReportCells, and (ToGBL) a numCellInfos that differs from
// the entries present.
GBL::CmnResult applicationRrcMeasReportResultsInfoToNB(RrcMeasReportResultsInfo& target, GBL::RrcMeasReportResultsInfo const& source);
GBL::CmnResult applicationRrcMeasReportResultsInfoToGBL(GBL::RrcMeasReportResultsInfo& target, RrcMeasReportResultsInfo const& source);
// IPv4 only: another kind sets the type alone and writes "Unsupported IPAddress Type"
// (ToNB) or "UNSupported IP address type, not converted" (ToGBL, addresses kept); both
// still succeed, as the kind itself was carried.
GBL::CmnResult applicationIpAddressHToNB(IpAddressH& target, GBL::IpAddressH const& source);
GBL::CmnResult applicationIpAddressHToGBL(GBL::IpAddressH& target, IpAddressH const& source);
GBL::CmnResult applicationS1apSetupConfigToNB(S1apSetupConfig& target, GBL::S1apSetupConfig const& source);
GBL::CmnResult applicationS1apSetupConfigToGBL(GBL::S1apSetupConfig& target, S1apSetupConfig const& source);
// Refuses a count above kMaxS1apSetupConfigs, and (ToGBL) a numConfigs that differs from
// the entries present.
GBL::CmnResult applicationS1apSetupListToNB(S1apSetupList& target, GBL::S1apSetupList const& source);
GBL::CmnResult applicationS1apSetupListToGBL(GBL::S1apSetupList& target, S1apSetupList const& source);
// ToNB: the six-character datastore text for 2 or 3 MNC digits, the empty text for any
// other digit count (the "no PLMN" form); the field is set either way. A digit above 9 is
// refused (plmn set to the empty text). ToGBL: the empty text gives an all-zero record;
// a text of six characters, digits only except an "F" in third place, gives the identity;
// anything else is refused.
GBL::CmnResult applicationPLMNIdStrToNB(PLMNId& target, GBL::PlmnIdStr const& source);
GBL::CmnResult applicationPLMNIdStrToGBL(GBL::PlmnIdStr& target, PLMNId const& source);
GBL::CmnResult applicationECGIToNB(E_CGI& target, GBL::E_CGI const& source);
GBL::CmnResult applicationECGIToGBL(GBL::E_CGI& target, E_CGI const& source);

}  // namespace NETWORKBUFFER
