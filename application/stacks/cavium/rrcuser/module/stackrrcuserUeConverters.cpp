// The UE value converters: one engine, one row per converter (RrcUserUeRecords.h).

#include <cstdint>
#include <initializer_list>

#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// Input `first + i` gives results[i]; every other input gives the default with the row's
// error line (one %u: the received value), written under the converter's name.
std::uint32_t convertByTable(const char* name, std::int64_t value, std::int64_t first, std::uint32_t fallback,
                             const char* errorText, std::initializer_list<std::uint32_t> results) {
  const std::int64_t index = value - first;
  if (value >= first && index < static_cast<std::int64_t>(results.size())) {
    return results.begin()[index];
  }
  // The texts are the table's constants, each with exactly one %u.
  ENB_LOG_AS(name, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, errorText, static_cast<unsigned>(value));
  return fallback;
}

// The same, between a debug line on entry ("<traced> = %u") and one on exit
// ("<traced>Result = %u").
std::uint32_t convertTraced(const char* name, const char* traced, std::int64_t value, std::int64_t first,
                            std::uint32_t fallback, const char* errorText, std::initializer_list<std::uint32_t> results) {
  ENB_LOG_AS(name, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "%s = %u", traced,
             static_cast<unsigned>(value));
  const std::uint32_t result = convertByTable(name, value, first, fallback, errorText, results);
  ENB_LOG_AS(name, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "%sResult = %u", traced, result);
  return result;
}

}  // namespace

#define RRCUSER_DEFINE_UE_CONVERTER(name, first, fallback, errorText, ...) \
  std::uint32_t name(std::int64_t value) {                                 \
    return convertByTable(#name, value, first, fallback, errorText, {__VA_ARGS__}); \
  }
RRCUSER_UE_CONVERTERS(RRCUSER_DEFINE_UE_CONVERTER)
#undef RRCUSER_DEFINE_UE_CONVERTER

#define RRCUSER_DEFINE_SECURITY_CONVERTER(name, first, fallback, traced, errorText, ...) \
  std::uint32_t name(std::int64_t value) {                                               \
    return convertTraced(#name, traced, value, first, fallback, errorText, {__VA_ARGS__}); \
  }
RRCUSER_UE_SECURITY_CONVERTERS(RRCUSER_DEFINE_SECURITY_CONVERTER)
#undef RRCUSER_DEFINE_SECURITY_CONVERTER

#define RRCUSER_DEFINE_SHIFT_CONVERTER(name, count, errorText)                                \
  std::uint32_t name(std::int64_t value) {                                                    \
    if (value >= 1 && value <= count) return static_cast<std::uint32_t>(value - 1);           \
    return convertByTable(#name, value, 1, 0, errorText, {});                                  \
  }
RRCUSER_UE_SHIFT_CONVERTERS(RRCUSER_DEFINE_SHIFT_CONVERTER)
#undef RRCUSER_DEFINE_SHIFT_CONVERTER

}  // namespace StackRrcUser
