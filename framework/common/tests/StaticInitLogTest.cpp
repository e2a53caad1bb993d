// The first log statement of a process may run in a static initialiser, before main: it
// initialises the logging library itself (configuration from ZLOG_CONF_PATH) and its line
// is written. This program's only log statements are the ones below.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/common/LoggingUtils.h"

namespace {

struct LogBeforeMain {
  std::string dir;
  LogBeforeMain() {
    char tmpl[] = "/tmp/staticlog-XXXXXX";
    // no fallback folder: the test removes it at the end
    if (mkdtemp(tmpl) != nullptr) dir = tmpl;
    std::ofstream(dir + "/zlog.conf") << "[formats]\nm = \"%V %m%n\"\n[rules]\nuser.* \"" << dir << "/out.log\"; m\n";
    setenv("ZLOG_CONF_PATH", (dir + "/zlog.conf").c_str(), 1);
    ENB_LOG_CRIT(LoggingUtils::LOG_APPL_MAIN, "logged before main");
  }
} logBeforeMain;

TEST(StaticInitLog, TheFirstStatementBeforeMainInitialisesTheLibrary) {
  ASSERT_FALSE(logBeforeMain.dir.empty()) << "no temporary folder";
  ENB_LOG_WARN(LoggingUtils::LOG_APPL_MAIN, "logged from main");
  std::ifstream in(logBeforeMain.dir + "/out.log");
  std::stringstream text;
  text << in.rdbuf();
  const std::string lines = text.str();
  EXPECT_EQ(0u, lines.find("FATAL user.critical |")) << lines;
  EXPECT_NE(std::string::npos, lines.find("|APPL_MAIN|       |-|")) << lines;
  EXPECT_NE(std::string::npos, lines.find("|LogBeforeMain|logged before main\n")) << lines;
  EXPECT_NE(std::string::npos, lines.find("WARN user.warn |")) << lines;
  EXPECT_NE(std::string::npos, lines.find("|TestBody|logged from main\n")) << lines;
  [[maybe_unused]] int rc = std::system(("rm -rf '" + logBeforeMain.dir + "'").c_str());
}

}  // namespace
