// The zlog stand-in: configuration subset, level selectors, outputs, one initialisation,
// and whole lines under many writing threads.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/zlog/zlog.h"

namespace {

// mkdtemp rewrites the X characters of its argument in place, so the template has to be a writable
// array and not a string literal. A failure comes back as an empty string, which SetUp checks for.
std::string makeTempDir() {
  char tmpl[] = "/tmp/zlogtest-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  return dir ? dir : "";
}

std::string readAll(const std::string& path) {
  // A file that can't be opened reads as an empty string, so a test that compares against expected
  // text fails on a missing log instead of stopping here.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on to dzlog_init. An existing file is truncated.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// True when `text` has the shape of `pattern`: '#' stands for any digit, everything else
// for itself.
bool hasShape(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A '#' in the pattern needs a digit, any other character must match exactly. With "i####",
    // "i0042" passes and "i42" is already refused by the length check above.
    if (pattern[i] == '#' ? !digit : pattern[i] != text[i]) return false;
  }
  return true;
}

#define LOG_AT(level, ...) dzlog("src/a.cpp", 9, "fn", 2, 42, level, __VA_ARGS__)

// A line written during static initialisation, before main: the library must be usable.
struct StaticInitLogger {
  std::string dir = makeTempDir();
  // dzlog_init returns 0 or -1, so -2 would show that the constructor below never reached it.
  int initResult = -2;
  StaticInitLogger() {
    writeText(dir + "/z.conf", "[formats]\nm = \"%m%n\"\n[rules]\nuser.* \"" + dir + "/static.log\"; m\n");
    initResult = dzlog_init((dir + "/z.conf").c_str(), "user");
    LOG_AT(ZLOG_LEVEL_INFO, "from a static initialiser");
    // Puts the library back to idle, so that the first initialisation made by a test isn't refused
    // as a second one.
    zlog_fini();
  }
} staticInitLogger;

// Gives each test its own folder and an idle library. Since the library's state belongs to the
// whole process, zlog_fini runs both before and after the test body; otherwise one test's
// configuration would make the next dzlog_init return -1.
class ZlogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zlog_fini();
    dir_ = makeTempDir();
    // With an empty dir_, confPath() would be "/zlog.conf" in the root folder. A fatal failure
    // here keeps the test body from running.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    zlog_fini();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Writes a configuration with the given sections and initialises the library with it.
  int init(const std::string& conf, const char* category = "user") {
    // Rewrites the same file on each call. A test that calls init repeatedly has to call zlog_fini
    // in between, or the new text is not even read.
    writeText(confPath(), conf);
    return dzlog_init(confPath().c_str(), category);
  }
  std::string confPath() const { return dir_ + "/zlog.conf"; }
  std::string logPath() const { return dir_ + "/out.log"; }
  // Builds one rule line for logPath(). fileRule("user.*") gives user.* "<dir>/out.log"; m, so the
  // configuration must define a format called m unless another name is passed.
  std::string fileRule(const std::string& selector, const std::string& format = "m") const {
    return selector + " \"" + logPath() + "\"; " + format + "\n";
  }
  std::string dir_;
};

TEST_F(ZlogTest, WritesTheMessageBytesThroughAFileRule) {
  ASSERT_EQ(0, init("[global]\nstrict init = true\n[formats]\nm = \"%m%n\"\n[rules]\n" + fileRule("user.*")));
  LOG_AT(ZLOG_LEVEL_WARN, "user.warn |%d:%u|%s", 3, 77u, "tail |x|");
  LOG_AT(ZLOG_LEVEL_DEBUG, "second");
  // The '|' and ':' characters and the spaces must come through untouched, and the second line
  // must follow directly, since the format adds nothing but the newline.
  EXPECT_EQ("user.warn |3:77|tail |x|\nsecond\n", readAll(logPath()));
}

TEST_F(ZlogTest, FormatsDateLevelLocationAndLiterals) {
  ASSERT_EQ(0, init("[formats]\nf = \"<%d(%Y)> %V/%v %-6V| [%F:%f:%L:%U] %c %% 100%m%n\"\n[rules]\n" + fileRule("user.*", "f")));
  LOG_AT(ZLOG_LEVEL_NOTICE, "x%d", 5);
  const std::string line = readAll(logPath());
  // "%-6V" pads to six columns, which NOTICE fills exactly, so no space stands before the '|'.
  // "%F" prints the path as passed and "%f" the part after the last slash.
  EXPECT_TRUE(hasShape(line, "<20##> NOTICE/notice NOTICE| [src/a.cpp:a.cpp:42:fn] user % 100x5\n")) << line;
}

