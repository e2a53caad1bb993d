// The logging service: tables, levels, the exact line handed to zlog, escaping, and the
// loading of levels from the datastore's logger list.
#include "framework/common/LoggingUtils.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LogCapture.h"

namespace {

using namespace LoggingUtils;

// Fetches the current implementation on every call instead of keeping a pointer, so a
// GBL::ScopedOverride made in a test takes effect here too; the dummy logger test relies on that
// for its channelIdToString check.
LoggingUtilsBase* logging() { return LoggingUtilsInterface::get().getBase(); }

// Keeps the calling thread on the CPU it runs on, so that the CPU field of a line is known.
class PinnedCpu {
 public:
  // The old mask is saved before it is narrowed, since the destructor needs it. If the thread
  // migrates after sched_getcpu, pthread_setaffinity_np moves it back to cpu_, so cpu() is right
  // once the constructor is done. Create the object before the first statement whose line is
  // compared.
  PinnedCpu() {
    pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    cpu_ = sched_getcpu();
    CPU_SET(cpu_, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  }
  // Without the restore, the rest of the program would stay on one CPU, and so would the threads
  // it starts later, since a new thread inherits its creator's mask.
  ~PinnedCpu() { pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_); }
  int cpu() const { return cpu_; }

 private:
  cpu_set_t saved_{};
  int cpu_ = 0;
};

// The thread field of a line is the low 32 bits of pthread_self() in decimal: a handle of
// 0x7f0000000010 gives "16". Call it on the thread that logs, as it describes its caller.
std::string threadField() {
  return std::to_string(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pthread_self()) & 0xffffffffu));
}

TEST(LoggingTables, TagsOfMixedWidthAndTheEndMarker) {
  struct Case {
    unsigned id;
    const char* tag;
  };
  // Trailing blanks belong to the tags: short ones such as "FRM_CMN  " are padded to nine
  // characters, while "FRM_IO" has no padding and longer ones are not cut. Identifier 60 is the
  // end marker and still has a tag of its own; from 61 on the fallback text is returned.
  const Case cases[] = {{0, "FRM_CMN  "},         {5, "FRM_MEM  "},  {11, "FRM_SUTIL"}, {13, "FRM_IO"},
                        {15, "FRM_STRING"},       {20, "LOG_FRM_HMON"}, {24, "STCK_CL  "}, {44, "APPL_ENVIRONMENT"},
                        {59, "APPL_NETCONF"},     {60, "LOG_MAX"},   {61, "UNKNOWN loggingId"},
                        {1000, "UNKNOWN loggingId"}};
  for (const Case& c : cases) EXPECT_STREQ(c.tag, logging()->loggingIdToString(c.id)) << c.id;
}

TEST(LoggingTables, ChannelNamesWithTheirGaps) {
  struct Case {
    unsigned id;
    const char* name;
  };
  // 14 and 30 are holes inside the table and 39 is the first number behind it; all three must give
  // the fallback text. 4000000000 does not fit a signed 32-bit integer, so it also covers a lookup
  // that would take it for a negative index.
  const Case cases[] = {{0, "ChannelId_invalid"},     {3, "ChannelId_socket"},      {14, "UNKNOWN channel"},
                        {15, "ChannelId_stacksRrc"},  {29, "ChannelId_environment"}, {30, "UNKNOWN channel"},
                        {38, "ChannelId_netConfResponder"}, {39, "UNKNOWN channel"}, {4000000000u, "UNKNOWN channel"}};
  for (const Case& c : cases) EXPECT_STREQ(c.name, logging()->channelIdToString(c.id)) << c.id;
}

