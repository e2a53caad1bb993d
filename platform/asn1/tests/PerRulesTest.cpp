// The encoding rules the RRC and S1AP modules reach only in part, on a small module of our own:
// integers at the edges of their octet counts and of the aligned bit-field, semi-constrained
// and unconstrained integers, NumericString and IA5String alphabets, the character width of
// each variant, short strings that stay unaligned, an empty octet string that adds no padding,
// and the bound on the values one message may hold. Expected bytes worked out by hand from the
// packed encoding rules (the bits are in each row's comment); every row is encoded and decoded
// with the per-type plans and with the generic walk.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/asn1/Pdus.h"
#include "platform/asn1/Per.h"
#include "platform/asn1/Text.h"
#include "platform/asn1/Value.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using asn1::Kind;
using asn1::kHasLb;
using asn1::kHasUb;
using asn1::kNoType;

constexpr std::uint8_t kSized = kHasLb | kHasUb;

// The module's types; the indexes name them in the sequences' fields.
enum : std::uint32_t {
  kBool, kInt0to254, kIntSemi, kIntFree, kNumeric, kIa5, kPrintable, kPrintable2, kOctets, kNull,
  kPair, kShortString, kEmptyOctets, kTwoItems, kOneOrMore, kNulls, kWide, kIntExt, kBulk, kFixed2, kFixedPair,
  kVisible, kMany, kChoiceThenNulls, kIa5Free, kChain, kInts, kBigAddition
};
constexpr std::uint16_t kWideAdditions = 64;
constexpr std::uint16_t kManyOptional = 60;  // more presence bits than one word of the preamble holds
const asn1::TypeDesc kTypes[] = {
    {"Bool", Kind::Boolean, 0, 0, 0, 0, 0, 0, kNoType, nullptr},
    {"Int0-254", Kind::Integer, kSized, 0, 254, 0, 0, 0, kNoType, nullptr},
    {"IntSemi", Kind::Integer, kHasLb, 0, 0, 0, 0, 0, kNoType, nullptr},
    {"IntFree", Kind::Integer, 0, 0, 0, 0, 0, 0, kNoType, nullptr},
    {"Numeric", Kind::CharString, kSized, 1, 8, 0, 0, 0, kNoType, "NumericString"},
    {"IA5", Kind::CharString, kSized, 0, 10, 0, 0, 0, kNoType, "IA5String"},
    {"Printable", Kind::CharString, kSized, 0, 10, 0, 0, 0, kNoType, "PrintableString"},
    {"Printable2", Kind::CharString, kSized, 0, 2, 0, 0, 0, kNoType, "PrintableString"},
    {"Octets0-3", Kind::OctetString, kSized, 0, 3, 0, 0, 0, kNoType, nullptr},
    {"Null", Kind::Null, 0, 0, 0, 0, 0, 0, kNoType, nullptr},
    {"Pair", Kind::Sequence, 0, 0, 0, 0, 2, 2, kNoType, nullptr},
    {"ShortString", Kind::Sequence, 0, 0, 0, 2, 2, 2, kNoType, nullptr},
    {"EmptyOctets", Kind::Sequence, 0, 0, 0, 4, 3, 3, kNoType, nullptr},
    {"TwoItems", Kind::Enumerated, asn1::kExtensible, 0, 0, 7, 2, 2, kNoType, nullptr},
    {"OneOrMore", Kind::Choice, asn1::kExtensible, 0, 0, 9, 1, 1, kNoType, nullptr},
    {"Nulls", Kind::SequenceOf, kSized, 0, 65535, 0, 0, 0, kNull, nullptr},
    // SEQUENCE { a BOOLEAN, ..., x1 BOOLEAN, ..., x64 BOOLEAN }
    {"Wide", Kind::Sequence, asn1::kExtensible, 0, 0, 10, 1, 1 + kWideAdditions, kNoType, nullptr},
    {"IntExt", Kind::Integer, kSized | asn1::kExtensible, 0, 7, 0, 0, 0, kNoType, nullptr},  // (0..7, ...)
    {"Bulk", Kind::OctetString, 0, 0, 0, 0, 0, 0, kNoType, nullptr},
    {"Fixed2", Kind::CharString, kSized, 2, 2, 0, 0, 0, kNoType, "PrintableString"},
    {"FixedPair", Kind::Sequence, 0, 0, 0, 11 + kWideAdditions, 2, 2, kNoType, nullptr},  // after Wide's fields
    {"Visible", Kind::CharString, kSized, 0, 10, 0, 0, 0, kNoType, "VisibleString"},
    // SEQUENCE { x1 BOOLEAN OPTIONAL, ..., x60 BOOLEAN OPTIONAL }, after FixedPair's fields
    {"Many", Kind::Sequence, 0, 0, 0, 13 + kWideAdditions, kManyOptional, kManyOptional, kNoType, nullptr},
    // SEQUENCE { c OneOrMore, l Nulls }, after Many's fields
    {"ChoiceThenNulls", Kind::Sequence, 0, 0, 0, 13 + kWideAdditions + kManyOptional, 2, 2, kNoType, nullptr},
    {"IA5Free", Kind::CharString, 0, 0, 0, 0, 0, 0, kNoType, "IA5String"},  // no SIZE
    // Chain ::= SEQUENCE { next Chain OPTIONAL }, after ChoiceThenNulls's fields
    {"Chain", Kind::Sequence, 0, 0, 0, 15 + kWideAdditions + kManyOptional, 1, 1, kNoType, nullptr},
    {"Ints", Kind::SequenceOf, 0, 0, 0, 0, 0, 0, kInt0to254, nullptr},  // SEQUENCE OF INTEGER (0..254)
    // SEQUENCE { a BOOLEAN, ..., big OCTET STRING }, after Chain's field
    {"BigAddition", Kind::Sequence, asn1::kExtensible, 0, 0, 16 + kWideAdditions + kManyOptional, 1, 2, kNoType, nullptr},
};
// The fields of the sequences and items of the enumeration, in the rows' `first` order.
const std::vector<asn1::Field>& fields() {
  static const std::vector<asn1::Field> all = [] {
    std::vector<asn1::Field> f = {
        {"a", kBool, 0, nullptr}, {"b", kInt0to254, 0, nullptr},                            // Pair
        {"a", kBool, 0, nullptr}, {"s", kPrintable2, 0, nullptr},                           // ShortString
        {"a", kBool, 0, nullptr}, {"o", kOctets, 0, nullptr}, {"b", kBool, 0, nullptr},  // EmptyOctets
        {"one", kNoType, 0, nullptr}, {"two", kNoType, 0, nullptr},                        // TwoItems
        {"a", kBool, 0, nullptr},                                                          // OneOrMore
        {"a", kBool, 0, nullptr},                                                          // Wide
    };
    static std::vector<std::string> names;
    for (int i = 1; i <= kWideAdditions; ++i) names.push_back("x" + std::to_string(i));
    for (const std::string& n : names) f.push_back({n.c_str(), kBool, asn1::kOptional, nullptr});
    f.push_back({"a", kBool, 0, nullptr});  // FixedPair
    f.push_back({"s", kFixed2, 0, nullptr});
    for (int i = 0; i < kManyOptional; ++i) f.push_back({names[static_cast<std::size_t>(i)].c_str(), kBool, asn1::kOptional, nullptr});
    f.push_back({"c", kOneOrMore, 0, nullptr});  // ChoiceThenNulls
    f.push_back({"l", kNulls, 0, nullptr});
    f.push_back({"next", kChain, asn1::kOptional, nullptr});  // Chain
    f.push_back({"a", kBool, 0, nullptr});  // BigAddition
    f.push_back({"big", kBulk, asn1::kOptional, nullptr});
    return f;
  }();
  return all;
}
// Sorted by name: a module's names are looked up by binary search.
const asn1::NamedType kNamed[] = {
    {"BigAddition", kBigAddition}, {"Bool", kBool}, {"Bulk", kBulk}, {"Chain", kChain}, {"ChoiceThenNulls", kChoiceThenNulls},
    {"EmptyOctets", kEmptyOctets}, {"Fixed2", kFixed2}, {"FixedPair", kFixedPair}, {"IA5", kIa5},
    {"IA5Free", kIa5Free}, {"Int0-254", kInt0to254},
    {"IntExt", kIntExt}, {"IntFree", kIntFree}, {"IntSemi", kIntSemi}, {"Ints", kInts}, {"Many", kMany}, {"Null", kNull},
    {"Nulls", kNulls}, {"Numeric", kNumeric}, {"Octets0-3", kOctets}, {"OneOrMore", kOneOrMore},
    {"Pair", kPair}, {"Printable", kPrintable}, {"Printable2", kPrintable2}, {"ShortString", kShortString},
    {"TwoItems", kTwoItems}, {"Visible", kVisible}, {"Wide", kWide},
};
const asn1::Module& rules() {
  static const asn1::Module m{"PerRules", kTypes, sizeof kTypes / sizeof kTypes[0], fields().data(), nullptr,
                              kNamed,     sizeof kNamed / sizeof kNamed[0]};
  return m;
}

