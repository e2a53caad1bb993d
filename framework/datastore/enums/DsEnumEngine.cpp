#include "framework/datastore/enums/DsEnumEngine.h"

#include <cstdio>
#include <cstring>

#include "framework/common/LoggingUtils.h"
#include "framework/system/string/SysString.h"

namespace DatastoreGen {
namespace {

constexpr const char* kUnsupported = kDsEnumUnsupported;

// How many bytes of a rejected text a warning shows; the rest is replaced by "...".
constexpr std::size_t kShownTextMax = 200;

// The warnings carry the named converter's site rather than this file's, hence the level
// check and line writer of the log statement used directly.
bool warningEnabled() { return LoggingUtils::lineEnabled(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING); }

// Renders a rejected datastore text for a log line: "<null>" for null, cut after
// kShownTextMax bytes. (The line writer itself escapes control bytes.)
void showText(const char* text, char* out, std::size_t outSize) {
  if (text == nullptr) {
    std::snprintf(out, outSize, "%s", "<null>");
    return;
  }
  const std::size_t length = strnlen(text, kShownTextMax + 1);
  if (length > kShownTextMax) {
    std::snprintf(out, outSize, "%.*s...", static_cast<int>(kShownTextMax), text);
  } else {
    std::snprintf(out, outSize, "%s", text);
  }
}

// The three converters of an enumeration, by the suffix of their names.
constexpr const char* kParser = "FromDatastore";
constexpr const char* kWriter = "ToDatastore";
constexpr const char* kTextFunction = "ToString";

// The named converter a warning belongs to: "dd_<stem><suffix>". The longest stem of the
// model is well below the room; a longer one would be cut, never overrun.
struct ConverterName {
  char text[192];
  ConverterName(const DsEnumTable& table, const char* suffix) {
    std::snprintf(text, sizeof text, "dd_%s%s", table.stem, suffix);
  }
};

void warnUnmatchedValue(const DsEnumTable& table, const char* converter) {
  if (!warningEnabled()) return;
  const ConverterName name(table, converter);
  LoggingUtils::writeLine(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, table.file,
                          table.line, name.text, "Unmatched enum value detected");
}

bool inRange(const DsEnumTable& table, std::int32_t value) { return static_cast<std::uint32_t>(value) < table.count; }

}  // namespace

bool dsEnumFind(const DsEnumTable& table, const char* text, std::uint32_t& value) {
  if (text == nullptr) return false;
  String::StringBase* strings = String::StringInterface::get().getBase();
  for (std::uint32_t k = 0; k < table.count; ++k) {
    // Literals are never empty: a different first byte settles it without the service.
    if (text[0] != table.literals[k][0]) continue;
    if (strings->stringCompare(text, table.literals[k], 0) == GBL::RESULT_SUCCESS) {
      value = k;
      return true;
    }
  }
  return false;
}

GBL::CmnResult dsEnumParse(const DsEnumTable& table, const char* text, std::uint32_t& value) {
  if (dsEnumFind(table, text, value)) return GBL::RESULT_SUCCESS;
  if (warningEnabled()) {
    char shown[kShownTextMax + 8];
    showText(text, shown, sizeof shown);
    const ConverterName name(table, kParser);
    LoggingUtils::writeLine(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
                            table.file, table.line, name.text, "Could not convert %s to a enum valid value", shown);
  }
  return GBL::RESULT_FAILURE;
}

GBL::CmnResult dsEnumWrite(const DsEnumTable& table, std::int32_t value, char* buffer, unsigned long size) {
  if (!inRange(table, value)) {
    warnUnmatchedValue(table, kWriter);
    return GBL::RESULT_FAILURE;
  }
  // The literal is an argument, never the format: a table edit can never turn into a
  // format string.
  return String::StringInterface::get().stringWrite(buffer, size, nullptr, "%s", table.literals[value]);
}

const char* dsEnumText(const DsEnumTable& table, std::int32_t value) {
  if (inRange(table, value)) return table.literals[value];
  warnUnmatchedValue(table, kTextFunction);
  return kUnsupported;
}

}  // namespace DatastoreGen
