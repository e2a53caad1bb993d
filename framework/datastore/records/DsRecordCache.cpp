// Record caches: copies per namespace and key, dropped by reconfiguration notices.

#include "framework/datastore/records/DsRecordCache.h"

#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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

// The one listener of a module: its caches, and whether the source took it. Made once per
// module name and never freed (a registered listener must live until the process ends).
class ModuleListener final : public InvalidationListener {
 public:
  explicit ModuleListener(std::string module) : module_(std::move(module)) {}

  void pathChanged(const char* xpath) override;
  // Drops the copies of the module's caches that `xpath` concerns, with the module's one
  // line "invalidated cache for <module>" when it concerns any (the invalidation of a
  // notice, received or about to be sent).
  void invalidate(const char* xpath);
  void add(RecordCacheBase* cache) {
    std::lock_guard<std::mutex> g(cachesLock_);
    caches_.push_back(cache);
  }
  void remove(RecordCacheBase* cache) {
    std::lock_guard<std::mutex> g(cachesLock_);
    for (auto it = caches_.begin(); it != caches_.end(); ++it) {
      if (*it == cache) {
        caches_.erase(it);
        return;
      }
    }
  }
  // Offers this listener to the source unless it took it already; false (logged) when refused.
  bool subscribe() {
    if (subscribed_.load()) return true;
    std::lock_guard<std::mutex> g(subscribeLock_);
    if (subscribed_.load()) return true;
    auto* source = InvalidationSourceInterface::get().getBase();
    if (source == nullptr || source->subscribe(this) != GBL::RESULT_SUCCESS) {
      ENB_LOG_AS("checkInvalidateSubscription", LOG_FRM_STORE, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
                 "Failed to add %sReconfHandler as a handler for reconfiguration events", module_.c_str());
      return false;  // offered again at the module's next store
    }
    subscribed_.store(true);
    return true;
  }
  bool subscribed() const { return subscribed_.load(); }

 private:
  const std::string module_;
  std::mutex cachesLock_;
  std::vector<RecordCacheBase*> caches_;
  std::mutex subscribeLock_;
  std::atomic<bool> subscribed_{false};
};

void ModuleListener::pathChanged(const char* xpath) {
  ENB_LOG_AS("handle", LOG_FRM_STORE, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "RECEIVED LIFECYCLEEVENT!! %s",
             xpath);
  invalidate(xpath);
}

void ModuleListener::invalidate(const char* xpath) {
  bool dropped = false;
  {
    std::lock_guard<std::mutex> g(cachesLock_);  // a cache leaving waits for this notice
    for (RecordCacheBase* c : caches_) dropped = c->dropIfConcerned(xpath) || dropped;
  }
  if (dropped) {
    ENB_LOG_AS("invalidateCache", LOG_FRM_STORE, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
               "invalidated cache for %s", module_.c_str());
  }
}

ModuleListener& listenerOf(const char* module) {
  static auto* lock = new std::mutex;                                  // both outlive every static cache
  static auto* listeners = new std::map<std::string, ModuleListener*>;
  std::lock_guard<std::mutex> g(*lock);
  ModuleListener*& l = (*listeners)[module != nullptr ? module : ""];
  if (l == nullptr) l = new ModuleListener(module != nullptr ? module : "");
  return *l;
}

// The lookup step of a getter: "getMeasConfig" -> "localGetMeasConfigFromCache".
std::string lookupNameOf(const char* getterName) {
  std::string name = getterName != nullptr ? getterName : "";
  if (name.compare(0, 3, "get") == 0) name.erase(0, 3);
  return "localGet" + name + "FromCache";
}

}  // namespace

RecordCacheBase::RecordCacheBase(const char* module, const char* cacheName, const char* getterName,
                                 std::vector<std::string> paths, CacheLines lines)
    : module_(module), cacheName_(cacheName), getterName_(getterName), storeName_(storeNameOf(getterName)),
      lookupName_(lookupNameOf(getterName)), lines_(lines), paths_(std::move(paths)) {
  {
    std::lock_guard<std::mutex> g(registry().lock);
    registry().caches.push_back(this);
  }
  listenerOf(module_).add(this);
}

