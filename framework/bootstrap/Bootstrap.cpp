/*
 * Loads a small text file of settings into a table of checked values and answers lookups from it.
 * filePath picks the file, parse turns its text into a separate map, and initialize merges that
 * map into settings_ under the writer lock. The getters go through lookup, which copies a value
 * out under the reader lock. checkValue decides what enters the table, and later code relies on
 * its limits, such as the unchecked copy in getInstanceFilter. The free functions join instance
 * names to subjects and describe the datastore for messages.
 */
#include "framework/bootstrap/Bootstrap.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "framework/common/ConfigFile.h"
#include "framework/common/LoggingUtils.h"
#include "framework/common/RootPath.h"
#include "framework/system/utils/SysUtil.h"

namespace Bootstrap {

const char* const BOOTSTRAP_ENV_NAME = "BOOTSTRAP_FILENAME";
const char* const BOOTSTRAP_DEFAULT = "/mnt/common/bootstrap.txt";
// The colon is part of the key, both when a line is searched and when a setting is looked up, so a
// name without it finds nothing.
const char* const DDS_PROPERTY_HOSTNAME = "redis.hostname:";
const char* const DDS_PROPERTY_PORT = "redis.port:";
const char* const DDS_PROPERTY_DATABASE = "redis.db:";
const char* const INSTANCE_FILTER = "instance.filter:";
const char* const DEFAULT_INSTANCE = "default";

namespace {

constexpr std::size_t kMaxLine = 255;
// The lines about the file's lines are written as lines of initialize, which reads the file.
constexpr const char* kReader = "initialize";
// Four keys on lines of at most 255 characters: a larger file is not a bootstrap file.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// The ranges are spelled out so that the answer does not depend on the locale, as isalnum's would.
bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isHostChar(char c) { return isTokenChar(c) || c == '.' || c == ':'; }

std::string trim(const std::string& s) {
  // Lines are split at the newline only, so a file with CRLF endings leaves a CR on each line; it
  // is trimmed here.
  const char* blanks = " \t\r";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// Decimal number within [low, high], whole text.
bool decimalIn(const std::string& v, unsigned long low, unsigned long high) {
  // Five digits are enough for 65535 and keep n at 99999 or less, so it cannot overflow. Leading
  // zeros count: 00080 is read as 80, 000080 is refused.
  if (v.empty() || v.size() > 5) return false;
  unsigned long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  return n >= low && n <= high;
}

bool validHost(const std::string& v) {
  // With its NUL, a host of 254 characters exactly fills the 255-byte buffer in datastoreWhere.
  if (v.empty() || v.size() > 254) return false;
  for (char c : v)
    if (!isHostChar(c)) return false;
  return true;
}

// Checks a value for its key; numbers are kept in canonical decimal form.
bool checkValue(const char* key, std::string& value) {
  if (std::strcmp(key, DDS_PROPERTY_HOSTNAME) == 0) return validHost(value);
  if (std::strcmp(key, DDS_PROPERTY_PORT) == 0 || std::strcmp(key, DDS_PROPERTY_DATABASE) == 0) {
    const bool port = std::strcmp(key, DDS_PROPERTY_PORT) == 0;
    if (!decimalIn(value, port ? 1 : 0, 65535)) return false;
    // Rewrites the caller's text, so 06379 is kept as 6379. decimalIn has already made sure there
    // are only digits.
    value = std::to_string(std::strtoul(value.c_str(), nullptr, 10));
    return true;
  }
  // The token check stops at the first NUL and would accept the part before it, so a value
  // containing one is refused first.
  return value.find('\0') == std::string::npos && isValidInstanceToken(value.c_str());
}

}  // namespace

bool isValidInstanceToken(const char* token) {
  if (token == nullptr) return false;
  size_t n = 0;
  for (; token[n] != '\0'; ++n) {
    // The length is tested before the character, so a text of 36 characters passes when its NUL
    // follows, and a longer one is refused at its 37th.
    if (n >= kInstanceTokenMax || !isTokenChar(token[n])) return false;
  }
  return n > 0;
}

int appendInstanceToken(char* out, std::size_t outSize, const char* base, const char* instance) {
  if (out == nullptr || outSize == 0) return 1;
  // Emptied before the remaining checks, so each later refusal leaves an empty text.
  out[0] = '\0';
  if (base == nullptr) return 1;
  const bool empty = instance == nullptr || instance[0] == '\0';
  if (!empty && !isValidInstanceToken(instance)) return 1;
  std::string joined = empty ? std::string(base) : std::string(base) + "." + instance;
  // Equal sizes are refused too, because the NUL needs a byte: a.b has 3 characters and needs an
  // outSize of 4.
  if (joined.size() >= outSize) return 1;
  std::memcpy(out, joined.c_str(), joined.size() + 1);
  return 0;
}

std::string whyNoDatastoreHost() {
  const std::string path = BootstrapProd::filePath();
  // Opens the file now, so the answer tells its present state and not how the last initialize
  // went.
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return "no bootstrap file " + path + " (" + std::strerror(errno) + ")";
  std::fclose(file);
  return "no usable redis.hostname: in the bootstrap file " + path;
}

std::string datastoreWhere() {
  BootstrapBase* boot = BootstrapInterface::get().getBase();
  char host[255] = {};
  if (boot == nullptr || boot->getString(DDS_PROPERTY_HOSTNAME, host, sizeof host) != 0) return whyNoDatastoreHost();
  // These values stand when a key is absent, since getUInt16 leaves its argument untouched on
  // failure.
  std::uint16_t port = 6379;
  std::uint16_t database = 0;
  (void)boot->getUInt16(DDS_PROPERTY_PORT, port);
  (void)boot->getUInt16(DDS_PROPERTY_DATABASE, database);
  return "the datastore " + std::string(host) + ":" + std::to_string(port) + " db " + std::to_string(database) +
         ", bootstrap file " + BootstrapProd::filePath();
}

std::string BootstrapProd::filePath() {
  // A name set to the empty text names no file: the default is only for a name not set.
  SysUtil::SysUtilBase* sys = SysUtil::SysUtilInterface::get().getBase();
  const char* env = sys != nullptr ? sys->getEnv(BOOTSTRAP_ENV_NAME) : nullptr;
  if (env != nullptr) return env;
  return GBL::rootPath(BOOTSTRAP_DEFAULT);
}

std::map<std::string, std::string> BootstrapProd::parse(const std::string& text, const std::string& path) {
  static const char* const keys[] = {DDS_PROPERTY_HOSTNAME, DDS_PROPERTY_PORT, DDS_PROPERTY_DATABASE,
                                     INSTANCE_FILTER};
  std::map<std::string, std::string> settings;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Measured before trimming, so blanks and a CR count towards the limit. The whole line is
    // dropped, not cut.
    if (line.size() > kMaxLine) {
      ENB_LOG_AS(kReader, LoggingUtils::LOG_APPL_MAIN, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
                 "Failed to converted bytes to chars");
      continue;
    }
    const std::string trimmed = trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    bool taken = false;
    for (const char* key : keys) {
      // The value is whatever follows the first occurrence of the key: "x redis.port: 07" gives
      // 07, kept as 7. Keys are tried in the order of the array and the first one found takes the
      // line, so a line sets one key at most.
      size_t at = trimmed.find(key);
      if (at == std::string::npos) continue;
      std::string value = trim(trimmed.substr(at + std::strlen(key)));
      if (!checkValue(key, value)) {
        ENB_LOG_AS(kReader, LoggingUtils::LOG_APPL_MAIN, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
                   "Invalid value for %s in %s: line ignored", key, path.c_str());
      } else {
        // Reached only by a valid value, so a bad repeat does not remove an earlier good one: port
        // 6379 followed by port 0 stays 6379.
        settings[key] = value;
      }
      // Set for a refused value too, so that the line is not reported a second time as an
      // unsupported key.
      taken = true;
      break;
    }
    if (!taken) {
      ENB_LOG_AS(kReader, LoggingUtils::LOG_APPL_MAIN, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
                 "Unsupported key %s found in %s", trimmed.c_str(), path.c_str());
    }
  }
  return settings;
}

BootstrapProd::BootstrapProd() {
  if (initialize() != 0) ENB_LOG_ERROR(LoggingUtils::LOG_APPL_MAIN, "Failed to bootstrap");
}

int BootstrapProd::initialize() {
  const std::string path = filePath();
  std::string text;
  std::string error;
  if (!GBL::readConfigFile(path, kMaxFileBytes, text, error)) {
    ENB_LOG_ERROR(LoggingUtils::LOG_APPL_MAIN, "Cannot read bootstrap file %s: %s", path.c_str(), error.c_str());
    return 1;
  }
  auto fresh = parse(text, path);
  // Taken only after reading and parsing are done, so readers wait just for the merge and a failed
  // read leaves the table untouched.
  std::unique_lock<std::shared_mutex> guard(lock_);
  for (auto& kv : fresh) settings_[kv.first] = kv.second;  // keys no longer in the file keep their values
  return 0;
}

bool BootstrapProd::lookup(const char* key, std::string& value) {
  if (key == nullptr) return false;
  // The value is copied while the lock is held, because a later initialize may change the stored
  // string.
  std::shared_lock<std::shared_mutex> guard(lock_);
  auto it = settings_.find(key);
  if (it == settings_.end()) return false;
  value = it->second;
  return true;
}

int BootstrapProd::getUInt16(const char* key, std::uint16_t& value) {
  std::string text;
  // Checked again because the caller may pass any key: a host name is in the table but is not a
  // number.
  if (!lookup(key, text) || !decimalIn(text, 0, 65535)) return 1;
  value = static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 10));
  return 0;
}