constexpr auto U = asn1::Variant::Unaligned;
constexpr auto A = asn1::Variant::Aligned;

asn1::Value integer(std::uint32_t type, std::int64_t v) {
  asn1::Value x(rules(), type);
  x.setInt(v);
  return x;
}
asn1::Value text(std::uint32_t type, const std::string& s) {
  asn1::Value x(rules(), type);
  x.setText(s);
  return x;
}
asn1::Value pair(bool a, std::int64_t b) {
  asn1::Value x(rules(), kPair);
  x["a"].setBool(a);
  x["b"].setInt(b);
  return x;
}
asn1::Value fixedPair(const std::string& s) {
  asn1::Value x(rules(), kFixedPair);
  x["a"].setBool(true);
  x["s"].setText(s);
  return x;
}
asn1::Value shortString(const std::string& s) {
  asn1::Value x(rules(), kShortString);
  x["a"].setBool(true);
  x["s"].setText(s);
  return x;
}
// Many with the components named, each TRUE.
asn1::Value many(const std::vector<std::string>& present) {
  asn1::Value x(rules(), kMany);
  for (const std::string& n : present) x[n].setBool(true);
  return x;
}
// Wide with `a` and the additions named.
asn1::Value wide(const std::vector<std::string>& additions) {
  asn1::Value x(rules(), kWide);
  x["a"].setBool(true);
  for (const std::string& n : additions) x[n].setBool(true);
  return x;
}
asn1::Value nulls(std::size_t n) {
  asn1::Value x(rules(), kNulls);
  for (std::size_t i = 0; i < n; ++i) x.append();
  return x;
}
// A Chain of `levels` sequences, each but the last holding the next.
asn1::Value chain(int levels) {
  asn1::Value x(rules(), kChain);
  asn1::Value* at = &x;
  for (int i = 1; i < levels; ++i) at = &(*at)["next"];
  return x;
}
asn1::Value emptyOctets(const Bytes& o) {
  asn1::Value x(rules(), kEmptyOctets);
  x["a"].setBool(true);
  x["o"].setBytes(o);
  x["b"].setBool(true);
  return x;
}

