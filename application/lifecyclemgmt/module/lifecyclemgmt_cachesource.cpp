// Reconfiguration notices as the record caches' invalidation source.

#include <cstring>
#include <map>
#include <mutex>

#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "framework/datastore/records/DsInvalidationSource.h"

namespace LifecycleMgmt {
namespace {

// The reconfiguration handler that carries notices to one cache listener.
class ListenerHandler final : public ReconfigurationHandler {
 public:
  explicit ListenerHandler(DsRecords::InvalidationListener& listener) : listener_(listener) {}
  GBL::CmnResult handle(_ReconfiguratonRequest const& request) override {
    char xpath[sizeof request.xPath + 1] = {};  // the request's path need not end in a NUL
    std::memcpy(xpath, request.xPath, sizeof request.xPath);
    listener_.pathChanged(xpath);
    return GBL::RESULT_SUCCESS;
  }

 private:
  DsRecords::InvalidationListener& listener_;
};

class NoticeSource final : public DsRecords::InvalidationSourceBase {
 public:
  // One handler per listener, made once and offered again when a registration failed:
  // lifecycle management may keep a handler even when its answer was a failure, so none is
  // ever freed.
  GBL::CmnResult subscribe(DsRecords::InvalidationListener* listener) override {
    if (listener == nullptr) return GBL::RESULT_FAILURE;
    ReconfigurationHandler* handler = nullptr;
    {
      std::lock_guard<std::mutex> g(lock_);
      auto& slot = handlers_[listener];
      if (slot == nullptr) slot = new ListenerHandler(*listener);
      handler = slot;
    }
    return LifecycleMgmtInterface::get().subscribeToReconfigurationEvent(handler);
  }

 private:
  std::mutex lock_;
  std::map<DsRecords::InvalidationListener*, ReconfigurationHandler*> handlers_;
};

}  // namespace

void installRecordCacheInvalidation() {
  static NoticeSource* const source = [] {
    auto* s = new NoticeSource;  // lives until exit: caches may register at any time
    DsRecords::InvalidationSourceInterface::get().setCurrent(s);
    return s;
  }();
  (void)source;
}

}  // namespace LifecycleMgmt
