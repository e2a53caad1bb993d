// dpshell through a pseudo-terminal against the test server of the command channel
// (sim/cliserver) in a private arena, and the channel's rules as unit tests.

#include <crypt.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/octeon/BigEndian.h"
#include "platform/octeon/Cvmx.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"
#include "tools/dpshell/CliChannel.h"
#include "tools/dpshell/LineEditor.h"
#include "tools/dpshell/Shell.h"

namespace {

// The job-control signals' handling at each change of a terminal's settings this process makes
// while gWatchTerminalChanges is set (the test's own tcsetattr, in front of the C library's):
// what the password prompt has ignored when it turns the echo off and when it turns it on again.
struct TerminalChange {
  bool echo;
  bool stopIgnored, backgroundReadIgnored, backgroundWriteIgnored;
};
std::atomic<bool> gWatchTerminalChanges{false};
std::vector<TerminalChange> gTerminalChanges;  // by the thread that makes the changes only

bool ignored(int sig) {
  struct sigaction now {};
  return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace

extern "C" int tcsetattr(int fd, int actions, const struct termios* settings) noexcept {
  using Set = int (*)(int, int, const struct termios*);
  static const Set next = reinterpret_cast<Set>(dlsym(RTLD_NEXT, "tcsetattr"));
  if (gWatchTerminalChanges && settings != nullptr) {
    gTerminalChanges.push_back({(settings->c_lflag & ECHO) != 0, ignored(SIGTSTP), ignored(SIGTTIN), ignored(SIGTTOU)});
  }
  return next != nullptr ? next(fd, actions, settings) : -1;
}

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
  // A help text longer than its field is cut to the field, its last byte the terminator.
  ASSERT_TRUE(block_.addCommand("long", std::string(2000, 'h'), 44));
  EXPECT_EQ(block_.commandHelp(3), std::string(dpshell::kRecordHelpSize - 1, 'h'));
  EXPECT_EQ(dpshell::findCommand(block_, "long", 4), 44);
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
      {"!??", -1, "!??: Event not found"},  // an empty search text is the last search's: none here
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
      {"!%s%n", 1, "s%n"},  // "!%": the word the last search matched, none here
      {"^show^echo^", 1, "echo three"},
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

// The library's word designators, modifiers, quick substitution and quoting, each against the
// same history with nothing remembered from lines before.
TEST(ShellText, HistoryWordsModifiersAndQuotingAsTheLibraryHasThem) {
  const std::vector<std::string> history = {"help", "set 'a b' c\\ d \"e f\"", "grep 'a\\' b", "show one",
                                            "cp /etc/dp.conf /tmp/dp.conf.bak", "echo aa bb aa cc"};
  const int shown = dpshell::kExpandedToShow;
  const struct {
    const char* line;
    int result;
    const char* text;  // the expansion, or the error
  } cases[] = {
      // Words of the previous line, and of other events.
      {"x !$", 1, "x cc"},
      {"x !^", 1, "x aa"},
      {"x !*", 1, "x aa bb aa cc"},
      {"!:3", 1, "aa"},
      {"!!:0", 1, "echo"},
      {"!!:2", 1, "bb"},
      {"!!$", 1, "cc"},
      {"!!:1-3", 1, "aa bb aa"},
      {"!!:-2", 1, "echo aa bb"},
      {"!!-2", 1, "echo aa bb"},
      {"!!:2*", 1, "bb aa cc"},
      {"!!:2-", 1, "bb aa"},
      {"!!:2-$", 1, "bb aa cc"},
      {"!!:^-3", 1, "aa bb aa"},
      {"!!:$-", 1, "cc-"},  // "$" begins no range
      {"!-2:1", 1, "/etc/dp.conf"},
      {"!cp:2", 1, "/tmp/dp.conf.bak"},
      {"!cp$", 1, "/tmp/dp.conf.bak"},  // a prefix ends where a word designator begins
      {"!e-1", 1, "echo aa"},
      {"!?etc?%", 1, "/etc/dp.conf"},
      {"!?dp.conf?%", 1, "/tmp/dp.conf.bak"},  // the word of the match nearest the line's end
      {"!?dp.conf?:0", 1, "cp"},
      {"!set:1", 1, "'a b'"},  // quoted text and a backslashed blank stay in their word
      {"!set:2", 1, "c\\ d"},
      {"!set:3", 1, "\"e f\""},
      {"!grep:1", 1, "'a\\'"},  // a backslash between single quotes quotes nothing: the quote ends there
      {"!grep:$", 1, "b"},
      {"!help:*", 1, ""},  // only the command: no words, and no error
      {"!1:0-", 1, ""},
      {"say !#", 1, "say say "},
      {"say !#:0 x", 1, "say say x"},
      {"!!:5", -1, "!!:5: Bad word specifier"},
      {"!!:3-1", -1, "!!:3-1: Bad word specifier"},
      {"!!:5*", -1, "!!:5*: Bad word specifier"},
      {"!!:5-", -1, "!!:5-: Bad word specifier"},
      {"!1:1*", -1, "!1:1*: Bad word specifier"},
      {"!1:^", -1, "!1:^: Bad word specifier"},
      {"!#:0", -1, "!#:0: Bad word specifier"},
      {"!!:99999999999999999999", -1, "!!:99999999999999999999: Bad word specifier"},
      // Modifiers.
      {"!cp:1:h", 1, "/etc"},
      {"!cp:1:t", 1, "dp.conf"},
      {"!cp:2:r", 1, "/tmp/dp.conf"},
      {"!cp:2:r:r", 1, "/tmp/dp"},
      {"!cp:2:e", 1, ".bak"},
      {"!1:h", 1, "help"},
      {"!1:e", 1, "help"},
      {"!!:p", shown, "echo aa bb aa cc"},
      {"x !$:p y", shown, "x cc y"},
      {"!!:s/aa/zz/", 1, "echo zz bb aa cc"},
      {"!!:gs/aa/zz/", 1, "echo zz bb zz cc"},
      {"!!:as/aa/zz/", 1, "echo zz bb zz cc"},
      {"!!:Gs/a/z/", 1, "echo za bb za cc"},
      {"!!:gs/a/aa/", 1, "echo aaaa bb aaaa cc"},
      {"!!:s/aa/[&]/", 1, "echo [aa] bb aa cc"},
      {"!!:s/aa/\\&/", 1, "echo & bb aa cc"},
      {"!!:s|bb|/|", 1, "echo aa / aa cc"},
      {"!cp:s/\\/tmp/\\/var/", 1, "cp /etc/dp.conf /var/dp.conf.bak"},
      {"!!:s/cc/dd", 1, "echo aa bb aa dd"},  // the last delimiter left out at the line's end
      {"!!:s/ cc/", 1, "echo aa bb aa"},
      {"!!:s/aa/zz/:p", shown, "echo zz bb aa cc"},
      {"!!:$:s/c/k/ x", 1, "kc x"},
      {"!!:q", 1, "'echo aa bb aa cc'"},
      {"!!:x", 1, "'echo' 'aa' 'bb' 'aa' 'cc'"},
      {"!!:q:x", 1, "'echo' 'aa' 'bb' 'aa' 'cc'"},
      {"!set:1:q", 1, "''\\''a b'\\'''"},
      {"!!:s/zz/y/", -1, "!!:s/zz/y/: Substitution failed"},
      {"!!:gs/zz/y/", -1, "!!:gs/zz/y/: Substitution failed"},
      {"!!:Gs/zz/y/", -1, "!!:Gs/zz/y/: Substitution failed"},
      {"!!:&", -1, "!!:&: No previous substitution"},
      {"!!:s//x/", -1, "!!:s//x/: No previous substitution"},
      {"!!:z", -1, "!!:z: Unrecognized history modifier"},
      {"!!:g/a/b/", -1, "!!:g: Unrecognized history modifier"},
      {"!!:", -1, "!!:: Unrecognized history modifier"},
      // Quick substitution, at the start of a line only.
      {"^aa^zz^", 1, "echo zz bb aa cc"},
      {"^aa^zz", 1, "echo zz bb aa cc"},
      {"^aa^zz^ more", 1, "echo zz bb aa cc more"},
      {"^bb", 1, "echo aa  aa cc"},
      {"^aa^zz^:p", shown, "echo zz bb aa cc"},
      {"^qq^x", -1, "^qq^x: Substitution failed"},
      {"x ^aa^zz", 0, "x ^aa^zz"},
      // Quoting of "!".
      {"show a\\!b", 0, "show a\\!b"},
      {"show 'a!b' 'c!!'", 0, "show 'a!b' 'c!!'"},
      {"show 'a!!", 0, "show 'a!!"},  // a quote never closed: to the line's end
      {"show \"x!\"", 0, "show \"x!\""},
      {"show \"a\\!b\"", 0, "show \"a\\!b\""},
      {"show \\\\!!", 0, "show \\\\!!"},
      {"show '!!' !!", 1, "show '!!' echo aa bb aa cc"},
      {"show \"!!\"", 1, "show \"echo aa bb aa cc\""},
      {"show \"'\"!$", 1, "show \"'\"cc"},
      {"show \\'!$", 1, "show \\'cc"},
      {"show 'a\\' !$", 1, "show 'a\\' cc"},  // nor does it while "!" is looked for
      {"show \"a!b\"", -1, "!b: Event not found"},
  };
  for (const auto& c : cases) {
    std::string out, error;
    EXPECT_EQ(dpshell::expandHistory(c.line, history, out, error), c.result) << c.line;
    EXPECT_EQ(c.result < 0 ? error : out, c.text) << c.line;
  }
  // A word, or the expansion, that would grow past the bound on the way is refused, not made.
  std::string out, error;
  EXPECT_EQ(dpshell::expandHistory("!!:gs/a/aaaaaaaa/:gs/a/aaaaaaaa/:gs/a/aaaaaaaa/:gs/a/aaaaaaaa/", history, out, error), -1);
  EXPECT_EQ(error, "expansion too long");
  EXPECT_EQ(dpshell::expandHistory("!# !# !# !# !# !# !# !# !# !# !# !# !#", history, out, error), -1);
  EXPECT_EQ(error, "expansion too long");
  EXPECT_EQ(dpshell::expandHistory("!!:Gs/a/" + std::string(2100, 'q') + "/", history, out, error), -1);
  EXPECT_EQ(error, "expansion too long");
}

// What a line's expansion leaves to the lines after it: the last search's text and the word it
// matched, the last substitution (an empty old text is the last old one, else the search's).
TEST(ShellText, ALinesSearchAndSubstitutionServeTheLinesAfterIt) {
  const std::vector<std::string> history = {"cp /etc/dp.conf /tmp/dp.conf.bak", "echo aa bb aa cc"};
  dpshell::HistoryMemory memory;
  const struct {
    const char* line;
    int result;
    const char* text;
  } steps[] = {
      {"!?dp.conf?", 1, "cp /etc/dp.conf /tmp/dp.conf.bak"},
      {"!!:%", 1, "/tmp/dp.conf.bak"},
      {"x !%", 1, "x /tmp/dp.conf.bak"},
      {"!??", 1, "cp /etc/dp.conf /tmp/dp.conf.bak"},
      {"!cp:s//X/", 1, "cp /etc/X /tmp/dp.conf.bak"},
      {"!cp:&", 1, "cp /etc/X /tmp/dp.conf.bak"},
      {"!cp:g&", 1, "cp /etc/X /tmp/X.bak"},
      {"!cp:G&", 1, "cp /etc/X /tmp/X.bak"},
      {"^aa^zz", 1, "echo zz bb aa cc"},
      {"!!:s//yy/", 1, "echo yy bb aa cc"},  // the last old text, not the search's
      {"!!:g&", 1, "echo yy bb yy cc"},
      {"!!:s/bb/<&>/", 1, "echo aa <bb> aa cc"},
      {"!!:&", 1, "echo aa <bb> aa cc"},
      {"!!:&:&", 1, "echo aa <<bb>> aa cc"},
      {"!cp:&", -1, "!cp:&: Substitution failed"},
  };
  for (const auto& step : steps) {
    std::string out, error;
    EXPECT_EQ(dpshell::expandHistory(step.line, history, out, error, &memory), step.result) << step.line;
    EXPECT_EQ(step.result < 0 ? error : out, step.text) << step.line;
  }
}

// "!text" recalls the latest line that begins with text: not an older one, not a later one that
// only holds it elsewhere.
TEST(ShellText, ABangWithTextRecallsTheLatestLineThatBeginsWithIt) {
  const std::vector<std::string> history = {"-v show", "show one", "shout two", "echo show", "ship"};
  const struct {
    const char* line;
    int result;
    const char* text;
  } cases[] = {
      {"!sho", 1, "shout two"},  {"!show", 1, "show one"}, {"!sh", 1, "ship"},
      {"!e", 1, "echo show"},    {"!ship x", 1, "ship x"},  {"!how", -1, "!how: Event not found"},
      {"!shows", -1, "!shows: Event not found"},
      // "-" and a digit count back; "-" and anything else is text a line begins with.
      {"!-v", 1, "-v show"},     {"!-v:1", 1, "show"},     {"!-1", 1, "ship"},
      {"!-w", -1, "!-w: Event not found"},
  };
  for (const auto& c : cases) {
    std::string out, error;
    EXPECT_EQ(dpshell::expandHistory(c.line, history, out, error), c.result) << c.line;
    EXPECT_EQ(c.result < 0 ? error : out, c.text) << c.line;
  }
}

// ---- the line editor's keys ----

// The key tables' completer: those of "show", "shout" and "help" that begin with `prefix`.
std::vector<std::string> keyTableNames(const std::string& prefix) {
  std::vector<std::string> out;
  for (const char* name : {"show", "shout", "help"}) {
    if (std::string(name).rfind(prefix, 0) == 0) out.emplace_back(name);
  }
  return out;
}

// What a fresh editor over `history` (may be null) holds after `keys`, none of which may end
// the line: the line, the cursor, and whether any key rang the bell.
struct Typed {
  std::string line;
  std::size_t cursor = 0;
  bool bell = false;
};
Typed typeKeys(bool utf8, const std::vector<std::string>* history, const std::string& keys) {
  dpshell::LineEditor editor(utf8, keyTableNames);
  editor.start(history);
  Typed typed;
  for (unsigned char k : keys) {
    EXPECT_EQ(editor.key(k), dpshell::LineEditor::Event::kNone);
    typed.bell = editor.takeBell() || typed.bell;
  }
  typed.line = editor.line();
  typed.cursor = editor.cursor();
  return typed;
}

// Keys typed into a fresh editor over a history of two lines, with a completer of three
// names: the line they leave and whether they rang the bell.
TEST(LineEditorKeys, EachKeyAsItsTableSays) {
  const std::vector<std::string> history = {"show 1", "echo two"};
  const std::string a250(250, 'a'), a255(255, 'a'), a256(256, 'a');
  const struct {
    const char* name;
    bool utf8;
    std::string keys;
    std::string line;
    bool bell;
  } cases[] = {
      {"text", true, "show ab", "show ab", false},
      {"a blank inserted after two moves back", true, "showab\x02\x02 ", "show ab", false},
      {"NUL dropped where a character is one byte", false, std::string("ab\0c", 4), "abc", true},
      {"NUL dropped in UTF-8", true, std::string("ab\0c", 4), "abc", true},
      {"a quoted NUL dropped", false, std::string("ab\x16\0c", 5), "abc", true},
      {"a quoted NUL dropped in UTF-8", true, std::string("ab\x16\0c", 5), "abc", true},
      {"a quoted control key kept", true, "a\x16\x01", "a\x01", false},
      {"a quoted line end kept", true, "a\x16\r", "a\r", false},
      {"two bytes that form no character", true, "a\xff\x84" "b", "ab", true},
      {"a lead byte and then a letter: the letter stays", true, "a\xe2" "b", "ab", true},
      {"a continuation byte alone", true, "\x80x", "x", true},
      {"an overlong two-byte form", true, "\xc0\xaf", "", true},
      {"an overlong three-byte form", true, "\xe0\x80\x80", "", true},
      {"a surrogate", true, "\xed\xa0\x80", "", true},
      {"beyond U+10FFFF", true, "\xf4\x90\x80\x80", "", true},
      {"a lead byte where a continuation byte belongs", true, "\xe2\x82\xe2\x82\xac", "\xe2\x82\xac", true},
      {"the first and last character of each length and lead", true,
       "\xc2\x80\xdf\xbf\xe0\xa0\x80\xe1\x80\x80\xec\xbf\xbf\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"
       "\xf0\x90\x80\x80\xf1\x80\x80\x80\xf3\xbf\xbf\xbf\xf4\x8f\xbf\xbf",
       "\xc2\x80\xdf\xbf\xe0\xa0\x80\xe1\x80\x80\xec\xbf\xbf\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"
       "\xf0\x90\x80\x80\xf1\x80\x80\x80\xf3\xbf\xbf\xbf\xf4\x8f\xbf\xbf",
       false},
      {"leads that start no character", true, "\xc1\xbf\xf5\x80\x80\x80\xf8z", "z", true},
      {"characters of two, three and four bytes", true, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", false},
      {"bytes above 0x7f where a character is one byte", false, "\xff\x84", "\xff\x84", false},
      {"backspace takes a whole character", true, "a\xc3\xa9\x7f", "a", false},
      {"a move back over a whole character", true, "\xc3\xa9\x02x", "x\xc3\xa9", false},
      {"a move back over one byte where a character is one byte", false, "\xc3\xa9\x02x", "\xc3x\xa9", false},
      {"kill to the end, yanked twice", true, "show ab\x01\x0b\x19\x19", "show abshow ab", false},
      {"kill to the start", true, "show ab\x02\x15", "b", false},
      {"kill the word before", true, "show ab\x17", "show ", false},
      {"kill the word before with M-Backspace", true, "show ab\x1b\x7f", "show ", false},
      {"kill the word after", true, "show ab\x01\x1b" "d", " ab", false},
      {"word moves", true, "show ab\x1b" "b\x1b" "bX\x1b" "fY", "XshowY ab", false},
      {"a yank with nothing killed", true, "a\x19", "a", true},
      {"yanks up to the bound", true, a250 + "\x01\x0b\x19\x19", a256, true},
      {"typing past the bound", true, std::string(300, 'x'), std::string(256, 'x'), true},
      {"a character that does not fit whole", true, a255 + "\xc3\xa9", a255, true},
      {"a line at the bound keeps its text when a key adds before it", true, a256 + "\x01Z", a256, true},
      {"Ctrl-D deletes at the cursor", true, "abc\x01\x04", "bc", false},
      {"Ctrl-D at the end of a line", true, "abc\x04", "abc", true},
      {"cursor keys", true, "ab\x1b[D\x1b[Dc\x1b[C\x1b[CZ", "cabZ", false},
      {"Home and Delete", true, "ab\x1b[H\x1b[3~", "b", false},
      {"Home and End of other terminals", true, "ab\x1b[1~X\x1b[4~Y\x1bOHZ", "ZXabY", false},
      {"an arrow with a modifier", true, "ab\x1b[1;5D\x1b[1;5Dc", "cab", false},
      {"an unknown sequence", true, "\x1b[200~x", "x", true},
      {"a sequence cut short by a control key", true, "a\x1b[\x02Z", "Za", true},
      {"parameters beyond 16 bytes", true, "\x1b[" + std::string(40, '1') + "A", std::string(24, '1') + "A", true},
      {"meta keys the editor has not", true, "a\x1b%\x1b*\x1b=\x1b\\\x1bw\x1b.\x1b_b", "ab", true},
      {"vi mode's key", true, "a\x1b\x0a" "b", "ab", true},
      {"a numeric argument", true, "\x1b" "5\x1b" "0x", "x", true},
      {"a keyboard macro's keys", true, "\x18(ab\x18)\x18" "e", "(ab)e", true},
      {"incremental search and undo", true, "ab\x12\x1f", "ab", true},
      {"the previous line", true, "\x10", "echo two", false},
      {"two lines back", true, "\x10\x10", "show 1", false},
      {"past the oldest line", true, "\x10\x10\x10", "show 1", true},
      {"back to the line being typed", true, "ab\x10\x0e", "ab", false},
      {"an edit of a recalled line is not kept", true, "\x10x\x0e\x10", "echo two", false},
      {"the oldest line and back", true, "ab\x1b<\x1b>", "ab", false},
      {"the oldest line", true, "\x1b<", "show 1", false},
      {"next on the line being typed", true, "\x0e", "", true},
      {"the up arrow", true, "\x1b[A\x1bOA", "show 1", false},
      {"completion to what the candidates share", true, "sh\t", "sho", false},
      {"completion of the one candidate", true, "he\t", "help ", false},
      {"completion with no candidate", true, "x\t", "x", true},
      {"completion after the first word", true, "show s\t", "show s", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Typed typed = typeKeys(c.utf8, &history, c.keys);
    EXPECT_EQ(typed.line, c.line);
    EXPECT_EQ(typed.bell, c.bell);
    EXPECT_LE(typed.cursor, typed.line.size());
  }
  EXPECT_EQ(history, (std::vector<std::string>{"show 1", "echo two"})) << "the history is the shell's";
}

TEST(LineEditorKeys, LineEndsTheEndOfInputTheDroppedLineAndTheListing) {
  dpshell::LineEditor editor(true, [](const std::string&) { return std::vector<std::string>{"show", "shout"}; });
  editor.start(nullptr);
  for (unsigned char k : std::string("ab")) editor.key(k);
  EXPECT_EQ(editor.key('\r'), dpshell::LineEditor::Event::kAccept);
  EXPECT_EQ(editor.line(), "ab");
  editor.start(nullptr);
  EXPECT_EQ(editor.key('\n'), dpshell::LineEditor::Event::kAccept);
  EXPECT_EQ(editor.key(0x04), dpshell::LineEditor::Event::kEndOfInput) << "Ctrl-D on an empty line";
  editor.key(0x1b);
  editor.key('[');
  EXPECT_EQ(editor.key('\r'), dpshell::LineEditor::Event::kAccept) << "Enter within an escape sequence";
  editor.key(0xe2);
  EXPECT_EQ(editor.key('\r'), dpshell::LineEditor::Event::kAccept) << "Enter within a character";
  editor.key('x');
  EXPECT_EQ(editor.key(0x03), dpshell::LineEditor::Event::kCancel);
  EXPECT_EQ(editor.line(), "");
  editor.key('\t');
  EXPECT_TRUE(editor.takeListing().empty()) << "one Tab lists nothing";
  editor.key('\t');
  EXPECT_EQ(editor.takeListing(), (std::vector<std::string>{"show", "shout"}));
  editor.key(0x0c);
  EXPECT_TRUE(editor.takeRedraw());
  // A name in the shared block with bytes that form no character: completed without them.
  dpshell::LineEditor damaged(true, [](const std::string&) { return std::vector<std::string>{"x\xff\xc3\xa9\xe2y"}; });
  damaged.start(nullptr);
  damaged.key('\t');
  EXPECT_EQ(damaged.line(), "x\xc3\xa9y ");
  EXPECT_TRUE(damaged.takeBell());
}

// Random bytes, every key and every byte value, in both kinds of locale, with lines run into
// a history of 20: the line never holds more than 256 bytes, the cursor stays within it, and
// in UTF-8 the line holds whole characters only.
bool wholeUtf8(const std::string& line) {
  for (std::size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const std::size_t length = dpshell::utf8Length(lead);
    if (length == 0 || i + length > line.size()) return false;
    if (length > 1 && !dpshell::utf8SecondByteFits(lead, static_cast<unsigned char>(line[i + 1]))) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(LineEditorKeys, RandomBytesKeepTheLineBoundedAndWhole) {
  for (bool utf8 : {false, true}) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (utf8 ? " in UTF-8" : " one byte a character"));
      std::mt19937 random(seed);
      std::vector<std::string> history;
      dpshell::LineEditor editor(utf8, [](const std::string& p) { return std::vector<std::string>{p + "x", p + "y"}; });
      editor.start(&history);
      for (int n = 0; n < 100000; ++n) {
        // Control keys and escapes often, so that the keys' paths are walked, not only text.
        const int pick = std::uniform_int_distribution<int>(0, 9)(random);
        const auto byte = static_cast<unsigned char>(
            pick < 4 ? std::uniform_int_distribution<int>(0, 0x1f)(random)
                     : pick < 5 ? "[O~<>bfd\x7f"[std::uniform_int_distribution<int>(0, 9)(random)]
                                : std::uniform_int_distribution<int>(0, 255)(random));
        const dpshell::LineEditor::Event event = editor.key(byte);
        (void)editor.takeBell();
        (void)editor.takeListing();
        ASSERT_LE(editor.line().size(), dpshell::kMaxLine);
        ASSERT_LE(editor.cursor(), editor.line().size());
        const bool ended =
            event == dpshell::LineEditor::Event::kAccept || event == dpshell::LineEditor::Event::kEndOfInput;
        if (utf8 && (ended || n % 64 == 0)) {
          ASSERT_TRUE(wholeUtf8(editor.line())) << "after byte " << n;
        }
        if (ended) {
          if (history.size() == 20) history.erase(history.begin());
          history.push_back(editor.line());
          editor.start(&history);
        }
      }
    }
  }
}

// ---- the shell through a pseudo-terminal ----

std::string shownKeys(const std::string& keys);

class Pty {
 public:
  // `term`: the terminal type the shell is told (vt100's delays pad the output with NULs);
  // `locale`, when given, the shell's LC_ALL.
  // `beforeStart`, when given, runs in the new process just before the program starts.
  explicit Pty(const std::vector<std::string>& argv, const char* term = "vt100", const char* locale = nullptr,
               const std::function<void()>& beforeStart = nullptr) {
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (beforeStart) beforeStart();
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
  // The terminal's settings as its other side has them now.
  bool settings(termios& now) const { return tcgetattr(fd_, &now) == 0; }
  // Sets the terminal's width in columns (a fresh pseudo-terminal has none).
  bool setColumns(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    return ioctl(fd_, TIOCSWINSZ, &size) == 0;
  }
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

// The shell with its input a terminal that is not its controlling one and its output a pipe,
// so that a test can take the terminal away (close its other side) and still read all the
// shell prints after.
class ShellOnAnInputTerminal {
 public:
  ShellOnAnInputTerminal() {
    int slave = -1;
    int out[2] = {-1, -1};
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(slave, STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(slave);
      close(master_);
      close(out[0]);
      close(out[1]);
      setenv("TERM", "xterm", 1);
      execl(DPSHELL, DPSHELL, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(slave);
    close(out[1]);
    out_ = out[0];
    (void)fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  }
  ~ShellOnAnInputTerminal() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    takeTerminalAway();
    if (out_ >= 0) close(out_);
  }
  bool started() const { return pid_ > 0 && out_ >= 0; }
  bool type(const std::string& keys) {
    return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
  void takeTerminalAway() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  // Reads the shell's output until `needle` is in it, the output ends or 15 s have passed.
  bool readUntil(const std::string& needle) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (shown_.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      shown_.append(buf, static_cast<std::size_t>(n));
    }
    return shown_.find(needle) != std::string::npos;
  }
  // The shell's wait status once it has ended within `limit` (its output read meanwhile), or
  // nothing: then it is killed.
  std::optional<int> waitEnd(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = -1;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return status;
      }
      (void)readUntil("\x01never-within-a-pass");
      std::this_thread::sleep_for(10ms);  // the output may have ended before the shell has
    }
    return std::nullopt;
  }
  const std::string& shown() const { return shown_; }

 private:
  int master_ = -1;
  int out_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string shown_;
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
    ASSERT_TRUE(storePassword("secret"));
  }
  void TearDown() override { sem_unlink(semaphore_.c_str()); }

  // The password file of root alone, with the hash of `password`; false when either fails.
  bool storePassword(const std::string& password) {
    crypt_data data{};
    const char* hash = crypt_r(password.c_str(), "$6$testsalt$", &data);
    EXPECT_NE(hash, nullptr) << "crypt_r";
    return hash != nullptr && root_.writeFile("/etc/dpshell.passwd", std::string(hash) + "\n", 0600);
  }

  // Sends the datagram `data` (`size` bytes) to the reply socket of `shell` from a socket of
  // this process (any local user can): what sendto answered, -1 when the socket failed.
  ssize_t sendToReplySocket(const Pty& shell, const void* data, std::size_t size) {
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    const std::string path = root_.pathOf("/tmp/dpshell-" + std::to_string(shell.pid()));
    EXPECT_LT(path.size(), sizeof to.sun_path) << path;
    if (path.size() >= sizeof to.sun_path) return -1;
    std::memcpy(to.sun_path, path.c_str(), path.size() + 1);
    const int sender = socket(AF_UNIX, SOCK_DGRAM, 0);
    EXPECT_GE(sender, 0) << std::strerror(errno);
    if (sender < 0) return -1;
    const ssize_t sent = sendto(sender, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(sender);
    return sent;
  }

  // A server with the given options and commands; waits until it serves.
  std::unique_ptr<enbtest::PeerProcess> server(std::vector<std::string> args, const std::string& log) {
    args.insert(args.begin(), {"--log", root_.pathOf(log)});
    auto p = std::make_unique<enbtest::PeerProcess>(CLISERVER, args);
    EXPECT_TRUE(enbtest::waitForText(root_.pathOf(log), "READY")) << log;
    return p;
  }
  std::string serverLog(const std::string& log) { return root_.readFile(log); }

  // The request area's semaphore's value as another process opens it now; -1 when it cannot.
  int semaphoreValue() const {
    sem_t* sem = sem_open(semaphore_.c_str(), 0);
    if (sem == SEM_FAILED) return -1;
    int value = -1;
    if (sem_getvalue(sem, &value) != 0) value = -1;
    sem_close(sem);
    return value;
  }

  // The command line of a shell with the test's watch of its waits preloaded and `settings` in
  // its environment. LD_PRELOAD splits its list at blanks and colons, so the watch is named by a
  // link in the test's own root (a temporary folder), not by its path in the build, which may
  // hold either.
  std::vector<std::string> watchedShell(std::vector<std::string> const& settings) {
    const std::string link = root_.pathOf("/wait-watch.so");
    (void)::unlink(link.c_str());
    EXPECT_EQ(::symlink(WAIT_WATCH, link.c_str()), 0) << link;
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> args = {"/usr/bin/env", "LD_PRELOAD=" + link,
                                     "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
    args.insert(args.end(), settings.begin(), settings.end());
    args.push_back(DPSHELL);
    return args;
  }

  octeon::testing::ScopedArena arena_{64ull << 20};
  enbtest::TempRoot root_;
  std::string semaphore_;
};

TEST_F(ShellTest, WithoutTheBlockTheShellDoesNotStart) {
  Pty shell({DPSHELL});
  EXPECT_TRUE(shell.waitFor("******CLI_MEM not created*******"));
  EXPECT_EQ(shell.waitExit(), 255);
}

// The names in a folder ("." and ".." left out).
std::set<std::string> folderEntries(const std::string& folder) {
  std::set<std::string> names;
  DIR* d = opendir(folder.c_str());
  while (d != nullptr) {
    const dirent* e = readdir(d);
    if (e == nullptr) break;
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
  }
  if (d != nullptr) closedir(d);
  return names;
}

// The shell gives the terminal it reads back as it found it (line by line, echoed) however
// it ends: quit, the end of input, a request that fails.
TEST_F(ShellTest, TheTerminalIsGivenBackAsItWas) {
  auto hung = server({"--poll", "--hang", "hang:never answers", "show:x"}, "/server.log");
  const struct {
    const char* name;
    const char* keys;
  } cases[] = {{"quit", "quit\r"}, {"the end of input", "\x04"}, {"a failed request", "hang x\r"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Its output goes to a file, so that only its input is the terminal it must give back.
    const std::string out = root_.pathOf("/shell.out");
    (void)root_.remove("/shell.out");
    Pty shell({"/bin/sh", "-c", "\"$0\" > \"$1\"; echo status $?; stty -a", DPSHELL, out});
    ASSERT_TRUE(enbtest::waitForText(out, "dp> ")) << enbtest::readFile(out);
    shell.send(c.keys);
    ASSERT_TRUE(shell.waitFor("status ", 30s)) << shell.all();
    EXPECT_EQ(shell.waitExit(), 0);  // sh's, after stty printed every setting
    std::istringstream words(shell.all().substr(shell.all().find("status ")));
    std::set<std::string> settings;
    for (std::string word; words >> word;) settings.insert(word);
    for (const std::string on : {"icanon", "echo", "isig", "icrnl", "ixon", "iexten"}) {
      EXPECT_EQ(settings.count(on), 1u) << on << "\n" << shell.all();
      EXPECT_EQ(settings.count("-" + on), 0u) << on << "\n" << shell.all();
    }
  }
}

// The shell only attaches: started where no arena is, it says so and makes none (nor a
// socket or semaphore). /dev/shm is shared with other tests running meanwhile: what must not
// appear there is what this shell would have made.
TEST_F(ShellTest, WithoutAnArenaTheShellMakesNone) {
  const std::string arena = "/dpshell-none-" + std::to_string(getpid());
  (void)shm_unlink(arena.c_str());
  const std::string fixtureArena = std::getenv("OCTEON_ARENA");
  setenv("OCTEON_ARENA", arena.c_str(), 1);
  const std::set<std::string> shmBefore = folderEntries("/dev/shm");
  const std::set<std::string> socketsBefore = folderEntries(root_.pathOf("/tmp"));
  {
    Pty shell({DPSHELL});
    EXPECT_TRUE(shell.waitFor("******CLI_MEM not created*******")) << shell.all();
    EXPECT_EQ(shell.waitExit(), 255);
  }
  setenv("OCTEON_ARENA", fixtureArena.c_str(), 1);
  const std::set<std::string> shmAfter = folderEntries("/dev/shm");
  EXPECT_EQ(shmAfter.count(arena.substr(1)), 0u) << "the arena was made";
  EXPECT_EQ(shmAfter.count("sem." + semaphore_.substr(1)), shmBefore.count("sem." + semaphore_.substr(1)))
      << "the semaphore was made";
  EXPECT_EQ(folderEntries(root_.pathOf("/tmp")), socketsBefore) << "a socket was left";
  (void)shm_unlink(arena.c_str());
}

// The test server removes what it made when it is stopped: its socket always, the arena
// when it created it (not one that was there before it).
TEST_F(ShellTest, AStoppedServerRemovesItsSocketAndTheArenaItMade) {
  const std::string ownArena = "/dpshell-server-" + std::to_string(getpid());
  (void)shm_unlink(ownArena.c_str());
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string arena;  // the arena's name in /dev/shm
    bool arenaStays;
  } cases[] = {
      {"in the arena that was there", {}, arena_.name().substr(1), true},
      {"in an arena of its own", {{"OCTEON_ARENA", ownArena}, {"OCTEON_ARENA_SIZE", "67108864"}}, ownArena.substr(1),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)root_.remove("/server.log");
    const std::set<std::string> socketsBefore = folderEntries(root_.pathOf("/tmp"));
    enbtest::PeerProcess server(CLISERVER, {"--log", root_.pathOf("/server.log"), "show:x"}, c.env);
    ASSERT_TRUE(enbtest::waitForText(root_.pathOf("/server.log"), "READY"));
    const std::string socket = "cli-" + std::to_string(server.pid());
    EXPECT_EQ(folderEntries(root_.pathOf("/tmp")).count(socket), 1u);
    EXPECT_EQ(folderEntries("/dev/shm").count(c.arena), 1u);
    ASSERT_TRUE(server.signal(SIGTERM));
    EXPECT_EQ(server.waitExit(15s), 0);
    EXPECT_EQ(folderEntries(root_.pathOf("/tmp")), socketsBefore) << "the socket was left";
    EXPECT_EQ(folderEntries("/dev/shm").count(c.arena), c.arenaStays ? 1u : 0u);
  }
  (void)shm_unlink(ownArena.c_str());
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

// A long session of recalled and edited history lines keeps the shell's memory level: each
// line here recalls the one before, kills it and yanks it back twenty times over and returns
// to a new line. (The sanitizers' allocators hold freed memory back a while; their builds'
// leak check at the shell's end sees what is lost instead.)
TEST_F(ShellTest, ALongSessionOfEditedHistoryLinesKeepsTheMemoryLevel) {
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

// How the shell process `pid` ended: its exit status (128 + the signal that ended it), or -1
// when it did not end within 30 s (it is then killed).
int endedStatus(pid_t pid) {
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
  return endedStatus(pid);
}

// How a shell run without a terminal ended: its exit status (-1 when it did not end within 30 s;
// it is then killed) and what it wrote to its standard output and error.
struct PlainRun {
  int status = -1;
  std::string out, err;
};

// Starts a shell whose input is `in` (closed here; -1: none given), its output and error in
// files of `root`, each descriptor of `closed` closed just before it starts; its process id.
pid_t startShellOn(int in, const enbtest::TempRoot& root, std::vector<int> const& closed = {},
                   std::vector<std::string> const& argv = {DPSHELL}) {
  const std::string out = root.pathOf("/shell.out"), err = root.pathOf("/shell.err");
  const pid_t pid = fork();
  if (pid == 0) {
    if (in >= 0) {
      dup2(in, STDIN_FILENO);
      if (in != STDIN_FILENO) close(in);
    }
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600), STDOUT_FILENO);  // a server appends too
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
    for (int fd = 3; fd < 64; ++fd) close(fd);
    for (int fd : closed) close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (in >= 0) close(in);
  return pid;
}

// Waits for the shell started by startShellOn to end (30 s at most): how it ended.
PlainRun shellEnded(pid_t pid, const enbtest::TempRoot& root) {
  PlainRun run;
  run.status = endedStatus(pid);
  run.out = root.readFile("/shell.out");
  run.err = root.readFile("/shell.err");
  return run;
}

PlainRun shellOn(int in, const enbtest::TempRoot& root) { return shellEnded(startShellOn(in, root), root); }

std::vector<std::size_t> requestLengths(const std::string& log);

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

// Piped lines lose their NULs, a line of exactly the line bound runs whole, and the last one
// runs without a line end too (the end of the input ends it). A line past the bound is refused
// whole with one line on standard error that names the bound: its head is not run (it may be
// another command than the line was), and the lines after it are read as before.
TEST_F(ShellTest, PipedLinesAreBoundedAndTheLastNeedsNoLineEnd) {
  auto s = server({"show:x"}, "/server.log");
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  const std::string whole = "show " + std::string(dpshell::kMaxLine - 5, 'w');
  const std::string lines = "show " + std::string(300, 'p') + "\n" + whole + "\n" + whole + "x\n" +
                            std::string("show n\0ul\n", 10) + "show " + std::string(400, 'q') + std::string(300, '\0') +
                            "\n" + "show " + std::string(dpshell::kMaxLine - 5, 'z') + std::string(300, '\0') + "\n" +
                            "show last";
  EXPECT_EQ(write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  close(in[1]);
  const PlainRun run = shellOn(in[0], root_);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string log = serverLog("/server.log");
  EXPECT_EQ(requestLengths(log), (std::vector<std::size_t>{dpshell::kMaxLine, 8, dpshell::kMaxLine, 9})) << log;
  EXPECT_NE(log.find("REQUEST line=" + whole.substr(0, 128) + " length=256 word=show\n"), std::string::npos) << log;
  EXPECT_NE(log.find("REQUEST line=show nul length=8 word=show\n"), std::string::npos) << log;
  EXPECT_NE(log.find("REQUEST line=show last length=9 word=show\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("ppp"), std::string::npos) << "the head of a line past the bound ran\n" << log;
  EXPECT_EQ(run.err, "line refused: longer than 256 bytes\n"
                     "line refused: longer than 256 bytes\n"
                     "line refused: longer than 256 bytes\n");
  // Each line read, the refused ones too, at a prompt of its own.
  std::size_t prompts = 0;
  for (std::size_t at = run.out.find("dp> "); at != std::string::npos; at = run.out.find("dp> ", at + 1)) ++prompts;
  EXPECT_EQ(prompts, 8u) << run.out;
}

// A NUL byte (Ctrl-@, Ctrl-Space) rings the bell and is dropped in every locale, typed or
// quoted with Ctrl-V: no line holds one.
TEST_F(ShellTest, ANulByteIsDroppedWithTheBellInEveryLocale) {
  auto s = server({"show:x"}, "/server.log");
  for (const char* locale : {"C", "C.UTF-8"}) {
    for (const std::string& keys : {std::string("show ab\x02\x06") + '\0' + "cd\r", std::string("show ab\x16") + '\0' + "cd\r"}) {
      SCOPED_TRACE(std::string(locale) + ": " + shownKeys(keys));
      Pty shell({DPSHELL}, "xterm", locale);
      ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
      shell.send(keys);
      ASSERT_TRUE(shell.waitFor("ran show abcd")) << shell.all();
      EXPECT_NE(shell.all().find('\a'), std::string::npos) << "the bell";
      shell.send("quit\r");
      EXPECT_EQ(shell.waitExit(), 0);
    }
  }
}

// The library's references at the prompt: a quick substitution is kept as its expansion and
// run as typed, a ":p" shows its expansion on a line of its own and runs and keeps nothing, and
// a "!" quoted reaches the command as typed.
TEST_F(ShellTest, QuickSubstitutionShownExpansionsAndQuotedBangsAtThePrompt) {
  auto s = server({"show:x"}, "/server.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  converse(shell, {{"show a1 b2\n", "ran show a1 b2"}, {"", "dp> "},
                   {"^a1^c3\n", "Unknown command \"^a1^c3\""}, {"", "dp> "},
                   {"show !$:p\n", "\nshow b2\r\n"}, {"", "dp> "},
                   {"show 'x!y' a\\!b\n", "ran show 'x!y' a\\!b"}, {"", "dp> "},
                   {"!\n", "[04] : !\r\n"}});
  EXPECT_NE(shell.last().find("[01] : show a1 b2\r\n[02] : show c3 b2\r\n[03] : show 'x!y' a\\!b\r\n"), std::string::npos)
      << shell.last();
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
  const std::string log = serverLog("/server.log");
  EXPECT_EQ(log.find("show b2"), std::string::npos) << "a shown expansion ran\n" << log;
  EXPECT_NE(log.find("REQUEST line=show 'x!y' a\\!b length=15 word=show\n"), std::string::npos) << log;
  EXPECT_EQ(requestLengths(log), (std::vector<std::size_t>{10, 15, 9})) << log;
}

// A first word that only begins with a built-in's name is not that built-in: each line is an
// unknown command, and none ends the shell, lists anything or goes to a process.
TEST_F(ShellTest, AFirstWordThatOnlyBeginsWithABuiltInsNameIsNoBuiltIn) {
  auto s = server({"show:x"}, "/server.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  for (const std::string line : {"helpme", "sprntx on", "sprnt_off", "quitnow", "exits", "exit2 now", "!="}) {
    shell.send(line + "\n");
    ASSERT_TRUE(shell.waitFor("Unknown command \"" + line + "\"")) << shell.all();
  }
  converse(shell, {{"show still\n", "ran show still"}});
  EXPECT_EQ(shell.all().find("##########"), std::string::npos) << "help ran\n" << shell.all();
  EXPECT_EQ(shell.all().find("[01] : "), std::string::npos) << "the history was listed\n" << shell.all();
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
  EXPECT_EQ(requestLengths(serverLog("/server.log")), (std::vector<std::size_t>{10, 9})) << serverLog("/server.log");
}

// Without a terminal the configuration mode's password line is read and dropped with a line
// that says the mode needs a terminal: never run, printed or sent to a process (a password that
// begins with a registered command's name, or the right one), and the lines after it run in the
// normal mode.
TEST_F(ShellTest, WithoutATerminalThePasswordLineIsDroppedNotRun) {
  auto normal = server({"show:x"}, "/server.log");
  for (const std::string password : {"show secret", "secret"}) {
    SCOPED_TRACE(password);
    const std::size_t logBefore = serverLog("/server.log").size();
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    const std::string lines = "zitnfQywmMasid\nroot\n" + password + "\nshow after\n";
    EXPECT_EQ(write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    close(in[1]);
    const PlainRun run = shellOn(in[0], root_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("configuration mode needs a terminal\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("secret"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("authentication successful"), std::string::npos) << run.out;
    const std::string log = serverLog("/server.log").substr(logBefore);
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_NE(log.find("REQUEST line=show after length=10 word=show\n"), std::string::npos) << log;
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
                   {"secret\n", "authentication successful"},
                   {"", "[CLI_CFG:] cli cfg memory allocated successfully"}, {"", "cfg> "}});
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
                   {"secret\n", "authentication successful"},
                   {"", "[CLI_CFG:] cli cfg memory allocated successfully"}, {"", "dpshell(config)> "},
                   {"quit\n", "dp> "}});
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
    EXPECT_TRUE(shell.waitFor("Failed to connect to processes of using libcli\r\n")) << shell.all();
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

// The processor time process `pid` has used, in seconds; -1 when it cannot be read.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14 || n == 15) ticks += std::stod(field);  // user and system time
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Types each of `lines` into a shell (in `locale` when given), each followed by a line that
// runs: the next line is typed once the shell has said "ran" and shown its prompt again, so
// that every key reaches the editor. Then the shell runs a command, and the end of input on an
// empty line ends it with status 0. A shell that stops reading keys answers no more, and one
// that spins meanwhile shows it in its processor time, which is held to half the time the run
// took (plus a second): the shell mostly waits for keys.
void typeLines(const std::vector<std::string>& lines, const char* locale, const std::string& label) {
  SCOPED_TRACE(label);
  const auto started = std::chrono::steady_clock::now();
  Pty shell({DPSHELL}, "xterm", locale);
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  const auto tail = [&shell] {
    return shell.all().substr(shell.all().size() - std::min<std::size_t>(shell.all().size(), 3000));
  };
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string mark = "show mark-" + std::to_string(n);
    shell.send(lines[n] + "\x15" + mark + "\r");
    ASSERT_TRUE(shell.waitFor("ran " + mark + "\r\n", 30s) && shell.waitFor("dp> "))
        << "line " << n << " (" << shownKeys(lines[n]) << "): no prompt after it; the shell used "
        << cpuSeconds(shell.pid()) << " s of processor time and ended with " << shell.waitExit(1s) << "\n"
        << tail();
  }
  const std::string alive = "show alive-" + label;
  shell.send("\x15\r" + alive + "\r");
  ASSERT_TRUE(shell.waitFor("ran " + alive, 60s)) << tail();
  ASSERT_TRUE(shell.waitFor("dp> "));
  const double cpu = cpuSeconds(shell.pid());
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(cpu, 0.0);
  EXPECT_LE(cpu, 1.0 + wall / 2) << "seconds of processor time in a run of " << wall << " s";
  shell.send("\x04");
  EXPECT_EQ(shell.waitExit(60s), 0);
}

// `lines` random lines of `keys` from seed `seed`.
void typeRandomLines(unsigned seed, int lines, std::string (*keys)(std::mt19937&), const char* locale = nullptr) {
  std::mt19937 random(seed);
  std::vector<std::string> typed;
  for (int n = 0; n < lines; ++n) typed.push_back(keys(random));
  typeLines(typed, locale, "seed " + std::to_string(seed) + (locale != nullptr ? std::string(" in ") + locale : ""));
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

// Keys that add many characters at once (a yank, a completion, quoted keys) leave a line of
// at most 256 characters: what does not fit is not inserted and the bell rings; the line runs,
// and the shell goes on. The keys other line editors have for adding many characters (numeric
// arguments, copied words, keyboard macros, pastes, vi mode) are no keys here: each rings the
// bell and adds nothing, and the key after a numeric argument is typed once.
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
      {"a numeric argument of 1000000, typed alone", "show \x1b" "1\x1b" "0\x1b" "0\x1b" "0\x1b" "0\x1b" "0\x1b" "0x",
       "show x", 6, true, 4096},
      {"a numeric argument of 3", "show \x1b" "3x", "show x", 6, true},
      {"vi mode's keys after a line of 256 yanked back", "show " + std::string(251, 'a') + "\x01\x0b\x19\x01\x1b\x0a\x1b" "2PXhXiZ",
       "show " + std::string(123, 'a'), 256},
      {"typing within the bound", "show xxx", "show xxx", 8, false},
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
      EXPECT_TRUE(shell.waitFor("\x1b[J")) << "the line is drawn again, before the next key";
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

// Edited, recalled and evicted history lines, as they made other line editors free memory
// twice (their undo and revert bookkeeping of recalled lines): numeric arguments, M-*, M-<,
// M-w, M-d, M-=, M-\, the up arrow, Ctrl-V, a quoted NUL, "!!", bytes that form no UTF-8
// character, and vi mode's key with ESC % after such bytes (there an editor spun for good).
// In both kinds of locale; in the sanitized builds under AddressSanitizer, which ends the
// shell at the first double free.
std::vector<std::string> recalledLines() {
  std::vector<std::string> lines = {
      // A quoted NUL among a recalled line's edits.
      "*\r", "P\r", std::string(" \x1b[A\x1bp\x16") + '\0' + "\x1b<\r", "\x1b<\xf0\r", "\x0e\r",
      // Five edited recalled lines.
      "show one\r", "\x1b[A\x1b" "3x\x1b*\r", "\x1b<\x1bw\x1b" "d\x1b=\r", "\x1b\\\x1b[A\x16\x01!!\r",
      "\xff\x84\x1b[A\x1b" "12\x1b[D\r",
      // vi mode, then ESC % over bytes that form no character.
      "show \xff\x84\x1b\x0a\x1b%\r", "\xff\x84\x1b\x0a\x01\x1b%\r",
  };
  // Enough lines to evict the ones above, each recalled and edited on its way out.
  for (int n = 0; n < 24; ++n) {
    lines.push_back("show evict-" + std::to_string(n) + "\r");
    lines.push_back(std::string(static_cast<std::size_t>(n % 5 + 1), '\x10') + "\x0b\x19\x19\x08!!\x1b<\x01\x1b" "d\r");
  }
  for (int n = 0; n < 22; ++n) lines.push_back("\x1b<" + std::string(static_cast<std::size_t>(n), '\x0e') + "\x17\x19\r");
  return lines;
}

TEST_F(ShellTest, EditedRecalledAndEvictedHistoryLinesInEachLocale) {
  auto s = server({"show:x", "quit:stays", "exit:stays"}, "/server.log");
  for (const char* locale : {"C", "C.UTF-8"}) {
    typeLines(recalledLines(), locale, std::string("recalled lines in ") + locale);
    if (HasFatalFailure()) return;
  }
}

// The same keys at random, history recalls among them, in both kinds of locale.
std::string randomRecallKeys(std::mt19937& random) {
  static const char* const kPieces[] = {
      "\x1b*", "\x1b<", "\x1b>", "\x1bw", "\x1b" "d", "\x1b=", "\x1b\\", "\x1b[A", "\x1b[B", "\x10", "\x0e", "!!", "!-2",
      "\xff\x84", "\xff", "\xf0", "\xe2\x82", "\xc3", "\xc3\xa9", "\x1b\x0a", "\x1b%", "\x1bp", "\x1b\x12", "\x0b", "\x19",
      "\x17", "\x01", "\x05", "\x02", "\x06", "\x7f", "\t", "\x1f", "\x1b\x7f", "show ", "P", "*", " ", "x"};
  const int kinds = static_cast<int>(sizeof kPieces / sizeof kPieces[0]);
  std::string line;
  for (int i = std::uniform_int_distribution<int>(1, 14)(random); i > 0; --i) {
    const int pick = std::uniform_int_distribution<int>(0, kinds + 2)(random);
    if (pick == kinds) {  // a numeric argument of up to eight digits
      for (int d = std::uniform_int_distribution<int>(1, 8)(random); d > 0; --d) {
        line += "\x1b" + std::to_string(std::uniform_int_distribution<int>(0, 9)(random));
      }
    } else if (pick == kinds + 1) {  // Ctrl-V and a NUL or another control key (never the line end, nor ^C)
      line += '\x16';
      line += std::string("\0\x01\x02\x05\x06\x0b\x10\x0e\x1b", 9)[std::uniform_int_distribution<int>(0, 8)(random)];
    } else if (pick == kinds + 2) {
      line += std::string(std::uniform_int_distribution<std::size_t>(20, 300)(random), 'r');
    } else {
      line += kPieces[pick];
    }
  }
  return line + "\r";
}

TEST_F(ShellTest, RandomRecallsAndBrokenCharactersInEachLocale) {
  auto s = server({"show:x", "quit:stays", "exit:stays"}, "/server.log");
  for (const char* locale : {"C", "C.UTF-8"}) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      typeRandomLines(seed, 150, randomRecallKeys, locale);
      if (HasFatalFailure()) return;
    }
  }
  for (std::size_t length : requestLengths(serverLog("/server.log"))) ASSERT_LE(length, 256u);
}

// The shell removes only a socket at its own socket path: a file or a link put there before
// it starts is refused and left, and one put there in place of its socket while it runs is
// left when it ends.
TEST_F(ShellTest, OnlyTheShellsOwnSocketIsRemoved) {
  auto s = server({"--poll", "show:x"}, "/server.log");  // no reply through the socket, so "quit" ends with 0
  ASSERT_TRUE(root_.writeFile("/target", "not the shell's\n"));
  const struct {
    const char* name;
    bool beforeStart;
    bool link;
  } cases[] = {{"a file before the start", true, false},
               {"a link before the start", true, true},
               {"a file in place of the socket", false, false},
               {"a link in place of the socket", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The shell waits for a line before it starts, so that its socket path is known first.
    Pty shell({"/bin/sh", "-c", "read go; exec \"$0\"", DPSHELL});
    ASSERT_GT(shell.pid(), 0);
    const std::string own = "/tmp/dpshell-" + std::to_string(shell.pid());
    const auto putThere = [&] {
      (void)root_.remove(own);
      if (c.link) {
        ASSERT_EQ(symlink(root_.pathOf("/target").c_str(), root_.pathOf(own).c_str()), 0);
      } else {
        ASSERT_TRUE(root_.writeFile(own, "a file\n"));
      }
    };
    if (c.beforeStart) putThere();
    shell.send("\n");
    if (c.beforeStart) {
      EXPECT_TRUE(shell.waitFor("Error cli bind " + root_.pathOf(own) + ": File exists")) << shell.all();
      EXPECT_EQ(shell.waitExit(), 255);
    } else {
      ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
      struct stat st {};
      ASSERT_EQ(lstat(root_.pathOf(own).c_str(), &st), 0);
      EXPECT_TRUE(S_ISSOCK(st.st_mode));
      putThere();
      shell.send("quit\n");
      EXPECT_EQ(shell.waitExit(), 0);
    }
    struct stat st {};
    ASSERT_EQ(lstat(root_.pathOf(own).c_str(), &st), 0) << "what was put there was removed";
    EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
    EXPECT_EQ(root_.readFile("/target"), "not the shell's\n");
    (void)root_.remove(own);
  }
}

// A shell ended while it does not hold the request area's semaphore leaves it as it was: a
// post it did not owe would let two shells write the area at once.
TEST_F(ShellTest, ATerminatedShellThatDoesNotHoldTheSemaphoreLeavesItAsItWas) {
  auto s = server({"show:x"}, "/server.log");
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    Pty shell({DPSHELL});
    ASSERT_TRUE(shell.waitFor("dp> "));
    converse(shell, {{"show x\n", "ran show x"}, {"", "dp> "}});
    kill(shell.pid(), signal);
    EXPECT_EQ(shell.waitExit(), 128 + signal);
    EXPECT_EQ(semaphoreValue(), 1) << "the semaphore is free once, not twice";
  }
}

// In a broadcast (sprnt) a request area another shell holds past the wait gives up on each
// process in turn, with its line, and the shell returns to its prompt and goes on.
TEST_F(ShellTest, ABusyAreaDuringABroadcastGivesUpOnThatProcessOnly) {
  auto a = server({"show:x"}, "/a.log");
  auto b = server({"echo:y"}, "/b.log");
  sem_t* sem = sem_open(semaphore_.c_str(), O_CREAT, 0600, 1);
  ASSERT_NE(sem, SEM_FAILED);
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  ASSERT_EQ(sem_wait(sem), 0);  // another shell holds the area
  shell.send("sprnt on\n");
  ASSERT_TRUE(shell.waitFor("sem_wait: request area busy", 30s)) << shell.all();
  ASSERT_TRUE(shell.waitFor("sem_wait: request area busy", 30s)) << "one line per process\n" << shell.all();
  ASSERT_TRUE(shell.waitFor("dp> ", 30s)) << shell.all();
  sem_post(sem);
  converse(shell, {{"show after\n", "ran show after"}, {"echo after\n", "ran echo after"}});
  EXPECT_EQ(serverLog("/a.log").find("sprnt"), std::string::npos);
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
  sem_close(sem);
}

// Each request names the console of the shell that made it: two shells on two terminals,
// taking turns, each see their own commands' output only.
TEST_F(ShellTest, EachRequestNamesTheConsoleOfItsShell) {
  auto s = server({"show:x"}, "/server.log");
  Pty first({DPSHELL});
  Pty second({DPSHELL});
  ASSERT_TRUE(first.waitFor("dp> ") && second.waitFor("dp> "));
  for (int turn = 0; turn < 3; ++turn) {
    for (auto* shell : {&first, &second}) {
      const std::string line = std::string("show ") + (shell == &first ? "first-" : "second-") + std::to_string(turn);
      shell->send(line + "\n");
      ASSERT_TRUE(shell->waitFor("ran " + line + "\r\n")) << shell->all();
      ASSERT_TRUE(shell->waitFor("dp> "));
    }
  }
  EXPECT_EQ(first.all().find("ran show second"), std::string::npos) << first.all();
  EXPECT_EQ(second.all().find("ran show first"), std::string::npos) << second.all();
  for (auto* shell : {&first, &second}) {
    shell->send("quit\n");
    EXPECT_EQ(shell->waitExit(), 0);
  }
}

// `help` lists each command under the process that registered it, and under no other.
TEST_F(ShellTest, HelpListsEachCommandUnderItsOwnerOnly) {
  auto a = server({"show:show things", "stat:statistics"}, "/a.log");
  auto b = server({"echo:echo back"}, "/b.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  shell.send("help\n");
  ASSERT_TRUE(shell.waitFor("dp> "));
  const std::string out = shell.last();
  const auto section = [&out](pid_t pid) {
    char header[64];
    std::snprintf(header, sizeof header, "########## (PID = 0x%.4x) ##########", static_cast<unsigned>(pid));
    const std::size_t at = out.find(header);
    if (at == std::string::npos) return std::string("no section");
    const std::size_t end = out.find("##########", at + std::strlen(header));
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  const std::string ofA = section(a->pid()), ofB = section(b->pid());
  for (const char* line : {"show : show things", "stat : statistics"}) {
    EXPECT_NE(ofA.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(ofB.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_NE(ofB.find("echo : echo back"), std::string::npos) << out;
  EXPECT_EQ(ofA.find("echo : echo back"), std::string::npos) << out;
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
}

TEST(ShellLogin, ThePauseAfterAFailedLoginDoublesToItsCap) {
  const struct {
    int backoffMs, failures;
    long pauseMs;
  } cases[] = {{1000, 0, 1000},  {1000, 1, 2000},  {1000, 2, 4000},  {1000, 3, 8000},   {1000, 4, 16000},
               {1000, 5, 30000}, {1000, 6, 30000}, {1000, 60, 30000}, {10, 5, 320},     {10, 6, 320},
               {10, 99, 320},    {0, 3, 0},        {-5, 1, 0},       {100000, 0, 30000}, {1000, -1, 1000}};
  for (const auto& c : cases) {
    EXPECT_EQ(dpshell::loginPauseMs(c.backoffMs, c.failures), c.pauseMs) << c.backoffMs << " after " << c.failures;
  }
}

// At the prompt: each failed login pauses at least its doubled back-off, and a good login
// resets it (the failure after it pauses the first back-off again, well short of the doubled).
TEST_F(ShellTest, FailedLoginsLengthenTheBackOffAndAGoodLoginResetsIt) {
  auto normal = server({"show:x"}, "/server.log");
  ASSERT_TRUE(root_.writeFile("/etc/dpshell.conf", "wait_ms=1500\nbackoff_ms=1500\nsemaphore=" + semaphore_ + "\n"));
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  const auto failedLogin = [&shell] {
    converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}});
    const auto sent = std::chrono::steady_clock::now();
    shell.send("wrong\n");
    EXPECT_TRUE(shell.waitFor("username or password invalid", 60s)) << shell.all();
    EXPECT_TRUE(shell.waitFor("dp> "));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
  };
  EXPECT_GE(failedLogin(), 1500);
  EXPECT_GE(failedLogin(), 3000) << "the second failure doubles the pause";
  converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}, {"secret\n", "authentication successful"},
                   {"", "(config)> "}, {"quit\n", "dp> "}});
  const long afterGood = failedLogin();
  EXPECT_GE(afterGood, 1500);
  // Without the reset this third failure would pause four back-offs (6 s): the bound leaves a busy
  // machine 4.5 s of slack over the first back-off.
  EXPECT_LT(afterGood, 6000) << "a good login resets the back-off";
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
}

// A password file that others can read (its group or everyone) is refused: the right password
// does not log in; a root-only one does.
TEST_F(ShellTest, APasswordFileOthersCanReadIsRefused) {
  auto normal = server({"show:x"}, "/server.log");
  crypt_data data{};
  const std::string hash = crypt_r("secret", "$6$testsalt$", &data);
  for (mode_t mode : {0640, 0604, 0644, 0660, 0600}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(root_.writeFile("/etc/dpshell.passwd", hash + "\n", mode));
    ASSERT_EQ(chmod(root_.pathOf("/etc/dpshell.passwd").c_str(), mode), 0);
    Pty shell({DPSHELL});
    ASSERT_TRUE(shell.waitFor("dp> "));
    converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}, {"secret\n", "\n"}});
    ASSERT_TRUE(shell.waitFor(mode == 0600 ? "authentication successful" : "username or password invalid")) << shell.all();
    if (mode == 0600) converse(shell, {{"", "(config)> "}, {"quit\n", "dp> "}});
    shell.send("quit\n");
    EXPECT_EQ(shell.waitExit(), 0);
  }
}

// A datagram on the shell's socket from another process than the one it asked is not its
// reply (any local user can send to the socket): the shell waits on for the process it asked.
TEST_F(ShellTest, ADatagramFromAnotherProcessIsNotTheReply) {
  auto hung = server({"--hang", "cmd:never answers"}, "/server.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  shell.send("cmd x\n");
  ASSERT_TRUE(enbtest::waitForText(root_.pathOf("/server.log"), "REQUEST"));
  unsigned char word[4];
  octeon::storeBe32(word, static_cast<std::uint32_t>(hung->pid()));  // the very word the process would send
  EXPECT_EQ(sendToReplySocket(shell, word, sizeof word), 4);
  EXPECT_TRUE(shell.waitFor("recvfrom: no reply from process " + std::to_string(hung->pid()))) << shell.all();
  EXPECT_EQ(shell.all().find("request not completed"), std::string::npos) << "the datagram was taken as the reply";
  EXPECT_EQ(shell.waitExit(), 1);
}

// A line that fills the terminal's last column is followed by a line break, so the cursor
// stands at the start of the next row (a terminal waits to wrap there): 80 columns where the
// terminal tells none, else its own width.
TEST_F(ShellTest, ALineThatFillsItsRowWrapsOntoTheNext) {
  auto s = server({"show:x"}, "/server.log");
  for (unsigned short columns : {0, 40}) {
    SCOPED_TRACE(columns);
    Pty shell({DPSHELL}, "xterm");
    if (columns != 0) {
      ASSERT_TRUE(shell.setColumns(columns));
    }
    ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
    const std::size_t fill = (columns != 0 ? columns : 80) - 4;  // after "dp> "
    shell.send("show " + std::string(fill - 6, 'f') + "g");
    EXPECT_TRUE(shell.waitFor("fg\x1b[J\r\r\n")) << shell.all();  // the terminal writes a line feed as CR LF
    shell.send("h");  // one more: on the next row, the cursor one column in
    EXPECT_TRUE(shell.waitFor("h\x1b[J\r\x1b[1C")) << shell.all();
    shell.send("\r");
    EXPECT_TRUE(shell.waitFor("ran show ff")) << shell.all();
    shell.send("quit\r");
    EXPECT_EQ(shell.waitExit(), 0);
  }
}

// The operator's ~/.inputrc is no setting of the shell: a macro bound there to a key runs
// nothing (the key rings the bell), and vi mode set there does not change the keys.
TEST_F(ShellTest, AnInputrcBindsNothing) {
  auto s = server({"show:x"}, "/server.log");
  ASSERT_TRUE(root_.writeFile("/home/.inputrc", "set editing-mode vi\n\"\\C-t\": \"show " + std::string(300, 'm') + "\\n\"\n"));
  const char* home = std::getenv("HOME");
  const std::string savedHome = home != nullptr ? home : "";
  setenv("HOME", root_.pathOf("/home").c_str(), 1);
  Pty shell({DPSHELL}, "xterm");
  if (home != nullptr) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  shell.send("\x14ow ab\x01sh\r");  // emacs keys: Ctrl-A to the start
  ASSERT_TRUE(shell.waitFor("ran show ab")) << shell.all();
  EXPECT_NE(shell.all().find('\a'), std::string::npos) << "Ctrl-T rings the bell";
  EXPECT_EQ(serverLog("/server.log").find("mmm"), std::string::npos) << "the macro ran";
  shell.send("quit\r");
  EXPECT_EQ(shell.waitExit(), 0);
}

// A history expansion beyond the line bound is run but not kept: "!" lists the lines before
// it, and one of exactly 256 characters is kept.
TEST_F(ShellTest, AnExpansionPastTheLineBoundIsRunButNotKept) {
  auto s = server({"show:x"}, "/server.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  const std::string first = "show " + std::string(195, 'x');   // 200 characters
  const std::string kept = first + " " + std::string(55, 'y');  // 256
  converse(shell, {{(first + "\n").c_str(), "ran show xx"}, {"", "dp> "}});
  shell.send("!! " + std::string(55, 'y') + "\n");
  ASSERT_TRUE(shell.waitFor("dp> "));
  shell.send("!! z\n");  // 258 characters
  ASSERT_TRUE(shell.waitFor("dp> "));
  shell.send("!\n");
  ASSERT_TRUE(shell.waitFor("dp> "));
  EXPECT_NE(shell.last().find("[01] : " + first + "\r\n[02] : " + kept + "\r\n[03] : !\r\n"), std::string::npos)
      << shell.last();
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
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

namespace {

// A prompt longer than its field is cut to the field, its last byte the terminator: the shell
// reads at most the field's characters less one.
TEST_F(ChannelTest, APromptLongerThanItsFieldIsCutToTheField) {
  for (const std::size_t length : {std::size_t{1}, dpshell::kPromptSize - 1, dpshell::kPromptSize, std::size_t{40}}) {
    SCOPED_TRACE(length);
    block_.setPrompt(std::string(length, 'p'));
    EXPECT_EQ(block_.prompt(), std::string(std::min(length, dpshell::kPromptSize - 1), 'p'));
    EXPECT_EQ(block_.at(dpshell::kPromptOffset)[dpshell::kPromptSize - 1], 0);
  }
  block_.setPrompt("");
  EXPECT_EQ(block_.prompt(), "");
}

// What a terminal of `columns` columns shows after `out`: its rows, blanks at their ends cut
// (and where its cursor is, when asked).
// The output the editor writes: text, CR, LF, the bell, and CSI n A/B/C/D (the cursor moved),
// H (to the top) and J (the screen erased from the cursor on; 2J: all of it); a character written in the last column leaves
// the cursor there until the next one wraps it, as xterm does. A cursor move of 0 moves by one, as a terminal reads it.
std::vector<std::string> screenOf(const std::string& out, std::size_t columns, std::size_t* cursorRow = nullptr,
                                  std::size_t* cursorColumn = nullptr) {
  std::vector<std::string> rows(1);
  std::size_t row = 0, col = 0;
  bool wrapNext = false;
  const auto rowAt = [&](std::size_t r) -> std::string& {
    if (rows.size() <= r) rows.resize(r + 1);
    if (rows[r].size() < columns) rows[r].resize(columns, ' ');
    return rows[r];
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      std::size_t j = i + 2, n = 0;
      bool given = false;
      while (j < out.size() && std::isdigit(static_cast<unsigned char>(out[j])) != 0) {
        n = n * 10 + static_cast<std::size_t>(out[j++] - '0');
        given = true;
      }
      if (j >= out.size()) break;
      if (!given || (n == 0 && out[j] != 'J')) n = 1;
      switch (out[j]) {
        case 'A': row -= std::min(row, n); break;
        case 'B': row += n; break;
        case 'C': col = std::min(columns - 1, col + n); break;
        case 'D': col -= std::min(col, n); break;
        case 'H':
          row = 0;
          col = 0;
          break;
        case 'J': {
          if (given && n == 2) {  // the whole screen
            rows.assign(1, std::string());
            break;
          }
          std::string& r = rowAt(row);
          for (std::size_t k = wrapNext ? columns : col; k < columns; ++k) r[k] = ' ';
          rows.resize(row + 1);
          break;
        }
        default: break;
      }
      if (out[j] != 'J') wrapNext = false;
      i = j;
      continue;
    }
    if (c == '\r') {
      col = 0;
      wrapNext = false;
    } else if (c == '\n') {
      ++row;
      wrapNext = false;
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      if (wrapNext) {
        ++row;
        col = 0;
        wrapNext = false;
      }
      rowAt(row)[col] = c;
      if (col + 1 == columns) {
        wrapNext = true;
      } else {
        ++col;
      }
    }
  }
  for (std::string& r : rows) r.erase(r.find_last_not_of(' ') + 1);
  if (cursorRow != nullptr) *cursorRow = row;
  if (cursorColumn != nullptr) *cursorColumn = col;
  return rows;
}

// A line over three rows of a narrow terminal, the cursor moved back to its first or its second
// row and a character inserted there, or one typed at its end on its last row: each row shows the
// line as it is, under its prompt, and the command's output begins on the row right after it.
TEST_F(ShellTest, AnEditInALineOverSeveralRowsIsShownInPlace) {
  auto s = server({"show:x"}, "/server.log");
  constexpr std::size_t kColumns = 20;
  const std::string line = "show " + std::string(20, 'a') + " " + std::string(19, 'b');  // 4 + 45 columns
  const struct Case {
    const char* name;
    const char* move;
    const char* key;
    std::string edited;
  } cases[] = {
      {"the first row: Home, then past the first word", "\x01", "\x06\x06\x06\x06\x06X",
       "show X" + std::string(20, 'a') + " " + std::string(19, 'b')},
      {"the second row: a word back", "\x1b" "b", "Z", "show " + std::string(20, 'a') + " Z" + std::string(19, 'b')},
      {"the last row: typed at the end", "", "c", line + "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty shell({DPSHELL}, "xterm");
    ASSERT_TRUE(shell.setColumns(kColumns));
    ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
    shell.send(line);
    ASSERT_TRUE(shell.waitFor(line + "\x1b[J")) << shell.all();
    if (*c.move != '\0') {
      shell.send(c.move);
      ASSERT_TRUE(shell.waitFor(line + "\x1b[J")) << shell.all();  // drawn with the cursor moved
    }
    shell.send(c.key);
    ASSERT_TRUE(shell.waitFor(c.edited + "\x1b[J")) << shell.all();
    shell.send("\r");
    ASSERT_TRUE(shell.waitFor("ran " + c.edited.substr(0, 10))) << shell.all();
    const std::vector<std::string> rows = screenOf(shell.all(), kColumns);
    const std::string shown = "dp> " + c.edited;
    std::vector<std::string> expected;
    for (std::size_t at = 0; at < shown.size(); at += kColumns) expected.push_back(shown.substr(at, kColumns));
    const auto found = std::search(rows.begin(), rows.end(), expected.begin(), expected.end());
    std::string screen;
    for (const std::string& r : rows) screen += "|" + r + "|\n";
    EXPECT_NE(found, rows.end()) << screen;
    if (found != rows.end()) {
      const auto next = found + static_cast<std::ptrdiff_t>(expected.size());
      ASSERT_NE(next, rows.end()) << screen;
      EXPECT_EQ(next->rfind("ran ", 0), 0u) << "the command's output on the row after the line\n" << screen;
    }
    shell.send("quit\r");
    EXPECT_EQ(shell.waitExit(), 0);
  }
}

// start() begins a line that holds nothing of the one before: no text, no listing a second Tab
// asked for and nobody took, no escape sequence or character begun, no line recalled.
TEST(LineEditorKeys, ANewLineHoldsNothingOfTheLineBefore) {
  const std::vector<std::string> history = {"show 1", "show 2"};
  const struct Case {
    const char* name;
    std::string keys;
  } cases[] = {
      {"a listing not taken", "s\t\t"},
      {"an escape sequence begun", "ab\x1b["},
      {"a character begun", "ab\xe2\x82"},
      {"a line recalled", "\x10\x10"},
      {"a quoted key awaited", "x\x16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dpshell::LineEditor editor(true, [](const std::string&) { return std::vector<std::string>{"show", "shout"}; });
    editor.start(&history);
    for (unsigned char k : c.keys) editor.key(k);
    editor.start(&history);
    EXPECT_EQ(editor.line(), "");
    EXPECT_EQ(editor.cursor(), 0u);
    EXPECT_TRUE(editor.takeListing().empty());
    for (unsigned char k : std::string("A\x01")) editor.key(k);
    EXPECT_EQ(editor.line(), "A") << "A is a key of its own, and Ctrl-A one too";
    editor.key(0x10);
    EXPECT_EQ(editor.line(), "show 2") << "the newest line is the first one back";
  }
  // A Tab that ended the line before: the new line's first Tab is a first one, which completes
  // and lists nothing.
  dpshell::LineEditor editor(true, [](const std::string&) { return std::vector<std::string>{"show", "shout"}; });
  editor.start(&history);
  editor.key('x');
  editor.key('\t');
  editor.start(&history);
  editor.key('\t');
  EXPECT_TRUE(editor.takeListing().empty());
  EXPECT_EQ(editor.line(), "sho");
}

// The password prompt reads the terminal its own way, and gives it back as the editor keeps it:
// after a refused and after a good login Ctrl-C is the editor's key again (the line dropped,
// "^C"), not a signal that the terminal swallows.
TEST_F(ShellTest, AfterTheLoginPromptsTheKeysAreTheEditorsAgain) {
  auto normal = server({"show:x"}, "/server.log");
  auto config = server({"--config", "cfgshow:config only"}, "/config.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  const struct Case {
    const char* password;
    const char* answer;
    const char* command;
  } cases[] = {{"wrong\n", "username or password invalid", "show"}, {"secret\n", "cfg> ", "cfgshow"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}, {c.password, c.answer}});
    const std::string command = c.command;
    shell.send(command + " dropped");
    ASSERT_TRUE(shell.waitFor(command + " dropped")) << shell.all();
    shell.send("\x03");
    ASSERT_TRUE(shell.waitFor("^C")) << shell.all();
    converse(shell, {{(command + " kept\r").c_str(), ("ran " + command + " kept").c_str()}});
    EXPECT_EQ(shell.all().find("dropped" + command), std::string::npos) << shell.all();
  }
  converse(shell, {{"quit\n", "dp> "}});
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
}

// Output that cannot be written (standard output a pipe nobody reads, SIGPIPE ignored) stops
// nothing: the shell reads its keys, runs the lines and ends at quit as with a terminal.
TEST_F(ShellTest, OutputThatCannotBeWrittenStopsNothing) {
  auto s = server({"show:x"}, "/server.log");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(out[0]);  // nobody reads the output
    dup2(out[1], STDOUT_FILENO);
    close(out[1]);
    signal(SIGPIPE, SIG_IGN);
    setenv("TERM", "xterm", 1);
    execl(DPSHELL, DPSHELL, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[0]);
  close(out[1]);
  (void)fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  const std::string keys = "show unread\rquit\r";
  ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    char drain[256];
    (void)read(master, drain, sizeof drain);  // the terminal's echo, if any
    std::this_thread::sleep_for(20ms);
  }
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(serverLog("/server.log").find("REQUEST line=show unread"), std::string::npos) << serverLog("/server.log");
}

// A shell that ends as the operator asks (quit, exit, the end of input) removes its reply
// socket: nothing of it is left in the folder.
TEST_F(ShellTest, AShellThatEndsRemovesItsSocket) {
  auto s = server({"show:x"}, "/server.log");
  for (const char* ending : {"quit\n", "exit\n", "\x04"}) {
    SCOPED_TRACE(ending);
    Pty shell({DPSHELL});
    ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
    const std::string socket = "/tmp/dpshell-" + std::to_string(shell.pid());
    EXPECT_TRUE(root_.exists(socket));
    shell.send(ending);
    EXPECT_EQ(shell.waitExit(), 0) << shell.all();
    EXPECT_FALSE(root_.exists(socket));
  }
}

// A configuration block that is there but too small to be one ends the shell at the login,
// saying so (status 255): the shell does not go on as if in configuration mode.
TEST_F(ShellTest, AConfigurationBlockTooSmallEndsTheShellAtTheLogin) {
  auto s = server({"show:x"}, "/server.log");
  ASSERT_NE(cvmx_bootmem_alloc_named(4096, 8, dpshell::kConfigBlock), nullptr);
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}, {"secret\n", "authentication successful"},
                   {"", "[CLI_CFG:] FAIL: didn't find cli cfg memory allocated block"}});
  EXPECT_EQ(shell.waitExit(), 255) << shell.all();
}

// Backspace in the password takes out the character before it (and on nothing, nothing).
TEST_F(ShellTest, ABackspaceInThePasswordTakesOutTheCharacterBeforeIt) {
  auto s = server({"show:x"}, "/server.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  for (const char* typed : {"secreX\x7ft\n", "\x7fsecret\n", "secrett\x7f\n"}) {
    SCOPED_TRACE(typed);
    converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}, {typed, "authentication successful"},
                     {"quit\n", "dp> "}});
  }
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
}

