#pragma once
// Caches of records read from the datastore, dropped by reconfiguration notices.
//
//   static DsRecords::RecordCache<Rec> cache("GeneralConfig", "localGetGeneralConfigCache",
//                                            "getGeneralConfig", DsRecords::schemaPaths(kRecordDesc));
//   return cache.get(rec, 0, instance, [](Rec& r, const char* i) { return readIt(r, i); });
//
// - A copy is kept per instance namespace and key (a few slots per cache), so a record read
//   for one namespace is never handed out for another.
// - Every module (the caches that share a `module` name) registers one listener with the
//   invalidation source (DsInvalidationSource.h, installed by the application: lifecycle
//   reconfiguration notices) the first time one of its caches stores a copy (a failed
//   registration is logged and tried again at the next store). A notice is logged once per
//   module and drops every copy of every cache of the module that reads a container the
//   notice's path names, is inside, or contains (compared element-wise on schema paths: keys
//   and prefixes cut); the module's line "invalidated cache for <module>" is written once.
//   invalidatePath() is the same entry point for callers outside the source.
// - A read that misses runs without the lock; an invalidation that comes while it runs
//   bumps the cache's generation, and the copy read before it is then not stored (the
//   caller still gets what it read).
// - The lock is a byte spin lock held only for the copies; it never sleeps. A copy is
//   stored only when no invalidation came since its read began.
// - A copy read before the datastore client's settings were reloaded (it may have been
//   pointed at another server) is not handed out.
//
// Log lines (FRM_STORE): debug "Successfully read cache for <getter>" (under the getter, or
// with CacheLines::Steps under its lookup step), info "updating cache for <cacheName>"
// (under the getter, or its store step), warn "Could not update <cacheName> please verify your cache sizes" and a
// newline (under localStore<Getter>IntoCache),
// info "invalidated cache for <module>", debug "RECEIVED LIFECYCLEEVENT!! <xpath>", error
// "Failed to add <module>ReconfHandler as a handler for reconfiguration events".

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/common/GblBase.h"
#include "framework/datastore/records/DsInvalidationSource.h"

namespace DsRecords {

// Who writes the hit and after-read lines: the getter itself, or its two steps (the lookup
// localGet<Container>FromCache, the container being the getter's name less its "get", and
// the store localStore<Getter>IntoCache).
enum class CacheLines : std::uint8_t { Getter, Steps };

class RecordCacheBase {
 public:
  // `paths`: the schema paths the cached record reads (see schemaPaths()). Names are static.
  RecordCacheBase(const char* module, const char* cacheName, const char* getterName, std::vector<std::string> paths,
                  CacheLines lines = CacheLines::Getter);
  virtual ~RecordCacheBase();
  RecordCacheBase(const RecordCacheBase&) = delete;
  RecordCacheBase& operator=(const RecordCacheBase&) = delete;

  // Drops every copy (and bumps the generation). Logs "invalidated cache for <module>".
  void invalidate();
  // invalidate() when `xpath` overlaps one of the cache's paths; true when it did.
  bool invalidateIfConcerned(const char* xpath);
  // The same without the line (the module's listener writes one for all its caches).
  bool dropIfConcerned(const char* xpath);
  const std::vector<std::string>& paths() const { return paths_; }
  // True once the module's listener is registered with the invalidation source.
  bool subscribed() const;
  // Hits, misses and stores so far (tests, benchmarks).
  std::uint64_t hits() const { return hits_.load(); }
  std::uint64_t stores() const { return stores_.load(); }

 protected:
  void lock() const;
  void unlock() const;
  // Changes whenever the datastore client's settings are reloaded.
  static std::uint64_t serverEpoch();
  // Registers the module's listener once (not under the spin lock: the source may be calling
  // that listener at the same time).
  void checkInvalidateSubscription();
  void dropCopies();  // dropAll and a new generation, under the lock
  virtual void dropAll() = 0;  // with the lock held

