#pragma once
// The fixture of the record tests that read through the per-cell caches: the lifecycle
// stand-in installed before the records test points the client at the shared Redis, and no
// cached copy left from an earlier test.

#include <string>

#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "framework/datastore/records/DsRecordCache.h"

namespace rectest {

class CachedRecordsTest : public RecordsTest {
 protected:
  void SetUp() override {
    lifecycle();
    RecordsTest::SetUp();
    DsRecords::invalidatePath("/");  // no copy from an earlier test
  }
  // True when one of the store lines so far is exactly `line`.
  bool hasLine(const std::string& line) const {
    for (const auto& l : storeLines())
      if (l == line) return true;
    return false;
  }
};

}  // namespace rectest
