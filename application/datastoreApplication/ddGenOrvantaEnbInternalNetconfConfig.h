#pragma once
// NETCONF server settings: the session idle time-out (600 s) and the hello time-out (20 s)
// of mgmtagent's server, fixed values (nothing is read from the datastore; an instance that
// cannot be had still fails, "Could not get instanceId from bootstrap").
// Results 0/1; `instance` null for the process's own.

#include "application/datastoreApplication/DsAccessors.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbInternalNetconfConfig.def"
#include "application/datastoreApplication/DsAccessorFree.inc"

class DDOrvantaEnbInternalNetconfConfigBase : public GBL::Base {
 public:
#define DS_MEMBER(decl) virtual decl = 0;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};

class DDOrvantaEnbInternalNetconfConfigProd : public DDOrvantaEnbInternalNetconfConfigBase {
 public:
#define DS_MEMBER(decl) decl override;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};
#undef DS_ACCESSOR_LIST

class DDOrvantaEnbInternalNetconfConfigInterface final
    : public GBL::Facade<DDOrvantaEnbInternalNetconfConfigInterface, DDOrvantaEnbInternalNetconfConfigBase,
                         DDOrvantaEnbInternalNetconfConfigProd> {
 public:
  using Facade::Facade;
};

}  // namespace DatastoreGen
