// System utility service: calendar time under UTC and a daylight-saving zone, setting the
// clock through a replaced clock call (no test moves the machine's clock), random numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/LogCapture.h"
#include "framework/system/utils/tests/SysUtilTestSupport.h"

namespace {

using SysUtil::sysutilTime;

// Runs the test under a time zone and restores the previous one.
class ZoneTest : public ::testing::Test {
 protected:
  void useZone(const char* zone) {
    zone_ = std::make_unique<enbtest::ScopedEnv>("TZ", zone);
    tzset();
  }
  void TearDown() override {
    zone_.reset();
    tzset();
  }
  SysUtil::SysUtilProd sys_;
  std::unique_ptr<enbtest::ScopedEnv> zone_;
};

// The production service, except that setting the clock is recorded instead of done.
class RecordingClock : public SysUtil::SysUtilProd {
 public:
  int setRealtimeClock(std::time_t seconds) override {
    ++calls;
    lastSet = seconds;
    return result;
  }
  int calls = 0;
  std::time_t lastSet = -1;
  int result = 0;
};

bool sameRecord(const sysutilTime& a, const sysutilTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second;
}

TEST_F(ZoneTest, ConvertsUnderUtc) {
  useZone("UTC");
  struct Case {
    sysutilTime in;
    std::time_t epoch;
  };
  const Case cases[] = {{{1970, 1, 1, 0, 0, 0}, 0},
                        {{1970, 1, 2, 0, 0, 0}, 86400},
                        {{2023, 2, 30, 0, 0, 0}, 1677715200},  // 2 March 2023
                        {{2024, 2, 29, 12, 30, 15}, 1709209815},
                        {{2023, 13, 1, 0, 0, 0}, 1704067200}};  // January of the next year
  for (const Case& c : cases) {
    std::time_t out = -7;
    EXPECT_EQ(0u, sys_.cnvStructToEpoch(c.in, out)) << c.epoch;
    EXPECT_EQ(c.epoch, out);
  }
  sysutilTime back{};
  sys_.cnvLocalTime(back, 1677715200);
  EXPECT_TRUE(sameRecord(sysutilTime{2023, 3, 2, 0, 0, 0}, back));
}

TEST_F(ZoneTest, BeforeNineteenSeventyIsRefusedWithOneAlert) {
  useZone("UTC");
  enbtest::LogCapture log;
  std::time_t out = 42;
  EXPECT_EQ(1u, sys_.cnvStructToEpoch(sysutilTime{1969, 12, 31, 23, 59, 59}, out));
  EXPECT_EQ(42, out);
  EXPECT_EQ(1, log.count("user.alert |"));
  EXPECT_EQ(1, log.count("|FRM_SUTIL|       |-|"));
  EXPECT_TRUE(log.contains("|cnvStructToEpoch|could not convert sysutilTime to epoch\n"));
}

TEST_F(ZoneTest, SummerAndWinterTimesInADaylightSavingZone) {
  useZone("CET-1CEST,M3.5.0,M10.5.0/3");  // central Europe, no zone files needed
  struct Case {
    sysutilTime local;
    std::time_t epoch;
  };
  const Case cases[] = {{{2024, 7, 1, 12, 0, 0}, 1719828000},   // 10:00 UTC
                        {{2024, 1, 15, 12, 0, 0}, 1705316400}};  // 11:00 UTC
  for (const Case& c : cases) {
    std::time_t out = 0;
    ASSERT_EQ(0u, sys_.cnvStructToEpoch(c.local, out));
    EXPECT_EQ(c.epoch, out) << c.local.month;
    sysutilTime back{};
    sys_.cnvLocalTime(back, out);
    EXPECT_TRUE(sameRecord(c.local, back)) << c.local.month;
  }
}

TEST_F(ZoneTest, SetTimeSetsTheClockToTheConvertedInstant) {
  useZone("UTC");
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_SUTIL, LoggingUtils::LEVEL_NOTICE);
  RecordingClock clock;
  EXPECT_EQ(0u, clock.sysSetTime(sysutilTime{2024, 5, 6, 7, 8, 9}));
  EXPECT_EQ(1, clock.calls);
  EXPECT_EQ(1714979289, clock.lastSet);
  EXPECT_TRUE(log.contains("user.notice |"));
  EXPECT_TRUE(log.contains("|sysSetTime|setting sysTime to 7:8:9\n"));
}

TEST_F(ZoneTest, SetTimeFailures) {
  useZone("UTC");
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_FRM_SUTIL, LoggingUtils::LEVEL_NOTICE);
  RecordingClock clock;
  EXPECT_EQ(1u, clock.sysSetTime(sysutilTime{1969, 12, 31, 23, 59, 59}));
  EXPECT_EQ(0, clock.calls);
  EXPECT_EQ(2, log.count("could not convert sysutilTime to epoch"));
  EXPECT_FALSE(log.contains("setting sysTime"));

  log.clear();
  clock.result = -1;  // as without the right to set the clock
  EXPECT_EQ(1u, clock.sysSetTime(sysutilTime{2024, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(log.contains("setting sysTime to 7:8:9"));
  EXPECT_TRUE(log.contains("|sysSetTime|could not set system time\n"));
}

TEST(SysTime, ReadsTheClock) {
  const std::time_t before = std::time(nullptr);
  const std::time_t now = enbtest::sysUtil()->sysTime();
  EXPECT_GE(now, before);
  EXPECT_LE(now, std::time(nullptr));
}

TEST(Rnd, SeedsOnceWithTheCurrentSecond) {
  bool matched = false;
  for (int attempt = 0; attempt < 3 && !matched; ++attempt) {
    SysUtil::SysUtilProd fresh;  // building the service clears the seed flag
    const auto second = static_cast<unsigned>(std::time(nullptr));
    const std::uint32_t first = fresh.rnd();
    const std::uint32_t next = fresh.rnd();
    std::srand(second);
    const auto expectedFirst = static_cast<std::uint32_t>(std::rand());
    const auto expectedNext = static_cast<std::uint32_t>(std::rand());
    matched = first == expectedFirst && next == expectedNext;  // a second may tick in between
  }
  EXPECT_TRUE(matched);
  for (int i = 0; i < 1000; ++i) EXPECT_LE(enbtest::sysUtil()->rnd(), 2147483647u);
}

}  // namespace
