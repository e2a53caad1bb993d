#pragma once
// Shared by the source files of the system utility service; not for other modules.
#include <cstdint>

#include "framework/common/LoggingUtils.h"

namespace SysUtil {

constexpr std::int32_t kLogId = LoggingUtils::LOG_FRM_SUTIL;

// "null" for a missing text, for log lines.
inline const char* orNull(const char* text) { return text ? text : "null"; }

}  // namespace SysUtil
