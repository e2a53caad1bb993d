// The zlog stand-in: reads a subset of the zlog configuration format (see zlog.h) and
// writes each line with a single write() call.
//
// The configuration is read once into an immutable object that is published through an
// atomic pointer; dzlog only reads it, so logging threads never wait for one another.
#include "platform/zlog/zlog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/configfile/ConfigFile.h"
#include "platform/rootpath/RootPath.h"

namespace {

// Used when neither the caller nor ZLOG_CONF_PATH names a file. It is the one configuration path
// that gets the ENB_ROOT prefix.
constexpr const char* kDefaultConfPath = "/etc/zlog_syslog.conf";
// The format of a rule that names none. It goes through parseFormat like any other pattern.
constexpr const char* kDefaultFormat = "%d(%F %T) %V [%p:%F:%L] %m%n";
// A configuration is a few hundred bytes; anything near this is not one.
constexpr std::size_t kMaxConfBytes = 1024 * 1024;
// The widest field a format may ask for: enough for any column, small enough that a width
// never becomes a huge allocation per line (or wraps to a negative number).
constexpr int kMaxWidth = 1024;

// What a piece of a parsed format prints. parseFormat picks the value and render has one case for
// each, so a new conversion needs a change in both.
enum class Conv { Literal, Date, Message, Newline, LevelUpper, LevelLower, Category, Pid, Thread, File, FileBase, Line, Func, Host };

// One step of a parsed format. A width of 0 means no padding, and a larger width is a minimum:
// longer text is not cut. Literal and Newline pieces ignore the width.
struct Piece {
  Conv conv = Conv::Literal;
  std::string text;  // the literal, or the date's strftime format
  int width = 0;
  bool leftAlign = false;
};
using Format = std::vector<Piece>;

enum class Sink { File, Stdout, Stderr, Syslog };
enum class Match { All, AtLeast, Exactly, Not };

// One output with its filter and format. The fd stays -1 for stdout and stderr, so that ending a
// Config doesn't close the process's standard streams. Rule doesn't close its fd itself: it can be
// moved freely, and the Config that holds it is the owner.
struct Rule {
  Match match = Match::All;
  int level = 0;
  Sink sink = Sink::Stderr;
  int fd = -1;  // the file's descriptor, or the syslog datagram socket
  int facility = LOG_USER;
  sockaddr_un syslogAddress{};  // the syslog daemon's socket (syslog only)
  Format format;
};

// Owns the descriptors of its rules and closes them when deleted. Copying is disabled because two
// copies would close the same descriptors twice. After it is published, nextRetired is the one
// field that changes, and only zlog_fini writes it.
struct Config {
  std::string category;
  std::vector<Rule> rules;
  Config* nextRetired = nullptr;
  Config() = default;
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;
  ~Config() {
    for (const Rule& r : rules)
      if (r.fd >= 0) close(r.fd);
  }
};

// dzlog_init moves from kIdle to kBusy to kDone, and zlog_fini goes back to kIdle. kDone means
// that an attempt has finished, not that it worked: after a failure the state is kDone and
// currentConfig is null.
enum State : int { kIdle = 0, kBusy = 1, kDone = 2 };
// Null means that dzlog drops every line. This is the case before the first initialisation, after
// a failed one and after zlog_fini.
std::atomic<Config*> currentConfig{nullptr};
// Configurations ended by zlog_fini: kept (outputs open) until the process ends, because
// another thread may still be writing a line through one.
std::atomic<Config*> retiredConfigs{nullptr};
std::atomic<int> initState{kIdle};

// ---- small text helpers ----

std::string trim(const std::string& s) {
  // The casts to unsigned char below matter: isspace is undefined for negative values, which bytes
  // above 127 can be in a plain char. Text of nothing but spaces gives an empty string.
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct LevelName {
  const char* name;
  int level;
};
// The level names a rule may use and %V prints. A [levels] section is refused by buildConfig, so
// this table can't be extended from the configuration.
constexpr LevelName kLevels[] = {{"DEBUG", ZLOG_LEVEL_DEBUG}, {"INFO", ZLOG_LEVEL_INFO},   {"NOTICE", ZLOG_LEVEL_NOTICE},
                                 {"WARN", ZLOG_LEVEL_WARN},   {"ERROR", ZLOG_LEVEL_ERROR}, {"FATAL", ZLOG_LEVEL_FATAL}};

// -1 when the name is no level.
int levelFromName(const std::string& name) {
  // Upper-casing the input makes "warn", "Warn" and "WARN" the same level. The table's names have
  // to stay in upper case for this to work.
  const std::string u = upper(name);
  for (const LevelName& l : kLevels)
    if (u == l.name) return l.level;
  return -1;
}

// Needs an exact match, so a number passed to dzlog that lies between two levels prints as
// UNKNOWN, although the filters and syslogPriority still rank it.
const char* levelName(int level) {
  for (const LevelName& l : kLevels)
    if (level == l.level) return l.name;
  return "UNKNOWN";
}

struct FacilityName {
  const char* name;
  int facility;
};
// Facility names are compared as written, so unlike levels they must be in upper case and keep the
// LOG_ prefix.
constexpr FacilityName kFacilities[] = {
    {"LOG_USER", LOG_USER},     {"LOG_DAEMON", LOG_DAEMON}, {"LOG_LOCAL0", LOG_LOCAL0}, {"LOG_LOCAL1", LOG_LOCAL1},
    {"LOG_LOCAL2", LOG_LOCAL2}, {"LOG_LOCAL3", LOG_LOCAL3}, {"LOG_LOCAL4", LOG_LOCAL4}, {"LOG_LOCAL5", LOG_LOCAL5},
    {"LOG_LOCAL6", LOG_LOCAL6}, {"LOG_LOCAL7", LOG_LOCAL7}};

// Tests from the highest level down, so a value between two levels takes the priority of the lower
// one. The order of the tests matters: with INFO first, an ERROR line would be sent as LOG_INFO.
int syslogPriority(int level) {
  if (level >= ZLOG_LEVEL_FATAL) return LOG_ALERT;
  if (level >= ZLOG_LEVEL_ERROR) return LOG_ERR;
  if (level >= ZLOG_LEVEL_WARN) return LOG_WARNING;
  if (level >= ZLOG_LEVEL_NOTICE) return LOG_NOTICE;
  if (level >= ZLOG_LEVEL_INFO) return LOG_INFO;
  return LOG_DEBUG;
}

// ---- reading the configuration ----

// Parses a pattern; false (with `error` set) on an unclosed %d( or a width above kMaxWidth.
bool parseFormat(const std::string& pattern, Format& out, std::string& error) {
  // The conversions without an argument. %d and %% are missing here because the loop below handles
  // them itself.
  static constexpr std::pair<char, Conv> kConvs[] = {
      {'m', Conv::Message}, {'n', Conv::Newline}, {'V', Conv::LevelUpper}, {'v', Conv::LevelLower},
      {'c', Conv::Category}, {'p', Conv::Pid},    {'t', Conv::Thread},     {'F', Conv::File},
      {'f', Conv::FileBase}, {'L', Conv::Line},   {'U', Conv::Func},       {'H', Conv::Host}};
  out.clear();
  // Collects plain text until a conversion interrupts it, so that a run of characters becomes one
  // piece instead of one per character.
  Piece literal;
  auto flush = [&] {
    if (!literal.text.empty()) out.push_back(literal);
    literal.text.clear();
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A '%' as the last character has nothing to convert and is kept as text.
    if (pattern[i] != '%' || i + 1 >= pattern.size()) {
      literal.text += pattern[i];
      continue;
    }
    std::size_t j = i + 1;
    Piece p;
    if (pattern[j] == '-') {
      p.leftAlign = true;
      ++j;
    }
    while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) {
      p.width = p.width * 10 + (pattern[j++] - '0');
      // Checked after every digit, so the width is at most 1024 before the next multiplication and
      // the sum can't pass 10249. Checking after the loop would let a long number overflow first.
      if (p.width > kMaxWidth) {
        error = "format width above " + std::to_string(kMaxWidth);
        return false;
      }
    }
    // The pattern ended inside a conversion, as in "%-5". The unfinished part is kept as text.
    if (j >= pattern.size()) {
      literal.text += pattern.substr(i);
      break;
    }
    const char c = pattern[j];
    bool known = true;
    if (c == '%') {
      literal.text += '%';
      i = j;
      continue;
    } else if (c == 'd') {
      p.conv = Conv::Date;
      // %d without parentheses prints the date and time in this form. Empty parentheses replace it
      // with an empty format, which prints no date.
      p.text = "%F %T";
      if (j + 1 < pattern.size() && pattern[j + 1] == '(') {
        const std::size_t close = pattern.find(')', j + 2);
        if (close == std::string::npos) {
          error = "unclosed %d( in format";
          return false;
        }
        // Takes what stands between the parentheses. In "%d(%H:%M)" j is 1 and close is 8, so 5
        // characters from position 3 give "%H:%M". Setting j to close makes the outer loop go on
        // after the ')'.
        p.text = pattern.substr(j + 2, close - j - 2);
        j = close;
      }
    } else {
      known = false;
      for (const auto& kc : kConvs) {
        if (kc.first == c) {
          p.conv = kc.second;
          known = true;
        }
      }
    }
    if (!known) {  // not a conversion of ours: keep it as text
      // Keeps the whole sequence with its flags, so "%-5x" prints as "%-5x".
      literal.text += pattern.substr(i, j - i + 1);
      i = j;
      continue;
    }
    // The text collected so far has to go out before the conversion, or the pieces would change
    // places.
    flush();
    out.push_back(p);
    i = j;
  }
  flush();
  return true;
}

// Reads the output part of a rule ("path"[, rotation], >stdout, >stderr, >syslog[, FAC]).
bool parseOutput(const std::string& text, Rule& rule, std::string& path, std::string& error) {
  if (!text.empty() && text[0] == '"') {
    const std::size_t close = text.find('"', 1);
    // A closing quote at position 1 means an empty name. Whatever follows the closing quote, such
    // as a rotation size, is accepted and ignored.
    if (close == std::string::npos || close == 1) {
      error = "bad file name";
      return false;
    }
    rule.sink = Sink::File;
    path = text.substr(1, close - 1);
    return true;
  }
  std::string head = text;
  std::string tail;
  const std::size_t comma = text.find(',');
  if (comma != std::string::npos) {
    head = trim(text.substr(0, comma));
    tail = trim(text.substr(comma + 1));
  }
  if (head == ">stdout") {
    rule.sink = Sink::Stdout;
  } else if (head == ">stderr") {
    rule.sink = Sink::Stderr;
  } else if (head == ">syslog") {
    rule.sink = Sink::Syslog;
    // Without a name the facility stays LOG_USER, the default in Rule. For stdout and stderr the
    // text after the comma is ignored.
    if (!tail.empty()) {
      bool found = false;
      for (const FacilityName& f : kFacilities) {
        if (tail == f.name) {
          rule.facility = f.facility;
          found = true;
        }
      }
      if (!found) {
        error = "unknown syslog facility " + tail;
        return false;
      }
    }
  } else {
    error = "unknown output " + head;
    return false;
  }
  return true;
}

// Reads the level selector after the category's dot.
bool parseSelector(const std::string& text, Rule& rule, std::string& error) {
  if (text == "*") {
    rule.match = Match::All;
    return true;
  }
  std::string name = text;
  rule.match = Match::AtLeast;
  // Strips the '=' or '!' before the name is looked up. "!INFO" becomes Not with INFO, and an
  // empty selector or a lone '=' fails as an unknown level.
  if (!name.empty() && (name[0] == '=' || name[0] == '!')) {
    rule.match = name[0] == '=' ? Match::Exactly : Match::Not;
    name.erase(0, 1);
  }
  rule.level = levelFromName(name);
  if (rule.level < 0) {
    error = "unknown level " + text;
    return false;
  }
  return true;
}

// A rule that has been read but not yet opened. Outputs and formats are settled after the whole
// file is parsed, so a rule may stand before its format, and a syntax error further down opens no
// files.
struct PendingRule {
  Rule rule;
  std::string path;
  std::string formatName;
  int lineNo;
};

// Parses one rule line; `keep` tells whether it is for our category.
bool parseRule(const std::string& line, const std::string& category, PendingRule& out, bool& keep,
               std::string& error) {
  std::size_t split = 0;
  while (split < line.size() && !std::isspace(static_cast<unsigned char>(line[split]))) ++split;
  const std::string selector = line.substr(0, split);
  // The last dot separates the level, so a category may contain dots: "a.b.WARN" is category "a.b"
  // with level WARN.
  const std::size_t dot = selector.rfind('.');
  if (dot == std::string::npos) {
    error = "rule without category.level";
    return false;
  }
  const std::string ruleCategory = selector.substr(0, dot);
  // Only notes whether the rule is ours. Parsing goes on either way, so a mistake in another
  // category's rule still makes the configuration fail.
  keep = ruleCategory == category || ruleCategory == "*";
  if (!parseSelector(selector.substr(dot + 1), out.rule, error)) return false;
  std::string rest = trim(line.substr(split));
  // Starts the search for ';' after the quoted file name. In "/tmp/a;b.log"; m with its quotes,
  // the closing quote is at 13, so the ';' at 7 is passed over and the one at 14 found. An
  // unclosed quote is reported by parseOutput.
  const std::size_t closeQuote = rest.empty() || rest[0] != '"' ? 0 : rest.find('"', 1);
  const std::size_t semi = rest.find(';', closeQuote == std::string::npos ? 0 : closeQuote);
  if (semi != std::string::npos) {
    out.formatName = trim(rest.substr(semi + 1));
    rest = trim(rest.substr(0, semi));
  }
  return parseOutput(rest, out.rule, out.path, error);
}

// Opens the datagram socket through which a syslog rule reaches the syslog daemon at
// /dev/log (under the ENB_ROOT prefix, so that tests read what is sent).
bool openSyslog(Rule& rule, std::string& error) {
  const std::string path = GBL::rootPath("/dev/log");
  // A path as long as sun_path is refused too, since the copy below includes the terminating zero.
  if (path.size() >= sizeof rule.syslogAddress.sun_path) {
    error = "syslog socket path too long: " + path;
    return false;
  }
  rule.syslogAddress.sun_family = AF_UNIX;
  std::memcpy(rule.syslogAddress.sun_path, path.c_str(), path.size() + 1);
  // The socket is not connected; each line is sent to the stored address. So initialisation works
  // without a running daemon, and a daemon started later gets the lines from then on.
  rule.fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (rule.fd < 0) error = std::string("no socket for syslog: ") + std::strerror(errno);
  return rule.fd >= 0;
}

// Builds the configuration object from the file's text; null with `error` on any error.
Config* buildConfig(const std::string& text, const std::string& category, std::string& error) {
  std::vector<std::pair<std::string, Format>> formats;
  std::vector<PendingRule> pending;
  std::string section;
  int lineNo = 0;
  std::size_t pos = 0;
  // With <= the last line is read even when no newline ends it. An empty text gives one empty
  // line, and the result is a valid configuration without rules, which writes nothing.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    // Counts blank lines and comments as well, so that the number in a message is the one an
    // editor shows.
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(lineNo) + ": ";
    if (line[0] == '[') {
      section = line;
      if (section != "[global]" && section != "[formats]" && section != "[rules]") {
        error = where + "unknown section " + line;
        return nullptr;
      }
      continue;
    }
    if (section == "[formats]") {
      const std::size_t eq = line.find('=');
      const std::size_t q1 = line.find('"');
      const std::size_t q2 = line.rfind('"');
      // The pattern runs from the first quote to the last, so it may contain quotes itself. The
      // '=' must come before the first quote; one inside the pattern is harmless, because find
      // returns the earliest.
      if (eq == std::string::npos || q1 == std::string::npos || q2 <= q1 || q1 < eq) {
        error = where + "format must read name = \"pattern\"";
        return nullptr;
      }
      Format f;
      if (!parseFormat(line.substr(q1 + 1, q2 - q1 - 1), f, error)) {
        error = where + error;
        return nullptr;
      }
      formats.emplace_back(trim(line.substr(0, eq)), std::move(f));
    } else if (section == "[rules]") {
      PendingRule r;
      r.lineNo = lineNo;
      bool keep = false;
      if (!parseRule(line, category, r, keep, error)) {
        error = where + error;
        return nullptr;
      }
      if (keep) pending.push_back(std::move(r));
    } else if (section != "[global]") {
      error = where + "text outside a section";
      return nullptr;
    }
  }

