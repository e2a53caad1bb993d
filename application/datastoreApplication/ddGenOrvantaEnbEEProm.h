#pragma once
// EEPROM manufacturing information: "/enb/hardware/manufacturing-info" product-class
// (u8), serial-number and hardware-version (at most 64 characters); every leaf required.
// Results 0/1; `instance` null for the process's own. setEEPromData announces the container.

#include "application/datastoreApplication/DsAccessors.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbEEProm.def"
#include "application/datastoreApplication/DsAccessorFree.inc"

class DDOrvantaEnbEEPromBase : public GBL::Base {
 public:
#define DS_MEMBER(decl) virtual decl = 0;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};

class DDOrvantaEnbEEPromProd : public DDOrvantaEnbEEPromBase {
 public:
#define DS_MEMBER(decl) decl override;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};
#undef DS_ACCESSOR_LIST

class DDOrvantaEnbEEPromInterface final
    : public GBL::Facade<DDOrvantaEnbEEPromInterface, DDOrvantaEnbEEPromBase, DDOrvantaEnbEEPromProd> {
 public:
  using Facade::Facade;
};

}  // namespace DatastoreGen
