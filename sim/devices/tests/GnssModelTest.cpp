// The GNSS receiver model's primary timing packet 8F-AB: time of week, week and UTC offset
// from its clock, checked against dates whose GPS time is published (the week roll-over of
// 2019-04-07 00:00:00 GPS, the leap second of 2017-01-01) and computed independently.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "sim/devices/GnssModel.h"

namespace {

std::uint32_t be32(std::vector<std::uint8_t> const& p, std::size_t at) {
  return static_cast<std::uint32_t>(p[at]) << 24 | static_cast<std::uint32_t>(p[at + 1]) << 16 |
         static_cast<std::uint32_t>(p[at + 2]) << 8 | p[at + 3];
}
int be16(std::vector<std::uint8_t> const& p, std::size_t at) { return p[at] << 8 | p[at + 1]; }

TEST(GnssModel, PrimaryTimingCarriesGpsWeekTimeOfWeekAndUtcOffset) {
  struct Case {
    char const* when;
    std::time_t utc;
    std::uint32_t timeOfWeek;
    int week;
    int offset;
  } const cases[] = {
      // 2019-04-07 00:00:00 GPS is week 2048, second 0 (the second 10-bit roll-over); UTC was
      // 18 s behind.
      {"2019-04-06 23:59:42 UTC", 1554595182, 0, 2048, 18},
      {"2019-04-06 23:59:41 UTC", 1554595181, 604799, 2047, 18},
      // 2024-12-08 was a Sunday: 1 day, 8:35:59 and 18 s into week 2344.
      {"2024-12-09 08:35:59 UTC", 1733733359, 117377, 2344, 18},
      // The last second before the leap second of 2017-01-01: still 17 (the week is checked
      // against the independent count only).
      {"2016-12-31 23:59:59 UTC", 1483228799, 0, 0, 17},
      {"1980-01-06 00:00:00 UTC", 315964800, 0, 0, 0},
  };
  for (auto const& c : cases) {
    auto p = Sim::GnssModel::tsip8FAB(c.utc, 0x03);
    ASSERT_EQ(p.size(), 18u);
    EXPECT_EQ(p[0], 0x8F);
    EXPECT_EQ(p[1], 0xAB);
    // Independent: GPS seconds since 1980-01-06 = UTC seconds - 315964800 + offset.
    std::int64_t gps = static_cast<std::int64_t>(c.utc) - 315964800 + c.offset;
    EXPECT_EQ(be32(p, 2), static_cast<std::uint32_t>(gps % 604800)) << c.when;
    EXPECT_EQ(be16(p, 6), static_cast<int>(gps / 604800)) << c.when;
    if (c.week != 0) {
      EXPECT_EQ(be32(p, 2), c.timeOfWeek) << c.when;
      EXPECT_EQ(be16(p, 6), c.week) << c.when;
    }
    EXPECT_EQ(be16(p, 8), c.offset) << c.when;
    EXPECT_EQ(p[10], 0x03);
  }
}

TEST(GnssModel, ReportOfATsipReceiverCarriesItsClockInTheTimingPacket) {
  Sim::GnssModel gnss(Sim::GnssModel::Protocol::kTsip);
  gnss.setTime(1733733359);
  auto frame = Sim::GnssModel::tsipFrame(Sim::GnssModel::tsip8FAB(1733733359, 0x03));
  auto report = gnss.report();
  ASSERT_GE(report.size(), frame.size());
  EXPECT_EQ(std::vector<std::uint8_t>(report.begin(), report.begin() + static_cast<long>(frame.size())), frame);
  auto p = Sim::GnssModel::tsip8FAB(1733733359, 0x03);
  EXPECT_EQ(be16(p, 6), 2344);
  EXPECT_EQ(be32(p, 2), 117377u);
  EXPECT_EQ(std::vector<int>(p.begin() + 11, p.end()), (std::vector<int>{59, 35, 8, 9, 12, 0x07, 0xE8}));
}

}  // namespace
