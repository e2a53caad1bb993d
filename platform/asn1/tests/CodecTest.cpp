// PER engine: bit-exact decode/encode of known PDUs, extension handling, constraints both
// ways, malformed input, fragmentation, contained values.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/asn1/Pdus.h"
#include "platform/asn1/Text.h"
#include "platform/asn1/tests/TestValues.h"

namespace {

using asn1::Pdu;
using Bytes = std::vector<std::uint8_t>;

using asn1test::Golden;
using asn1test::goldens;

// A failed encode is recorded and the test runs on, because EXPECT does not return; the caller
// then compares whatever octets out holds, so the first message in the log is the one to read.
Bytes encodeOk(Pdu pdu, const asn1::Value& v) {
  Bytes out;
  std::string err;
  EXPECT_TRUE(asn1::encodePdu(pdu, v, out, err)) << err;
  return out;
}

// The value is returned even when decoding failed. Callers that follow a path into it therefore
// check the found pointer with ASSERT before they use it, or the test would crash instead of
// failing.
asn1::Value decodeOk(Pdu pdu, const Bytes& b) {
  asn1::Value v;
  std::string err;
  EXPECT_TRUE(asn1::decodePdu(pdu, b.data(), b.size(), v, err)) << err << " in " << asn1::toHex(b);
  return v;
}

// The output starts with a marker octet, so an encoder that clears the buffer or leaves half a PDU
// in it on failure is noticed. The error text is returned for the caller to search.
std::string encodeError(Pdu pdu, const asn1::Value& v) {
  Bytes out{0xEE};
  std::string err;
  EXPECT_FALSE(asn1::encodePdu(pdu, v, out, err));
  EXPECT_EQ(out, Bytes{0xEE}) << "output touched on failure";
  return err;
}

// A refused input must also leave the value invalid, so that nobody can go on working with a
// half-decoded message.
std::string decodeError(Pdu pdu, const Bytes& b) {
  asn1::Value v;
  std::string err;
  EXPECT_FALSE(asn1::decodePdu(pdu, b.data(), b.size(), v, err)) << asn1::toHex(b);
  EXPECT_FALSE(v.valid());
  return err;
}

// Overwrites n bits at bit position pos (0 = MSB of byte 0).
void putBits(Bytes& b, std::size_t pos, unsigned n, std::uint32_t value) {
  // The field is written most significant bit first and may cross octets. putBits(b, 11, 8, 127)
  // covers the low five bits of b[1] and the top three of b[2] and writes 0 1111 and 111. The
  // buffer must already reach to bit pos + n - 1, since nothing here grows it.
  for (unsigned i = 0; i < n; ++i) {
    std::size_t bit = pos + i;
    // Bit 11 gives 11 % 8 = 3, so the mask is 0x80 >> 3 = 0x10 in octet 1.
    std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
    if ((value >> (n - 1 - i)) & 1u) {
      b[bit / 8] |= mask;
    } else {
      // Zeros have to be written too: the buffer usually holds a finished encoding, and a one left
      // over from it would change the number meant here.
      b[bit / 8] &= static_cast<std::uint8_t>(~mask);
    }
  }
}

// A value of one named type, encoded and decoded on its own.
Bytes encodeTypeOk(const asn1::Value& v, asn1::Variant variant) {
  // The type is not passed because the value knows its own; the decoding counterpart has to be
  // told it by name, since PER octets do not say what they are.
  Bytes out;
  std::string err;
  EXPECT_TRUE(asn1::encode(v, variant, out, err)) << err;
  return out;
}

// The type is looked up by name in the given module, so the same name must be paired with the
// module that defines it.
asn1::Value decodeTypeOk(const asn1::Module& m, const char* type, asn1::Variant variant, const Bytes& b) {
  asn1::Value v;
  std::string err;
  EXPECT_TRUE(asn1::decode(m, asn1::findType(m, type), variant, b.data(), b.size(), v, err)) << err;
  return v;
}

TEST(Golden, DecodeThenEncodeGivesBackTheSameBits) {
  for (const Golden& g : goldens()) {
    SCOPED_TRACE(g.file);
    asn1::Value v = decodeOk(g.pdu, g.bytes);
    // Hex strings are compared rather than byte vectors so that a mismatch prints as readable hex.
    EXPECT_EQ(asn1::toHex(encodeOk(g.pdu, v)), asn1::toHex(g.bytes));
    // An extra zero octet after the PDU is kept and sent again.
    Bytes padded = g.bytes;
    padded.push_back(0);
    EXPECT_EQ(asn1::toHex(encodeOk(g.pdu, decodeOk(g.pdu, padded))), asn1::toHex(padded));
  }
}

// The padding of the last octet is dropped when it is zero; a padding bit set is kept as
// trailing bits and sent again.
TEST(Golden, ASetPaddingBitIsKept) {
  // Counts the PDUs whose last bit turned out to be padding; the others are skipped below, and the
  // count shows that the loop did test something.
  std::size_t withPadding = 0;
  for (const Golden& g : goldens()) {
    SCOPED_TRACE(g.file);
    asn1::Value v = decodeOk(g.pdu, g.bytes);
    EXPECT_EQ(v.trailingBits, 0u);
    Bytes flipped = g.bytes;
    // Flips the lowest bit of the last octet. That is a padding bit unless the encoding fills its
    // last octet completely.
    flipped.back() ^= 1;
    asn1::Value back;
    std::string err;
    // When the flipped bit belonged to a field, the decoder either refuses the input or reads
    // another value with nothing behind it. Neither says anything about padding, so both are
    // passed over.
    if (!asn1::decodePdu(g.pdu, flipped.data(), flipped.size(), back, err) || back.trailingBits == 0) continue;
    ++withPadding;
    // Padding fills up one octet that already carries at least one bit of the value, so it is
    // seven bits at most.
    EXPECT_LT(back.trailingBits, 8u);
    EXPECT_EQ(asn1::toHex(encodeOk(g.pdu, back)), asn1::toHex(flipped));
  }
  // Without this the test would also pass if every PDU had been skipped.
  EXPECT_GT(withPadding, 5u);
}

// Starts from the value files instead of the octets. A mistake made alike in decoder and encoder
// cancels out in a round trip but shows up here.
TEST(Golden, ValuesEncodeToTheBytesTsharkChecked) {
  for (const Golden& g : goldens()) {
    SCOPED_TRACE(g.file);
    EXPECT_EQ(asn1::toHex(asn1test::encodeFile(g.pdu, g.file)), asn1::toHex(g.bytes));
  }
}

TEST(Golden, JsonFormRoundTrips) {
  for (const Golden& g : goldens()) {
    SCOPED_TRACE(g.file);
    asn1::Value v = decodeOk(g.pdu, g.bytes);
    asn1::Value back;
    std::string err;
    const asn1::PduInfo& info = asn1::pduInfo(g.pdu);
    // The JSON text does not name its type, so module and type come from the PDU. ASSERT stops
    // here because an unread value would make the comparison below meaningless.
    ASSERT_TRUE(asn1::fromJson(*info.module, asn1::pduType(g.pdu), asn1::toJson(v, 0), back, err)) << err;
    EXPECT_EQ(asn1::toHex(encodeOk(g.pdu, back)), asn1::toHex(g.bytes));
    EXPECT_FALSE(asn1::toLines(v).empty());
  }
}

TEST(Choice, AlternativesAreNumberedFromOneInDefinitionOrder) {
  struct Row {
    Pdu pdu;
    const char* file;
    const char* path;
    int choice;
    const char* name;
  };
  // The first ten rows look at the inner CHOICE c1; the last one looks at the outer CHOICE of the
  // same file, to check that a path may end at either level.
  const Row rows[] = {
      {Pdu::UL_CCCH_Message, "rrc-connection-request.json", "message.c1", 2, "rrcConnectionRequest"},
      {Pdu::UL_CCCH_Message, "rrc-reestablishment-request.json", "message.c1", 1, "rrcConnectionReestablishmentRequest"},
      {Pdu::UL_DCCH_Message, "csfb-parameters-request.json", "message.c1", 1, "csfbParametersRequestCDMA2000"},
      {Pdu::UL_DCCH_Message, "measurement-report.json", "message.c1", 2, "measurementReport"},
      {Pdu::UL_DCCH_Message, "rrc-setup-complete.json", "message.c1", 5, "rrcConnectionSetupComplete"},
      {Pdu::UL_DCCH_Message, "security-mode-failure.json", "message.c1", 7, "securityModeFailure"},
      {Pdu::UL_DCCH_Message, "ul-dcch-ue-capability-information.json", "message.c1", 8, "ueCapabilityInformation"},
      {Pdu::UL_DCCH_Message, "ul-information-transfer.json", "message.c1", 10, "ulInformationTransfer"},
      {Pdu::DL_CCCH_Message, "rrc-connection-setup.json", "message.c1", 4, "rrcConnectionSetup"},
      {Pdu::DL_DCCH_Message, "security-mode-command.json", "message.c1", 7, "securityModeCommand"},
      {Pdu::UL_DCCH_Message, "measurement-report.json", "message", 1, "c1"},
  };
  for (const Row& r : rows) {
    asn1::Value v = decodeOk(r.pdu, asn1test::encodeFile(r.pdu, r.file));
    const asn1::Value* c = v.findPath(r.path);
    ASSERT_NE(c, nullptr) << r.file;
    // choice() counts from one while the stored num counts from zero, so num 1 reads as choice 2.
    EXPECT_EQ(c->choice(), r.choice) << r.file;
    EXPECT_STREQ(c->choiceName(), r.name);
  }
}

// The ueCapabilityInformation alternative the UE sent is re-encoded alone as the
// UECapabilityInformation type, bit for bit as the UE encoded it.
TEST(Choice, AnAlternativeIsAValueOfItsOwnTypeAndEncodesAlone) {
  asn1::Value ul = decodeOk(Pdu::UL_DCCH_Message,
                            asn1test::encodeFile(Pdu::UL_DCCH_Message, "ul-dcch-ue-capability-information.json"));
  // chosen() leads from the CHOICE to the value inside it, which has the alternative's own type
  // and no longer the choice index around it.
  const asn1::Value* alt = ul.findPath("message.c1")->chosen();
  ASSERT_NE(alt, nullptr);
  ASSERT_TRUE(asn1::isA(Pdu::UECapabilityInformation, *alt));
  EXPECT_FALSE(asn1::isA(Pdu::UL_DCCH_Message, *alt));
  asn1::UECapabilityInformation info(*alt);
  // Inside the UL-DCCH message these fields follow the choice bits, while alone they start at bit
  // 0. The octets therefore differ between the two, and the match proves a real re-encoding rather
  // than a copied range.
  EXPECT_EQ(asn1::toHex(encodeOk(Pdu::UECapabilityInformation, info)),
            asn1::toHex(asn1test::encodeFile(Pdu::UECapabilityInformation, "ue-capability-information.json")));
  // Wrapping a value of another type is not reported at construction; the encoder compares the
  // types and refuses.
  asn1::UECapabilityInformation wrong(ul);
  EXPECT_NE(encodeError(Pdu::UECapabilityInformation, wrong).find("not of this type"), std::string::npos);
}

TEST(Defaults, AbsentDefaultComponentsReadAsTheirDefault) {
  asn1::Value v = asn1test::loadValue(Pdu::DL_DCCH_Message, "rrc-reconfiguration.json");
  asn1::Value* q = v.findPath("message.c1.rrcConnectionReconfiguration.criticalExtensions.c1."
                              "rrcConnectionReconfiguration-r8.measConfig.quantityConfig.quantityConfigEUTRA");
  ASSERT_NE(q, nullptr);
  // valueOrDefault is also used for components that are present, so a reader need not ask first
  // whether one was sent.
  EXPECT_STREQ(q->valueOrDefault("filterCoefficientRSRP").enumName(), "fc4");  // present
  q->remove("filterCoefficientRSRQ");
  asn1::Value d = q->valueOrDefault("filterCoefficientRSRQ");  // absent: DEFAULT fc4
  ASSERT_TRUE(d.valid());
  EXPECT_STREQ(d.enumName(), "fc4");
  // An unknown name gives an invalid value, the same answer as for an absent component without a
  // default.
  EXPECT_FALSE(q->valueOrDefault("no-such").valid());
  asn1::Value m = asn1test::loadValue(Pdu::DL_DCCH_Message, "rrc-reconfiguration.json");
  asn1::Value* obj = m.findPath("message.c1.rrcConnectionReconfiguration.criticalExtensions.c1."
                                "rrcConnectionReconfiguration-r8.measConfig.measObjectToAddModList[0].measObject."
                                "measObjectEUTRA");
  ASSERT_NE(obj, nullptr);
  EXPECT_STREQ(obj->valueOrDefault("offsetFreq").enumName(), "dB0");
  // The file carries dB0 explicitly and the default is dB0 as well, so the reading must be the
  // same before and after the removal.
  obj->remove("offsetFreq");
  EXPECT_STREQ(obj->valueOrDefault("offsetFreq").enumName(), "dB0");
  EXPECT_FALSE(obj->valueOrDefault("cellsToRemoveList").valid());  // OPTIONAL without default
}

// A Rel-9 UE knows one extension addition of MeasResults: its bitmap is one bit long. The
// re-encoding keeps that length instead of the longer one of this build.
// decode -> JSON -> encode gives the bits decode -> encode gives (compact and indented).
void expectJsonKeepsTheBits(Pdu pdu, const Bytes& encoded) {
  asn1::Value v = decodeOk(pdu, encoded);
  // Checked before any JSON is made, so that a fault of the codec is not blamed on the JSON form.
  // An ASSERT here leaves this helper and not the calling test, whose loop goes on with its next
  // case.
  ASSERT_EQ(asn1::toHex(encodeOk(pdu, v)), asn1::toHex(encoded)) << "not bit-exact even without JSON";
  const asn1::PduInfo& info = asn1::pduInfo(pdu);
  for (int indent : {0, 2}) {
    const std::string json = asn1::toJson(v, indent);
    asn1::Value back;
    std::string err;
    ASSERT_TRUE(asn1::fromJson(*info.module, asn1::pduType(pdu), json, back, err)) << err << "\n" << json;
    EXPECT_EQ(asn1::toHex(encodeOk(pdu, back)), asn1::toHex(encoded)) << json;
  }
}

// The slot of the first [[ ]] group of a SEQUENCE value's type.
std::uint32_t firstGroup(const asn1::Value& seq) {
  // Slots run through the root components first and the extension additions after them. A type
  // without a group gives kNoType, which the caller must test before using the result as a slot.
  for (std::uint32_t i = 0; i < seq.desc().total; ++i)
    if (seq.mod->field(seq.desc(), i).flags & asn1::kGroup) return i;
  return asn1::kNoType;
}

// What the decoder keeps beyond the names of this build (values, alternatives and additions
// of later releases, a shorter bitmap, bits behind the value) survives the JSON form.
TEST(Extensions, JsonFormCarriesWhatOnlyTheBinaryFormKept) {
  // change is a plain function pointer, so the lambdas below cannot capture anything; each finds
  // its place in the value by path.
  struct Case {
    Pdu pdu;
    const char* file;
    const char* what;
    void (*change)(asn1::Value&);
  };
  const Case cases[] = {
      {Pdu::DL_DCCH_Message, "security-mode-command.json", "integrity algorithm of a later release",
       [](asn1::Value& v) {
         asn1::Value& alg = v.path("message.c1.securityModeCommand.criticalExtensions.c1.securityModeCommand-r8."
                                   "securityConfigSMC.securityAlgorithmConfig.integrityProtAlgorithm");
         // Known indexes are 0 to total - 1, so total + 1 is the second one past the end and has
         // no name in this build.
         alg.setEnumIndex(alg.desc().total + 1);
       }},
      {Pdu::BCCH_DL_SCH_Message, "sysinfo-sib2-sib3-sib5.json", "unknown addition of SIB2 and a later SIB",
       [](asn1::Value& v) {
         asn1::Value& list = v.path("message.c1.systemInformation.criticalExtensions.systemInformation-r8.sib-TypeAndInfo");
         asn1::Value& sib2 = list.at(0).path("sib2");
         // The first member counts additions from zero, not slots. With k = total - root known
         // additions, k + 2 leaves the bits k and k + 1 of the bitmap at zero, so a gap is tested
         // as well. The second member is the raw content.
         sib2.unknown.push_back({static_cast<std::uint32_t>(sib2.desc().total - sib2.desc().root + 2), {0xA5, 0x5A}});
         asn1::Value& later = list.append();
         // An alternative this build does not know has no type to hold its fields, so its index
         // goes into num and its contents stay as raw octets in data.
         later.num = later.desc().total + 1;
         later.data = {0x12, 0x34};
       }},
      {Pdu::DL_DCCH_Message, "rrc-reconfiguration.json", "bits of a later release behind the value",
       [](asn1::Value& v) {
         v.trailing = {0xB4};
         // Six bits are taken from the top of 0xB4 = 10110100, giving 101101; the two low bits are
         // not part of the value.
         v.trailingBits = 6;
       }},
      {Pdu::UL_DCCH_Message, "measurement-report.json", "shorter bitmap and an empty group",
       [](asn1::Value& v) {
         asn1::Value& r = v.path("message.c1.measurementReport.criticalExtensions.c1.measurementReport-r8.measResults");
         const std::uint32_t g = firstGroup(r);
         ASSERT_NE(g, asn1::kNoType);
         // Removes the first group and everything behind it, so that the bitmap can end at that
         // group. The kids left over all have smaller slots, which keeps the list in slot order
         // when the group is appended.
         r.kids.erase(std::remove_if(r.kids.begin(), r.kids.end(), [g](const asn1::Value& k) { return k.slot >= g; }),
                      r.kids.end());
         // The group is built by hand with none of its components set. It needs its slot, because
         // that is what ties it to its bit in the bitmap.
         asn1::Value group(*r.mod, r.mod->field(r.desc(), g).type);
         group.slot = g;
         // Eight bits behind the empty group make its open type longer than the group itself
         // needs; the JSON form has to carry them too.
         group.trailing = {0x80};
         group.trailingBits = 8;
         r.kids.push_back(group);
         // The bitmap ends with the bit of this group: if the group is the first addition, g
         // equals root and the length is 1.
         r.extBits = g - r.desc().root + 1;
       }},
      {Pdu::S1AP_PDU, "s1ap-handover-required.json", "an open-type integer with bits behind it",
       [](asn1::Value& v) {
         // kids.at(0) steps from an open type into the value it contains. It is needed twice here,
         // once for the message and once for the integer inside the first IE.
         asn1::Value& ie = v.findPath("initiatingMessage.value")->kids.at(0).path("protocolIEs[0].value").kids.at(0);
         ie.trailing = {0x80};
         ie.trailingBits = 8;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asn1::Value v = asn1test::loadValue(c.pdu, c.file);
    c.change(v);
    // The changed value must encode first; those octets are then the reference for the trip
    // through JSON.
    expectJsonKeepsTheBits(c.pdu, encodeOk(c.pdu, v));
  }
}

TEST(Extensions, ReservedJsonKeysAreCheckedLikeNames) {
  // ALG stands without quotes because it is replaced by a bare number further down.
  const std::string smc =
      "{\"message\":{\"c1\":{\"securityModeCommand\":{\"rrc-TransactionIdentifier\":0,\"criticalExtensions\":{\"c1\":"
      "{\"securityModeCommand-r8\":{\"securityConfigSMC\":{\"securityAlgorithmConfig\":{\"cipheringAlgorithm\":\"eea2\","
      "\"integrityProtAlgorithm\":ALG}}}}}}}}}";
  // The rows with an error use a reserved key in a place or form that does not fit. The last row
  // is the accepted form, a bit string of one bit behind the whole message.
  const struct {
    std::string json;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"{\"message\":{\"c1\":{\"<alternative 0>\":\"00\"}}}", "no unknown alternative here"},
      {"{\"message\":{\"c1\":{\"paging\":{},\"<alternative 9>\":\"00\"}}}", "one alternative expected"},
      {"{\"message\":{\"c1\":{\"paging\":{\"<addition 0>\":\"00\"}}}}", "no unknown addition here"},
      {"{\"message\":{\"c1\":{\"paging\":{\"<trailing>\":\"10\"}}}}", "trailing bits expected"},
      {"{\"message\":{\"c1\":{\"paging\":{\"<extension bitmap>\":0}}}}", "bitmap length"},
      {"{\"message\":{\"c1\":{\"paging\":{\"<group 0>\":{}}}}}", "no group here"},
      {"{\"message\":{\"c1\":{\"paging\":{\"<nonsense>\":1}}}}", "unknown key"},
      {"{\"message\":{\"c1\":{\"paging\":{}}},\"<trailing>\":\"'1'B\"}", nullptr},
  };
  for (const auto& c : cases) {
    asn1::Value v;
    std::string err;
    const bool ok = asn1::fromJson(asn1::kRrcModule, asn1::pduType(Pdu::PCCH_Message), c.json, v, err);
    // Success is expected exactly when the row names no error, so a key that is accepted by
    // mistake fails here as well as one refused by mistake.
    EXPECT_EQ(ok, c.error == nullptr) << c.json << ": " << err;
    if (c.error != nullptr) {
      EXPECT_NE(err.find(c.error), std::string::npos) << c.json << ": " << err;
    }
  }
  // An unknown enumeration value is its index; only extensible enumerations take one past the root.
  for (const auto& alg : {std::make_pair("9", true), std::make_pair("-1", false), std::make_pair("99999999", false)}) {
    std::string json = smc;
    // The search is case-sensitive, so the "Alg" inside the field names before it does not match
    // and the placeholder is the first hit.
    json.replace(json.find("ALG"), 3, alg.first);
    asn1::Value v;
    std::string err;
    EXPECT_EQ(asn1::fromJson(asn1::kRrcModule, asn1::pduType(Pdu::DL_DCCH_Message), json, v, err), alg.second)
        << alg.first << ": " << err;
  }
}

// Extension indexes up to root + 63 are sent as a small number (0 and six bits); from
// root + 64 on as a length and a number. Both re-encode as they came.
TEST(Extensions, TheLastSmallExtensionIndexAndTheFirstLongOne) {
  // Index root + 64 of RAT-Type is the extension bit 1, a 1 for "not small", the length 00000001
  // and the number 01000000. These 18 bits are padded to C0 50 00. The CHOICE goes on from bit 18
  // with a length of one octet and the octet 12, which gives C0 50 00 44 80.
  const struct {
    const char* type;
    std::uint32_t past;  // index - root
    Bytes encoded;
  } rows[] = {
      {"RAT-Type", 63, {0xBF}},                                 // 1 0 111111
      {"RAT-Type", 64, {0xC0, 0x50, 0x00}},                     // 1 1 00000001 01000000
      {"RedirectedCarrierInfo", 63, {0xBF, 0x01, 0x12}},        // 1 0 111111, one octet 12
      {"RedirectedCarrierInfo", 64, {0xC0, 0x50, 0x00, 0x44, 0x80}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.type) + " root+" + std::to_string(r.past));
    asn1::Value v = asn1::Value::of(asn1::kRrcModule, r.type);
    // The wire carries the distance from the root, while the value stores the full index; mixing
    // them up would shift every extension value by the size of the root.
    const std::uint32_t index = v.desc().root + r.past;
    if (v.kind() == asn1::Kind::Enumerated) {
      v.setEnumIndex(index);
    } else {
      // An unknown alternative also needs contents, since a CHOICE sends its extension alternative
      // as a length and octets; an enumeration is complete with its index.
      v.num = index;
      v.data = {0x12};
    }
    Bytes b = encodeTypeOk(v, asn1::Variant::Unaligned);
    EXPECT_EQ(asn1::toHex(b), asn1::toHex(r.encoded));
    asn1::Value back = decodeTypeOk(asn1::kRrcModule, r.type, asn1::Variant::Unaligned, b);
    // num holds the zero-based index for both kinds, so one check serves enumerations and choices.
    EXPECT_EQ(back.num, static_cast<std::int64_t>(index));
    EXPECT_EQ(asn1::toHex(encodeTypeOk(back, asn1::Variant::Unaligned)), asn1::toHex(b));
  }
}

// A value outside the root of an extensible integer is sent as a free number after the
// extension bit: -1 of E-RAB-ID (0..15, ...) comes back as -1.
TEST(AlignedPer, AnExtensibleIntegerOutsideItsRootRoundTrips) {
  // 0 and 15 are the ends of the root, -1 and 16 the first values outside on either side.
  for (std::int64_t n : {-1LL, 16LL, 0LL, 15LL}) {
    SCOPED_TRACE(n);
    asn1::Value v = asn1::Value::of(asn1::kS1apModule, "E-RAB-ID");
    v.setInt(n);
    Bytes b = encodeTypeOk(v, asn1::Variant::Aligned);
    // The extension bit is the very first bit of the encoding, so the top bit of the first octet
    // tells which form was chosen.
    EXPECT_EQ((b[0] & 0x80) != 0, n < 0 || n > 15);  // the extension bit
    asn1::Value back = decodeTypeOk(asn1::kS1apModule, "E-RAB-ID", asn1::Variant::Aligned, b);
    EXPECT_EQ(back.asInt(), n);
    EXPECT_EQ(encodeTypeOk(back, asn1::Variant::Aligned), b);
  }
}

TEST(Extensions, ShorterAdditionBitmapOfAnOlderSenderIsKept) {
  asn1::Value v = asn1test::loadValue(Pdu::UL_DCCH_Message, "measurement-report.json");
  asn1::Value* results =
      &v.path("message.c1.measurementReport.criticalExtensions.c1.measurementReport-r8.measResults");
  // Sets the bitmap length by hand to what an older sender would use; the additions present in the
  // value stay as they are.
  results->extBits = 1;
  Bytes old = encodeOk(Pdu::UL_DCCH_Message, v);
  Bytes ours = asn1test::encodeFile(Pdu::UL_DCCH_Message, "measurement-report.json");
  // If both encodings were equal, the length would have had no effect and the round trip below
  // would prove nothing.
  EXPECT_NE(old, ours);
  asn1::Value back = decodeOk(Pdu::UL_DCCH_Message, old);
  EXPECT_EQ(encodeOk(Pdu::UL_DCCH_Message, back), old);
  // The shorter bitmap must still announce the addition it covers, so the field inside it has to
  // be found after decoding.
  EXPECT_NE(back.findPath("message.c1.measurementReport.criticalExtensions.c1.measurementReport-r8.measResults."
                          "measResultForECID-r9.ue-RxTxTimeDiffResult-r9"),
            nullptr);
}

// Additions, enumeration values and alternatives of later releases are kept as they came
// and sent again unchanged.
TEST(Extensions, UnknownAdditionsValuesAndAlternativesSurviveARoundTrip) {
  asn1::Value v = asn1test::loadValue(Pdu::UL_DCCH_Message, "measurement-report.json");
  asn1::Value& results = v.path("message.c1.measurementReport.criticalExtensions.c1.measurementReport-r8.measResults");
  // Additions are numbered from zero, so this count is also the index of the first addition that
  // is not known.
  const std::uint32_t known = results.desc().total - results.desc().root;
  // Right after the last known addition, further on, and as the 64th and 65th bit of the
  // bitmap (the last one of the short bitmap length, the first of the long one).
  for (std::uint32_t index : {known, known + 4, 63u, 64u}) {
    SCOPED_TRACE(index);
    // Assigning the whole list drops the entry of the previous pass; otherwise the size check of
    // one would fail from the second index on.
    results.unknown = {{index, {0xA5, 0x5A}}};
    Bytes withUnknown = encodeOk(Pdu::UL_DCCH_Message, v);
    asn1::Value back = decodeOk(Pdu::UL_DCCH_Message, withUnknown);
    const asn1::Value* r =
        back.findPath("message.c1.measurementReport.criticalExtensions.c1.measurementReport-r8.measResults");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->unknown.size(), 1u);
    EXPECT_EQ(r->unknown[0].first, index);
    // The bitmap reaches just as far as its last set bit: index 63 needs 64 bits, index 64 needs
    // 65.
    EXPECT_EQ(r->extBits, index + 1);
    EXPECT_EQ(r->unknown[0].second, (Bytes{0xA5, 0x5A}));
    EXPECT_EQ(encodeOk(Pdu::UL_DCCH_Message, back), withUnknown);
  }

