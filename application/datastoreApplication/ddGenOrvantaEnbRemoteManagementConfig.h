#pragma once
// Remote management access:
// - the remote management configuration: "remote-management-type" of
//   "/enb-internal/feature-flags" (default "netconf"), the ACS list
//   "/enb-internal/acs-list/acs" (key "url", at most 10 read), the optional user
//   information (present when "/enb-internal" holds the leaf
//   "non-existing-leaf-to-mimic-optional-struct"), and fixed values (socket interface
//   "eth0", local interface "eth0", local port 5000);
// - the eNB state of a cell: its "oam-state-management" (defaults "unlocked", "disabled",
//   "off-air") and the same ACS list (at most 256 read);
// - the inform information: fixed values only (nothing is read from the datastore).
// Results 0/1; `instance` null for the process's own (an invalid instance still fails).

#include "application/datastoreApplication/DsRecordTypes.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

GBL::CmnResult distributed_RemoteManagementConfigGetRemoteManagementConfig(
    GBL::_DsOrvantaEnb_RemoteManagementConfig_RemoteManagementConfig& record, char const* instance);
// Writes the type, the ACS elements and, when the user information is present, its marker.
GBL::CmnResult distributed_RemoteManagementConfigSetRemoteManagementConfig(
    GBL::_DsOrvantaEnb_RemoteManagementConfig_RemoteManagementConfig const& record, char const* instance);
GBL::CmnResult distributed_RemoteManagementConfigGetEnbState(GBL::_DsOrvantaEnb_EnbState_EnbState& record,
                                                             unsigned int cellId, char const* instance);
GBL::CmnResult distributed_RemoteManagementConfigSetEnbState(GBL::_DsOrvantaEnb_EnbState_EnbState const& record,
                                                             unsigned int cellId, char const* instance);
GBL::CmnResult distributed_RemoteManagementConfigGetInformInfo(GBL::_DsOrvantaEnb_InformInfo_InformInfo& record,
                                                               char const* instance);
// Writes nothing (every field is fixed); 1 only when the instance cannot be had.
GBL::CmnResult distributed_RemoteManagementConfigSetInformInfo(GBL::_DsOrvantaEnb_InformInfo_InformInfo const& record,
                                                               char const* instance);

class DDOrvantaEnbRemoteManagementConfigBase : public GBL::Base {
 public:
  virtual GBL::CmnResult getRemoteManagementConfig(
      GBL::_DsOrvantaEnb_RemoteManagementConfig_RemoteManagementConfig& record, char const* instance) = 0;
  virtual GBL::CmnResult getEnbState(GBL::_DsOrvantaEnb_EnbState_EnbState& record, unsigned int cellId,
                                     char const* instance) = 0;
  virtual GBL::CmnResult getInformInfo(GBL::_DsOrvantaEnb_InformInfo_InformInfo& record, char const* instance) = 0;
};

class DDOrvantaEnbRemoteManagementConfigProd : public DDOrvantaEnbRemoteManagementConfigBase {
 public:
  GBL::CmnResult getRemoteManagementConfig(GBL::_DsOrvantaEnb_RemoteManagementConfig_RemoteManagementConfig& record,
                                           char const* instance) override;
  GBL::CmnResult getEnbState(GBL::_DsOrvantaEnb_EnbState_EnbState& record, unsigned int cellId,
                             char const* instance) override;
  GBL::CmnResult getInformInfo(GBL::_DsOrvantaEnb_InformInfo_InformInfo& record, char const* instance) override;
};

class DDOrvantaEnbRemoteManagementConfigInterface final
    : public GBL::Facade<DDOrvantaEnbRemoteManagementConfigInterface, DDOrvantaEnbRemoteManagementConfigBase,
                         DDOrvantaEnbRemoteManagementConfigProd> {
 public:
  using Facade::Facade;
};

}  // namespace DatastoreGen
