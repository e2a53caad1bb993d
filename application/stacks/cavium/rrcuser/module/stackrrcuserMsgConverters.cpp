// The request enumeration converters: one engine over one table per enumeration.

#include <cstddef>

#include "application/stacks/cavium/rrcuser/RrcUserMsgConverters.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

struct EnumPair {
  std::int32_t pb;
  std::uint32_t gbl;
};

struct EnumMap {
  const EnumPair* pairs;
  std::size_t count;
  std::uint32_t gblDefault;
  const char* toGblWarning;
  std::int32_t pbDefault;
  const char* toPbWarning;
};

// The warning texts are constants of the table; the input is passed for the texts that show it.
void warn(const char* function, const char* text, long input) {
  if (text != nullptr) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, text, input);
  }
}

std::uint32_t toGbl(const EnumMap& map, std::int32_t value, const char* function) {
  for (std::size_t i = 0; i < map.count; ++i) {
    if (map.pairs[i].pb == value) return map.pairs[i].gbl;
  }
  warn(function, map.toGblWarning, value);
  return map.gblDefault;
}

std::int32_t toPb(const EnumMap& map, std::uint32_t value, const char* function) {
  for (std::size_t i = 0; i < map.count; ++i) {
    if (map.pairs[i].gbl == value) return map.pairs[i].pb;
  }
  warn(function, map.toPbWarning, static_cast<long>(value));
  return map.pbDefault;
}

#define RRCUSER_DEFINE_MAP(stem, Enum, gblDefault, toGblWarning, pbDefault, toPbWarning, ...) \
  const EnumPair k_##stem##Pairs[] = {__VA_ARGS__};                                             \
  const EnumMap k_##stem{k_##stem##Pairs, sizeof k_##stem##Pairs / sizeof k_##stem##Pairs[0], gblDefault, \
                         toGblWarning, pbDefault, toPbWarning};
RRCUSER_MSG_ENUMS(RRCUSER_DEFINE_MAP)
#undef RRCUSER_DEFINE_MAP

}  // namespace

#define RRCUSER_DEFINE_MSG_ENUM(stem, Enum, ...)                                                  \
  std::uint32_t stackRRCUser_##stem##ToGBL(StackRrcUserPB::Enum value) {                        \
    return toGbl(k_##stem, static_cast<std::int32_t>(value), __func__);                         \
  }                                                                                              \
  StackRrcUserPB::Enum stackRRCUser_##stem##ToPB(std::uint32_t value) {                        \
    return static_cast<StackRrcUserPB::Enum>(toPb(k_##stem, value, __func__));                 \
  }
RRCUSER_MSG_ENUMS(RRCUSER_DEFINE_MSG_ENUM)
#undef RRCUSER_DEFINE_MSG_ENUM

}  // namespace StackRrcUser
