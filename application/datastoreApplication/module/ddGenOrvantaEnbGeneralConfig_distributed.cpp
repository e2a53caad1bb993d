// General configuration, start type, CBRS and platform records: tables (the accessors come
// from the module's list).

#include <cstddef>

#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
namespace {

using namespace DsRecords;
using GC = GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig;

// ---- general configuration: 7 containers, looked up first, then filled ----
const FieldDesc kFeatureFlags[] = {
    DS_BOOL(GC, handoutEnabled, "handout-enabled", "false"),
    DS_BOOL(GC, handinEnabled, "handin-enabled", "false"),
    DS_BOOL(GC, sonEnabled, "son-enabled", "false"),
    DS_BOOL(GC, snmpEnabled, "snmp-enabled", "false"),
    DS_BOOL(GC, imsiSniffingEnabled, "imsi-sniffing-enabled", "false"),
    DS_BOOL(GC, mmeSlicingEnabled, "mme-slicing-enabled", "false"),
    DS_BOOL(GC, ranSlicingEnabled, "ran-slicing-enabled", "false"),
    DS_BOOL(GC, reestablishEnabled, "reestablish-enabled", "false"),
    DS_BOOL(GC, erabAddEnabled, "erab-add-enabled", "true"),
    DS_ENUM(GC, erabRemoveEnabled, "erab-remove-enabled", "disabled"),
    DS_BOOL(GC, channelDimensioningEnabled, "channel-dimensioning-enabled", nullptr),
    DS_BOOL(GC, mocnEnabled, "mocn-enabled", nullptr),
};
const FieldDesc kStartRestart[] = {DS_ENUM(GC, startType, "start-type", nullptr)};
const FieldDesc kTimers[] = {
    DS_UINT(GC, guardTimeoutCon, "guard-timeout-con", "7"),
    DS_UINT(GC, guardTimeoutRel, "guard-timeout-rel", "2"),
};
const FieldDesc kOamState[] = {DS_BOOL(GC, persistAdminState, "persist-admin-state", "true")};
const FieldDesc kS1HandIn[] = {DS_UINT(GC, timerS1Handin, "timer-s1-handin", "5")};
const FieldDesc kS1HandOut[] = {
    DS_UINT(GC, timerS1RelocPrep, "timer-s1-reloc-prep", "5"),
    DS_UINT(GC, timerS1RelocOverall, "timer-s1-reloc-overall", "5"),
    DS_UINT(GC, timerS1HandoutCancel, "timer-s1-handout-cancel", "5"),
};
const FieldDesc kUserInactivity[] = {DS_UINT(GC, ueInactivityTime, "ue-inactivity-time", "5")};

NodeDesc generalNode(const char* path, const char* store) {
  return node(path).named("localGetGeneralConfigGeneralConfig", "localFillGeneralConfiggeneralConfig",
                          "localUpdateGeneralConfig", store);
}
const NodeDesc kGcFeatureFlags = generalNode("/enb-internal/feature-flags", "localStoreGeneralConfigFeatureFlags").with(kFeatureFlags);
const NodeDesc kGcStartRestart = generalNode("/enb-internal/start-restart", "localStoreGeneralConfigStartRestart").with(kStartRestart);
const NodeDesc kGcTimers = generalNode("/enb-internal/timers", "localStoreGeneralConfigTimers").optional().with(kTimers);
const NodeDesc kGcOam = generalNode("/enb/oam-state-management", "localStoreGeneralConfigOamStateManagement").optional().with(kOamState);
const NodeDesc kGcS1HandIn = generalNode("/enb/s1-hand-in", "localStoreGeneralConfigS1HandIn").optional().with(kS1HandIn);
const NodeDesc kGcS1HandOut = generalNode("/enb/s1-hand-out", "localStoreGeneralConfigS1HandOut").optional().with(kS1HandOut);
const NodeDesc kGcUserInactivity =
    generalNode("/enb/user-inactivity", "localStoreGeneralConfigUserInactivity").optional().with(kUserInactivity);
const NodeDesc* const kGeneralNodes[] = {&kGcFeatureFlags, &kGcStartRestart, &kGcTimers, &kGcOam,
                                         &kGcS1HandIn, &kGcS1HandOut, &kGcUserInactivity};

// ---- start type: one leaf, the caller's value changes only after a whole read ----
struct StartTypeValue {
  GBL::DsOrvantaEnbInternal_start_type_e startType;
};
const FieldDesc kStartTypeLeaf[] = {DS_ENUM(StartTypeValue, startType, "start-type", nullptr)};
const NodeDesc kStartTypeNode = node("/enb-internal/start-restart")
                                    .with(kStartTypeLeaf)
                                    .named("localGetGeneralConfigStartType", "localFillGeneralConfigStartType",
                                           "localUpdateStartTypeManageableField", "localStoreGeneralConfigStartRestart");
const NodeDesc* const kStartTypeNodes[] = {&kStartTypeNode};
const RecordDesc kStartType =
    record<StartTypeValue>("distributed_GeneralConfig_getStartType", "distributed_GeneralConfig_setStartType",
                           kStartTypeNodes)
        .singleValue();

// ---- CBRS of a cell ----
using Cbrs = GBL::_DsOrvantaEnb_CbrsEnabled_CbrsEnabled;
const FieldDesc kCbrsLeaf[] = {DS_BOOL(Cbrs, enabled, "enabled", "false")};
const NodeDesc kCbrsNode = node("/enb/cu-cell-list/cell[local-cell-id='%u']/cbrs")
                               .cell()
                               .optional()
                               .with(kCbrsLeaf)
                               .named("localGetCbrsEnabledCbrsEnabled", "localFillCbrsEnabledcbrsEnabled",
                                      "localUpdateCbrsEnabled", "localStoreCbrsEnabledCbrs");
const NodeDesc* const kCbrsNodes[] = {&kCbrsNode};
const RecordDesc kCbrs =
    record<Cbrs>("distributed_GeneralConfigGetCbrsEnabled", "distributed_GeneralConfigSetCbrsEnabled", kCbrsNodes);

// ---- platform ----
using Platform = GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig;
const FieldDesc kPlatformLeaves[] = {
    DS_ENUM(Platform, platformType, "platform-type", nullptr),
    DS_UINT(Platform, numberOfSectors, "number-of-sectors", "1"),
};
const NodeDesc kPlatformNode = node("/enb-internal/platform")
                                   .with(kPlatformLeaves)
                                   .named("localGetPlatformConfigPlatformConfig", "localFillPlatformConfigplatformConfig",
                                          "localUpdatePlatformConfig", "localStorePlatformConfigPlatform");
const NodeDesc* const kPlatformNodes[] = {&kPlatformNode};
const RecordDesc kPlatform = record<Platform>("distributed_GeneralConfigGetPlatformConfig",
                                              "distributed_GeneralConfigSetPlatformConfig", kPlatformNodes);

const RecordDesc& generalConfigRecord() {
  static const RecordDesc desc = record<GC>("distributed_GeneralConfigGetGeneralConfig",
                                            "distributed_GeneralConfigSetGeneralConfig", kGeneralNodes)
                                     .lookupFirst();
  return desc;
}

}  // namespace
}  // namespace DatastoreGen

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.def"
#define DS_ACCESSOR_PROD DDOrvantaEnbGeneralConfigProd
#define DS_ACCESSOR_MODULE "GeneralConfig"
#define DS_ACCESSOR_RECONF_HANDLER GeneralConfigReconfHandler
#include "application/datastoreApplication/module/DsAccessorDefine.inc"

namespace DatastoreGen {

void generalConfigInvalidateCache() { localGetGeneralConfigCache().invalidate(); }
bool generalConfigCacheHandles(const char* xpath) { return localGetGeneralConfigCache().invalidateIfConcerned(xpath); }
bool generalConfigCacheSubscribed() { return localGetGeneralConfigCache().subscribed(); }

}  // namespace DatastoreGen