// Expects the untouched default table, so a test that changes levels has to put them back. An
// identifier outside 0 to 59 reads as LEVEL_EMERGENCY, and setting one is refused with false and
// leaves that answer as it was.
TEST(LoggingLevels, DefaultsAndOutOfRangeIdentifiers) {
  for (int id = 0; id <= 22; ++id) EXPECT_EQ(LEVEL_WARNING, logging()->getLogLevel(id)) << id;
  for (int id = 23; id <= 59; ++id) EXPECT_EQ(LEVEL_INFO, logging()->getLogLevel(id)) << id;
  for (int id : {60, -1, 1000}) EXPECT_EQ(LEVEL_EMERGENCY, logging()->getLogLevel(id)) << id;
  EXPECT_FALSE(logging()->setLogLevel(LOG_MAX, LEVEL_DEBUG));
  EXPECT_FALSE(logging()->setLogLevel(-1, LEVEL_DEBUG));
  EXPECT_EQ(LEVEL_EMERGENCY, logging()->getLogLevel(LOG_MAX));
}

// The datastore's logging-id literals in enumeration order, and the datastore name of each
// logging identifier: the map must take every literal to the identifier of the same name.
TEST(LoggingMaps, LoggingIdMapFollowsTheDatastoreNames) {
  // Indexed by datastore value, while identifierNames below is indexed by logging identifier. The
  // two orders differ: "appl-stacks-ccc" is datastore value 25 but identifier 26, so the map has
  // to send 25 to 26. A new logger needs its place in both tables and in the counts of 60.
  const char* const enumOrder[60] = {
      "frm-common", "frm-test", "frm-datastore", "frm-fsm", "frm-list", "frm-memory", "frm-message", "frm-posix",
      "frm-queue", "frm-schedule", "frm-socket", "frm-sysutil", "frm-timer", "frm-io", "frm-http", "frm-string",
      "frm-relational-db", "frm-pubsub", "frm-snmp", "frm-tasks", "frm-health-monitor", "frm-system-monitor",
      "frm-watchdog", "appl-stacks", "appl-stacks-cl", "appl-stacks-ccc", "appl-stacks-scc", "appl-stacks-rrc",
      "appl-stacks-s1ap", "appl-stacks-sctp", "appl-stacks-sm", "appl-stacks-up", "appl-main", "appl-dsc",
      "appl-rrm", "appl-ctrlr", "appl-netif", "appl-airif", "appl-tr069", "appl-http", "appl-son",
      "appl-pm-counters", "appl-led-ctrlr", "appl-gps-ctrlr", "appl-environment", "appl-eeprom", "appl-sas",
      "appl-sas-codec", "appl-vyre", "appl-vyre-codec", "appl-snmp", "appl-remmgmt", "appl-platform", "appl-proxy",
      "appl-vorm", "appl-lifecycle-mgmt", "appl-oran", "appl-netconf", "appl-beacon", "appl-data-distribution"};
  const char* const identifierNames[60] = {
      "frm-common", "frm-test", "frm-datastore", "frm-fsm", "frm-list", "frm-memory", "frm-message", "frm-posix",
      "frm-queue", "frm-schedule", "frm-socket", "frm-sysutil", "frm-timer", "frm-io", "frm-http", "frm-string",
      "frm-relational-db", "frm-pubsub", "frm-snmp", "frm-tasks", "frm-health-monitor", "frm-system-monitor",
      "frm-watchdog", "appl-stacks", "appl-stacks-cl", "appl-stacks-scc", "appl-stacks-ccc", "appl-stacks-rrc",
      "appl-stacks-s1ap", "appl-stacks-sctp", "appl-stacks-sm", "appl-stacks-up", "appl-main", "appl-dsc",
      "appl-rrm", "appl-ctrlr", "appl-netif", "appl-airif", "appl-tr069", "appl-http", "appl-son",
      "appl-pm-counters", "appl-led-ctrlr", "appl-gps-ctrlr", "appl-environment", "appl-eeprom", "appl-sas",
      "appl-sas-codec", "appl-snmp", "appl-vyre", "appl-vyre-codec", "appl-remmgmt", "appl-vorm", "appl-platform",
      "appl-proxy", "appl-oran", "appl-data-distribution", "appl-beacon", "appl-lifecycle-mgmt", "appl-netconf"};
  int nonIdentity = 0;
  for (unsigned value = 0; value < 60; ++value) {
    const std::int32_t id = loggingIdFromDatastore(value);
    // These two are assertions that stop the test, because id indexes identifierNames right after
    // them.
    ASSERT_GE(id, 0);
    ASSERT_LT(id, 60);
    EXPECT_STREQ(enumOrder[value], identifierNames[id]) << "datastore value " << value;
    nonIdentity += id != static_cast<std::int32_t>(value);
  }
  // The values that move are 25, 26, 48 to 50 and 52 to 59, thus 2 + 3 + 8 = 13. The count guards
  // against the map being replaced by a plain cast.
  EXPECT_EQ(13, nonIdentity);
  // Every value past the last literal becomes LOG_MAX, which setLogLevel refuses, so such an entry
  // in a logger list cannot change a level.
  for (unsigned value : {60u, 61u, 255u, 4000000000u}) EXPECT_EQ(LOG_MAX, loggingIdFromDatastore(value));
}