  auto* config = new Config;
  config->category = category;
  for (PendingRule& r : pending) {
    const std::string where = "line " + std::to_string(r.lineNo) + ": ";
    bool found = r.formatName.empty();
    if (found) parseFormat(kDefaultFormat, r.rule.format, error);
    // The loop has no break, so when a name is defined twice the later definition is used.
    for (const auto& f : formats) {
      if (f.first == r.formatName) {
        r.rule.format = f.second;
        found = true;
      }
    }
    if (!found) error = where + "unknown format " + r.formatName;
    if (found && r.rule.sink == Sink::Syslog && !openSyslog(r.rule, error)) {
      error = where + error;
      found = false;
    }
    if (found && r.rule.sink == Sink::File) {
      // Opened once, here, so a log folder that doesn't exist stops the initialisation. O_APPEND
      // puts each write at the current end of the file, also when several descriptors or processes
      // share it. The path is used as written, without the ENB_ROOT prefix.
      r.rule.fd = open(r.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (r.rule.fd < 0) {
        error = where + "cannot open " + r.path + ": " + std::strerror(errno);
        found = false;
      }
    }
    if (!found) {
      // Deleting the unfinished object closes the outputs of the rules added before the one that
      // failed.
      delete config;
      return nullptr;
    }
    config->rules.push_back(std::move(r.rule));
  }
  return config;
}

// ---- writing a line ----

void appendPadded(std::string& line, const char* text, std::size_t length, const Piece& p) {
  // For "INFO" and a width of 6, left alignment gives "INFO" and two spaces, and the default gives
  // two spaces and "INFO". Text that is as long as the width or longer goes in unchanged.
  const std::size_t width = static_cast<std::size_t>(p.width);
  if (length >= width) {
    line.append(text, length);
  } else if (p.leftAlign) {
    line.append(text, length).append(width - length, ' ');
  } else {
    line.append(width - length, ' ').append(text, length);
  }
}

void appendDate(std::string& line, const std::string& format, const Piece& p) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // %ms and %us are zlog's additions to strftime: put the digits in first.
  std::string fmt = format;
  char digits[24];
  for (std::size_t at; (at = fmt.find("%ms")) != std::string::npos;) {
    // Must run before strftime, which would read "%ms" as the month followed by an 's'. With
    // 7654321 nanoseconds, %ms gives 007 and %us gives 007654. The digits contain no '%', so each
    // loop ends.
    std::snprintf(digits, sizeof digits, "%03ld", now.tv_nsec / 1000000);
    fmt.replace(at, 3, digits);
  }
  for (std::size_t at; (at = fmt.find("%us")) != std::string::npos;) {
    std::snprintf(digits, sizeof digits, "%06ld", now.tv_nsec / 1000);
    fmt.replace(at, 3, digits);
  }
  char text[256];
  // strftime returns 0 when the result doesn't fit into the buffer, and the buffer's content is
  // then undefined. Using n as the length means that nothing is copied from it in that case.
  const std::size_t n = fmt.empty() ? 0 : std::strftime(text, sizeof text, fmt.c_str(), &local);
  appendPadded(line, text, n, p);
}