TEST_F(ZlogTest, DateTakesMillisecondsAndTheDefaultFormatIsUsedWithoutAName) {
  // The second rule has no "; name" part, so it falls back to the built-in format. Both rules
  // match the same line and each renders it on its own.
  ASSERT_EQ(0, init("[formats]\nf = \"%d(%H:%M:%S.%ms) %m%n\"\n[rules]\n" + fileRule("user.*", "f") + "user.* \"" +
                    dir_ + "/default.log\"\n"));
  LOG_AT(ZLOG_LEVEL_INFO, "hello");
  EXPECT_TRUE(hasShape(readAll(logPath()), "##:##:##.### hello\n")) << readAll(logPath());
  const std::string expected = "####-##-## ##:##:## INFO [" + std::to_string(getpid()) + ":src/a.cpp:42] hello\n";
  EXPECT_TRUE(hasShape(readAll(dir_ + "/default.log"), expected)) << readAll(dir_ + "/default.log");
}

TEST_F(ZlogTest, LevelSelectorsFilterLines) {
  struct Case {
    const char* selector;
    const char* expected;  // which of D I N W E F pass
  };
  // A bare level means that level and above, '=' that level alone, and '!' everything but that
  // level. "user.WARN" and "user.warn" give the same result because level names ignore case.
  const Case cases[] = {{"user.*", "DINWEF"}, {"user.WARN", "WEF"}, {"user.warn", "WEF"},
                        {"user.=INFO", "I"},  {"user.!INFO", "DNWEF"}, {"user.FATAL", "F"}};
  const std::pair<int, char> levels[] = {{ZLOG_LEVEL_DEBUG, 'D'}, {ZLOG_LEVEL_INFO, 'I'}, {ZLOG_LEVEL_NOTICE, 'N'},
                                         {ZLOG_LEVEL_WARN, 'W'},  {ZLOG_LEVEL_ERROR, 'E'}, {ZLOG_LEVEL_FATAL, 'F'}};
  for (const Case& c : cases) {
    zlog_fini();
    std::remove(logPath().c_str());
    // The format has no %n, so the six one-letter messages run together and the file's content can
    // be compared directly with the expected letters.
    ASSERT_EQ(0, init("[formats]\nm = \"%m\"\n[rules]\n" + fileRule(c.selector)));
    for (const auto& l : levels) LOG_AT(l.first, "%c", l.second);
    EXPECT_EQ(c.expected, readAll(logPath())) << c.selector;
  }
}

TEST_F(ZlogTest, OnlyRulesOfTheChosenCategoryOrStarApply) {
  ASSERT_EQ(0, init("[formats]\nm = \"%m%n\"\n[rules]\nother.* \"" + dir_ + "/other.log\"; m\n" +
                    fileRule("*.ERROR")));
  LOG_AT(ZLOG_LEVEL_INFO, "info");
  LOG_AT(ZLOG_LEVEL_ERROR, "error");
  EXPECT_EQ("error\n", readAll(logPath()));
  // The rule for the other category is parsed but dropped before any output is opened, so its file
  // must not even exist.
  EXPECT_FALSE(std::ifstream(dir_ + "/other.log").good());
}