// A second Tab lists the candidates of the text before the cursor: only those it starts, all of
// them on an empty one, none (the bell) once that text holds a blank.
TEST(LineEditorKeys, ASecondTabListsTheCandidatesOfTheTextBeforeTheCursor) {
  const std::vector<std::string> names = {"show", "shout", "help"};
  const auto starting = [&names](const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& n : names) {
      if (n.compare(0, text.size(), text) == 0) out.push_back(n);
    }
    return out;
  };
  const struct Case {
    const char* name;
    std::string keys;
    std::vector<std::string> listed;
  } cases[] = {
      {"a prefix", "sh\t\t", {"show", "shout"}},
      {"a prefix, the cursor after it", "shXYZ\x02\x02\x02\t\t", {"show", "shout"}},
      {"the cursor at the start", "sh\x01\t\t", {"show", "shout", "help"}},
      {"an empty line", "\t\t", {"show", "shout", "help"}},
      {"a blank before the cursor", "show s\t\t", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dpshell::LineEditor editor(true, starting);
    editor.start(nullptr);
    for (unsigned char k : c.keys) editor.key(k);
    EXPECT_EQ(editor.takeListing(), c.listed);
  }
}

// Only the first word is completed: Tab Tab after a blank lists nothing (and the first Tab adds
// nothing) whatever the completer would offer, with the bell.
TEST(LineEditorKeys, TabTabAfterABlankListsNothing) {
  const auto everything = [](const std::string&) { return std::vector<std::string>{"show", "shout", "help"}; };
  const struct Case {
    std::string keys;
    std::string line;
  } cases[] = {{"show \t\t", "show "}, {" \t\t", " "}, {"show s\t\t", "show s"}, {"a b\x02\t\t", "a b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(shownKeys(c.keys));
    dpshell::LineEditor editor(true, everything);
    editor.start(nullptr);
    for (unsigned char k : c.keys) editor.key(k);
    EXPECT_EQ(editor.takeListing(), std::vector<std::string>{});
    EXPECT_EQ(editor.line(), c.line);
    EXPECT_TRUE(editor.takeBell());
  }
  dpshell::LineEditor first(true, everything);  // before the blank the same completer lists
  first.start(nullptr);
  for (unsigned char k : std::string("sh\t\t")) first.key(k);
  EXPECT_EQ(first.takeListing(), (std::vector<std::string>{"show", "shout", "help"}));
}

// A request waits for the request area as long as wait_ms says, whole seconds and the rest: the
// deadline the shell gives its semaphore wait lies wait_ms ahead at most (read where the shell
// makes the wait, not timed), and once it passes the request is given up, saying so.
TEST_F(ShellTest, ARequestWaitsForTheAreaAsLongAsItsSettingSays) {
  auto s = server({"show:x"}, "/server.log");
  sem_t* sem = sem_open(semaphore_.c_str(), O_CREAT, 0600, 1);
  ASSERT_NE(sem, SEM_FAILED);
  ASSERT_EQ(sem_wait(sem), 0);  // another shell holds the area
  for (const int waitMs : {1000, 2000}) {
    SCOPED_TRACE(waitMs);
    ASSERT_TRUE(root_.writeFile("/etc/dpshell.conf",
                                "wait_ms=" + std::to_string(waitMs) + "\nsemaphore=" + semaphore_ + "\n"));
    const std::string log = root_.pathOf("/semwait-" + std::to_string(waitMs) + ".log");
    Pty shell(watchedShell({"DPSHELL_SEMWAIT_LOG=" + log}));
    ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
    shell.send("show x\n");
    ASSERT_TRUE(shell.waitFor("sem_wait: request area busy for " + std::to_string(waitMs) + " ms")) << shell.all();
    EXPECT_EQ(shell.waitExit(), 1) << shell.all();
    std::ifstream in(log);
    long ahead = -1;
    ASSERT_TRUE(in >> ahead) << "no wait seen";
    EXPECT_LE(ahead, waitMs);
    EXPECT_GT(ahead, 0);
  }
  sem_post(sem);
  sem_close(sem);
}

// An arena with no room left for the configuration block ends the shell at the login, saying so
// (status 255): the shell does not go on as if in configuration mode.
TEST_F(ShellTest, AnArenaWithoutRoomForTheConfigurationBlockEndsTheShellAtTheLogin) {
  auto s = server({"show:x"}, "/server.log");
  unsigned fillers = 0;
  for (std::uint64_t size = 32ull << 20; size >= 4096; size /= 2) {
    while (cvmx_bootmem_alloc_named(size, 8, ("filler-" + std::to_string(fillers)).c_str()) != nullptr) ++fillers;
  }
  ASSERT_EQ(cvmx_bootmem_alloc_named(dpshell::kBlockSize, 8, "no-room"), nullptr) << "the arena is full";
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}, {"secret\n", "authentication successful"},
                   {"", "[CLI_CFG:] cli cfg memory allocated Unsuccessfully"}});
  EXPECT_EQ(shell.waitExit(), 255) << shell.all();
}

