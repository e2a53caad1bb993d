// The cell value converters and encoders: one engine over one row each (RrcUserCellConverters.h).

#include <initializer_list>

#include "application/stacks/cavium/rrcuser/module/RrcUserCellConverters.h"
#include "framework/common/LoggingUtils.h"

namespace StackRrcUser {
namespace {

// Turns configuration values into the numbers the stack expects by table lookup, with a fallback
// and a log line for values the table does not cover. The macros at the end expand the converter
// lists into functions that hold one static row and pass it to lookUp, which calls reportInvalid
// when no result fits. A new converter therefore needs a list entry and no code of its own.
struct CellValueRow {
  const char* name;
  CellValueLevel level;
  std::int32_t first;
  std::uint32_t fallback;
  CellValuePrint print;
  const char* text;
  // An initializer_list does not own its elements. They last as long as the row because the row is
  // a static aggregate initialised directly with braces; giving it a constructor would leave this
  // dangling.
  std::initializer_list<std::uint32_t> results;
};

// The row's text with the rejected input as the row prints it, under `function`.
void reportInvalid(const CellValueRow& row, std::int32_t value, const char* function) {
  if (row.level == CellValueLevel::Silent) return;
  const std::int32_t level = row.level == CellValueLevel::Alert ? LoggingUtils::LEVEL_ALERT : LoggingUtils::LEVEL_ERROR;
  // The row's text is the format string, so its single conversion must suit the print mode: int
  // for Signed, unsigned for the others.
  const auto log = [&row, level, function](auto shown) {
    ENB_LOG_AS(function, LoggingUtils::LOG_STCK_RRC, level, LoggingUtils::MARK_NONE, row.text, shown);
  };
  // A rejected -1 is passed on as 4294967295 for Full, 255 for LowByte, 65535 for Low16 and -1 for
  // Signed.
  switch (row.print) {
    case CellValuePrint::Full: log(static_cast<unsigned>(value)); break;
    case CellValuePrint::LowByte: log(static_cast<unsigned>(value) & 0xFFu); break;
    case CellValuePrint::Low16: log(static_cast<unsigned>(value) & 0xFFFFu); break;
    case CellValuePrint::Signed: log(static_cast<int>(value)); break;
  }
}

// The row's result for `value`, or its default with its line under `function` (the row's
// own name, or the filler it serves).
std::uint32_t lookUp(const CellValueRow& row, std::int32_t value, const char* function) {
  // The subtraction is done in 64 bits because a very negative value minus first could overflow
  // 32. With first 1, value 3 gives index 2 and value 0 gives -1, which is rejected. A kNoResult
  // entry marks a gap inside the table and is treated like a value outside it.
  const std::int64_t index = static_cast<std::int64_t>(value) - row.first;
  if (index >= 0 && index < static_cast<std::int64_t>(row.results.size()) && row.results.begin()[index] != kNoResult) {
    return row.results.begin()[index];
  }
  reportInvalid(row, value, function);
  return row.fallback;
}

}  // namespace

#define RRCUSER_CELL_VALUE_ROW(fn, level, first, fallback, print, text, ...)                                  \
  static const CellValueRow row{#fn, CellValueLevel::level, first, fallback, CellValuePrint::print, text, {__VA_ARGS__}};
#define RRCUSER_DEFINE_SIB_VALUE(fn, ...)   \
  std::uint32_t fn(std::int32_t value) {    \
    RRCUSER_CELL_VALUE_ROW(fn, __VA_ARGS__) \
    return lookUp(row, value, row.name);    \
  }
#define RRCUSER_DEFINE_CELL_VALUE(fn, ...) RRCUSER_DEFINE_SIB_VALUE(fn, Error, __VA_ARGS__)
// This form logs under the name of the filler it serves instead of its own.
#define RRCUSER_DEFINE_SIB_STEP(fn, ...)                        \
  std::uint32_t fn(std::int32_t value, const char* servedBy) { \
    RRCUSER_CELL_VALUE_ROW(fn, __VA_ARGS__)                    \
    return lookUp(row, value, servedBy);                       \
  }
// The SIB list is expanded twice, giving two overloads per name that differ by the servedBy
// argument.
RRCUSER_CELL_CONVERTERS(RRCUSER_DEFINE_CELL_VALUE)
RRCUSER_CELL_ENCODERS(RRCUSER_DEFINE_CELL_VALUE)
RRCUSER_SIB_CONVERTERS(RRCUSER_DEFINE_SIB_VALUE)
RRCUSER_SIB_CONVERTERS(RRCUSER_DEFINE_SIB_STEP)
#undef RRCUSER_DEFINE_SIB_STEP
#undef RRCUSER_DEFINE_CELL_VALUE
#undef RRCUSER_DEFINE_SIB_VALUE
#undef RRCUSER_CELL_VALUE_ROW

}  // namespace StackRrcUser
