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

#include "application/datastoreApplication/DsAccessors.h"
#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.def"
#include "application/datastoreApplication/DsAccessorFree.inc"

class DDOrvantaEnbGeneralConfigBase : public GBL::Base {
 public:
#define DS_MEMBER(decl) virtual decl = 0;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};

class DDOrvantaEnbGeneralConfigProd : public DDOrvantaEnbGeneralConfigBase {
 public:
#define DS_MEMBER(decl) decl override;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};
#undef DS_ACCESSOR_LIST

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
// is the same rule, with the same lines, for callers that deliver notices themselves
// (DsAccessors.h). Returns 0.
DS_DECLARE_RECONF_HANDLER(GeneralConfigReconfHandler)

// The general configuration cache (tests, benchmarks): drop it, or drop it when `xpath`
// concerns one of its containers (what its reconfiguration handler does).
void generalConfigInvalidateCache();
bool generalConfigCacheHandles(const char* xpath);
// True once the cache's reconfiguration handler is registered with lifecycle management.
bool generalConfigCacheSubscribed();

}  // namespace DatastoreGen
