// clocktrim: keeps the reference oscillator on the GPS 1PPS (see Servo.h).
//   clocktrim            messages on standard output
//   clocktrim <logfile>  the file is emptied, then every message appended to it
//   clocktrim --help     the usage, status 0
// A first word that starts with "-" is an option, never a log file (name such a file
// "./-name"): an unknown one, or more than one word, prints the usage and ends with status 1.
// A log file that cannot be created is said on standard error, status 1.
// CLOCKTRIM_TIME_SCALE (a number above 1) divides every wait, for runs in scaled time.

#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/rootpath/RootPath.h"
#include "tools/clocktrim/Devices.h"
#include "tools/clocktrim/Servo.h"

namespace {

double timeScale() {
  const char* text = std::getenv("CLOCKTRIM_TIME_SCALE");
  double scale = text != nullptr ? std::strtod(text, nullptr) : 1.0;
  return std::isfinite(scale) && scale >= 1.0 ? scale : 1.0;
}

void sleepSeconds(unsigned seconds) {
  double real = seconds / timeScale();
  timespec ts{static_cast<time_t>(real), static_cast<long>((real - std::floor(real)) * 1e9)};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "Usage : ./clocktrim [logfile] &";
  std::string first = argc >= 2 ? argv[1] : "";
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::puts(kUsage);
    return 0;
  }
  if (argc > 2 || (!first.empty() && first[0] == '-')) {
    if (argc == 2) std::printf("clocktrim: unknown option \"%s\" (a log file so named is \"./%s\")\n", argv[1], argv[1]);
    std::puts(kUsage);
    return 1;
  }
  std::string logFile = first;
  if (!logFile.empty()) {
    FILE* f = std::fopen(logFile.c_str(), "w");
    if (f == nullptr) {
      std::fprintf(stderr, "clocktrim: cannot create the log file \"%s\": %s\n", logFile.c_str(), std::strerror(errno));
      return 1;
    }
    std::fclose(f);
  }
  auto say = [logFile](const std::string& text) {
    if (logFile.empty()) {
      std::fputs(text.c_str(), stdout);
      std::fflush(stdout);
      return;
    }
    FILE* f = std::fopen(logFile.c_str(), "a");
    if (f == nullptr) return;
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  clocktrim::CsrTool csr;
  clocktrim::RadioSocket radio(sleepSeconds, say);
  clocktrim::Hooks hooks;
  hooks.csr = &csr;
  hooks.radio = &radio;
  hooks.sleep = sleepSeconds;
  hooks.say = say;
  hooks.endStartScript = [] { (void)clocktrim::runProgram(GBL::rootPath("/usr/bin/killall"), {"clocktrim.sh"}, nullptr); };
  clocktrim::Servo servo(hooks);
  if (!servo.start()) return 1;
  while (servo.cycle()) {
  }
  return 1;
}
