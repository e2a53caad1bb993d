// The bound of a UE-EUTRA-Capability the cell decodes: up to 8192 bytes, the most a record
// holds, it is decoded and kept whole; one byte more is refused with its line, nothing kept.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "application/stacks/cavium/rrcuser/RrcUserCapability.h"
#include "application/stacks/cavium/rrcuser/tests/HandsetCapability.h"
#include "application/stacks/cavium/rrcuser/tests/UeProcedureTestSupport.h"

namespace {

using rrcusertest::Bytes;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

class CapabilityBoundTest : public rrcusertest::UeProcedureTest {
 protected:
  CapabilityBoundTest() : UeProcedureTest(false) {}
};

// The handset's capability, followed by zero bytes up to `length` (the decoder reads the
// capability and leaves what follows it).
TEST_F(CapabilityBoundTest, AnEutraCapabilityOfUpTo8192BytesIsDecodedAndKeptWhole) {
  std::string error;
  const Bytes handset = rrcusertest::encodeCapability(rrcusertest::handsetCapability(), &error);
  ASSERT_FALSE(handset.empty()) << error;
  ASSERT_LT(handset.size(), 8192u);
  const struct Case {
    std::size_t length;
    bool decoded;
  } cases[] = {{handset.size(), true}, {8191, true}, {8192, true}, {8193, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes");
    Bytes encoded = handset;
    encoded.resize(c.length, 0);
    auto owner = std::make_unique<GBL::UeRadioCapabilityInfo>();
    GBL::UeRadioCapabilityInfo& info = *owner;
    log_.clear();
    const GBL::CmnResult result =
        StackRrcUser::decodeUeEutraCapability(info, {static_cast<std::uint16_t>(encoded.size()), encoded.data()});
    if (c.decoded) {
      EXPECT_EQ(result, GBL::RESULT_SUCCESS) << log_.text();
      EXPECT_EQ(info.decoded.ueCategory, 4);
      EXPECT_EQ(info.encoded.length, c.length);
      EXPECT_EQ(Bytes(info.encoded.data, info.encoded.data + info.encoded.length), encoded);
    } else {
      EXPECT_EQ(result, GBL::RESULT_FAILURE);
      EXPECT_EQ(info.encoded.length, 0u) << "nothing kept";
      EXPECT_EQ(log_.count("Buffer too long (8193)"), 1) << log_.text();
    }
  }
}

}  // namespace