  // RAT-Type is extensible: a value after the last known one
  asn1::Value cap = asn1test::loadValue(Pdu::UECapabilityInformation, "ue-capability-information.json");
  asn1::Value& rat = cap.path("criticalExtensions.c1.ueCapabilityInformation-r8.ue-CapabilityRAT-ContainerList[0].rat-Type");
  rat.setEnumIndex(rat.desc().total + 3);
  Bytes b = encodeOk(Pdu::UECapabilityInformation, cap);
  asn1::Value capBack = decodeOk(Pdu::UECapabilityInformation, b);
  const asn1::Value* ratBack =
      capBack.findPath("criticalExtensions.c1.ueCapabilityInformation-r8.ue-CapabilityRAT-ContainerList[0].rat-Type");
  ASSERT_NE(ratBack, nullptr);
  // An unknown enumeration value has an empty name and not a null pointer, so it can be compared
  // or printed like any other.
  EXPECT_STREQ(ratBack->enumName(), "");
  EXPECT_EQ(encodeOk(Pdu::UECapabilityInformation, capBack), b);

  // LastVisitedCell-Item (S1AP) is an extensible CHOICE: an alternative after the known ones
  asn1::Value s2t = asn1test::loadValue(Pdu::SourceeNB_ToTargeteNB_TransparentContainer,
                                        "s1ap-source-to-target-container.json");
  // The file already holds one history item, so the appended one is found at index 1 after
  // decoding.
  asn1::Value& item = s2t.path("uE-HistoryInformation").append();
  item.num = item.desc().total + 2;
  item.data = {0x12, 0x34};
  Bytes s = encodeOk(Pdu::SourceeNB_ToTargeteNB_TransparentContainer, s2t);
  asn1::Value sBack = decodeOk(Pdu::SourceeNB_ToTargeteNB_TransparentContainer, s);
  const asn1::Value* itemBack = sBack.findPath("uE-HistoryInformation[1]");
  ASSERT_NE(itemBack, nullptr);
  EXPECT_STREQ(itemBack->choiceName(), "");
  // num was set to total + 2 and choice() counts from one, which makes total + 3.
  EXPECT_EQ(itemBack->choice(), static_cast<int>(item.desc().total) + 3);
  EXPECT_EQ(encodeOk(Pdu::SourceeNB_ToTargeteNB_TransparentContainer, sBack), s);
}

