// Bootstrap file grammar, value checks, the instance filter and the instance token rule.

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/bootstrap/Bootstrap.h"
#include "framework/system/utils/SysUtil.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace {

using Bootstrap::BootstrapProd;

using namespace std::string_literals;

// One line of input and what a lookup of `key` must give afterwards. The key is written with its
// colon, as the settings map holds it.
struct ParseCase {
  // A std::string, not a char pointer, so that the cases with a NUL inside keep the bytes after
  // it. A C string would end at the NUL and test a different line.
  std::string text;
  const char* key;
  const char* expected;  // nullptr: the key stays absent
};

TEST(BootstrapParse, TrimsChecksAndKeepsTheLastValue) {
  const ParseCase cases[] = {
      {"redis.port: 6380\n", "redis.port:", "6380"},
      {"redis.port:    6380   \r\n", "redis.port:", "6380"},             // blanks and CR trimmed
      {"redis.port: 0042\n", "redis.port:", "42"},                       // canonical decimal
      {"redis.port: 70000\n", "redis.port:", nullptr},                   // out of range
      {"redis.port: 0\n", "redis.port:", nullptr},
      {"redis.port: 12 34\n", "redis.port:", nullptr},
      {"redis.db: -1\n", "redis.db:", nullptr},
      {"some text redis.db: 3\n", "redis.db:", "3"},                     // key anywhere in the line
      {"redis.hostname: redis.local\r\n", "redis.hostname:", "redis.local"},
      {"redis.hostname: ::1\n", "redis.hostname:", "::1"},
      {"redis.hostname: bad host\n", "redis.hostname:", nullptr},
      {"redis.hostname: user:pw@host\n", "redis.hostname:", nullptr},
      {"instance.filter: enb-01_a\n", "instance.filter:", "enb-01_a"},
      {"instance.filter: a.b\n", "instance.filter:", nullptr},           // '.' would split a subject
      {"instance.filter: a*\n", "instance.filter:", nullptr},
      {"instance.filter:\n", "instance.filter:", nullptr},
      {"instance.filter: ab\0cd\n"s, "instance.filter:", nullptr},   // not "ab"
      {"redis.port: 63\0""80\n"s, "redis.port:", nullptr},
      {"redis.hostname: a\0b\n"s, "redis.hostname:", nullptr},
      {"#redis.port: 1\n", "redis.port:", nullptr},                      // comment
      {"   # redis.port: 1\n", "redis.port:", nullptr},                  // indented comment
      {"redis.port: 1\nredis.port: 2\n", "redis.port:", "2"},            // last wins
      {"\n\n\nredis.db: 5\n\n", "redis.db:", "5"},
  };
  for (const auto& c : cases) {
    auto settings = BootstrapProd::parse(c.text, "test");
    auto it = settings.find(c.key);
    // An absent key is how a refused value shows: parse stores nothing for it, neither an empty
    // text nor a default.
    if (c.expected == nullptr) {
      EXPECT_EQ(it, settings.end()) << c.text;
    } else {
      // ASSERT, as the next check dereferences the iterator. A missing key ends the whole test
      // here, so the cases after it do not run.
      ASSERT_NE(it, settings.end()) << c.text;
      EXPECT_EQ(it->second, c.expected) << c.text;
    }
  }
}

// The second argument of parse is the name that the messages give as the source, hence "in t". The
// expected lines carry `initialize` as the function although the test calls parse directly.
TEST(BootstrapParse, ReportsEachSkippedLineAsALineOfInitialize) {
  const struct {
    std::string text;
    const char* line;
  } cases[] = {
      {std::string(256, 'x') + "\n", "|initialize|Failed to converted bytes to chars"},
      {"no key here\n", "|initialize|Unsupported key no key here found in t"},
      {"redis.port: 0\n", "|initialize|Invalid value for redis.port: in t: line ignored"},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so that the count of 1 covers this case's line alone.
    enbtest::LogCapture log;
    (void)BootstrapProd::parse(c.text, "t");
    EXPECT_EQ(log.count(c.line), 1) << c.line << "\n" << log.text();
  }
}