struct Row {
  const char* what;
  asn1::Variant variant;
  std::function<asn1::Value()> value;
  Bytes encoded;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> all = {
      // a range of 255 is a bit-field of 8 bits without alignment in both variants: 1 11001000
      {"INTEGER (0..254) aligned", A, [] { return pair(true, 200); }, {0xE4, 0x00}},
      {"INTEGER (0..254) unaligned", U, [] { return pair(true, 200); }, {0xE4, 0x00}},
      // semi-constrained: length octet, then the fewest octets of the offset
      {"semi-constrained 0", U, [] { return integer(kIntSemi, 0); }, {0x01, 0x00}},
      {"semi-constrained 2^56 + 5 takes eight octets", U, [] { return integer(kIntSemi, (std::int64_t{1} << 56) + 5); },
       {0x08, 0x01, 0, 0, 0, 0, 0, 0, 0x05}},
      {"semi-constrained 2^56 + 5 aligned", A, [] { return integer(kIntSemi, (std::int64_t{1} << 56) + 5); },
       {0x08, 0x01, 0, 0, 0, 0, 0, 0, 0x05}},
      // unconstrained: the fewest octets of the two's complement
      {"unconstrained -128 in one octet", U, [] { return integer(kIntFree, -128); }, {0x01, 0x80}},
      {"unconstrained 127 in one octet", U, [] { return integer(kIntFree, 127); }, {0x01, 0x7F}},
      {"unconstrained 128 in two octets", U, [] { return integer(kIntFree, 128); }, {0x02, 0x00, 0x80}},
      {"unconstrained -129 in two octets", U, [] { return integer(kIntFree, -129); }, {0x02, 0xFF, 0x7F}},
      {"unconstrained -1", A, [] { return integer(kIntFree, -1); }, {0x01, 0xFF}},
      // NumericString (SIZE (1..8)): length - 1 in 3 bits, then ' ' 0, '0'..'9' 1..10 in 4 bits:
      // 010 0010 0000 1010
      {"NumericString \"1 9\"", U, [] { return text(kNumeric, "1 9"); }, {0x44, 0x14}},
      // IA5String (SIZE (0..10)) takes 0x7F: 0010 1100001 1111111
      {"IA5String with DEL", U, [] { return text(kIa5, std::string("a\x7f")); }, {0x2C, 0x3F, 0xC0}},
      // PrintableString: 7 bits a character unaligned (0010 1000001 1000010), 8 aligned after the
      // length is aligned (0010 pad 01000001 01000010)
      {"PrintableString unaligned", U, [] { return text(kPrintable, "AB"); }, {0x28, 0x30, 0x80}},
      {"PrintableString aligned", A, [] { return text(kPrintable, "AB"); }, {0x20, 0x41, 0x42}},
      // at most 16 bits of characters stay where the length left them: 1 10 01000001 01000010
      {"PrintableString (SIZE (0..2)) aligned", A, [] { return shortString("AB"); }, {0xC8, 0x28, 0x40}},
      // so do the 16 bits of a fixed size: 1 01000001 01000010
      {"PrintableString (SIZE (2)) aligned", A, [] { return fixedPair("AB"); }, {0xA0, 0xA1, 0x00}},
      // an empty octet string adds no padding: 1 00 1; one octet is aligned: 1 01 pad 10101011 1
      {"empty OCTET STRING aligned", A, [] { return emptyOctets({}); }, {0x90}},
      {"one-octet OCTET STRING aligned", A, [] { return emptyOctets({0xAB}); }, {0xA0, 0xAB, 0x80}},
      // a bitmap of 64 additions still has the small length (0 111111): 1 1 0111111, 63 zeros and
      // a one, then TRUE as an open field of one octet (00000001 10000000)
      // VisibleString (SIZE (0..10)) ends at '~': 0001 1111110
      {"VisibleString with '~'", U, [] { return text(kVisible, "~"); }, {0x1F, 0xC0}},
      // an IA5String without SIZE: a length octet, then 7 bits a character unaligned
      // (00000010 1100001 1100010), 8 aligned
      {"IA5String without SIZE unaligned", U, [] { return text(kIa5Free, "ab"); }, {0x02, 0xC3, 0x88}},
      {"IA5String without SIZE aligned", A, [] { return text(kIa5Free, "ab"); }, {0x02, 0x61, 0x62}},
      // SEQUENCE (SIZE (0..65535)) OF NULL: the count in 16 bits, the items take none
      {"three NULLs", U, [] { return nulls(3); }, {0x00, 0x03}},
      // 60 presence bits (x1, x58 and x60 set: the last two beyond the preamble's first 57
      // bits), then the three values: 1 0x56 1 0 1 111
      {"60 optional components, some beyond the 57th", U, [] { return many({"x1", "x58", "x60"}); },
       {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5E}},
      {"64 additions, the last present", U, [] { return wide({"x64"}); },
       {0xDF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xC0, 0x00}},
  };
  return all;
}