// A later-release UE fills the empty "nonCriticalExtension SEQUENCE {}" that ends the
// chain of this build: the bits behind it are kept and sent again unchanged.
TEST(Extensions, LaterReleaseChainBehindTheLastKnownExtensionIsKept) {
  for (Pdu pdu : {Pdu::UECapabilityInformation, Pdu::UE_EUTRA_Capability}) {
    asn1::Value v = asn1test::loadValue(pdu, pdu == Pdu::UE_EUTRA_Capability ? "ue-eutra-capability.json"
                                                                            : "ue-capability-information.json");
    v.trailing = {0xB4};  // 101101: presence bits and values of fields unknown here
    v.trailingBits = 6;
    Bytes later = encodeOk(pdu, v);
    // A bit count of zero is enough to switch the trailing bits off, although the octet is still
    // stored.
    v.trailingBits = 0;
    Bytes ours = encodeOk(pdu, v);
    EXPECT_NE(later, ours);
    asn1::Value back = decodeOk(pdu, later);
    // The decoder cannot tell the bits of the sender from the padding that follows them, so it may
    // report more than the six that were put in.
    EXPECT_GE(back.trailingBits, 6u);
    EXPECT_EQ(asn1::toHex(encodeOk(pdu, back)), asn1::toHex(later));
    // The bits must also be visible in the text form, so that a reader of a dump sees there was
    // more in the message than this build can name.
    EXPECT_NE(asn1::toLines(back).find("<trailing"), std::string::npos);
  }
}