// The locale says what a character is: in a UTF-8 one Backspace takes out the whole of "é" (two
// bytes), in the C locale each byte is a character of its own and only the last goes.
TEST_F(ShellTest, BackspaceTakesOutACharacterAsTheLocaleSaysOne) {
  auto s = server({"show:x"}, "/server.log");
  const struct Case {
    const char* locale;
    const char* ran;
  } cases[] = {{"C.UTF-8", "ran show ab"}, {"C", "ran show a\xc3" "b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    Pty shell({DPSHELL}, "xterm", c.locale);
    ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
    converse(shell, {{"show a\xc3\xa9\x7f" "b\r", c.ran}});
    shell.send("quit\r");
    EXPECT_EQ(shell.waitExit(), 0) << shell.all();
  }
}

// Ctrl-L clears the screen and draws the line at its top, under its prompt, the cursor where it
// was: a key typed after it goes there.
TEST_F(ShellTest, CtrlLDrawsTheLineAtTheTopOfAClearedScreen) {
  auto s = server({"show:x"}, "/server.log");
  Pty shell({DPSHELL}, "xterm");
  ASSERT_TRUE(shell.setColumns(40));
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  shell.send("show abc\x02");
  ASSERT_TRUE(shell.waitFor("show abc\x1b[J")) << shell.all();
  shell.send("\x0c");
  ASSERT_TRUE(shell.waitFor("\x1b[H\x1b[2J")) << shell.all();
  ASSERT_TRUE(shell.waitFor("show abc\x1b[J")) << shell.all();
  shell.send("X");
  ASSERT_TRUE(shell.waitFor("show abXc\x1b[J")) << shell.all();
  const std::vector<std::string> rows = screenOf(shell.all(), 40);
  std::string screen;
  for (const std::string& r : rows) screen += "|" + r + "|\n";
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "dp> show abXc") << screen;
  EXPECT_EQ(rows.size(), 1u) << screen;
  shell.send("\rquit\r");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
}

