// System utility service: files on real temporary files, and outside commands run on
// their own threads without a shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/LogCapture.h"
#include "framework/system/memory/SysMemory.h"
#include "framework/system/utils/tests/SysUtilTestSupport.h"

namespace {

using enbtest::sysUtil;
using enbtest::TempDir;

std::uint32_t blocksInUse() { return SysMemory::MemoryInterface::get().getBase()->poolCount(); }

TEST(IsRegularFile, FollowsLinksAndRefusesTheRest) {
  TempDir dir;
  enbtest::writeText(dir / "file", "x");
  symlink((dir / "file").c_str(), (dir / "link").c_str());
  symlink((dir / "gone").c_str(), (dir / "dangling").c_str());
  EXPECT_TRUE(sysUtil()->isRegularFile((dir / "file").c_str()));
  EXPECT_TRUE(SysUtil::SysUtilInterface::get().isRegularFile((dir / "link").c_str()));
  for (const std::string& p : {dir.path(), dir / "missing", dir / "dangling", std::string()})
    EXPECT_FALSE(sysUtil()->isRegularFile(p.c_str())) << p;
  EXPECT_FALSE(sysUtil()->isRegularFile(nullptr));
}

TEST(CreateTempDir, NeedsTheSixXsAtTheEnd) {
  TempDir dir;
  std::string good = dir / "work-XXXXXX";
  ASSERT_EQ(0u, sysUtil()->createTempDir(&good[0]));
  struct stat status {};
  ASSERT_EQ(0, stat(good.c_str(), &status));
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(0700u, status.st_mode & 0777);
  EXPECT_EQ(std::string::npos, good.find("XXXXXX"));
  for (std::string bad : {dir / "none", dir / "XXXXXX-after"}) {
    EXPECT_EQ(1u, sysUtil()->createTempDir(&bad[0])) << bad;
    EXPECT_NE(0, access(bad.c_str(), F_OK));
  }
  EXPECT_EQ(1u, sysUtil()->createTempDir(nullptr));
}

TEST(ReadFile, ReadsWholeTextsUpToTheLimit) {
  TempDir dir;
  const std::uint32_t start = blocksInUse();
  for (std::size_t size : {std::size_t{1}, std::size_t{511}, std::size_t{1022}, std::size_t{51200}}) {
    std::string text(size, 'a');
    for (std::size_t i = 0; i < size; i += 97) text[i] = static_cast<char>('b' + i % 20);
    enbtest::writeText(dir / "f", text);
    char* data = nullptr;
    ASSERT_EQ(0u, sysUtil()->readFile(&data, (dir / "f").c_str())) << size;
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(text, std::string(data)) << size;
    SysMemory::MemoryInterface::get().getBase()->poolFree(data);
  }
  EXPECT_EQ(start, blocksInUse());
}

TEST(ReadFile, FailuresLeaveNothingBehind) {
  TempDir dir;
  enbtest::LogCapture log;
  const std::uint32_t start = blocksInUse();
  char* data = reinterpret_cast<char*>(0x1);

  enbtest::writeText(dir / "empty", "");
  EXPECT_EQ(0u, sysUtil()->readFile(&data, (dir / "empty").c_str()));
  EXPECT_EQ(nullptr, data);

  enbtest::writeText(dir / "big", std::string(51201, 'x'));
  data = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(1u, sysUtil()->readFile(&data, (dir / "big").c_str()));
  EXPECT_EQ(nullptr, data);
  EXPECT_TRUE(log.contains("Failed to allocate string for file data"));

  EXPECT_EQ(1u, sysUtil()->readFile(&data, (dir / "missing").c_str()));
  EXPECT_TRUE(log.contains("user.alert |"));
  EXPECT_TRUE(log.contains("Can't open file <" + (dir / "missing") + ">"));

  EXPECT_EQ(1u, sysUtil()->readFile(&data, dir.path().c_str()));
  EXPECT_TRUE(log.contains("Error reading from file <" + dir.path() + ">"));
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(start, blocksInUse());
}

TEST(MakeFile, ReplacesContentAndReportsEveryFailure) {
  TempDir dir;
  enbtest::LogCapture log;
  enbtest::writeText(dir / "f", "old and longer content");
  EXPECT_EQ(0u, sysUtil()->makeFile((dir / "f").c_str(), "new"));
  EXPECT_EQ("new", enbtest::readText(dir / "f"));
  EXPECT_EQ(1u, sysUtil()->makeFile((dir / "no/such/f").c_str(), "x"));
  EXPECT_TRUE(log.contains("Can't open file <" + (dir / "no/such/f") + ">"));
}

TEST(MakeFile, AWriteThatRunsOutOfRoomFails) {
  TempDir dir;
  const std::string path = dir / "limited";
  // A file size limit makes the write fail the way a full disk does, in a child process
  // so that the limit touches nothing else.
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4, 4};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(static_cast<int>(sysUtil()->makeFile(path.c_str(), "more than four bytes")));
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
}

