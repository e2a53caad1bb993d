#pragma once
// Reading a small configuration or input file named by an operator or a setting. The name
// may lead anywhere (a symbolic link under the root prefix, a device, a FIFO), so the file
// is opened without blocking and read only when it is a regular file no larger than the
// caller's cap: /dev/zero cannot grow the process and a FIFO cannot hang it.

#include <cstddef>
#include <string>

namespace GBL {

// Reads the whole of the regular file `path` into `text` when it holds at most `maxBytes`
// bytes. On failure returns false, leaves `text` empty and sets `error` to a short reason
// ("not a regular file", "larger than N bytes", or the system's error text). Never blocks
// on the kind of file it is pointed at.
bool readConfigFile(const std::string& path, std::size_t maxBytes, std::string& text, std::string& error);

}  // namespace GBL
