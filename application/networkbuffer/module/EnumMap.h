#pragma once
// The one engine behind every enumeration converter: a table of {in-memory value, schema
// member} pairs, a fallback per direction and the warning text per direction (null: the
// pair never logs). NB_ENUM_CONVERTER defines one named converter; it is a macro so that
// the warning names the converter's own source file and function. NB_ENUM_CONVERTERS
// defines the two converters of one table, into the schema and back into memory.

#include <cstddef>
#include <cstdint>

#include "framework/common/LoggingUtils.h"

namespace NETWORKBUFFER::detail {

struct EnumPair {
  std::int32_t gbl;
  std::int32_t nb;
};

struct EnumMap {
  const EnumPair* pairs;
  std::size_t count;
  std::int32_t nbFallback;   // returned into the schema for an unlisted value
  std::int32_t gblFallback;  // returned into memory for an unlisted value
  const char* toNbWarning;   // null: no line
  const char* toGblWarning;  // null: no line
};

enum class Direction { toNb, toGbl };

// The counterpart of `value`, or false when the table does not list it.
inline bool lookup(EnumMap const& map, Direction direction, std::int32_t value, std::int32_t& out) {
  for (std::size_t i = 0; i < map.count; ++i) {
    EnumPair const& pair = map.pairs[i];
    if ((direction == Direction::toNb ? pair.gbl : pair.nb) == value) {
      out = direction == Direction::toNb ? pair.nb : pair.gbl;
      return true;
    }
  }
  out = direction == Direction::toNb ? map.nbFallback : map.gblFallback;
  return false;
}

template <std::size_t N>
constexpr std::size_t countOf(const EnumPair (&)[N]) {
  return N;
}

}  // namespace NETWORKBUFFER::detail

#define NB_ENUM_CONVERTER(name, InT, OutT, map, direction)                                                  \
  OutT name(InT value) {                                                                                    \
    std::int32_t out = 0;                                                                                   \
    if (!::NETWORKBUFFER::detail::lookup((map), (direction), static_cast<std::int32_t>(value), out)) {     \
      const char* warning = (direction) == ::NETWORKBUFFER::detail::Direction::toNb ? (map).toNbWarning     \
                                                                                    : (map).toGblWarning;   \
      if (warning != nullptr) ENB_LOG_WARN(::LoggingUtils::LOG_APPL_PROXY, "%s", warning);                  \
    }                                                                                                       \
    return static_cast<OutT>(out);                                                                          \
  }

#define NB_ENUM_CONVERTERS(toNbName, toGblName, GblT, NbT, map)                       \
  NB_ENUM_CONVERTER(toNbName, GblT, NbT, map, ::NETWORKBUFFER::detail::Direction::toNb) \
  NB_ENUM_CONVERTER(toGblName, NbT, GblT, map, ::NETWORKBUFFER::detail::Direction::toGbl)
