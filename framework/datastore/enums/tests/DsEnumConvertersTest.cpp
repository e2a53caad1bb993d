// The datastore enumeration converters, walked over every enumeration through their
// named functions, plus the specific literal/value facts callers depend on.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/common/LoggingUtils.h"
#include "framework/datastore/enums/DsEnums.h"
#include "framework/datastore/enums/tests/DsEnumCatalogue.h"
#include "framework/datastore/enums/tests/DsEnumLogCapture.h"
#include "platform/zlog/zlog.h"

namespace DsEnumTest {
namespace {

// Spelled out here and not taken from kDsEnumUnsupported, so that a change of the engine's text
// makes these tests fail.
constexpr const char* kUnsupported = "unsupported enum value";
// Decimal 23130, far above the largest position expected in kParseCases (60), so a wrongly stored
// position cannot pass for an untouched value.
constexpr std::int32_t kUntouched = 0x5a5a;  // what an output value holds before a failing parse
constexpr const char* kSentinel = "untouched-buffer";

// Linear search by stem text. An unknown stem is recorded as a failure and the first entry is
// returned, so callers get a valid reference and carry on; failures they report after that may
// concern the wrong enumeration.
const CatalogueEntry& entry(const std::string& stem) {
  for (const CatalogueEntry& e : kCatalogue) {
    if (stem == e.stem) return e;
  }
  ADD_FAILURE() << "no enumeration " << stem;
  return kCatalogue[0];
}

// Rebuilds the function name expected in the warning: stem "DsOrvantaEnb_p_a" gives
// "dd_DsOrvantaEnb_p_aFromDatastore". The first operand must be a std::string, because two char
// pointers cannot be added.
std::string fromName(const CatalogueEntry& e) { return std::string("dd_") + e.stem + "FromDatastore"; }
std::string toName(const CatalogueEntry& e) { return std::string("dd_") + e.stem + "ToDatastore"; }
std::string textName(const CatalogueEntry& e) { return std::string("dd_") + e.stem + "ToString"; }

// Asks the writer side for the values 0..count-1 only. Staying in range matters: a value outside
// would log a warning and upset callers that count the captured lines.
bool isLiteral(const CatalogueEntry& e, const std::string& text) {
  for (std::int32_t v = 0; v < e.count; ++v) {
    if (text == e.toString(v)) return true;
  }
  return false;
}

// An empty text is refused, so a number missing beside a colon ("12:" or ":12") does not pass as
// digits.
bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    // isdigit is undefined for negative arguments, which a plain char can hold for bytes above
    // 127; hence the cast.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// True when `line` is a warning of the datastore identifier, field by field:
// "user.warn |<digits>:<digits>|FRM_STORE|       |-|<path>:<digits>|<function>|<message>",
// where the path holds no blank and ends in `sourceEnd`. (A hand-written matcher: std::regex
// does not build warning-free under the sanitizer options.)
bool isStoreWarning(const std::string& line, const std::string& sourceEnd, const std::string& function,
                    const std::string& message) {
  // Splits at each bar: seven bars give eight fields. A bar inside the message would give a ninth
  // field, so such a line is refused by the size test below.
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (std::size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', from)) {
    fields.push_back(line.substr(from, bar - from));
    from = bar + 1;
  }
  // The loop stores only what stands before a bar; the message has none after it and must be added
  // here, or a good line would yield seven fields.
  fields.push_back(line.substr(from));
  // The size is tested first, so the indexed fields are read only when they exist.
  if (fields.size() != 8 || fields[0] != "user.warn " || fields[2] != "FRM_STORE" || fields[3] != "       " ||
      fields[4] != "-" || fields[6] != function || fields[7] != message)
    return false;
  // Splitting at the first colon is enough: a second colon would stay in the right half and fail
  // the digit test.
  const std::size_t colon = fields[1].find(':');
  if (colon == std::string::npos || !allDigits(fields[1].substr(0, colon)) || !allDigits(fields[1].substr(colon + 1)))
    return false;
  const std::string& where = fields[5];
  const std::size_t lineColon = where.rfind(':');
  if (lineColon == std::string::npos || !allDigits(where.substr(lineColon + 1))) return false;
  // The path as the compiler named the source, unpadded (it may hold blanks of its own: a
  // checkout at "/home/a b/enb").
  const std::string path = where.substr(0, lineColon);
  // The empty test must come first, since front() and back() are undefined on an empty string.
  if (path.empty() || std::isspace(static_cast<unsigned char>(path.front())) ||
      std::isspace(static_cast<unsigned char>(path.back())))
    return false;
  // Compares only the tail, because the directory in front depends on how the build names its
  // sources. The size test keeps the unsigned subtraction from wrapping, which would make
  // compare() throw.
  return path.size() >= sourceEnd.size() && path.compare(path.size() - sourceEnd.size(), sourceEnd.size(), sourceEnd) == 0;
}

// Every test starts with no captured lines and the datastore identifier at its start level.
class DsEnumConverters : public ::testing::Test {
 protected:
  // The log level and the captured lines live outside the test object and would carry over from an
  // earlier test. Clearing comes second, so a line written while the level is being set would not
  // be counted.
  void SetUp() override {
    logging()->setLogLevel(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING);
    clearCapturedLines();
  }
  // Undoes the level change of LevelBelowWarnSilencesWarningsButNotResults. GoogleTest runs this
  // after a failed ASSERT too, so an early exit cannot leave the warnings switched off.
  void TearDown() override { logging()->setLogLevel(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING); }

  static LoggingUtils::LoggingUtilsBase* logging() { return LoggingUtils::LoggingUtilsInterface::get().getBase(); }

