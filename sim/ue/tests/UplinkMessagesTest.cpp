// The simulated UE's uplink messages encode to the bytes tshark checked for the same values.

#include "sim/ue/UplinkMessages.h"

#include <gtest/gtest.h>

#include "platform/asn1/Text.h"

namespace {

// P is deduced from the message, so a caller cannot encode it as another PDU type. EXPECT is used
// because ASSERT needs a function returning void; after a refusal the caller's comparison still
// runs.
template <asn1::Pdu P>
std::string hexOf(const asn1::Message<P>& m) {
  simue::Bytes out;
  std::string err;
  EXPECT_TRUE(simue::encode(m, out, err)) << err;
  return asn1::toHex(out);
}

TEST(UplinkMessages, EncodeLikeTheCheckedExamples) {
  EXPECT_EQ(hexOf(simue::rrcConnectionRequestRandom(0x5555555555ull, "mo-Signalling")), "555555555556");
  // The digit 4 is the header 0100 with the S-TMSI choice, then come 01 and f0f0f0f0, and 8 is
  // cause 4 (mo-Data) with a spare bit.
  EXPECT_EQ(hexOf(simue::rrcConnectionRequestStmsi(0x01, 0xF0F0F0F0u, "mo-Data")), "401f0f0f0f08");
  EXPECT_EQ(hexOf(simue::rrcConnectionReestablishmentRequest(0x0064, 301, 0xABCD, "handoverFailure")), "000c92dabcd4");
  EXPECT_EQ(hexOf(simue::securityModeComplete(0)), "2800");
  EXPECT_EQ(hexOf(simue::securityModeFailure(0)), "3000");
  // Bits 0 0010 11 0: the c1 choice, message index 2, transaction identifier 3 and the critical
  // extension choice give 0x16.
  EXPECT_EQ(hexOf(simue::rrcConnectionReconfigurationComplete(3)), "1600");
  EXPECT_EQ(hexOf(simue::rrcConnectionReestablishmentComplete(2)), "1c00");
  // The encoding is not byte aligned: the length 03 ends three bits into the third byte, so 07 60
  // 65 appear shifted as 60 ec 0c a0.
  EXPECT_EQ(hexOf(simue::ulInformationTransfer({0x07, 0x60, 0x65})), "480060ec0ca0");
}

TEST(UplinkMessages, CapabilityAndMeasurementsDecodeToWhatWasBuilt) {
  simue::Bytes cap, msg;
  std::string err;
  ASSERT_TRUE(simue::encode(simue::eutraCapability(4, {3, 7, 20}), cap, err)) << err;
  ASSERT_TRUE(simue::encode(simue::ueCapabilityInformation(1, cap), msg, err)) << err;
  asn1::Value v;
  ASSERT_TRUE(asn1::decodePdu(asn1::Pdu::UL_DCCH_Message, msg.data(), msg.size(), v, err)) << err;
  EXPECT_EQ(v.findPath("message.c1")->choice(), 8);
  const asn1::Value* container = v.findPath(
      "message.c1.ueCapabilityInformation.criticalExtensions.c1.ueCapabilityInformation-r8."
      "ue-CapabilityRAT-ContainerList[0].ueCapabilityRAT-Container");
  ASSERT_NE(container, nullptr);
  // The container carries the capability as plain bytes, so the outer decode does not look inside
  // it and a second decode is needed.
  asn1::Value c;
  ASSERT_TRUE(asn1::decodePdu(asn1::Pdu::UE_EUTRA_Capability, container->bytes().data(), container->bytes().size(), c,
                              err))
      << err;
  EXPECT_EQ(c.findPath("ue-Category")->asInt(), 4);
  EXPECT_EQ(c.findPath("rf-Parameters.supportedBandListEUTRA[2].bandEUTRA")->asInt(), 20);

  ASSERT_TRUE(simue::encode(simue::measurementReport(2, 50, 30, {{302, 52, 22}, {17, 40, 10}}), msg, err)) << err;
  ASSERT_TRUE(asn1::decodePdu(asn1::Pdu::UL_DCCH_Message, msg.data(), msg.size(), v, err)) << err;
  const asn1::Value* results =
      v.findPath("message.c1.measurementReport.criticalExtensions.c1.measurementReport-r8.measResults");
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(results->findPath("measId")->asInt(), 2);
  // Neighbours keep the order they were given in; index 1 is the second one, cell 17.
  EXPECT_EQ(results->findPath("measResultNeighCells.measResultListEUTRA[1].physCellId")->asInt(), 17);
}

// The builders accept these values and the refusal comes from encode: 504 is one above the highest
// cell id, and 4 one above the highest transaction identifier. The error text names the field or
// the unknown cause.
TEST(UplinkMessages, OutOfRangeNumbersAreRefusedByTheEncoder) {
  simue::Bytes out;
  std::string err;
  EXPECT_FALSE(simue::encode(simue::rrcConnectionReestablishmentRequest(1, 504, 0, "otherFailure"), out, err));
  EXPECT_NE(err.find("physCellId"), std::string::npos) << err;
  EXPECT_FALSE(simue::encode(simue::securityModeComplete(4), out, err));
  EXPECT_FALSE(simue::encode(simue::rrcConnectionRequestRandom(1, "no-such-cause"), out, err));
  EXPECT_NE(err.find("no-such-cause"), std::string::npos) << err;
}

}  // namespace
