#include "framework/common/LoggingUtils.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/zlog/zlog.h"

namespace LoggingUtils {

namespace detail {
std::atomic<std::uint32_t> loggingInitialised{0};
std::atomic<std::uint32_t> levelCheckState{0};

// Level table: warning for the framework, info for the stacks and the application, until
// loaded. Not debug: the per-signal and per-slot lines are debug lines, and at debug a cell
// on air with the firmware at 1000 slots a second writes tens of megabytes a minute; an
// installation that wants them sets "debug" in the datastore's logger list.
std::atomic<std::int32_t> levelTable[LOG_MAX] = {
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
};
}  // namespace detail

namespace {

using detail::levelTable;

constexpr int kIdentifiers = 60;
static_assert(kIdentifiers == LOG_MAX, "one level per logging identifier");

constexpr const char* kTags[kIdentifiers + 1] = {
    "FRM_CMN  ", "FRM_TEST ", "FRM_STORE", "FRM_FSM  ", "FRM_LIST ", "FRM_MEM  ", "FRM_MSG  ", "FRM_POSIX",
    "FRM_QUEUE", "FRM_SCHED", "FRM_SOCKT", "FRM_SUTIL", "FRM_TIMER", "FRM_IO", "FRM_HTTP", "FRM_STRING",
    "FRM_RELDB", "FRM_PUBSUB", "FRM_SNMP", "FRM_TASKS", "LOG_FRM_HMON", "LOG_FRM_SMON", "FRM_WTCH",
    "STCK_CMN ", "STCK_CL  ", "STCK_SCC ", "STCK_CCC ", "STCK_RRC ", "STCK_S1AP", "STCK_SCTP", "STCK_SM  ",
    "STCK_UPLN", "APPL_MAIN", "APPL_DSC ", "APPL_RRM ", "APPL_CTRL", "APPL_NETI", "APPL_AIRI", "APPL_TR69",
    "APPL_HTTP", "APPL_SON", "APPL_PMC", "APPL_LEDS", "APPL_GPS", "APPL_ENVIRONMENT", "APPL_EEPROM",
    "APPL_SAS", "APPL_SASCD", "APPL_SNMP", "APPL_VYRE", "APPL_VYRECD", "APPL_REMMGMT", "APPL_VORM",
    "APPL_PLATFORM", "APPL_PROXY", "APPL_ORAN", "APPL_DATADIST", "APPL_BEACON", "APPL_LCM", "APPL_NETCONF",
    "LOG_MAX",
};

constexpr const char* kUnknownChannel = "UNKNOWN channel";
constexpr int kChannels = 39;
constexpr const char* kChannelNames[kChannels] = {
    "ChannelId_invalid", "ChannelId_end", "ChannelId_system", "ChannelId_socket", "ChannelId_pubsub",
    "ChannelId_healthMonitor", "ChannelId_healthMonitorLogger", "ChannelId_dataSessionControl",
    "ChannelId_resourceManager", "ChannelId_controller", "ChannelId_stacksCommon",
    "ChannelId_stacksConvergenceLayer", "ChannelId_cellConfigControl", "ChannelId_stackConfigControl",
    kUnknownChannel, "ChannelId_stacksRrc", "ChannelId_stackS1ap", "ChannelId_stackManager",
    "ChannelId_stackUplane", "ChannelId_stackStats", "ChannelId_stackSctp", "ChannelId_networkInterface",
    "ChannelId_airInterface", "ChannelId_tr069", "ChannelId_http", "ChannelId_son", "ChannelId_sonAbs",
    "ChannelId_gpsController", "ChannelId_ledController", "ChannelId_environment", kUnknownChannel,
    "ChannelId_sas", "ChannelId_vyre", "ChannelId_snmpSubAgent", "ChannelId_openRAN", "ChannelId_vorm",
    "ChannelId_beacon", "ChannelId_netConf", "ChannelId_netConfResponder",
};

// Datastore logging-id value -> logging identifier. The datastore lists some application
// loggers in another order than the identifier table, hence the non-identity entries.
constexpr std::uint8_t kLoggingIdMap[kIdentifiers] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
    20, 21, 22, 23, 24, 26, 25, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
    40, 41, 42, 43, 44, 45, 46, 47, 49, 50, 48, 51, 53, 54, 52, 58, 55, 59, 57, 56,
};

constexpr std::size_t kMaxTextLength = 4096;  // a statement's own text, escaped, at most
constexpr char kCutMark[] = "...[cut]";        // ends a text that did not fit

// A byte a line shows as it is: printable ASCII. Everything else, 0x80..0xFF included, is
// escaped: a peer's C1 control (0x9B is CSI) would reach an 8-bit terminal, and one such byte
// makes grep take the whole log for a binary file.
bool isShownAsItIs(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// The length of `text` once escaped (see escapeControlCharacters).
std::size_t escapedSize(const char* text) {
  std::size_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    n += (c == '\n' || c == '\r' || c == '\t') ? 2 : isShownAsItIs(c) ? 1 : 4;
  }
  return n;
}

// Level name of each line level as it starts the message ("user.warn "); all but debug
// have one blank before the "|" that follows. Index 0 is unused.
struct LevelFormat {
  const char* name;
  int zlogLevel;
};
constexpr LevelFormat kLevelFormats[9] = {
    {"user.emergency ", ZLOG_LEVEL_FATAL}, {"user.emergency ", ZLOG_LEVEL_FATAL},
    {"user.alert ", ZLOG_LEVEL_FATAL},     {"user.critical ", ZLOG_LEVEL_FATAL},
    {"user.error ", ZLOG_LEVEL_ERROR},     {"user.warn ", ZLOG_LEVEL_WARN},
    {"user.notice ", ZLOG_LEVEL_NOTICE},   {"user.info ", ZLOG_LEVEL_INFO},
    {"user.debug", ZLOG_LEVEL_DEBUG},
};

std::atomic<LoggerListSource> loggerListSource{nullptr};

}  // namespace