  // Expects exactly one captured warning, written by `function`, ending in `message`.
  static void expectOneWarning(const std::string& function, const std::string& message) {
    // Holds a copy, which stays usable after the capture is cleared. A failing ASSERT leaves only
    // this helper: the caller continues and the lines stay captured, so its next expectation can
    // fail as a consequence.
    const auto lines = capturedLines();
    ASSERT_EQ(lines.size(), 1u) << function << ": " << message;
    EXPECT_EQ(lines[0].level, ZLOG_LEVEL_WARN);
    // The bar in front of the name ties the match to the start of a field, so a longer function
    // name that merely ends in `function` is not accepted.
    EXPECT_NE(lines[0].text.find("|" + function + "|" + message), std::string::npos) << lines[0].text;
    clearCapturedLines();
  }
  static void expectNoLine() {
    // The streamed text is evaluated only when the expectation fails, that is when a line exists;
    // front() is therefore not called on an empty list.
    EXPECT_TRUE(capturedLines().empty()) << capturedLines().front().text;
    clearCapturedLines();
  }
};

// Checks the catalogue itself, since the walking tests below can cover only what it lists. An
// enumeration added to or removed from the model needs its catalogue entry and both the total and
// its module's number changed here.
TEST_F(DsEnumConverters, CatalogueHoldsEveryEnumerationOfEveryModuleOnce) {
  std::set<std::string> stems;
  std::map<std::string, int> perModule;
  for (const CatalogueEntry& e : kCatalogue) {
    // insert() reports false for a stem already in the set, which is how a repeated entry shows
    // up.
    EXPECT_TRUE(stems.insert(e.stem).second) << e.stem;
    const std::string stem = e.stem;
    for (const char* module : {"OrvantaEnbInternal_", "OrvantaEnb_", "OrvantaInternalTypes_", "OrvantaLteTypes_",
                               "OrvantaGeneralTypes_", "OrvantaGnss_", "OrvantaLteUeMeasurements_"}) {
      // rfind with position 0 is a starts-with test. The underscore ending each module name keeps
      // "DsOrvantaEnbInternal_..." from counting as OrvantaEnb, so the order of the list does not
      // matter.
      if (stem.rfind(std::string("Ds") + module, 0) == 0) {
        ++perModule[module];
        break;
      }
    }
  }
  // The module numbers below add up to this total (54 + 11 + 11 + 22 + 5 + 1 + 6 = 110), so a stem
  // that belongs to none of the seven modules makes one of the expectations fail.
  EXPECT_EQ(stems.size(), 110u);
  EXPECT_EQ(perModule["OrvantaEnb_"], 54);
  EXPECT_EQ(perModule["OrvantaEnbInternal_"], 11);
  EXPECT_EQ(perModule["OrvantaInternalTypes_"], 11);
  EXPECT_EQ(perModule["OrvantaLteTypes_"], 22);
  EXPECT_EQ(perModule["OrvantaGeneralTypes_"], 5);
  EXPECT_EQ(perModule["OrvantaGnss_"], 1);
  EXPECT_EQ(perModule["OrvantaLteUeMeasurements_"], 6);
}

// Walks value to text, text to buffer and text back to value. The expected literal comes from
// toString itself, so this proves that the three converters agree with each other; the
// hand-written tables below pin the actual texts.
TEST_F(DsEnumConverters, EveryLiteralRoundTripsAndFitsExactlyItsLengthPlusOne) {
  for (const CatalogueEntry& e : kCatalogue) {
    SCOPED_TRACE(e.stem);
    std::set<std::string> seen;
    for (std::int32_t v = 0; v < e.count; ++v) {
      const std::string literal = e.toString(v);
      ASSERT_NE(literal, kUnsupported) << v;
      ASSERT_FALSE(literal.empty()) << v;
      EXPECT_EQ(literal.find('%'), std::string::npos) << literal;
      EXPECT_TRUE(seen.insert(literal).second) << "repeated literal " << literal;

      // One byte more than the literal: written whole.
      char buffer[64];
      // Guards the fixed buffer before any write: the literal, its NUL and at least one further
      // byte must fit. A literal of 63 or more characters needs a larger buffer here.
      ASSERT_LT(literal.size() + 1, sizeof buffer);
      // Filling with a non-NUL byte means that the string compare succeeds only if the converter
      // wrote the terminator itself.
      std::memset(buffer, 'x', sizeof buffer);
      EXPECT_EQ(e.toDatastore(v, buffer, literal.size() + 1), GBL::RESULT_SUCCESS) << literal;
      EXPECT_STREQ(buffer, literal.c_str());

      // Exactly the literal's length: no room for the NUL, so cut and failed.
      std::memset(buffer, 'x', sizeof buffer);
      // For "infinity" the size is 8: seven characters and the NUL fill bytes 0 to 7, the buffer
      // reads "infinit", and byte 8 must still be 'x'. A one-character literal leaves an empty
      // string.
      EXPECT_EQ(e.toDatastore(v, buffer, literal.size()), GBL::RESULT_FAILURE) << literal;
      EXPECT_EQ(std::string(buffer), literal.substr(0, literal.size() - 1));
      EXPECT_EQ(buffer[literal.size()], 'x') << "wrote past the given size";

      // The written text parses back to the same value.
      std::int32_t parsed = kUntouched;
      EXPECT_EQ(e.fromDatastore(literal.c_str(), parsed), GBL::RESULT_SUCCESS) << literal;
      EXPECT_EQ(parsed, v) << literal;
    }
    // Neither a successful conversion nor a buffer that is too short may log. Checking once per
    // enumeration keeps the stem of the enclosing trace in the failure output.
    expectNoLine();
  }
}

// Covers both sides of the valid range for the two converters that take a value. For
// DsOrvantaEnb_p_a with its 9 literals the upper probes are 9, 10 and the largest 32-bit number.
TEST_F(DsEnumConverters, OutOfRangeValuesFailWithWarningAndTouchNothing) {
  for (const CatalogueEntry& e : kCatalogue) {
    SCOPED_TRACE(e.stem);
    for (std::int32_t v : {std::int32_t{-1}, std::numeric_limits<std::int32_t>::min(), e.count, e.count + 1,
                           std::numeric_limits<std::int32_t>::max()}) {
      EXPECT_STREQ(e.toString(v), kUnsupported) << v;
      // Checks and clears the first converter's line before the second one runs, so each has to
      // produce exactly one warning under its own name.
      expectOneWarning(textName(e), "Unmatched enum value detected");

      char buffer[32];
      // Refilled for each value. The sentinel needs 17 of the 32 bytes, so a failing write below
      // must be due to the value and not to a missing or empty buffer.
      std::snprintf(buffer, sizeof buffer, "%s", kSentinel);
      EXPECT_EQ(e.toDatastore(v, buffer, sizeof buffer), GBL::RESULT_FAILURE) << v;
      EXPECT_STREQ(buffer, kSentinel);
      expectOneWarning(toName(e), "Unmatched enum value detected");
    }
  }
}

// Builds the rejected texts from the enumeration's own first literal, so they are near misses in
// each list. Every attempt must fail, keep the output value and log one line.
TEST_F(DsEnumConverters, TextsThatAreNoLiteralFailWithWarningAndLeaveTheValue) {
  // One character more than the 51200 that the whole-text compare accepts; it also exercises the
  // shortening of the text in the warning.
  const std::string huge(51201, 'a');
  for (const CatalogueEntry& e : kCatalogue) {
    SCOPED_TRACE(e.stem);
    const std::string first = e.toString(0);
    std::string upper = first;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // The blank before and after the first literal shows that nothing is trimmed.
    std::vector<std::string> rejected = {"", "no-such-literal", first + " ", " " + first, huge};
    // A literal without lower-case letters, such as "GBR", equals its upper-case form and would
    // parse successfully, so it must not be listed as rejected.
    if (upper != first) rejected.push_back(upper);
    // In a list holding both "1" and "10", the lengthened text would be a literal in its own
    // right; the lookup keeps such a case out.
    if (!isLiteral(e, first + "0")) rejected.push_back(first + "0");  // a literal's prefix is no match
    for (const std::string& text : rejected) {
      std::int32_t value = kUntouched;
      EXPECT_EQ(e.fromDatastore(text.c_str(), value), GBL::RESULT_FAILURE) << "'" << text.substr(0, 40) << "'";
      EXPECT_EQ(value, kUntouched);
      // The warning shows at most 200 characters of the text and marks a cut with three dots. The
      // 51201-character text therefore appears as 200 letters and "...".
      const std::string shown = text.size() > 200 ? text.substr(0, 200) + "..." : text;
      expectOneWarning(fromName(e), "Could not convert " + shown + " to a enum valid value");
    }

    std::int32_t value = kUntouched;
    // A null text takes the same failure path as an unknown one and is named by a placeholder in
    // the line.
    EXPECT_EQ(e.fromDatastore(nullptr, value), GBL::RESULT_FAILURE);
    EXPECT_EQ(value, kUntouched);
    expectOneWarning(fromName(e), "Could not convert <null> to a enum valid value");
  }
}

// Value 0 is valid in each enumeration, so these failures come from the buffer arguments alone.
// They must stay silent, unlike a bad value.
TEST_F(DsEnumConverters, NullBufferOrZeroSizeFailsWithoutWarning) {
  for (const CatalogueEntry& e : kCatalogue) {
    SCOPED_TRACE(e.stem);
    char buffer[4] = {'a', 'b', 'c', '\0'};
    // The size claims plenty of room, so only a check of the pointer itself can stop the write.
    EXPECT_EQ(e.toDatastore(0, nullptr, 512), GBL::RESULT_FAILURE);
    // With size 0 there is no room even for a terminator, and size - 1 would wrap to a huge
    // number. The text "abc" must survive whole.
    EXPECT_EQ(e.toDatastore(0, buffer, 0), GBL::RESULT_FAILURE);
    EXPECT_STREQ(buffer, "abc");
    expectNoLine();
  }
}

// Facts stated for single enumerations: a text parses to a value, or is refused (-1).
struct ParseCase {
  // Must be spelled as in the catalogue; entry() reports a failure for a stem it cannot find.
  const char* stem;
  const char* text;
  // The position in the list, not the number the text shows. A negative value marks a refusal,
  // which works because positions start at 0.
  std::int32_t value;
};

// Pins positions that stored records rely on. In DsOrvantaEnb_dsr_trans_max "16" is 3 and "64" is
// 5. The same text can differ between lists: "250" is 51 in t_status_prohibit but 50 in
// t_poll_retransmit, and "utra-tdd" is 1 in one target_rat and 0 in the other. Some lists contain
// "unknown" and others refuse it. Spellings are exact too: "different-mbsfn-subrame-alloc" is the
// accepted literal, and correcting it here or in the list would break the match.
constexpr ParseCase kParseCases[] = {
    {"DsOrvantaEnb_dsr_trans_max", "unknown", 0},
    {"DsOrvantaEnb_dsr_trans_max", "64", 5},
    {"DsOrvantaEnb_dsr_trans_max", "128", -1},
    {"DsOrvantaEnb_dsr_trans_max", "Unknown", -1},
    {"DsOrvantaEnb_dsr_trans_max", " 4", -1},
    {"DsOrvantaEnb_duplex_mode", "fdd", 0},
    {"DsOrvantaEnb_duplex_mode", "tdd", 1},
    {"DsOrvantaEnb_duplex_mode", "unknown", -1},
    {"DsOrvantaEnb_transmission_mode", "tm1", 0},
    {"DsOrvantaEnb_transmission_mode", "tm8", 7},
    {"DsOrvantaEnb_transmission_mode", "tm9", -1},
    {"DsOrvantaEnb_transmission_mode", "unknown", -1},
    {"DsOrvantaEnb_p_a", "-4.77", 2},
    {"DsOrvantaEnb_p_a", "-1.77", 4},
    {"DsOrvantaEnb_p_a", "0.0", 5},
    {"DsOrvantaEnb_p_a", "-6", -1},
    {"DsOrvantaEnb_p_a", "0", -1},
    {"DsOrvantaEnb_p_a", "+1.0", -1},
    {"DsOrvantaEnb_retx_bsr_timer", "10240", 6},
    {"DsOrvantaEnb_periodic_bsr_timer", "infinity", 14},
    {"DsOrvantaEnb_periodic_bsr_timer", "unknown", -1},
    {"DsOrvantaEnb_max_harq_tx", "10", 9},
    {"DsOrvantaEnb_max_harq_tx", "28", 14},
    {"DsOrvantaEnb_max_harq_tx", "9", -1},
    {"DsOrvantaEnb_max_harq_tx", "25", -1},
    {"DsOrvantaEnb_t310", "0", 1},
    {"DsOrvantaEnb_t310", "2000", 7},
    {"DsOrvantaEnb_t310", "ms2000", -1},
    {"DsOrvantaEnb_t300", "0", -1},
    {"DsOrvantaEnb_t300", "1500", 7},
    {"DsOrvantaEnb_t301", "1500", 7},
    {"DsOrvantaEnb_t300", "2000", 8},
    {"DsOrvantaEnb_t311", "30000", 7},
    {"DsOrvantaEnb_n311", "5", 5},
    {"DsOrvantaEnb_n310", "5", -1},
    {"DsOrvantaEnb_n310", "20", 8},
    {"DsOrvantaEnb_n311", "20", -1},
    {"DsOrvantaEnb_q_hyst", "0", 1},
    {"DsOrvantaEnb_q_hyst", "7", -1},
    {"DsOrvantaEnb_q_hyst", "24", 16},
    {"DsOrvantaEnb_si_window_length", "40", 7},
    {"DsOrvantaEnb_si_window_length", "ms40", -1},
    {"DsOrvantaEnb_si_window_length", "3", -1},
    {"DsOrvantaEnb_modification_period_coefficient", "16", 4},
    {"DsOrvantaEnb_modification_period_coefficient", "1", -1},
    {"DsOrvantaEnb_n_b", "four-T", 0},
    {"DsOrvantaEnb_n_b", "one-thirty-secondth-T", 7},
    {"DsOrvantaEnb_n_b", "unknown", -1},
    {"DsOrvantaEnb_target_rat", "utra-fdd", 0},
    {"DsOrvantaEnb_target_rat", "utra-tdd", 1},
    {"DsOrvantaEnb_target_rat", "unknown", -1},
    {"DsOrvantaEnb_preamble_trans_max", "10", 7},
    {"DsOrvantaEnb_preamble_trans_max", "100", 10},
    {"DsOrvantaEnb_preamble_trans_max", "200", 11},
    {"DsOrvantaEnb_preamble_trans_max", "5", 3},
    {"DsOrvantaEnb_preamble_trans_max", "50", 9},
    {"DsOrvantaEnb_power_ramping_step", "0", 1},
    {"DsOrvantaEnb_preamble_initial_target_received_power", "-90", 16},
    {"DsOrvantaEnb_preamble_initial_target_received_power", "-120", 1},
    {"DsOrvantaEnb_preamble_initial_target_received_power", "120", -1},
    {"DsOrvantaEnb_ra_response_window_size", "9", -1},
    {"DsOrvantaEnb_ra_response_window_size", "10", 8},
    {"DsOrvantaEnb_mac_contention_resolution_timer", "64", 8},
    {"DsOrvantaEnb_message_power_offset_group_b", "minus-infinity", 7},
    {"DsOrvantaEnb_message_power_offset_group_b", "0", 0},
    {"DsOrvantaEnb_message_power_offset_group_b", "unknown", -1},
    {"DsOrvantaEnb_message_power_offset_group_b", "-infinity", -1},
    {"DsOrvantaEnb_format_2", "0", 2},
    {"DsOrvantaEnb_format_2", "1", 3},
    {"DsOrvantaEnb_format_2", "2", 4},
    {"DsOrvantaEnb_format_2a", "2", 3},
    {"DsOrvantaEnb_format_2a", "1", -1},
    {"DsOrvantaEnb_format_2b", "1", -1},
    {"DsOrvantaEnb_size_of_ra_preambles_group_a", "56", 14},
    {"DsOrvantaEnb_size_of_ra_preambles_group_a", "64", -1},
    {"DsOrvantaEnb_message_size_group_a", "56", 1},
    {"DsOrvantaEnb_number_of_ra_preambles", "64", 16},
    {"DsOrvantaEnb_format_1", "-2", 1},
    {"DsOrvantaEnb_format_1", "0", 2},
    {"DsOrvantaEnb_format_1", "2", 3},
    {"DsOrvantaEnb_format_1", "1", -1},
    {"DsOrvantaEnb_format_1b", "1", 1},
    {"DsOrvantaEnb_format_1b", "5", 3},
    {"DsOrvantaEnb_format_1b", "2", -1},
    {"DsOrvantaEnb_delta_pucch_shift", "2", 2},
    {"DsOrvantaEnb_max_cfi", "1", 1},
    {"DsOrvantaEnb_antenna_ports_count", "2", 2},
    {"DsOrvantaEnb_antenna_ports_count", "4", -1},
    {"DsOrvantaEnb_antenna_ports_count", "3", -1},
    {"DsOrvantaEnb_hopping_mode", "intra-and-inter-sub-frame", 1},
    {"DsOrvantaEnb_hopping_mode", "unknown", -1},
    {"DsOrvantaEnb_duration", "unknown", -1},
    {"DsOrvantaEnb_resource", "one-sixth", 0},
    {"DsOrvantaEnb_resource", "oneSixth", -1},
    {"DsOrvantaEnb_cell_barred", "barred", 0},
    {"DsOrvantaEnb_cell_barred", "unknown", -1},
    {"DsOrvantaEnb_access_mode", "hybrid", 2},
    {"DsOrvantaEnb_t_status_prohibit", "0", 1},
    {"DsOrvantaEnb_t_status_prohibit", "5", 2},
    {"DsOrvantaEnb_t_status_prohibit", "50", 11},
    {"DsOrvantaEnb_t_status_prohibit", "250", 51},
    {"DsOrvantaEnb_t_status_prohibit", "300", 52},
    {"DsOrvantaEnb_t_status_prohibit", "500", 56},
    {"DsOrvantaEnb_t_status_prohibit", "255", -1},
    {"DsOrvantaEnb_t_status_prohibit", "275", -1},
    {"DsOrvantaEnb_t_status_prohibit", "550", -1},
    {"DsOrvantaEnb_discard_timer", "50", 0},
    {"DsOrvantaEnb_discard_timer", "1500", 6},
    {"DsOrvantaEnb_discard_timer", "infinity", 7},
    {"DsOrvantaEnb_pdcp_sn_size", "12", 2},
    {"DsOrvantaEnb_pdcp_sn_size", "len7bits", -1},
    {"DsOrvantaEnb_cbsd_category", "Category_A", 0},
    {"DsOrvantaEnb_cbsd_category", "Category-A", -1},
    {"DsOrvantaEnb_cbsd_category", "category_b", -1},
    {"DsOrvantaEnb_upload_interval", "unknown", 0},
    {"DsOrvantaEnb_max_retx_threshold", "32", 8},
    {"DsOrvantaEnb_max_retx_threshold", "5", -1},
    {"DsOrvantaEnb_poll_pdu", "32", 3},
    {"DsOrvantaEnb_poll_pdu", "infinity", 7},
    {"DsOrvantaEnb_poll_pdu", "0", -1},
    {"DsOrvantaEnb_prioritised_bit_rate", "32", 3},
    {"DsOrvantaEnb_default_paging_cycle", "32", 1},
    {"DsOrvantaEnb_default_paging_cycle", "unknown", 0},
    {"DsOrvantaEnb_poll_byte", "250", 5},
    {"DsOrvantaEnb_poll_byte", "500", 7},
    {"DsOrvantaEnb_poll_byte", "infinity", 14},
    {"DsOrvantaEnb_poll_byte", "Infinity", -1},
    {"DsOrvantaEnb_t_poll_retransmit", "250", 50},
    {"DsOrvantaEnb_t_poll_retransmit", "500", 55},
    {"DsOrvantaEnb_t_poll_retransmit", "1000", -1},
    {"DsOrvantaEnb_bucket_size_duration", "500", 4},
    {"DsOrvantaEnb_bucket_size_duration", "not applicable", -1},
    {"DsOrvantaEnb_rlc_mode", "um", 1},
    {"DsOrvantaEnb_rlc_mode", "AM", -1},
    {"DsOrvantaEnbInternal_start_type", "restart", 1},
    {"DsOrvantaEnbInternal_start_type", "sw-restore", 3},
    {"DsOrvantaEnbInternal_pps_state", "pps-good", 2},
    {"DsOrvantaEnbInternal_pps_state", "pps_good", -1},
    {"DsOrvantaEnbInternal_time_to_wait", "10", 4},
    {"DsOrvantaEnbInternal_time_to_wait", "010", -1},
    {"DsOrvantaEnbInternal_platform_type", "tarvok-eeprom-01", 1},
    {"DsOrvantaEnbInternal_platform_type", "tarvok-non-eeprom", 3},
    {"DsOrvantaEnbInternal_platform_type", "nerith-73xx", 4},
    {"DsOrvantaEnbInternal_remote_management_type", "tr-069", 3},
    {"DsOrvantaEnbInternal_remote_management_type", "tr069", -1},
    {"DsOrvantaEnbInternal_rlc_direction", "both", 2},
    {"DsOrvantaEnbInternal_egtp_config_type", "drbUm", 1},
    {"DsOrvantaEnbInternal_erb_egtp_cfg_type", "drbUm", 1},
    {"DsOrvantaEnbInternal_erab_remove_enabled", "removeUEContext", 2},
    {"DsOrvantaEnbInternal_erab_remove_enabled", "removeueContext", -1},
    {"DsOrvantaEnbInternal_rmac_type", "max-lane", 6},
    {"DsOrvantaInternalTypes_ds_internal_logging_id", "MAX", 60},
    {"DsOrvantaInternalTypes_ds_internal_logging_id", "appl-stacks", 23},
    {"DsOrvantaInternalTypes_ds_internal_logging_id", "appl-stacks-cl", 24},
    {"DsOrvantaInternalTypes_ds_internal_logging_id", "appl-sas-codec", 47},
    {"DsOrvantaInternalTypes_ds_internal_logging_id", "appl-vorm", 54},
    {"DsOrvantaInternalTypes_ds_internal_logging_severity", "debug", 7},
    {"DsOrvantaInternalTypes_ds_internal_logging_severity", "warn", -1},
    {"DsOrvantaInternalTypes_measurement_type", "unknown", 2},
    {"DsOrvantaInternalTypes_target_rat", "utra-tdd", 0},
    {"DsOrvantaInternalTypes_target_rat", "unknown", 2},
    {"DsOrvantaInternalTypes_sas_group_type", "invalid", 1},
    {"DsOrvantaInternalTypes_sas_meas_cap", "invalid", 5},
    {"DsOrvantaInternalTypes_sas_height_type", "invalid", 2},
    {"DsOrvantaInternalTypes_sas_supported_spec", "invalid", 2},
    {"DsOrvantaInternalTypes_sas_radio_technology", "invalid", 1},
    {"DsOrvantaInternalTypes_erb_qos_bearer_type", "GBR", 0},
    {"DsOrvantaInternalTypes_erb_qos_bearer_type", "Non-GBR", 1},
    {"DsOrvantaInternalTypes_erb_qos_bearer_type", "non-gbr", -1},
    {"DsOrvantaInternalTypes_erb_lc_config_type", "drbQci9", 10},
    {"DsOrvantaLteTypes_t_reordering", "unknown", 0},
    {"DsOrvantaLteTypes_t_reordering", "100", 21},
    {"DsOrvantaLteTypes_t_reordering", "110", 22},
    {"DsOrvantaLteTypes_t_reordering", "200", 31},
    {"DsOrvantaLteTypes_t_reordering", "105", -1},
    {"DsOrvantaLteTypes_time_alignment_timer", "500", 0},
    {"DsOrvantaLteTypes_time_alignment_timer", "infinity", 7},
    {"DsOrvantaLteTypes_time_alignment_timer", "unknown", -1},
    {"DsOrvantaLteTypes_sample_interval", "0", 1},
    {"DsOrvantaLteTypes_power_control_alpha", "0.4", 2},
    {"DsOrvantaLteTypes_power_control_alpha", "1", -1},
    {"DsOrvantaLteTypes_filter_coefficient", "11", 11},
    {"DsOrvantaLteTypes_filter_coefficient", "19", 15},
    {"DsOrvantaLteTypes_filter_coefficient", "12", -1},
    {"DsOrvantaLteTypes_srs_subframe_config", "15", 16},
    {"DsOrvantaLteTypes_sn_field_length", "10", 2},
    {"DsOrvantaLteTypes_allowed_measurement_bandwidth", "100", 6},
    {"DsOrvantaLteTypes_q_offset", "0", 16},
    {"DsOrvantaLteTypes_q_offset", "-24", 1},
    {"DsOrvantaLteTypes_q_offset", "-6", 10},
    {"DsOrvantaLteTypes_q_offset", "-5", 11},
    {"DsOrvantaLteTypes_q_offset", "8", 23},
    {"DsOrvantaLteTypes_q_offset", "24", 31},
    {"DsOrvantaLteTypes_q_offset", "-7", -1},
    {"DsOrvantaLteTypes_q_offset", "+1", -1},
    {"DsOrvantaLteTypes_si_period", "rf512", 6},
    {"DsOrvantaLteTypes_si_period", "RF8", -1},
    {"DsOrvantaLteTypes_neigh_cell_config", "different-mbsfn-subrame-alloc", 0},
    {"DsOrvantaLteTypes_neigh_cell_config", "different-mbsfn-subframe-alloc", -1},
    {"DsOrvantaLteTypes_neigh_cell_config", "different-ul-dl-subframe-alloc", 3},
    {"DsOrvantaLteTypes_eps_integrity_protection_algorithm", "algorithm-128-eia2", 2},
    {"DsOrvantaLteTypes_eps_encryption_algorithm", "algorithm-128-eia2", -1},
    {"DsOrvantaLteTypes_sib_sched_sib_type", "sib-type-5", 1},
    {"DsOrvantaLteTypes_lte_frequency_band", "band-48", 8},
    {"DsOrvantaLteTypes_lte_frequency_band", "band-1", -1},
    {"DsOrvantaLteTypes_rrc_release_3gpp", "v1280", 5},
    {"DsOrvantaLteTypes_rrc_release_3gpp", "rel13", 6},
    {"DsOrvantaLteTypes_rrc_release_3gpp", "rel12", -1},
    {"DsOrvantaLteTypes_special_subframe_pattern", "ssp7", 1},
    {"DsOrvantaLteTypes_subframe_assignment", "sa2", 1},
    {"DsOrvantaLteTypes_duplex_mode", "FDD", -1},
    {"DsOrvantaLteTypes_channel_bandwidth_rb", "unknown", 0},
    {"DsOrvantaLteTypes_enb_id_type", "home", 1},
    {"DsOrvantaGeneralTypes_op_state", "enabled", 0},
    {"DsOrvantaGeneralTypes_rf_tx_status", "off-air", 1},
    {"DsOrvantaGeneralTypes_admin_state", "Locked", -1},
    {"DsOrvantaGeneralTypes_cell_reserved", "not-reserved", 1},
    {"DsOrvantaGeneralTypes_altitude_ref", "msl-geoid", 1},
    {"DsOrvantaGnss_location_status", "available", 1},
    {"DsOrvantaGnss_location_status", "not-yet-available", 0},
    {"DsOrvantaGnss_location_status", "not-available", -1},
    {"DsOrvantaLteUeMeasurements_report_quantity", "same-as-trigger-quantity", 0},
    {"DsOrvantaLteUeMeasurements_report_quantity", "rsrp", -1},
    {"DsOrvantaLteUeMeasurements_report_interval", "min60", 12},
    {"DsOrvantaLteUeMeasurements_report_interval", "120", -1},
    {"DsOrvantaLteUeMeasurements_report_amount", "infinity", 7},
    {"DsOrvantaLteUeMeasurements_time_to_trigger", "0", 1},
    {"DsOrvantaLteUeMeasurements_time_to_trigger", "5120", 16},
    {"DsOrvantaLteUeMeasurements_time_to_trigger", "ms0", -1},
    {"DsOrvantaLteUeMeasurements_trigger_quantity", "rsrq", 1},
    {"DsOrvantaLteUeMeasurements_gap_pattern", "gp1", 1},
};

// Runs the table through the parser, with the output reset for each row so that one row's result
// cannot hide another's failure.
TEST_F(DsEnumConverters, TextsParseToTheirPositionNotTheirNumber) {
  for (const ParseCase& c : kParseCases) {
    const CatalogueEntry& e = entry(c.stem);
    std::int32_t value = kUntouched;
    const GBL::CmnResult result = e.fromDatastore(c.text, value);
    // For a refused text both the result and the untouched value are checked, since a caller may
    // go on using its old value.
    if (c.value < 0) {
      EXPECT_EQ(result, GBL::RESULT_FAILURE) << c.stem << " '" << c.text << "'";
      EXPECT_EQ(value, kUntouched) << c.stem << " '" << c.text << "'";
    } else {
      EXPECT_EQ(result, GBL::RESULT_SUCCESS) << c.stem << " '" << c.text << "'";
      EXPECT_EQ(value, c.value) << c.stem << " '" << c.text << "'";
    }
  }
  // Each refused row has logged a warning. The wording is covered by other tests, so the lines are
  // dropped here unread.
  clearCapturedLines();
}

// The longest literals of some enumerations: the buffer they need, and what a buffer one
// byte short keeps.
struct WriteCase {
  const char* stem;
  // Position of the literal in its list, as passed to the writer after a cast to the enumeration
  // type.
  std::int32_t value;
  // Written by hand and not read from the converter, so a changed or moved literal is noticed.
  const char* literal;
};

// Adding a row needs a non-empty literal shorter than 512 characters: the test computes length - 1
// and writes into a buffer of that size.
constexpr WriteCase kWriteCases[] = {
    {"DsOrvantaEnb_dsr_trans_max", 3, "16"},
    {"DsOrvantaEnb_hopping_mode", 1, "intra-and-inter-sub-frame"},
    {"DsOrvantaEnb_bucket_size_duration", 6, "not-applicable"},
    {"DsOrvantaEnb_t300", 0, "unknown"},
    {"DsOrvantaEnbInternal_rmac_type", 6, "max-lane"},
    {"DsOrvantaEnbInternal_start_type", 2, "sw-download"},
    {"DsOrvantaLteTypes_si_period", 6, "rf512"},
    {"DsOrvantaLteTypes_neigh_cell_config", 3, "different-ul-dl-subframe-alloc"},
    {"DsOrvantaLteTypes_lte_frequency_band", 3, "band-14"},
    {"DsOrvantaLteTypes_duplex_mode", 1, "tdd"},
    {"DsOrvantaLteTypes_time_alignment_timer", 7, "infinity"},
    {"DsOrvantaGnss_location_status", 0, "not-yet-available"},
    {"DsOrvantaGeneralTypes_altitude_ref", 1, "msl-geoid"},
    {"DsOrvantaLteUeMeasurements_report_quantity", 0, "same-as-trigger-quantity"},
    {"DsOrvantaInternalTypes_ds_internal_logging_id", 59, "appl-data-distribution"},
};

// Compares both output converters with the hand-written text, then probes the size limit. For
// "tdd" the length is 3: size 4 holds it whole, size 3 fails and leaves "td".
TEST_F(DsEnumConverters, WriterNeedsRoomForTheLiteralAndItsTerminator) {
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.stem);
    const CatalogueEntry& e = entry(c.stem);
    const std::size_t length = std::strlen(c.literal);
    char buffer[512];
    EXPECT_EQ(e.toDatastore(c.value, buffer, sizeof buffer), GBL::RESULT_SUCCESS);
    EXPECT_STREQ(buffer, c.literal);
    EXPECT_STREQ(e.toString(c.value), c.literal);
    EXPECT_EQ(e.toDatastore(c.value, buffer, length + 1), GBL::RESULT_SUCCESS);
    // The call before left the whole literal in the buffer, so the shortened text found next can
    // only come from this call.
    EXPECT_EQ(e.toDatastore(c.value, buffer, length), GBL::RESULT_FAILURE);
    EXPECT_EQ(std::string(buffer), std::string(c.literal, length - 1));
  }
  expectNoLine();
}

