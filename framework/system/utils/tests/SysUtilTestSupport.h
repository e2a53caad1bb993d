#pragma once
// Helpers for the system utility tests: a temporary folder with stub programs, file
// reading, and a waiter for exit callbacks.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "framework/system/memory/SysMemory.h"
#include "framework/system/utils/SysUtil.h"

namespace enbtest {

inline SysUtil::SysUtilBase* sysUtil() { return SysUtil::SysUtilInterface::get().getBase(); }

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A fresh folder, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/sysutiltest-XXXXXX";
    path_ = mkdtemp(tmpl) ? tmpl : "";
  }
  ~TempDir() {
    if (!path_.empty()) [[maybe_unused]] int rc = std::system(("rm -rf '" + path_ + "'").c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes an executable shell script.
  std::string script(const std::string& name, const std::string& body) const {
    const std::string file = *this / name;
    writeText(file, "#!/bin/sh\n" + body);
    chmod(file.c_str(), 0755);
    return file;
  }

 private:
  std::string path_;
};

// Records the context and exit code of one exit callback and lets the test wait for it.
class CallbackWaiter {
 public:
  static void callback(void* context, std::uint32_t exitCode) {
    auto* self = static_cast<CallbackWaiter*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->exitCode_ = exitCode;
    ++self->calls_;
    self->done_.notify_all();
  }
  // True when the callback ran within the time.
  bool wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_.wait_for(lock, limit, [this] { return calls_ > 0; });
  }
  std::uint32_t exitCode() {
    std::lock_guard<std::mutex> lock(mutex_);
    return exitCode_;
  }
  int calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::uint32_t exitCode_ = 9999;
  int calls_ = 0;
};

// Waits until the memory service's block count is back at `count` (a command's thread
// frees its request after the callback returns).
inline bool blocksReturnTo(std::uint32_t count) {
  for (int i = 0; i < 500; ++i) {
    if (SysMemory::MemoryInterface::get().getBase()->poolCount() == count) return true;
    usleep(10000);
  }
  return false;
}

// Sets an environment variable for the scope and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (hadOld_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace enbtest
