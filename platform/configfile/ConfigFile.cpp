#include "platform/configfile/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace GBL {

namespace {

// Reads up to `maxBytes` + 1 bytes so that a file that grew past the cap after fstat is
// still refused; false with `error` on a read error or on too much data.
bool readAtMost(int fd, std::size_t maxBytes, std::string& text, std::string& error) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > maxBytes) {
      error = "larger than " + std::to_string(maxBytes) + " bytes";
      return false;
    }
  }
}

}  // namespace

bool readConfigFile(const std::string& path, std::size_t maxBytes, std::string& text, std::string& error) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    error = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    ok = false;
  } else if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    error = "larger than " + std::to_string(maxBytes) + " bytes";
    ok = false;
  } else {
    ok = readAtMost(fd, maxBytes, text, error);
  }
  close(fd);
  if (!ok) text.clear();
  return ok;
}

}  // namespace GBL