// Borrows its strings for the length of one dzlog call. The file and function come with lengths,
// so they are not measured again.
struct LineInputs {
  const char* category;
  const char* file;
  std::size_t filelen;
  const char* func;
  std::size_t funclen;
  long line;
  int level;
  const char* message;
  std::size_t messageLength;
};

// Appends to `out` without clearing it, so the caller has to empty the string between rules.
void render(const Format& format, const LineInputs& in, std::string& out) {
  char num[64];
  for (const Piece& p : format) {
    switch (p.conv) {
      case Conv::Literal: out += p.text; break;
      case Conv::Date: appendDate(out, p.text, p); break;
      case Conv::Message: appendPadded(out, in.message, in.messageLength, p); break;
      case Conv::Newline: out += '\n'; break;
      case Conv::LevelUpper:
      case Conv::LevelLower: {
        std::string name = levelName(in.level);
        if (p.conv == Conv::LevelLower)
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        appendPadded(out, name.c_str(), name.size(), p);
        break;
      }
      case Conv::Category: appendPadded(out, in.category, std::strlen(in.category), p); break;
      // snprintf fills `num` while the arguments are evaluated, which is finished before
      // appendPadded reads the buffer. The same holds for the thread and line cases.
      case Conv::Pid: appendPadded(out, num, static_cast<std::size_t>(std::snprintf(num, sizeof num, "%d", getpid())), p); break;
      case Conv::Thread:
        appendPadded(out, num,
                     static_cast<std::size_t>(std::snprintf(num, sizeof num, "%lx", static_cast<unsigned long>(pthread_self()))), p);
        break;
      case Conv::File: appendPadded(out, in.file, in.filelen, p); break;
      case Conv::FileBase: {
        // Searches backwards within the given length. For "src/a.cpp" with 9 bytes the slash is at
        // 3, so the base starts at 4 and is 9 - 4 = 5 bytes long. Without a slash the whole name
        // is used.
        const char* slash = static_cast<const char*>(memrchr(in.file, '/', in.filelen));
        const char* base = slash ? slash + 1 : in.file;
        appendPadded(out, base, in.filelen - static_cast<std::size_t>(base - in.file), p);
        break;
      }
      case Conv::Line: appendPadded(out, num, static_cast<std::size_t>(std::snprintf(num, sizeof num, "%ld", in.line)), p); break;
      case Conv::Func: appendPadded(out, in.func, in.funclen, p); break;
      case Conv::Host: {
        char host[256] = {};
        // The last byte is kept out of reach and is already zero, so strlen below finds an end
        // even when a long host name is cut.
        gethostname(host, sizeof host - 1);
        appendPadded(out, host, std::strlen(host), p);
        break;
      }
    }
  }
}

