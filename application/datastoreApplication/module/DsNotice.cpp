// Reconfiguration notices of the setters.

#include "application/datastoreApplication/DsNotice.h"

#include <cstdio>

#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "framework/common/LoggingUtils.h"
#include "framework/datastore/records/DsRecordCache.h"

namespace DatastoreGen {

// Copies the path into the request's fixed-size buffer, drops the local cached copies that depend
// on it, then hands the request to lifecycle management. A null path becomes an empty string, and
// without a lifecycle implementation the result is failure.
GBL::CmnResult localSendLifecycleNotification(const char* xpath, const char* instance, const char* module) {
  LifecycleMgmt::_ReconfiguratonRequest request{};
  const int n = std::snprintf(request.xPath, sizeof request.xPath, "%s", xpath ? xpath : "");
  if (n < 0 || static_cast<unsigned>(n) >= sizeof request.xPath) {
    ENB_LOG_ERROR(LoggingUtils::LOG_FRM_STORE, "Failed to write xpath");
  }
  // The copies go before the request does, so a reader reacting to the notice cannot get values
  // cached before the write. They are dropped even if sending then fails.
  if (module != nullptr) {
    DsRecords::invalidateModulePath(module, request.xPath);
  } else {
    DsRecords::invalidatePath(request.xPath);
  }
  auto* lcm = LifecycleMgmt::LifecycleMgmtInterface::get().getBase();
  return lcm != nullptr ? lcm->sendReconfigurationRequest(request, instance) : GBL::RESULT_FAILURE;
}

GBL::CmnResult finishSetter(GBL::CmnResult writeResult, const char* writerName, const char* setterName,
                            const char* module, const char* instance, const char* const* xpaths, unsigned count) {
  if (writeResult != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(setterName, LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               "Failed to call %s", writerName);
    return GBL::RESULT_FAILURE;
  }
  // Paths are announced in the order given. A failed notice is logged and the loop goes on; the
  // setter still succeeds because the data is already stored.
  for (unsigned i = 0; i < count; ++i) {
    if (localSendLifecycleNotification(xpaths[i], instance, module != nullptr ? module : "") != GBL::RESULT_SUCCESS) {
      ENB_LOG_AS(setterName, LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
                 "Failed to send notification of successfull write");
    }
  }
  return GBL::RESULT_SUCCESS;
}

}  // namespace DatastoreGen
