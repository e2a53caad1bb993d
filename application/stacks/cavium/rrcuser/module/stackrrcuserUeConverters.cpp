// The UE value converters: one engine, one row per converter (RrcUserUeRecords.h).

#include <cstdint>
#include <initializer_list>

#include "application/stacks/cavium/rrcuser/module/RrcUserUeRecords.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// Input `first + i` gives results[i]; every other input gives the default with one line.
std::uint32_t convertByTable(const char* name, std::int64_t value, std::int64_t first, std::uint32_t fallback,
                             const char* fallbackName, std::initializer_list<std::uint32_t> results) {
  const std::int64_t index = value - first;
  if (value >= first && index < static_cast<std::int64_t>(results.size())) {
    return results.begin()[index];
  }
  ENB_LOG_ERROR(kLog, "%s: Invalid value = %u. Setting %s", name, static_cast<unsigned>(value), fallbackName);
  return fallback;
}

}  // namespace

#define RRCUSER_DEFINE_UE_CONVERTER(name, first, fallback, fallbackName, ...) \
  std::uint32_t name(std::int64_t value) {                                    \
    return convertByTable(#name, value, first, fallback, fallbackName, {__VA_ARGS__}); \
  }
RRCUSER_UE_CONVERTERS(RRCUSER_DEFINE_UE_CONVERTER)
#undef RRCUSER_DEFINE_UE_CONVERTER

#define RRCUSER_DEFINE_SHIFT_CONVERTER(name, count, fallbackName)                                        \
  std::uint32_t name(std::int64_t value) {                                                              \
    if (value >= 1 && value <= count) return static_cast<std::uint32_t>(value - 1);                     \
    ENB_LOG_ERROR(kLog, "%s: Invalid value = %u. Setting %s", #name, static_cast<unsigned>(value), fallbackName); \
    return 0;                                                                                           \
  }
RRCUSER_UE_SHIFT_CONVERTERS(RRCUSER_DEFINE_SHIFT_CONVERTER)
#undef RRCUSER_DEFINE_SHIFT_CONVERTER

}  // namespace StackRrcUser