// Checks the complete line field by field, where the other tests look only at its function and
// message. It uses one parse and one text conversion from two different modules, so the source
// file must follow the module.
TEST_F(DsEnumConverters, WarningLineCarriesTagMarkerSourceAndConverterName) {
  // Starts from a real enumerator other than the zero value, so a parser that cleared its output
  // on failure would be caught.
  GBL::DsOrvantaEnb_dsr_trans_max_e value = GBL::DsOrvantaEnb_dsr_trans_max_16;
  EXPECT_EQ(DatastoreGen::dd_DsOrvantaEnb_dsr_trans_maxFromDatastore("128", value), GBL::RESULT_FAILURE);
  EXPECT_EQ(value, GBL::DsOrvantaEnb_dsr_trans_max_16);
  auto lines = capturedLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].function, "dd_DsOrvantaEnb_dsr_trans_maxFromDatastore");
  EXPECT_TRUE(isStoreWarning(lines[0].text, "framework/datastore/enums/ddGenOrvantaEnb_enumconvertors.cpp",
                             "dd_DsOrvantaEnb_dsr_trans_maxFromDatastore",
                             "Could not convert 128 to a enum valid value"))
      << lines[0].text;
  clearCapturedLines();

  // The severities end with debug at 7, so 8 is the first value without a literal.
  EXPECT_STREQ(DatastoreGen::dd_DsOrvantaInternalTypes_ds_internal_logging_severityToString(
                   static_cast<GBL::DsOrvantaInternalTypes_ds_internal_logging_severity_e>(8)),
               kUnsupported);
  lines = capturedLines();
  ASSERT_EQ(lines.size(), 1u);
  // The leading slash ties the match to the complete file name; a file whose name only ends in the
  // same characters would not pass.
  EXPECT_TRUE(isStoreWarning(lines[0].text, "/ddGenOrvantaInternalTypes_enumconvertors.cpp",
                             "dd_DsOrvantaInternalTypes_ds_internal_logging_severityToString",
                             "Unmatched enum value detected"))
      << lines[0].text;
  clearCapturedLines();
}

