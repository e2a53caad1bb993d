// General configuration facade: the cached read (the other members come from the list).

#include <cstring>

#include "application/datastoreApplication/DsNotice.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGeneralConfig.h"
#include "application/datastoreApplication/module/GeneralConfigTables.h"
#include "framework/datastore/records/DsRecordCache.h"

namespace DatastoreGen {
namespace {

using GC = GBL::_DsOrvantaEnb_GeneralConfig_GeneralConfig;

DsRecords::RecordCache<GC>& cache() {
  LifecycleMgmt::installRecordCacheInvalidation();  // the notices that drop this cache
  static auto* c = new DsRecords::RecordCache<GC>("GeneralConfig", "localGetGeneralConfigCache", "getGeneralConfig",
                                                 DsRecords::schemaPaths(generalConfigRecord()));
  return *c;  // lives until exit: its listener may be registered with lifecycle management
}

}  // namespace

GBL::CmnResult DDOrvantaEnbGeneralConfigProd::getGeneralConfig(GC& record, char const* instance) {
  return cache().get(record, 0, instance, [](GC& r, const char* i) {
    return distributed_GeneralConfigGetGeneralConfig(r, i);
  });
}

GBL::CmnResult GeneralConfigReconfHandler::handle(LifecycleMgmt::_ReconfiguratonRequest const& request) {
  char xpath[sizeof request.xPath + 1] = {};
  std::memcpy(xpath, request.xPath, sizeof request.xPath);
  cache().invalidateIfConcerned(xpath);
  return GBL::RESULT_SUCCESS;
}

void generalConfigInvalidateCache() { cache().invalidate(); }
bool generalConfigCacheHandles(const char* xpath) { return cache().invalidateIfConcerned(xpath); }
bool generalConfigCacheSubscribed() { return cache().subscribed(); }

}  // namespace DatastoreGen
