#pragma once
// Plain records of the datastore access modules of the general configuration, runtime
// status, GPS, logging, remote management and S1 configuration.
//
// Member naming (one rule for every generated record): the lowerCamelCase form of the YANG
// leaf ("good-one-pps-required" -> goodOnePpsRequired, "ip-address" -> ipAddress); members
// that are no leaf (lists, their count, sub-records, presence flags, fixed values) carry the
// names the record definitions give them (count, mmeList, plmnIdentityList,
// fapiLoggingConfigPresent, fixedFlag). A list is a u16 count followed by its fixed array.
// Texts are NUL-terminated within their arrays; enumerations are the converters' types.
//
// Records are copied by value and hold no pointers.

#include <cstdint>

#include "framework/datastore/enums/DsEnums.h"

namespace GBL {

// ---- shared type records ----
struct DsOrvantaGeneralTypes_Ip_address {
  char address[65];
};
struct DsOrvantaGeneralTypes_Item_id {
  char id[65];
};

// ---- general configuration ----
struct _DsOrvantaEnb_GeneralConfig_GeneralConfig {
  DsOrvantaEnbInternal_start_type_e startType;
  bool persistAdminState;
  std::uint8_t guardTimeoutCon;
  std::uint8_t guardTimeoutRel;
  bool handoutEnabled;
  bool handinEnabled;
  bool sonEnabled;
  bool snmpEnabled;
  bool imsiSniffingEnabled;
  bool mmeSlicingEnabled;
  bool ranSlicingEnabled;
  bool reestablishEnabled;
  bool erabAddEnabled;
  DsOrvantaEnbInternal_erab_remove_enabled_e erabRemoveEnabled;
  bool channelDimensioningEnabled;
  bool mocnEnabled;
  std::uint8_t timerS1RelocPrep;
  std::uint8_t timerS1RelocOverall;
  std::uint8_t timerS1HandoutCancel;
  std::uint8_t timerS1Handin;
  std::uint16_t ueInactivityTime;
};

struct _DsOrvantaEnb_PlatformConfig_PlatformConfig {
  DsOrvantaEnbInternal_platform_type_e platformType;
  std::uint8_t numberOfSectors;
};

struct _DsOrvantaEnb_CbrsEnabled_CbrsEnabled {
  bool enabled;
};

// ---- trace logging ----
struct _DsOrvantaEnbInternal_LoggingConfig_FapiLoggingConfig {
  bool hiDci0Req;
  bool harqInd;
  bool crcInd;
  bool rachInd;
  bool rxSrInd;
  bool rxCqiInd;
  bool vsSrsInd;
  bool downlink;
  bool uplink;
  bool systemInformation;
};
struct _DsOrvantaEnbInternal_LoggingConfig_StatsLoggingConfig {
  std::uint16_t interval;
};
struct _DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig {
  char traceIpAddress[65];
  bool rrcLoggingEnabled;
  bool fapiLoggingEnabled;
  bool sonLoggingEnabled;
  bool statsLoggingEnabled;
  std::uint16_t rrcLoggingPort;
  std::uint16_t fapiLoggingPort;
  std::uint16_t macLoggingPort;
  std::uint16_t sonLoggingPort;
  std::uint16_t statsLoggingPort;
  _DsOrvantaEnbInternal_LoggingConfig_FapiLoggingConfig fapiLoggingConfig;
  bool fapiLoggingConfigPresent;
  _DsOrvantaEnbInternal_LoggingConfig_StatsLoggingConfig statsLoggingConfig;
  bool statsLoggingConfigPresent;
};

// ---- EEPROM ----
struct _DsOrvantaEnb_EEPromData_EepromData {
  std::uint8_t productClass;
  char serialNumber[65];
  char hardwareVersion[65];
};

// ---- runtime state ----
struct _DsOrvantaEnb_RuntimeState_State {
  DsOrvantaGeneralTypes_admin_state_e adminState;
  DsOrvantaGeneralTypes_op_state_e opState;
  DsOrvantaGeneralTypes_rf_tx_status_e rfTxStatus;
  bool fixedFlag;  // no leaf: always false
  bool goodOnePpsRequired;
  DsOrvantaEnbInternal_pps_state_e ppsState;
  bool s1apState;
};

// ---- GPS ----
struct _DsOrvantaEnb_GpsCoordinate_GpsCoordinate {
  DsOrvantaGnss_location_status_e status;
  std::int32_t latitude;
  std::int32_t longitude;
  std::int32_t altitude;
  DsOrvantaInternalTypes_sas_height_type_e altitudeType;
};

// ---- logger list ----
struct _DsOrvantaEnbInternal_loggersGet_Logger {
  DsOrvantaInternalTypes_ds_internal_logging_id_e id;
  DsOrvantaInternalTypes_ds_internal_logging_severity_e severity;
};
struct _DsOrvantaEnbInternal_loggersGet_LoggerList {
  std::uint16_t count;
  _DsOrvantaEnbInternal_loggersGet_Logger logger[60];
};

// ---- remote management ----
struct _DsOrvantaEnb_InformInfo_DeviceId {
  char manufacturer[65];
  char oui[65];
  char productClass[65];
  char serialNumber[65];
};
struct _DsOrvantaEnb_InformInfo_Parameters {
  char description[65];
  char specVersion[65];
  char softwareVersion[65];
  char hardwareVersion[65];
  char provisioningCode[65];
  char connectionRequestUrl[65];
  char parameterKey[65];
};
struct _DsOrvantaEnb_InformInfo_InformInfo {
  std::uint16_t fixedNumber1;
  std::uint16_t fixedNumber2;
  _DsOrvantaEnb_InformInfo_DeviceId deviceId;
  _DsOrvantaEnb_InformInfo_Parameters parameters;
};

// The NETCONF server's session time-outs, in seconds (fixed values: nothing is stored).
struct _DsOrvantaEnbInternal_NetconfConfig_NetConfConfig {
  std::uint16_t sessionIdleTimeout;
  std::uint16_t helloMessageTimeout;
};

struct _DsOrvantaEnb_EnbState_AcsUrl {
  char url[65];
};
struct _DsOrvantaEnb_EnbState_MmeIpaddressList {
  std::uint16_t count;
  _DsOrvantaEnb_EnbState_AcsUrl url[256];
};
struct _DsOrvantaEnb_EnbState_EnbState {
  DsOrvantaGeneralTypes_admin_state_e adminState;
  DsOrvantaGeneralTypes_op_state_e opState;
  DsOrvantaGeneralTypes_rf_tx_status_e rfTxStatus;
  _DsOrvantaEnb_EnbState_MmeIpaddressList mmeIpaddressListEnbConfig;
  bool fixedFlag;  // no leaf: always false
};

struct _DsOrvantaEnb_RemoteManagementConfig_AcsUrl {
  char url[65];
};
struct _DsOrvantaEnb_RemoteManagementConfig_AcsAddressList {
  std::uint16_t count;
  _DsOrvantaEnb_RemoteManagementConfig_AcsUrl url[10];
};
struct _DsOrvantaEnb_RemoteManagementConfig_AcsSocketInterface {
  char socketInterface[65];
};
struct _DsOrvantaEnb_RemoteManagementConfig_UserInfo {
  bool nonExistingLeafToMimicOptionalStruct;
  char userInfoText1[65];
  char userInfoText2[65];
};
struct _DsOrvantaEnb_RemoteManagementConfig_RemoteManagementConfig {
  DsOrvantaEnbInternal_remote_management_type_e remoteManagementType;
  _DsOrvantaEnb_RemoteManagementConfig_AcsAddressList acsAddressList;
  _DsOrvantaEnb_RemoteManagementConfig_AcsSocketInterface remoteManagementAcsSocketInterface;
  bool remoteManagementAcsSocketInterfacePresent;
  _DsOrvantaEnb_RemoteManagementConfig_UserInfo remoteManagementUserInfo;
  bool remoteManagementUserInfoPresent;
  char localInterface[65];
  std::uint16_t localPort;
};

// ---- S1 configuration ----
struct _DsOrvantaEnb_UplaneInfo_EndPoint {
  DsOrvantaGeneralTypes_Ip_address ipAddress;
};

struct _DsOrvantaEnb_AvailableCellIds_CellIDList {
  std::uint32_t localCellId;
};
struct _DsOrvantaEnb_AvailableCellIds_CellIDListList {
  std::uint16_t count;
  _DsOrvantaEnb_AvailableCellIds_CellIDList cellIDList[6];
};

struct _DsOrvantaEnb_GtpSetupInfo_GtpSetupInfo {
  std::uint16_t serverPort;
};

struct _DsOrvantaEnb_MMESet_MmeList {
  char mmeId[65];
  DsOrvantaGeneralTypes_Ip_address ipAddress;
  std::uint16_t port;
  std::uint16_t inStreams;
  std::uint16_t outStreams;
};
struct _DsOrvantaEnb_MMESet_MmeListList {
  std::uint16_t count;
  _DsOrvantaEnb_MMESet_MmeList mmeList[6];
};
using _DsOrvantaEnb_MMESet_Mme = _DsOrvantaEnb_MMESet_MmeList;  // the other name of one MME
struct _DsOrvantaEnb_MMESet_MmeSet {
  char mmeSetId[65];
  _DsOrvantaEnb_MMESet_MmeListList mmeList;
};

struct _DsOrvantaEnb_S1SetupInfo_PlmnIdentityList {
  char plmnId[513];
  bool cellReservedForOperatorUse;
  char mmeSet[65];
};
struct _DsOrvantaEnb_S1SetupInfo_PlmnIdentityListList {
  std::uint16_t count;
  _DsOrvantaEnb_S1SetupInfo_PlmnIdentityList plmnIdentityList[6];
};
struct _DsOrvantaEnb_S1SetupInfo_GlobalEnbId {
  std::uint32_t enbId;
  _DsOrvantaEnb_S1SetupInfo_PlmnIdentityListList plmnIdentityList;
};
using _DsOrvantaEnb_S1SetupInfo_GlobalEnodebId = _DsOrvantaEnb_S1SetupInfo_GlobalEnbId;
using _DsOrvantaEnb_S1SetupInfo_ServedPlmn = _DsOrvantaEnb_S1SetupInfo_PlmnIdentityList;
struct _DsOrvantaEnb_S1SetupInfo_S1SetupInfo {
  DsOrvantaEnb_access_mode_e accessMode;
  std::uint16_t trackingAreaCode;
  DsOrvantaEnb_default_paging_cycle_e defaultPagingCycle;
  char enbName[513];
  DsOrvantaLteTypes_enb_id_type_e enbIdType;
  std::uint16_t physicalCellId;
  DsOrvantaEnbInternal_time_to_wait_e timeToWait;
  std::uint32_t csgIdentity;
  _DsOrvantaEnb_S1SetupInfo_GlobalEnbId globalEnodebId;
};

struct _DsOrvantaEnb_SctpSetupInfo_EnbSctpSocketInterface {
  char interfaceName[65];
};
struct _DsOrvantaEnb_SctpSetupInfo_SctpSetupInfo {
  char socketInterface[65];
  _DsOrvantaEnb_SctpSetupInfo_EnbSctpSocketInterface enbSctpSocketInterface;
  bool enbSctpSocketInterfacePresent;
  std::uint16_t localPort;
};

struct _DsOrvantaEnb_S1ConfigInfo_S1ConfigInfo {
  DsOrvantaLteTypes_lte_frequency_band_e frequencyBandIndicator;
};

}  // namespace GBL