// Rejected text comes from outside and is copied into a log line, so it must neither start a new
// line nor act as a format.
TEST_F(DsEnumConverters, RejectedTextCannotForgeLinesOrFormats) {
  GBL::DsOrvantaGnss_location_status_e value = GBL::DsOrvantaGnss_location_status_available;
  // Starts with a real literal and then, after a line break, imitates the head of a genuine
  // warning. Printed raw, it would look like two log entries.
  EXPECT_EQ(DatastoreGen::dd_DsOrvantaGnss_location_statusFromDatastore("available\nuser.warn |0:0|forged", value),
            GBL::RESULT_FAILURE);
  auto lines = capturedLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text.find('\n'), std::string::npos) << lines[0].text;
  // Shows that the part after the line break is kept in the same line and is followed by the rest
  // of the message. How the break itself is shown is left open.
  EXPECT_NE(lines[0].text.find("forged to a enum valid value"), std::string::npos) << lines[0].text;
  clearCapturedLines();

  // Used as a format, this text would make the logger fetch arguments that do not exist, and %n
  // would even write through one. It has to appear character for character.
  EXPECT_EQ(DatastoreGen::dd_DsOrvantaGnss_location_statusFromDatastore("100%s%n", value), GBL::RESULT_FAILURE);
  expectOneWarning("dd_DsOrvantaGnss_location_statusFromDatastore", "Could not convert 100%s%n to a enum valid value");
  // Covers both parses above, as neither may store anything.
  EXPECT_EQ(value, GBL::DsOrvantaGnss_location_status_available);
}