// Normally the first write takes the whole line, which keeps lines from different threads apart.
// The loop covers interrupted and partial writes; on any other error the rest of the line is
// dropped, as a logging call has no way to report it.
void writeAll(int fd, const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Sends one line as one syslog datagram, "<PRI>Mmm dd hh:mm:ss ident[pid]: text", the
// form the C library's syslog() uses. Dropped when no daemon listens.
void sendToSyslog(const Rule& rule, int level, const std::string& line) {
  // A datagram already marks the end of the message, so the newlines that the format added are
  // left off.
  std::size_t length = line.size();
  while (length > 0 && line[length - 1] == '\n') --length;
  const std::time_t now = std::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  // %e pads the day with a space, so the stamp keeps its width of 15 for the first days of a
  // month.
  std::strftime(stamp, sizeof stamp, "%h %e %T", &local);
  char head[128];
  // The LOG_ facility constants are already shifted past the three priority bits, so OR joins the
  // two: LOG_LOCAL3 is 152, and with LOG_WARNING (4) the number is 156.
  std::snprintf(head, sizeof head, "<%d>%s %s[%d]: ", rule.facility | syslogPriority(level), stamp,
                program_invocation_short_name, static_cast<int>(getpid()));
  std::string datagram = head;
  datagram.append(line, 0, length);
  sendto(rule.fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&rule.syslogAddress),
         sizeof rule.syslogAddress);
}

