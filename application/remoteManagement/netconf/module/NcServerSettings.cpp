// mgmtagent's settings, read once from the environment when the server is created.
#include "NcServerParts.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/common/LoggingUtils.h"
#include "platform/rootpath/RootPath.h"

namespace NetConf {

namespace {

constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;
// The host key used, and generated when missing, without a setting.
constexpr const char* kDefaultHostKey = "/etc/netconf/ssh_host_ed25519_key";

std::string env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

}  // namespace

std::vector<std::string> splitList(std::string const& text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

namespace {

// A positive whole number setting, or the fallback (also for text that is none).
unsigned long long positive(const char* name, unsigned long long fallback) {
  std::string text = env(name);
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value > 0 && text[0] != '-' ? value : fallback;
}

// A whole number setting from `min` to `max`; unset: the fallback; any other text (out of
// range included): the fallback, with a warning.
unsigned rangedSetting(const char* name, unsigned fallback, unsigned min, unsigned max) {
  std::string text = env(name);
  if (text.empty()) return fallback;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (*end == '\0' && text[0] >= '0' && text[0] <= '9' && value >= min && value <= max) {
    return static_cast<unsigned>(value);
  }
  ENB_LOG_WARN(kLog, "%s=%s is not a number from %u to %u: %u is used", name, text.c_str(), min, max, fallback);
  return fallback;
}

unsigned boundedSetting(const char* name, unsigned fallback, unsigned max) { return rangedSetting(name, fallback, 0, max); }

// What holds connections that have not logged in, and what a refused password costs.
void loadLoginSettings(Settings& s) {
  s.kexSeconds = boundedSetting("NETCONF_KEX_TIMEOUT", s.kexSeconds, 20);
  if (s.kexSeconds == 0) s.kexSeconds = 1;
  std::string startups = env("NETCONF_MAX_STARTUPS");
  if (!startups.empty() && !parseStartups(startups, s.startups)) {
    ENB_LOG_WARN(kLog, "NETCONF_MAX_STARTUPS=%s is not start:rate:full: %u:%u:%u is used", startups.c_str(),
                 s.startups.start, s.startups.rate, s.startups.full);
  }
  s.startups.perSource = boundedSetting("NETCONF_MAX_STARTUPS_PER_SOURCE", s.startups.perSource, 1000);
  if (s.startups.perSource == 0) s.startups.perSource = 1;
  s.failureDelay.firstMs = boundedSetting("NETCONF_LOGIN_FAILURE_DELAY", s.failureDelay.firstMs, 60000);
  s.failureDelay.maxMs = boundedSetting("NETCONF_LOGIN_FAILURE_DELAY_MAX", s.failureDelay.maxMs, 60000);
}

}  // namespace

Settings& settings() {
  static Settings s;
  return s;
}

void loadSettings() {
  Settings& s = settings();
  s = Settings{};
  s.modelPath = env("NETCONF_MODEL_PATH");
  s.searchDirs = env("LIBYANG_SEARCH_DIR");
  s.hostKey = env("NETCONF_HOST_KEY_PATH", GBL::rootPath(kDefaultHostKey).c_str());
  s.plain = env("NETCONF_PLAIN_SOCKETS") == "true";
  s.address = env("NETCONF_ADDRESS", "0.0.0.0");
  s.passwordFile = env("NETCONF_PASSWORD_FILE");
  s.users = splitList(env("NETCONF_USERS", "admin"), ',');
  s.authorizedKeys = splitList(env("NETCONF_AUTHORIZED_KEYS"), ',');
  long port = std::strtol(env("NETCONF_PORT", "830").c_str(), nullptr, 10);
  s.port = (port > 0 && port < 65536) ? static_cast<int>(port) : 830;
  s.maxSessions = rangedSetting("NETCONF_MAX_SESSIONS", 1, 1, 63);
  long long bytes = std::strtoll(env("NETCONF_MAX_CONTENT_BYTES", "1048576").c_str(), nullptr, 10);
  s.maxContentBytes = bytes > 0 ? static_cast<std::size_t>(bytes) : std::size_t{1} << 20;
  s.limits.maxBytes = static_cast<std::size_t>(positive("NETCONF_MAX_MESSAGE_BYTES", s.limits.maxBytes));
  s.limits.maxAttributes = static_cast<unsigned>(positive("NETCONF_MAX_ATTRIBUTES", s.limits.maxAttributes));
  s.limits.maxNamespaces = static_cast<unsigned>(positive("NETCONF_MAX_NAMESPACES", s.limits.maxNamespaces));
  s.limits.maxElements = static_cast<unsigned>(positive("NETCONF_MAX_ELEMENTS", s.limits.maxElements));
  // 0 never drops an idle session; the library holds 16 bits.
  s.idleSeconds = rangedSetting("NETCONF_IDLE_TIMEOUT", 600, 0, 65535);
  s.idleSet = !env("NETCONF_IDLE_TIMEOUT", "").empty();
  loadLoginSettings(s);
}

}  // namespace NetConf