TEST(DeleteFile, RemovesExactlyTheNamedPath) {
  TempDir dir;
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_SUTIL, LoggingUtils::LEVEL_INFO);
  const std::string odd = dir / "a b; 'q' \"d\" $(touch pwned) `touch pwned2`";
  enbtest::writeText(odd, "x");
  enbtest::writeText(dir / "a", "keep");
  EXPECT_EQ(0u, sysUtil()->deleteFile(odd.c_str()));
  EXPECT_NE(0, access(odd.c_str(), F_OK));
  EXPECT_EQ(0, access((dir / "a").c_str(), F_OK));
  EXPECT_NE(0, access("pwned", F_OK));
  EXPECT_TRUE(log.contains("calling <rm " + odd + ">"));

  EXPECT_EQ(1u, sysUtil()->deleteFile((dir / "missing").c_str()));
  EXPECT_EQ(1u, sysUtil()->deleteFile(dir.path().c_str()));  // never a directory
  EXPECT_EQ(1u, sysUtil()->deleteFile(nullptr));
  EXPECT_EQ(3, log.count("delete failed"));
}

// ---- outside commands ----

class ExecuteShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_ = blocksInUse();
    log_.enable(LoggingUtils::LOG_FRM_SUTIL, LoggingUtils::LEVEL_INFO);
    // The stub records its arguments one per line in its first argument's file and exits
    // with the code given as its second argument.
    recorder_ = dir_.script("record", "out=$1; code=$2; shift 2; printf '%s\\n' \"$@\" > \"$out\"; exit $code\n");
  }
  void TearDown() override { EXPECT_TRUE(enbtest::blocksReturnTo(blocks_)); }
  std::uint32_t blocks_ = 0;
  TempDir dir_;
  std::string recorder_;
  enbtest::LogCapture log_;
};

TEST_F(ExecuteShellTest, ArgumentsReachTheProgramLiterally) {
  const std::string out = dir_ / "args";
  const char* args[] = {out.c_str(), "0", "a b;c", "$(touch pwned)", "`id`", "'q'", "", nullptr};
  enbtest::CallbackWaiter waiter;
  ASSERT_EQ(0u, SysUtil::SysUtilInterface::get().executeShell(recorder_.c_str(), args,
                                                             enbtest::CallbackWaiter::callback, &waiter));
  ASSERT_TRUE(waiter.wait());
  EXPECT_EQ(0u, waiter.exitCode());
  EXPECT_EQ("a b;c\n$(touch pwned)\n`id`\n'q'\n\n", enbtest::readText(out));
  EXPECT_NE(0, access("pwned", F_OK));
  EXPECT_NE(0, access((dir_ / "pwned").c_str(), F_OK));
  EXPECT_FALSE(log_.contains("Failed to execute shell command"));
}

TEST_F(ExecuteShellTest, TheCallbackGetsTheExitCodeAndTheContext) {
  struct Case {
    std::string command;
    const char* code;
    std::uint32_t expected;
  };
  const std::string killer = dir_.script("killer", "kill -TERM $$\n");
  const Case cases[] = {{recorder_, "3", 3}, {recorder_, "0", 0}, {dir_ / "no-such-program", "0", 127},
                        {killer, "0", 128 + SIGTERM}};
  for (const Case& c : cases) {
    log_.clear();
    const std::string out = dir_ / "out";
    const char* args[] = {out.c_str(), c.code, nullptr};
    enbtest::CallbackWaiter waiter;
    ASSERT_EQ(0u, sysUtil()->executeShell(c.command.c_str(), args, enbtest::CallbackWaiter::callback, &waiter));
    ASSERT_TRUE(waiter.wait()) << c.command;
    EXPECT_EQ(c.expected, waiter.exitCode()) << c.command;
    EXPECT_EQ(1, waiter.calls());
    EXPECT_EQ(c.expected != 0, log_.contains("Failed to execute shell command")) << c.command;
  }
}

