// dpshell through a pseudo-terminal against the test server of the command channel
// (sim/cliserver) in a private arena, and the channel's rules as unit tests.

#include <crypt.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"
#include "tools/dpshell/CliChannel.h"
#include "tools/dpshell/Shell.h"

namespace {

using namespace std::chrono_literals;

// ---- channel rules ----

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    block_ = dpshell::CliBlock(static_cast<unsigned char*>(cvmx_bootmem_alloc_named(dpshell::kBlockSize, 8, "cli_mem")));
    ASSERT_TRUE(block_.valid());
  }
  octeon::testing::ScopedArena arena_{64ull << 20};
  dpshell::CliBlock block_;
};

TEST_F(ChannelTest, ACommandRegisteredTwiceGoesToItsFirstOwner) {
  block_.addCommand("show", "a", 11);
  block_.addCommand("show", "b", 22);
  block_.addCommand("showall", "c", 33);
  EXPECT_EQ(dpshell::findCommand(block_, "show x", 4), 11);
  EXPECT_EQ(dpshell::findCommand(block_, "showall", 7), 33);
  EXPECT_EQ(dpshell::findCommand(block_, "sho", 3), 0);
  octeon::storeBe32(block_.at(dpshell::kCommandCountOffset), 100000);  // damaged count: clamped
  EXPECT_EQ(block_.commandCount(), 256);
}

TEST_F(ChannelTest, RequestFieldsAsTheServerReadsThem) {
  std::string line200 = "cmd " + std::string(196, 'x');
  dpshell::fillRequest(block_, line200.c_str(), 3, 42);
  EXPECT_EQ(block_.requestLineLength(), 200u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block_.at(dpshell::kLineOffset)), 128), line200.substr(0, 128));
  EXPECT_EQ(block_.commandWord(), "cmd");
  EXPECT_EQ(block_.target(), 42);
  EXPECT_EQ(block_.requestWord(), dpshell::kRequestPosted);
  std::string longWord(31, 'w');
  dpshell::fillRequest(block_, longWord.c_str(), 31, 42);
  EXPECT_EQ(block_.commandWord(), "cmd");  // a word of 31 characters leaves the field as it was
}

TEST_F(ChannelTest, ConsoleOutputThatWraps) {
  std::memcpy(block_.at(dpshell::kConsoleTextOffset), "first\0second", 13);
  std::memcpy(block_.at(dpshell::kConsoleTextOffset + 8000), "stale", 6);
  octeon::storeBe32(block_.at(dpshell::kConsoleWriteOffset), 13);
  char buf[256] = {};
  FILE* out = fmemopen(buf, sizeof buf, "w");
  EXPECT_EQ(dpshell::consoleOut(block_, 8000, out), 13u);
  std::fclose(out);
  EXPECT_STREQ(buf, "firstsecond");
}

TEST(ShellText, LinesAreTrimmedAndNormalised) {
  const struct {
    const char* in;
    const char* trimmed;
    const char* formatted;
    std::size_t first;
  } cases[] = {{"  help  ", "help", "help", 4}, {"show \t a   b ", "show \t a   b", "show a b", 4}, {"", "", "", 0}};
  for (const auto& c : cases) {
    std::string copy = c.in;
    char* t = dpshell::removeWhiteSpaces(copy.data());
    EXPECT_STREQ(t, c.trimmed);
    std::size_t first = 99;
    dpshell::formatline(t, &first);
    EXPECT_STREQ(t, c.formatted);
    EXPECT_EQ(first, c.first);
  }
}

TEST(ShellText, HistoryExpansionForms) {
  const std::vector<std::string> history = {"show 1", "echo two", "show three"};
  const struct {
    const char* line;
    int result;
    const char* text;  // the expansion, or the error
  } cases[] = {
      {"show 4", 0, "show 4"},
      {"!!", 1, "show three"},
      {"!! more", 1, "show three more"},
      {"!1", 1, "show 1"},
      {"!3x", 1, "show threex"},
      {"!-1", 1, "show three"},
      {"!-3", 1, "show 1"},
      {"!ec", 1, "echo two"},
      {"!sh", 1, "show three"},
      {"!?two?", 1, "echo two"},
      {"!?two? more", 1, "echo two more"},
      {"!?1", 1, "show 1"},
      {"!?c?x", 1, "echo twox"},
      {"!??", 1, "show three"},  // an empty search text: the latest line
      {"!?? x", 1, "show three x"},
      {"!", 0, "!"},
      {"a ! b != c !(d)", 0, "a ! b != c !(d)"},
      {"!nosuch", -1, "!nosuch: Event not found"},
      {"!0", -1, "!0: Event not found"},
      {"!4", -1, "!4: Event not found"},
      {"!-4", -1, "!-4: Event not found"},
      {"!30", -1, "!30: Event not found"},
      {"!-30", -1, "!-30: Event not found"},
      {"!99999999999999999999999", -1, "!99999999999999999999999: Event not found"},
      {"!?%n%s?", -1, "!?%n%s?: Event not found"},
      {"!%s%n", -1, "!%s%n: Event not found"},
      {"^show^echo^", 0, "^show^echo^"},
      {"%s %n !!", 1, "%s %n show three"},
  };
  for (const auto& c : cases) {
    std::string out, error;
    EXPECT_EQ(dpshell::expandHistory(c.line, history, out, error), c.result) << c.line;
    EXPECT_EQ(c.result < 0 ? error : out, c.text) << c.line;
  }
  std::string out, error;
  // Event numbers of two digits, from the start and back from the end of twelve lines.
  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("show " + std::to_string(i));
  for (const auto& [line, text] : {std::pair<const char*, const char*>{"!10", "show 10"}, {"!12", "show 12"}, {"!-11", "show 2"}}) {
    EXPECT_EQ(dpshell::expandHistory(line, twelve, out, error), 1) << line;
    EXPECT_EQ(out, text) << line;
  }
  EXPECT_EQ(dpshell::expandHistory("!fi", {"first", "second"}, out, error), 1);  // the oldest line's prefix
  EXPECT_EQ(out, "first");
  EXPECT_EQ(dpshell::expandHistory("!!", {}, out, error), -1);
  EXPECT_EQ(error, "!!: Event not found");
  // A line that refers to itself many times over stays bounded.
  const std::vector<std::string> big = {std::string(1000, 'q')};
  EXPECT_EQ(dpshell::expandHistory("!! !! !! !! !!", big, out, error), -1);
  EXPECT_EQ(error, "expansion too long");
  // The text after the last event counts towards the bound as well; an expansion of the
  // bound's 4096 characters, through an event or the text after it, is whole.
  std::string after;
  EXPECT_EQ(dpshell::expandHistory("!!" + std::string(4090, 'y'), history, out, after), -1);
  EXPECT_EQ(after, "expansion too long");
  EXPECT_EQ(dpshell::expandHistory("!!" + std::string(4086, 'y'), history, out, error), 1);
  EXPECT_EQ(out.size(), 4096u);
  EXPECT_EQ(dpshell::expandHistory("!!", {std::string(4096, 'q')}, out, error), 1);
  EXPECT_EQ(out, std::string(4096, 'q'));
}

