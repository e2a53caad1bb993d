#pragma once
// General configuration access: the general configuration record (cached), the start type,
// the per-cell CBRS flag and the platform configuration.
//
//   GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig platform;
//   if (DatastoreGen::DDOrvantaEnbGeneralConfigInterface::get().getBase()->getPlatformConfig(platform, nullptr) == 0) ...
//
// Every operation returns 0 (success) or 1 (failure, with warnings under FRM_STORE);
// `instance` is another instance's namespace or null for the process's own. Readers fill
// the caller's record (cleared first; on failure it holds what was read before the failing
// container); single-value readers change the caller's value only on success.
//
// Containers: "/enb-internal/feature-flags" (required), "/enb-internal/start-restart"
// (required), "/enb-internal/timers", "/enb/oam-state-management", "/enb/s1-hand-in",
// "/enb/s1-hand-out", "/enb/user-inactivity" (optional: defaults) for the general
// configuration; "/enb-internal/platform"; "/enb/cu-cell-list/cell[local-cell-id='%u']/cbrs".
//
// The general configuration is cached per instance namespace; the copy is dropped by every
// reconfiguration notice that names one of its containers (or a parent or child of one),
// and by setStartType before its notice goes out.

#include "application/datastoreApplication/DsRecordTypes.h"
#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

GBL::CmnResult distributed_GeneralConfigGetGeneralConfig(GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig& record,
                                                         char const* instance);
// Writes the 21 leaves into their 7 containers (every value bound before the first store).
GBL::CmnResult distributed_GeneralConfigSetGeneralConfig(GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig const& record,
                                                         char const* instance);
GBL::CmnResult distributed_GeneralConfig_getStartType(GBL::DsOrvantaEnbInternal_start_type_e& value,
                                                      char const* instance);
// Writes only "start-type"; the entity's other fields stay.
GBL::CmnResult distributed_GeneralConfig_setStartType(GBL::DsOrvantaEnbInternal_start_type_e const& value,
                                                      char const* instance);
GBL::CmnResult distributed_GeneralConfigGetCbrsEnabled(GBL::_DsOrvantaEnb_CbrsEnabled_CbrsEnabled& record,
                                                       unsigned int cellId, char const* instance);
GBL::CmnResult distributed_GeneralConfigSetCbrsEnabled(GBL::_DsOrvantaEnb_CbrsEnabled_CbrsEnabled const& record,
                                                       unsigned int cellId, char const* instance);
GBL::CmnResult distributed_GeneralConfigGetPlatformConfig(GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig& record,
                                                          char const* instance);
GBL::CmnResult distributed_GeneralConfigSetPlatformConfig(
    GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig const& record, char const* instance);

class DDOrvantaEnbGeneralConfigBase : public GBL::Base {
 public:
  // Cached read of the general configuration.
  virtual GBL::CmnResult getGeneralConfig(GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig& record,
                                          char const* instance) = 0;
  virtual GBL::CmnResult getStartType(GBL::DsOrvantaEnbInternal_start_type_e& value, char const* instance) = 0;
  // Writes the start type, drops the cache and announces "/enb-internal/start-restart".
  // 1 only when the write failed; a notice that cannot be sent is logged, result 0.
  virtual GBL::CmnResult setStartType(GBL::DsOrvantaEnbInternal_start_type_e const& value, char const* instance) = 0;
  virtual GBL::CmnResult getPlatformConfig(GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig& record,
                                           char const* instance) = 0;
  virtual GBL::CmnResult getCbrsEnabled(GBL::_DsOrvantaEnb_CbrsEnabled_CbrsEnabled& record, unsigned int cellId,
                                        char const* instance) = 0;
};

class DDOrvantaEnbGeneralConfigProd : public DDOrvantaEnbGeneralConfigBase {
 public:
  GBL::CmnResult getGeneralConfig(GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig& record,
                                  char const* instance) override;
  GBL::CmnResult getStartType(GBL::DsOrvantaEnbInternal_start_type_e& value, char const* instance) override;
  GBL::CmnResult setStartType(GBL::DsOrvantaEnbInternal_start_type_e const& value, char const* instance) override;
  GBL::CmnResult getPlatformConfig(GBL::_DsOrvantaEnb_PlatformConfig_PlatformConfig& record,
                                   char const* instance) override;
  GBL::CmnResult getCbrsEnabled(GBL::_DsOrvantaEnb_CbrsEnabled_CbrsEnabled& record, unsigned int cellId,
                                char const* instance) override;
};

class DDOrvantaEnbGeneralConfigInterface final
    : public GBL::Facade<DDOrvantaEnbGeneralConfigInterface, DDOrvantaEnbGeneralConfigBase,
                         DDOrvantaEnbGeneralConfigProd> {
 public:
  using Facade::Facade;
  // getGeneralConfig of the current implementation (1 when there is none).
  GBL::CmnResult getGeneralConfig(GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig& record, char const* instance) {
    auto* impl = getBase();
    return impl != nullptr ? impl->getGeneralConfig(record, instance) : GBL::RESULT_FAILURE;
  }
};

// The general configuration cache's reconfiguration handler: drops the cache when the
// notice's path names one of the record's containers, a parent or a child of one (keys and
// module prefixes ignored). The cache registers its own handler on first use; this class
// is the same rule for callers that deliver notices themselves. Returns 0.
class GeneralConfigReconfHandler : public LifecycleMgmt::ReconfigurationHandler {
 public:
  GBL::CmnResult handle(LifecycleMgmt::_ReconfiguratonRequest const& request) override;
};

// The general configuration cache (tests, benchmarks): drop it, or drop it when `xpath`
// concerns one of its containers (what its reconfiguration handler does).
void generalConfigInvalidateCache();
bool generalConfigCacheHandles(const char* xpath);
// True once the cache's reconfiguration handler is registered with lifecycle management.
bool generalConfigCacheSubscribed();

}  // namespace DatastoreGen