TEST(LoggingMaps, SeverityMap) {
  // Datastore severities count from 0 and levels from 1, so 0 to 7 become 1 to 8. Anything above 7
  // falls back to 1, emergencies only; no severity yields 0, the level that silences a logger
  // completely.
  const std::int32_t expected[10] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 1};
  for (unsigned s = 0; s < 10; ++s) EXPECT_EQ(expected[s], levelFromDatastoreSeverity(s)) << s;
  EXPECT_EQ(1, levelFromDatastoreSeverity(4000000000u));
}

class LogLineTest : public ::testing::Test {
 protected:
  // A fixture member, so it exists before the test body starts and puts the levels back after the
  // body ends; tests may change levels freely.
  enbtest::LogCapture capture_;
};

TEST_F(LogLineTest, EveryLevelWritesItsExactLine) {
  struct Case {
    Level_e level;
    const char* name;
  };
  // The blank after a name is part of the expected text; "user.debug" is the one name without it,
  // and its bar follows directly.
  const Case cases[] = {{LEVEL_EMERGENCY, "user.emergency "}, {LEVEL_ALERT, "user.alert "},
                        {LEVEL_CRITICAL, "user.critical "},   {LEVEL_ERROR, "user.error "},
                        {LEVEL_WARNING, "user.warn "},        {LEVEL_NOTICE, "user.notice "},
                        {LEVEL_INFO, "user.info "},           {LEVEL_DEBUG, "user.debug"}};
  // The default for this logger is LEVEL_WARNING, which would hold back the notice, info and debug
  // lines.
  logging()->setLogLevel(LOG_FRM_QUEUE, LEVEL_DEBUG);
  PinnedCpu pin;
  std::string expected;
  // Each statement shares its source line with the __LINE__ that records it, so formatting is
  // switched off around it: split in two, the expected line number would be wrong. The fields are
  // level, CPU and thread, tag, marker, a dash, file and line, function, text.
  for (const Case& c : cases) {
    // clang-format off
    ENB_LOG(LOG_FRM_QUEUE, c.level, MARK_RCV_MSG, "queue %u: %s", 7u, "full"); const int line = __LINE__;
    // clang-format on
    expected += std::string(c.name) + "|" + std::to_string(pin.cpu()) + ":" + threadField() + "|FRM_QUEUE|RCV MSG|-|" +
                __FILE__ + ":" + std::to_string(line) + "|TestBody|queue 7: full\n";
  }
  EXPECT_EQ(expected, capture_.text());
}

