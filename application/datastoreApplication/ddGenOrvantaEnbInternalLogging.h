#pragma once
// The logger list: per logging identifier its level, in the list "/enb-internal/common/logging"
// (key "id", leaf "severity", both enumeration literals; at most 60 entries read; an absent
// list reads as empty).
//
// The logging service's level loader reads it through registerLoggerListLevelSource(),
// which every program that links this module runs once before main (and may run again).

#include "application/datastoreApplication/DsRecordTypes.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

GBL::CmnResult distributed_LoggingLoggersGet(GBL::_DsOrvantaEnbInternal_loggersGet_LoggerList& record,
                                             char const* instance);
// Writes the entries 0..count-1 (element path "/enb-internal/common/logging[id='<literal>']");
// a count above 60 is refused.
GBL::CmnResult distributed_LoggingLoggersSet(GBL::_DsOrvantaEnbInternal_loggersGet_LoggerList const& record,
                                             char const* instance);

class DDOrvantaEnbInternalLoggingBase : public GBL::Base {
 public:
  virtual GBL::CmnResult loggersGet(GBL::_DsOrvantaEnbInternal_loggersGet_LoggerList& record, char const* instance) = 0;
};

class DDOrvantaEnbInternalLoggingProd : public DDOrvantaEnbInternalLoggingBase {
 public:
  GBL::CmnResult loggersGet(GBL::_DsOrvantaEnbInternal_loggersGet_LoggerList& record, char const* instance) override;
};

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
