// Key/value sets: growth, replacement, typed binds and gets, failures, and that every
// block goes back to the memory service.
#include "framework/system/utils/KeyValueSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "tests/support/LogCapture.h"
#include "framework/system/memory/SysMemory.h"
#include "framework/system/string/SysString.h"

namespace {

using GBL::KeyValueSet;
using GBL::RESULT_FAILURE;
using GBL::RESULT_NO_RESULTS;
using GBL::RESULT_SUCCESS;

std::uint32_t blocksInUse() { return SysMemory::MemoryInterface::get().getBase()->poolCount(); }

// The memory service, except that allocations fail while `failing` is set.
class FailingMemory : public SysMemory::MemoryBase {
 public:
  void* poolAlloc(std::size_t size) override { return failing ? nullptr : prod().poolAlloc(size); }
  void poolFree(void* mem) override { prod().poolFree(mem); }
  std::uint32_t poolCount() override { return prod().poolCount(); }
  bool failing = false;

 private:
  static SysMemory::MemoryBase& prod() { return SysMemory::MemoryInterface::implementation(); }
};

class KeyValueSetTest : public ::testing::Test {
 protected:
  void SetUp() override { startBlocks_ = blocksInUse(); }
  void TearDown() override { EXPECT_EQ(startBlocks_, blocksInUse()) << "blocks left behind"; }
  std::uint32_t startBlocks_ = 0;
};

TEST_F(KeyValueSetTest, CapacityDoublesWhenFull) {
  KeyValueSet set(1);
  const std::pair<int, std::uint64_t> growth[] = {{1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {9, 16}};
  int bound = 0;
  for (const auto& step : growth) {
    while (bound < step.first) {
      ASSERT_EQ(RESULT_SUCCESS, set.bindUInt64(("k" + std::to_string(bound)).c_str(), bound));
      ++bound;
    }
    EXPECT_EQ(step.second, set.getCapacity()) << bound << " entries";
  }
  EXPECT_EQ(9u, set.getSize());
  EXPECT_STREQ("k0", set.getKey(0));
  EXPECT_STREQ("8", set.getValue(8));
  EXPECT_EQ(nullptr, set.getKey(9));
  EXPECT_EQ(nullptr, set.getValue(9));
}

TEST_F(KeyValueSetTest, ReplacingKeepsThePositionAndKeysAreCaseSensitive) {
  KeyValueSet set(1);
  (void)set.bindString("a", "1");
  (void)set.bindString("b", "2");
  (void)set.bindString("A", "3");
  EXPECT_EQ(RESULT_SUCCESS, set.bindString("a", "replaced"));
  EXPECT_EQ(3u, set.getSize());
  EXPECT_STREQ("a", set.getKey(0));
  EXPECT_STREQ("replaced", set.getValue(0));
  EXPECT_STREQ("3", set.getValue(2));
  ASSERT_NE(nullptr, set.findEntry("A"));
  EXPECT_STREQ("3", set.findEntry("A")->value);
  EXPECT_EQ(nullptr, set.findEntry("c"));
}

TEST_F(KeyValueSetTest, TypedBindsStoreFixedTexts) {
  KeyValueSet set(1);
  EXPECT_EQ(RESULT_SUCCESS, set.bindInt64("i", -5));
  EXPECT_EQ(RESULT_SUCCESS, set.bindUInt64("u", std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(RESULT_SUCCESS, set.bindDouble("d", 3.5));
  EXPECT_EQ(RESULT_SUCCESS, set.bindBool("b", false));
  EXPECT_STREQ("-5", set.findEntry("i")->value);
  EXPECT_STREQ("18446744073709551615", set.findEntry("u")->value);
  EXPECT_STREQ("3.500000", set.findEntry("d")->value);
  EXPECT_STREQ("false", set.findEntry("b")->value);
  EXPECT_EQ(RESULT_FAILURE, set.bindDouble("big", 1e300));  // its text would not fit 255
  EXPECT_EQ(RESULT_FAILURE, set.bindString("k", nullptr));
  for (auto bind : {+[](KeyValueSet& s) { return s.bindString(nullptr, "v"); },
                    +[](KeyValueSet& s) { return s.bindUInt64(nullptr, 1); },
                    +[](KeyValueSet& s) { return s.bindInt64(nullptr, 1); },
                    +[](KeyValueSet& s) { return s.bindDouble(nullptr, 1.0); },
                    +[](KeyValueSet& s) { return s.bindBool(nullptr, true); }})
    EXPECT_EQ(RESULT_FAILURE, bind(set));
  EXPECT_EQ(4u, set.getSize());
}

TEST_F(KeyValueSetTest, NumberGetsParseWholeTexts) {
  KeyValueSet set(1);
  struct Case {
    const char* text;
    GBL::CmnResult u64Result;
    std::uint64_t u64;  // expected out value (7 = untouched)
    GBL::CmnResult i64Result;
    std::int64_t i64;
  };
  const Case cases[] = {
      {"-1", RESULT_FAILURE, 7, RESULT_SUCCESS, -1},
      {"12abc", RESULT_FAILURE, 12, RESULT_FAILURE, 12},
      {"", RESULT_FAILURE, 7, RESULT_FAILURE, 7},
      {"18446744073709551616", RESULT_FAILURE, std::numeric_limits<std::uint64_t>::max(), RESULT_FAILURE,
       std::numeric_limits<std::int64_t>::max()},
      {" +42", RESULT_SUCCESS, 42, RESULT_SUCCESS, 42},
  };
  for (const Case& c : cases) {
    (void)set.bindString("n", c.text);
    std::uint64_t u = 7;
    std::int64_t i = 7;
    EXPECT_EQ(c.u64Result, set.getUInt64Value("n", u, nullptr)) << c.text;
    EXPECT_EQ(c.u64, u) << c.text;
    EXPECT_EQ(c.i64Result, set.getInt64Value("n", i, nullptr)) << c.text;
    EXPECT_EQ(c.i64, i) << c.text;
  }
  std::uint64_t u = 3;
  EXPECT_EQ(RESULT_SUCCESS, set.getUInt64Value("missing", u, "7"));
  EXPECT_EQ(7u, u);
  u = 3;
  EXPECT_EQ(RESULT_FAILURE, set.getUInt64Value("missing", u, nullptr));
  EXPECT_EQ(3u, u);
  EXPECT_EQ(RESULT_FAILURE, set.getUInt64Value(nullptr, u, "7"));
  double d = 0;
  (void)set.bindDouble("d", 2.25);
  EXPECT_EQ(RESULT_SUCCESS, set.getDoubleValue("d", d, nullptr));
  EXPECT_EQ(2.25, d);
}

TEST_F(KeyValueSetTest, BoolGetsAcceptOnlyTrueAndFalseInAnyCase) {
  enbtest::LogCapture log;
  KeyValueSet set(1);
  struct Case {
    const char* text;
    GBL::CmnResult result;
    bool value;
  };
  const Case cases[] = {{"TRUE", RESULT_SUCCESS, true},  {"False", RESULT_SUCCESS, false}, {"1", RESULT_FAILURE, true},
                        {" true", RESULT_FAILURE, true}, {"", RESULT_FAILURE, true},       {"yes", RESULT_FAILURE, true}};
  for (const Case& c : cases) {
    (void)set.bindString("b", c.text);
    bool value = true;
    EXPECT_EQ(c.result, set.getBoolValue("b", value, nullptr)) << c.text;
    EXPECT_EQ(c.value, value) << c.text;
  }
  (void)set.bindString("b", (std::string("true") + std::string(40, ' ')).c_str());
  bool value = false;
  EXPECT_EQ(RESULT_FAILURE, set.getBoolValue("b", value, nullptr));
  EXPECT_TRUE(log.contains("user.error |"));
  EXPECT_TRUE(log.contains("|FRM_SUTIL|       |-|"));
  EXPECT_TRUE(log.contains("Could not deduce a boolean value from 1\n"));
  EXPECT_EQ(RESULT_SUCCESS, set.getBoolValue("missing", value, "TRUE"));
  EXPECT_TRUE(value);
  EXPECT_EQ(RESULT_FAILURE, set.getBoolValue("missing", value, nullptr));
  EXPECT_TRUE(log.contains("user.warn |"));
  EXPECT_TRUE(log.contains("No field missing found\n"));
}

TEST_F(KeyValueSetTest, StringGetsCutToTheBuffer) {
  KeyValueSet set(1);
  (void)set.bindString("k", "hello");
  char buf[8] = "xxxxxxx";
  EXPECT_EQ(RESULT_FAILURE, set.getStringValue("k", buf, 5, nullptr));
  EXPECT_STREQ("hell", buf);
  EXPECT_EQ(RESULT_SUCCESS, set.getStringValue("k", buf, 6, nullptr));
  EXPECT_STREQ("hello", buf);
  EXPECT_EQ(RESULT_SUCCESS, set.getStringValue("none", buf, sizeof buf, "dflt"));
  EXPECT_STREQ("dflt", buf);
  std::strcpy(buf, "keep");
  EXPECT_EQ(RESULT_FAILURE, set.getStringValue("none", buf, sizeof buf, nullptr));
  EXPECT_EQ(RESULT_FAILURE, set.getStringValue("k", buf, 0, nullptr));
  EXPECT_EQ(RESULT_FAILURE, set.getStringValue("k", nullptr, 8, nullptr));
  EXPECT_STREQ("keep", buf);
}

TEST_F(KeyValueSetTest, FindValueAndClear) {
  KeyValueSet set(4);
  EXPECT_EQ(RESULT_NO_RESULTS, set.findValue("x"));
  (void)set.bindString("a", "x");
  EXPECT_EQ(RESULT_SUCCESS, set.findValue("x"));
  EXPECT_EQ(RESULT_FAILURE, set.findValue("y"));
  EXPECT_EQ(RESULT_NO_RESULTS, set.findValue(nullptr));
  EXPECT_EQ(RESULT_SUCCESS, set.clear());
  EXPECT_EQ(0u, set.getSize());
  EXPECT_EQ(1u, set.getCapacity());
  EXPECT_EQ(RESULT_SUCCESS, set.clear());
}

TEST_F(KeyValueSetTest, CapacityZeroTakesNothingUntilCleared) {
  KeyValueSet set(0);
  EXPECT_EQ(RESULT_FAILURE, set.bindString("a", "1"));
  EXPECT_EQ(RESULT_FAILURE, set.bindString("a", "1"));
  EXPECT_EQ(0u, set.getSize());
  EXPECT_EQ(RESULT_SUCCESS, set.clear());
  EXPECT_EQ(RESULT_SUCCESS, set.bindString("a", "1"));
}

TEST_F(KeyValueSetTest, AFailedReplacementKeepsTheOldValue) {
  KeyValueSet set(1);
  (void)set.bindString("key", "old");
  FailingMemory failing;
  GBL::ScopedOverride use(SysMemory::MemoryInterface::get(), failing);
  failing.failing = true;
  EXPECT_EQ(RESULT_FAILURE, set.bindString("key", "new"));
  EXPECT_EQ(RESULT_FAILURE, set.bindString("other", "value"));
  failing.failing = false;
  EXPECT_EQ(1u, set.getSize());
  EXPECT_STREQ("old", set.getValue(0));
  char buf[8];
  EXPECT_EQ(RESULT_SUCCESS, set.getStringValue("key", buf, sizeof buf, nullptr));
  EXPECT_STREQ("old", buf);
}

TEST_F(KeyValueSetTest, AFailedFirstAllocationLeavesASetThatClearRepairs) {
  FailingMemory failing;
  GBL::ScopedOverride use(SysMemory::MemoryInterface::get(), failing);
  failing.failing = true;
  KeyValueSet set(1);
  EXPECT_EQ(0u, set.getCapacity());
  failing.failing = false;
  EXPECT_EQ(RESULT_FAILURE, set.bindString("a", "1"));
  EXPECT_EQ(RESULT_FAILURE, set.clear());  // no array to clear
}

// The string service, counting the key comparisons a lookup makes.
class CountingStrings : public String::StringInterfaceProd {
 public:
  GBL::CmnResult stringCompare(const char* a, const char* b, std::size_t bytes) override {
    ++compares;
    return StringInterfaceProd::stringCompare(a, b, bytes);
  }
  std::uint64_t compares = 0;
};

// A stored record's fields are outside input: a record of 10,000 fields must bind and read
// in a few comparisons per field, not one per field already bound (50 million here).
TEST_F(KeyValueSetTest, ManyFieldsBindAndReadWithoutScanningTheSet) {
  CountingStrings strings;
  GBL::ScopedOverride use(String::StringInterface::get(), strings);
  constexpr int kFields = 10000;
  KeyValueSet set(1);
  for (int i = 0; i < kFields; ++i) {
    ASSERT_EQ(RESULT_SUCCESS, set.bindString(("field-" + std::to_string(i)).c_str(), std::to_string(i).c_str()));
  }
  ASSERT_EQ(RESULT_SUCCESS, set.bindString("field-7", "again"));  // a bound key is replaced, not added
  std::uint64_t value = 0;
  for (int i = 0; i < kFields; i += 7) {
    if (i == 7) continue;
    ASSERT_EQ(RESULT_SUCCESS, set.getUInt64Value(("field-" + std::to_string(i)).c_str(), value, nullptr)) << i;
    EXPECT_EQ(static_cast<std::uint64_t>(i), value);
  }
  EXPECT_EQ(nullptr, set.findEntry("field-10000"));
  EXPECT_STREQ("again", set.findEntry("field-7")->value);
  EXPECT_EQ(static_cast<std::uint64_t>(kFields), set.getSize());
  EXPECT_STREQ("field-9999", set.getKey(kFields - 1));  // the order of the first bind
  EXPECT_LT(strings.compares, 4u * kFields) << "comparisons for " << kFields << " fields";
  // Emptied, the set starts small again and still finds what it holds.
  ASSERT_EQ(RESULT_SUCCESS, set.clear());
  for (int i = 0; i < 40; ++i) ASSERT_EQ(RESULT_SUCCESS, set.bindUInt64(("k" + std::to_string(i)).c_str(), i));
  for (int i = 0; i < 40; ++i) ASSERT_NE(nullptr, set.findEntry(("k" + std::to_string(i)).c_str())) << i;
  EXPECT_EQ(nullptr, set.findEntry("field-1"));
}

TEST_F(KeyValueSetTest, TextsOverTheStringLimitAreRefused) {
  KeyValueSet set(1);
  const std::string huge(51201, 'h');
  EXPECT_EQ(RESULT_FAILURE, set.bindString("k", huge.c_str()));
  EXPECT_EQ(RESULT_FAILURE, set.bindString(huge.c_str(), "v"));
  EXPECT_EQ(0u, set.getSize());
}

}  // namespace
