// Remote management: configuration, eNB state and inform information tables (the accessors
// come from the module's list).

#include <cstddef>

#include "application/datastoreApplication/ddGenOrvantaEnbRemoteManagementConfig.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
namespace {

using namespace DsRecords;

// ---- remote management configuration ----
using Rm = GBL::_DsOrvantaEnb_RemoteManagementConfig_RemoteManagementConfig;
using RmUrl = GBL::_DsOrvantaEnb_RemoteManagementConfig_AcsUrl;
using RmSocket = GBL::_DsOrvantaEnb_RemoteManagementConfig_AcsSocketInterface;
using RmUser = GBL::_DsOrvantaEnb_RemoteManagementConfig_UserInfo;

const FieldDesc kRmUrlLeaves[] = {DS_TEXT(RmUrl, url, "url", nullptr)};
const NodeDesc kRmAcsList = node("/enb-internal/acs-list/acs")
                                .absentAllowed()
                                .at(offsetof(Rm, acsAddressList.url))
                                .list(10, offsetof(Rm, acsAddressList.count), sizeof(RmUrl), "url")
                                .with(kRmUrlLeaves)
                                .named("localGetRemoteManagementConfigAcsAddressList",
                                       "localFillRemoteManagementConfigacsAddressList", "localUpdateAcsAddressList",
                                       "localStoreRemoteManagementConfigAcs");
const FieldDesc kRmSocketLeaves[] = {DS_FIXED_TEXT(RmSocket, socketInterface, "eth0")};
const NodeDesc kRmSocket = node(nullptr)
                               .presence(offsetof(Rm, remoteManagementAcsSocketInterfacePresent))
                               .at(offsetof(Rm, remoteManagementAcsSocketInterface))
                               .with(kRmSocketLeaves)
                               .named("localFillRemoteManagementConfigremoteManagementAcsSocketInterface",
                                      "localFillRemoteManagementConfigremoteManagementAcsSocketInterface", "", "");
const FieldDesc kRmUserLeaves[] = {
    DS_BOOL(RmUser, nonExistingLeafToMimicOptionalStruct, "non-existing-leaf-to-mimic-optional-struct", nullptr),
    DS_FIXED_TEXT(RmUser, userInfoText1, ""),
    DS_FIXED_TEXT(RmUser, userInfoText2, ""),
};
const NodeDesc kRmUser = node("/enb-internal")
                             .absentAllowed()
                             .presence(offsetof(Rm, remoteManagementUserInfoPresent))
                             .at(offsetof(Rm, remoteManagementUserInfo))
                             .with(kRmUserLeaves)
                             .named("localGetRemoteManagementConfigRemoteManagementUserInfo",
                                    "localFillRemoteManagementConfigremoteManagementUserInfo",
                                    "localUpdateRemoteManagementUserInfo", "localStoreRemoteManagementConfigEnbInternal");
const NodeDesc* const kRmChildren[] = {&kRmAcsList, &kRmSocket, &kRmUser};
const FieldDesc kRmLeaves[] = {
    DS_ENUM(Rm, remoteManagementType, "remote-management-type", "netconf"),
    DS_FIXED_TEXT(Rm, localInterface, "eth0"),
    DS_FIXED_UINT(Rm, localPort, "5000"),
};
const NodeDesc kRmNode = node("/enb-internal/feature-flags")
                             .optional()
                             .with(kRmLeaves)
                             .nested(kRmChildren)
                             .twice()
                             .named("localGetRemoteManagementConfigRemoteManagementConfig",
                                    "localFillRemoteManagementConfigremoteManagementConfig",
                                    "localUpdateRemoteManagementConfig", "localStoreRemoteManagementConfigFeatureFlags");
const NodeDesc* const kRmNodes[] = {&kRmNode};
const RecordDesc kRm = record<Rm>("distributed_RemoteManagementConfigGetRemoteManagementConfig",
                                  "distributed_RemoteManagementConfigSetRemoteManagementConfig", kRmNodes);

// ---- eNB state ----
using Es = GBL::_DsOrvantaEnb_EnbState_EnbState;
using EsUrl = GBL::_DsOrvantaEnb_EnbState_AcsUrl;
const FieldDesc kEsUrlLeaves[] = {DS_TEXT(EsUrl, url, "url", nullptr)};
const NodeDesc kEsAcsList = node("/enb-internal/acs-list/acs")
                                .absentAllowed()
                                .at(offsetof(Es, mmeIpaddressListEnbConfig.url))
                                .list(256, offsetof(Es, mmeIpaddressListEnbConfig.count), sizeof(EsUrl), "url")
                                .with(kEsUrlLeaves)
                                .named("localGetEnbStateMmeIpaddressListEnbConfig",
                                       "localFillEnbStatemmeIpaddressListEnbConfig", "localUpdateMmeIpaddressListEnbConfig",
                                       "localStoreEnbStateAcs");
const NodeDesc* const kEsChildren[] = {&kEsAcsList};
const FieldDesc kEsLeaves[] = {
    DS_ENUM(Es, adminState, "admin-state", "unlocked"),
    DS_ENUM(Es, opState, "op-state", "disabled"),
    DS_ENUM(Es, rfTxStatus, "rf-tx-status", "off-air"),
    DS_FIXED_BOOL(Es, fixedFlag, "false"),
};
const NodeDesc kEsNode = node("/enb/cu-cell-list/cell[local-cell-id='%u']/oam-state-management")
                             .cell()
                             .optional()
                             .with(kEsLeaves)
                             .nested(kEsChildren)
                             .twice()
                             .named("localGetEnbStateEnbState", "localFillEnbStateenbState", "localUpdateEnbState",
                                    "localStoreEnbStateOamStateManagement");
const NodeDesc* const kEsNodes[] = {&kEsNode};
const RecordDesc kEs = record<Es>("distributed_RemoteManagementConfigGetEnbState",
                                  "distributed_RemoteManagementConfigSetEnbState", kEsNodes);

// ---- inform information: fixed values only ----
using Inform = GBL::_DsOrvantaEnb_InformInfo_InformInfo;
using DeviceId = GBL::_DsOrvantaEnb_InformInfo_DeviceId;
using Params = GBL::_DsOrvantaEnb_InformInfo_Parameters;
const FieldDesc kDeviceIdLeaves[] = {
    DS_FIXED_TEXT(DeviceId, manufacturer, "ORVANTA"),
    DS_FIXED_TEXT(DeviceId, oui, "42D9C5"),
    DS_FIXED_TEXT(DeviceId, productClass, "product-class"),
    DS_FIXED_TEXT(DeviceId, serialNumber, "serial-number"),
};
const FieldDesc kParamsLeaves[] = {
    DS_FIXED_TEXT(Params, description, "An enb running on Redis"),
    DS_FIXED_TEXT(Params, specVersion, "specVersion"),
    DS_FIXED_TEXT(Params, softwareVersion, "SoftwareVersion"),
    DS_FIXED_TEXT(Params, hardwareVersion, "HardwareVersion"),
    DS_FIXED_TEXT(Params, provisioningCode, "ProvisioningCode"),
    DS_FIXED_TEXT(Params, connectionRequestUrl, "ConnectionRequestURL"),
    DS_FIXED_TEXT(Params, parameterKey, "ParameterKey"),
};
const NodeDesc kDeviceId = node(nullptr).at(offsetof(Inform, deviceId)).with(kDeviceIdLeaves).named(
    "localFillInformInfodeviceId", "localFillInformInfodeviceId", "", "");
const NodeDesc kParams = node(nullptr).at(offsetof(Inform, parameters)).with(kParamsLeaves).named(
    "localGetInformInfoParameters", "localFillInformInfoparameters", "", "");
const NodeDesc* const kInformChildren[] = {&kDeviceId, &kParams};
const FieldDesc kInformLeaves[] = {
    DS_FIXED_UINT(Inform, fixedNumber1, "1"),
    DS_FIXED_UINT(Inform, fixedNumber2, "5"),
};
const NodeDesc kInformNode = node(nullptr).with(kInformLeaves).nested(kInformChildren).named(
    "localGetInformInfoInformInfo", "localGetInformInfoInformInfo", "", "");
const NodeDesc* const kInformNodes[] = {&kInformNode};
const RecordDesc kInform = record<Inform>("distributed_RemoteManagementConfigGetInformInfo",
                                          "distributed_RemoteManagementConfigSetInformInfo", kInformNodes);

}  // namespace

}  // namespace DatastoreGen

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbRemoteManagementConfig.def"
#define DS_ACCESSOR_PROD DDOrvantaEnbRemoteManagementConfigProd
#include "application/datastoreApplication/module/DsAccessorDefine.inc"
