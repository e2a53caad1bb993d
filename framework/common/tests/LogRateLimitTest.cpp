#include "framework/common/LogRateLimit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::uint64_t gNow = 0;
std::uint64_t fakeClock() { return gNow; }

class LineRateLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 1000;
    LoggingUtils::setMonotonicClockMs(fakeClock);
  }
  void TearDown() override { LoggingUtils::setMonotonicClockMs(nullptr); }
  LoggingUtils::LineRateLimit limit{60000};
};

// A warning raised once a second for ten minutes: the first line, then one a minute, each
// saying how many were held back since the last one.
TEST_F(LineRateLimitTest, OnceASecondForTenMinutesGivesElevenLinesWithTheirCounts) {
  int passed = 0;
  std::uint64_t heldTotal = 0;
  for (int second = 0; second <= 600; ++second, gNow += 1000) {
    std::uint64_t held = 0;
    if (!limit.allow(held)) continue;
    ++passed;
    heldTotal += held;
    EXPECT_EQ(second == 0 ? 0u : 59u, held) << second;
  }
  EXPECT_EQ(11, passed);
  EXPECT_EQ(600u - 10u, heldTotal);
}

TEST_F(LineRateLimitTest, TheFirstOccurrencePassesAndTheNextOnlyAfterTheInterval) {
  std::uint64_t held = 7;
  EXPECT_TRUE(limit.allow(held));
  EXPECT_EQ(0u, held);
  gNow += 59999;
  EXPECT_FALSE(limit.allow(held));
  gNow += 1;
  EXPECT_TRUE(limit.allow(held));
  EXPECT_EQ(1u, held);
  // Quiet for longer than the interval: the next occurrence passes with nothing held.
  gNow += 500000;
  EXPECT_TRUE(limit.allow(held));
  EXPECT_EQ(0u, held);
}

TEST_F(LineRateLimitTest, ResetLetsTheNextOccurrenceThrough) {
  std::uint64_t held = 0;
  EXPECT_TRUE(limit.allow(held));
  EXPECT_FALSE(limit.allow(held));
  limit.reset();
  EXPECT_TRUE(limit.allow(held));
  EXPECT_EQ(0u, held);
}

TEST(SuppressedNote, SaysTheCountOnlyWhenLinesWereHeldBack) {
  EXPECT_STREQ("", LoggingUtils::SuppressedNote(0).text);
  EXPECT_STREQ(" (59 more suppressed)", LoggingUtils::SuppressedNote(59).text);
  EXPECT_STREQ(" (18446744073709551615 more suppressed)", LoggingUtils::SuppressedNote(~0ull).text);
}

}  // namespace