// A command is looked for among the commands the block counts only: a record beyond the count
// (one left from before) names none.
TEST_F(ChannelTest, ACommandBeyondTheCountIsNotFound) {
  ASSERT_TRUE(block_.addCommand("show", "a", 11));
  ASSERT_TRUE(block_.addCommand("gone", "b", 22));
  octeon::storeBe32(block_.at(dpshell::kCommandCountOffset), 1);
  EXPECT_EQ(dpshell::findCommand(block_, "show", 4), 11);
  EXPECT_EQ(dpshell::findCommand(block_, "gone", 4), 0);
}

// The waits of a request go on across signals that interrupt them (SIGCHLD, which the shell
// takes): a request a polling server never completes is still given up when wait_ms has passed.
TEST_F(ShellTest, ARequestsWaitGoesOnAcrossSignalsUntilItsTimeOut) {
  auto hung = server({"--poll", "--hang", "cmd:x"}, "/server.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  shell.send("cmd x\n");
  ASSERT_TRUE(enbtest::waitForText(root_.pathOf("/server.log"), "REQUEST"));
  for (int i = 0; i < 10; ++i) {
    (void)kill(shell.pid(), SIGCHLD);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(shell.waitFor("request not completed by process")) << shell.all();
  EXPECT_EQ(shell.waitExit(), 1) << shell.all();
}

// The cursor stands on the character it is at, however the characters before it are shown: a
// control key as ^X, a byte that forms no character as \ooo (the C locale's high bytes).
TEST_F(ShellTest, TheCursorStandsOnItsCharacterAfterCharactersShownWide) {
  auto s = server({"show:x"}, "/server.log");
  const struct Case {
    const char* name;
    const char* locale;
    std::string typed;  // then Ctrl-B: the cursor on its last character
    std::string shown;
  } cases[] = {
      {"a high byte in the C locale", "C", "show \xe9x", "dp> show \\351x"},
      {"a control key quoted", "C.UTF-8", "show \x16\x07x", "dp> show ^Gx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty shell({DPSHELL}, "xterm", c.locale);
    ASSERT_TRUE(shell.setColumns(40));
    ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
    shell.send(c.typed);
    ASSERT_TRUE(shell.waitFor("x\x1b[J")) << shell.all();
    shell.send("\x02");
    ASSERT_TRUE(shell.waitFor("x\x1b[J")) << shell.all();
    shell.send("\x06");  // forward again: drawn once more, the cursor after the line
    ASSERT_TRUE(shell.waitFor("x\x1b[J")) << shell.all();
    shell.send("\x02");
    ASSERT_TRUE(shell.waitFor("x\x1b[J")) << shell.all();
    std::size_t row = 0, column = 0;
    const std::vector<std::string> rows = screenOf(shell.all(), 40, &row, &column);
    ASSERT_LT(row, rows.size());
    EXPECT_EQ(rows[row], c.shown);
    EXPECT_EQ(column, c.shown.size() - 1) << "the cursor on the x";
    shell.send("\rquit\r");
    EXPECT_EQ(shell.waitExit(), 0) << shell.all();
  }
}

// help lists each process the block counts once, under its own header, and no slot beyond.
TEST_F(ShellTest, HelpHasOneHeaderForEachProcessCounted) {
  auto first = server({"show:x"}, "/first.log");
  auto second = server({"echo:y"}, "/second.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  shell.send("help\n");
  ASSERT_TRUE(shell.waitFor("echo : y")) << shell.all();
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  const std::string& out = shell.all();
  std::size_t headers = 0;
  for (std::size_t at = out.find("(PID = 0x"); at != std::string::npos; at = out.find("(PID = 0x", at + 1)) ++headers;
  EXPECT_EQ(headers, 2u) << out;
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
}

// A terminal that goes away under the shell (its input a terminal that is not its controlling
// one, closed: the reads fail) ends the shell as the end of input does: the line it was on is
// left with a line end, so what comes next starts on a line of its own, and the status is 0.
TEST_F(ShellTest, AnInputTerminalThatGoesAwayEndsTheShellOnALineOfItsOwn) {
  auto s = server({"show:x"}, "/server.log");
  ShellOnAnInputTerminal shell;
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.readUntil("dp> ")) << shell.shown();
  ASSERT_TRUE(shell.type("show ab"));
  ASSERT_TRUE(shell.readUntil("show ab\x1b[J")) << shell.shown();
  const std::size_t drawn = shell.shown().size();
  shell.takeTerminalAway();
  const std::optional<int> status = shell.waitEnd(30s);
  ASSERT_TRUE(status.has_value()) << shell.shown();
  (void)shell.readUntil("\x01never");  // to the end of the output
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_NE(shell.shown().find("\r\n", drawn), std::string::npos)
      << "no line end after the line the shell was on:\n" << shell.shown();
}

// A control key quoted with Ctrl-V is inserted as itself in either kind of locale, DEL and the
// last one below the blank among them, without the bell.
TEST(LineEditorKeys, AQuotedControlKeyIsInsertedInEitherLocale) {
  for (const bool utf8 : {true, false}) {
    for (const char key : {'\x7f', '\x1f', '\x01'}) {
      SCOPED_TRACE(std::string(utf8 ? "UTF-8, key " : "one byte a character, key ") + std::to_string(key));
      dpshell::LineEditor editor(utf8, nullptr);
      editor.start(nullptr);
      for (unsigned char k : std::string("a\x16") + key + "b") editor.key(k);
      EXPECT_EQ(editor.line(), std::string("a") + key + "b");
      EXPECT_FALSE(editor.takeBell());
    }
  }
}

// The bell of the keys that find nothing to do: M-< without a history line, a second Tab that
// lists nothing, a Tab whose candidates share nothing more than the text typed; and none where
// they do something.
TEST(LineEditorKeys, TheBellRingsWhereAKeyFindsNothingToDoOnly) {
  const std::vector<std::string> empty, kept = {"show 1"};
  const auto candidates = [](const std::string& text) {
    std::vector<std::string> out;
    for (const char* n : {"show", "shout"}) {
      if (std::string(n).compare(0, text.size(), text) == 0) out.push_back(n);
    }
    return out;
  };
  const struct Case {
    const char* name;
    const std::vector<std::string>* history;
    std::string keys;
    bool bell;
    std::string line;
  } cases[] = {
      {"M-< without a history", nullptr, "ab\x1b<", true, "ab"},
      {"M-< in an empty history", &empty, "ab\x1b<", true, "ab"},
      {"M-< to the oldest line", &kept, "ab\x1b<", false, "show 1"},
      {"a second Tab listing nothing", &empty, "x\t\t", true, "x"},
      {"a second Tab listing candidates", &empty, "sho\t\t", false, "sho"},
      {"a Tab completing what the candidates share", &empty, "s\t", false, "sho"},
      {"a Tab with nothing more shared", &empty, "sho\t", true, "sho"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dpshell::LineEditor editor(true, candidates);
    editor.start(c.history);
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      if (i + 1 == c.keys.size()) (void)editor.takeBell();  // the last key's bell alone
      editor.key(static_cast<unsigned char>(c.keys[i]));
    }
    EXPECT_EQ(editor.takeBell(), c.bell);
    EXPECT_EQ(editor.line(), c.line);
  }
}

// The server's console texts follow each other in the area, each with its terminator: the write
// index is where the next one goes.
TEST_F(ChannelTest, EachConsoleTextEndsWhereTheNextBegins) {
  block_.appendConsole("first");
  EXPECT_EQ(block_.consoleWriteIndex(), 6u);
  block_.appendConsole("second");
  EXPECT_EQ(block_.consoleWriteIndex(), 13u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block_.at(dpshell::kConsoleTextOffset)), 13),
            std::string("first\0second\0", 13));
}

// A block by the name that is too small to be one ends the shell at its start, saying so.
TEST_F(ShellTest, ABlockTooSmallEndsTheShellAtItsStart) {
  ASSERT_NE(cvmx_bootmem_alloc_named(4096, 8, dpshell::kNormalBlock), nullptr);
  Pty shell({DPSHELL});
  EXPECT_TRUE(shell.waitFor("Failed to get cli shared memory")) << shell.all();
  EXPECT_EQ(shell.waitExit(), 255);
}

// A reply socket path longer than a socket's address holds (its terminator counted) is refused
// as too long, from exactly the length it no longer fits.
TEST_F(ShellTest, ASocketPathThatDoesNotFitIsRefusedAsTooLong) {
  ASSERT_NE(cvmx_bootmem_alloc_named(dpshell::kBlockSize, 8, dpshell::kNormalBlock), nullptr);
  const std::string root = root_.path();
  for (const std::size_t length : {std::size_t{108}, std::size_t{120}}) {
    SCOPED_TRACE(length);
    // The shell's root padded so that <root>/tmp/dpshell-<pid> is `length` characters long.
    const std::string script = "R='" + root + "'; n=$((" + std::to_string(length) +
                               " - ${#R} - 14 - ${#$})); p=$(printf '%*s' $n '' | tr ' ' p); r=\"$R/$p\"; "
                               "mkdir -p \"$r/etc\" && cp \"$R/etc/dpshell.conf\" \"$r/etc/\" && ENB_ROOT=\"$r\" exec \"$1\"";
    Pty shell({"/bin/sh", "-c", script, "sh", DPSHELL});  // the program as $1: its path may hold blanks
    const std::string pid = std::to_string(shell.pid());
    const std::string own = root + "/" + std::string(length - root.size() - 14 - pid.size(), 'p') + "/tmp/dpshell-" + pid;
    ASSERT_EQ(own.size(), length);
    EXPECT_TRUE(shell.waitFor("Error cli bind " + own + ": File name too long")) << shell.all();
    EXPECT_EQ(shell.waitExit(), 255) << shell.all();
  }
}

// formatline replaces every run of white space with one blank, a leading run too (a line it is
// given untrimmed).
TEST(ShellText, EveryRunOfWhiteSpaceBecomesOneBlank) {
  const struct {
    const char* in;
    const char* formatted;
    std::size_t first;
  } cases[] = {{"  show a", " show a", 0}, {"\tshow", " show", 0}, {"show  \t ", "show ", 4}};
  for (const auto& c : cases) {
    std::string copy = c.in;
    std::size_t first = 99;
    dpshell::formatline(copy.data(), &first);
    EXPECT_STREQ(copy.c_str(), c.formatted) << c.in;
    EXPECT_EQ(first, c.first) << c.in;
  }
}

// A semaphore wait that fails otherwise than by its time-out is named with its reason, and the
// request's failure ends the shell (status 1); in a broadcast it gives up on that process only.
TEST_F(ShellTest, ASemaphoreWaitThatFailsIsNamedWithItsReason) {
  auto s = server({"show:x"}, "/server.log");
  Pty shell(watchedShell({"DPSHELL_SEMWAIT_ERRNO=" + std::to_string(EINVAL)}));
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  shell.send("sprnt on\n");
  ASSERT_TRUE(shell.waitFor("sem_wait: " + std::string(std::strerror(EINVAL)))) << shell.all();
  ASSERT_TRUE(shell.waitFor("dp> ")) << "a broadcast goes on\n" << shell.all();
  shell.send("show x\n");
  ASSERT_TRUE(shell.waitFor("sem_wait: " + std::string(std::strerror(EINVAL)))) << shell.all();
  EXPECT_EQ(shell.waitExit(), 1) << shell.all();
  EXPECT_EQ(shell.all().find("request area busy"), std::string::npos) << shell.all();
}

// A reply wait whose read fails otherwise than by its time-out is named with its reason, and the
// request's failure ends the shell (status 1).
TEST_F(ShellTest, AReplyWaitThatFailsIsNamedWithItsReason) {
  auto s = server({"show:x"}, "/server.log");
  Pty shell(watchedShell({"DPSHELL_RECVMSG_ERRNO=" + std::to_string(ENOMEM)}));
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  shell.send("show x\n");
  ASSERT_TRUE(shell.waitFor("recvfrom: " + std::string(std::strerror(ENOMEM)))) << shell.all();
  EXPECT_EQ(shell.waitExit(), 1) << shell.all();
  EXPECT_EQ(shell.all().find("no reply from process"), std::string::npos) << shell.all();
}

// A character deleted (Delete, Ctrl-D, Backspace) is not killed: Ctrl-Y yanks back the text the
// last kill took, not the character.
TEST(LineEditorKeys, ADeletedCharacterLeavesTheKilledTextAsItWas) {
  const struct Case {
    const char* name;
    std::string deletion;  // typed with the cursor before the y of "xy"
  } cases[] = {{"Delete", "\x1b[3~"}, {"Ctrl-D", "\x04"}, {"Backspace after it", "\x06\x7f"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dpshell::LineEditor editor(true, nullptr);
    editor.start(nullptr);
    for (unsigned char k : "abc\x01\x0bxy\x02" + c.deletion + "\x19") editor.key(k);
    EXPECT_EQ(editor.line(), "xabc");
  }
}

// A write index beyond the console area (a damaged block) is read as the area's end: the text
// in the area is shown, and the read index the shell keeps stays within the area.
TEST_F(ChannelTest, AWriteIndexBeyondTheConsoleAreaIsReadAsItsEnd) {
  std::memcpy(block_.at(dpshell::kConsoleTextOffset), "abc", 4);
  for (const std::uint32_t damaged : {static_cast<std::uint32_t>(dpshell::kConsoleTextSize + 1), 100000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(damaged);
    octeon::storeBe32(block_.at(dpshell::kConsoleWriteOffset), damaged);
    char buf[256] = {};
    FILE* out = fmemopen(buf, sizeof buf, "w");
    EXPECT_LE(dpshell::consoleOut(block_, 0, out), dpshell::kConsoleTextSize);
    std::fclose(out);
    EXPECT_STREQ(buf, "abc");
  }
}

// A shell ended before it ever took the semaphore (at its first prompt) leaves it as it was:
// free once, not twice.
TEST_F(ShellTest, AShellEndedBeforeItsFirstRequestLeavesTheSemaphoreAsItWas) {
  auto s = server({"show:x"}, "/server.log");
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    Pty shell({DPSHELL});
    ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
    kill(shell.pid(), signal);
    EXPECT_EQ(shell.waitExit(), 128 + signal);
    EXPECT_EQ(semaphoreValue(), 1) << "the semaphore is free once, not twice";
  }
}

// A command's name is kept whole up to its field less one (the terminator), and cut there.
TEST_F(ChannelTest, ACommandNameIsKeptWholeUpToItsField) {
  const std::string fits(dpshell::kRecordNameSize - 1, 'n');
  ASSERT_TRUE(block_.addCommand(fits, "h", 5));
  ASSERT_TRUE(block_.addCommand(std::string(dpshell::kRecordNameSize + 8, 'm'), "h", 6));
  EXPECT_EQ(block_.commandName(0), fits);
  EXPECT_EQ(block_.commandName(1), std::string(dpshell::kRecordNameSize - 1, 'm'));
  EXPECT_EQ(dpshell::findCommand(block_, fits.c_str(), fits.size()), 5);
}

// A password as long as the buffer takes (31 characters) is checked whole; a line that begins
// with it and goes on is refused whole, not cut to the password it begins with.
TEST_F(ShellTest, APasswordLineLongerThanTheBufferIsRefusedThoughItBeginsWithThePassword) {
  auto normal = server({"show:x"}, "/server.log");
  const std::string password(31, 'p');
  ASSERT_TRUE(storePassword(password));
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}, {(password + "pp\n").c_str(),
                                                                                  "username or password invalid"}});
  converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}, {(password + "\n").c_str(),
                                                                                  "authentication successful"}});
  shell.send("quit\n");
  ASSERT_TRUE(shell.waitFor("dp> "));
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
}