// The mutators report nothing themselves. A wrong path, an unknown item name or a setter of the
// wrong kind is remembered and comes out as the error of the encode, just like a range violation.
TEST(Constraints, EncoderRefusesValuesOutsideTheirType) {
  struct Row {
    Pdu pdu;
    const char* file;
    void (*mutate)(asn1::Value&);
    const char* error;  // part of the error text
  };
  const Row rows[] = {
      {Pdu::PCCH_Message, "paging-imsi.json",
       [](asn1::Value& v) {
         auto& imsi = v.path("message.c1.paging.pagingRecordList[0].ue-Identity.imsi");
         // One digit below the lower bound of 6, with every remaining digit valid, so that the
         // size is the fault reported.
         imsi.kids.resize(5);
       },
       "size 5 items outside 6..21"},
      {Pdu::PCCH_Message, "paging-imsi.json",
       [](asn1::Value& v) { v.path("message.c1.paging.pagingRecordList[0].ue-Identity.imsi[3]").setInt(10); },
       "value 10 outside 0..9"},
      {Pdu::UL_CCCH_Message, "rrc-reestablishment-request.json",
       [](asn1::Value& v) {
         // 504 is one past the upper bound. The expected text starts with the component's name, so
         // the error must also say where it happened.
         v.path("message.c1.rrcConnectionReestablishmentRequest.criticalExtensions."
                "rrcConnectionReestablishmentRequest-r8.ue-Identity.physCellId")
             .setInt(504);
       },
       "physCellId: value 504 outside 0..503"},
      {Pdu::DL_DCCH_Message, "rrc-reconfiguration.json",
       [](asn1::Value& v) {
         v.path("message.c1.rrcConnectionReconfiguration.criticalExtensions.c1.rrcConnectionReconfiguration-r8."
                "radioResourceConfigDedicated.drb-ToAddModList")
             .kids.clear();
       },
       "size 0 items outside 1..11"},
      {Pdu::DL_DCCH_Message, "security-mode-command.json",
       [](asn1::Value& v) { v.path("message.c1.securityModeCommand").remove("rrc-TransactionIdentifier"); },
       "rrc-TransactionIdentifier: mandatory component missing"},
      {Pdu::BCCH_DL_SCH_Message, "sib1.json",
       [](asn1::Value& v) {
         // One bit short of the fixed size of 28.
         v.path("message.c1.systemInformationBlockType1.cellAccessRelatedInfo.cellIdentity").setBits(1, 27);
       },
       "size 27 bits outside 28..28"},
      {Pdu::BCCH_BCH_Message, "mib.json", [](asn1::Value& v) { v.path("message.dl-Bandwidth").setEnum("n7"); },
       "no item 'n7'"},
      {Pdu::BCCH_BCH_Message, "mib.json", [](asn1::Value& v) { v.path("message.dl-Bandwidth").setEnumIndex(6); },
       "enumeration index 6 outside the type"},
      {Pdu::BCCH_DL_SCH_Message, "sib1.json",
       [](asn1::Value& v) {
         auto& id = v.path("message.c1.systemInformationBlockType1.cellAccessRelatedInfo.cellIdentity");
         // Nine bits would also break the size of 28. The expected text shows that the carried
         // octets are compared with the stated length before the size constraint is looked at.
         id.setBits(0x1FF, 9);
         id.data.resize(1);  // 9 bits said, 8 carried
       },
       "bit string shorter than its length"},
      {Pdu::BCCH_BCH_Message, "mib.json", [](asn1::Value& v) { v.path("message.no-such-field").setInt(1); },
       "has no component 'no-such-field'"},
      {Pdu::BCCH_BCH_Message, "mib.json", [](asn1::Value& v) { v.path("message.dl-Bandwidth").setInt(3); },
       "setInt on a value"},
      {Pdu::DL_CCCH_Message, "rrc-connection-reject.json",
       [](asn1::Value& v) { v.path("message.c1.rrcConnectionReject.criticalExtensions").kids.clear(); },
       "no alternative chosen"},
      {Pdu::DL_CCCH_Message, "rrc-connection-reject.json",  // a CHOICE of two, not extensible: one past its last
       [](asn1::Value& v) { v.path("message.c1.rrcConnectionReject.criticalExtensions").num = 2; },
       "alternative index out of range"},
      {Pdu::S1AP_PDU, "s1ap-s1-setup-request.json",
       [](asn1::Value& v) { v.path("initiatingMessage.value").kids[0].path("protocolIEs[1].value").kids[0].setText("cell@1"); },
       "character not permitted in PrintableString"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    asn1::Value v = asn1test::loadValue(r.pdu, r.file);
    r.mutate(v);
    std::string err = encodeError(r.pdu, v);
    EXPECT_NE(err.find(r.error), std::string::npos) << err;
  }
}

TEST(Malformed, EveryTruncationFailsCleanlyOrIsOnlyPadding) {
  for (const Golden& g : goldens()) {
    // n stops one short of the full length, so the uncut PDU is not among the cases; n = 0 is the
    // empty input.
    for (std::size_t n = 0; n < g.bytes.size(); ++n) {
      Bytes cut(g.bytes.begin(), g.bytes.begin() + static_cast<long>(n));
      asn1::Value v;
      std::string err;
      // A cut that still decodes must encode to the shortened octets and not to the original ones;
      // otherwise the decoder would have made up what was missing.
      if (asn1::decodePdu(g.pdu, cut.data(), cut.size(), v, err)) {
        // only the final padding octet(s) were cut
        EXPECT_EQ(asn1::toHex(encodeOk(g.pdu, v)), asn1::toHex(cut)) << g.file << " cut to " << n;
      } else {
        EXPECT_FALSE(err.empty());
      }
    }
  }
}

TEST(Malformed, BadIndexesRangesAndLengthsAreRefused) {
  struct Row {
    Pdu pdu;
    const char* file;
    std::size_t bitPos;
    unsigned bits;
    std::uint32_t value;
    const char* error;
  };
  // Positions count from the first bit of the PDU. At bit 11 of the NAS message 127 is 01111111, a
  // short length far beyond the input. 0xC5 is 11 000101, the fragment mark with a count of 5, and
  // 0xC0 is the same mark with a count of 0.
  const Row rows[] = {
      // dl-Bandwidth: 6 items in 3 bits, index 6 does not exist
      {Pdu::BCCH_BCH_Message, "mib.json", 0, 3, 6, "dl-Bandwidth: value outside its range"},
      // redirectedCarrierInfo: 6 root alternatives in 3 bits after the extension bit at 15
      {Pdu::DL_DCCH_Message, "rrc-release.json", 16, 3, 7, "redirectedCarrierInfo: value outside its range"},
      // physCellId 0..503 in 9 bits after 3 choice bits and 16 bits of c-RNTI
      {Pdu::UL_CCCH_Message, "rrc-reestablishment-request.json", 19, 9, 511, "physCellId: value outside its range"},
      // dedicatedInfoNAS length octet after 11 bits: claims 127 octets
      {Pdu::UL_DCCH_Message, "ul-information-transfer.json", 11, 8, 127, "input ends early"},
      // ... and a fragment count of 5 (only 1..4 exist)
      {Pdu::UL_DCCH_Message, "ul-information-transfer.json", 11, 8, 0xC5, "bad length fragment"},
      // ... or of zero
      {Pdu::UL_DCCH_Message, "ul-information-transfer.json", 11, 8, 0xC0, "bad length fragment"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    // Each row starts from a correct encoding and changes one field, so the reported error can
    // come from that field alone.
    Bytes b = asn1test::encodeFile(r.pdu, r.file);
    putBits(b, r.bitPos, r.bits, r.value);
    std::string err = decodeError(r.pdu, b);
    EXPECT_NE(err.find(r.error), std::string::npos) << err;
  }
  // Relies on the Pdu enumerators being numbered from zero without gaps up to kPduCount.
  for (std::size_t i = 0; i < asn1::kPduCount; ++i) {
    EXPECT_NE(decodeError(static_cast<Pdu>(i), Bytes{}).find("empty input"), std::string::npos);
  }
  // SIZE(1..131072) is sent with a free length: a length of 0 is refused by the decoder too.
  const char* const status = "ReceiveStatusOfULPDCPSDUsPDCP-SNlength18";
  // 00 is a length of zero. 01 80 is a length of one followed by a single set bit, the shortest
  // value the type allows.
  for (const auto& c : {std::make_pair(Bytes{0x00}, false), std::make_pair(Bytes{0x01, 0x80}, true)}) {
    asn1::Value v;
    std::string err;
    EXPECT_EQ(asn1::decode(asn1::kS1apModule, asn1::findType(asn1::kS1apModule, status), asn1::Variant::Aligned,
                           c.first.data(), c.first.size(), v, err),
              c.second)
        << asn1::toHex(c.first) << ": " << err;
  }
  // an extension value of RAT-Type given as an 8-octet number: transaction id 2 bits,
  // criticalExtensions 1, c1 3, r8 preamble 1, list length 4, then rat-Type's extension bit
  Bytes huge(16, 0);
  // The first six bits stay zero, which means transaction 0 and the first alternative of both
  // choices. The steps that follow must keep their positions, since each field starts where the
  // previous one ends.
  putBits(huge, 6, 1, 0);   // r8
  putBits(huge, 7, 4, 1);   // one container
  putBits(huge, 11, 1, 1);  // extension value follows
  putBits(huge, 12, 1, 1);  // not a small number
  putBits(huge, 13, 8, 8);  // eight octets
  // Bits 21 to 84 are all ones, the largest number eight octets can hold. It must be refused as
  // too large and not be cut down to a small index that looks valid. The 16 octets leave room
  // behind it, so the input does not end early first.
  for (std::size_t i = 21; i < 21 + 64; ++i) putBits(huge, i, 1, 1);
  std::string hugeErr = decodeError(Pdu::UECapabilityInformation, huge);
  EXPECT_NE(hugeErr.find("rat-Type: enumeration index out of range"), std::string::npos) << hugeErr;
}

// Lengths of 16K and more are sent in fragments of 16K, 32K, 48K or 64K items.
TEST(Fragmentation, LongContainersAreFragmentedAndRoundTrip) {
  struct Row {
    std::size_t size;
    std::vector<std::pair<std::size_t, std::uint8_t>> headers;  // offset in container -> length octet
  };
  // 16383 is the longest content sent in one piece and 16384 the shortest that is fragmented; the
  // two larger sizes leave a rest behind their fragments.
  for (std::size_t size : {16383u, 16384u, 40000u, 70000u}) {
    SCOPED_TRACE(size);
    asn1::Value v = asn1test::loadValue(Pdu::UECapabilityInformation, "ue-capability-information.json");
    Bytes payload(size);
    // Neighbouring octets differ, so a dropped octet or a length octet left inside the contents
    // shifts the pattern and is seen.
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
    v.path("criticalExtensions.c1.ueCapabilityInformation-r8.ue-CapabilityRAT-ContainerList[0].ueCapabilityRAT-Container")
        .setBytes(payload);
    Bytes b = encodeOk(Pdu::UECapabilityInformation, v);
    asn1::Value back = decodeOk(Pdu::UECapabilityInformation, b);
    const asn1::Value* c = back.findPath(
        "criticalExtensions.c1.ueCapabilityInformation-r8.ue-CapabilityRAT-ContainerList[0].ueCapabilityRAT-Container");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bytes(), payload);
    EXPECT_EQ(encodeOk(Pdu::UECapabilityInformation, back), b);
    // These are the length octets of the container. 40000 is 32768 + 7232: one octet announces the
    // fragment and two give the length of the rest. 16384 needs one octet for the fragment and one
    // for the empty end.
    std::size_t overhead = size < 16384 ? 2 : size == 16384 ? 2 : size == 40000 ? 1 + 2 : 1 + 1 + 2;
    EXPECT_GE(b.size(), size + overhead);
    // The fields around the container add a few octets and shift it off the octet boundary, so the
    // size is checked within a margin here.
    EXPECT_LE(b.size(), size + overhead + 8);
  }
}

// An unconstrained octet string on its own: the first length octet names the fragment.
TEST(Fragmentation, TheFirstFragmentTakesTheLargestWholeNumberOf16KBlocks) {
  // 70000 is 65536 + 4464: C4 announces four blocks, then two octets give the length of the rest.
  // 16383 is 10 followed by fourteen ones, so its first octet is BF. Exact multiples such as 16384
  // and 65536 need a final length of zero, because a fragment says that more follows.
  const struct {
    std::size_t size;
    std::uint8_t firstOctet;
    std::size_t encodedSize;
  } rows[] = {
      {16383, 0xBF, 2 + 16383},                 // no fragment: two length octets
      {16384, 0xC1, 1 + 16384 + 1},             // one block, then an empty final length
      {65535, 0xC3, 1 + 49152 + 2 + 16383},     // three blocks, then the rest
      {65536, 0xC4, 1 + 65536 + 1},             // four blocks: the largest fragment
      {70000, 0xC4, 1 + 65536 + 2 + 4464},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.size);
    asn1::Value v = asn1::Value::of(asn1::kRrcModule, "DedicatedInfoNAS");
    Bytes payload(r.size);
    for (std::size_t i = 0; i < r.size; ++i) payload[i] = static_cast<std::uint8_t>(i * 13 + 5);
    v.setBytes(payload);
    Bytes b = encodeTypeOk(v, asn1::Variant::Unaligned);
    // ASSERT, because the next check reads the first octet and the size must be right for it to
    // exist.
    ASSERT_EQ(b.size(), r.encodedSize);
    EXPECT_EQ(b[0], r.firstOctet);
    asn1::Value back = decodeTypeOk(asn1::kRrcModule, "DedicatedInfoNAS", asn1::Variant::Unaligned, b);
    EXPECT_EQ(back.bytes(), payload);
  }
}