// ---- the shell through a pseudo-terminal ----

class Pty {
 public:
  // `term`: the terminal type the shell is told (vt100's delays pad the output with NULs);
  // `locale`, when given, the shell's LC_ALL.
  explicit Pty(const std::vector<std::string>& argv, const char* term = "vt100", const char* locale = nullptr) {
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      setenv("TERM", term, 1);
      if (locale != nullptr) setenv("LC_ALL", locale, 1);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    if (fd_ >= 0) (void)fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);  // send() and reads never block
  }
  ~Pty() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  pid_t pid() const { return pid_; }
  // Types `keys`, reading what the shell prints meanwhile: a long line must not fill both
  // directions of the terminal (the shell waits to echo, this process to type).
  void send(const std::string& keys) {
    std::size_t done = 0;
    while (done < keys.size()) {
      pollfd p{fd_, POLLIN | POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      if ((p.revents & POLLIN) != 0 && !readSome(0)) return;
      if ((p.revents & POLLOUT) != 0) {
        ssize_t n = write(fd_, keys.data() + done, std::min<std::size_t>(keys.size() - done, 256));
        if (n < 0 && errno != EINTR && errno != EAGAIN) return;
        if (n > 0) done += static_cast<std::size_t>(n);
      }
      if ((p.revents & (POLLERR | POLLHUP)) != 0 && (p.revents & POLLIN) == 0) return;
    }
  }
  // Waits until `needle` appears after what earlier waits consumed; consumes up to its end.
  bool waitFor(const std::string& needle, std::chrono::milliseconds timeout = 15s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto at = out_.find(needle, consumed_);
      if (at != std::string::npos) {
        last_ = out_.substr(consumed_, at + needle.size() - consumed_);
        consumed_ = at + needle.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return false;
    }
  }
  // Text between the previous wait's end and the end of the last matched needle.
  const std::string& last() const { return last_; }
  const std::string& all() const { return out_; }
  int waitExit(std::chrono::milliseconds timeout = 15s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      readSome(20);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

 private:
  bool readSome(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;
    out_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  std::string out_, last_;
  std::size_t consumed_ = 0;
};

// A dialogue: each line typed, then the text awaited. Stops at the first text that does not
// come, with what the shell printed.
void converse(Pty& shell, std::initializer_list<std::pair<const char*, const char*>> steps) {
  for (const auto& step : steps) {
    shell.send(step.first);
    ASSERT_TRUE(shell.waitFor(step.second)) << "typed " << step.first << "\n" << shell.all();
  }
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_.ok());
    ASSERT_TRUE(root_.makeDir("/tmp"));
    semaphore_ = "/dpshell-test-" + std::to_string(getpid());
    sem_unlink(semaphore_.c_str());
    ASSERT_TRUE(root_.writeFile("/etc/dpshell.conf",
                                "wait_ms=1500\nbackoff_ms=10\nsemaphore=" + semaphore_ + "\n"));
    crypt_data data{};
    const char* hash = crypt_r("secret", "$6$testsalt$", &data);
    ASSERT_NE(hash, nullptr);
    ASSERT_TRUE(root_.writeFile("/etc/dpshell.passwd", std::string(hash) + "\n", 0600));
  }
  void TearDown() override { sem_unlink(semaphore_.c_str()); }

  // A server with the given options and commands; waits until it serves.
  std::unique_ptr<enbtest::PeerProcess> server(std::vector<std::string> args, const std::string& log) {
    args.insert(args.begin(), {"--log", root_.pathOf(log)});
    auto p = std::make_unique<enbtest::PeerProcess>(CLISERVER, args);
    EXPECT_TRUE(enbtest::waitForText(root_.pathOf(log), "READY")) << log;
    return p;
  }
  std::string serverLog(const std::string& log) { return root_.readFile(log); }

  octeon::testing::ScopedArena arena_{64ull << 20};
  enbtest::TempRoot root_;
  std::string semaphore_;
};

