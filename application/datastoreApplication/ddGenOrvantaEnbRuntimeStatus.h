#pragma once
// Runtime status access: the administrative and operational state and RF transmit status
// of a cell ("/enb/cu-cell-list/cell[local-cell-id='%u']/oam-state-management"), the PPS
// state ("/enb-internal/gnss-internal"), the S1AP state ("/enb-internal/s1ap") and whether a
// good one-PPS is required ("/enb/one-pps"). Every container is optional: absent leaves
// read as "unlocked", "disabled", "off-air", "unknown", "false" and "true".
//
// Results 0/1; `instance` null for the process's own. The cell id is carried by every
// operation and used only by the cell's container. Setters write their one leaf and then
// announce the container (its schema path without key); a notice that cannot be sent is
// logged and the setter still returns 0.

#include "application/datastoreApplication/DsAccessors.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbRuntimeStatus.def"
#include "application/datastoreApplication/DsAccessorFree.inc"

class DDOrvantaEnbRuntimeStatusBase : public GBL::Base {
 public:
#define DS_MEMBER(decl) virtual decl = 0;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};

class DDOrvantaEnbRuntimeStatusProd : public DDOrvantaEnbRuntimeStatusBase {
 public:
#define DS_MEMBER(decl) decl override;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};
#undef DS_ACCESSOR_LIST

class DDOrvantaEnbRuntimeStatusInterface final
    : public GBL::Facade<DDOrvantaEnbRuntimeStatusInterface, DDOrvantaEnbRuntimeStatusBase,
                         DDOrvantaEnbRuntimeStatusProd> {
 public:
  using Facade::Facade;
};

}  // namespace DatastoreGen
