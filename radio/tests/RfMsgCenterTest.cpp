/*
 * Checks the byte layout of an encoded request: a big-endian command in bytes 0 to 3, a big-endian
 * value in 4 to 7, and a NUL-terminated path in the 100 bytes from 44 to the end at 144. Each test
 * encodes its own requests and shares no state with the others.
 */
#include "radio/RfMsgCenter.h"

#include <gtest/gtest.h>

namespace {

TEST(RfMsgCenter, EncodesCommandValueAndPathAtTheirOffsets) {
  auto bytes = rfmsg::rfEncodeRequest(rfmsg::kRfSetDacOffset, 35000, "/tmpfs/TVX_RF_CONFIG.txt");
  ASSERT_EQ(bytes.size(), 144u);
  EXPECT_EQ(bytes[3], 7);
  // 35000 is 0x000088B8, so the most significant byte comes first: 00 00 88 B8.
  EXPECT_EQ(bytes[4], 0x00);
  EXPECT_EQ(bytes[5], 0x00);
  EXPECT_EQ(bytes[6], 0x88);
  EXPECT_EQ(bytes[7], 0xB8);
  for (std::size_t i = 8; i < 44; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 44), "/tmpfs/TVX_RF_CONFIG.txt");
}

TEST(RfMsgCenter, NegativeValuesRoundTrip) {
  auto bytes = rfmsg::rfEncodeRequest(rfmsg::kRfSetRsPower, -7);
  // -7 is 0xFFFFFFF9 in two's complement, so the leading byte carries the sign.
  EXPECT_EQ(bytes[4], 0xFF);
  EXPECT_EQ(rfmsg::rfGetBe32(bytes.data() + 4), -7);
}

TEST(RfMsgCenter, LongPathIsCutAndTerminated) {
  auto bytes = rfmsg::rfEncodeRequest(rfmsg::kRfInit, 0, std::string(150, 'a'));
  EXPECT_EQ(bytes[44 + 98], 'a');
  EXPECT_EQ(bytes[44 + 99], 0);
  // Paths of 98, 99 and 100 characters: whole up to 99, then cut; always NUL-terminated.
  for (std::size_t length : {98u, 99u, 100u}) {
    auto request = rfmsg::rfEncodeRequest(rfmsg::kRfInit, 0, std::string(length, 'p'));
    const std::size_t kept = length < 99 ? length : 99;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.data() + 44)), std::string(kept, 'p')) << length;
    for (std::size_t i = 44 + kept; i < 144; ++i) EXPECT_EQ(request[i], 0) << length << " at " << i;
  }
}

// Every byte of both 32-bit fields, at the extremes of the signed range.
TEST(RfMsgCenter, BothFieldsKeepEveryByteAtTheExtremes) {
  for (std::int32_t v : {INT32_MIN, INT32_MAX, 0x01020304, -0x01020304}) {
    // The complement differs from v in every bit, so swapped fields would show; INT32_MIN is
    // paired with INT32_MAX.
    auto bytes = rfmsg::rfEncodeRequest(v, ~v);
    EXPECT_EQ(rfmsg::rfGetBe32(bytes.data()), v);
    EXPECT_EQ(rfmsg::rfGetBe32(bytes.data() + 4), ~v);
  }
  auto bytes = rfmsg::rfEncodeRequest(0x01020304, 0x05060708);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], i + 1) << i;
}

}  // namespace