// The test module's own table: a name out of order would be missed by the binary search.
TEST(PerRulesModule, EveryTypeIsFoundByItsName) {
  for (const asn1::NamedType& n : kNamed) EXPECT_EQ(asn1::findType(rules(), n.name), n.type) << n.name;
}

class PerRules : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { asn1::setPlansEnabled(GetParam()); }
  void TearDown() override { asn1::setPlansEnabled(true); }
};

TEST_P(PerRules, EachRowEncodesToItsBytesAndDecodesBackToTheSameValue) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.what);
    const asn1::Value v = r.value();
    Bytes out;
    std::string err;
    ASSERT_TRUE(asn1::encode(v, r.variant, out, err)) << err;
    EXPECT_EQ(asn1::toHex(out), asn1::toHex(r.encoded));
    asn1::Value back;
    ASSERT_TRUE(asn1::decode(rules(), v.type, r.variant, r.encoded.data(), r.encoded.size(), back, err)) << err;
    EXPECT_EQ(asn1::toJson(back), asn1::toJson(v));
    // Each decoded component and list item knows its place in its parent, as a built one does.
    ASSERT_EQ(back.kids.size(), v.kids.size());
    for (std::size_t i = 0; i < v.kids.size(); ++i) EXPECT_EQ(back.kids[i].slot, v.kids[i].slot) << i;
  }
}

