// Temporary target root for tests (ENB_ROOT).

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/TestSupport.h"

namespace enbtest {

namespace fs = std::filesystem;

// When mkdtemp fails, root_ stays empty and ENB_ROOT is untouched, which the destructor recognises
// by the empty root_.
TempRoot::TempRoot() {
  std::error_code ec;
  std::string base = fs::temp_directory_path(ec).string() + "/enbtest-root-XXXXXX";
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) return;
  root_ = buf.data();
  if (const char* previous = std::getenv("ENB_ROOT"); previous != nullptr) {
    hadRoot_ = true;
    savedRoot_ = previous;
  }
  ::setenv("ENB_ROOT", root_.c_str(), 1);
}

TempRoot::~TempRoot() {
  if (root_.empty()) return;
  // The flag, not the text, decides, so a variable that was set but empty is restored as empty and
  // not removed.
  if (hadRoot_) {
    ::setenv("ENB_ROOT", savedRoot_.c_str(), 1);
  } else {
    ::unsetenv("ENB_ROOT");
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string TempRoot::pathOf(const std::string& targetPath) const {
  // "etc/x" and "/etc/x" both become root_ + "/etc/x".
  if (targetPath.empty() || targetPath.front() != '/') return root_ + "/" + targetPath;
  return root_ + targetPath;
}

bool TempRoot::makeDir(const std::string& targetPath) {
  if (!ok()) return false;
  std::error_code ec;
  fs::create_directories(pathOf(targetPath), ec);
  return !ec && fs::is_directory(pathOf(targetPath));
}

bool TempRoot::writeFile(const std::string& targetPath, const std::string& content, mode_t mode) {
  if (!ok()) return false;
  const fs::path real(pathOf(targetPath));
  std::error_code ec;
  fs::create_directories(real.parent_path(), ec);
  if (ec) return false;
  {
    // The block closes the stream before chmod; the explicit flush brings a failed write to light
    // while it can still be reported.
    std::ofstream out(real, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << content;
    if (!out.flush()) return false;
  }
  // chmod sets exactly `mode`, whatever the umask, and also on a file that existed before.
  return ::chmod(real.c_str(), mode) == 0;
}

bool TempRoot::writeScript(const std::string& targetPath, const std::string& body) {
  return writeFile(targetPath, "#!/bin/sh\n" + body, 0755);
}

// With exitCode 3, running the script with the arguments a and b appends the line "a b" to its
// .calls file and exits with 3.
bool TempRoot::writeRecordingScript(const std::string& targetPath, int exitCode) {
  // The calls file is named from the script's own real path, so copies of the root keep working.
  return writeScript(targetPath, "echo \"$*\" >> \"$0.calls\"\nexit " + std::to_string(exitCode) + "\n");
}

std::string TempRoot::readFile(const std::string& targetPath) const {
  std::ifstream in(pathOf(targetPath), std::ios::binary);
  // A missing file gives the same "" as an empty one; exists() tells them apart.
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempRoot::exists(const std::string& targetPath) const {
  std::error_code ec;
  return ok() && fs::exists(pathOf(targetPath), ec);
}

bool TempRoot::remove(const std::string& targetPath) {
  std::error_code ec;
  // remove_all counts what it deleted, so a path that was not there gives false. On an error the
  // count is the largest value, hence the separate check of ec.
  return ok() && fs::remove_all(pathOf(targetPath), ec) > 0 && !ec;
}

}  // namespace enbtest