TEST_F(ZlogTest, WritesToStandardOutputAndError) {
  ASSERT_EQ(0, init("[formats]\nm = \"%m%n\"\n[rules]\nuser.* >stdout; m\nuser.ERROR >stderr; m\n"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  LOG_AT(ZLOG_LEVEL_INFO, "to stdout");
  // ERROR passes both "user.*" and "user.ERROR", so the line goes out once per matching rule; the
  // INFO line above matches the first rule only.
  LOG_AT(ZLOG_LEVEL_ERROR, "to both");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("to stdout\nto both\n", out);
  EXPECT_EQ("to both\n", err);
}

TEST_F(ZlogTest, SyslogRulesSendOneDatagramPerLine) {
  // A stand-in syslog daemon: the datagram socket at <ENB_ROOT>/dev/log.
  ASSERT_EQ(0, mkdir((dir_ + "/dev").c_str(), 0755));
  const int daemon = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/dev/log", dir_.c_str());
  ASSERT_EQ(0, bind(daemon, reinterpret_cast<sockaddr*>(&address), sizeof address));
  // The prefix is needed just while the configuration is built: the socket address is worked out
  // then and stored in the rule, so the log calls further down still reach this socket after
  // unsetenv.
  setenv("ENB_ROOT", dir_.c_str(), 1);
  const int initResult = init("[formats]\nm = \"%m%n\"\n[rules]\nuser.INFO >syslog, LOG_LOCAL3; m\n");
  unsetenv("ENB_ROOT");
  ASSERT_EQ(0, initResult);
  LOG_AT(ZLOG_LEVEL_DEBUG, "below the rule");
  LOG_AT(ZLOG_LEVEL_WARN, "to syslog");
  char buf[512] = {};
  // A local datagram is queued by the time sendto returns, so no waiting is needed, and a missing
  // datagram fails the test instead of hanging it. The DEBUG line was filtered out, so the first
  // datagram is the WARN line.
  const ssize_t n = recv(daemon, buf, sizeof buf - 1, MSG_DONTWAIT);
  close(daemon);
  ASSERT_GT(n, 0);
  const std::string datagram(buf, static_cast<std::size_t>(n));
  const std::string tail = " " + std::string(program_invocation_short_name) + "[" + std::to_string(getpid()) + "]: to syslog";
  // <PRI> is LOG_LOCAL3 (19 << 3) + LOG_WARNING (4); then "Mmm dd hh:mm:ss".
  EXPECT_EQ(0u, datagram.find("<156>")) << datagram;
  // The 20 fixed bytes are "<156>" (5) and the time stamp (15). The tail has no newline, as the
  // one written by %n is stripped before sending.
  ASSERT_EQ(20u + tail.size(), datagram.size()) << datagram;
  // Bytes 5 to 10 hold the month and day, so the clock with a space on either side starts at byte
  // 11.
  EXPECT_TRUE(hasShape(datagram.substr(11, 10), " ##:##:## ")) << datagram;
  EXPECT_EQ(tail, datagram.substr(datagram.size() - tail.size())) << datagram;
}

TEST_F(ZlogTest, ASecondInitialisationFailsAndChangesNothing) {
  ASSERT_EQ(0, init("[formats]\nm = \"%m%n\"\n[rules]\n" + fileRule("user.*")));
  writeText(dir_ + "/second.conf", "[formats]\nm = \"%m%n\"\n[rules]\nuser.* \"" + dir_ + "/second.log\"; m\n");
  EXPECT_EQ(-1, dzlog_init((dir_ + "/second.conf").c_str(), "user"));
  LOG_AT(ZLOG_LEVEL_INFO, "still first");
  EXPECT_EQ("still first\n", readAll(logPath()));
  EXPECT_FALSE(std::ifstream(dir_ + "/second.log").good());
}

TEST_F(ZlogTest, ConcurrentFirstInitialisationsSucceedOnce) {
  writeText(confPath(), "[formats]\nm = \"%m%n\"\n[rules]\n" + fileRule("user.*"));
  std::atomic<int> successes{0};
  // Holds the threads back until all 32 exist, so that their calls to dzlog_init overlap as much
  // as possible.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 32; ++i) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      if (dzlog_init(confPath().c_str(), "user") == 0) ++successes;
      LOG_AT(ZLOG_LEVEL_INFO, "after init");  // every caller returns only once the library is ready
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  // One caller builds the configuration. The other 31 wait for it and return -1, yet their lines
  // must still appear, because the library is ready by then.
  EXPECT_EQ(1, successes.load());
  std::string expected;
  for (int i = 0; i < 32; ++i) expected += "after init\n";
  EXPECT_EQ(expected, readAll(logPath()));
}

TEST_F(ZlogTest, WithoutAReadableConfigurationNothingIsWritten) {
  const std::string missing = dir_ + "/missing.conf";
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, dzlog_init(missing.c_str(), "user"));
  LOG_AT(ZLOG_LEVEL_FATAL, "lost");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find(missing)) << err;  // one diagnostic, then silence
  EXPECT_EQ(std::string::npos, err.find("lost"));
  // A failed attempt also counts as done: until zlog_fini is called, later calls return -1 without
  // looking for the file.
  EXPECT_EQ(-1, dzlog_init(missing.c_str(), "user"));  // not retried
}