// A standard descriptor closed at the start is no hole the shell's own files fill: without input
// the shell ends at once (it reads nothing of the arena or of its reply socket as commands,
// runs nothing, leaves no socket); without its output or its error it runs as before, with
// that descriptor on /dev/null, and names /dev/null as its console, not its own socket.
TEST_F(ShellTest, AStandardDescriptorClosedAtTheStartIsOpenedOnNothing) {
  auto s = server({"show:x"}, "/server.log");
  {
    SCOPED_TRACE("input closed");
    const std::set<std::string> socketsBefore = folderEntries(root_.pathOf("/tmp"));
    const PlainRun run = shellEnded(startShellOn(-1, root_, {STDIN_FILENO}), root_);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("Unknown command"), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '>'), 1) << "one prompt, then the end\n" << run.out;
    EXPECT_EQ(serverLog("/server.log").find("REQUEST"), std::string::npos) << serverLog("/server.log");
    EXPECT_EQ(folderEntries(root_.pathOf("/tmp")), socketsBefore) << "a socket was left";
  }
  for (const int closed : {STDOUT_FILENO, STDERR_FILENO}) {
    SCOPED_TRACE(closed);
    (void)root_.remove("/server.log");
    auto named = server({"show:x"}, "/server.log");
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    const std::string line = "show closed " + std::to_string(closed) + "\n";
    ASSERT_EQ(write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    const pid_t pid = startShellOn(in[0], root_, {in[1], closed});
    EXPECT_TRUE(enbtest::waitForText(root_.pathOf("/server.log"), "REQUEST line=show closed")) << serverLog("/server.log");
    char target[256] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(closed);
    EXPECT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << link;
    EXPECT_STREQ(target, "/dev/null");
    EXPECT_EQ(dpshell::findBlock("cli_mem").consolePath(), closed == STDOUT_FILENO ? "/dev/null" : root_.pathOf("/shell.out"));
    close(in[1]);
    const PlainRun run = shellEnded(pid, root_);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.empty(), closed == STDOUT_FILENO) << run.out;
  }
}