TEST_F(LogLineTest, TagsOfOtherWidthsAndTheMarkers) {
  PinnedCpu pin;
  logging()->setLogLevel(LOG_APPL_ENVIRONMENT, LEVEL_DEBUG);  // the markers are on debug lines
  // clang-format off
  ENB_LOG_EMERG(LOG_FRM_IO, "io"); const int l1 = __LINE__;
  ENB_LOG_EMERG(LOG_FRM_MEM, "mem"); const int l2 = __LINE__;
  ENB_LOG_ENTER(LOG_APPL_ENVIRONMENT, "size = %zu", static_cast<std::size_t>(3)); const int l3 = __LINE__;
  ENB_LOG_EXIT(LOG_APPL_ENVIRONMENT, "void"); const int l4 = __LINE__;
  // clang-format on
  const std::string head = "|" + std::to_string(pin.cpu()) + ":" + threadField() + "|";
  const std::string file = std::string(__FILE__) + ":";
  // The marker field is seven characters wide, blank when there is no marker, whereas the tag
  // field takes the width of its tag.
  EXPECT_EQ("user.emergency " + head + "FRM_IO|       |-|" + file + std::to_string(l1) + "|TestBody|io\n" +
                "user.emergency " + head + "FRM_MEM  |       |-|" + file + std::to_string(l2) + "|TestBody|mem\n" +
                "user.debug" + head + "APPL_ENVIRONMENT|ENTER  |-|" + file + std::to_string(l3) + "|TestBody|size = 3\n" +
                "user.debug" + head + "APPL_ENVIRONMENT|EXIT   |-|" + file + std::to_string(l4) + "|TestBody|void\n",
            capture_.text());
}

// An operation with several ways out, traced by one scoped object.
unsigned tracedOperation(int way) {
  // The macro writes the entry line and declares the local object `trace`, whose destructor writes
  // the exit line. This is why the early returns below need no log statement of their own.
  ENB_TRACE_SCOPE(LOG_APPL_EEPROM, "way = %d", way);
  if (way == 0) return 0;  // exit text left "void"
  // Only replaces the text kept for the exit line; nothing is written yet. With way 2 the text set
  // here is therefore never seen.
  trace.exit("returnCode = %u", 1u);
  if (way == 1) return 1;
  trace.exit("returnCode = %u", 2u);  // the last exit text counts
  return 2;
}
// The given name takes the place of the enclosing function's name in the line, and with no format
// both entry and exit say "void".
void tracedWithoutArguments() { ENB_TRACE_SCOPE_AS("stepOfTheCaller", LOG_APPL_EEPROM); }

