#pragma once
// The setters' common tail: after a successful write, drop this process's cached copies of
// the written container and announce it to every process of the instance.

#include "framework/common/GblBase.h"

namespace DatastoreGen {

// Sends a lifecycle reconfiguration notice for `xpath` (a schema path without keys) to
// `instance` (null: the own instance). Local caches that read the path are dropped first:
// those of `module` (a setter's own module: its one line "invalidated cache for <module>"
// when the path concerns them), or, with no module, those of every module.
// 0 when the notice was published; 1 otherwise (error "Failed to write xpath" when the path
// does not fit the notice).
GBL::CmnResult localSendLifecycleNotification(const char* xpath, const char* instance, const char* module = nullptr);

// A setter's result: `writeResult` of the writer `writerName`; on failure the warning
// "Failed to call <writerName>" under `setterName` and 1, no notice. On success the notice
// for each of the `count` paths, after the caches of the setter's `module` that it
// concerns (error "Failed to send notification of successfull write" under `setterName`
// when one is not published), and 0: the write has happened. The writer itself has dropped
// this process's copies of what it wrote, without a line.
GBL::CmnResult finishSetter(GBL::CmnResult writeResult, const char* writerName, const char* setterName,
                            const char* module, const char* instance, const char* const* xpaths, unsigned count);

inline GBL::CmnResult finishSetter(GBL::CmnResult writeResult, const char* writerName, const char* setterName,
                                   const char* module, const char* instance, const char* xpath) {
  return finishSetter(writeResult, writerName, setterName, module, instance, &xpath, 1);
}

}  // namespace DatastoreGen
