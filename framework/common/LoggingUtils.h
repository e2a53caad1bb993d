#pragma once
// Logging identifiers, levels and the log statement.
//
// Every line belongs to a logging identifier (one per module or framework service) and has
// one of eight levels. An identifier at level n lets lines of levels 1..n through. A line
// that is suppressed costs a flag test, a facade compare and one table read: its arguments
// are not evaluated.
//
//   ENB_LOG_WARN(LoggingUtils::LOG_FRM_QUEUE, "queue %u is full", id);
//   ENB_LOG(LoggingUtils::LOG_APPL_GPS, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_CHG_STA, "%s", s);

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "framework/common/GblBase.h"

namespace LoggingUtils {

// Logging identifiers 0..59; 60 is the end marker.
enum LoggingId_e : std::int32_t {
  LOG_FRM_CMN = 0,
  LOG_FRM_TEST = 1,
  LOG_FRM_STORE = 2,
  LOG_FRM_FSM = 3,
  LOG_FRM_LIST = 4,
  LOG_FRM_MEM = 5,
  LOG_FRM_MSG = 6,
  LOG_FRM_POSIX = 7,
  LOG_FRM_QUEUE = 8,
  LOG_FRM_SCHED = 9,
  LOG_FRM_SOCKT = 10,
  LOG_FRM_SUTIL = 11,
  LOG_FRM_TIMER = 12,
  LOG_FRM_IO = 13,
  LOG_FRM_HTTP = 14,
  LOG_FRM_STRING = 15,
  LOG_FRM_RELDB = 16,
  LOG_FRM_PUBSUB = 17,
  LOG_FRM_SNMP = 18,
  LOG_FRM_TASKS = 19,
  LOG_FRM_HMON = 20,
  LOG_FRM_SMON = 21,
  LOG_FRM_WTCH = 22,
  LOG_STCK_CMN = 23,
  LOG_STCK_CL = 24,
  LOG_STCK_SCC = 25,
  LOG_STCK_CCC = 26,
  LOG_STCK_RRC = 27,
  LOG_STCK_S1AP = 28,
  LOG_STCK_SCTP = 29,
  LOG_STCK_SM = 30,
  LOG_STCK_UPLN = 31,
  LOG_APPL_MAIN = 32,
  LOG_APPL_DSC = 33,
  LOG_APPL_RRM = 34,
  LOG_APPL_CTRL = 35,
  LOG_APPL_NETI = 36,
  LOG_APPL_AIRI = 37,
  LOG_APPL_TR69 = 38,
  LOG_APPL_HTTP = 39,
  LOG_APPL_SON = 40,
  LOG_APPL_PMC = 41,
  LOG_APPL_LEDS = 42,
  LOG_APPL_GPS = 43,
  LOG_APPL_ENVIRONMENT = 44,
  LOG_APPL_EEPROM = 45,
  LOG_APPL_SAS = 46,
  LOG_APPL_SASCD = 47,
  LOG_APPL_SNMP = 48,
  LOG_APPL_VYRE = 49,
  LOG_APPL_VYRECD = 50,
  LOG_APPL_REMMGMT = 51,
  LOG_APPL_VORM = 52,
  LOG_APPL_PLATFORM = 53,
  LOG_APPL_PROXY = 54,
  LOG_APPL_ORAN = 55,
  LOG_APPL_DATADIST = 56,
  LOG_APPL_BEACON = 57,
  LOG_APPL_LCM = 58,
  LOG_APPL_NETCONF = 59,
  LOG_MAX = 60,
};

// Line levels and identifier levels share one scale.
enum Level_e : std::int32_t {
  LEVEL_OFF = 0,
  LEVEL_EMERGENCY = 1,
  LEVEL_ALERT = 2,
  LEVEL_CRITICAL = 3,
  LEVEL_ERROR = 4,
  LEVEL_WARNING = 5,
  LEVEL_NOTICE = 6,
  LEVEL_INFO = 7,
  LEVEL_DEBUG = 8,
};

// Markers: nine characters each, placed right after the tag.
inline constexpr const char* MARK_NONE = "|       |";
inline constexpr const char* MARK_ENTER = "|ENTER  |";
inline constexpr const char* MARK_EXIT = "|EXIT   |";
inline constexpr const char* MARK_RCV_MSG = "|RCV MSG|";
inline constexpr const char* MARK_SND_MSG = "|SND MSG|";
inline constexpr const char* MARK_HLD_MSG = "|HLD MSG|";
inline constexpr const char* MARK_CHG_STA = "|CHG STA|";
inline constexpr const char* MARK_REPORT = "|REPORT |";

// Abstract logging service. Names returned are static texts.
class LoggingUtilsBase : public GBL::Base {
 public:
  // Printable name of a scheduler channel identifier; "UNKNOWN channel" outside the table.
  virtual const char* channelIdToString(unsigned channelId) = 0;
  // Tag of a logging identifier (0..60); "UNKNOWN loggingId" for 61 and above.
  virtual const char* loggingIdToString(unsigned loggingId) = 0;
  // Current level of an identifier 0..59; 1 for any other value.
  virtual std::int32_t getLogLevel(std::int32_t loggingId) = 0;
  // Stores the level of an identifier 0..59 and returns true; false for any other.
  virtual bool setLogLevel(std::int32_t loggingId, std::int32_t level) = 0;
  // Sets levels once from the datastore's logger list (through the registered source).
  virtual void loadLogLevels() = 0;
};

class LoggingUtilsProd : public LoggingUtilsBase {
 public:
  const char* channelIdToString(unsigned channelId) override;
  const char* loggingIdToString(unsigned loggingId) override;
  std::int32_t getLogLevel(std::int32_t loggingId) override;
  bool setLogLevel(std::int32_t loggingId, std::int32_t level) override;
  void loadLogLevels() override;
};

// The logging service of a program that writes only emergency lines, each tagged
// "DummyLogger" (dsquery). Installed at start-up with
// LoggingUtilsInterface::get().setCurrent(&dummy) on a static LoggingUtilsDummy.
class LoggingUtilsDummy : public LoggingUtilsBase {
 public:
  const char* channelIdToString(unsigned channelId) override;  // "DummyLogger"
  const char* loggingIdToString(unsigned loggingId) override;  // "DummyLogger"
  std::int32_t getLogLevel(std::int32_t loggingId) override;   // always 1
  bool setLogLevel(std::int32_t loggingId, std::int32_t level) override;  // does nothing, false
  void loadLogLevels() override;                                // does nothing
};

class LoggingUtilsInterface final
    : public GBL::Facade<LoggingUtilsInterface, LoggingUtilsBase, LoggingUtilsProd> {
 public:
  using Facade::Facade;

 private:
  friend class GBL::Facade<LoggingUtilsInterface, LoggingUtilsBase, LoggingUtilsProd>;
  // Tells the inline level check whether the production implementation is current.
  void currentChanged(GBL::Base* implementation);
};

// The logger list as the datastore holds it: count, then up to 60 {logging-id value,
// severity value} pairs in the datastore's own enumeration values.
struct LoggerListEntry {
  std::uint32_t id;
  std::uint32_t severity;
};
struct LoggerList {
  std::uint16_t count;
  LoggerListEntry entries[60];
};

// The datastore side registers the logger-list read here, so that this layer links alone.
// The source fills the list and returns 0 on success, non-zero on failure. Without a
// registered source, loadLogLevels() leaves every level as it is.
using LoggerListSource = int (*)(LoggerList& list);
void registerLoggerListSource(LoggerListSource source);

// The maps loadLogLevels() applies (exposed for tests): datastore logging-id value to
// logging identifier (60 for 60 and above), datastore severity to level.
std::int32_t loggingIdFromDatastore(std::uint32_t value);
std::int32_t levelFromDatastoreSeverity(std::uint32_t severity);

// Writes one line: "<level name>|<cpu>:<thread>|<tag><marker>-|<file>:<line>|<function>|"
// followed by the formatted text (newlines ending it dropped, other bytes outside printable
// ASCII escaped; at most 4095 characters), handed to zlog at the
// line's zlog level. Called by ENB_LOG and ENB_LOG_AS only after the level check; never
// call it directly.
void writeLine(std::int32_t loggingId, std::int32_t level, const char* marker, const char* file, int line,
               const char* function, const char* format, ...) __attribute__((format(printf, 7, 8)));

// Copies `text` into `out` (at most outSize - 1 characters and a NUL) with every byte
// outside printable ASCII escaped: newline, carriage return and tab as "\\n", "\\r", "\\t",
// the other bytes below 0x20 and 0x7F..0xFF (UTF-8 included) as "\\xNN". An escape is
// never cut: the copy stops before one that does not fit. Returns the length written. A
// null text gives "".
std::size_t escapeControlCharacters(const char* text, char* out, std::size_t outSize);

// Initialises the logging library once per process, on the first log statement (which may
// run before main). A failed initialisation is not retried.
void ensureInitialised();

// Internals of the inline level check below; not for use elsewhere.
namespace detail {
// Nonzero once ensureInitialised() has run (set with release ordering).
extern std::atomic<std::uint32_t> loggingInitialised;
// What the inline check may rely on: kLevelsInitialised once ensureInitialised() has run,
// kLevelsOverridden while an implementation other than the production one is current. Each
// bit is set and cleared on its own (atomic or / and), so neither change loses the other.
inline constexpr std::uint32_t kLevelsInitialised = 1;
inline constexpr std::uint32_t kLevelsOverridden = 2;
extern std::atomic<std::uint32_t> levelCheckState;
// The production implementation's level of each identifier 0..LOG_MAX-1. Constant-initialised,
// so it is usable from static initialisers of any translation unit.
extern std::atomic<std::int32_t> levelTable[LOG_MAX];
// The full check: first-use initialisation, then the current implementation's getLogLevel().
bool lineEnabledSlow(std::int32_t loggingId, std::int32_t level);
}  // namespace detail

// The level check of the log statement: after the first-use initialisation, true when the
// identifier's level lets a line of `level` through. Runs on every statement, written or not:
// while the production implementation is current, it reads that implementation's level table
// directly (two loads and a comparison: no call, no look at the facade); any other
// implementation (a test's override, the dummy logger) is asked through getLogLevel().
inline __attribute__((always_inline)) bool lineEnabled(std::int32_t loggingId, std::int32_t level) {
  if (__builtin_expect(detail::levelCheckState.load(std::memory_order_acquire) == detail::kLevelsInitialised &&
                           static_cast<std::uint32_t>(loggingId) < LOG_MAX,
                       1)) {
    // The modulo is the identity here (the identifier was just checked); it lets the compiler
    // see the index in range where a caller passes a constant outside it.
    return detail::levelTable[static_cast<std::uint32_t>(loggingId) % LOG_MAX].load(std::memory_order_relaxed) >= level;
  }
  return detail::lineEnabledSlow(loggingId, level);
}

// The entry and exit traces of one operation (debug level, markers ENTER and EXIT), from one
// object the operation holds for its whole run: the entry line when it is built, the exit
// line when it goes out of scope, whichever return the operation takes, both under the
// operation's name. The exit text is "void" unless the operation gives its own with exit()
// before it returns (the last call counts). With debug off for the identifier the object
// costs the level check alone: no text is formatted. Built by ENB_TRACE_SCOPE /
// ENB_TRACE_SCOPE_AS, which give it the source position.
class ScopedTrace {
 public:
  // Entry text "void".
  ScopedTrace(std::int32_t loggingId, const char* file, int line, const char* function);
  // Entry text formatted from `format` and its arguments.
  ScopedTrace(std::int32_t loggingId, const char* file, int line, const char* function, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  ~ScopedTrace();
  ScopedTrace(ScopedTrace const&) = delete;
  ScopedTrace& operator=(ScopedTrace const&) = delete;

  // The text of the exit line ("returnCode = %u", "message=%p" ...), cut to 255 characters.
  void exit(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The exit text "returnCode = %u" of `result`, which it returns: `return trace.returnCode(rc);`
  // on each way out of an operation whose result is a result code.
  GBL::CmnResult returnCode(GBL::CmnResult result) {
    exit("returnCode = %u", static_cast<unsigned>(result));
    return result;
  }

 private:
  std::int32_t loggingId_;
  const char* file_;
  int line_;
  const char* function_;
  bool enabled_;
  char exitText_[256];
};

}  // namespace LoggingUtils

// The log statement. Arguments are evaluated only when the line is written.
#define ENB_LOG(loggingId, level, marker, ...)                                                       \
  do {                                                                                               \
    if (::LoggingUtils::lineEnabled((loggingId), (level)))                                           \
      ::LoggingUtils::writeLine((loggingId), (level), (marker), __FILE__, __LINE__, __func__, __VA_ARGS__); \
  } while (0)

// The log statement of a shared helper that writes on behalf of the public operation that
// called it: `function` is the name the line shows in place of the helper's own.
#define ENB_LOG_AS(function, loggingId, level, marker, ...)                                        \
  do {                                                                                               \
    if (::LoggingUtils::lineEnabled((loggingId), (level)))                                           \
      ::LoggingUtils::writeLine((loggingId), (level), (marker), __FILE__, __LINE__, (function), __VA_ARGS__); \
  } while (0)

// The entry and exit traces of the enclosing function (see LoggingUtils::ScopedTrace): the
// optional arguments are the entry text's format and its values ("void" without them). The
// object is named `trace`, for its exit(): one per function.
#define ENB_TRACE_SCOPE(loggingId, ...) \
  ::LoggingUtils::ScopedTrace trace((loggingId), __FILE__, __LINE__, __func__, ##__VA_ARGS__)
// The same for a helper that traces on behalf of the operation named `function`.
#define ENB_TRACE_SCOPE_AS(function, loggingId, ...) \
  ::LoggingUtils::ScopedTrace trace((loggingId), __FILE__, __LINE__, (function), ##__VA_ARGS__)

#define ENB_LOG_EMERG(id, ...) ENB_LOG(id, ::LoggingUtils::LEVEL_EMERGENCY, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_ALERT(id, ...) ENB_LOG(id, ::LoggingUtils::LEVEL_ALERT, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_CRIT(id, ...) ENB_LOG(id, ::LoggingUtils::LEVEL_CRITICAL, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_ERROR(id, ...) ENB_LOG(id, ::LoggingUtils::LEVEL_ERROR, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_WARN(id, ...) ENB_LOG(id, ::LoggingUtils::LEVEL_WARNING, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_NOTICE(id, ...) ENB_LOG(id, ::LoggingUtils::LEVEL_NOTICE, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_INFO(id, ...) ENB_LOG(id, ::LoggingUtils::LEVEL_INFO, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_DEBUG(id, ...) ENB_LOG(id, ::LoggingUtils::LEVEL_DEBUG, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_ENTER(id, ...) ENB_LOG(id, ::LoggingUtils::LEVEL_DEBUG, ::LoggingUtils::MARK_ENTER, __VA_ARGS__)
#define ENB_LOG_EXIT(id, ...) ENB_LOG(id, ::LoggingUtils::LEVEL_DEBUG, ::LoggingUtils::MARK_EXIT, __VA_ARGS__)

// The same levels for the lines a shared helper writes on behalf of the operation `function`
// (see ENB_LOG_AS).
#define ENB_LOG_EMERG_AS(function, id, ...) \
  ENB_LOG_AS(function, id, ::LoggingUtils::LEVEL_EMERGENCY, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_ALERT_AS(function, id, ...) \
  ENB_LOG_AS(function, id, ::LoggingUtils::LEVEL_ALERT, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_CRIT_AS(function, id, ...) \
  ENB_LOG_AS(function, id, ::LoggingUtils::LEVEL_CRITICAL, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_ERROR_AS(function, id, ...) \
  ENB_LOG_AS(function, id, ::LoggingUtils::LEVEL_ERROR, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_WARN_AS(function, id, ...) \
  ENB_LOG_AS(function, id, ::LoggingUtils::LEVEL_WARNING, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_NOTICE_AS(function, id, ...) \
  ENB_LOG_AS(function, id, ::LoggingUtils::LEVEL_NOTICE, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_INFO_AS(function, id, ...) \
  ENB_LOG_AS(function, id, ::LoggingUtils::LEVEL_INFO, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
#define ENB_LOG_DEBUG_AS(function, id, ...) \
  ENB_LOG_AS(function, id, ::LoggingUtils::LEVEL_DEBUG, ::LoggingUtils::MARK_NONE, __VA_ARGS__)
