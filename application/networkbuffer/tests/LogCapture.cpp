#include "application/networkbuffer/tests/LogCapture.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace nbtest {

namespace {

std::string makeLogFile() {
  char folder[] = "/tmp/nbtest-log-XXXXXX";
  if (mkdtemp(folder) == nullptr) return std::string();
  std::string dir(folder);
  std::string log = dir + "/lines.log";
  std::ofstream conf(dir + "/zlog.conf");
  conf << "[formats]\nplain = \"%U|%m%n\"\n[rules]\nuser.* \"" << log << "\"; plain\n";
  conf.close();
  setenv("ZLOG_CONF_PATH", (dir + "/zlog.conf").c_str(), 1);
  return log;
}

const std::string& logFile() {
  static const std::string file = makeLogFile();
  return file;
}

// Configure before anything logs.
const bool kConfigured = !logFile().empty();

long fileSize() {
  std::ifstream in(logFile(), std::ios::binary | std::ios::ate);
  return in ? static_cast<long>(in.tellg()) : 0;
}

}  // namespace

LogCapture::LogCapture() : start_(fileSize()) { (void)kConfigured; }

std::string LogCapture::text() const {
  std::ifstream in(logFile(), std::ios::binary);
  if (!in) return std::string();
  in.seekg(start_);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

int LogCapture::count(const std::string& needle) const {
  std::istringstream lines(text());
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) n += line.find(needle) != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace nbtest
