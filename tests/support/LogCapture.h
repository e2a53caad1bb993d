#pragma once
// Test fixture helper: points the zlog stand-in at a file in a fresh temporary folder with
// the format "%m%n", so that tests read the messages of the logging service byte for byte,
// and restores every logging level afterwards.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/common/LoggingUtils.h"
#include "platform/zlog/zlog.h"

namespace enbtest {

// The lines of `log` at `level` ("debug", "info", "warn", "error", ...) written by `function`
// whose text is `text` (the whole text); with a `tag` ("APPL_NETCONF") only the lines under it.
inline int countLogLines(const std::string& log, const std::string& level, const std::string& function,
                         const std::string& text, const std::string& tag = "") {
  std::istringstream in(log);
  const std::string head = "user." + level;
  const std::string tail = "|" + function + "|" + text;
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    bool levelOk = line.rfind(head, 0) == 0 && line.size() > head.size() &&
                   (line[head.size()] == ' ' || line[head.size()] == '|');
    bool tagOk = tag.empty() || line.find("|" + tag + "|") != std::string::npos;
    bool tailOk = line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    n += levelOk && tagOk && tailOk;
  }
  return n;
}

class LogCapture {
 public:
  LogCapture() {
    // No fallback folder: the destructor removes dir_, so it is only ever a folder made here
    // (a full disk once made the fallback "/tmp", which the destructor then emptied).
    char tmpl[] = "/tmp/logcapture-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) dir_ = tmpl;
    if (dir_.empty()) std::fprintf(stderr, "LogCapture: cannot create a temporary folder\n");
    std::ofstream(dir_ + "/zlog.conf") << "[formats]\nm = \"%m%n\"\n[rules]\nuser.* \"" << path() << "\"; m\n";
    LoggingUtils::ensureInitialised();  // the statement's own first-use init is done from here on
    zlog_fini();
    dzlog_init((dir_ + "/zlog.conf").c_str(), "user");
    auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
    for (int id = 0; id < LoggingUtils::LOG_MAX; ++id) saved_[id] = log->getLogLevel(id);
  }
  ~LogCapture() {
    auto* log = LoggingUtils::LoggingUtilsInterface::get().getBase();
    for (int id = 0; id < LoggingUtils::LOG_MAX; ++id) log->setLogLevel(id, saved_[id]);
    zlog_fini();
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string path() const { return dir_ + "/out.log"; }
  const std::string& dir() const { return dir_; }

  // Everything written so far.
  std::string text() const {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // True when some line contains `needle`.
  bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }
  // Number of lines containing `needle`.
  int count(const std::string& needle) const {
    std::istringstream in(text());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(needle) != std::string::npos;
    return n;
  }
  // The entry and exit traces written under the logging tag `tag` (as "APPL_GPS"), in order,
  // each as "ENTER function text" or "EXIT function text", every pointer written as P.
  std::vector<std::string> traces(const std::string& tag) const {
    std::vector<std::string> out;
    std::istringstream in(text());
    const std::string mark = "|" + tag + "|";
    for (std::string line; std::getline(in, line);) {
      // level|thread|tag|marker|-|file:line|function|text
      std::size_t at = line.find(mark);
      if (at == std::string::npos) continue;
      std::vector<std::string> field;
      std::size_t from = at + mark.size();
      for (int i = 0; i < 4; ++i) {
        std::size_t bar = line.find('|', from);
        if (bar == std::string::npos) break;
        field.push_back(line.substr(from, bar - from));
        from = bar + 1;
      }
      if (field.size() < 4 || (field[0] != "ENTER  " && field[0] != "EXIT   ")) continue;
      std::string text = line.substr(from);
      for (std::size_t p; (p = text.find("0x")) != std::string::npos;) {
        std::size_t end = p + 2;
        while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
        text.replace(p, end - p, "P");
      }
      out.push_back(field[0].substr(0, field[0].find(' ')) + " " + field[3] + " " + text);
    }
    return out;
  }
  // Lets lines of `id` through up to `level` (restored at the end).
  void enable(std::int32_t id, std::int32_t level) const {
    LoggingUtils::LoggingUtilsInterface::get().getBase()->setLogLevel(id, level);
  }
  // Forgets what was written so far.
  void clear() const { std::ofstream(path(), std::ios::trunc); }

 private:
  std::string dir_;
  std::int32_t saved_[LoggingUtils::LOG_MAX] = {};
};

}  // namespace enbtest