TEST(BootstrapParse, SkipsLinesOf256CharactersOrMore) {
  // "redis.db: 7" has 11 characters, so 244 blanks bring the line to 255, the longest that is
  // still read. The newline does not count.
  std::string ok = "redis.db: 7" + std::string(255 - 11, ' ');
  ASSERT_EQ(ok.size(), 255u);
  EXPECT_EQ(BootstrapProd::parse(ok + "\n", "t").count("redis.db:"), 1u);
  // One more blank makes 256. The line is dropped although trimming would have left the same value
  // 7, so the length is checked on the untrimmed line.
  EXPECT_EQ(BootstrapProd::parse(ok + " \n", "t").count("redis.db:"), 0u);
}

// Gives each file test its own root directory and an unset file-name variable, so that a value
// from the calling shell or an earlier test cannot choose the file.
class BootstrapFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    ::unsetenv(Bootstrap::BOOTSTRAP_ENV_NAME);
  }
  enbtest::TempRoot root_;
};

// No call of initialize() comes before the lookups: a constructed BootstrapProd already answers.
// The lookups return 0 for success and 1 for failure.
TEST_F(BootstrapFile, ReadsTheRootedDefaultFileAndAnswersTypedLookups) {
  ASSERT_TRUE(root_.writeFile(Bootstrap::BOOTSTRAP_DEFAULT,
                              "redis.hostname: 127.0.0.1\nredis.port: 7000\nredis.db: 3\ninstance.filter: enb-7\n"));
  BootstrapProd boot;
  std::uint16_t port = 1;
  EXPECT_EQ(boot.getUInt16(Bootstrap::DDS_PROPERTY_PORT, port), 0);
  EXPECT_EQ(port, 7000);
  char host[255];
  EXPECT_EQ(boot.getString(Bootstrap::DDS_PROPERTY_HOSTNAME, host, sizeof host), 0);
  EXPECT_STREQ(host, "127.0.0.1");
  char small[4];
  EXPECT_EQ(boot.getString(Bootstrap::DDS_PROPERTY_HOSTNAME, small, sizeof small), 1);
  EXPECT_STREQ(small, "127");
  // The host name is present but is no 16-bit number. The lookup fails and must leave the caller's
  // 9 alone, so a caller can preset its own default.
  std::uint16_t untouched = 9;
  EXPECT_EQ(boot.getUInt16(Bootstrap::DDS_PROPERTY_HOSTNAME, untouched), 1);
  EXPECT_EQ(untouched, 9);
  // 36 characters and the NUL. The instance token test below refuses a token of 37 characters.
  char ns[37];
  EXPECT_EQ(boot.getInstanceFilter(ns, nullptr), 0);
  EXPECT_STREQ(ns, "enb-7");
  // A token passed by the caller wins over the one in the file.
  EXPECT_EQ(boot.getInstanceFilter(ns, "other"), 0);
  EXPECT_STREQ(ns, "other");
  // A refused token empties the buffer and does not fall back to the file's enb-7. The call after
  // it gets enb-7 again, so the caller's token is not remembered.
  EXPECT_EQ(boot.getInstanceFilter(ns, "bad.token"), 1);
  EXPECT_STREQ(ns, "");
  EXPECT_EQ(boot.getInstanceFilter(ns, nullptr), 0);
  EXPECT_STREQ(ns, "enb-7");
}