// Runs the failing paths of all three converters with warnings switched off: results, kept values
// and kept buffers must be the same as with logging on. The fixture restores the level afterwards.
TEST_F(DsEnumConverters, LevelBelowWarnSilencesWarningsButNotResults) {
  logging()->setLogLevel(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_ERROR);
  GBL::DsOrvantaEnbInternal_start_type_e value = GBL::DsOrvantaEnbInternal_start_type_restart;
  // The literal is "restart"; the capital letter alone makes this a miss.
  EXPECT_EQ(DatastoreGen::dd_DsOrvantaEnbInternal_start_typeFromDatastore("Restart", value), GBL::RESULT_FAILURE);
  EXPECT_EQ(value, GBL::DsOrvantaEnbInternal_start_type_restart);
  char buffer[16] = "kept";
  // The last start type, "sw-restore", is 3, so 4 lies just past the end.
  EXPECT_EQ(DatastoreGen::dd_DsOrvantaEnbInternal_start_typeToDatastore(
                static_cast<GBL::DsOrvantaEnbInternal_start_type_e>(4), buffer, sizeof buffer),
            GBL::RESULT_FAILURE);
  EXPECT_STREQ(buffer, "kept");
  EXPECT_STREQ(DatastoreGen::dd_DsOrvantaEnbInternal_start_typeToString(
                   static_cast<GBL::DsOrvantaEnbInternal_start_type_e>(-1)),
               kUnsupported);
  // The same buffer now takes a valid value, which shows that the earlier failure was due to the
  // value. "sw-download" needs 12 of the 16 bytes.
  EXPECT_EQ(DatastoreGen::dd_DsOrvantaEnbInternal_start_typeToDatastore(GBL::DsOrvantaEnbInternal_start_type_sw_download,
                                                                        buffer, sizeof buffer),
            GBL::RESULT_SUCCESS);
  EXPECT_STREQ(buffer, "sw-download");
  // Three conversions failed above, each of which would have logged a line at the normal level.
  expectNoLine();
}