TEST_F(ShellTest, WithoutTheBlockTheShellDoesNotStart) {
  Pty shell({DPSHELL});
  EXPECT_TRUE(shell.waitFor("******CLI_MEM not created*******"));
  EXPECT_EQ(shell.waitExit(), 255);
}

TEST_F(ShellTest, RunsRegisteredCommandsAndBuiltIns) {
  auto s = server({"show:show things", "echo:echo back"}, "/server.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  shell.send("  help  \n");
  ASSERT_TRUE(shell.waitFor("dp> "));
  for (const char* line : {"help : help for all commands", "sprnt : control print-out of application",
                           "! : print out history of commands", "quit : terminate program", "exit : terminate program",
                           "show : show things", "echo : echo back", "########## (PID = 0x"}) {
    EXPECT_NE(shell.last().find(line), std::string::npos) << line << "\n" << shell.last();
  }
  shell.send("help me\n");
  ASSERT_TRUE(shell.waitFor("Unknown command \"help me\""));
  shell.send("show   a \t b\n");
  ASSERT_TRUE(shell.waitFor("ran show a b"));
  std::string long200 = "show " + std::string(195, 'z');
  shell.send(long200 + "\n");
  ASSERT_TRUE(shell.waitFor("ran show zz"));
  ASSERT_TRUE(shell.waitFor("dp> "));
  shell.send("\x03");  // Ctrl-C at the prompt: ignored
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
  std::string log = serverLog("/server.log");
  EXPECT_NE(log.find("REQUEST line=show a b length=8 word=show\n"), std::string::npos) << log;
  EXPECT_NE(log.find("REQUEST line=" + long200.substr(0, 128) + " length=200 word=show\n"), std::string::npos) << log;
  EXPECT_NE(log.find("REQUEST line=sprnt off length=9 word=sprnt\n"), std::string::npos)
      << log << "\nthe shell printed:\n" << shell.all();
}

TEST_F(ShellTest, TabOffersRegisteredCommandsFirstThenTheBuiltIns) {
  auto s = server({"show:x", "echo:y"}, "/server.log");
  {
    // The candidates in the order the completion offers them (the terminal lists them in
    // columns of its own).
    dpshell::CliBlock normal = dpshell::findBlock("cli_mem");
    EXPECT_EQ(dpshell::completionCandidates(normal, ""),
              (std::vector<std::string>{"show", "echo", "help", "sprnt", "!", "quit", "exit"}));
    EXPECT_EQ(dpshell::completionCandidates(normal, "e"), (std::vector<std::string>{"echo", "exit"}));
  }
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  shell.send("\t\t");
  ASSERT_TRUE(shell.waitFor("dp> "));
  for (const char* name : {"show", "echo", "help", "sprnt", "!", "quit", "exit"}) {
    EXPECT_NE(shell.last().find(name), std::string::npos) << name << "\n" << shell.last();
  }
  shell.send("sh\t x\n");  // "sh" completes to "show"
  EXPECT_TRUE(shell.waitFor("ran show x")) << shell.all();
}

TEST_F(ShellTest, HistoryIsRecordedButLinesRunAsTyped) {
  auto s = server({"show:x"}, "/server.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  // "!!" is recorded as the command it refers to ("!" itself as the library expands it).
  converse(shell, {{"show 1\n", "ran show 1"},
                   {"!!\n", "Unknown command \"!!\""},
                   {"!nosuch\n", "Event not found"},
                   {"!\n", "[01] : show 1\r\n[02] : show 1\r\n[03] : "}});
  EXPECT_EQ(serverLog("/server.log").find("REQUEST line=!!"), std::string::npos);
}

// The history keeps the last 20 lines: each line past them drops the oldest.
TEST_F(ShellTest, TheHistoryKeepsTheLastTwentyLines) {
  auto s = server({"show:x"}, "/server.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  for (int i = 1; i <= 21; ++i) {
    const std::string line = "show " + std::to_string(i);
    shell.send(line + "\n");
    ASSERT_TRUE(shell.waitFor("ran " + line + "\r\n")) << shell.all();
  }
  shell.send("!\n");  // itself the 22nd
  ASSERT_TRUE(shell.waitFor("[20] : ")) << shell.all();
  EXPECT_NE(shell.last().find("[01] : show 3\r\n[02] : show 4\r\n"), std::string::npos) << shell.last();
  EXPECT_EQ(shell.last().find("show 1\r\n"), std::string::npos) << shell.last();
  EXPECT_EQ(shell.last().find("show 2\r\n"), std::string::npos) << shell.last();
}

// The anonymous memory process `pid` holds resident, in KiB; -1 when it cannot be read.
long anonymousKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  }
  return -1;
}

