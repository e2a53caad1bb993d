#pragma once
// Where the record caches learn that the datastore changed.
//
// The caches live in the framework; the notices that drop them (reconfiguration notices of
// lifecycle management, in this process and from the broker) belong to the application.
// The framework therefore declares this narrow interface and the application installs the
// implementation at start-up (lifecycle management does, see
// LifecycleMgmt::installRecordCacheInvalidation()):
//
//   DsRecords::InvalidationSourceInterface::get().setCurrent(&mySource);
//
// Until one is installed, subscriptions are refused: a cache then logs its "Failed to add"
// line and offers its listener again at its next store, so a source installed late is
// still used. invalidatePath() (DsRecordCache.h) works without any source.

#include "framework/common/GblBase.h"

namespace DsRecords {

// Told every datastore path that was just written.
class InvalidationListener {
 public:
  // `xpath`: the written path, NUL-terminated (at most 255 characters). Called on the
  // source's thread; must not block.
  virtual void pathChanged(const char* xpath) = 0;

 protected:
  ~InvalidationListener() = default;
};

class InvalidationSourceBase : public GBL::Base {
 public:
  // Registers `listener` for every later notice. The listener must live until the process
  // ends once registered. RESULT_FAILURE when it cannot be registered (nothing kept; the
  // caller may offer the same listener again).
  virtual GBL::CmnResult subscribe(InvalidationListener* listener) = 0;
};

// No source installed: every subscription is refused.
class InvalidationSourceNone : public InvalidationSourceBase {
 public:
  GBL::CmnResult subscribe(InvalidationListener*) override { return GBL::RESULT_FAILURE; }
};

class InvalidationSourceInterface final
    : public GBL::Facade<InvalidationSourceInterface, InvalidationSourceBase, InvalidationSourceNone> {
 public:
  using Facade::Facade;
};

}  // namespace DsRecords