// What the rows' types refuse, both ways.
TEST_P(PerRules, AlphabetsAndLengthsAreEnforced) {
  const struct {
    const char* what;
    std::uint32_t type;
    std::string text;
  } refusedText[] = {
      {"a letter in a NumericString", kNumeric, "1a"},
      {"a character above 0x7F in an IA5String", kIa5, std::string("a\x80")},
      {"'*' in a PrintableString", kPrintable, "A*"},
      {"0x7F in a VisibleString", kVisible, std::string("a\x7f")},
  };
  for (const auto& c : refusedText) {
    SCOPED_TRACE(c.what);
    Bytes out;
    std::string err;
    EXPECT_FALSE(asn1::encode(text(c.type, c.text), U, out, err));
    EXPECT_NE(err.find("character not permitted"), std::string::npos) << err;
  }
  // A value outside its type's root is refused with the range the type has: both bounds, or a
  // lower bound only.
  const struct {
    const char* what;
    asn1::Value value;
    const char* error;
  } refusedValues[] = {
      {"-1 below a lower bound only", integer(kIntSemi, -1), "value -1 outside 0..MAX"},
      {"255 above 0..254", integer(kInt0to254, 255), "value 255 outside 0..254"},
      {"11 characters in at most 10", text(kPrintable, "ABCDEFGHIJK"), "size 11 characters outside 0..10"},
  };
  for (const auto& c : refusedValues) {
    SCOPED_TRACE(c.what);
    Bytes out;
    std::string err;
    EXPECT_FALSE(asn1::encode(c.value, U, out, err));
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }
  // Each refusal names what is wrong (a length of 0 is no integer and no bitmap at all, not a
  // longer form of one).
  const struct {
    const char* what;
    std::uint32_t type;
    Bytes encoded;
    const char* error;
  } refusedBytes[] = {
      {"an unconstrained integer of length 0", kIntFree, {0x00}, "integer length not supported"},
      {"a semi-constrained integer of length 0", kIntSemi, {0x00}, "integer length not supported"},
      {"a NumericString character code 11", kNumeric, {0x16}, "character not permitted"},  // 000 1011
      {"0x7F in a VisibleString", kVisible, {0x1F, 0xE0}, "character not permitted"},         // 0001 1111111
      // an extension index past 0xFFFF: 1 1 00000011 00000001 00000000 00000000
      {"an enumeration index of 2 + 0x10000", kTwoItems, {0xC0, 0xC0, 0x40, 0x00, 0x00}, "enumeration index out of range"},
      // an extension bit with a bitmap of length 0 (1 1 1 00000000)
      {"an empty extension bitmap", kWide, {0xE0, 0x00}, "bad extension bitmap length"},
      // the same index as an alternative, followed by an open field of one octet
      {"an alternative index of 1 + 0x10000", kOneOrMore, {0xC0, 0xC0, 0x40, 0x00, 0x00, 0x60, 0x00}, "alternative index out of range"},
  };
  for (const auto& c : refusedBytes) {
    SCOPED_TRACE(c.what);
    asn1::Value back;
    std::string err;
    EXPECT_FALSE(asn1::decode(rules(), c.type, U, c.encoded.data(), c.encoded.size(), back, err));
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    // The error text is the last call's: a decode that succeeds after it leaves none.
    const Bytes tilde{0x1F, 0xC0};
    EXPECT_TRUE(asn1::decode(rules(), kVisible, U, tilde.data(), tilde.size(), back, err)) << err;
    EXPECT_EQ(err, "");
  }
}

