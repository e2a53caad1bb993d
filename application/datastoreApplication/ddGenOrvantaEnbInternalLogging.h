#pragma once
// The logger list: per logging identifier its level, in the list "/enb-internal/common/logging"
// (key "id", leaf "severity", both enumeration literals; at most 60 entries read; an absent
// list reads as empty).
//
// The logging service's level loader reads it through registerLoggerListLevelSource(),
// which every program that links this module runs once before main (and may run again).

#include "application/datastoreApplication/DsAccessors.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbInternalLogging.def"
#include "application/datastoreApplication/DsAccessorFree.inc"

class DDOrvantaEnbInternalLoggingBase : public GBL::Base {
 public:
#define DS_MEMBER(decl) virtual decl = 0;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};

class DDOrvantaEnbInternalLoggingProd : public DDOrvantaEnbInternalLoggingBase {
 public:
#define DS_MEMBER(decl) decl override;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};
#undef DS_ACCESSOR_LIST

class DDOrvantaEnbInternalLoggingInterface final
    : public GBL::Facade<DDOrvantaEnbInternalLoggingInterface, DDOrvantaEnbInternalLoggingBase,
                         DDOrvantaEnbInternalLoggingProd> {
 public:
  using Facade::Facade;
};

// Registers the facade's loggersGet (own instance) as the logging service's level source
// (LoggingUtils::registerLoggerListSource).
void registerLoggerListLevelSource();

}  // namespace DatastoreGen
