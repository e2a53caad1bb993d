#include "framework/datastore/enums/DsEnumEngine.h"

#include <cstdio>
#include <cstring>

#include "framework/common/LoggingUtils.h"

namespace DatastoreGen {
namespace {

constexpr const char* kUnsupported = "unsupported enum value";

// How many bytes of a rejected text a warning shows; the rest is replaced by "...".
constexpr std::size_t kShownTextMax = 200;

// The warnings carry the named converter's site rather than this file's, hence the level
// check and line writer of the log statement used directly.
bool warningEnabled() { return LoggingUtils::lineEnabled(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING); }

// Renders a rejected datastore text for a log line: "<null>" for null, control bytes as
// \xNN (so a stored text cannot forge log lines), cut after kShownTextMax bytes.
void showText(const char* text, char* out, std::size_t outSize) {
  if (text == nullptr) {
    std::snprintf(out, outSize, "%s", "<null>");
    return;
  }
  std::size_t used = 0;
  std::size_t taken = 0;
  for (; text[taken] != '\0' && taken < kShownTextMax; ++taken) {
    const unsigned char c = static_cast<unsigned char>(text[taken]);
    const bool control = c < 0x20 || c == 0x7f;
    if (used + (control ? 4 : 1) + 4 >= outSize) break;  // keep room for "..." and NUL
    if (control) {
      used += static_cast<std::size_t>(std::snprintf(out + used, outSize - used, "\\x%02x", c));
    } else {
      out[used++] = static_cast<char>(c);
    }
  }
  if (text[taken] != '\0') {
    std::memcpy(out + used, "...", 3);
    used += 3;
  }
  out[used] = '\0';
}

void warnUnmatchedValue(const DsEnumSite& site) {
  if (!warningEnabled()) return;
  LoggingUtils::writeLine(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, site.file,
                          site.line, site.function, "Unmatched enum value detected");
}

bool inRange(const DsEnumTable& table, std::int32_t value) { return static_cast<std::uint32_t>(value) < table.count; }

}  // namespace

bool dsEnumFind(const DsEnumTable& table, const char* text, std::uint32_t& value) {
  if (text == nullptr) return false;
  for (std::uint32_t k = 0; k < table.count; ++k) {
    if (std::strcmp(text, table.literals[k]) == 0) {
      value = k;
      return true;
    }
  }
  return false;
}

GBL::CmnResult dsEnumParse(const DsEnumTable& table, const char* text, std::uint32_t& value, const DsEnumSite& site) {
  if (dsEnumFind(table, text, value)) return GBL::RESULT_SUCCESS;
  if (warningEnabled()) {
    char shown[4 * kShownTextMax + 8];
    showText(text, shown, sizeof shown);
    LoggingUtils::writeLine(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
                            site.file, site.line, site.function, "Could not convert %s to a enum valid value", shown);
  }
  return GBL::RESULT_FAILURE;
}

GBL::CmnResult dsEnumWrite(const DsEnumTable& table, std::int32_t value, char* buffer, unsigned long size,
                           const DsEnumSite& site) {
  if (!inRange(table, value)) {
    warnUnmatchedValue(site);
    return GBL::RESULT_FAILURE;
  }
  if (buffer == nullptr || size == 0) return GBL::RESULT_FAILURE;
  const int length = std::snprintf(buffer, size, "%s", table.literals[value]);
  return (length >= 0 && static_cast<unsigned long>(length) < size) ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

const char* dsEnumText(const DsEnumTable& table, std::int32_t value, const DsEnumSite& site) {
  if (inRange(table, value)) return table.literals[value];
  warnUnmatchedValue(site);
  return kUnsupported;
}

}  // namespace DatastoreGen