RecordCacheBase::~RecordCacheBase() {
  // The module's listener stays with the invalidation source; it must not reach this object.
  listenerOf(module_).remove(this);
  std::lock_guard<std::mutex> g(registry().lock);
  auto& v = registry().caches;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (*it == this) {
      v.erase(it);
      break;
    }
  }
}

bool RecordCacheBase::subscribed() const { return listenerOf(module_).subscribed(); }

void RecordCacheBase::lock() const {
  bool expected = false;
  while (!locked_.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
    expected = false;
    SysPosix::cpuRelax();
  }
}

std::uint32_t textCacheKey(const char* text) {
  constexpr std::size_t kTexts = 32;
  static std::mutex lock;
  static std::vector<std::string>* texts = new std::vector<std::string>;  // outlives every static cache
  const std::string key = text != nullptr ? text : "";
  std::lock_guard<std::mutex> guard(lock);
  for (std::size_t i = 0; i < texts->size(); ++i) {
    if ((*texts)[i] == key) return static_cast<std::uint32_t>(i);
  }
  if (texts->size() == kTexts) return kUncachedKey;
  texts->push_back(key);
  return static_cast<std::uint32_t>(texts->size() - 1);
}

void RecordCacheBase::unlock() const { locked_.store(false, std::memory_order_release); }

std::uint64_t RecordCacheBase::serverEpoch() { return DistributedData::RedisClientImplementation::settingsReloads(); }

void RecordCacheBase::dropCopies() {
  lock();
  dropAll();
  ++generation_;
  unlock();
}

void RecordCacheBase::invalidate() {
  dropCopies();
  ENB_LOG_AS("invalidateCache", LOG_FRM_STORE, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
             "invalidated cache for %s", module_);
}

bool RecordCacheBase::dropIfConcerned(const char* xpath) {
  if (xpath == nullptr) return false;
  const std::string schema = schemaPathOf(xpath);
  for (const auto& p : paths_) {
    if (pathsOverlap(schema, p)) {
      dropCopies();
      return true;
    }
  }
  return false;
}

bool RecordCacheBase::invalidateIfConcerned(const char* xpath) {
  if (!dropIfConcerned(xpath)) return false;
  ENB_LOG_AS("invalidateCache", LOG_FRM_STORE, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
             "invalidated cache for %s", module_);
  return true;
}

void RecordCacheBase::checkInvalidateSubscription() { (void)listenerOf(module_).subscribe(); }

void RecordCacheBase::logHit() const {
  hits_.fetch_add(1);
  ENB_LOG_AS(lines_ == CacheLines::Steps ? lookupName_.c_str() : getterName_, LOG_FRM_STORE,
             LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_NONE, "Successfully read cache for %s", getterName_);
}

void RecordCacheBase::logStored(bool stored) const {
  if (stored) {
    stores_.fetch_add(1);
  } else {
    ENB_LOG_AS(storeName_.c_str(), LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               "Could not update %s please verify your cache sizes\n", cacheName_);
  }
  ENB_LOG_AS(lines_ == CacheLines::Steps ? storeName_.c_str() : getterName_, LOG_FRM_STORE, LoggingUtils::LEVEL_INFO,
             LoggingUtils::MARK_NONE, "updating cache for %s", cacheName_);
}

namespace {
std::vector<RecordCacheBase*> everyCache() {
  std::lock_guard<std::mutex> g(registry().lock);
  return registry().caches;
}
}  // namespace

void invalidatePath(const char* xpath) {
  for (auto* c : everyCache()) c->invalidateIfConcerned(xpath);
}

void dropCopiesOf(const char* xpath) {
  for (auto* c : everyCache()) (void)c->dropIfConcerned(xpath);
}

void invalidateModulePath(const char* module, const char* xpath) {
  if (xpath != nullptr) listenerOf(module).invalidate(xpath);
}

bool resolveCacheNamespace(const char* instance, char (&ns)[37]) {
  std::memset(ns, 0, sizeof ns);
  auto* boot = Bootstrap::BootstrapInterface::get().getBase();
  if (boot == nullptr || (instance != nullptr && std::strlen(instance) >= sizeof ns)) return false;
  return boot->getInstanceFilter(ns, instance) == 0;
}

}  // namespace DsRecords