// A history line recalled, edited and left keeps its undo list in its entry until the entry
// leaves the history, which takes the list along: a long session of such edits keeps the
// shell's memory level. Each line here recalls the one before, kills it and yanks it back
// twenty times over (every kill's text goes into the list) and returns to a new line. (The
// sanitizers' allocators hold freed memory back a while; their builds' leak check at the
// shell's end sees a lost list instead.)
TEST_F(ShellTest, AnEditedHistoryLineTakesItsUndoListAlongWhenItLeaves) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory from reuse";
#endif
  auto s = server({"show:x"}, "/server.log");
  Pty shell({DPSHELL}, "xterm");
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  std::string edits = "\x10";  // the line before
  for (int i = 0; i < 20; ++i) edits += "\x01\x0b\x19";
  edits += "\x0e";  // back to the new line
  long before = -1;
  for (int n = 0; n < 160; ++n) {
    if (n == 40) before = anonymousKib(shell.pid());  // the history full, its first entries gone
    char number[8];
    std::snprintf(number, sizeof number, "%05d", n);
    const std::string line = "show " + std::string(number) + std::string(246, 'h');  // 256 characters
    shell.send(edits + line + "\r");
    ASSERT_TRUE(shell.waitFor("ran show " + std::string(number), 30s) && shell.waitFor("dp> ")) << shell.all();
  }
  const long after = anonymousKib(shell.pid());
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, 256) << "KiB more after 120 lines (" << before << " KiB before)";
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
}

// The exit status of a shell whose input is `in` (closed here), output discarded; -1 when it
// does not end within 30 s (it is then killed).
int shellStatusOn(int in) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in, STDIN_FILENO);
    close(in);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    execl(DPSHELL, DPSHELL, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in);
  int status = 0;
  pid_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) usleep(10000);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Lines that come without a terminal (from a pipe) run as typed ones do, and the end of the
// input ends the shell; so does an input that cannot be read (a directory).
TEST_F(ShellTest, TheEndOfPipedInputEndsTheShell) {
  auto s = server({"show:x"}, "/server.log");
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  const std::string lines = "show piped\n";
  EXPECT_EQ(write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  close(in[1]);
  EXPECT_EQ(shellStatusOn(in[0]), 0) << "the shell did not end at the end of its input";
  EXPECT_NE(serverLog("/server.log").find("REQUEST line=show piped length=10 word=show\n"), std::string::npos)
      << serverLog("/server.log");
  const int directory = open(root_.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  EXPECT_EQ(shellStatusOn(directory), 0) << "the shell did not end on an input it cannot read";
}

// A NUL byte (Ctrl-@, Ctrl-Space) is the editor's set-mark key where a character is one byte;
// in a multibyte locale it is dropped with the bell (there a character the editor reads whole,
// here the one Ctrl-V quotes, would never end). Ctrl-X Ctrl-X goes to the mark, which is the
// line's start when none was set. (The mark is set after a cursor move: a NUL typed straight
// after letters is lost in the editor's batch insert of typed-ahead letters.)
TEST_F(ShellTest, ANulByteSetsTheMarkOnlyWhereACharacterIsOneByte) {
  auto s = server({"show:x"}, "/server.log");
  const struct {
    const char* locale;
    std::string keys;
    const char* ran;
  } cases[] = {
      {"C", std::string("show ab\x02\x06") + '\0' + "cd\x18\x18Z\r", "ran show abZcd"},
      {"C.UTF-8", std::string("show ab\x16") + '\0' + "cd\r", "ran show abcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    Pty shell({DPSHELL}, "xterm", c.locale);
    ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
    shell.send(c.keys);
    ASSERT_TRUE(shell.waitFor(c.ran)) << shell.all();
    EXPECT_EQ(shell.all().find('\a') != std::string::npos, std::string(c.locale) != "C") << "the bell";
    shell.send("quit\r");
    EXPECT_EQ(shell.waitExit(), 0);
  }
}

TEST_F(ShellTest, ConfigurationModeNeedsTheCredentials) {
  auto normal = server({"show:x"}, "/server.log");
  auto config = server({"--config", "cfgshow:config only"}, "/config.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  // A wrong name is asked for the password too and refused with the same line.
  converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"nobody\n", "password:"}, {"secret\n", "username or password invalid"}});
  converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}, {"wrong\n", "username or password invalid"},
                   {"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"},
                   {"secret\n", "authentication successful"}, {"", "cfg> "}});
  EXPECT_EQ(shell.all().find("secret"), std::string::npos) << "the password was echoed";
  // The mode word is not run as a command, and no allocation trace with the build's paths
  // comes between the login and the prompt.
  EXPECT_EQ(shell.all().find("Unknown command"), std::string::npos) << shell.all();
  EXPECT_EQ(shell.all().find("Bootmem Allocation"), std::string::npos) << shell.all();
  EXPECT_EQ(shell.all().find(".cpp"), std::string::npos) << shell.all();
  EXPECT_EQ(dpshell::findBlock("cli_mem").configFlag(), 1);
  converse(shell, {{"cfgshow now\n", "ran cfgshow now"}, {"quit\n", "dp> "}});
  EXPECT_EQ(dpshell::findBlock("cli_mem").configFlag(), 0);
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
}

// Without a configuration server the block of configuration mode has no prompt of its own:
// the shell shows one that says the mode, not an empty one.
TEST_F(ShellTest, ConfigurationModeWithoutItsServerHasAPromptThatSaysSo) {
  auto normal = server({"show:x"}, "/server.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"},
                   {"secret\n", "authentication successful"}, {"", "dpshell(config)> "}, {"quit\n", "dp> "}});
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
}

