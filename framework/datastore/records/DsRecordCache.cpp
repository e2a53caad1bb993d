// Record caches: copies per namespace and key, dropped by reconfiguration notices.

#include "framework/datastore/records/DsRecordCache.h"

#include <cctype>
#include <mutex>

#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/LoggingUtils.h"
#include "framework/datastore/records/DsRecordEngine.h"
#include "framework/distributeddata/RedisClient.h"
#include "framework/system/posix/CpuRelax.h"

namespace DsRecords {
namespace {

using LoggingUtils::LOG_FRM_STORE;

// Every cache of the process, for invalidatePath().
struct Registry {
  std::mutex lock;
  std::vector<RecordCacheBase*> caches;
};
Registry& registry() {
  static Registry* r = new Registry;  // outlives every static cache
  return *r;
}

// The procedure that keeps a copy, as the store lines name it: "getGeneralConfig" ->
// "localStoreGetGeneralConfigIntoCache".
std::string storeNameOf(const char* getterName) {
  std::string name = getterName != nullptr ? getterName : "";
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return "localStore" + name + "IntoCache";
}

}  // namespace

RecordCacheBase::RecordCacheBase(const char* module, const char* cacheName, const char* getterName,
                                 std::vector<std::string> paths)
    : module_(module), cacheName_(cacheName), getterName_(getterName), storeName_(storeNameOf(getterName)),
      paths_(std::move(paths)) {
  std::lock_guard<std::mutex> g(registry().lock);
  registry().caches.push_back(this);
}

RecordCacheBase::~RecordCacheBase() {
  std::lock_guard<std::mutex> g(registry().lock);
  auto& v = registry().caches;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (*it == this) {
      v.erase(it);
      break;
    }
  }
  // A registered listener stays with the invalidation source; it must not reach this object.
  if (handler_ != nullptr && !subscribed_.load()) {
    delete handler_;
  } else if (handler_ != nullptr) {
    handler_->detach();
  }
}

void RecordCacheBase::lock() const {
  bool expected = false;
  while (!locked_.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
    expected = false;
    SysPosix::cpuRelax();
  }
}

void RecordCacheBase::unlock() const { locked_.store(false, std::memory_order_release); }

std::uint64_t RecordCacheBase::serverEpoch() { return DistributedData::RedisClientImplementation::settingsReloads(); }

void RecordCacheBase::invalidate() {
  lock();
  dropAll();
  ++generation_;
  unlock();
  ENB_LOG_AS("invalidateCache", LOG_FRM_STORE, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
             "invalidated cache for %s", module_);
}

bool RecordCacheBase::invalidateIfConcerned(const char* xpath) {
  if (xpath == nullptr) return false;
  const std::string schema = schemaPathOf(xpath);
  for (const auto& p : paths_) {
    if (pathsOverlap(schema, p)) {
      invalidate();
      return true;
    }
  }
  return false;
}

void RecordCacheBase::Handler::pathChanged(const char* xpath) {
  ENB_LOG_AS("handle", LOG_FRM_STORE, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE,
             "RECEIVED LIFECYCLEEVENT!! %s", xpath);
  RecordCacheBase* cache = cache_.load();
  if (cache != nullptr) cache->invalidateIfConcerned(xpath);
}

void RecordCacheBase::checkInvalidateSubscription() {
  if (subscribed_.load()) return;
  std::lock_guard<std::mutex> g(subscribeLock_);
  if (subscribed_.load()) return;
  if (handler_ == nullptr) handler_ = new Handler(*this);
  auto* source = InvalidationSourceInterface::get().getBase();
  if (source == nullptr || source->subscribe(handler_) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS("checkInvalidateSubscription", LOG_FRM_STORE, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "Failed to add %sReconfHandler as a handler for reconfiguration events", module_);
    return;  // the same handler object is offered again at the next store
  }
  subscribed_.store(true);
}

void RecordCacheBase::logHit() const {
  hits_.fetch_add(1);
  ENB_LOG_AS(getterName_, LOG_FRM_STORE, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE,
             "Successfully read cache for %s", getterName_);
}

void RecordCacheBase::logStored(bool stored) const {
  if (stored) {
    stores_.fetch_add(1);
  } else {
    ENB_LOG_AS(storeName_.c_str(), LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               "Could not update %s please verify your cache sizes\n", cacheName_);
  }
  ENB_LOG_AS(getterName_, LOG_FRM_STORE, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
             "updating cache for %s", cacheName_);
}

void invalidatePath(const char* xpath) {
  std::vector<RecordCacheBase*> caches;
  {
    std::lock_guard<std::mutex> g(registry().lock);
    caches = registry().caches;
  }
  for (auto* c : caches) c->invalidateIfConcerned(xpath);
}

bool resolveCacheNamespace(const char* instance, char (&ns)[37]) {
  std::memset(ns, 0, sizeof ns);
  auto* boot = Bootstrap::BootstrapInterface::get().getBase();
  if (boot == nullptr || (instance != nullptr && std::strlen(instance) >= sizeof ns)) return false;
  return boot->getInstanceFilter(ns, instance) == 0;
}

}  // namespace DsRecords