// A value has one encoding: what the decoder takes, the encoder gives back bit for bit, so a
// container relayed after a decode is the bytes its sender wrote. Forms the encoder never writes
// are refused; an extension bit over absent additions only is a form it writes again.
TEST_P(PerRules, WhatDecodesReencodesToItsOwnBits) {
  // 32K octets as two fragments of one 16K block each (11000001 ...), then the empty last part
  Bytes twoFragments;
  for (int f = 0; f < 2; ++f) {
    twoFragments.push_back(0xC1);
    twoFragments.insert(twoFragments.end(), 16384, 0xAB);
  }
  twoFragments.push_back(0x00);
  Bytes oneFragment = twoFragments;  // 11000010: one fragment of two blocks
  oneFragment.erase(oneFragment.begin() + 16385);
  oneFragment[0] = 0xC2;
  const struct {
    const char* what;
    std::uint32_t type;
    asn1::Variant variant;
    Bytes encoded;
    bool accepted;
  } cases[] = {
      // 1 0 0000000 0: the extension bit, `a`, a bitmap of one absent addition
      {"an extension bit over absent additions only", kWide, U, {0x80, 0x00}, true},
      // 1 01 00001 10101011 1: padding that is not zero
      {"aligned padding bits that are not zero", kEmptyOctets, A, {0xA1, 0xAB, 0x80}, false},
      {"a length of 1 in the two-octet form", kIntFree, U, {0x80, 0x01, 0x05}, false},
      {"a semi-constrained 5 in two octets", kIntSemi, U, {0x02, 0x00, 0x05}, false},
      {"an unconstrained 5 in two octets", kIntFree, U, {0x02, 0x00, 0x05}, false},
      // 1 1 00000001 00000000: extension index 0 as a long small number
      {"a small extension index in the long form", kTwoItems, U, {0xC0, 0x40, 0x00}, false},
      // 1 0 1 00000001 0: a bitmap of one addition with the long length
      {"a short bitmap length in the long form", kWide, U, {0xA0, 0x20}, false},
      // 1 00000001 00000101: 5, a root value of (0..7, ...), sent as an extension
      {"a root value sent as an extension", kIntExt, U, {0x80, 0x82, 0x80}, false},
      {"32K octets in one fragment", kBulk, U, oneFragment, true},
      {"32K octets in two fragments of one block", kBulk, U, twoFragments, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asn1::Value back;
    std::string err;
    const bool decoded = asn1::decode(rules(), c.type, c.variant, c.encoded.data(), c.encoded.size(), back, err);
    EXPECT_EQ(decoded, c.accepted) << err;
    if (!decoded || !c.accepted) continue;
    Bytes out;
    ASSERT_TRUE(asn1::encode(back, c.variant, out, err)) << err;
    EXPECT_EQ(asn1::toHex(out), asn1::toHex(c.encoded));
  }
  // A measurement report whose measResults set the extension bit over absent additions.
  Bytes report;
  ASSERT_TRUE(asn1::parseHex("0821000000000000000f", report));
  asn1::Value v;
  std::string err;
  ASSERT_TRUE(asn1::decodePdu(asn1::Pdu::UL_DCCH_Message, report.data(), report.size(), v, err)) << err;
  Bytes out;
  ASSERT_TRUE(asn1::encodePdu(asn1::Pdu::UL_DCCH_Message, v, out, err)) << err;
  EXPECT_EQ(asn1::toHex(out), asn1::toHex(report));
}

// A value decoded from an older sender's shorter bitmap (1 1 0000000 1, x1 TRUE) keeps that
// length until an addition beyond it is set: then the bitmap reaches the new one (0000010 101).
TEST_P(PerRules, AnAdditionBeyondAnOlderSendersBitmapWidensIt) {
  const Bytes older{0xC0, 0x40, 0x60, 0x00};
  asn1::Value v;
  std::string err;
  ASSERT_TRUE(asn1::decode(rules(), kWide, U, older.data(), older.size(), v, err)) << err;
  Bytes out;
  ASSERT_TRUE(asn1::encode(v, U, out, err)) << err;
  EXPECT_EQ(asn1::toHex(out), asn1::toHex(older));
  v["x3"].setBool(true);
  ASSERT_TRUE(asn1::encode(v, U, out, err)) << err;
  EXPECT_EQ(asn1::toHex(out), asn1::toHex(Bytes{0xC1, 0x50, 0x18, 0x00, 0x18, 0x00}));
}

// An unknown addition kept on a value of a type without extensions has nowhere to go: the encode
// is refused, not finished with the addition silently left out.
TEST_P(PerRules, AnAdditionOnATypeWithoutExtensionsIsRefused) {
  asn1::Value v = pair(true, 200);
  v.unknown.push_back({0, {0x80}});
  Bytes out;
  std::string err;
  EXPECT_FALSE(asn1::encode(v, U, out, err));
  EXPECT_NE(err.find("extension addition in a type without extensions"), std::string::npos) << err;
}

// The tree a decode builds is bounded by its input: two octets announcing 60,000 NULLs are
// refused as a list too long for them, by the plans as by the generic walk.
TEST_P(PerRules, AListLongerThanItsInputCanHoldIsRefused) {
  const Bytes sixtyThousand{0xEA, 0x60};
  asn1::Value back;
  std::string err;
  EXPECT_FALSE(asn1::decode(rules(), kNulls, U, sixtyThousand.data(), sixtyThousand.size(), back, err));
  EXPECT_NE(err.find("list too long"), std::string::npos) << err;
  // A short input still has room for a few thousand values that take no bits: 40 NULLs in two.
  const Bytes forty{0x00, 0x28};
  ASSERT_TRUE(asn1::decode(rules(), kNulls, U, forty.data(), forty.size(), back, err)) << err;
  EXPECT_EQ(back.size(), 40u);
}

// A message holds at most 16 values per octet plus 4096. A value whose plan hands it to the
// generic walk counts once all the same: an extension alternative (c), and in the aligned
// variant the list, whose 16-bit length the plans read in one go only unaligned.
TEST_P(PerRules, AValueThePlansHandToTheGenericWalkCountsOnceInTheBudget) {
  const struct {
    const char* what;
    asn1::Variant variant;
    Bytes head;         // the encoding up to l's count in 16 bits
    std::size_t nulls;  // the NULLs that fill the budget
  } cases[] = {
      // c: 1 0 000000 (extension alternative 0) 00000001 00000000 (an open field of one octet):
      // 5 octets hold 5 * 16 + 4096 = 4176 values; the sequence, c and the list take 3 of them
      {"c an extension alternative", U, {0x80, 0x01, 0x00}, 4173},
      // c: 0 (alternative a) 1 (TRUE), then the count aligned: 3 octets hold 4144 values; the
      // sequence, c, a and the list take 4 of them
      {"the list aligned", A, {0x40}, 4140},
  };
  for (const auto& c : cases) {
    for (const std::size_t n : {c.nulls, c.nulls + 1}) {
      SCOPED_TRACE(std::string(c.what) + ", NULLs: " + std::to_string(n));
      Bytes in = c.head;
      in.push_back(static_cast<std::uint8_t>(n >> 8));
      in.push_back(static_cast<std::uint8_t>(n));
      asn1::Value back;
      std::string err;
      const bool decoded = asn1::decode(rules(), kChoiceThenNulls, c.variant, in.data(), in.size(), back, err);
      if (n == c.nulls) {
        EXPECT_TRUE(decoded) << err;
        if (decoded) {
          EXPECT_EQ(back["l"].size(), n);
        }
      } else {
        EXPECT_FALSE(decoded);
        EXPECT_NE(err.find("ChoiceThenNulls.l: list too long"), std::string::npos) << err;
      }
    }
  }
}

// What goes in fragments of 16K is checked and read whole: a bad item in a list's first
// fragment fails the encode, and an extension addition of more than 16K octets (an open field in
// fragments) decodes back to itself.
TEST_P(PerRules, ValuesInFragmentsAreCheckedAndReadWhole) {
  asn1::Value ints(rules(), kInts);
  for (int i = 0; i < 16384; ++i) ints.append().setInt(i == 16383 ? 255 : 0);
  Bytes out;
  std::string err;
  EXPECT_FALSE(asn1::encode(ints, U, out, err));
  EXPECT_NE(err.find("value 255 outside 0..254"), std::string::npos) << err;

  for (const asn1::Variant variant : {U, A}) {
    SCOPED_TRACE(variant == U ? "unaligned" : "aligned");
    asn1::Value big(rules(), kBigAddition);
    big["a"].setBool(true);
    big["big"].setBytes(Bytes(20000, 0x5A));
    ASSERT_TRUE(asn1::encode(big, variant, out, err)) << err;
    EXPECT_GT(out.size(), 20000u);
    asn1::Value back;
    ASSERT_TRUE(asn1::decode(rules(), kBigAddition, variant, out.data(), out.size(), back, err)) << err;
    EXPECT_EQ(asn1::toJson(back), asn1::toJson(big));
  }
}

// A value nests at most 200 levels below its top, both ways: what the encoder writes at the
// deepest the decoder reads, and one level more is refused by each (a recursive type must not
// take the stack).
TEST_P(PerRules, BothWaysAValueNestsAtMost200LevelsBelowItsTop) {
  for (const int levels : {1, 201, 202}) {
    SCOPED_TRACE("levels: " + std::to_string(levels));
    // each level's presence bit of the next, the last one's 0
    Bytes bits((static_cast<std::size_t>(levels) + 7) / 8, 0);
    for (int i = 0; i + 1 < levels; ++i) bits[static_cast<std::size_t>(i) / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    Bytes out;
    std::string encodeErr, decodeErr;
    asn1::Value back;
    const bool encoded = asn1::encode(chain(levels), U, out, encodeErr);
    const bool decoded = asn1::decode(rules(), kChain, U, bits.data(), bits.size(), back, decodeErr);
    if (levels <= 201) {
      EXPECT_TRUE(encoded) << encodeErr;
      EXPECT_EQ(asn1::toHex(out), asn1::toHex(bits));
      EXPECT_TRUE(decoded) << decodeErr;
    } else {
      EXPECT_FALSE(encoded);
      EXPECT_NE(encodeErr.find("value nested too deeply"), std::string::npos) << encodeErr;
      EXPECT_FALSE(decoded);
      EXPECT_NE(decodeErr.find("nesting too deep"), std::string::npos) << decodeErr;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PlansAndGenericWalk, PerRules, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Plans" : "Generic"; });

}  // namespace