// A socket that cannot be bound is named in the message, with the reason (here the root's
// /tmp folder is missing), for the shell and the test server alike.
TEST_F(ShellTest, ASocketThatCannotBeBoundIsNamed) {
  ASSERT_NE(cvmx_bootmem_alloc_named(dpshell::kBlockSize, 8, dpshell::kNormalBlock), nullptr);
  ASSERT_TRUE(root_.remove("/tmp"));
  {
    Pty shell({DPSHELL});
    EXPECT_TRUE(shell.waitFor("Error cli bind " + root_.pathOf("/tmp/dpshell-") + std::to_string(shell.pid()) +
                              ": No such file or directory"))
        << shell.all();
    EXPECT_EQ(shell.waitExit(), 255);
  }
  Pty server({CLISERVER, "--log", root_.pathOf("/server.log"), "show:x"});
  EXPECT_TRUE(server.waitFor("cliserver bind " + root_.pathOf("/tmp/cli-") + std::to_string(server.pid()) +
                             ": No such file or directory"))
      << server.all();
  EXPECT_EQ(server.waitExit(), 1);
}

TEST_F(ShellTest, QuitSignalsAreIgnoredAtEachPrompt) {
  auto normal = server({"show:x"}, "/server.log");
  auto config = server({"--config", "cfgshow:config only"}, "/config.log");
  Pty shell({DPSHELL});
  // At each prompt Ctrl-\ on the terminal and a SIGQUIT sent to the process; the dialogue
  // then goes on where it was (a shell the signal ended answers nothing more).
  const auto quitAt = [&shell] {
    shell.send("\x1c");
    EXPECT_EQ(0, kill(shell.pid(), SIGQUIT));
  };
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  quitAt();
  converse(shell, {{"show one\n", "ran show one"}, {"", "dp> "}, {"zitnfQywmMasid\n", "username:"}});
  quitAt();
  converse(shell, {{"root\n", "password:"}});
  quitAt();
  converse(shell, {{"secret\n", "authentication successful"}, {"", "cfg> "}, {"quit\n", "dp> "}});
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
}

TEST_F(ShellTest, AnOverLongPasswordIsDiscardedWholeAndRefused) {
  auto normal = server({"show:x"}, "/server.log");
  auto config = server({"--config", "cfgshow:config only"}, "/config.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  // Long lines of 'q' that end in a command: none of it may reach the screen or run.
  for (std::size_t length : {32u, 1500u, 5000u}) {
    std::string line = "secret" + std::string(length - 6 - 9, 'q') + "show leak";
    converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}});
    shell.send(line + "\n");
    ASSERT_TRUE(shell.waitFor("username or password invalid")) << length << "\n" << shell.all();
    converse(shell, {{"", "dp> "}, {"show done\n", "ran show done"}});
  }
  EXPECT_EQ(shell.all().find("qqqq"), std::string::npos) << "the rest of the password was echoed";
  EXPECT_EQ(shell.all().find("show leak"), std::string::npos) << "the rest of the password ran";
  EXPECT_EQ(serverLog("/server.log").find("leak"), std::string::npos);
  EXPECT_EQ(dpshell::findBlock("cli_mem").configFlag(), 0);
  // The right password still opens configuration mode.
  converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}, {"secret\n", "authentication successful"}});
  shell.send("quit\n");
  ASSERT_TRUE(shell.waitFor("dp> "));
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
}

TEST_F(ShellTest, SprntGoesToEveryProcessAboveZeroOnly) {
  auto a = server({"show:x"}, "/a.log");
  auto b = server({"echo:y"}, "/b.log");
  auto polled = server({"--poll", "pstat:polled"}, "/p.log");
  dpshell::CliBlock normal = dpshell::findBlock("cli_mem");
  normal.addProcess(0);
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  converse(shell, {{"sprnt on   level 3\n", "dp> "}, {"pstat x\n", "ran pstat x"}});
  shell.send("exit\n");
  EXPECT_EQ(shell.waitExit(), 0);
  for (const char* log : {"/a.log", "/b.log"}) {
    EXPECT_NE(serverLog(log).find("REQUEST line=sprnt on level 3 length=16 word=sprnt\n"), std::string::npos) << log;
  }
  EXPECT_EQ(serverLog("/p.log").find("sprnt"), std::string::npos);
}

// A request that cannot complete ends the shell with status 1 and its message, and leaves
// the semaphore free for other shells.
TEST_F(ShellTest, FailedRequestsEndTheShellWithTheirMessage) {
  const struct {
    const char* name;
    std::vector<std::string> server;
    bool killServer;
    bool holdSemaphore;
    const char* message;
  } cases[] = {
      {"hung server", {"--hang", "cmd:x"}, false, false, "recvfrom: no reply from process"},
      {"hung polling server", {"--poll", "--hang", "cmd:x"}, false, false, "request not completed by process"},
      {"dead server", {"cmd:x"}, true, false, "sendto"},
      {"semaphore held by another shell", {"cmd:x"}, false, true, "sem_wait: request area busy"},
  };
  for (const auto& c : cases) {
    (void)root_.remove("/server.log");
    auto s = server(c.server, "/server.log");
    if (c.killServer) s.reset();  // its registration and socket file stay behind
    sem_t* sem = sem_open(semaphore_.c_str(), O_CREAT, 0600, 1);
    ASSERT_NE(sem, SEM_FAILED);
    if (c.holdSemaphore) {
      ASSERT_EQ(sem_wait(sem), 0);
    }
    {
      Pty shell({DPSHELL});
      ASSERT_TRUE(shell.waitFor("dp> ")) << c.name;
      shell.send("cmd x\n");
      EXPECT_TRUE(shell.waitFor(c.message)) << c.name << "\n" << shell.all();
      EXPECT_EQ(shell.waitExit(), 1) << c.name;
    }
    if (c.holdSemaphore) sem_post(sem);
    EXPECT_EQ(sem_trywait(sem), 0) << c.name << ": the semaphore was not released";
    sem_post(sem);
    sem_close(sem);
    s.reset();
    // A fresh block for the next case: the arena's blocks cannot be freed.
    dpshell::CliBlock normal = dpshell::findBlock("cli_mem");
    std::memset(normal.base(), 0, dpshell::kBlockSize);
  }
}