// A console whose path cannot be read (a system without /proc) ends the start with the reason,
// a line that says so and status 255, before the first prompt; the socket bound for the replies
// is not left behind.
TEST_F(ShellTest, AConsoleThatCannotBeNamedEndsTheStartAndLeavesNoSocket) {
  auto s = server({"show:x"}, "/server.log");
  const std::set<std::string> socketsBefore = folderEntries(root_.pathOf("/tmp"));
  Pty shell(watchedShell({"DPSHELL_READLINK_ERRNO=" + std::to_string(ENOENT)}));
  EXPECT_TRUE(shell.waitFor("readlink: " + std::string(std::strerror(ENOENT)))) << shell.all();
  EXPECT_TRUE(shell.waitFor("Couldn't open console device\r\n")) << shell.all();
  EXPECT_EQ(shell.waitExit(), 255) << shell.all();
  EXPECT_EQ(shell.all().find("dp> "), std::string::npos) << shell.all();
  EXPECT_EQ(shell.all().find("Console dev"), std::string::npos) << shell.all();
  EXPECT_EQ(folderEntries(root_.pathOf("/tmp")), socketsBefore) << "a socket was left";
}

// The settings file over the defaults, key by key: a value the shell cannot use (an empty
// word or name, a wait under 1 ms, a pause under 0, a semaphore name that is not "/" and more)
// leaves the default or is raised to the least; the last line of a key counts; a line without
// "=" or with an unknown key changes nothing.
TEST(ShellSettings, EachKeyOverItsDefaultAndOnlyAValueTheShellCanUse) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.ok());
  const struct {
    const char* file;  // nullptr: no settings file
    const char* modeWord;
    const char* user;
    int waitMs;
    int backoffMs;
    const char* semaphore;
  } cases[] = {
      {nullptr, "zitnfQywmMasid", "root", 10000, 1000, "/dpshell_sem"},
      {"", "zitnfQywmMasid", "root", 10000, 1000, "/dpshell_sem"},
      {"mode_word=open up\nuser=admin\nwait_ms=250\nbackoff_ms=7\nsemaphore=/s\n", "open up", "admin", 250, 7, "/s"},
      {"mode_word=\nuser=\nwait_ms=0\nbackoff_ms=-3\nsemaphore=/\n", "zitnfQywmMasid", "root", 1, 0, "/dpshell_sem"},
      {"wait_ms=1\nbackoff_ms=0\nsemaphore=s\n", "zitnfQywmMasid", "root", 1, 0, "/dpshell_sem"},
      {"wait_ms=2\nbackoff_ms=1\nsemaphore=x/y\n", "zitnfQywmMasid", "root", 2, 1, "/dpshell_sem"},
      {"wait_ms=-20\nwait_ms=5\nuser=one\nuser=two\nmode_word=a=b\n", "a=b", "two", 5, 1000, "/dpshell_sem"},
      {"wait_ms=5\nwait_ms=\n", "zitnfQywmMasid", "root", 1, 1000, "/dpshell_sem"},
      {"user admin\n=x\nuser =admin\nsemaphores=/t\nwait=3\n", "zitnfQywmMasid", "root", 10000, 1000, "/dpshell_sem"},
      {"user\nmode_word\nwait_ms\nbackoff_ms\n/semaphore\n", "zitnfQywmMasid", "root", 10000, 1000, "/dpshell_sem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file != nullptr ? c.file : "no file");
    (void)root.remove("/etc/dpshell.conf");
    if (c.file != nullptr) {
      ASSERT_TRUE(root.writeFile("/etc/dpshell.conf", c.file));
    }
    const dpshell::Settings settings = dpshell::loadSettings();
    EXPECT_EQ(settings.modeWord, c.modeWord);
    EXPECT_EQ(settings.user, c.user);
    EXPECT_EQ(settings.waitMs, c.waitMs);
    EXPECT_EQ(settings.backoffMs, c.backoffMs);
    EXPECT_EQ(settings.semaphore, c.semaphore);
  }
}

// The password is checked against the first line of a regular file that root owns and no one
// else can read; the hash must match whole (not a hash cut short, nor one with more after it).
TEST(ShellLogin, OnlyTheWholeHashOfARootOnlyFileOpensConfigurationMode) {
  enbtest::TempRoot root;
  ASSERT_TRUE(root.ok());
  crypt_data data{};
  const char* computed = crypt_r("secret", "$6$testsalt$", &data);
  ASSERT_NE(computed, nullptr);
  const std::string hash = computed;
  const std::string file = root.pathOf("/etc/dpshell.passwd");
  ASSERT_TRUE(root.writeFile("/etc/good", hash + "\n", 0600));
  const struct {
    const char* name;
    std::function<bool()> make;  // writes the password file
    bool secretOpens;
  } cases[] = {
      {"the hash and a line feed", [&] { return root.writeFile("/etc/dpshell.passwd", hash + "\n", 0600); }, true},
      {"the hash and CR LF", [&] { return root.writeFile("/etc/dpshell.passwd", hash + "\r\n", 0600); }, true},
      {"the hash alone", [&] { return root.writeFile("/etc/dpshell.passwd", hash, 0600); }, true},
      {"readable by root only", [&] { return root.writeFile("/etc/dpshell.passwd", hash + "\n", 0400); }, true},
      {"the hash, then a long line",
       [&] { return root.writeFile("/etc/dpshell.passwd", hash + "\n" + std::string(600, 'j') + "\n", 0600); }, true},
      {"an empty file", [&] { return root.writeFile("/etc/dpshell.passwd", "", 0600); }, false},
      {"the hash cut by a character",
       [&] { return root.writeFile("/etc/dpshell.passwd", hash.substr(0, hash.size() - 1) + "\n", 0600); }, false},
      {"the hash and a character more", [&] { return root.writeFile("/etc/dpshell.passwd", hash + "x\n", 0600); }, false},
      {"no hash", [&] { return root.writeFile("/etc/dpshell.passwd", "secret\n", 0600); }, false},
      {"no file", [] { return true; }, false},
      {"a link to a good file", [&] { return symlink(root.pathOf("/etc/good").c_str(), file.c_str()) == 0; }, false},
      {"a folder", [&] { return mkdir(file.c_str(), 0700) == 0; }, false},
      {"a file root does not own",
       [&] { return root.writeFile("/etc/dpshell.passwd", hash + "\n", 0600) && chown(file.c_str(), 1, 1) == 0; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)unlink(file.c_str());
    (void)rmdir(file.c_str());
    ASSERT_TRUE(c.make());
    EXPECT_EQ(dpshell::passwordMatches("secret"), c.secretOpens);
    for (const char* other : {"", "secre", "secret!", "Secret", "wrong"}) {
      EXPECT_FALSE(dpshell::passwordMatches(other)) << other;
    }
  }
  (void)unlink(file.c_str());
}

int gStopsSeen = 0;
void countStop(int) { ++gStopsSeen; }

// The password prompt on a terminal: one line read without the terminal's echo, each printable
// character shown as the echo character when one is asked (control characters not), DEL taking
// out the character before it; a line of the buffer's size or more is refused whole (-1, the
// buffer wiped). Ctrl-Z and the stops of a job in the background are ignored from before the
// echo goes off until after it is on again, and given back as they were, as is the terminal.
TEST(ShellLogin, ThePasswordPromptReadsOneLineAndGivesTheTerminalBack) {
  const struct {
    std::string keys;
    int size;
    char echo;
    int length;
    std::string password;
    std::string shown;
  } cases[] = {
      {"ab\x7f" "cd\n", 32, '*', 3, "acd", "pw:** **\n"},
      {"secret\r", 32, 0, 6, "secret", "pw:\n"},
      {"a\x01" "b\n", 32, '*', 3, "a\x01" "b", "pw:**\n"},
      {"\x7f" "ab\n", 32, '*', 2, "ab", "pw:**\n"},
      {"\n", 32, '*', 0, "", "pw:\n"},
      {"1234567\n", 8, '*', 7, "1234567", "pw:*******\n"},
      {"12345678\n", 8, '*', -1, "", "pw:*******\n"},
      {"123456789\x7f\n", 8, 0, -1, "", "pw:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shownKeys(c.keys));
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_NE(before.c_lflag & ECHO, 0u);
    struct sigaction stop {}, savedStop {}, readBefore {}, writeBefore {};
    stop.sa_handler = countStop;
    sigemptyset(&stop.sa_mask);
    ASSERT_EQ(sigaction(SIGTSTP, &stop, &savedStop), 0);
    ASSERT_EQ(sigaction(SIGTTIN, nullptr, &readBefore), 0);
    ASSERT_EQ(sigaction(SIGTTOU, nullptr, &writeBefore), 0);
    // The keys once the prompt has turned the echo off (keys typed before are flushed).
    bool stopIgnoredWhileAsked = false;
    std::thread typist([master, &c, &stopIgnoredWhileAsked] {
      termios now{};
      while (tcgetattr(master, &now) == 0 && (now.c_lflag & ECHO) != 0) std::this_thread::sleep_for(1ms);
      struct sigaction whileAsked {};
      stopIgnoredWhileAsked = sigaction(SIGTSTP, nullptr, &whileAsked) == 0 && whileAsked.sa_handler == SIG_IGN;
      (void)write(master, c.keys.data(), c.keys.size());
    });
    std::FILE* in = fdopen(dup(slave), "r");
    ASSERT_NE(in, nullptr);
    std::vector<char> buffer(static_cast<std::size_t>(c.size) + 1, 'x');
    testing::internal::CaptureStdout();
    errno = EINTR;  // left by a wait a signal cut before the prompt: none of the prompt's reads failed
    gTerminalChanges.clear();
    gWatchTerminalChanges = true;
    const int n = dpshell::getpasswd(buffer.data(), c.size, c.echo, in, "pw:");
    gWatchTerminalChanges = false;
    const std::string shown = testing::internal::GetCapturedStdout();
    typist.join();
    EXPECT_TRUE(stopIgnoredWhileAsked) << "Ctrl-Z would stop the shell at the prompt";
    ASSERT_EQ(gTerminalChanges.size(), 2u) << "the echo turned off and on again";
    for (const TerminalChange& change : gTerminalChanges) {
      SCOPED_TRACE(change.echo ? "the echo turned on again" : "the echo turned off");
      EXPECT_TRUE(change.stopIgnored) << "Ctrl-Z would stop the shell with the echo off";
      EXPECT_TRUE(change.backgroundReadIgnored) << "a read in the background would stop it so";
      EXPECT_TRUE(change.backgroundWriteIgnored) << "a change of the terminal in the background would stop it so";
    }
    EXPECT_FALSE(gTerminalChanges[0].echo);
    EXPECT_TRUE(gTerminalChanges[1].echo);
    EXPECT_EQ(n, c.length);
    EXPECT_EQ(std::string(buffer.data()), c.password);
    if (n < 0) {
      EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + c.size, '\0'), c.size) << "the buffer is wiped";
    }
    EXPECT_EQ(shown, c.shown);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGTSTP, &savedStop, &now), 0);
    EXPECT_EQ(now.sa_handler, &countStop) << "the handling of Ctrl-Z was not given back";
    ASSERT_EQ(sigaction(SIGTTIN, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, readBefore.sa_handler) << "the handling of a background read was not given back";
    ASSERT_EQ(sigaction(SIGTTOU, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, writeBefore.sa_handler) << "the handling of a background change was not given back";
    std::fclose(in);
    close(slave);
    close(master);
  }
  // Without a buffer, a size or an input, or with an input that is no terminal: -1, and no prompt.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  std::FILE* piped = fdopen(pipeEnds[0], "r");
  ASSERT_NE(piped, nullptr);
  char buffer[8] = {};
  testing::internal::CaptureStdout();
  EXPECT_EQ(dpshell::getpasswd(nullptr, 8, 0, stdin, "pw:"), -1);
  EXPECT_EQ(dpshell::getpasswd(buffer, 0, 0, stdin, "pw:"), -1);
  EXPECT_EQ(dpshell::getpasswd(buffer, 8, 0, nullptr, "pw:"), -1);
  EXPECT_EQ(dpshell::getpasswd(buffer, 8, 0, piped, "pw:"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::fclose(piped);
  close(pipeEnds[1]);
}

// A shell in the background of its terminal at the password prompt changes nothing of the
// terminal (the foreground job's) and reads no password there: -1 at once, and no stop.
TEST(ShellLogin, APasswordPromptInTheBackgroundLeavesTheTerminalAlone) {
  int master = -1;
  const pid_t leader = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(leader, 0);
  if (leader == 0) {
    // The terminal's session leader stays in the foreground; its child in a process group of
    // its own is in the background.
    const pid_t background = fork();
    if (background == 0) {
      (void)setpgid(0, 0);
      char buffer[8] = {};
      const int n = dpshell::getpasswd(buffer, sizeof buffer, 0, stdin, "");
      termios now{};
      _exit(n == -1 && tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & ECHO) != 0 ? 0 : 1);
    }
    int status = 0;
    (void)waitpid(background, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      kill(background, SIGKILL);
      _exit(3);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
  }
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  pid_t done = 0;
  while ((done = waitpid(leader, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    char drained[256];
    (void)read(master, drained, sizeof drained);  // the leader never waits to write
    usleep(10000);
  }
  if (done == 0) {
    kill(leader, SIGKILL);
    waitpid(leader, &status, 0);
  }
  close(master);
  ASSERT_EQ(done, leader) << "the prompt waited in the background";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 3) << "the prompt stopped the shell in the background";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the prompt read or changed the terminal of the foreground job";
}

// A shell starts out of configuration mode whatever the block says (a shell before it may have
// been killed in it), names its console on a line of its own and in the block, over whatever
// longer path was there, before any request.
TEST_F(ShellTest, AStartTakesTheBlockOutOfConfigurationModeAndNamesItsConsole) {
  auto s = server({"show:x"}, "/server.log");
  dpshell::CliBlock normal = dpshell::findBlock("cli_mem");
  normal.setConfigFlag(1);
  std::memset(normal.at(dpshell::kConsolePathOffset), 'x', dpshell::kConsolePathSize);
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("Console dev: ")) << shell.all();
  ASSERT_TRUE(shell.waitFor("\r\n")) << shell.all();
  const std::string console = shell.last().substr(0, shell.last().size() - 2);
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  EXPECT_EQ(console.rfind("/dev/", 0), 0u) << console;
  EXPECT_EQ(normal.consolePath(), console);
  EXPECT_EQ(normal.configFlag(), 0);
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
}

// The console text of a polling server is shown by the shell that asked for it: a shell shows
// none of what an earlier shell's requests left in the area.
TEST_F(ShellTest, AShellShowsOnlyTheConsoleTextOfItsOwnRequests) {
  auto polled = server({"--poll", "pstat:polled"}, "/p.log");
  {
    Pty first({DPSHELL});
    ASSERT_TRUE(first.waitFor("dp> ")) << first.all();
    converse(first, {{"pstat one\n", "ran pstat one"}, {"", "dp> "}, {"pstat two\n", "ran pstat two"}, {"", "dp> "}});
    EXPECT_EQ(first.all().find("ran pstat one", first.all().find("ran pstat one") + 1), std::string::npos) << first.all();
    first.send("quit\n");
    EXPECT_EQ(first.waitExit(), 0);
  }
  Pty second({DPSHELL});
  ASSERT_TRUE(second.waitFor("dp> ")) << second.all();
  converse(second, {{"pstat three\n", "ran pstat three"}, {"", "dp> "}});
  EXPECT_EQ(second.all().find("ran pstat one"), std::string::npos) << second.all();
  EXPECT_EQ(second.all().find("ran pstat two"), std::string::npos) << second.all();
  second.send("quit\n");
  EXPECT_EQ(second.waitExit(), 0);
}

// A request semaphore that cannot be made (its name too long for the system) ends the start with
// a line that says so and status 255, before a socket is bound.
TEST_F(ShellTest, ASemaphoreThatCannotBeMadeEndsTheStart) {
  auto s = server({"show:x"}, "/server.log");
  ASSERT_TRUE(root_.writeFile("/etc/dpshell.conf", "wait_ms=1500\nsemaphore=/" + std::string(300, 's') + "\n"));
  const std::set<std::string> socketsBefore = folderEntries(root_.pathOf("/tmp"));
  Pty shell({DPSHELL});
  EXPECT_TRUE(shell.waitFor("Failed to create shared semaphore dpshell_sem\r\n")) << shell.all();
  EXPECT_EQ(shell.waitExit(), 255) << shell.all();
  EXPECT_EQ(shell.all().find("dp> "), std::string::npos) << shell.all();
  EXPECT_EQ(folderEntries(root_.pathOf("/tmp")), socketsBefore) << "a socket was left";
}

// A socket left at the shell's path (by a shell of the same process id that was killed) is
// replaced: the shell binds its own there and serves as usual.
TEST_F(ShellTest, AStaleSocketAtTheShellsPathIsReplaced) {
  auto s = server({"show:x"}, "/server.log");
  const std::string folder = root_.pathOf("/tmp");
  Pty shell({DPSHELL}, "vt100", nullptr, [&folder] {
    const std::string path = folder + "/dpshell-" + std::to_string(getpid());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(126);
    close(fd);  // its file stays behind
  });
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  converse(shell, {{"show again\n", "ran show again"}, {"", "dp> "}});
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
  EXPECT_FALSE(root_.exists("/tmp/dpshell-" + std::to_string(shell.pid())));
}

// A blank line runs nothing and is not kept; nor is a line whose history event is not found
// (it is named on its own line, and not run as typed).
TEST_F(ShellTest, BlankLinesAndLinesWithAMissingEventRunNothingAndAreNotKept) {
  auto s = server({"show:x"}, "/server.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  for (const char* blank : {"\n", "   \t \n"}) {
    shell.send(blank);
    ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  }
  converse(shell, {{"!nosuch\n", "!nosuch: Event not found\r\n"}, {"", "dp> "}});
  converse(shell, {{"show kept\n", "ran show kept"}, {"", "dp> "}, {"!\n", "dp> "}});
  EXPECT_NE(shell.last().find("\n[01] : show kept\r\n[02] : !\r\n"), std::string::npos) << shell.last();
  EXPECT_EQ(shell.last().find("[03]"), std::string::npos) << shell.last();
  EXPECT_EQ(shell.all().find("Unknown command"), std::string::npos) << shell.all();
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
  EXPECT_EQ(requestLengths(serverLog("/server.log")), (std::vector<std::size_t>{9, 9})) << serverLog("/server.log");
}

// Help in configuration mode lists the mode's commands, each line set in by a blank and ending
// in one; in the normal mode the lines are as registered.
TEST_F(ShellTest, HelpInConfigurationModeSetsItsCommandsIn) {
  auto normal = server({"show:x"}, "/server.log");
  auto config = server({"--config", "cfgshow:config only"}, "/config.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  converse(shell, {{"help\n", "dp> "}});
  EXPECT_NE(shell.last().find("\nshow : x\r\n"), std::string::npos) << shell.last();
  EXPECT_EQ(shell.last().find("cfgshow"), std::string::npos) << shell.last();
  converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}, {"secret\n", "cfg> "}, {"help\n", "cfg> "}});
  EXPECT_NE(shell.last().find("\n cfgshow : config only \r\n"), std::string::npos) << shell.last();
  EXPECT_NE(shell.last().find("\nhelp : help for all commands\r\n"), std::string::npos) << shell.last();
  EXPECT_EQ(shell.last().find("show : x"), std::string::npos) << shell.last();
  converse(shell, {{"quit\n", "dp> "}});
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
}