TEST_F(ZlogTest, TakesTheConfigurationFromTheEnvironmentThenTheRootedDefault) {
  writeText(confPath(), "[formats]\nm = \"%m%n\"\n[rules]\n" + fileRule("user.*"));
  setenv("ZLOG_CONF_PATH", confPath().c_str(), 1);
  EXPECT_EQ(0, dzlog_init(nullptr, "user"));
  unsetenv("ZLOG_CONF_PATH");
  LOG_AT(ZLOG_LEVEL_INFO, "env");
  // Without this the second dzlog_init would be refused, and the default path would go untested.
  zlog_fini();

  ASSERT_EQ(0, system(("mkdir -p '" + dir_ + "/root/etc'").c_str()));
  writeText(dir_ + "/root/etc/zlog_syslog.conf", "[formats]\nm = \"%m%n\"\n[rules]\n" + fileRule("user.*"));
  setenv("ENB_ROOT", (dir_ + "/root").c_str(), 1);
  EXPECT_EQ(0, dzlog_init(nullptr, "user"));
  unsetenv("ENB_ROOT");
  LOG_AT(ZLOG_LEVEL_INFO, "default");
  // Both configurations write to the same log file. It is opened for appending, so the second one
  // keeps the first line.
  EXPECT_EQ("env\ndefault\n", readAll(logPath()));
}

TEST_F(ZlogTest, RefusesConfigurationsWithErrors) {
  // Each entry breaks one rule of the parser. The widths are refused as soon as the running value
  // passes 1024: "4294967295" stops at 4294 and "2000000000" at 2000, long before an int could
  // overflow.
  const std::string bad[] = {
      "[rules]\nuser.* \"" + dir_ + "/x.log\"; nosuchformat\n",
      "[rules]\nuser.LOUD >stdout\n",
      "[rules]\nuser.* >printer\n",
      "[rules]\nuser.* >syslog, LOG_NOPE\n",
      "[rules]\nuser.* \"" + dir_ + "/no/such/dir/x.log\"\n",
      "[formats]\nf = \"%d(%H\"\n",
      "[levels]\nTRACE = 10\n",
      "[rules]\nnodot >stdout\n",
      "[formats]\nw = \"%4294967295m%n\"\n",  // wraps to -1 in an int
      "[formats]\nw = \"%2000000000m%n\"\n",  // 2 GB per line
      "[formats]\nw = \"%-1025m%n\"\n",
  };
  for (const std::string& conf : bad) {
    zlog_fini();
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, init(conf)) << conf;
    // The parser puts "line N: " before its errors, so this also shows that the text was read and
    // refused by the parser, not by the file reader.
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("line ")) << conf;
  }
}

TEST_F(ZlogTest, TheWidestAllowedFieldIsPadded) {
  ASSERT_EQ(0, init("[formats]\nw = \"%-1024m|%n\"\n[rules]\n" + fileRule("user.*", "w")));
  LOG_AT(ZLOG_LEVEL_INFO, "x");
  // One character of message and 1023 spaces make up the 1024 columns; the '|' shows where the
  // field ends.
  EXPECT_EQ("x" + std::string(1023, ' ') + "|\n", readAll(logPath()));
}

// The configuration path may lead to anything: only a small regular file is read, and
// nothing blocks or grows on the way.
TEST_F(ZlogTest, ReadsOnlyASmallRegularConfigurationFile) {
  const std::string fifo = dir_ + "/fifo.conf";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string zeroLink = dir_ + "/zero.conf";
  ASSERT_EQ(0, symlink("/dev/zero", zeroLink.c_str()));
  const std::string big = dir_ + "/big.conf";
  // The long line starts with '#', so it would be skipped as a comment and the file would parse.
  // Its size, about twice the limit, is the one reason to refuse it.
  writeText(big, "[formats]\n" + std::string(2 * 1024 * 1024, '#') + "\n");
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {{fifo, "not a regular file"}, {zeroLink, "not a regular file"}, {dir_, "not a regular file"},
               {big, "larger than 1048576 bytes"}};
  for (const auto& c : cases) {
    zlog_fini();
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, dzlog_init(c.path.c_str(), "user")) << c.path;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(c.path + "> not used (" + c.reason + ")")) << err;
  }
}