const char* LoggingUtilsProd::channelIdToString(unsigned channelId) {
  return channelId < static_cast<unsigned>(kChannels) ? kChannelNames[channelId] : kUnknownChannel;
}

const char* LoggingUtilsProd::loggingIdToString(unsigned loggingId) {
  return loggingId <= static_cast<unsigned>(kIdentifiers) ? kTags[loggingId] : "UNKNOWN loggingId";
}

std::int32_t LoggingUtilsProd::getLogLevel(std::int32_t loggingId) {
  if (loggingId < 0 || loggingId >= kIdentifiers) return LEVEL_EMERGENCY;
  return levelTable[loggingId].load(std::memory_order_relaxed);
}

bool LoggingUtilsProd::setLogLevel(std::int32_t loggingId, std::int32_t level) {
  if (loggingId < 0 || loggingId >= kIdentifiers) return false;
  levelTable[loggingId].store(level, std::memory_order_relaxed);
  return true;
}

std::int32_t loggingIdFromDatastore(std::uint32_t value) {
  return value < static_cast<std::uint32_t>(kIdentifiers) ? kLoggingIdMap[value] : static_cast<std::int32_t>(LOG_MAX);
}

std::int32_t levelFromDatastoreSeverity(std::uint32_t severity) {
  return (severity >= 1 && severity <= 7) ? static_cast<std::int32_t>(severity) + 1 : LEVEL_EMERGENCY;
}

void registerLoggerListSource(LoggerListSource source) { loggerListSource.store(source); }

void LoggingUtilsProd::loadLogLevels() {
  LoggerListSource source = loggerListSource.load();
  if (source == nullptr) return;
  LoggerList list{};
  if (source(list) != 0 || list.count == 0) return;
  // A count beyond the record's capacity is a corrupt read: take only what the record holds
  // (a narrow index would also run past it, or never end, for counts of 256 and more).
  constexpr unsigned kCapacity = sizeof list.entries / sizeof list.entries[0];
  const unsigned count = list.count < kCapacity ? list.count : kCapacity;
  auto* base = LoggingUtilsInterface::get().getBase();
  for (unsigned i = 0; i < count; ++i) {
    base->setLogLevel(loggingIdFromDatastore(list.entries[i].id), levelFromDatastoreSeverity(list.entries[i].severity));
  }
}

void ensureInitialised() {
  // dzlog_init itself refuses a second initialisation, so a race here is harmless.
  if (detail::loggingInitialised.load(std::memory_order_acquire) != 0) return;
  dzlog_init(nullptr, "user");
  detail::loggingInitialised.store(1, std::memory_order_release);
  detail::levelCheckState.fetch_or(detail::kLevelsInitialised, std::memory_order_release);
}

void LoggingUtilsInterface::currentChanged(GBL::Base* implementation) {
  if (implementation == production()) {
    detail::levelCheckState.fetch_and(~detail::kLevelsOverridden, std::memory_order_release);
  } else {
    detail::levelCheckState.fetch_or(detail::kLevelsOverridden, std::memory_order_release);
  }
}

bool detail::lineEnabledSlow(std::int32_t loggingId, std::int32_t level) {
  ensureInitialised();
  return LoggingUtilsInterface::get().getBase()->getLogLevel(loggingId) >= level;
}

