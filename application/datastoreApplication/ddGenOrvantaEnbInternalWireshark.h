#pragma once
// Trace logging settings: "/enb-internal/wireshark-logging" (trace address, enable flags
// and ports; every leaf required) with the optional "/enb-internal/fapi-logging" (ten
// message flags) and "/enb-internal/wireshark-logging/stats-logging-config" (interval),
// each with a presence flag set only when it was read whole.
// Results 0/1; `instance` null for the process's own. The writer writes an optional
// container only when its presence flag is set.

#include "application/datastoreApplication/DsRecordTypes.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

GBL::CmnResult distributed_WiresharkGetLoggingConfig(GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig& record,
                                                     char const* instance);
GBL::CmnResult distributed_WiresharkSetLoggingConfig(
    GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig const& record, char const* instance);

class DDOrvantaEnbInternalWiresharkBase : public GBL::Base {
 public:
  virtual GBL::CmnResult getLoggingConfig(GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig& record,
                                          char const* instance) = 0;
};

class DDOrvantaEnbInternalWiresharkProd : public DDOrvantaEnbInternalWiresharkBase {
 public:
  GBL::CmnResult getLoggingConfig(GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig& record,
                                  char const* instance) override;
};

class DDOrvantaEnbInternalWiresharkInterface final
    : public GBL::Facade<DDOrvantaEnbInternalWiresharkInterface, DDOrvantaEnbInternalWiresharkBase,
                         DDOrvantaEnbInternalWiresharkProd> {
 public:
  using Facade::Facade;
};

}  // namespace DatastoreGen