TEST_F(LogLineTest, AScopedTraceWritesEntryAndExitWhicheverWayTheOperationLeaves) {
  // The logger's default is LEVEL_INFO, and traces are debug lines.
  capture_.enable(LOG_APPL_EEPROM, LEVEL_DEBUG);
  const struct {
    int way;
    std::vector<std::string> traces;
  } cases[] = {
      {0, {"ENTER tracedOperation way = 0", "EXIT tracedOperation void"}},
      {1, {"ENTER tracedOperation way = 1", "EXIT tracedOperation returnCode = 1"}},
      {2, {"ENTER tracedOperation way = 2", "EXIT tracedOperation returnCode = 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    capture_.clear();
    EXPECT_EQ(tracedOperation(c.way), static_cast<unsigned>(c.way));
    EXPECT_EQ(capture_.traces("APPL_EEPROM"), c.traces);
  }
  capture_.clear();
  tracedWithoutArguments();
  EXPECT_EQ(capture_.traces("APPL_EEPROM"),
            (std::vector<std::string>{"ENTER stepOfTheCaller void", "EXIT stepOfTheCaller void"}));
  EXPECT_EQ(capture_.count("|APPL_EEPROM|ENTER  |-|"), 1);

  // One level below debug the scope must write neither line, and the traced function must still
  // return its result.
  capture_.enable(LOG_APPL_EEPROM, LEVEL_INFO);
  capture_.clear();
  EXPECT_EQ(tracedOperation(2), 2u);
  EXPECT_EQ(capture_.text(), "");
}

// The defaults decide here: the framework queue logger stops at warnings, while the application
// and stack loggers used here stop at info.
TEST_F(LogLineTest, DefaultLevelsLetThroughWhatTheyShould) {
  ENB_LOG_WARN(LOG_FRM_QUEUE, "queue warning");
  ENB_LOG_INFO(LOG_FRM_QUEUE, "queue info");
  ENB_LOG_INFO(LOG_APPL_GPS, "gps info");
  ENB_LOG_DEBUG(LOG_STCK_SM, "signal debug");
  EXPECT_TRUE(capture_.contains("queue warning"));
  EXPECT_FALSE(capture_.contains("queue info"));
  EXPECT_TRUE(capture_.contains("|APPL_GPS|       |-|"));
  EXPECT_FALSE(capture_.contains("signal debug"));  // per-signal lines are debug, held back
}

// LEVEL_OFF is 0, below LEVEL_EMERGENCY at 1, so even an emergency is held back. LOG_MAX reads as
// LEVEL_EMERGENCY, which lets the emergency through and stops the alert.
TEST_F(LogLineTest, LevelZeroSilencesAndOutOfRangeIdentifiersWriteOnlyEmergencies) {
  logging()->setLogLevel(LOG_APPL_GPS, LEVEL_OFF);
  ENB_LOG_EMERG(LOG_APPL_GPS, "silenced");
  ENB_LOG_ALERT(LOG_MAX, "end marker alert");
  ENB_LOG_EMERG(LOG_MAX, "end marker emergency");
  EXPECT_FALSE(capture_.contains("silenced"));
  EXPECT_FALSE(capture_.contains("end marker alert"));
  EXPECT_TRUE(capture_.contains("LOG_MAX|       |-|"));
}

int evaluations = 0;
const char* counted() {
  ++evaluations;
  return "x";
}

// The level is checked before the arguments are evaluated, so a held-back statement costs no
// formatting. It also means that an argument with a side effect has that effect only when the line
// is written.
TEST_F(LogLineTest, ASuppressedStatementEvaluatesNoArgument) {
  evaluations = 0;
  ENB_LOG_DEBUG(LOG_FRM_CMN, "%s", counted());
  EXPECT_EQ(0, evaluations);
  ENB_LOG_WARN(LOG_FRM_CMN, "%s", counted());
  EXPECT_EQ(1, evaluations);
}

// The embedded newline is followed by text shaped like a log line of its own, which must stay
// inside the one real line. A backslash already in the text is passed through unchanged, so the
// input's final backslash and n look the same as an escaped newline.
TEST_F(LogLineTest, ControlCharactersAreEscapedSoOneStatementIsOneLine) {
  ENB_LOG_WARN(LOG_FRM_CMN, "host <%s>", "evil\nuser.emergency |0:0|FAKE\r\t\x01\x1b[2J\x7f ok\\n");
  const std::string text = capture_.text();
  EXPECT_EQ(1, static_cast<int>(std::count(text.begin(), text.end(), '\n')));
  EXPECT_NE(std::string::npos, text.find("host <evil\\nuser.emergency |0:0|FAKE\\r\\t\\x01\\x1B[2J\\x7F ok\\n>\n"))
      << text;
}

// Newlines at the end of the text, one or several, are dropped in favour of the single line end
// the writer adds, rather than shown as escapes.
TEST_F(LogLineTest, ATrailingNewlineOfTheTextIsTheLineEnd) {
  ENB_LOG_WARN(LOG_FRM_CMN, "name = %s\n", "x");
  ENB_LOG_WARN(LOG_FRM_CMN, "two\n\n");
  const std::string text = capture_.text();
  EXPECT_NE(std::string::npos, text.find("|name = x\n")) << text;
  EXPECT_NE(std::string::npos, text.find("|two\n")) << text;
  EXPECT_EQ(2, static_cast<int>(std::count(text.begin(), text.end(), '\n')));
}

TEST(LoggingEscape, OnlyPrintableAsciiIsShownAsItIs) {
  struct Case {
    const char* name;
    std::string text;
    const char* shown;
  };
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // written in one piece, "\x7fb" would be a single escape instead of DEL and the letter b.
  const Case cases[] = {
      {"printable ASCII, blank to tilde", " azAZ09~|\\", " azAZ09~|\\"},
      {"DEL", "a\x7f" "b", "a\\x7Fb"},
      {"C1 control CSI clearing an 8-bit terminal", "\x9b" "2J", "\\x9B2J"},
      {"first and last byte above ASCII", "\x80\xff", "\\x80\\xFF"},
      {"UTF-8 is bytes like any other", "caf\xc3\xa9", "caf\\xC3\\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[64];
    // The return value is the number of characters written, without the terminator, and so equals
    // strlen of the output.
    EXPECT_EQ(std::strlen(c.shown), escapeControlCharacters(c.text.c_str(), out, sizeof out));
    EXPECT_STREQ(c.shown, out);
  }
}

TEST_F(LogLineTest, APeersHighBytesReachTheLogEscaped) {
  ENB_LOG_WARN(LOG_FRM_CMN, "body <%s>", "\x9b" "2J\xc3\xa9");
  const std::string text = capture_.text();
  EXPECT_NE(std::string::npos, text.find("body <\\x9B2J\\xC3\\xA9>\n")) << text;
  // Testing the top bit with a mask works whether plain char is signed or not.
  EXPECT_EQ(text.end(), std::find_if(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; })) << text;
}

TEST(LoggingEscape, NeverCutsAnEscapeAndAlwaysTerminates) {
  // Room for five characters and the terminator. After "abc" two places are left and the escape
  // needs four, so the output ends there; the "zz" behind it is not pulled forward, although it
  // would fit. A null text gives an empty string.
  char out[6];
  EXPECT_EQ(3u, escapeControlCharacters("abc\x01zz", out, sizeof out));  // "\x01" does not fit whole
  EXPECT_STREQ("abc", out);
  EXPECT_EQ(5u, escapeControlCharacters("abcdefghij", out, sizeof out));
  EXPECT_STREQ("abcde", out);
  EXPECT_EQ(0u, escapeControlCharacters(nullptr, out, sizeof out));
  EXPECT_STREQ("", out);
}

// Three sizes around the limit: 10000 plain characters are too long at once, 2000 control bytes
// fit but grow to 8000 characters when escaped, and 4000 plain characters fit. Exactly two cut
// marks therefore also prove that the third line is not marked.
TEST_F(LogLineTest, LongTextIsCutNotOverrunAndMarkedAsCut) {
  const std::string big(10000, 'z');
  ENB_LOG_WARN(LOG_FRM_CMN, "%s", big.c_str());
  // Escapes can overflow a text that fitted before escaping.
  ENB_LOG_WARN(LOG_FRM_CMN, "%s", std::string(2000, '\x01').c_str());
  ENB_LOG_WARN(LOG_FRM_CMN, "%s", std::string(4000, 'y').c_str());  // fits
  const std::string text = capture_.text();
  EXPECT_LT(text.size(), 3 * (4096u + 512u));
  EXPECT_EQ('\n', text.back());
  EXPECT_EQ(2, capture_.count("...[cut]"));
  EXPECT_NE(std::string::npos, text.find("zzz...[cut]\n"));
  EXPECT_NE(std::string::npos, text.find("\\x01...[cut]\n"));  // no escape cut in half
  EXPECT_NE(std::string::npos, text.find("yyy\n"));
}

// A scoped trace's entry text is a line's text like any other: one too long says it was cut.
TEST_F(LogLineTest, AScopedTracesLongEntryTextIsMarkedAsCut) {
  capture_.enable(LOG_APPL_EEPROM, LEVEL_DEBUG);
  const std::string big(10000, 'z');
  { ENB_TRACE_SCOPE(LOG_APPL_EEPROM, "%s", big.c_str()); }
  EXPECT_EQ(1, capture_.count("zzz...[cut]")) << capture_.text().substr(0, 200);
  // The block above ends the scope before the checks run, so the exit line is already written; a
  // cut entry must not swallow it.
  EXPECT_EQ(1, capture_.count("|EXIT   |-|")) << capture_.text().substr(0, 200);
}

TEST_F(LogLineTest, ManyThreadsWriteWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) ENB_LOG_WARN(LOG_FRM_TEST, "thread %d line %d end", t, i);
    });
  // All writers have to be finished before the capture is read.
  for (auto& th : threads) th.join();
  // 8 threads with 300 lines each make 2400. The fields near the start and the word at the end are
  // counted separately, so a line lost or broken at either place lowers a count.
  EXPECT_EQ(kThreads * kLines, capture_.count("|FRM_TEST |       |-|"));
  EXPECT_EQ(kThreads * kLines, capture_.count(" end"));
}

