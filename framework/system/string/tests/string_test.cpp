/*
 * Checks the string service through its facade, with most cases placed on either side of a limit:
 * text length, buffer size, number range and end of text. Allocating operations are paired with
 * poolFree, and one test compares the pool count before and after. The UUID fixture redirects the
 * root prefix to a temporary directory and restores it afterwards, so its tests read a file they
 * write themselves. A separate test reads the kernel's own source and is skipped while a prefix is
 * set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "framework/system/memory/SysMemory.h"
#include "framework/system/string/SysString.h"
#include "tests/support/LogCapture.h"

namespace {

// Looks the implementation up anew on each call, so nothing is held from one test to the next.
String::StringBase& str() { return *String::StringInterface::get().getBase(); }
SysMemory::MemoryBase& memory() { return *SysMemory::MemoryInterface::get().getBase(); }

TEST(StringLimit, LengthStopsOneCharacterPastTheLimit) {
  std::string longText(60000, 'x');
  // 60000 characters are reported as 51201, the mark for too long, not as their real length.
  EXPECT_EQ(str().stringLength(longText.c_str()), String::STRING_TOO_LONG);
  EXPECT_EQ(str().stringLength(nullptr), 0u);
  std::string atLimit(String::STRING_MAX_LENGTH, 'y');
  EXPECT_EQ(str().stringLength(atLimit.c_str()), String::STRING_MAX_LENGTH);
}

TEST(StringLimit, CopyRefusesTooLongTextInsteadOfCuttingIt) {
  // The pool may already hold blocks of others, so the test compares with this starting count
  // instead of zero.
  std::uint32_t start = memory().poolCount();
  std::string tooLong(String::STRING_MAX_LENGTH + 1, 'x');
  EXPECT_EQ(str().stringCopy(tooLong.c_str()), nullptr);
  EXPECT_EQ(str().stringCopy(nullptr), nullptr);
  std::string atLimit(String::STRING_MAX_LENGTH, 'y');
  char* copy = str().stringCopy(atLimit.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(atLimit, copy);
  // Exactly one more block: the two refused copies above left nothing allocated.
  EXPECT_EQ(memory().poolCount(), start + 1);
  memory().poolFree(copy);
  EXPECT_EQ(memory().poolCount(), start);
}

TEST(StringLimit, ConcatJoinsWithinTheLimitOnly) {
  char* one = str().stringConcat(nullptr, "abc");
  ASSERT_NE(one, nullptr);
  EXPECT_STREQ(one, "abc");
  char* both = str().stringConcat("ab", "cd");
  ASSERT_NE(both, nullptr);
  EXPECT_STREQ(both, "abcd");
  memory().poolFree(one);
  memory().poolFree(both);
  EXPECT_EQ(str().stringConcat(nullptr, nullptr), nullptr);
  std::string atLimit(String::STRING_MAX_LENGTH, 'y');
  // 51200 + 1 characters is one too many.
  EXPECT_EQ(str().stringConcat(atLimit.c_str(), "z"), nullptr);
  // Starting one character in gives 51199, so adding "z" lands exactly on the limit and is
  // accepted.
  char* exact = str().stringConcat(atLimit.c_str() + 1, "z");
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(std::strlen(exact), String::STRING_MAX_LENGTH);
  memory().poolFree(exact);
}

// The table pairs the same texts with different counts: "abc" and "abcd" differ as whole texts but
// match over 3 bytes. A count above the limit fails even for equal texts.
TEST(StringCompare, FollowsTheByteCountRules) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t bytes;
    GBL::CmnResult expected;
  } cases[] = {
      {"abc", "abcd", 0, GBL::RESULT_FAILURE}, {"abc", "abcd", 3, GBL::RESULT_SUCCESS},
      {nullptr, nullptr, 0, GBL::RESULT_SUCCESS}, {nullptr, "", 0, GBL::RESULT_FAILURE},
      {"abc", "abc", 0, GBL::RESULT_SUCCESS},  {"abc", "abd", 2, GBL::RESULT_SUCCESS},
      {"abc", "abc", String::STRING_MAX_LENGTH + 1, GBL::RESULT_FAILURE},
      {"abc", "abc", 100, GBL::RESULT_SUCCESS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str().stringCompare(c.a, c.b, c.bytes), c.expected)
        << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null") << " / " << c.bytes;
  }
  std::string tooLong(String::STRING_MAX_LENGTH + 1, 'x');
  // The very same pointer is passed twice, and the result is still a failure, because length is
  // checked before content.
  EXPECT_EQ(str().stringCompare(tooLong.c_str(), tooLong.c_str(), 0), GBL::RESULT_FAILURE);
}

TEST(StringWrite, RefusesTextsThatDoNotFitAndKeepsATerminatedPrefix) {
  auto& facade = String::StringInterface::get();
  char buf[8];
  unsigned long written = 99;
  // Eight characters need nine bytes, so seven are kept with the NUL and the preset 99 in written
  // survives.
  EXPECT_EQ(facade.stringWrite(buf, sizeof buf, &written, "%s", "abcdefgh"), GBL::RESULT_FAILURE);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(written, 99u);
  EXPECT_EQ(facade.stringWrite(buf, sizeof buf, &written, "%s", "abcdefg"), GBL::RESULT_SUCCESS);
  EXPECT_EQ(written, 7u);
  EXPECT_EQ(facade.stringWrite(nullptr, 8, nullptr, "x"), GBL::RESULT_FAILURE);
  EXPECT_EQ(facade.stringWrite(buf, 0, nullptr, "x"), GBL::RESULT_FAILURE);
}

TEST(StringNumbers, ConvertWholeTextsUpToTheEndCharacter) {
  std::int64_t v = 0;
  EXPECT_EQ(str().stringToInt64("42", 10, &v, '\0'), GBL::RESULT_SUCCESS);
  EXPECT_EQ(v, 42);
  v = 0;
  // The conversion stops at 'x', which is not the expected end, yet 42 is stored. Resetting v to 0
  // beforehand proves that this call wrote it.
  EXPECT_EQ(str().stringToInt64("42x", 10, &v, '\0'), GBL::RESULT_FAILURE);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(str().stringToInt64("42x", 10, &v, 'x'), GBL::RESULT_SUCCESS);
  EXPECT_EQ(str().stringToInt64("", 10, &v, '\0'), GBL::RESULT_FAILURE);
  // Twenty nines exceed the signed 64-bit range; strtoll then yields the largest value, which is
  // stored along with the failure.
  EXPECT_EQ(str().stringToInt64("99999999999999999999", 10, &v, '\0'), GBL::RESULT_FAILURE);
  EXPECT_EQ(v, INT64_MAX);

  std::uint64_t u = 7;
  EXPECT_EQ(str().stringToUInt64("1-2", 10, &u, '\0'), GBL::RESULT_FAILURE);
  EXPECT_EQ(u, 7u);  // not converted at all
  // This is 2^64 - 1, the largest value that converts without a range error.
  EXPECT_EQ(str().stringToUInt64("18446744073709551615", 10, &u, '\0'), GBL::RESULT_SUCCESS);
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_EQ(str().stringToUInt64("ff", 16, &u, '\0'), GBL::RESULT_SUCCESS);
  EXPECT_EQ(u, 255u);

  double d = 0;
  EXPECT_EQ(str().stringToDouble("", &d), GBL::RESULT_FAILURE);
  EXPECT_EQ(str().stringToDouble("1.5 ", &d), GBL::RESULT_FAILURE);
  EXPECT_EQ(str().stringToDouble("1.5", &d), GBL::RESULT_SUCCESS);
  EXPECT_DOUBLE_EQ(d, 1.5);
}

// Mode 3 is no known mode and copies unchanged. The all-blank rows show the first-character rule:
// mode 1 leaves one blank, while mode 2 has skipped all three before copying.
TEST(StringTrim, TrimsByModeAndNeverRemovesTheFirstCharacter) {
  struct Case {
    const char* src;
    std::int32_t mode;
    const char* expected;
  } cases[] = {
      {"  a b  ", 2, "a b"},   {"  a b  ", 0, "a b  "}, {"  a b  ", 1, "  a b"},
      {"  a b  ", 3, "  a b  "}, {"   ", 1, " "},        {"   ", 2, ""},
  };
  for (const Case& c : cases) {
    char dst[32];
    ASSERT_EQ(str().stringTrim(c.src, dst, sizeof dst, c.mode), GBL::RESULT_SUCCESS);
    EXPECT_STREQ(dst, c.expected) << "mode " << c.mode << " of '" << c.src << "'";
  }
  char small[3];
  // Trimming removes nothing from "abcd", and its five bytes with the NUL do not fit in three.
  EXPECT_EQ(str().stringTrim("abcd", small, sizeof small, 2), GBL::RESULT_FAILURE);
  EXPECT_EQ(str().stringTrim(nullptr, small, sizeof small, 2), GBL::RESULT_FAILURE);
}

TEST(StringSplit, YieldsTokensThenEnds) {
  char text[] = "  ab  cd ";
  char* cursor = text;
  char* token = nullptr;
  ASSERT_EQ(str().splitWhitespace(&cursor, &token), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(token, "ab");
  ASSERT_EQ(str().splitWhitespace(&cursor, &token), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(token, "cd");
  // The second call already ran to the end of the text and set the cursor to null, so this one
  // only reports the end.
  EXPECT_EQ(str().splitWhitespace(&cursor, &token), GBL::RESULT_FAILURE);
  EXPECT_EQ(token, nullptr);

  char empty[] = "";
  cursor = empty;
  // An empty text still gives one token, because only a null cursor ends the splitting.
  ASSERT_EQ(str().splitWhitespace(&cursor, &token), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(token, "");
  EXPECT_EQ(str().splitWhitespace(&cursor, &token), GBL::RESULT_FAILURE);
}

TEST(StringMisc, SubCopyFindCaseAndTime) {
  char dst[8];
  EXPECT_EQ(str().stringSubCopy("abcdef", 6, 2, 3, dst, sizeof dst), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(dst, "cde");
  // Offset 4 plus 3 characters reaches 7, past the source length of 6.
  EXPECT_EQ(str().stringSubCopy("abcdef", 6, 4, 3, dst, sizeof dst), GBL::RESULT_FAILURE);
  // Three characters fill all three bytes and leave none for the NUL.
  EXPECT_EQ(str().stringSubCopy("abcdef", 6, 0, 3, dst, 3), GBL::RESULT_FAILURE);
  // Offset plus count would wrap round to 2 here, so this row guards the subtraction form of the
  // range test.
  EXPECT_EQ(str().stringSubCopy("abcdef", 6, SIZE_MAX, 3, dst, sizeof dst), GBL::RESULT_FAILURE);

  std::size_t offset = 99;
  EXPECT_EQ(str().stringFind("hello world", "world", &offset), GBL::RESULT_SUCCESS);
  EXPECT_EQ(offset, 6u);
  EXPECT_EQ(str().stringFind("hello", "x", &offset), GBL::RESULT_FAILURE);

  char up[3];
  EXPECT_EQ(str().stringToUpper("abc", up, sizeof up), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(up, "AB");
  char low[8];
  // Byte 0xC4 is not a letter in the C locale and must come through unchanged.
  EXPECT_EQ(str().stringToLower("AbC\xC4", low, sizeof low), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(low, "abc\xC4");
  EXPECT_EQ(str().stringToUpper("abc", up, 0), GBL::RESULT_FAILURE);
  EXPECT_TRUE(str().isWhitespace('\t'));
  EXPECT_FALSE(str().isWhitespace(static_cast<char>(0xA0)));

  char year[8];
  // UTC is chosen because local time west of Greenwich would still show 1969.
  EXPECT_EQ(str().stringFromTime(year, sizeof year, 0, "%Y", false), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(year, "1970");
  // "1970" and its NUL need five bytes, and only two are offered.
  EXPECT_EQ(str().stringFromTime(year, 2, 0, "%Y", false), GBL::RESULT_FAILURE);
}

// A sub-copy clears its destination and copies through the common memory routines, so
// with identifier 0 at debug level their traces show, in that order.
TEST(StringMisc, SubCopyClearsAndCopiesThroughTheCommonMemoryRoutines) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_CMN, LoggingUtils::LEVEL_DEBUG);
  char dst[8];
  ASSERT_EQ(str().stringSubCopy("abcdef", 6, 2, 3, dst, sizeof dst), GBL::RESULT_SUCCESS);
  // Size 8 is the whole destination being cleared; size 3 is the count copied.
  const std::vector<std::string> expected = {
      "ENTER cmnMemSet mem = P, value = 0, size = 8",
      "EXIT cmnMemSet void",
      "ENTER cmnMemCopy dstptr = P, srcptr = P, size = 3",
      "EXIT cmnMemCopy void",
  };
  EXPECT_EQ(log.traces("FRM_CMN  "), expected);
}

// The UUID source is read through the root prefix, so a test can point it at a fake file.
class StringUuid : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/enb-uuid-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    saved_ = std::getenv("ENB_ROOT") ? std::getenv("ENB_ROOT") : "";
    setenv("ENB_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    // An empty saved value stands for a variable that was not set, and is restored by unsetting
    // it.
    if (saved_.empty()) unsetenv("ENB_ROOT"); else setenv("ENB_ROOT", saved_.c_str(), 1);
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Builds the service's UUID path below the temporary root, so the service opens this file
  // instead of the kernel's.
  void writeSource(const std::string& text) {
    std::string dir = root_ + "/proc/sys/kernel/random";
    std::string cmd = "mkdir -p '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ofstream(dir + "/uuid") << text;
  }
  std::string root_;
  std::string saved_;
};

// Covers both ways to fail: first no file exists at all, then a file of 6 bytes where 36 are
// needed. The 'k' filling shows that neither attempt wrote to the buffer.
TEST_F(StringUuid, UnreadableSourceLeavesTheBufferAlone) {
  char buf[String::STRING_UUID_SIZE];
  std::memset(buf, 'k', sizeof buf);
  EXPECT_EQ(str().stringUuid(buf), GBL::RESULT_FAILURE);
  EXPECT_EQ(buf[0], 'k');
  writeSource("short\n");
  EXPECT_EQ(str().stringUuid(buf), GBL::RESULT_FAILURE);
  EXPECT_EQ(buf[0], 'k');
}

TEST_F(StringUuid, CopiesThirtySixCharacters) {
  // The newline is the 37th byte and must not appear in the result.
  writeSource("123e4567-e89b-12d3-a456-426614174000\n");
  char buf[String::STRING_UUID_SIZE];
  ASSERT_EQ(str().stringUuid(buf), GBL::RESULT_SUCCESS);
  EXPECT_STREQ(buf, "123e4567-e89b-12d3-a456-426614174000");
}

TEST(StringUuidKernel, GivesDifferentUuidsFromTheKernel) {
  // With a prefix set the service would not be reading the kernel's file, and a fixed file would
  // give equal texts.
  if (std::getenv("ENB_ROOT") != nullptr) GTEST_SKIP() << "root prefix set";
  char a[String::STRING_UUID_SIZE];
  char b[String::STRING_UUID_SIZE];
  ASSERT_EQ(str().stringUuid(a), GBL::RESULT_SUCCESS);
  ASSERT_EQ(str().stringUuid(b), GBL::RESULT_SUCCESS);
  EXPECT_EQ(std::strlen(a), 36u);
  EXPECT_STRNE(a, b);
}

}  // namespace