TEST(Contained, PreEncodedBytesAndValueGiveTheSameEncodingAndDecodeToBoth) {
  Bytes inner = asn1test::encodeFile(Pdu::DL_DCCH_Message, "rrc-handover-reconfiguration.json");
  asn1::HandoverCommand fromBytes;
  // path() creates the missing components on its way down a new message, whereas findPath() is
  // used on decoded values and its result is checked for null.
  fromBytes.path("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage").setBytes(inner);
  Bytes a = encodeOk(Pdu::HandoverCommand, fromBytes);
  Bytes b = asn1test::encodeFile(Pdu::HandoverCommand, "handover-command.json");
  EXPECT_EQ(a, b);
  asn1::Value back = decodeOk(Pdu::HandoverCommand, a);
  const asn1::Value* msg = back.findPath("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage");
  ASSERT_NE(msg, nullptr);
  // After decoding, the field gives both views of the same contents: the octets as received and
  // the value decoded from them.
  EXPECT_EQ(msg->bytes(), inner);
  ASSERT_NE(msg->containedValue(), nullptr);
  const asn1::Value* pci = msg->containedValue()->findPath(
      "message.c1.rrcConnectionReconfiguration.criticalExtensions.c1.rrcConnectionReconfiguration-r8."
      "mobilityControlInfo.targetPhysCellId");
  ASSERT_NE(pci, nullptr);
  EXPECT_EQ(pci->asInt(), 301);

  // empty pre-encoded contents cannot be a contained message
  asn1::HandoverCommand empty;
  // An encoded DL-DCCH message has at least one octet, so an empty string here can be refused
  // without decoding it.
  empty.path("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage").setBytes(Bytes{});
  EXPECT_NE(encodeError(Pdu::HandoverCommand, empty).find("no contents for the contained DL-DCCH-Message"),
            std::string::npos);

  // a container whose contents do not decode as the contained type is refused
  asn1::HandoverCommand bad;
  // The encoder takes pre-encoded octets as they are, so this command encodes without an error.
  // The contents are looked at when the command is decoded, and that is where the fault must be
  // reported.
  bad.path("criticalExtensions.c1.handoverCommand-r8.handoverCommandMessage").setBytes(Bytes{0x00});
  Bytes badBytes = encodeOk(Pdu::HandoverCommand, bad);
  EXPECT_NE(decodeError(Pdu::HandoverCommand, badBytes).find("(contained)"), std::string::npos);
}