// The completion candidates of a text: the names it starts, a whole name among them, none for a
// text longer than every name.
TEST_F(ChannelTest, CompletionOffersEachNameTheTextStartsAWholeNameToo) {
  ASSERT_TRUE(block_.addCommand("show", "x", 5));
  ASSERT_TRUE(block_.addCommand("showall", "y", 5));
  ASSERT_TRUE(block_.addCommand("sh", "z", 6));
  const struct {
    const char* text;
    std::vector<std::string> candidates;
  } cases[] = {
      {"", {"show", "showall", "sh", "help", "sprnt", "!", "quit", "exit"}},
      {"sh", {"show", "showall", "sh"}},
      {"show", {"show", "showall"}},
      {"showall", {"showall"}},
      {"showallx", {}},
      {"s", {"show", "showall", "sh", "sprnt"}},
      {"exit", {"exit"}},
      {"exits", {}},
      {"!", {"!"}},
  };
  for (const auto& c : cases) EXPECT_EQ(dpshell::completionCandidates(block_, c.text), c.candidates) << c.text;
}

// The edges of the keys: the bytes an escape sequence takes as parameters (0x20 to 0x3F) and
// as its end (0x40 to 0x7E; DEL is a key of its own), its 16 bytes, the other terminals' Home
// and End, Delete at the end, a second escape, quoted characters, Ctrl-H, a completion that
// adds nothing, and keys that recall without a history.
TEST(LineEditorKeys, TheEdgesOfEachKey) {
  const std::vector<std::string> history = {"show 1", "echo two"};
  const struct {
    const char* name;
    bool utf8;
    bool withHistory;
    std::string keys;
    std::string line;
    bool bell;
  } cases[] = {
      {"a blank as a parameter", true, true, "ab\x1b[ Dc", "acb", false},
      {"a question mark as a parameter", true, true, "ab\x1b[?Dc", "acb", false},
      {"an at sign ends a sequence", true, true, "a\x1b[@b", "ab", true},
      {"DEL cuts a sequence and takes the character before", true, true, "ab\x1b[\x7f", "a", true},
      {"15 bytes of parameters", true, true, "ab\x1b[" + std::string(15, '1') + "Dc", "acb", false},
      {"16 bytes of parameters", true, true, "ab\x1b[" + std::string(16, '1') + "Dc", "abDc", true},
      {"Home and End of a third kind", true, true, "ab\x1b[7~X\x1b[8~Y", "XabY", false},
      {"End as its own sequence", true, true, "ab\x01\x1b[FZ", "abZ", false},
      {"Delete at the end of the line", true, true, "ab\x1b[3~", "ab", true},
      {"Delete with another number", true, true, "ab\x01\x1b[5~", "ab", true},
      {"a second escape rings and starts the next", true, true, "a\x1b\x1b" "bX", "Xa", true},
      {"Ctrl-H takes the character before", true, true, "ab\x08", "a", false},
      {"Ctrl-H at the start", true, true, "\x08", "", true},
      {"a quoted letter in UTF-8", true, true, "a\x16" "b", "ab", false},
      {"a quoted character in UTF-8", true, true, "\x16\xc3\xa9", "\xc3\xa9", false},
      {"a quoted byte where a character is one byte", false, true, "\x16\xc3", "\xc3", false},
      {"a quoted DEL", false, true, "a\x16\x7f", "a\x7f", false},
      {"a completion that adds nothing", true, true, "sho\t", "sho", true},
      {"the previous line without a history", true, false, "ab\x10", "ab", true},
      {"the next line without a history", true, false, "ab\x0e", "ab", true},
      {"the oldest line without a history", true, false, "ab\x1b<", "ab", true},
      {"back to the line being typed without a history", true, false, "ab\x1b>", "ab", false},
      {"moves at the ends ring nothing", true, true, "\x02\x06" "ab\x06\x01\x02", "ab", false},
      {"a word move over characters of two bytes", true, true, "x \xc3\xa9\xc3\xa9\x1b" "bY", "x Y\xc3\xa9\xc3\xa9", false},
      {"the first and last printable characters", true, true, " ~", " ~", false},
      {"the lowest and highest bytes where a character is one byte", false, true, "\x80\xff", "\x80\xff", false},
      {"a kill of nothing keeps the kill before", true, true, "ab\x17\x0b\x19", "ab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Typed typed = typeKeys(c.utf8, c.withHistory ? &history : nullptr, c.keys);
    EXPECT_EQ(typed.line, c.line);
    EXPECT_EQ(typed.bell, c.bell);
  }
  // A history line longer than a line holds is recalled cut to the bound.
  const std::vector<std::string> longer = {std::string(300, 'h')};
  dpshell::LineEditor editor(true, keyTableNames);
  editor.start(&longer);
  editor.key(0x10);
  EXPECT_EQ(editor.line(), std::string(dpshell::kMaxLine, 'h'));
  EXPECT_EQ(editor.cursor(), dpshell::kMaxLine);
}

// The pause after a failed login is the back-off for the first failure, doubled for each further
// one, and the back-off again after a good login: the pauses the shell asks for, read through the
// preloaded watch (not timed).
TEST_F(ShellTest, EachFailedLoginPausesTwiceTheOneBefore) {
  auto normal = server({"show:x"}, "/server.log");
  ASSERT_TRUE(root_.writeFile("/etc/dpshell.conf", "wait_ms=1500\nbackoff_ms=10\nsemaphore=" + semaphore_ + "\n"));
  const std::string log = root_.pathOf("/sleep.log");
  Pty shell(watchedShell({"DPSHELL_SLEEP_LOG=" + log}));
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  const auto login = [&shell](const char* password, const char* answer) {
    converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}, {password, answer}});
  };
  for (int i = 0; i < 3; ++i) login("wrong\n", "username or password invalid");
  login("secret\n", "authentication successful");
  converse(shell, {{"", "(config)> "}, {"quit\n", "dp> "}});
  login("wrong\n", "username or password invalid");
  converse(shell, {{"", "dp> "}});
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
  std::ifstream in(log);
  std::vector<long> pauses;
  for (long ms = 0; in >> ms;) pauses.push_back(ms);
  EXPECT_EQ(pauses, (std::vector<long>{10, 20, 40, 10}));
}