// A line stays within 256 characters: what the keys add beyond is taken out with the bell
// (yanks of an empty kill ring ring it too); the line is run as far as it got, and the
// shell goes on. A line of 256 characters is whole, without the bell.
TEST_F(ShellTest, CharactersBeyondTheLineBoundAreTakenOutWithTheBell) {
  auto s = server({"show:x"}, "/server.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  shell.send("show " + std::string(251, 'y') + "\n");
  ASSERT_TRUE(shell.waitFor("ran show yy")) << shell.all();
  ASSERT_TRUE(shell.waitFor("dp> "));
  EXPECT_EQ(shell.all().find('\a'), std::string::npos) << "a bell at the bound";
  shell.send("show " + std::string(1000, 'z') + "\x19\x1by\n");
  ASSERT_TRUE(shell.waitFor("ran show zz")) << shell.all();
  ASSERT_TRUE(shell.waitFor("dp> "));
  EXPECT_NE(shell.all().find('\a'), std::string::npos);
  const std::string log = serverLog("/server.log");
  for (char c : {'y', 'z'}) {
    EXPECT_NE(log.find("REQUEST line=show " + std::string(123, c) + " length=256 word=show\n"), std::string::npos) << log;
  }
  converse(shell, {{"show next\n", "ran show next"}});
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
}

// A line of keys an operator (or a cat on the keyboard) might type: printable text, long
// runs, the editor's keys (^R search, ^Y yank, ^K, ^U, ^W, ^A, ^E, ^B, ^F, tab, delete,
// arrows and other escape sequences), NUL, bytes above 0x7f, and history expansions with
// conversions of C's formatted output in them. Never ^D (the end of input ends the shell), ^Z
// (the terminal stops it) or ^V (it would quote the line end).
std::string randomKeys(std::mt19937& random) {
  static const char* const kPieces[] = {
      "\x12", "\x19", "\x0b", "\x15", "\x17", "\x01", "\x05", "\x02", "\x06", "\t", "\x7f", "\x08",
      "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F", "\x1b[3~", "\x1b" "b", "\x1b" "f", "\x1b.",
      "\x1b\x7f", "\x1b_", "\x1b" "y", "\x1b[1;5C", "\x1b[200~",
      "" /* NUL */, "\xff", "\xc3\xa9", "\xe2\x82", "\x80",
      "!", "!!", "!-1", "!-25", "!$", "!^", "!*", "!#", "!?%s?", "!%n", "!!:s/%s/%n/", "^%s^%n^", "^%n^",
      "!:0", "!!:p", "!-2:s/a/b/", "!%s%s%s%s", "!!:gs/x/%n/", "%s", "%n", "%x%x%x", "%99999d", "%*.*s",
      "show ", "help ", "sprnt ", " ", "   ", "a", "zz", "0123456789"};
  const std::size_t kinds = sizeof kPieces / sizeof kPieces[0];
  std::string line;
  int pieces = std::uniform_int_distribution<int>(0, 12)(random);
  for (int i = 0; i < pieces; ++i) {
    int pick = std::uniform_int_distribution<int>(0, static_cast<int>(kinds) + 2)(random);
    if (pick == static_cast<int>(kinds)) {
      line += std::string(std::uniform_int_distribution<std::size_t>(100, 600)(random),
                          static_cast<char>(std::uniform_int_distribution<int>('a', 'z')(random)));
    } else if (pick > static_cast<int>(kinds)) {
      line += static_cast<char>(std::uniform_int_distribution<int>(0x20, 0x7e)(random));
    } else if (kPieces[pick][0] == '\0') {
      line += '\0';  // the NUL piece (a C string cannot hold it)
    } else {
      line += kPieces[pick];
    }
  }
  // A line that starts with "quit" or "exit", or is the mode word, would leave or log in.
  return line + "\r";  // the Enter key
}

// The keys of a line as C escapes, for a failure message.
std::string shownKeys(const std::string& keys) {
  std::string out;
  for (unsigned char c : keys) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out.size() > 400 ? out.substr(0, 200) + "..." + out.substr(out.size() - 200) : out;
}

// Types `lines` random lines of `keys` into a shell of `seed`, each followed by a line that
// runs: the next random line is typed once the shell has said "ran" and shown its prompt
// again, so that no control key reaches the terminal while the shell is between two lines
// (there ^D is the terminal's end of input). Then the shell runs a command, and the end of
// input on an empty line ends it with status 0.
void typeRandomLines(unsigned seed, int lines, std::string (*keys)(std::mt19937&)) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  Pty shell({DPSHELL}, "xterm");
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  for (int n = 0; n < lines; ++n) {
    const std::string line = keys(random);
    const std::string mark = "show mark-" + std::to_string(n);
    shell.send(line + "\x15" + mark + "\r");
    ASSERT_TRUE(shell.waitFor("ran " + mark + "\r\n", 30s) && shell.waitFor("dp> "))
        << "line " << n << " of seed " << seed << " (" << shownKeys(line) << "): no prompt after it; the shell "
        << "ended with " << shell.waitExit(1s) << "\n"
        << shell.all().substr(shell.all().size() - std::min<std::size_t>(shell.all().size(), 3000));
  }
  const std::string alive = "show alive-" + std::to_string(seed);
  shell.send("\x15\r" + alive + "\r");
  ASSERT_TRUE(shell.waitFor("ran " + alive, 60s)) << shell.all().substr(shell.all().size() - 3000);
  ASSERT_TRUE(shell.waitFor("dp> "));
  shell.send("\x04");
  EXPECT_EQ(shell.waitExit(60s), 0);
}

