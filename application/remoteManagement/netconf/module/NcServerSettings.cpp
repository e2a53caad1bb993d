// mgmtagent's settings, read once from the environment when the server is created.
#include "NcServerParts.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "application/remoteManagement/netconf/NcTypes.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/utils/SysUtil.h"
#include "platform/rootpath/RootPath.h"

namespace NetConf {

namespace {

constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;
// The host key used, and generated when missing, without a setting.
constexpr const char* kDefaultHostKey = "/etc/netconf/ssh_host_ed25519_key";

// The variable through the system utilities (where a test stands in for the environment).
const char* envValue(const char* name) { return SysUtil::SysUtilInterface::get().getBase()->getEnv(name); }

std::string env(const char* name, const char* fallback = "") {
  const char* v = envValue(name);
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

// A whole number setting from `min` to `max`; unset: the fallback; any other text (out of
// range included): the fallback, with a warning that names the setting.
unsigned long long rangedSetting(const char* name, unsigned long long fallback, unsigned long long min,
                                 unsigned long long max) {
  std::string text = env(name);
  if (text.empty()) return fallback;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (errno == 0 && *end == '\0' && text[0] >= '0' && text[0] <= '9' && value >= min && value <= max) return value;
  ENB_LOG_WARN(kLog, "%s=%s is not a number from %llu to %llu: %llu is used", name, text.c_str(), min, max, fallback);
  return fallback;
}

unsigned rangedUnsigned(const char* name, unsigned fallback, unsigned min, unsigned max) {
  return static_cast<unsigned>(rangedSetting(name, fallback, min, max));
}

// The most a count or size limit may be set to (beyond it a limit would limit nothing).
constexpr unsigned kLargestLimit = 4294967295u;

// What holds connections that have not logged in, and what a refused password costs.
void loadLoginSettings(Settings& s) {
  s.kexSeconds = rangedUnsigned("NETCONF_KEX_TIMEOUT", s.kexSeconds, 1, 20);
  std::string startups = env("NETCONF_MAX_STARTUPS");
  if (!startups.empty() && !parseStartups(startups, s.startups)) {
    ENB_LOG_WARN(kLog, "NETCONF_MAX_STARTUPS=%s is not start:rate:full: %u:%u:%u is used", startups.c_str(),
                 s.startups.start, s.startups.rate, s.startups.full);
  }
  s.startups.perSource = rangedUnsigned("NETCONF_MAX_STARTUPS_PER_SOURCE", s.startups.perSource, 1, 1000);
  // An IPv6 client has a /64 of addresses to choose from: the network gets a few addresses' room.
  s.startups.perNetwork = 4 * s.startups.perSource;
  s.failureDelay.firstMs = rangedUnsigned("NETCONF_LOGIN_FAILURE_DELAY", s.failureDelay.firstMs, 0, 60000);
  s.failureDelay.maxMs = rangedUnsigned("NETCONF_LOGIN_FAILURE_DELAY_MAX", s.failureDelay.maxMs, 0, 60000);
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
  s.plain = sameText(envValue("NETCONF_PLAIN_SOCKETS"), "true");  // unset: SSH
  s.address = env("NETCONF_ADDRESS", "0.0.0.0");
  s.passwordFile = env("NETCONF_PASSWORD_FILE");
  s.shadowFile = GBL::rootPath("/etc/shadow");
  s.users = splitList(env("NETCONF_USERS", "admin"), ',');
  s.authorizedKeys = splitList(env("NETCONF_AUTHORIZED_KEYS"), ',');
  s.port = static_cast<int>(rangedUnsigned("NETCONF_PORT", 830, 1, 65535));
  s.maxSessions = rangedUnsigned("NETCONF_MAX_SESSIONS", 1, 1, 63);
  s.maxContentBytes = static_cast<std::size_t>(rangedSetting("NETCONF_MAX_CONTENT_BYTES", s.maxContentBytes, 1, kLargestLimit));
  s.limits.maxBytes = static_cast<std::size_t>(rangedSetting("NETCONF_MAX_MESSAGE_BYTES", s.limits.maxBytes, 1, kLargestLimit));
  s.limits.maxAttributes = rangedUnsigned("NETCONF_MAX_ATTRIBUTES", s.limits.maxAttributes, 1, kLargestLimit);
  s.limits.maxNamespaces = rangedUnsigned("NETCONF_MAX_NAMESPACES", s.limits.maxNamespaces, 1, kLargestLimit);
  s.limits.maxElements = rangedUnsigned("NETCONF_MAX_ELEMENTS", s.limits.maxElements, 1, kLargestLimit);
  // 0 never drops an idle session; the library holds 16 bits.
  s.idleSeconds = rangedUnsigned("NETCONF_IDLE_TIMEOUT", 600, 0, 65535);
  s.idleSet = !env("NETCONF_IDLE_TIMEOUT", "").empty();
  loadLoginSettings(s);
}

}  // namespace NetConf