int BootstrapProd::getString(const char* key, char* buf, unsigned long size) {
  if (buf == nullptr || size == 0) return 1;
  std::string text;
  if (!lookup(key, text)) return 1;
  // One byte is kept for the NUL, and size 0 was refused above because size - 1 would wrap. For
  // abcdef and size 4, buf gets abc and the result is 1.
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return text.size() < size ? 0 : 1;
}

int BootstrapProd::getInstanceFilter(char (&out)[kInstanceBufferSize], const char* overrideText) {
  if (overrideText != nullptr) {
    if (!isValidInstanceToken(overrideText)) {
      out[0] = '\0';
      return 1;
    }
    // Fits: the check above allows 36 characters, and out has room for 37 bytes.
    std::strcpy(out, overrideText);
    return 0;
  }
  std::string text;
  if (lookup(INSTANCE_FILTER, text)) {
    std::strcpy(out, text.c_str());  // checked as a token of at most 36 characters when read
    return 0;
  }
  // One flag for the whole process, shared by all objects of this class; later calls give the
  // default without a log line.
  static std::once_flag warned;
  std::call_once(warned, [] {
    ENB_LOG_AS("getInstanceFilter", LoggingUtils::LOG_APPL_MAIN, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               "No instance.filter in the bootstrap file: using the shared instance %s", DEFAULT_INSTANCE);
  });
  std::strcpy(out, DEFAULT_INSTANCE);
  return 0;
}

}  // namespace Bootstrap
