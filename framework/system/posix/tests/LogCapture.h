#pragma once
// Test helper: sends every log line of the process to a temporary file for the lifetime of
// the object, so that a test can check which lines an operation wrote. Only one at a time;
// no other thread may log while it is created or destroyed.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/common/LoggingUtils.h"
#include "platform/zlog/zlog.h"

namespace SysTest {

class LogCapture {
 public:
  LogCapture() {
    char tmpl[] = "/tmp/enb-log-XXXXXX";
    dir_ = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
    file_ = dir_ + "/log.txt";
    std::string conf = dir_ + "/zlog.conf";
    std::ofstream(conf) << "[formats]\nplain = \"%m%n\"\n[rules]\nuser.* \"" << file_ << "\"; plain\n";
    LoggingUtils::ensureInitialised();
    zlog_fini();
    dzlog_init(conf.c_str(), "user");
  }
  ~LogCapture() {
    zlog_fini();
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) return;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged so far.
  std::string text() const {
    std::ifstream in(file_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Number of lines holding `needle`.
  int count(const std::string& needle) const {
    std::istringstream in(text());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }
  bool contains(const std::string& needle) const { return count(needle) > 0; }
  // Forgets what was logged so far.
  void clear() { std::ofstream(file_, std::ios::trunc).flush(); }

 private:
  std::string dir_;
  std::string file_;
};

}  // namespace SysTest