std::size_t escapeControlCharacters(const char* text, char* out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return 0;
  std::size_t used = 0;
  for (const char* p = text ? text : ""; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    char piece[5] = {static_cast<char>(c), '\0'};
    if (c == '\n') {
      std::memcpy(piece, "\\n", 3);
    } else if (c == '\r') {
      std::memcpy(piece, "\\r", 3);
    } else if (c == '\t') {
      std::memcpy(piece, "\\t", 3);
    } else if (!isShownAsItIs(c)) {
      std::snprintf(piece, sizeof piece, "\\x%02X", c);
    }
    const std::size_t length = std::strlen(piece);
    if (used + length >= outSize) break;  // never cut an escape in half
    std::memcpy(out + used, piece, length);
    used += length;
  }
  out[used] = '\0';
  return used;
}

namespace {

// writeLine with its arguments already gathered (the scoped trace's entry passes its own on).
void writeLineV(std::int32_t loggingId, std::int32_t level, const char* marker, const char* file, int line,
                const char* function, const char* format, va_list args) {
  if (level < LEVEL_EMERGENCY || level > LEVEL_DEBUG) level = LEVEL_EMERGENCY;
  auto* base = LoggingUtilsInterface::get().getBase();

  char prefix[512];
  std::snprintf(prefix, sizeof prefix, "%s%s-|%s:%d|%s|", base->loggingIdToString(static_cast<unsigned>(loggingId)),
                marker, file, line, function);

  char text[kMaxTextLength];
  const int wanted = std::vsnprintf(text, sizeof text, format, args);
  bool cut = wanted >= static_cast<int>(sizeof text);
  // One statement is one line: a newline that ends the text is the line's own end and is
  // dropped; any other byte outside printable ASCII (outside text such as host names or
  // peer data) is escaped, so it can neither start a forged line nor reach a terminal.
  for (std::size_t n = std::strlen(text); n > 0 && text[n - 1] == '\n'; --n) text[n - 1] = '\0';
  char escaped[kMaxTextLength];
  cut = cut || escapedSize(text) >= sizeof escaped;
  if (cut) {
    // A text that does not fit says so at its end, so that nobody takes it for the whole.
    const std::size_t kept = escapeControlCharacters(text, escaped, sizeof escaped - (sizeof kCutMark - 1));
    std::memcpy(escaped + kept, kCutMark, sizeof kCutMark);
  } else {
    escapeControlCharacters(text, escaped, sizeof escaped);
  }

  const LevelFormat& lf = kLevelFormats[level];
  const unsigned thread = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pthread_self()) & 0xffffffffu);
  dzlog(file, std::strlen(file), function, std::strlen(function), line, lf.zlogLevel, "%s|%d:%u|%s%s", lf.name,
        sched_getcpu(), thread, prefix, escaped);
}

}  // namespace

void writeLine(std::int32_t loggingId, std::int32_t level, const char* marker, const char* file, int line,
               const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeLineV(loggingId, level, marker, file, line, function, format, args);
  va_end(args);
}

ScopedTrace::ScopedTrace(std::int32_t loggingId, const char* file, int line, const char* function)
    : loggingId_(loggingId), file_(file), line_(line), function_(function),
      enabled_(lineEnabled(loggingId, LEVEL_DEBUG)), exitText_("void") {
  if (enabled_) writeLine(loggingId_, LEVEL_DEBUG, MARK_ENTER, file_, line_, function_, "void");
}

ScopedTrace::ScopedTrace(std::int32_t loggingId, const char* file, int line, const char* function, const char* format,
                         ...)
    : loggingId_(loggingId), file_(file), line_(line), function_(function),
      enabled_(lineEnabled(loggingId, LEVEL_DEBUG)), exitText_("void") {
  if (!enabled_) return;
  va_list args;
  va_start(args, format);
  writeLineV(loggingId_, LEVEL_DEBUG, MARK_ENTER, file_, line_, function_, format, args);
  va_end(args);
}

ScopedTrace::~ScopedTrace() {
  if (enabled_) writeLine(loggingId_, LEVEL_DEBUG, MARK_EXIT, file_, line_, function_, "%s", exitText_);
}

void ScopedTrace::exit(const char* format, ...) {
  if (!enabled_) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(exitText_, sizeof exitText_, format, args);
  va_end(args);
}

const char* LoggingUtilsDummy::channelIdToString(unsigned) { return "DummyLogger"; }
const char* LoggingUtilsDummy::loggingIdToString(unsigned) { return "DummyLogger"; }
std::int32_t LoggingUtilsDummy::getLogLevel(std::int32_t) { return LEVEL_EMERGENCY; }
bool LoggingUtilsDummy::setLogLevel(std::int32_t, std::int32_t) { return false; }
void LoggingUtilsDummy::loadLogLevels() {}

}  // namespace LoggingUtils
