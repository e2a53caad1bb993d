#pragma once
// S1 configuration access: S1 setup information, SCTP and GTP settings, MME sets, the
// available cell identities, the user-plane endpoint and the cell's frequency band.
//
// Every operation returns 0 (success) or 1 (failure, with warnings under FRM_STORE);
// `instance` is another instance's namespace or null for the process's own. Readers clear
// the caller's record first; single-value readers change the value only on success.
//
// Containers:
//   "/enb-internal/uplane-endpoint" ip-address (required)
//   "/enb/cu-cell-list/cell" local-cell-id (list of at most 6; an empty list fails)
//   "/enb-internal/egtp" server-port (default 2152)
//   "/enb/mme-set-list/mme-set[mme-set-id='%s']" with "mme-list/mme" (at most 6 MMEs)
//   "/enb", "/enb-internal/timers", the cell, its cell-access and phy, "/enb/global-enb-id"
//     and the cell's "served-plmn-list/served-plmn" (at most 6, at least 1) for S1 setup
//   "/enb-internal" socket-interface, "/enb-internal/sctp" local-port and the optional
//     "/enb-internal/sctp/enbSctpSocketInterface" for SCTP
//   the cell's "rf" frequency-band-indicator for the S1 configuration information.
//
// getAvailableCellIds is cached (per instance namespace; localGetAvailableCellIdsCache): a
// reconfiguration notice for the cell list, a cell or anything inside one drops the copy,
// as do this process's own writes. The other getters read the datastore on every call.

#include "application/datastoreApplication/DsAccessors.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

// distributed_S1ConfigSetSctpSetupInfo writes the optional socket interface only when its
// presence flag is set: a caller that means to store it must set the flag (with the flag 0
// it is left as stored, and the record would not read back equal).
#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbS1Config.def"
#include "application/datastoreApplication/DsAccessorFree.inc"

class DDOrvantaEnbS1ConfigBase : public GBL::Base {
 public:
#define DS_MEMBER(decl) virtual decl = 0;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};

class DDOrvantaEnbS1ConfigProd : public DDOrvantaEnbS1ConfigBase {
 public:
#define DS_MEMBER(decl) decl override;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};
#undef DS_ACCESSOR_LIST

class DDOrvantaEnbS1ConfigInterface final
    : public GBL::Facade<DDOrvantaEnbS1ConfigInterface, DDOrvantaEnbS1ConfigBase, DDOrvantaEnbS1ConfigProd> {
 public:
  using Facade::Facade;
};

}  // namespace DatastoreGen
