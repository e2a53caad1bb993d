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

#include "application/datastoreApplication/DsAccessors.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

// distributed_RemoteManagementConfigSetRemoteManagementConfig writes the user information
// only when its presence flag is set: a caller that means to store it must set the flag
// (with the flag 0 it is left as stored, and the record would not read back equal).
#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbRemoteManagementConfig.def"
#include "application/datastoreApplication/DsAccessorFree.inc"

class DDOrvantaEnbRemoteManagementConfigBase : public GBL::Base {
 public:
#define DS_MEMBER(decl) virtual decl = 0;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};

class DDOrvantaEnbRemoteManagementConfigProd : public DDOrvantaEnbRemoteManagementConfigBase {
 public:
#define DS_MEMBER(decl) decl override;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};
#undef DS_ACCESSOR_LIST

class DDOrvantaEnbRemoteManagementConfigInterface final
    : public GBL::Facade<DDOrvantaEnbRemoteManagementConfigInterface, DDOrvantaEnbRemoteManagementConfigBase,
                         DDOrvantaEnbRemoteManagementConfigProd> {
 public:
  using Facade::Facade;
};

}  // namespace DatastoreGen
