// Trace logging settings: tables (the accessors come from the module's list).

#include <cstddef>

#include "application/datastoreApplication/ddGenOrvantaEnbInternalWireshark.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
namespace {

using namespace DsRecords;
using Trace = GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig;
using Fapi = GBL::_DsOrvantaEnbInternal_LoggingConfig_FapiLoggingConfig;
using Stats = GBL::_DsOrvantaEnbInternal_LoggingConfig_StatsLoggingConfig;

const FieldDesc kFapiLeaves[] = {
    DS_BOOL(Fapi, hiDci0Req, "hi-dci0-req", nullptr), DS_BOOL(Fapi, harqInd, "harq-ind", nullptr),
    DS_BOOL(Fapi, crcInd, "crc-ind", nullptr),        DS_BOOL(Fapi, rachInd, "rach-ind", nullptr),
    DS_BOOL(Fapi, rxSrInd, "rx-sr-ind", nullptr),     DS_BOOL(Fapi, rxCqiInd, "rx-cqi-ind", nullptr),
    DS_BOOL(Fapi, vsSrsInd, "vs-srs-ind", nullptr),   DS_BOOL(Fapi, downlink, "downlink", nullptr),
    DS_BOOL(Fapi, uplink, "uplink", nullptr),         DS_BOOL(Fapi, systemInformation, "system-information", nullptr),
};
const FieldDesc kStatsLeaves[] = {DS_UINT(Stats, interval, "interval", nullptr)};
const NodeDesc kFapiNode = node("/enb-internal/fapi-logging")
                               .absentAllowed()
                               .presence(offsetof(Trace, fapiLoggingConfigPresent))
                               .at(offsetof(Trace, fapiLoggingConfig))
                               .with(kFapiLeaves)
                               .named("localGetLoggingConfigFapiLoggingConfig", "localFillLoggingConfigfapiLoggingConfig",
                                      "localUpdateFapiLoggingConfig", "localStoreLoggingConfigFapiLogging");
const NodeDesc kStatsNode = node("/enb-internal/wireshark-logging/stats-logging-config")
                                .absentAllowed()
                                .presence(offsetof(Trace, statsLoggingConfigPresent))
                                .at(offsetof(Trace, statsLoggingConfig))
                                .with(kStatsLeaves)
                                .named("localGetLoggingConfigStatsLoggingConfig",
                                       "localFillLoggingConfigstatsLoggingConfig", "localUpdateStatsLoggingConfig",
                                       "localStoreLoggingConfigStatsLoggingConfig");
const NodeDesc* const kChildren[] = {&kFapiNode, &kStatsNode};
const FieldDesc kMainLeaves[] = {
    DS_TEXT(Trace, traceIpAddress, "trace-ip-address", nullptr),
    DS_BOOL(Trace, rrcLoggingEnabled, "rrc-logging-enabled", nullptr),
    DS_BOOL(Trace, fapiLoggingEnabled, "fapi-logging-enabled", nullptr),
    DS_BOOL(Trace, sonLoggingEnabled, "son-logging-enabled", nullptr),
    DS_BOOL(Trace, statsLoggingEnabled, "stats-logging-enabled", nullptr),
    DS_UINT(Trace, rrcLoggingPort, "rrc-logging-port", nullptr),
    DS_UINT(Trace, fapiLoggingPort, "fapi-logging-port", nullptr),
    DS_UINT(Trace, macLoggingPort, "mac-logging-port", nullptr),
    DS_UINT(Trace, sonLoggingPort, "son-logging-port", nullptr),
    DS_UINT(Trace, statsLoggingPort, "stats-logging-port", nullptr),
};
const NodeDesc kMainNode = node("/enb-internal/wireshark-logging")
                               .with(kMainLeaves)
                               .nested(kChildren)
                               .twice()
                               .named("localGetLoggingConfigWiresharkLoggingConfig",
                                      "localFillLoggingConfigwiresharkLoggingConfig",
                                      "localUpdateWiresharkLoggingConfig", "localStoreLoggingConfigWiresharkLogging");
const NodeDesc* const kNodes[] = {&kMainNode};
const RecordDesc kTrace =
    record<Trace>("distributed_WiresharkGetLoggingConfig", "distributed_WiresharkSetLoggingConfig", kNodes);

}  // namespace

}  // namespace DatastoreGen

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbInternalWireshark.def"
#define DS_ACCESSOR_PROD DDOrvantaEnbInternalWiresharkProd
#include "application/datastoreApplication/module/DsAccessorDefine.inc"