// No keyboard input ends the shell or breaks its line editor: seeded runs of random lines,
// each followed by the next prompt, and the shell still runs a command and ends cleanly.
// Completions and word moves can make a line "quit" or "exit": registered here, they go to
// the server (registered commands come before the built-ins).
TEST_F(ShellTest, RandomKeyboardInputNeverEndsTheShell) {
  auto s = server({"show:x", "quit:stays", "exit:stays"}, "/server.log");
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    typeRandomLines(seed, 700, randomKeys);
    if (HasFatalFailure()) return;
  }
}

// The lengths of the request lines in a server's log.
std::vector<std::size_t> requestLengths(const std::string& log) {
  std::vector<std::size_t> out;
  for (std::size_t at = log.find(" length="); at != std::string::npos; at = log.find(" length=", at + 1)) {
    out.push_back(std::stoul(log.substr(at + 8)));
  }
  return out;
}

// Keys that add many characters at once (a numeric argument, a yank, a completion, a copied
// word, a keyboard macro, a paste) leave a line of at most 256 characters: what is beyond
// is taken out with the bell, where it was put, next to the cursor, which stays after what is
// left of it (a line at the bound keeps its text when a key adds before it), or within the
// line where what was put lies after the cursor (vi's put before it); the line runs, and the
// shell goes on. A numeric argument is held to the bound as it is typed, so one key never
// draws more than a bound's worth on the terminal, and what is taken out is erased from it
// at once, before the next key.
TEST_F(ShellTest, KeysThatAddManyCharactersLeaveTheLineBounded) {
  auto s = server({"show:x"}, "/server.log");
  std::string quotedPairs;
  for (int i = 0; i < 300; ++i) quotedPairs += "\x16\x01";
  std::string copies;
  for (int i = 0; i < 11; ++i) copies += "\x1b\x1f";
  const struct {
    const char* name;
    std::string keys;
    std::string line = "";  // when given, the line run as the server's log shows it (128 characters)
    unsigned length = 0;    // and its length
    bool rings = true;      // with the bell of what was taken out
    std::size_t drawn = 0;  // when given, the keys are typed alone: the bytes drawn up to the bell, at most
  } cases[] = {
      {"100 characters yanked into a line of 205, then one rubbed out",
       std::string(100, 'b') + "\x15show " + std::string(200, 'a') + "\x01\x06\x06\x06\x06\x06\x19\x08",
       "show " + std::string(50, 'b') + std::string(73, 'a'), 255},
      {"3 characters yanked before a line at the bound", "bbb\x15show " + std::string(251, 'a') + "\x01\x19",
       "show " + std::string(123, 'a'), 256},
      {"a word copied eleven times", "show a" + copies},
      {"100000 times one key, then completion", "\x1b" "1\x1b" "0\x1b" "0\x1b" "0\x1b" "0\x1b" "0h\t"},
      {"100000 times one key after a command word, then completion", "show \x1b" "1\x1b" "0\x1b" "0\x1b" "0\x1b" "0\x1b" "0h\t"},
      {"5000 times one key, quoted control keys, arrows",
       "show \x1b" "5\x1b" "0\x1b" "0\x1b" "0x" + quotedPairs + "\x1b[D\x1b[A\x1b[B\x1b[C"},
      {"a killed line yanked again and again", "show ab\x01\x0b\x19\x19\x19\x19\x19\x19\x19\x19\x19\x19\x1by\x1by"},
      {"a keyboard macro that doubles the line, replayed 99 times",
       "show ab\x18(\x01\x0b\x19\x19\x18)\x1b" "9\x1b" "9\x18" "e"},
      {"the last word of the previous line, 99 times over", "show \x1b" "9\x1b" "9\x1b.\x1b.\x1b_\x1b" "9\x1b" "9\x1b\x19"},
      {"an undo of what the bound took out", "show \x1b" "5\x1b" "0\x1b" "0q\x1f\x1f\x1f"},
      {"a paste start that never ends", "show p\x1b[200~q"},
      {"1000000 times one key, typed alone", "show \x1b" "1\x1b" "0\x1b" "0\x1b" "0\x1b" "0\x1b" "0\x1b" "0x",
       "show " + std::string(123, 'x'), 256, true, 4096},
      {"3 times one key, within the bound", "show \x1b" "3x", "show xxx", 8, false},
      // (a move between the two rub-outs: in vi mode the line editor loses the text of a kill that follows a kill)
      {"in vi mode a line of 256 put twice before the cursor at its start, then two rubbed out and one typed",
       "show " + std::string(251, 'a') + "\x01\x0b\x19\x01\x1b\x0a\x1b" "2PXhXiZ", "show " + std::string(123, 'a'), 255},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty shell({DPSHELL}, "xterm");
    ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
    if (c.drawn != 0) {
      shell.send(c.keys);
      ASSERT_TRUE(shell.waitFor("\a", 60s)) << shell.all();
      EXPECT_LE(shell.last().size(), c.drawn);
      EXPECT_TRUE(shell.waitFor("\x1b[K")) << "the line is drawn again without what was taken out, before the next key";
    }
    shell.send(c.drawn != 0 ? "\n" : c.keys + "\n");
    if (!c.line.empty()) {  // before the next line's keys, which may ring it as well
      ASSERT_TRUE(shell.waitFor("ran show ", 60s)) << shell.all();
      EXPECT_EQ(shell.all().find('\a') != std::string::npos, c.rings) << "the bell of what was taken out";
    }
    const std::string ok = "show ok-" + std::to_string(++n);
    shell.send("\x15" + ok + "\n");
    ASSERT_TRUE(shell.waitFor("ran " + ok, 60s)) << "the shell ended with " << shell.waitExit(1s) << "\n"
                                                << shell.all().substr(shell.all().size() -
                                                                      std::min<std::size_t>(shell.all().size(), 3000));
    EXPECT_EQ(shell.all().find(std::string(8, '\0')), std::string::npos) << "a line of NULs was shown";
    if (!c.line.empty()) {
      const std::string log = serverLog("/server.log");
      EXPECT_NE(log.find("REQUEST line=" + c.line + " length=" + std::to_string(c.length) + " word=show\n"),
                std::string::npos)
          << log;
    }
    shell.send("\x15quit\n");
    EXPECT_EQ(shell.waitExit(60s), 0);
  }
  const std::string log = serverLog("/server.log");
  for (std::size_t length : requestLengths(log)) EXPECT_LE(length, 256u) << log;
}