TEST_F(BootstrapFile, EnvironmentNamesTheFileAndAMissingFileLeavesEverythingAbsent) {
  ASSERT_TRUE(root_.writeFile("/elsewhere/boot.txt", "redis.db: 4\n"));
  ::setenv(Bootstrap::BOOTSTRAP_ENV_NAME, root_.pathOf("/elsewhere/boot.txt").c_str(), 1);
  {
    BootstrapProd boot;
    std::uint16_t db = 0;
    EXPECT_EQ(boot.getUInt16(Bootstrap::DDS_PROPERTY_DATABASE, db), 0);
    EXPECT_EQ(db, 4);
  }
  ::setenv(Bootstrap::BOOTSTRAP_ENV_NAME, root_.pathOf("/missing.txt").c_str(), 1);
  // Installed before the object is built, so that lines written during construction are captured
  // too.
  enbtest::LogCapture log;  // the only fallback of this program: its warning, once, names getInstanceFilter
  BootstrapProd boot;
  // Reading can be repeated on a live object, and a file that cannot be read is reported as 1.
  EXPECT_EQ(boot.initialize(), 1);
  std::uint16_t db = 0;
  EXPECT_EQ(boot.getUInt16(Bootstrap::DDS_PROPERTY_DATABASE, db), 1);
  char ns[37];
  EXPECT_EQ(boot.getInstanceFilter(ns, nullptr), 0);  // the shared default, the same every time
  EXPECT_STREQ(ns, Bootstrap::DEFAULT_INSTANCE);
  EXPECT_EQ(log.count("|getInstanceFilter|No instance.filter in the bootstrap file: using the shared instance default"),
            1)
      << log.text();
  ::unsetenv(Bootstrap::BOOTSTRAP_ENV_NAME);
}

// The system utility service as the bootstrap sees it: every name asked of getEnv, and one
// name answered with a value of the test's (the process environment is not read).
class RecordingEnvironment : public SysUtil::SysUtilProd {
 public:
  // The returned pointer belongs to `file`, so `file` must not change while a caller still uses
  // it. Other names get nullptr, as an unset variable would. A null name is recorded as "(null)",
  // since a std::string cannot be built from a null pointer.
  const char* getEnv(const char* name) override {
    asked.emplace_back(name != nullptr ? name : "(null)");
    return name != nullptr && std::strcmp(name, Bootstrap::BOOTSTRAP_ENV_NAME) == 0 ? file.c_str() : nullptr;
  }
  // In order of asking and with repeats, so a comparison of the whole vector also shows how often
  // a name was asked.
  std::vector<std::string> asked;
  std::string file;
};

TEST_F(BootstrapFile, TheFileNameIsAskedOfTheSystemUtilityService) {
  ASSERT_TRUE(root_.writeFile("/elsewhere/boot.txt", "redis.db: 4\n"));
  // The two files hold different numbers, so the 4 read below can only come from the file the
  // service named, not from the default one.
  ASSERT_TRUE(root_.writeFile(Bootstrap::BOOTSTRAP_DEFAULT, "redis.db: 2\n"));
  RecordingEnvironment environment;
  environment.file = root_.pathOf("/elsewhere/boot.txt");
  // Declared after `environment` and so destroyed before it: the facade points to the previous
  // service again before the replacement goes away.
  GBL::ScopedOverride use(SysUtil::SysUtilInterface::get(), environment);
  BootstrapProd boot;
  std::uint16_t db = 0;
  EXPECT_EQ(boot.getUInt16(Bootstrap::DDS_PROPERTY_DATABASE, db), 0);
  EXPECT_EQ(db, 4);
  // Exactly one question for one name: the lookup above did not ask again.
  EXPECT_EQ(environment.asked, std::vector<std::string>{Bootstrap::BOOTSTRAP_ENV_NAME});
}

// Set to the empty text, the name names no file: nothing is read, not even the default file.
TEST_F(BootstrapFile, ANameSetToTheEmptyTextNamesNoFile) {
  ASSERT_TRUE(root_.writeFile(Bootstrap::BOOTSTRAP_DEFAULT, "redis.db: 2\n"));
  ::setenv(Bootstrap::BOOTSTRAP_ENV_NAME, "", 1);
  enbtest::LogCapture log;
  BootstrapProd boot;
  ::unsetenv(Bootstrap::BOOTSTRAP_ENV_NAME);
  std::uint16_t db = 0;
  // The variable is already unset here. A first read at this point would find the default file and
  // its 2, so the failure also shows that the constructor did the reading.
  EXPECT_EQ(boot.getUInt16(Bootstrap::DDS_PROPERTY_DATABASE, db), 1);
  EXPECT_TRUE(log.contains("Cannot read bootstrap file : ")) << log.text();
  EXPECT_TRUE(log.contains("Failed to bootstrap")) << log.text();
}