// The logging service translates logger-list values to its identifiers with its own table;
// both must name the same module for every value.
TEST_F(DsEnumConverters, LoggerListIdentifiersMatchTheLoggingService) {
  struct Row {
    // The text is converted first and the resulting position handed to the logging service, so a
    // row fails if either side's table shifts.
    const char* literal;
    LoggingUtils::LoggingId_e id;
  };
  // A logger inserted in the middle of the datastore list moves the positions after it; the
  // logging service's table must then be changed with it. The pairs are spread over the list up to
  // "MAX" at 60.
  const Row rows[] = {
      {"frm-common", LoggingUtils::LOG_FRM_CMN},         {"frm-datastore", LoggingUtils::LOG_FRM_STORE},
      {"frm-string", LoggingUtils::LOG_FRM_STRING},      {"frm-watchdog", LoggingUtils::LOG_FRM_WTCH},
      {"appl-stacks", LoggingUtils::LOG_STCK_CMN},       {"appl-stacks-ccc", LoggingUtils::LOG_STCK_CCC},
      {"appl-stacks-scc", LoggingUtils::LOG_STCK_SCC},   {"appl-main", LoggingUtils::LOG_APPL_MAIN},
      {"appl-sas-codec", LoggingUtils::LOG_APPL_SASCD},  {"appl-vyre", LoggingUtils::LOG_APPL_VYRE},
      {"appl-vyre-codec", LoggingUtils::LOG_APPL_VYRECD}, {"appl-snmp", LoggingUtils::LOG_APPL_SNMP},
      {"appl-remmgmt", LoggingUtils::LOG_APPL_REMMGMT},  {"appl-platform", LoggingUtils::LOG_APPL_PLATFORM},
      {"appl-proxy", LoggingUtils::LOG_APPL_PROXY},      {"appl-vorm", LoggingUtils::LOG_APPL_VORM},
      {"appl-lifecycle-mgmt", LoggingUtils::LOG_APPL_LCM}, {"appl-oran", LoggingUtils::LOG_APPL_ORAN},
      {"appl-netconf", LoggingUtils::LOG_APPL_NETCONF},  {"appl-beacon", LoggingUtils::LOG_APPL_BEACON},
      {"appl-data-distribution", LoggingUtils::LOG_APPL_DATADIST}, {"MAX", LoggingUtils::LOG_MAX},
  };
  for (const Row& row : rows) {
    GBL::DsOrvantaInternalTypes_ds_internal_logging_id_e value{};
    ASSERT_EQ(DatastoreGen::dd_DsOrvantaInternalTypes_ds_internal_logging_idFromDatastore(row.literal, value),
              GBL::RESULT_SUCCESS)
        << row.literal;
    // Here the position is the only link between the two tables: "MAX" parses to 60, and 60 must
    // translate to LOG_MAX.
    EXPECT_EQ(LoggingUtils::loggingIdFromDatastore(static_cast<std::uint32_t>(value)), row.id) << row.literal;
  }
  // Severity value + 1 is the level.
  GBL::DsOrvantaInternalTypes_ds_internal_logging_severity_e severity{};
  // The severity is translated by arithmetic and not by a table, so the order of the severity
  // literals has to follow the order of the levels.
  ASSERT_EQ(DatastoreGen::dd_DsOrvantaInternalTypes_ds_internal_logging_severityFromDatastore("warning", severity),
            GBL::RESULT_SUCCESS);
  EXPECT_EQ(LoggingUtils::levelFromDatastoreSeverity(static_cast<std::uint32_t>(severity)), LoggingUtils::LEVEL_WARNING);
  expectNoLine();
}