// Decides whether a rule takes a line. dzlog asks twice, first to see if formatting is worth it
// and then for each output, so the answer must depend on nothing but the rule and the level.
bool accepts(const Rule& rule, int level) {
  switch (rule.match) {
    case Match::All: return true;
    case Match::AtLeast: return level >= rule.level;
    case Match::Exactly: return level == rule.level;
    case Match::Not: return level != rule.level;
  }
  return false;
}

// An argument or variable that is empty counts as not given. Paths from the caller or from
// ZLOG_CONF_PATH are used exactly as they are.
std::string confPathToRead(const char* confpath) {
  if (confpath != nullptr && confpath[0] != '\0') return confpath;
  const char* env = std::getenv("ZLOG_CONF_PATH");
  if (env != nullptr && env[0] != '\0') return env;
  return GBL::rootPath(kDefaultConfPath);
}

}  // namespace

extern "C" int dzlog_init(const char* confpath, const char* cname) {
  int expected = kIdle;
  // The exchange lets one caller through per round. The others wait until that caller has
  // finished, so that they can log right away, and get -1 even if the configuration was loaded.
  if (!initState.compare_exchange_strong(expected, kBusy, std::memory_order_acq_rel)) {
    while (initState.load(std::memory_order_acquire) == kBusy) sched_yield();
    return -1;
  }
  const std::string path = confPathToRead(confpath);
  const std::string category = cname != nullptr ? cname : "";
  std::string text;
  std::string error;
  Config* config = nullptr;
  if (GBL::readConfigFile(path, kMaxConfBytes, text, error)) config = buildConfig(text, category, error);
  // `error` was filled by readConfigFile or by buildConfig, whichever failed. The message goes
  // straight to standard error, because there is no log to write it to.
  if (config == nullptr) {
    dprintf(STDERR_FILENO, "zlog: configuration <%s> not used (%s); no log lines will be written\n", path.c_str(),
            error.c_str());
  }
  // The configuration is stored before the state becomes kDone. In the other order a waiting
  // thread could return, find a null pointer and lose its first lines.
  currentConfig.store(config, std::memory_order_release);
  initState.store(kDone, std::memory_order_release);
  return config != nullptr ? 0 : -1;
}

