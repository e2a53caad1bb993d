#include "application/networkbuffer/tests/LogCapture.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace nbtest {

namespace {

// The program's private log folder, made before anything logs and removed when the program
// ends (a test program leaves nothing in /tmp).
class LogFolder {
 public:
  LogFolder() {
    char folder[] = "/tmp/nbtest-log-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    dir_ = folder;
    owner_ = getpid();
    log_ = dir_ + "/lines.log";
    std::ofstream conf(dir_ + "/zlog.conf");
    conf << "[formats]\nplain = \"%U|%m%n\"\n[rules]\nuser.* \"" << log_ << "\"; plain\n";
    conf.close();
    setenv("ZLOG_CONF_PATH", (dir_ + "/zlog.conf").c_str(), 1);
  }
  ~LogFolder() {
    // A child forked by a test that ends with exit() leaves the folder to the program.
    if (dir_.empty() || getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  LogFolder(const LogFolder&) = delete;
  LogFolder& operator=(const LogFolder&) = delete;

  const std::string& log() const { return log_; }

 private:
  std::string dir_;
  std::string log_;
  pid_t owner_ = 0;
};

const std::string& logFile() {
  static const LogFolder folder;
  return folder.log();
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
