// Random valid values of every PDU type, reaching deep into the descriptor tables: each
// encodes, decodes and encodes again to the same bits, and survives its JSON form.

#include <gtest/gtest.h>

#include <random>

#include "platform/asn1/Pdus.h"
#include "platform/asn1/Text.h"
#include "platform/asn1/tests/TestValues.h"

namespace {

TEST(RandomValues, EveryPduTypeRoundTripsThroughBitsAndJson) {
  std::mt19937 rng(4242);
  for (std::size_t p = 0; p < asn1::kPduCount; ++p) {
    const auto pdu = static_cast<asn1::Pdu>(p);
    const asn1::PduInfo& info = asn1::pduInfo(pdu);
    for (int n = 0; n < 400; ++n) {
      asn1::Value v = asn1test::randomValue(*info.module, asn1::pduType(pdu), rng);
      std::vector<std::uint8_t> bytes, again, fromJson;
      std::string err;
      ASSERT_TRUE(asn1::encodePdu(pdu, v, bytes, err)) << info.name << ": " << err << "\n" << asn1::toJson(v);
      asn1::Value back;
      ASSERT_TRUE(asn1::decodePdu(pdu, bytes.data(), bytes.size(), back, err))
          << info.name << ": " << err << "\n" << asn1::toHex(bytes) << "\n" << asn1::toJson(v);
      ASSERT_TRUE(asn1::encodePdu(pdu, back, again, err)) << err;
      ASSERT_EQ(asn1::toHex(again), asn1::toHex(bytes)) << info.name << "\n" << asn1::toJson(v);
      asn1::Value parsed;
      ASSERT_TRUE(asn1::fromJson(*info.module, asn1::pduType(pdu), asn1::toJson(back, 0), parsed, err)) << err;
      ASSERT_TRUE(asn1::encodePdu(pdu, parsed, fromJson, err)) << err;
      ASSERT_EQ(asn1::toHex(fromJson), asn1::toHex(bytes)) << info.name;
    }
  }
}

}  // namespace