// The keys that add many characters, at random: numeric arguments, copied and yanked words,
// quoted control keys, completion, arrows, incremental searches, undo, keyboard macros and
// pastes, over many seeds (never ^S, which stops the terminal's output, nor a search that
// a line end does not end). Each line is followed by the next prompt, no line run is longer than 256
// characters, and the shell still runs a command and quits cleanly.
std::string randomEditingKeys(std::mt19937& random) {
  static const char* const kPieces[] = {
      "\x1b\x1f", "\x1b.", "\x1b_", "\x1b\x19", "\x19", "\x1by", "\t", "\t\t", "\x1b*", "\x1b?", "\x12", "\x12s",
      "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b<", "\x1b>", "\x1f", "\x0b", "\x15", "\x17", "\x01",
      "\x05", "\x1b" "b", "\x1b" "f", "\x1b" "d", "\x1b\x7f", "\x14", "\x1bt", "\x1bu", "\x18(", "\x18)", "\x18" "e",
      "\x18\x18", "\x1b[200~", "\x1b[201~", "show ", "a", "zz", " ", "sh", "h"};
  const int kinds = static_cast<int>(sizeof kPieces / sizeof kPieces[0]);
  std::string line;
  int pieces = std::uniform_int_distribution<int>(1, 16)(random);
  for (int i = 0; i < pieces; ++i) {
    int pick = std::uniform_int_distribution<int>(0, kinds + 3)(random);
    if (pick == kinds) {  // a numeric argument, up to six digits
      line += "\x1b" + std::to_string(std::uniform_int_distribution<int>(1, 9)(random));
      for (int d = std::uniform_int_distribution<int>(0, 5)(random); d > 0; --d) {
        line += "\x1b" + std::to_string(std::uniform_int_distribution<int>(0, 9)(random));
      }
    } else if (pick == kinds + 1) {  // ^V and the key it quotes: never the line end, nor ^C,
      line += '\x16';               // which the terminal takes for its signal
      line += "\x01\x02\x04\x05\x06\x07\x08\x09\x0b\x12"[std::uniform_int_distribution<int>(0, 9)(random)];
    } else if (pick == kinds + 2) {
      line += std::string(std::uniform_int_distribution<std::size_t>(50, 400)(random), 'k');
    } else if (pick == kinds + 3) {
      line += static_cast<char>(std::uniform_int_distribution<int>(0x21, 0x7e)(random));
    } else {
      line += kPieces[pick];
    }
  }
  return line + "\r";  // the Enter key (a line feed only ends a search)
}

TEST_F(ShellTest, RandomEditingKeysNeverEndTheShellNorOutgrowTheLine) {
  auto s = server({"show:x", "quit:stays", "exit:stays"}, "/server.log");
  for (unsigned seed = 1; seed <= 100; ++seed) {
    typeRandomLines(seed, 60, randomEditingKeys);
    if (HasFatalFailure()) return;
  }
  const std::string log = serverLog("/server.log");
  for (std::size_t length : requestLengths(log)) ASSERT_LE(length, 256u) << log;
}

TEST_F(ShellTest, TerminationWhileWaitingReleasesTheSemaphore) {
  auto hung = server({"--hang", "hang:never answers"}, "/server.log");
  ASSERT_TRUE(root_.writeFile("/etc/dpshell.conf", "wait_ms=60000\nsemaphore=" + semaphore_ + "\n"));
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  shell.send("hang x\n");
  ASSERT_TRUE(enbtest::waitForText(root_.pathOf("/server.log"), "REQUEST"));
  kill(shell.pid(), SIGTERM);
  EXPECT_EQ(shell.waitExit(), 128 + SIGTERM);
  sem_t* sem = sem_open(semaphore_.c_str(), 0);
  ASSERT_NE(sem, SEM_FAILED);
  EXPECT_EQ(sem_trywait(sem), 0);
  sem_post(sem);
  sem_close(sem);
}

}  // namespace
