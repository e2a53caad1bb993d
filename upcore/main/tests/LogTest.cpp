// The rate limit of printed lines on an injected clock: the burst, one line per interval
// afterwards, the count of the lines held back on the next one let through, and the lines of
// one event kept together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upcore/main/Log.h"
#include "upcore/testing/Lines.h"

namespace {

// Drives the rate-limited printing with a clock that moves only when a test advances it, so
// whether a line is printed or held follows from the numbers and not from how fast the test runs.
// The fixture installs the clock before each test and takes it out afterwards, while its capture
// object collects the printed text for the tests to compare.
std::uint64_t gNow = 0;
std::uint64_t testClock() { return gNow; }

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 5000000000ull;
    upcore::setMonotonicClock(testClock);
  }
  void TearDown() override { upcore::setMonotonicClock(nullptr); }
  static void advanceMs(std::uint64_t ms) { gNow += ms * 1000000u; }

  upcoretest::Lines lines_;
};

TEST_F(LogTest, OneLineThenOnePerIntervalWithTheCountHeldBack) {
  upcore::RateLimit limit{1};
  for (int i = 0; i < 1000; ++i) upcore::printLimited(limit, "drop %d\n", i);
  EXPECT_EQ(lines_.all(), (std::vector<std::string>{"drop 0\n"}));
  advanceMs(999);
  upcore::printLimited(limit, "drop %d\n", 1000);
  EXPECT_EQ(lines_.all().size(), 1u);  // the interval has not passed
  advanceMs(1);
  // Held so far are 999 calls from the loop (1 to 999) and one at 999 ms. At exactly 1000 ms the
  // interval counts as passed, and the count goes in before the line end.
  upcore::printLimited(limit, "drop %d\n", 1001);
  upcore::printLimited(limit, "drop %d", 1002);
  advanceMs(1000);
  upcore::printLimited(limit, "no line end");
  upcore::printLimited(limit, "held");
  advanceMs(5000);
  upcore::printLimited(limit, "quiet since\n");
  EXPECT_EQ(lines_.all(), (std::vector<std::string>{"drop 0\n", "drop 1001 [1000 more suppressed]\n",
                                                    "no line end [1 more suppressed]", "quiet since [1 more suppressed]\n"}));
}

TEST_F(LogTest, BurstLinesPassWhole) {
  upcore::RateLimit limit{3, 200};
  for (int i = 0; i < 10; ++i) upcore::printLimited(limit, "line %d\n", i);
  advanceMs(200);
  upcore::printLimited(limit, "line %d\n", 10);
  // Three pass at once, so i = 3 to 9 are held, which makes 7.
  EXPECT_EQ(lines_.all(), (std::vector<std::string>{"line 0\n", "line 1\n", "line 2\n", "line 10 [7 more suppressed]\n"}));
}

TEST_F(LogTest, AnEventsLinesAppearTogetherOrNotAtAll) {
  upcore::RateLimit limit{1};
  for (int i = 0; i < 3; ++i) {
    // The second line prints with the first although the burst is 1. The two held events leave out
    // four lines, yet the count says 2: it counts events.
    upcore::LimitedLines event(&limit);
    event.print("first %d\n", i);
    event.print("second %d\n", i);
  }
  advanceMs(1000);
  upcore::LimitedLines event(&limit);
  event.print("first again\n");
  event.print("second again\n");
  upcore::LimitedLines unlimited;
  unlimited.print("always\n");
  EXPECT_EQ(lines_.all(), (std::vector<std::string>{"first 0\n", "second 0\n", "first again [2 more suppressed]\n",
                                                    "second again\n", "always\n"}));
}

TEST_F(LogTest, ALineAtTheLengthLimitKeepsItsCount) {
  upcore::RateLimit limit{1};
  std::string longText(1500, 'x');
  upcore::printLimited(limit, "%s\n", longText.c_str());
  upcore::printLimited(limit, "%s\n", longText.c_str());
  advanceMs(1000);
  upcore::printLimited(limit, "%s\n", longText.c_str());
  auto all = lines_.all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].size(), 1023u);
  // The text gives way to the count: 1003 characters of it and the count's 20 make 1023.
  EXPECT_EQ(all[1].size(), 1023u);
  const std::string count = " [1 more suppressed]";
  EXPECT_EQ(all[1].substr(all[1].size() - count.size()), count);
}

TEST_F(LogTest, ResetStartsEveryLimitAfresh) {
  upcore::RateLimit limit{1};
  upcore::printLimited(limit, "a");
  upcore::printLimited(limit, "b");
  // The reset reaches a limit it is not given, and forgets the held line too: "c" carries no
  // count.
  upcore::resetRateLimits();
  upcore::printLimited(limit, "c");
  EXPECT_EQ(lines_.all(), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
