#include "radio/RfMsgCenter.h"

#include <gtest/gtest.h>

namespace {

TEST(RfMsgCenter, EncodesCommandValueAndPathAtTheirOffsets) {
  auto bytes = rfmsg::rfEncodeRequest(rfmsg::kRfSetDacOffset, 35000, "/tmpfs/TVX_RF_CONFIG.txt");
  ASSERT_EQ(bytes.size(), 144u);
  EXPECT_EQ(bytes[3], 7);
  EXPECT_EQ(bytes[4], 0x00);
  EXPECT_EQ(bytes[5], 0x00);
  EXPECT_EQ(bytes[6], 0x88);
  EXPECT_EQ(bytes[7], 0xB8);
  for (std::size_t i = 8; i < 44; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 44), "/tmpfs/TVX_RF_CONFIG.txt");
}

TEST(RfMsgCenter, NegativeValuesRoundTrip) {
  auto bytes = rfmsg::rfEncodeRequest(rfmsg::kRfSetRsPower, -7);
  EXPECT_EQ(bytes[4], 0xFF);
  EXPECT_EQ(rfmsg::rfGetBe32(bytes.data() + 4), -7);
}

TEST(RfMsgCenter, LongPathIsCutAndTerminated) {
  auto bytes = rfmsg::rfEncodeRequest(rfmsg::kRfInit, 0, std::string(150, 'a'));
  EXPECT_EQ(bytes[44 + 98], 'a');
  EXPECT_EQ(bytes[44 + 99], 0);
}

}  // namespace
