#pragma once
// Trace logging settings: "/enb-internal/wireshark-logging" (trace address, enable flags
// and ports; every leaf required) with the optional "/enb-internal/fapi-logging" (ten
// message flags) and "/enb-internal/wireshark-logging/stats-logging-config" (interval),
// each with a presence flag set only when it was read whole.
// Results 0/1; `instance` null for the process's own. The writer writes an optional
// container only when its presence flag is set.

#include "application/datastoreApplication/DsAccessors.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

// distributed_WiresharkSetLoggingConfig writes the main container and each optional one
// whose presence flag is set: a caller that means to store the FAPI filter or the
// statistics interval must set its flag (with the flag 0 that container is left as stored,
// and the record would not read back equal).
#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbInternalWireshark.def"
#include "application/datastoreApplication/DsAccessorFree.inc"

class DDOrvantaEnbInternalWiresharkBase : public GBL::Base {
 public:
#define DS_MEMBER(decl) virtual decl = 0;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};

class DDOrvantaEnbInternalWiresharkProd : public DDOrvantaEnbInternalWiresharkBase {
 public:
#define DS_MEMBER(decl) decl override;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};
#undef DS_ACCESSOR_LIST

class DDOrvantaEnbInternalWiresharkInterface final
    : public GBL::Facade<DDOrvantaEnbInternalWiresharkInterface, DDOrvantaEnbInternalWiresharkBase,
                         DDOrvantaEnbInternalWiresharkProd> {
 public:
  using Facade::Facade;
};

}  // namespace DatastoreGen