// The file name comes from the environment or a path under the root prefix that may be a
// link: only a small regular file is read, nothing blocks or grows, and the line says why.
TEST_F(BootstrapFile, ReadsOnlyASmallRegularFile) {
  ASSERT_TRUE(root_.makeDir("/mnt/common"));
  const std::string fifo = root_.pathOf("/mnt/common/fifo");
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = root_.pathOf("/mnt/common/zero");
  // The link leads to a device that never reaches an end. The reason expected below is about the
  // link's target, not the link.
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  // 12 bytes of a valid line and 65536 of '#' make 65548, over the limit of 65536. The valid line
  // comes first, so a reader that merely stopped at the limit would wrongly deliver 4.
  ASSERT_TRUE(root_.writeFile("/mnt/common/big", "redis.db: 4\n" + std::string(64 * 1024, '#')));
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {{fifo, "not a regular file"}, {zero, "not a regular file"},
               {root_.pathOf("/mnt/common/big"), "larger than 65536 bytes"}};
  for (const auto& c : cases) {
    enbtest::LogCapture log;
    ::setenv(Bootstrap::BOOTSTRAP_ENV_NAME, c.path.c_str(), 1);
    BootstrapProd boot;
    EXPECT_EQ(boot.initialize(), 1) << c.path;
    std::uint16_t db = 0;
    EXPECT_EQ(boot.getUInt16(Bootstrap::DDS_PROPERTY_DATABASE, db), 1) << c.path;
    EXPECT_TRUE(log.contains("Cannot read bootstrap file " + c.path + ": " + c.reason)) << log.text();
  }
  ::unsetenv(Bootstrap::BOOTSTRAP_ENV_NAME);
}

// Four threads look up values while the main thread rereads the same unchanged file 200 times.
// Each lookup must succeed with the file's values, so a reread may not expose an empty or
// half-filled table.
TEST_F(BootstrapFile, RereadWhileOtherThreadsReadIsSafe) {
  ASSERT_TRUE(root_.writeFile(Bootstrap::BOOTSTRAP_DEFAULT, "redis.port: 7000\ninstance.filter: a\n"));
  BootstrapProd boot;
  std::vector<std::thread> readers;
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        // Reset on each pass, so that a port left from the previous pass cannot hide a failed
        // lookup.
        std::uint16_t port = 0;
        char ns[37];
        if (boot.getUInt16(Bootstrap::DDS_PROPERTY_PORT, port) != 0 || port != 7000 ||
            boot.getInstanceFilter(ns, nullptr) != 0 || std::strcmp(ns, "a") != 0)
          ++bad;
      }
    });
  }
  // EXPECT, not ASSERT: an early return would destroy threads that are still joinable, which ends
  // the process.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(boot.initialize(), 0);
  // Must come before the joins, as the readers loop until they see it.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(InstanceToken, EmptyInstanceGivesTheBareBaseAndInvalidOnesAreRefused) {
  struct Case {
    const char* instance;
    int result;
    const char* out;
  } cases[] = {
      {"enb-1", 0, "Topic_X.enb-1"}, {"", 0, "Topic_X"},   {nullptr, 0, "Topic_X"}, {"a.b", 1, ""},
      {"a b", 1, ""},                {"*", 1, ""},        {">", 1, ""},           {"a\r", 1, ""},
      {"0123456789012345678901234567890123456", 1, ""},  // 37 characters
  };
  for (const auto& c : cases) {
    // Starts with other text, so that the expected "" proves that a refusal clears the buffer.
    char out[64] = "junk";
    EXPECT_EQ(Bootstrap::appendInstanceToken(out, sizeof out, "Topic_X", c.instance), c.result)
        << (c.instance ? c.instance : "(null)");
    EXPECT_STREQ(out, c.out);
  }
  // Fits "Topic_X" with its NUL exactly, but "Topic_X.a" needs 10 characters. The result must then
  // be 1.
  char tiny[8];
  EXPECT_EQ(Bootstrap::appendInstanceToken(tiny, sizeof tiny, "Topic_X", "a"), 1);
}

}  // namespace