// Covers the route that bypasses the named converters: code that knows only the enumeration type
// gets its table and searches it directly.
TEST_F(DsEnumConverters, GenericCodeReachesTheTableThroughTheType) {
  // The type of the argument selects the table; the value passed is just an empty one to carry
  // that type.
  const DatastoreGen::DsEnumTable& table = DatastoreGen::dsEnumTable(GBL::DsOrvantaEnb_p_a_e{});
  EXPECT_STREQ(table.stem, "DsOrvantaEnb_p_a");
  // Fatal on purpose, because the next line indexes the literals and must not do so with an
  // unexpected list. The enumerator works as an index since its value is the literal's position.
  ASSERT_EQ(table.count, 9u);
  EXPECT_STREQ(table.literals[GBL::DsOrvantaEnb_p_a_minus4dot77], "-4.77");
  // Lies outside the nine positions 0 to 8, so any store by the failing search would show.
  std::uint32_t value = 99;
  // Close to "-4.77" as a number but a different text; the search compares characters and does not
  // round.
  EXPECT_FALSE(DatastoreGen::dsEnumFind(table, "-4.8", value));
  EXPECT_EQ(value, 99u);
  EXPECT_TRUE(DatastoreGen::dsEnumFind(table, "3.0", value));
  EXPECT_EQ(value, 8u);
  // The failed search above must leave no line, since reporting is the task of dsEnumParse and not
  // of dsEnumFind.
  expectNoLine();
}

// Values other modules switch on directly.
static_assert(GBL::DsOrvantaInternalTypes_ds_internal_logging_id_MAX == 60);
// Checked at compile time: a literal inserted before one of these positions stops the build here,
// before code that switches on the old number can go wrong.
static_assert(GBL::DsOrvantaInternalTypes_ds_internal_logging_id_appl_lifecycle_mgmt == 55);
static_assert(GBL::DsOrvantaInternalTypes_ds_internal_logging_severity_debug == 7);
static_assert(GBL::DsOrvantaEnbInternal_platform_type_nerith_73xx == 4);
// The list runs in steps of 5 from "0" at 1, so "250" is at 250 / 5 + 1 = 51. After that the steps
// are 50, which puts "500" at 51 + 5 = 56.
static_assert(GBL::DsOrvantaEnb_t_status_prohibit_500 == 56);
static_assert(GBL::DsOrvantaEnb_message_power_offset_group_b_minus_infinity == 7);
static_assert(GBL::DsOrvantaLteTypes_duplex_mode_tdd == 1);
// Records hold enumerations as 32-bit values, so a different width would no longer match them.
static_assert(sizeof(GBL::DsOrvantaLteTypes_q_offset_e) == 4);

}  // namespace
}  // namespace DsEnumTest
