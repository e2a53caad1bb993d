#pragma once
// Every fixed path of the target (/etc/..., /tmp/..., /dev/..., /sys/class/leds, scripts)
// goes through rootPath(), which prefixes the folder named by the environment variable
// ENB_ROOT when it is set. Tests point ENB_ROOT at a temporary folder with stub scripts
// and fake device files; unset, the real path is used.

#include <string>

namespace GBL {

// `path` with the ENB_ROOT prefix applied ("" or unset: unchanged). Relative paths are
// returned unchanged. This function can't fail.
std::string rootPath(const std::string& path);

// The current prefix ("" when ENB_ROOT is unset).
std::string rootPrefix();

}  // namespace GBL
