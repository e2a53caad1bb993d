#pragma once
// Plain records of the cell configuration access module (naming rules: DsRecordTypes.h).
// Where the record definitions spell a member differently from the lowerCamelCase of its
// leaf, the leaf's form is used.

#include <cstdint>

#include "framework/datastore/enums/DsEnums.h"

namespace GBL {

// ---- cell parameters ----
struct _DsOrvantaEnb_CellParameters_Pdcch {
  DsOrvantaEnb_max_cfi_e maxCfi;
};
struct _DsOrvantaEnb_CellParameters_CellParameters {
  std::uint16_t physicalCellId;
  DsOrvantaLteTypes_duplex_mode_e duplexMode;
  std::uint32_t downlinkEarfcn;
  std::uint8_t frequencyOffset;
  DsOrvantaEnb_antenna_ports_count_e antennaPortsCount;
  DsOrvantaLteTypes_lte_frequency_band_e frequencyBandIndicator;
  _DsOrvantaEnb_CellParameters_Pdcch pdcch;
};

// ---- duplex mode ----
struct _DsOrvantaEnb_DuplexMode_DuplexModeInfo {
  DsOrvantaLteTypes_duplex_mode_e duplexMode;
};

// ---- basic cell parameters ----
struct _DsOrvantaEnb_BasicCellParameters_ServedPlmn {
  char plmnId[513];
};
struct _DsOrvantaEnb_BasicCellParameters_CellPLMNList {
  std::uint16_t servedPlmnCount;
  _DsOrvantaEnb_BasicCellParameters_ServedPlmn servedPlmn[6];
};
struct _DsOrvantaEnb_BasicCellParameters_BasicCellParams {
  _DsOrvantaEnb_BasicCellParameters_CellPLMNList cellPLMNList;
  std::uint32_t enbId;
  DsOrvantaLteTypes_enb_id_type_e enbIdType;
};

// ---- radio configuration ----
struct _DsOrvantaEnb_RadioConfig_RadioConfig {
  char registersInitFilePath[257];
  DsOrvantaLteTypes_duplex_mode_e duplexMode;
  std::uint32_t downlinkEarfcn;
  std::uint16_t atten1;  // both from the leaf "atten"
  std::uint16_t atten2;
  std::uint8_t gain1;  // both from the leaf "gain"
  std::uint8_t gain2;
  std::int32_t pwmRegHigh;
  std::int32_t pwmRegLow;
  std::int32_t dacOffset;
};

// ---- resource manager ----
struct _DsOrvantaEnb_ResMgrParameters_TddConfigResMgr {
  DsOrvantaLteTypes_subframe_assignment_e subframeAssignment;
  DsOrvantaLteTypes_special_subframe_pattern_e specialSubframePattern;
};
struct _DsOrvantaEnb_ResMgrParameters_IntegrityConfigurationList {
  std::uint16_t allowedIntegrityProtectionAlgorithmListCount;
  DsOrvantaLteTypes_eps_integrity_protection_algorithm_e allowedIntegrityProtectionAlgorithmList[3];
};
struct _DsOrvantaEnb_ResMgrParameters_CipheringConfigurationList {
  std::uint16_t allowedEncryptionAlgorithmListCount;
  DsOrvantaLteTypes_eps_encryption_algorithm_e allowedEncryptionAlgorithmList[3];
};
struct _DsOrvantaEnb_ResMgrParameters_ResMgrParameters {
  std::uint16_t physicalCellId;
  std::uint16_t maxUesServed;
  std::uint16_t maxUesProduct;
  DsOrvantaLteTypes_channel_bandwidth_rb_e downlinkBandwidth;
  std::uint8_t frequencyOffset;
  std::uint8_t configurationIndex;
  DsOrvantaEnb_delta_pucch_shift_e deltaPucchShift;
  std::uint8_t nrbCqi;
  std::uint16_t n1PucchAn;
  DsOrvantaLteTypes_duplex_mode_e duplexMode;
  _DsOrvantaEnb_ResMgrParameters_TddConfigResMgr tddConfigResMgr;
  bool tddConfigResMgrPresent;
  _DsOrvantaEnb_ResMgrParameters_IntegrityConfigurationList integrityConfigurationList;
  _DsOrvantaEnb_ResMgrParameters_CipheringConfigurationList cipheringConfigurationList;
};

// ---- PHY controller RF ----
struct _DsOrvantaEnb_PhyCRfConfig_AntennaSpecificValues {
  std::uint8_t id;
  std::uint8_t dlLaneId;
  std::uint64_t dlTimeslot;
  std::uint64_t ulTimeslot;
};
struct _DsOrvantaEnb_PhyCRfConfig_AntennaSpecificValuesList {
  std::uint16_t count;
  _DsOrvantaEnb_PhyCRfConfig_AntennaSpecificValues entries[2];
};
struct _DsOrvantaEnb_PhyCRfConfig_SectorSpecificValues {
  std::uint8_t id;
  bool rmacEnable;
  std::uint8_t ulfeSectorId;
  std::uint8_t dlfeSectorId;
  std::uint32_t dlOffset;
  std::uint32_t ulOffset;
  _DsOrvantaEnb_PhyCRfConfig_AntennaSpecificValuesList antennaSpecificValuesList;
};
struct _DsOrvantaEnb_PhyCRfConfig_SectorSpecificValuesList {
  std::uint16_t count;
  _DsOrvantaEnb_PhyCRfConfig_SectorSpecificValues entries[4];
};
struct _DsOrvantaEnb_PhyCRfConfig_RfConfig {
  DsOrvantaLteTypes_channel_bandwidth_rb_e downlinkBandwidth;
  DsOrvantaEnbInternal_rmac_type_e rmacType;
  std::uint64_t dlAdvValue;
  std::uint64_t ulRetardValue;
  std::uint64_t rmacLaneRate;
  std::uint64_t rmacMappingMode;
  _DsOrvantaEnb_PhyCRfConfig_SectorSpecificValuesList sectorSpecificValuesList;
};

// ---- Vyre ----
struct _DsOrvantaEnb_VyreParameters_VyreServerAddress {
  char ipAddress[65];
  std::uint16_t port;
};
struct _DsOrvantaEnb_VyreParameters_VyrePlmnIdentity {
  char plmnId[513];
};
struct _DsOrvantaEnb_VyreParameters_MeasConfigHandoverVyre {
  std::uint8_t fixedByte;
  DsOrvantaLteUeMeasurements_time_to_trigger_e timeToTrigger;
  DsOrvantaLteUeMeasurements_report_quantity_e reportQuantity;
  std::uint8_t maxReportCells;
  DsOrvantaLteUeMeasurements_report_interval_e reportInterval;
  DsOrvantaLteUeMeasurements_report_amount_e reportAmount;
};
struct _DsOrvantaEnb_VyreParameters_VyreParameters {
  _DsOrvantaEnb_VyreParameters_VyreServerAddress vyreServerAddress;
  bool vyreServerAddressPresent;
  std::uint32_t fixedValue;
  std::uint8_t fixedFlag;
  std::uint16_t physicalCellId;
  std::uint32_t enbId;
  std::uint16_t vyrePlmnIdentityCount;
  _DsOrvantaEnb_VyreParameters_VyrePlmnIdentity vyrePlmnIdentityList[6];
  char localInterfaceName[65];
  _DsOrvantaEnb_VyreParameters_MeasConfigHandoverVyre measConfigHandoverVyre;
};

// ---- SON ----
// Present when its marker leaf is stored in its own container (fixed address otherwise).
struct _DsOrvantaEnb_SonParameters_SonServerAddress {
  bool nonExistingLeafToMimicOptionalStruct;
  char ipAddress[65];  // fixed "sonServerIpaddress"
  std::uint16_t port;  // fixed 0
};
struct _DsOrvantaEnb_SonParameters_SonPlmnIdentity {
  char plmnId[513];
};
// The layout of the basic cell parameters: the cell's served PLMNs and the eNB identity.
struct _DsOrvantaEnb_SonParameters_SonGlobalEnodebId {
  std::uint16_t sonPlmnIdentityCount;
  _DsOrvantaEnb_SonParameters_SonPlmnIdentity sonPlmnIdentityList[6];
  std::uint32_t enbId;
  DsOrvantaLteTypes_enb_id_type_e enbIdType;
};
// One translation entry: only its marker is stored.
struct _DsOrvantaEnb_SonParameters_NeighbourTranslation {
  bool nonExistingLeafToMimicOptionalStruct;
  char plmnId[513];                            // fixed "00101"
  std::uint32_t enbId;                         // fixed 0
  std::uint16_t fixedNumber;                   // fixed 1
  DsOrvantaLteTypes_enb_id_type_e enbIdType;   // fixed "macro"
};
struct _DsOrvantaEnb_SonParameters_NeighbourListTranslation {
  std::uint16_t neighbourListTranslationCount;
  _DsOrvantaEnb_SonParameters_NeighbourTranslation neighbourTranslation[16];
};
struct _DsOrvantaEnb_SonParameters_SonParameters {
  _DsOrvantaEnb_SonParameters_SonServerAddress sonServerAddress;
  bool sonServerAddressPresent;
  _DsOrvantaEnb_SonParameters_SonGlobalEnodebId sonGlobalEnodebId;
  std::uint16_t physicalCellId;
  std::uint32_t downlinkEarfcn;
  std::uint32_t downlinkEarfcn2;  // the same leaf: both hold one value
  std::uint32_t csgIdentity;
  DsOrvantaEnb_access_mode_e accessMode;
  DsOrvantaLteTypes_subframe_assignment_e subframeAssignment;
  DsOrvantaLteTypes_special_subframe_pattern_e specialSubframePattern;
  DsOrvantaEnb_transmission_mode_e transmissionMode;
  DsOrvantaLteTypes_channel_bandwidth_rb_e downlinkBandwidth;
  std::int8_t referenceSignalPower;
  _DsOrvantaEnb_SonParameters_NeighbourListTranslation neighbourListTranslation;
};

// ---- EGTP ----
struct _DsOrvantaEnb_EgtpConfigGen_EnbEgtpSocketInterface {
  char interfaceName[65];
};
struct _DsOrvantaEnb_EgtpConfigGen_EgtpConfigGen {
  char socketInterface[65];
  _DsOrvantaEnb_EgtpConfigGen_EnbEgtpSocketInterface enbEgtpSocketInterface;
  bool enbEgtpSocketInterfacePresent;
};

// ---- neighbour cell, CSFB, SNMP (eNB-wide) ----
struct _DsOrvantaEnb_NeighbourCellParameters_NeighbourLteCellParameters {
  char plmnId[65];
  std::uint32_t cellIdentity;
  std::uint16_t physicalCellId;
};
struct _DsOrvantaEnb_CsfbParameters_CsfbParameters {
  bool enabled;
  DsOrvantaInternalTypes_target_rat_e targetRat;
  std::uint16_t targetUtraCarrierArfcn;
};
struct _DsOrvantaEnb_SnmpParameters_SnmpMgrSocketAddress {
  char ipAddress[65];
  std::uint16_t port;
};
struct _DsOrvantaEnb_SnmpParameters_SnmpParameters {
  _DsOrvantaEnb_SnmpParameters_SnmpMgrSocketAddress snmpMgrSocketAddress;
  bool snmpMgrSocketAddressPresent;
  std::uint16_t snmpValue;
};

}  // namespace GBL