extern "C" void dzlog(const char* file, std::size_t filelen, const char* func, std::size_t funclen, long line,
                      int level, const char* format, ...) {
  // Read once, so the whole call works with one configuration even if zlog_fini swaps the pointer
  // meanwhile. The object stays valid because zlog_fini retires it instead of deleting it.
  const Config* config = currentConfig.load(std::memory_order_acquire);
  if (config == nullptr || format == nullptr) return;
  bool wanted = false;
  // Checks the rules before any formatting, so a line that no rule wants costs neither vsnprintf
  // nor an allocation.
  for (const Rule& r : config->rules) wanted = wanted || accepts(r, level);
  if (!wanted) return;

  char stackText[4096];
  std::string heapText;
  const char* message = stackText;
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up `args`, so a second pass over a long message needs its own copy,
  // taken beforehand.
  va_copy(again, args);
  int needed = std::vsnprintf(stackText, sizeof stackText, format, args);
  va_end(args);
  // `needed` doesn't count the terminating zero: 4095 characters still fit into the 4096 bytes,
  // while 4096 would lose the last one and go to the heap with 4097 bytes.
  if (needed >= static_cast<int>(sizeof stackText)) {
    heapText.resize(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(&heapText[0], heapText.size(), format, again);
    message = heapText.c_str();
  }
  va_end(again);
  // vsnprintf returns a negative value on a formatting error. The line is still written, with an
  // empty message.
  if (needed < 0) needed = 0;

  // A null file or function becomes an empty string, and its length is forced to 0 so that render
  // doesn't read past it.
  const LineInputs in{config->category.c_str(), file ? file : "", file ? filelen : 0, func ? func : "",
                      func ? funclen : 0, line, level, message, static_cast<std::size_t>(needed)};
  std::string out;
  for (const Rule& r : config->rules) {
    if (!accepts(r, level)) continue;
    // Each rule has its own format, so the line is rendered anew; clearing the string lets its
    // memory be used again.
    out.clear();
    render(r.format, in, out);
    switch (r.sink) {
      case Sink::File: writeAll(r.fd, out); break;
      case Sink::Stdout: writeAll(STDOUT_FILENO, out); break;
      case Sink::Stderr: writeAll(STDERR_FILENO, out); break;
      case Sink::Syslog: sendToSyslog(r, level, out); break;
    }
  }
}

extern "C" void zlog_fini(void) {
  // The exchange hands the pointer to one caller, so two threads that call this together can't put
  // the same object on the list twice.
  Config* old = currentConfig.exchange(nullptr, std::memory_order_acq_rel);
  if (old != nullptr) {
    old->nextRetired = retiredConfigs.load(std::memory_order_relaxed);
    // When another thread changed the head of the list, the failed exchange writes the new head
    // into nextRetired, and the next try links to that one.
    while (!retiredConfigs.compare_exchange_weak(old->nextRetired, old, std::memory_order_release)) {
    }
  }
  // Also done when there was no configuration, which is how a failed initialisation can be tried
  // again. It comes last, so that a new dzlog_init can't start before the old pointer has been
  // taken out.
  initState.store(kIdle, std::memory_order_release);
}