TEST_F(ExecuteShellTest, WithoutACallbackTheEndIsLogged) {
  const std::string marker = dir_ / "ran";
  const std::string script = dir_.script("start-radio.sh", "touch '" + marker + "'\n");
  ASSERT_EQ(0u, sysUtil()->executeShell(script.c_str(), nullptr, nullptr, nullptr));
  for (int i = 0; i < 500 && !log_.contains("No exit callback is specified for shellscript"); ++i) usleep(10000);
  EXPECT_TRUE(log_.contains("user.info |"));
  EXPECT_TRUE(log_.contains("|FRM_SUTIL|       |-|"));
  EXPECT_TRUE(log_.contains("No exit callback is specified for shellscript \n"));
  EXPECT_EQ(0, access(marker.c_str(), F_OK));
}

TEST_F(ExecuteShellTest, RefusesWhatItCannotStart) {
  EXPECT_EQ(1u, sysUtil()->executeShell(nullptr, nullptr, nullptr, nullptr));
  const std::string huge(51201, 'a');
  const char* args[] = {huge.c_str(), nullptr};
  EXPECT_EQ(1u, sysUtil()->executeShell("/bin/true", args, nullptr, nullptr));
  EXPECT_EQ(1u, sysUtil()->executeShell(huge.c_str(), nullptr, nullptr, nullptr));
}

TEST_F(ExecuteShellTest, TheChildInheritsNoDescriptorAndDefaultSignals) {
  const int fd = open((dir_ / "secret").c_str(), O_CREAT | O_WRONLY, 0600);  // no O_CLOEXEC
  ASSERT_GE(fd, 0);
  ASSERT_EQ(37, dup2(fd, 37));
  const std::string out = dir_ / "probe";
  const std::string probe = dir_.script(
      "probe", "if [ -e /proc/$$/fd/37 ]; then echo inherited; else echo closed; fi > '" + out +
                   "'\ngrep SigIgn /proc/$$/status >> '" + out + "'\n");
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);  // as the broker library does
  enbtest::CallbackWaiter waiter;
  ASSERT_EQ(0u, sysUtil()->executeShell(probe.c_str(), nullptr, enbtest::CallbackWaiter::callback, &waiter));
  ASSERT_TRUE(waiter.wait());
  sigaction(SIGPIPE, &saved, nullptr);
  close(37);
  close(fd);
  const std::string report = enbtest::readText(out);
  EXPECT_EQ(0u, report.find("closed\n")) << report;
  const std::size_t tab = report.find_last_of("\t ");
  ASSERT_NE(std::string::npos, tab) << report;
  const unsigned long ignored = std::stoul(report.substr(tab + 1), nullptr, 16);
  EXPECT_EQ(0u, ignored & (1ul << (SIGPIPE - 1))) << report;
}

TEST_F(ExecuteShellTest, ManyCommandsAtOnceEachCallBackOnce) {
  constexpr int kCommands = 20;
  enbtest::CallbackWaiter waiters[kCommands];
  for (int i = 0; i < kCommands; ++i) {
    const std::string out = dir_ / ("o" + std::to_string(i));
    const std::string code = std::to_string(i);
    const char* args[] = {out.c_str(), code.c_str(), nullptr};
    ASSERT_EQ(0u, sysUtil()->executeShell(recorder_.c_str(), args, enbtest::CallbackWaiter::callback, &waiters[i]));
  }
  for (int i = 0; i < kCommands; ++i) {
    ASSERT_TRUE(waiters[i].wait());
    EXPECT_EQ(static_cast<std::uint32_t>(i), waiters[i].exitCode());
    EXPECT_EQ(1, waiters[i].calls());
  }
}

}  // namespace