  const char* module_;
  const char* cacheName_;
  const char* getterName_;
  std::string storeName_;   // localStore<Getter>IntoCache
  std::string lookupName_;  // localGet<Container>FromCache
  CacheLines lines_;
  std::vector<std::string> paths_;
  mutable std::atomic<bool> locked_{false};
  std::uint64_t generation_ = 1;  // under the lock
  mutable std::atomic<std::uint64_t> hits_{0};
  mutable std::atomic<std::uint64_t> stores_{0};
  void logHit() const;
  void logStored(bool stored) const;
};

// Drops the copies of every cache of the process whose paths overlap `xpath`, with the
// line "invalidated cache for <module>" of each cache concerned (a notice's invalidation).
void invalidatePath(const char* xpath);
// The same without a line: a writer of this process dropping the copies of what it wrote
// (an invalidation is logged only where a notice causes it).
void dropCopiesOf(const char* xpath);
// A setter's notice in this process: the copies of `module`'s caches that `xpath` concerns
// are dropped before the notice leaves, with the module's one line "invalidated cache for
// <module>" (none for a module without caches, or when `xpath` concerns none of them).
void invalidateModulePath(const char* module, const char* xpath);

// A key that is never cached: get() reads through (a text key beyond textCacheKey's table).
inline constexpr std::uint32_t kUncachedKey = 0xFFFFFFFFu;
// The cache key of a record named by a text (a list entry's key): one small number per distinct
// text, the same for the life of the process; kUncachedKey once 32 texts have numbers (a cache
// of a record named by text keeps the few entries the process reads, not every text it was
// asked). Any thread; can't fail.
std::uint32_t textCacheKey(const char* text);

template <class Rec, std::size_t Slots = 4>
class RecordCache : public RecordCacheBase {
 public:
  using Reader = std::function<GBL::CmnResult(Rec&, const char* instance)>;
  using RecordCacheBase::RecordCacheBase;

  // The cached copy for (namespace of `instance`, key), else `reader`'s result (kept when
  // it succeeded and no invalidation came during the read). Returns the reader's result on
  // a miss, 0 on a hit. kUncachedKey always reads.
  GBL::CmnResult get(Rec& out, std::uint32_t key, const char* instance, const Reader& reader) {
    if (key == kUncachedKey) return reader(out, instance);
    char ns[37];
    const bool haveNs = resolveNamespace(instance, ns);
    std::uint64_t startedAt = 0;
    const std::uint64_t server = serverEpoch();
    if (haveNs && lookup(ns, key, server, out, startedAt)) return GBL::RESULT_SUCCESS;
    const GBL::CmnResult r = reader(out, instance);
    if (r != GBL::RESULT_SUCCESS || !haveNs) return r;
    store(ns, key, server, out, startedAt);
    return GBL::RESULT_SUCCESS;
  }

 private:
  struct Slot {
    bool valid = false;
    char ns[37] = {};
    std::uint32_t key = 0;
    std::uint64_t server = 0;  // serverEpoch() when its read began
    Rec record{};
  };

  static bool resolveNamespace(const char* instance, char (&ns)[37]);

  bool lookup(const char* ns, std::uint32_t key, std::uint64_t server, Rec& out, std::uint64_t& generation) {
    lock();
    generation = generation_;
    bool hit = false;
    for (auto& s : slots_) {
      if (s.valid && s.key == key && s.server == server && std::strcmp(s.ns, ns) == 0) {
        std::memcpy(static_cast<void*>(&out), &s.record, sizeof(Rec));
        hit = true;
        break;
      }
    }
    unlock();
    if (hit) logHit();
    return hit;
  }

  void store(const char* ns, std::uint32_t key, std::uint64_t server, const Rec& rec, std::uint64_t readStartedAt) {
    checkInvalidateSubscription();
    lock();
    const bool fresh = generation_ == readStartedAt;
    if (fresh) {
      Slot* target = nullptr;
      for (auto& s : slots_) {
        if (s.valid && s.key == key && std::strcmp(s.ns, ns) == 0) target = &s;
      }
      for (auto& s : slots_) {
        if (target == nullptr && !s.valid) target = &s;
      }
      if (target == nullptr) target = &slots_[next_++ % Slots];
      std::memcpy(static_cast<void*>(&target->record), &rec, sizeof(Rec));
      std::snprintf(target->ns, sizeof target->ns, "%s", ns);
      target->key = key;
      target->server = server;
      target->valid = true;
    }
    unlock();
    logStored(fresh);
  }

  void dropAll() override {
    for (auto& s : slots_) s.valid = false;
  }

  Slot slots_[Slots];
  std::size_t next_ = 0;
};

// The namespace lookup shared by every cache (the bootstrap's instance filter).
bool resolveCacheNamespace(const char* instance, char (&ns)[37]);

template <class Rec, std::size_t Slots>
bool RecordCache<Rec, Slots>::resolveNamespace(const char* instance, char (&ns)[37]) {
  return resolveCacheNamespace(instance, ns);
}

}  // namespace DsRecords