TEST_F(LogLineTest, DummyLoggerWritesOnlyEmergenciesTaggedDummyLogger) {
  // Declared before the override, so the override is undone first and the dummy is never current
  // after its destruction.
  LoggingUtilsDummy dummy;
  GBL::ScopedOverride use(LoggingUtilsInterface::get(), dummy);
  ENB_LOG_ALERT(LOG_APPL_MAIN, "not written");
  ENB_LOG_EMERG(LOG_APPL_MAIN, "written");
  EXPECT_FALSE(capture_.contains("not written"));
  EXPECT_TRUE(capture_.contains("|DummyLogger|       |-|"));
  EXPECT_STREQ("DummyLogger", logging()->channelIdToString(3));
}

// A replacement that lets every line through, whatever the production table says.
class EverythingLogger : public LoggingUtilsProd {
 public:
  // Overrides the level question alone; formatting and writing stay those of LoggingUtilsProd, so
  // its lines reach the capture as usual.
  std::int32_t getLogLevel(std::int32_t) override { return LEVEL_DEBUG; }
};

TEST_F(LogLineTest, AReplacementDecidesTheLevelsWhileCurrentAndTheTableDecidesAgainAfter) {
  logging()->setLogLevel(LOG_FRM_TEST, LEVEL_WARNING);
  ENB_LOG_DEBUG(LOG_FRM_TEST, "before: not written");
  {
    EverythingLogger everything;
    GBL::ScopedOverride use(LoggingUtilsInterface::get(), everything);
    ENB_LOG_DEBUG(LOG_FRM_TEST, "during: written");
    {
      // The production implementation made current again by a nested override.
      GBL::ScopedOverride back(LoggingUtilsInterface::get(), LoggingUtilsInterface::implementation());
      // The override in effect here is the innermost one. The production table must count again at
      // once, although a replacement is still installed one scope further out.
      ENB_LOG_DEBUG(LOG_FRM_TEST, "production again: not written");
    }
    ENB_LOG_DEBUG(LOG_FRM_TEST, "replacement again: written");
  }
  ENB_LOG_DEBUG(LOG_FRM_TEST, "after: not written");
  ENB_LOG_WARN(LOG_FRM_TEST, "after: warning written");
  // The three statements that must be held back share the words "not written", so one count covers
  // them; keep that phrase out of the texts that are expected.
  EXPECT_EQ(0, capture_.count("not written"));
  EXPECT_EQ(1, capture_.count("during: written"));
  EXPECT_EQ(1, capture_.count("replacement again: written"));
  EXPECT_EQ(1, capture_.count("after: warning written"));
}

