#include "radio/RfLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/rootpath/RootPath.h"
#include "radio/RfSeams.h"

namespace radio {
namespace {

constexpr char kLogFile[] = "/var/log/RF_LOG.txt";
constexpr char kLogHeader[] = "[##########Record RF operation log###########]\n";
constexpr int kRotateAt = 10000;

std::mutex gLogMutex;
int rf_log_lines = 0;

bool loggingOn() {
  auto line = runFirstLine("/bin/fprintenv", {"RF_LOG", "-r"}, 19);
  return line && std::atoi(line->c_str()) == 1;
}

}  // namespace

void Print_RF_LOG(const char* level, const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (level == nullptr) {
    std::fputs(text, stdout);
    std::fflush(stdout);
    return;
  }
  if (!loggingOn()) return;
  std::string path = GBL::rootPath(kLogFile);
  std::lock_guard<std::mutex> lock(gLogMutex);
  if (FILE* probe = std::fopen(path.c_str(), "r")) {
    std::fclose(probe);
  } else {
    rf_log_lines = kRotateAt;
  }
  if (rf_log_lines >= kRotateAt) {
    std::remove(path.c_str());
    if (FILE* fresh = std::fopen(path.c_str(), "w")) {
      std::fputs(kLogHeader, fresh);
      std::fclose(fresh);
    }
    rf_log_lines = 0;
  }
  FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) return;
  ++rf_log_lines;
  if (std::strcmp(level, kLogNone) != 0) std::fprintf(file, "[%s]", level);
  std::fputs(text, file);
  std::fclose(file);
}

}  // namespace radio