// The read end of a pipe that holds `lines` and is closed behind them (-1 when it cannot be made).
int pipedLines(const std::string& lines) {
  int in[2];
  if (pipe(in) != 0) return -1;
  const bool written = write(in[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  close(in[1]);
  if (written) return in[0];
  close(in[0]);
  return -1;
}

// A server of this test's process that writes each request's output into the console the
// request names, whatever file it is (the test server writes to terminals only): "ran <line>".
// Given `falseReplies`, it answers each request with datagrams of those lengths alone, and
// neither runs it nor marks it done.
class FileConsoleServer {
 public:
  explicit FileConsoleServer(const enbtest::TempRoot& root, std::vector<std::size_t> falseReplies = {})
      : falseReplies_(std::move(falseReplies)) {
    block_ = dpshell::findBlock(dpshell::kNormalBlock);
    if (!block_.valid()) {
      block_ = dpshell::CliBlock(static_cast<unsigned char*>(
          cvmx_bootmem_alloc_named(dpshell::kBlockSize, 8, dpshell::kNormalBlock)));
    }
    const std::string path = root.pathOf("/tmp/cli-" + std::to_string(getpid()));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ok_ = block_.valid() && fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    path_ = path;
    if (ok_) serving_ = std::thread([this] { serve(); });
  }
  ~FileConsoleServer() {
    stop_ = true;
    if (serving_.joinable()) serving_.join();
    if (fd_ >= 0) close(fd_);
    (void)unlink(path_.c_str());
  }
  bool ok() const { return ok_; }
  dpshell::CliBlock& block() { return block_; }
  // The word of the last request's datagram (big-endian on the wire).
  std::uint32_t lastWord() const { return lastWord_; }
  // The whole length of the last datagram, however much of it was read.
  ssize_t lastLength() const { return lastLength_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      unsigned char word[4];
      sockaddr_un from{};
      socklen_t fromLength = sizeof from;
      const ssize_t length = recvfrom(fd_, word, sizeof word, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (length < 0) continue;
      lastLength_ = length;
      if (length != 4) continue;
      lastWord_ = octeon::loadBe32(word);
      if (!falseReplies_.empty()) {
        const std::vector<unsigned char> bytes(4096, 0);
        for (std::size_t n : falseReplies_) {
          (void)sendto(fd_, bytes.data(), n, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
        continue;
      }
      const std::string text = "ran " + block_.requestLine() + "\n";
      const int console = open(block_.consolePath().c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
      if (console >= 0) {
        (void)!write(console, text.data(), text.size());
        close(console);
      }
      block_.setTarget(0);
      block_.setRequestWord(dpshell::kRequestDone);
      (void)sendto(fd_, word, sizeof word, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }
  dpshell::CliBlock block_;
  const std::vector<std::size_t> falseReplies_;
  int fd_ = -1;
  bool ok_ = false;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint32_t> lastWord_{0};
  std::atomic<ssize_t> lastLength_{-1};
  std::thread serving_;
};

// What the shell printed before a request is out before the server writes into the console: in a
// broadcast whose first process is skipped (its area busy) the line saying so comes before the
// next process's output, on a console that is a file as on a terminal.
TEST_F(ShellTest, TheShellsOwnLinesComeBeforeTheOutputOfTheRequestAfterThem) {
  FileConsoleServer server(root_);
  ASSERT_TRUE(server.ok());
  server.block().addProcess(getpid());
  server.block().addProcess(getpid());
  const int in = pipedLines("sprnt on\n");
  ASSERT_GE(in, 0);
  const std::vector<std::string> shell =
      watchedShell({"DPSHELL_SEMWAIT_ERRNO=" + std::to_string(ETIMEDOUT), "DPSHELL_SEMWAIT_FAILURES=1"});
  const PlainRun run = shellEnded(startShellOn(in, root_, {}, shell), root_);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::size_t busy = run.out.find("sem_wait: request area busy for 1500 ms");
  const std::size_t ran = run.out.find("ran sprnt on\n");
  ASSERT_NE(busy, std::string::npos) << run.out;
  ASSERT_NE(ran, std::string::npos) << run.out;
  EXPECT_LT(busy, ran) << run.out;
  EXPECT_EQ(server.lastLength(), 4) << "the datagram is one word";
  EXPECT_EQ(server.lastWord(), static_cast<std::uint32_t>(getpid())) << "the datagram names the process it goes to";
}

// The reply is one 4-byte datagram: the target's own datagrams of another length (empty, short,
// or longer and so cut to the word read) are dropped, and the wait goes on to its time-out.
TEST_F(ShellTest, TheTargetsDatagramsOfAnotherLengthAreNoReply) {
  FileConsoleServer server(root_, {0, 3, 5, 8, 4096});
  ASSERT_TRUE(server.ok());
  server.block().addProcess(getpid());
  const int in = pipedLines("sprnt on\n");
  ASSERT_GE(in, 0);
  const PlainRun run = shellOn(in, root_);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("recvfrom: no reply from process " + std::to_string(getpid()) + " within 1500 ms"),
            std::string::npos)
      << run.out << run.err;
  EXPECT_EQ(run.out.find("request not completed"), std::string::npos) << run.out;
  EXPECT_EQ(server.lastLength(), 4) << "the trigger was taken";
}

// A line is drawn as the locale's characters: in UTF-8 a character of several bytes as itself, in
// the columns it takes (the cursor placed after it by its columns, not its bytes); where a character is
// one byte, a byte above 0x7f as \ooo; a quoted control key as ^X, in either locale.
TEST_F(ShellTest, ATypedLineIsDrawnInTheLocalesCharacters) {
  auto s = server({"show:x"}, "/server.log");
  const struct {
    const char* locale;
    std::string typed;
    std::string drawn;  // the line as drawn, then the move to the cursor's column after it
  } cases[] = {
      {"C.UTF-8", "show \xc3\xa9\xe2\x82\xacx", "show \xc3\xa9\xe2\x82\xacx\x1b[J\r\x1b[12C"},
      {"C", "show \xc3\xa9x", "show \\303\\251x\x1b[J\r\x1b[18C"},
      {"C.UTF-8", "show \x16\x7fx", "show ^?x\x1b[J\r\x1b[12C"},
      {"C.UTF-8", "show e\xcc\x81x", "show e\xcc\x81x\x1b[J\r\x1b[11C"},  // a combining accent takes no column
      {"C.UTF-8", "show \xe4\xb8\xadx", "show \xe4\xb8\xadx\x1b[J\r\x1b[12C"},  // a wide character takes two
      {"C", "show \x16\x01x", "show ^Ax\x1b[J\r\x1b[12C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + shownKeys(c.typed));
    Pty shell({DPSHELL}, "xterm", c.locale);
    ASSERT_TRUE(shell.setColumns(80));
    ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
    shell.send(c.typed);
    EXPECT_TRUE(shell.waitFor(c.drawn)) << shownKeys(shell.all());
    shell.send("\x03quit\r");
    EXPECT_EQ(shell.waitExit(), 0) << shell.all();
  }
}

// Two shells at once over a polling server and a socket server: each shows the console text of
// its own requests only, not what the other's requests left in the area meanwhile.
TEST_F(ShellTest, ShellsAtOnceShowOnlyTheConsoleTextOfTheirOwnRequests) {
  auto polled = server({"--poll", "pstat:polled"}, "/p.log");
  auto socket = server({"show:x"}, "/s.log");
  Pty first({DPSHELL});
  Pty second({DPSHELL});
  ASSERT_TRUE(first.waitFor("dp> ") && second.waitFor("dp> ")) << first.all() << second.all();
  converse(first, {{"pstat one\n", "ran pstat one"}, {"", "dp> "}});
  converse(second, {{"show two\n", "ran show two"}, {"", "dp> "}, {"pstat three\n", "ran pstat three"}, {"", "dp> "}});
  converse(first, {{"pstat four\n", "ran pstat four"}, {"", "dp> "}});
  EXPECT_EQ(second.all().find("ran pstat one"), std::string::npos) << second.all();
  EXPECT_EQ(first.all().find("ran pstat three"), std::string::npos) << first.all();
  for (Pty* shell : {&first, &second}) {
    shell->send("quit\n");
    EXPECT_EQ(shell->waitExit(), 0) << shell->all();
  }
}

// The block's bounds: a block smaller than the channel's is none; the counts read as stored
// within 0 and their maximum (a damaged count neither negative nor past the records); a process
// or command beyond the maximum is refused and the count stays.
TEST_F(ChannelTest, TheBlocksCountsAndSizeStayWithinTheirBounds) {
  ASSERT_NE(cvmx_bootmem_alloc_named(dpshell::kBlockSize - 8, 8, "short"), nullptr);
  ASSERT_NE(cvmx_bootmem_alloc_named(dpshell::kBlockSize, 8, "exact"), nullptr);
  EXPECT_FALSE(dpshell::findBlock("short").valid());
  EXPECT_TRUE(dpshell::findBlock("exact").valid());
  EXPECT_FALSE(dpshell::findBlock("absent").valid());
  const struct {
    std::uint32_t stored;
    int processes, commands;
  } counts[] = {{0, 0, 0},   {1, 1, 1},       {8, 8, 8},       {9, 8, 9},         {255, 8, 255},
                {256, 8, 256}, {257, 8, 256}, {0x7FFFFFFF, 8, 256}, {0xFFFFFFFF, 0, 0}, {0x80000000, 0, 0}};
  for (const auto& c : counts) {
    octeon::storeBe32(block_.at(dpshell::kProcessCountOffset), c.stored);
    octeon::storeBe32(block_.at(dpshell::kCommandCountOffset), c.stored);
    EXPECT_EQ(block_.processCount(), c.processes) << c.stored;
    EXPECT_EQ(block_.commandCount(), c.commands) << c.stored;
  }
  octeon::storeBe32(block_.at(dpshell::kProcessCountOffset), 0);
  octeon::storeBe32(block_.at(dpshell::kCommandCountOffset), 0);
  for (int i = 0; i < static_cast<int>(dpshell::kMaxProcesses); ++i) EXPECT_TRUE(block_.addProcess(100 + i)) << i;
  EXPECT_FALSE(block_.addProcess(999));
  EXPECT_EQ(block_.processCount(), static_cast<int>(dpshell::kMaxProcesses));
  for (int i = 0; i < static_cast<int>(dpshell::kMaxProcesses); ++i) EXPECT_EQ(block_.processId(i), 100 + i) << i;
  for (int i = 0; i < static_cast<int>(dpshell::kMaxCommands); ++i) {
    EXPECT_TRUE(block_.addCommand("c" + std::to_string(i), "help " + std::to_string(i), 1000 + i)) << i;
  }
  EXPECT_FALSE(block_.addCommand("more", "x", 7));
  EXPECT_EQ(block_.commandCount(), static_cast<int>(dpshell::kMaxCommands));
  const int last = static_cast<int>(dpshell::kMaxCommands) - 1;
  EXPECT_EQ(block_.commandName(last), "c" + std::to_string(last));
  EXPECT_EQ(block_.commandHelp(last), "help " + std::to_string(last));
  EXPECT_EQ(block_.commandOwner(last), 1000 + last);
  EXPECT_EQ(dpshell::findCommand(block_, "c255", 4), 1255);
  EXPECT_EQ(dpshell::findCommand(block_, "more", 4), 0);
}

// A request shows its server's output and nothing more, on a line after the typed one, and the
// next prompt follows at once; a broadcast and a built-in likewise add nothing of their own.
TEST_F(ShellTest, ARequestShowsItsServersOutputAndNothingMore) {
  auto socket = server({"show:x"}, "/s.log");
  auto polled = server({"--poll", "pstat:polled"}, "/p.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  const struct {
    const char* typed;
    const char* shown;  // from the line end after the typed line up to the next prompt
  } cases[] = {
      {"show x\r", "\r\nran show x\r\ndp> "},
      {"pstat y\r", "\r\nran pstat y\r\ndp> "},
      {"sprnt on\r", "\r\nran sprnt on\r\ndp> "},  // from the socket server only: a polling one takes no broadcast
      {"!\r", "\r\n[01] : show x\r\n[02] : pstat y\r\n[03] : sprnt on\r\n[04] : !\r\ndp> "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    shell.send(c.typed);
    ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
    const std::string& last = shell.last();
    const std::size_t end = last.rfind("\x1b[J\r");  // the typed line drawn last
    ASSERT_NE(end, std::string::npos) << shownKeys(last);
    const std::size_t from = last.find("\r\n", end);
    ASSERT_NE(from, std::string::npos) << shownKeys(last);
    EXPECT_EQ(last.substr(from), c.shown) << shownKeys(last);
  }
  shell.send("quit\r");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
  EXPECT_EQ(shell.all().find("sem_"), std::string::npos) << shell.all();
}

// The password takes at most 31 characters: a password of 32, though its hash is the stored
// one, is refused.
TEST_F(ShellTest, APasswordOfThirtyTwoCharactersIsRefused) {
  auto normal = server({"show:x"}, "/server.log");
  const std::string password(32, 'p');
  ASSERT_TRUE(storePassword(password));
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  converse(shell, {{"zitnfQywmMasid\n", "username:"}, {"root\n", "password:"}, {(password + "\n").c_str(),
                                                                                  "username or password invalid"}});
  converse(shell, {{"", "dp> "}});
  EXPECT_EQ(dpshell::findBlock("cli_mem").configFlag(), 0);
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0);
}

// While the shell waits for a key its terminal takes keys one at a time (at least one byte a read,
// no time limit), without echo, line editing, signals or flow control, and a CR stays a CR; its
// output is handled as it was. Read from the other side of the terminal at the prompt, in the
// normal mode and after a login.
TEST_F(ShellTest, AtThePromptTheTerminalTakesKeysOneAtATime) {
  auto normal = server({"show:x"}, "/server.log");
  auto config = server({"--config", "cfgshow:config only"}, "/config.log");
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    execl(DPSHELL, DPSHELL, static_cast<char*>(nullptr));
    _exit(127);
  }
  (void)fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  termios before{};
  ASSERT_EQ(tcgetattr(master, &before), 0);
  std::string out;
  const auto readUntil = [&](const std::string& needle) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (out.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    const bool found = out.find(needle) != std::string::npos;
    out.clear();
    return found;
  };
  const auto checkKeyMode = [&](const char* where) {
    SCOPED_TRACE(where);
    termios now{};
    ASSERT_EQ(tcgetattr(master, &now), 0);
    for (const tcflag_t off : {ECHO, ICANON, ISIG, IEXTEN}) EXPECT_EQ(now.c_lflag & off, 0u) << off;
    for (const tcflag_t off : {IXON, ICRNL, INLCR, IGNCR, ISTRIP, BRKINT}) EXPECT_EQ(now.c_iflag & off, 0u) << off;
    EXPECT_EQ(now.c_cc[VMIN], 1);
    EXPECT_EQ(now.c_cc[VTIME], 0);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    EXPECT_EQ(now.c_cflag, before.c_cflag);
  };
  const auto type = [&](const std::string& keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  };
  ASSERT_TRUE(readUntil("dp> "));
  checkKeyMode("the first prompt");
  type("zitnfQywmMasid\r");
  ASSERT_TRUE(readUntil("username:"));
  type("root\r");
  ASSERT_TRUE(readUntil("password:"));
  type("secret\r");
  ASSERT_TRUE(readUntil("cfg> "));
  checkKeyMode("the prompt after a login");
  type("quit\r");
  ASSERT_TRUE(readUntil("dp> "));
  type("quit\r");
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    char drain[256];
    (void)!read(master, drain, sizeof drain);
    std::this_thread::sleep_for(10ms);
  }
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A prompt that fills its whole field (a server that wrote 32 characters and no terminator) is
// shown whole.
TEST_F(ShellTest, APromptThatFillsItsFieldIsShownWhole) {
  auto s = server({"show:x"}, "/server.log");
  dpshell::CliBlock normal = dpshell::findBlock("cli_mem");
  std::memset(normal.at(dpshell::kPromptOffset), 'q', dpshell::kPromptSize);
  ASSERT_EQ(normal.prompt(), std::string(dpshell::kPromptSize, 'q'));
  Pty shell({DPSHELL});
  EXPECT_TRUE(shell.waitFor(std::string(dpshell::kPromptSize, 'q'))) << shell.all();
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
}

// A reply socket path of the longest length that fits (107 characters and its terminator) is
// bound, served and removed at the end, that path whole.
TEST_F(ShellTest, ASocketPathOfTheLongestLengthThatFitsIsServedAndRemoved) {
  auto s = server({"show:x"}, "/server.log");
  const std::string root = root_.path();
  const std::size_t length = 107;
  const std::string script = "R='" + root + "'; n=$((" + std::to_string(length) +
                             " - ${#R} - 14 - ${#$})); p=$(printf '%*s' $n '' | tr ' ' p); r=\"$R/$p\"; "
                             "mkdir -p \"$r/etc\" \"$r/tmp\" && cp \"$R/etc/dpshell.conf\" \"$r/etc/\" && "
                             "ln -s \"$R/tmp/cli-\"* \"$r/tmp/\" && ENB_ROOT=\"$r\" exec \"$1\"";
  Pty shell({"/bin/sh", "-c", script, "sh", DPSHELL});
  const std::string pid = std::to_string(shell.pid());
  const std::string padding(length - root.size() - 14 - pid.size(), 'p');
  const std::string own = root + "/" + padding + "/tmp/dpshell-" + pid;
  ASSERT_EQ(own.size(), length);
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  struct stat st {};
  EXPECT_EQ(lstat(own.c_str(), &st), 0) << own;
  converse(shell, {{"show long\n", "ran show long"}, {"", "dp> "}});
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
  EXPECT_NE(lstat(own.c_str(), &st), 0) << "the socket was left: " << own;
  EXPECT_EQ(folderEntries(root + "/" + padding + "/tmp").count("dpshell-" + pid), 0u);
}

// In UTF-8 the bell rings at the byte that breaks a character, key by key: a second byte its lead
// does not take (an overlong form, a surrogate, beyond U+10FFFF) rings at once, and so does each
// byte after it that starts no character; a character made whole rings nothing.
TEST(LineEditorKeys, TheBellRingsAtTheByteThatBreaksACharacter) {
  const struct {
    const char* name;
    std::string keys;
    std::string bells;  // one per key: 'b' the bell, '.' none
    std::string line;
  } cases[] = {
      {"a surrogate", "\xed\xa0\x80", ".bb", ""},
      {"the last character before the surrogates", "\xed\x9f\xbf", "...", "\xed\x9f\xbf"},
      {"an overlong three-byte form", "\xe0\x9f\xbf", ".bb", ""},
      {"the first three-byte form", "\xe0\xa0\x80", "...", "\xe0\xa0\x80"},
      {"an overlong four-byte form", "\xf0\x8f\xbf\xbf", ".bbb", ""},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", ".bbb", ""},
      {"the last character", "\xf4\x8f\xbf\xbf", "....", "\xf4\x8f\xbf\xbf"},
      {"a letter where the second byte belongs", "\xc3" "a", ".b", "a"},
      {"a letter where the third byte belongs", "\xe2\x82" "a", "..b", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dpshell::LineEditor editor(true, nullptr);
    editor.start(nullptr);
    std::string bells;
    for (unsigned char k : c.keys) {
      editor.key(k);
      bells += editor.takeBell() ? 'b' : '.';
    }
    EXPECT_EQ(bells, c.bells);
    EXPECT_EQ(editor.line(), c.line);
  }
}

// A read index at the very end of the console area, where the write index stands too, has
// nothing new to show: nothing is printed again from the area's start.
TEST_F(ChannelTest, AReadIndexAtTheAreasEndWithNothingNewShowsNothing) {
  std::memset(block_.at(dpshell::kConsoleTextOffset), 'o', dpshell::kConsoleTextSize);
  block_.at(dpshell::kConsoleTextOffset)[dpshell::kConsoleTextSize - 1] = 0;
  octeon::storeBe32(block_.at(dpshell::kConsoleWriteOffset), static_cast<std::uint32_t>(dpshell::kConsoleTextSize));
  char buf[64] = {};
  FILE* out = fmemopen(buf, sizeof buf, "w");
  EXPECT_EQ(dpshell::consoleOut(block_, static_cast<std::uint32_t>(dpshell::kConsoleTextSize), out), dpshell::kConsoleTextSize);
  std::fclose(out);
  EXPECT_STREQ(buf, "");
}

// An empty datagram from another process while a reply is awaited is dropped as any other
// datagram of another sender: the wait goes on to its time-out.
TEST_F(ShellTest, AnEmptyDatagramFromAnotherProcessIsDropped) {
  auto hung = server({"--hang", "cmd:never answers"}, "/server.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> "));
  shell.send("cmd x\n");
  ASSERT_TRUE(enbtest::waitForText(root_.pathOf("/server.log"), "REQUEST"));
  EXPECT_EQ(sendToReplySocket(shell, "", 0), 0);
  EXPECT_TRUE(shell.waitFor("recvfrom: no reply from process " + std::to_string(hung->pid()))) << shell.all();
  EXPECT_EQ(shell.waitExit(), 1);
}

// An interrupt (SIGINT sent to the shell, or Ctrl-C where the terminal makes it a signal: while
// the password is asked) ends nothing: at each prompt the dialogue goes on where it was.
TEST_F(ShellTest, InterruptSignalsAreIgnoredAtEachPrompt) {
  auto normal = server({"show:x"}, "/server.log");
  auto config = server({"--config", "cfgshow:config only"}, "/config.log");
  Pty shell({DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  EXPECT_EQ(kill(shell.pid(), SIGINT), 0);
  converse(shell, {{"show one\n", "ran show one"}, {"", "dp> "}, {"zitnfQywmMasid\n", "username:"}});
  EXPECT_EQ(kill(shell.pid(), SIGINT), 0);
  converse(shell, {{"root\n", "password:"}});
  shell.send("\x03");
  EXPECT_EQ(kill(shell.pid(), SIGINT), 0);
  converse(shell, {{"secret\n", "authentication successful"}, {"", "cfg> "}});
  EXPECT_EQ(kill(shell.pid(), SIGINT), 0);
  converse(shell, {{"cfgshow two\n", "ran cfgshow two"}, {"quit\n", "dp> "}});
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
}

// The key mode is the shell's whatever the terminal's settings before: a terminal set to return
// reads at once with no byte (min 0) and to wait between bytes (time 5) takes keys one at a time
// at the prompt all the same, and the shell reads on.
TEST_F(ShellTest, TheKeyModeIsTheShellsWhateverTheTerminalsSettingsBefore) {
  auto s = server({"show:x"}, "/server.log");
  Pty shell({"/bin/sh", "-c", "stty min 0 time 5 && exec \"$0\"", DPSHELL});
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  termios now{};
  ASSERT_TRUE(shell.settings(now));
  EXPECT_EQ(now.c_cc[VMIN], 1);
  EXPECT_EQ(now.c_cc[VTIME], 0);
  converse(shell, {{"show on\r", "ran show on"}, {"", "dp> "}});
  shell.send("quit\r");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
}

// A prompt of one column: a line drawn again (a key that moves the cursor) starts after it,
// not over it.
TEST_F(ShellTest, ALineIsDrawnAfterAPromptOfOneColumn) {
  auto s = server({"--prompt", "$", "show:x"}, "/server.log");
  Pty shell({DPSHELL}, "xterm");
  ASSERT_TRUE(shell.setColumns(40));
  ASSERT_TRUE(shell.waitFor("$")) << shell.all();
  shell.send("show abc\x02\x02");
  ASSERT_TRUE(shell.waitFor("show abc\x1b[J\r\x1b[7C")) << shownKeys(shell.all());
  std::size_t row = 0, column = 0;
  const std::vector<std::string> rows = screenOf(shell.all(), 40, &row, &column);
  ASSERT_LT(row, rows.size());
  EXPECT_EQ(rows[row], "$show abc") << shownKeys(shell.all());
  EXPECT_EQ(column, 7u) << "the cursor on the b";
  shell.send("\rquit\r");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
}

// A prompt wider than the terminal's row: the line is drawn after it on its last row, and drawn
// again in place (the cursor moved back, a character added, the line over two rows more).
TEST_F(ShellTest, ALineIsDrawnInPlaceAfterAPromptWiderThanARow) {
  auto s = server({"--prompt", "abcdefghijklmnopqrstuvw> ", "show:x"}, "/server.log");
  Pty shell({DPSHELL}, "xterm");
  ASSERT_TRUE(shell.setColumns(20));
  ASSERT_TRUE(shell.waitFor("uvw> ")) << shell.all();
  shell.send("show abc\x02\x02" "X");
  ASSERT_TRUE(shell.waitFor("show aXbc\x1b[J")) << shownKeys(shell.all());
  shell.send(std::string(20, 'z'));
  ASSERT_TRUE(shell.waitFor("show aX" + std::string(20, 'z') + "bc\x1b[J")) << shownKeys(shell.all());
  shell.send("\x02");  // drawn again from the line's last row
  ASSERT_TRUE(shell.waitFor("show aX" + std::string(20, 'z') + "bc\x1b[J")) << shownKeys(shell.all());
  std::size_t row = 0, column = 0;
  const std::vector<std::string> rows = screenOf(shell.all(), 20, &row, &column);
  std::string screen;
  for (const std::string& r : rows) screen += "|" + r + "|\n";
  ASSERT_GE(row, 2u) << screen;
  ASSERT_EQ(rows.size(), row + 1) << "rows below the line\n" << screen;
  const std::size_t first = row - 2;  // the prompt's first row
  EXPECT_EQ(rows[first], "abcdefghijklmnopqrst") << screen;
  EXPECT_EQ(rows[first + 1], "uvw> show aXzzzzzzzz") << screen;
  EXPECT_EQ(rows[first + 2], "zzzzzzzzzzzzbc") << screen;
  EXPECT_EQ(column, 11u) << "the cursor on the last z\n" << screen;
  shell.send("\x03quit\r");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
}

// A console text that fits exactly before the area's end is written there; one a byte longer
// goes to the area's start; a text longer than the area is cut to it, from the start. The shell
// reads each from where it was written.
TEST_F(ChannelTest, AConsoleTextThatFitsExactlyStaysAtTheAreasEnd) {
  const std::uint32_t size = static_cast<std::uint32_t>(dpshell::kConsoleTextSize);
  const auto readFrom = [this](std::uint32_t index) {
    char buf[16384] = {};
    FILE* out = fmemopen(buf, sizeof buf, "w");
    (void)dpshell::consoleOut(block_, index, out);
    std::fclose(out);
    return std::string(buf);
  };
  octeon::storeBe32(block_.at(dpshell::kConsoleWriteOffset), size - 6);
  block_.appendConsole("hello");  // five characters and the terminator: the last six bytes
  EXPECT_EQ(block_.consoleWriteIndex(), size);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block_.at(dpshell::kConsoleTextOffset + size - 6))), "hello");
  EXPECT_EQ(readFrom(size - 6), "hello");
  octeon::storeBe32(block_.at(dpshell::kConsoleWriteOffset), size - 6);
  block_.appendConsole("hello!");  // a byte more: to the start
  EXPECT_EQ(block_.consoleWriteIndex(), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block_.at(dpshell::kConsoleTextOffset))), "hello!");
  EXPECT_EQ(readFrom(size - 6), "hello!");
  octeon::storeBe32(block_.at(dpshell::kConsoleWriteOffset), 100);
  block_.appendConsole(std::string(size + 50, 'L'));  // the whole area from its start
  EXPECT_EQ(block_.consoleWriteIndex(), size);
  const std::string whole = readFrom(0);
  EXPECT_EQ(whole.size(), size - 1);
  EXPECT_EQ(whole.find_first_not_of('L'), std::string::npos);
}

// A wait of a setting with milliseconds past the second (1999 ms) lies that far ahead, its
// milliseconds carried into the seconds once, on each wait of a broadcast: read through the
// preloaded watch, each wait given up at once as timed out.
TEST_F(ShellTest, ARequestsWaitWithMillisecondsPastTheSecondIsAsLongAsItsSetting) {
  auto s = server({"show:x"}, "/server.log");
  dpshell::CliBlock normal = dpshell::findBlock("cli_mem");
  while (normal.processCount() < static_cast<int>(dpshell::kMaxProcesses)) ASSERT_TRUE(normal.addProcess(s->pid()));
  ASSERT_TRUE(root_.writeFile("/etc/dpshell.conf", "wait_ms=1999\nsemaphore=" + semaphore_ + "\n"));
  const std::string log = root_.pathOf("/semwait.log");
  Pty shell(watchedShell({"DPSHELL_SEMWAIT_LOG=" + log, "DPSHELL_SEMWAIT_ERRNO=" + std::to_string(ETIMEDOUT)}));
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  converse(shell, {{"sprnt on\n", "dp> "}});
  shell.send("quit\n");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
  std::ifstream in(log);
  std::vector<long> ahead;
  for (long ms = 0; in >> ms;) ahead.push_back(ms);
  EXPECT_EQ(ahead.size(), 2 * dpshell::kMaxProcesses);  // sprnt on, then quit's sprnt off
  for (const long ms : ahead) {
    EXPECT_LE(ms, 1999);
    EXPECT_GT(ms, 1000) << "far less ahead than the setting";
  }
}

// A stop signal (SIGTERM, SIGHUP) at the prompt ends the shell as the signal says, its socket
// removed and its terminal given back (line by line, echoed).
TEST_F(ShellTest, AStopSignalAtThePromptRemovesTheSocketAndGivesTheTerminalBack) {
  auto s = server({"show:x"}, "/server.log");
  for (const int stop : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(stop);
    const std::string out = root_.pathOf("/shell.out");
    (void)root_.remove("/shell.out");
    const std::set<std::string> before = folderEntries(root_.pathOf("/tmp"));
    Pty shell({"/bin/sh", "-c", "\"$0\" > \"$1\"; echo status $?; stty -a", DPSHELL, out});
    ASSERT_TRUE(enbtest::waitForText(out, "dp> ")) << enbtest::readFile(out);
    std::string socket;
    for (const std::string& name : folderEntries(root_.pathOf("/tmp"))) {
      if (before.count(name) == 0 && name.rfind("dpshell-", 0) == 0) socket = name;
    }
    ASSERT_FALSE(socket.empty());
    ASSERT_EQ(kill(static_cast<pid_t>(std::stol(socket.substr(8))), stop), 0);
    ASSERT_TRUE(shell.waitFor("status " + std::to_string(128 + stop), 30s)) << shell.all();
    EXPECT_EQ(shell.waitExit(), 0) << shell.all();
    std::istringstream words(shell.all().substr(shell.all().find("status ")));
    std::set<std::string> settings;
    for (std::string word; words >> word;) settings.insert(word);
    for (const std::string on : {"icanon", "echo", "isig", "icrnl"}) {
      EXPECT_EQ(settings.count(on), 1u) << on << "\n" << shell.all();
    }
    EXPECT_FALSE(root_.exists("/tmp/" + socket)) << "the socket was left";
  }
}

// A terminal that goes away while the password is asked ends the shell: the password read ends
// there and is refused, and the input's end ends the shell (it does not read a gone terminal on).
TEST_F(ShellTest, AnInputTerminalThatGoesAwayAtThePasswordEndsTheShell) {
  auto normal = server({"show:x"}, "/server.log");
  ShellOnAnInputTerminal shell;
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.readUntil("dp> ")) << shell.shown();
  ASSERT_TRUE(shell.type("zitnfQywmMasid\r"));
  ASSERT_TRUE(shell.readUntil("username:")) << shell.shown();
  ASSERT_TRUE(shell.type("root\r"));
  ASSERT_TRUE(shell.readUntil("password:")) << shell.shown();
  ASSERT_TRUE(shell.type("sec"));
  shell.takeTerminalAway();
  const std::optional<int> status = shell.waitEnd(30s);
  ASSERT_TRUE(status.has_value()) << "the shell went on reading a terminal that is gone\n" << shell.shown();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_NE(shell.shown().find("username or password invalid"), std::string::npos) << shell.shown();
}

// A reply socket that cannot be made (the system out of descriptors or memory: made to fail
// through the preloaded watch) is named with its reason, and the start ends with status 255.
TEST_F(ShellTest, AReplySocketThatCannotBeMadeIsNamedWithItsReason) {
  auto s = server({"show:x"}, "/server.log");
  Pty shell(watchedShell({"DPSHELL_SOCKET_ERRNO=" + std::to_string(EMFILE)}));
  EXPECT_TRUE(shell.waitFor("Error cli socket: " + std::string(std::strerror(EMFILE)))) << shell.all();
  EXPECT_TRUE(shell.waitFor("Failed to connect to processes of using libcli")) << shell.all();
  EXPECT_EQ(shell.waitExit(), 255) << shell.all();
}

// A process the shell's own process started before it became the shell (a wrapper that execs
// the shell leaves its children so) is the shell's child: when it ends it is reaped, not left
// a zombie for the shell's whole session.
TEST_F(ShellTest, AChildTheShellInheritedIsReapedWhenItEnds) {
  auto s = server({"show:x"}, "/server.log");
  int go[2] = {-1, -1}, told[2] = {-1, -1};
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
  Pty shell({DPSHELL}, "xterm", nullptr, [&] {
    const pid_t child = fork();
    if (child == 0) {  // ends when the test says so, or when it is gone
      close(go[1]);
      close(told[1]);
      char byte = 0;
      (void)read(go[0], &byte, 1);
      _exit(0);
    }
    (void)write(told[1], &child, sizeof child);
  });
  close(go[0]);
  close(told[1]);
  pid_t child = 0;
  ASSERT_EQ(read(told[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  close(told[0]);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(shell.waitFor("dp> ")) << shell.all();
  ASSERT_EQ(write(go[1], "x", 1), 1);
  close(go[1]);
  const std::string stat = "/proc/" + std::to_string(child) + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (access(stat.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(access(stat.c_str(), F_OK), 0) << "the ended child is left a zombie of the shell";
  shell.send("quit\r");
  EXPECT_EQ(shell.waitExit(), 0) << shell.all();
}

}  // namespace