TEST(AlignedPer, IntegersOfEveryOctetLengthRoundTripInS1ap) {
  // The values lie on both sides of each step in length: 255 still fits one octet and 256 needs
  // two, 65535 and 65536 do the same for three, 16777215 and 16777216 for four. The last is the
  // largest four-octet number.
  for (std::int64_t id : {0LL, 1LL, 255LL, 256LL, 65535LL, 65536LL, 16777215LL, 16777216LL, 4294967295LL}) {
    asn1::Value v = asn1test::loadValue(Pdu::S1AP_PDU, "s1ap-handover-required.json");
    // The same place is written through kids[0] and read back below through containedValue(); both
    // lead into an open type.
    v.path("initiatingMessage.value").kids[0].path("protocolIEs[0].value").kids[0].setInt(id);
    Bytes b = encodeOk(Pdu::S1AP_PDU, v);
    asn1::Value back = decodeOk(Pdu::S1AP_PDU, b);
    const asn1::Value* ie = back.findPath("initiatingMessage.value");
    ASSERT_NE(ie, nullptr);
    ASSERT_NE(ie->containedValue(), nullptr);
    const asn1::Value* mme = ie->containedValue()->findPath("protocolIEs[0].value");
    ASSERT_NE(mme, nullptr);
    ASSERT_NE(mme->containedValue(), nullptr);
    EXPECT_EQ(mme->containedValue()->asInt(), id);
    // In the aligned variant a number of another length can move the fields behind it, so the
    // whole PDU is compared and not just the integer.
    EXPECT_EQ(encodeOk(Pdu::S1AP_PDU, back), b);
  }
}

}  // namespace