// ---- loading the levels from the logger list ----

LoggerList fakeList;
int fakeResult = 0;
// Hands over the list even when it reports failure. A loader that ignored the result would then
// apply the entries, and the test for failed reads would see it.
int readFakeList(LoggerList& list) {
  std::memset(&list, 0, sizeof list);
  list = fakeList;
  return fakeResult;
}

class LoadLogLevelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeList = LoggerList{};
    fakeResult = 0;
    registerLoggerListSource(readFakeList);
  }
  // Later tests must not load from this fake, so the source is removed again.
  void TearDown() override { registerLoggerListSource(nullptr); }
  static void add(std::uint32_t id, std::uint32_t severity) {
    // The count serves as the write position as well, so callers stay within the sixty entries of
    // the record.
    fakeList.entries[fakeList.count++] = LoggerListEntry{id, severity};
  }
  static void expectDefaults() {
    // 5 is LEVEL_WARNING and 7 is LEVEL_INFO, the same split after identifier 22 as in the
    // defaults test.
    for (int id = 0; id < 60; ++id) EXPECT_EQ(id <= 22 ? 5 : 7, logging()->getLogLevel(id)) << id;
  }
  enbtest::LogCapture capture_;  // restores the levels afterwards
};

TEST_F(LoadLogLevelsTest, MapsDatastoreIdentifiersAndSeverities) {
  add(25, 6);  // "appl-stacks-ccc", "info"
  // Both numbers are translated on the way: datastore value 54 becomes identifier 52, and severity
  // 7 becomes level 8, LEVEL_DEBUG.
  add(54, 7);  // "appl-vorm", "debug"
  add(0, 0);   // "frm-common", "emergency"
  add(8, 9);   // "frm-queue", no such severity
  add(60, 2);  // "MAX": changes nothing
  logging()->loadLogLevels();
  EXPECT_EQ(LEVEL_INFO, logging()->getLogLevel(LOG_STCK_CCC));
  EXPECT_EQ(LEVEL_INFO, logging()->getLogLevel(LOG_STCK_SCC));  // untouched default
  EXPECT_EQ(LEVEL_DEBUG, logging()->getLogLevel(LOG_APPL_VORM));
  EXPECT_EQ(LEVEL_EMERGENCY, logging()->getLogLevel(LOG_FRM_CMN));
  EXPECT_EQ(LEVEL_EMERGENCY, logging()->getLogLevel(LOG_FRM_QUEUE));
  EXPECT_EQ(LEVEL_WARNING, logging()->getLogLevel(LOG_FRM_TEST));
}