TEST_F(ZlogTest, LinesFromManyThreadsNeverInterleave) {
  ASSERT_EQ(0, init("[formats]\nm = \"%d(%T) %V %m%n\"\n[rules]\n" + fileRule("user.*")));
  constexpr int kThreads = 16;
  constexpr int kLines = 500;
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) LOG_AT(ZLOG_LEVEL_INFO, "t%02d i%04d %s end", t, i, payload.c_str());
    });
  }
  for (auto& th : threads) th.join();
  std::ifstream in(logPath());
  // The fixed layout gives the offsets used below: the time takes 0 to 7, INFO 9 to 12, the thread
  // number 15 and 16, and the line number 19 to 22.
  const std::string shape = "##:##:## INFO t## i#### " + payload + " end";
  std::vector<int> next(kThreads, 0);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ASSERT_TRUE(hasShape(line, shape)) << line;
    const int t = std::stoi(line.substr(15, 2));
    EXPECT_EQ(next[t]++, std::stoi(line.substr(19, 4)));  // each thread's lines in order
    ++count;
  }
  // 16 threads with 500 lines each must leave 8000 lines. The shape check alone would not notice a
  // lost line.
  EXPECT_EQ(kThreads * kLines, count);
}

TEST_F(ZlogTest, RestartingWhileOtherThreadsLogIsSafe) {
  writeText(confPath(), "[formats]\nm = \"%m%n\"\n[rules]\n" + fileRule("user.*"));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      while (!stop) LOG_AT(ZLOG_LEVEL_INFO, "busy");
    });
  for (int i = 0; i < 50; ++i) {
    zlog_fini();
    // Each round opens the log file again while a thread may still write through the descriptor of
    // an earlier round. Appending keeps these descriptors from overwriting each other's lines.
    EXPECT_EQ(0, dzlog_init(confPath().c_str(), "user"));
  }
  stop = true;
  for (auto& th : threads) th.join();
  const std::string text = readAll(logPath());
  // Lines logged between zlog_fini and the next dzlog_init are dropped, so their number can't be
  // predicted. What can be checked is that the size is a multiple of the five bytes of "busy\n".
  EXPECT_EQ(0u, text.size() % 5);  // whole "busy\n" lines only
}

TEST_F(ZlogTest, LongMessagesAreWrittenWhole) {
  ASSERT_EQ(0, init("[formats]\nm = \"%m%n\"\n[rules]\n" + fileRule("user.*")));
  // Larger than the 4096-byte stack buffer in dzlog, so this goes through the second formatting
  // pass into heap memory.
  const std::string big(20000, 'b');
  LOG_AT(ZLOG_LEVEL_INFO, "%s", big.c_str());
  EXPECT_EQ(big + "\n", readAll(logPath()));
}

TEST_F(ZlogTest, TheShippedSampleConfigurationIsValid) {
  const char* source = std::getenv("ENB_SOURCE_DIR");
  // The sample is found through ENB_SOURCE_DIR; without that variable the test is skipped, not
  // failed.
  if (source == nullptr) GTEST_SKIP() << "run through ctest";
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, dzlog_init((std::string(source) + "/platform/zlog/enb_zlog.conf").c_str(), "user"));
  LOG_AT(ZLOG_LEVEL_DEBUG, "sample");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(hasShape(err, "####-##-## ##:##:##.### sample\n")) << err;
}

// Does not use the fixture, because the line was written before main and only the result is left
// to check. This test also removes the folder that the static object made.
TEST(ZlogStaticInit, ALineWrittenBeforeMainReachesItsFile) {
  EXPECT_EQ(0, staticInitLogger.initResult);
  EXPECT_EQ("from a static initialiser\n", readAll(staticInitLogger.dir + "/static.log"));
  std::system(("rm -rf '" + staticInitLogger.dir + "'").c_str());
}

}  // namespace