TEST_F(LoadLogLevelsTest, AFailedOrEmptyReadOrNoSourceKeepsTheDefaults) {
  // This entry stays in the list through all three steps. If any step used it, the first logger
  // would go from 5 to 8 and expectDefaults would fail.
  add(0, 7);
  fakeResult = 1;
  logging()->loadLogLevels();
  expectDefaults();
  fakeResult = 0;
  fakeList.count = 0;
  logging()->loadLogLevels();
  expectDefaults();
  registerLoggerListSource(nullptr);
  // The entry counts again, so only the missing source can keep the levels unchanged now.
  fakeList.count = 1;
  logging()->loadLogLevels();
  expectDefaults();
}

TEST_F(LoadLogLevelsTest, ACountBeyondTheRecordReadsOnlyItsSixtyEntries) {
  // 61 is the first count too large, 255 and 256 lie on either side of what one byte holds, and
  // 65535 is the largest value of the field; a loop with too narrow a counter might never end on
  // them.
  for (std::uint16_t count : {61, 255, 256, 65535}) {
    // Severity 1 becomes level 2, which differs from both defaults, so each of the sixty loggers
    // has to be written for the check below to pass.
    for (unsigned i = 0; i < 60; ++i) fakeList.entries[i] = LoggerListEntry{i, 1};  // "alert" everywhere
    fakeList.count = count;
    logging()->loadLogLevels();  // must end, and must not read behind entry 59 (ASan)
    for (int id = 0; id < 60; ++id) EXPECT_EQ(LEVEL_ALERT, logging()->getLogLevel(id)) << count << " " << id;
    // Back to the defaults before the next count; otherwise the alert levels left by this round
    // would let the next one pass without loading anything.
    for (int id = 0; id < 60; ++id) logging()->setLogLevel(id, id <= 22 ? 5 : 7);
  }
}

TEST_F(LoadLogLevelsTest, EntriesWithIdentifiersBeyondTheTableChangeNothing) {
  // The identifiers run from 60 to 59060 in steps of 1000. Cut to one byte, 1060 would become 36,
  // a valid logger, and its level would change to debug; the full value has to be compared.
  for (unsigned i = 0; i < 60; ++i) fakeList.entries[i] = LoggerListEntry{60 + i * 1000, 7};
  fakeList.count = 60;
  logging()->loadLogLevels();
  expectDefaults();
}

}  // namespace
