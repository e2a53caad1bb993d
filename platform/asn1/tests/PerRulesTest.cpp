// The encoding rules the RRC and S1AP modules reach only in part, on a small module of our own,
// each limit at its edge and one past: constrained whole numbers of every width (ranges of 1, 2,
// 256, 257, 64K, 64K + 1, 2^32 and the whole 64 bits), semi-constrained and unconstrained integers
// at each octet count, every form of a length (127/128, 16383/16384, each fragment size, a SIZE
// bound of 64K), fixed, bounded and extensible sizes, integers, enumerations, choices and
// additions at the last root value and the first extension, each alphabet's edges and the
// character width of each variant, the bounds on nesting and on the values one message may hold;
// every row's encoding cut short and followed by more bits; the refusals each way, by text and
// place. Expected bytes worked out by hand from the packed encoding rules (the bits are in each
// row's comment); every row is encoded and decoded with the per-type plans and with the generic
// walk.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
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
  kVisible, kMany, kChoiceThenNulls, kIa5Free, kChain, kInts, kBigAddition,
  kIntOne, kIntTwo, kInt0to255, kInt0to256, kInt0to65535, kInt0to65536, kIntU32, kIntWhole, kIntSemiNeg,
  kBits16, kBits17, kBitsFree, kBitsExt, kBits64K, kOctets2, kOctets3, kOctetsTo64K, kOctets64K, kBools1to3,
  kBoolsExt, kEnumExt, kEnumRoot, kChoiceExt, kLead, kOid, kFixed3, kTail, kIntUpTo10, kOpen,
  kChoiceChain, kPrintableFree, kBools2, kUtf8, kListChain, kExtChoice, kAddChain, kWrap, kWrapOctets, kIe,
  kIeValue, kNullSeq, kNullSeqs, kChoice256, kLead256, kGroupSeq, kGroupInner,
  kListOrDeeper, kPairList1, kSemis1to3, kIeOptionalKey, kInt58, kInt63, kInt58s, kInt63s, kIa564K, kBitsAfterBool
};
constexpr std::uint16_t kWideAdditions = 64;
constexpr std::uint16_t kManyOptional = 60;  // more presence bits than one word of the preamble holds
// The first fields of the types after BigAddition.
constexpr std::uint32_t kEnumFields = 18 + kWideAdditions + kManyOptional;  // a, b, c, ..., d
constexpr std::uint32_t kChoiceFields = kEnumFields + 4;
constexpr std::uint32_t kLeadFields = kChoiceFields + 4;
constexpr std::uint32_t kTailFields = kLeadFields + 10;
constexpr std::uint32_t kChoiceChainFields = kTailFields + 4;
constexpr std::uint32_t kExtChoiceFields = kChoiceChainFields + 2;
constexpr std::uint32_t kAddChainFields = kExtChoiceFields + 2;
constexpr std::uint32_t kWrapFields = kAddChainFields + 1;
constexpr std::uint32_t kIeFields = kWrapFields + 1;
constexpr std::uint32_t kNullSeqFields = kIeFields + 2;
constexpr std::uint32_t kChoice256Fields = kNullSeqFields + 1;
constexpr std::uint32_t kLead256Fields = kChoice256Fields + 256;
constexpr std::uint32_t kGroupSeqFields = kLead256Fields + 2;
constexpr std::uint32_t kGroupInnerFields = kGroupSeqFields + 2;
constexpr std::uint32_t kListOrDeeperFields = kGroupInnerFields + 1;
constexpr std::uint32_t kIeOptionalKeyFields = kListOrDeeperFields + 2;
constexpr std::uint32_t kBitsAfterBoolFields = kIeOptionalKeyFields + 2;
constexpr std::int64_t kInt64Min = INT64_MIN;
constexpr std::int64_t kInt64Max = INT64_MAX;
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
    // INTEGER at each width of a constrained whole number: a range of 1, 2, 256, 257, 64K, 64K + 1,
    // 2^32 and the whole 64 bits; a lower bound below 0 only
    {"IntOne", Kind::Integer, kSized, 5, 5, 0, 0, 0, kNoType, nullptr},
    {"IntTwo", Kind::Integer, kSized, -1, 0, 0, 0, 0, kNoType, nullptr},
    {"Int0-255", Kind::Integer, kSized, 0, 255, 0, 0, 0, kNoType, nullptr},
    {"Int0-256", Kind::Integer, kSized, 0, 256, 0, 0, 0, kNoType, nullptr},
    {"Int0-65535", Kind::Integer, kSized, 0, 65535, 0, 0, 0, kNoType, nullptr},
    {"Int0-65536", Kind::Integer, kSized, 0, 65536, 0, 0, 0, kNoType, nullptr},
    {"IntU32", Kind::Integer, kSized, 0, 4294967295LL, 0, 0, 0, kNoType, nullptr},
    {"IntWhole", Kind::Integer, kSized, kInt64Min, kInt64Max, 0, 0, 0, kNoType, nullptr},
    {"IntSemiNeg", Kind::Integer, kHasLb, -10, 0, 0, 0, 0, kNoType, nullptr},  // (-10..MAX)
    {"Bits16", Kind::BitString, kSized, 16, 16, 0, 0, 0, kNoType, nullptr},
    {"Bits17", Kind::BitString, kSized, 17, 17, 0, 0, 0, kNoType, nullptr},
    {"BitsFree", Kind::BitString, 0, 0, 0, 0, 0, 0, kNoType, nullptr},
    {"BitsExt", Kind::BitString, kSized | asn1::kExtensible, 1, 4, 0, 0, 0, kNoType, nullptr},  // SIZE (1..4, ...)
    {"Bits64K", Kind::BitString, kSized, 65536, 65536, 0, 0, 0, kNoType, nullptr},
    {"Octets2", Kind::OctetString, kSized, 2, 2, 0, 0, 0, kNoType, nullptr},
    {"Octets3", Kind::OctetString, kSized, 3, 3, 0, 0, 0, kNoType, nullptr},
    {"OctetsTo64K", Kind::OctetString, kSized, 0, 65536, 0, 0, 0, kNoType, nullptr},
    {"Octets64K", Kind::OctetString, kSized, 65536, 65536, 0, 0, 0, kNoType, nullptr},
    {"Bools1-3", Kind::SequenceOf, kSized, 1, 3, 0, 0, 0, kBool, nullptr},
    {"BoolsExt", Kind::SequenceOf, kSized | asn1::kExtensible, 1, 2, 0, 0, 0, kBool, nullptr},  // SIZE (1..2, ...)
    {"EnumExt", Kind::Enumerated, asn1::kExtensible, 0, 0, kEnumFields, 3, 4, kNoType, nullptr},  // {a, b, c, ..., d}
    {"EnumRoot", Kind::Enumerated, 0, 0, 0, kEnumFields, 3, 3, kNoType, nullptr},                 // {a, b, c}
    // CHOICE { a BOOLEAN, b INTEGER (0..254), c NULL, ..., d BOOLEAN }
    {"ChoiceExt", Kind::Choice, asn1::kExtensible, 0, 0, kChoiceFields, 3, 4, kNoType, nullptr},
    // SEQUENCE { a BOOLEAN, i INTEGER (0..255) OPTIONAL, j (0..256), k (0..65535), l (0..65536),
    // m (0..2^32-1), b16 BIT STRING (SIZE (16)), b17 (SIZE (17)), o2 OCTET STRING (SIZE (2)),
    // o3 (SIZE (3)), all OPTIONAL }: each optional one after ten bits (nine presence bits and a)
    {"Lead", Kind::Sequence, 0, 0, 0, kLeadFields, 10, 10, kNoType, nullptr},
    {"Oid", Kind::ObjectId, 0, 0, 0, 0, 0, 0, kNoType, nullptr},
    {"Fixed3", Kind::CharString, kSized, 3, 3, 0, 0, 0, kNoType, "PrintableString"},
    // SEQUENCE { a BOOLEAN, o OCTET STRING, b BIT STRING, s PrintableString (SIZE (3)) }: each
    // away from an octet boundary when unaligned
    {"Tail", Kind::Sequence, 0, 0, 0, kTailFields, 4, 4, kNoType, nullptr},
    {"IntUpTo10", Kind::Integer, kHasUb, 0, 10, 0, 0, 0, kNoType, nullptr},  // (MIN..10)
    {"Open", Kind::OpenType, 0, 0, 0, 0, 0, 0, kNoType, nullptr},  // an open type without a table
    // ChoiceChain ::= CHOICE { end NULL, next ChoiceChain }
    {"ChoiceChain", Kind::Choice, 0, 0, 0, kChoiceChainFields, 2, 2, kNoType, nullptr},
    {"PrintableFree", Kind::CharString, 0, 0, 0, 0, 0, 0, kNoType, "PrintableString"},  // no SIZE
    {"Bools2", Kind::SequenceOf, kSized, 2, 2, 0, 0, 0, kBool, nullptr},  // SEQUENCE (SIZE (2)) OF BOOLEAN
    {"Utf8", Kind::CharString, kSized, 0, 2, 0, 0, 0, kNoType, "UTF8String"},  // SIZE (0..2), in octets
    // recursive types nesting through each way a value holds another:
    // ListChain ::= SEQUENCE (SIZE (0..1)) OF ListChain
    {"ListChain", Kind::SequenceOf, kSized, 0, 1, 0, 0, 0, kListChain, nullptr},
    // ExtChoice ::= CHOICE { end NULL, ..., next ExtChoice }
    {"ExtChoice", Kind::Choice, asn1::kExtensible, 0, 0, kExtChoiceFields, 1, 2, kNoType, nullptr},
    // AddChain ::= SEQUENCE { ..., next AddChain }
    {"AddChain", Kind::Sequence, asn1::kExtensible, 0, 0, kAddChainFields, 0, 1, kNoType, nullptr},
    // Wrap ::= SEQUENCE { c OCTET STRING (CONTAINING Wrap) OPTIONAL }
    {"Wrap", Kind::Sequence, 0, 0, 0, kWrapFields, 1, 1, kNoType, nullptr},
    {"WrapOctets", Kind::OctetString, 0, 0, 0, 0, 0, 0, kWrap, nullptr},
    // Ie ::= SEQUENCE { id INTEGER (0..255), value OPEN TYPE } whose value is an Ie when id is 1
    {"Ie", Kind::Sequence, 0, 0, 0, kIeFields, 2, 2, kNoType, nullptr},
    {"IeValue", Kind::OpenType, 0, 0, 0, 0, 0, 1, kNoType, "id"},
    // SEQUENCE (SIZE (0..65535)) OF SEQUENCE { n NULL }: items of no bits, each two values
    {"NullSeq", Kind::Sequence, 0, 0, 0, kNullSeqFields, 1, 1, kNoType, nullptr},
    {"NullSeqs", Kind::SequenceOf, kSized, 0, 65535, 0, 0, 0, kNullSeq, nullptr},
    // CHOICE { c0 NULL, ..., c255 NULL } (no extension marker), and SEQUENCE { a BOOLEAN, c it }
    {"Choice256", Kind::Choice, 0, 0, 0, kChoice256Fields, 256, 256, kNoType, nullptr},
    {"Lead256", Kind::Sequence, 0, 0, 0, kLead256Fields, 2, 2, kNoType, nullptr},
    // SEQUENCE { a BOOLEAN, ..., [[ g1 INTEGER (0..254) ]] }
    {"GroupSeq", Kind::Sequence, asn1::kExtensible, 0, 0, kGroupSeqFields, 1, 2, kNoType, nullptr},
    {"", Kind::Sequence, 0, 0, 0, kGroupInnerFields, 1, 1, kNoType, nullptr},
    // ListOrDeeper ::= CHOICE { deeper ListOrDeeper, pairs SEQUENCE (SIZE (1)) OF Pair }
    {"ListOrDeeper", Kind::Choice, 0, 0, 0, kListOrDeeperFields, 2, 2, kNoType, nullptr},
    {"PairList1", Kind::SequenceOf, kSized, 1, 1, 0, 0, 0, kPair, nullptr},
    // SEQUENCE (SIZE (1..3)) OF INTEGER (0..MAX): its items start two bits into an octet
    {"Semis1-3", Kind::SequenceOf, kSized, 1, 3, 0, 0, 0, kIntSemi, nullptr},
    // IeOptionalKey ::= SEQUENCE { id INTEGER (0..255) OPTIONAL, value OPEN TYPE } selected by id as in Ie
    {"IeOptionalKey", Kind::Sequence, 0, 0, 0, kIeOptionalKeyFields, 2, 2, kNoType, nullptr},
    // INTEGER (0..2^58-1) and (0..2^63-1), and SEQUENCE (SIZE (1..8)) OF each: unaligned, items of
    // 58 and 63 bits at every offset into an octet
    {"Int58", Kind::Integer, kSized, 0, (std::int64_t{1} << 58) - 1, 0, 0, 0, kNoType, nullptr},
    {"Int63", Kind::Integer, kSized, 0, kInt64Max, 0, 0, 0, kNoType, nullptr},
    {"Int58s", Kind::SequenceOf, kSized, 1, 8, 0, 0, 0, kInt58, nullptr},
    {"Int63s", Kind::SequenceOf, kSized, 1, 8, 0, 0, 0, kInt63, nullptr},
    {"IA5-64K", Kind::CharString, kSized, 65536, 65536, 0, 0, 0, kNoType, "IA5String"},  // SIZE (65536)
    // SEQUENCE { a BOOLEAN, b BIT STRING }: unaligned, b's bits start one bit into an octet
    {"BitsAfterBool", Kind::Sequence, 0, 0, 0, kBitsAfterBoolFields, 2, 2, kNoType, nullptr},
};
const asn1::OpenEntry kEntries[] = {{1, kIe}};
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
    for (const char* item : {"a", "b", "c", "d"}) f.push_back({item, kNoType, 0, nullptr});  // EnumExt, EnumRoot
    f.push_back({"a", kBool, 0, nullptr});  // ChoiceExt
    f.push_back({"b", kInt0to254, 0, nullptr});
    f.push_back({"c", kNull, 0, nullptr});
    f.push_back({"d", kBool, 0, nullptr});
    const std::pair<const char*, std::uint32_t> lead[] = {{"i", kInt0to255}, {"j", kInt0to256}, {"k", kInt0to65535},
                                                          {"l", kInt0to65536}, {"m", kIntU32}, {"b16", kBits16},
                                                          {"b17", kBits17}, {"o2", kOctets2}, {"o3", kOctets3}};
    f.push_back({"a", kBool, 0, nullptr});
    for (const auto& c : lead) f.push_back({c.first, c.second, asn1::kOptional, nullptr});
    f.push_back({"a", kBool, 0, nullptr});  // Tail
    f.push_back({"o", kBulk, 0, nullptr});
    f.push_back({"b", kBitsFree, 0, nullptr});
    f.push_back({"s", kFixed3, 0, nullptr});
    f.push_back({"end", kNull, 0, nullptr});  // ChoiceChain
    f.push_back({"next", kChoiceChain, 0, nullptr});
    f.push_back({"end", kNull, 0, nullptr});  // ExtChoice
    f.push_back({"next", kExtChoice, 0, nullptr});
    f.push_back({"next", kAddChain, asn1::kOptional, nullptr});  // AddChain
    f.push_back({"c", kWrapOctets, asn1::kOptional, nullptr});  // Wrap
    f.push_back({"id", kInt0to255, 0, nullptr});  // Ie
    f.push_back({"value", kIeValue, 0, nullptr});
    f.push_back({"n", kNull, 0, nullptr});  // NullSeq
    static std::vector<std::string> alternatives;
    for (int i = 0; i < 256; ++i) alternatives.push_back("c" + std::to_string(i));
    for (const std::string& n : alternatives) f.push_back({n.c_str(), kNull, 0, nullptr});  // Choice256
    f.push_back({"a", kBool, 0, nullptr});  // Lead256
    f.push_back({"c", kChoice256, 0, nullptr});
    f.push_back({"a", kBool, 0, nullptr});  // GroupSeq
    f.push_back({"", kGroupInner, asn1::kOptional | asn1::kGroup, nullptr});
    f.push_back({"g1", kInt0to254, 0, nullptr});  // its group
    f.push_back({"deeper", kListOrDeeper, 0, nullptr});  // ListOrDeeper
    f.push_back({"pairs", kPairList1, 0, nullptr});
    f.push_back({"id", kInt0to255, asn1::kOptional, nullptr});  // IeOptionalKey
    f.push_back({"value", kIeValue, 0, nullptr});
    f.push_back({"a", kBool, 0, nullptr});  // BitsAfterBool
    f.push_back({"b", kBitsFree, 0, nullptr});
    return f;
  }();
  return all;
}
// Sorted by name: a module's names are looked up by binary search.
const asn1::NamedType kNamed[] = {
    {"AddChain", kAddChain}, {"BigAddition", kBigAddition}, {"Bits16", kBits16}, {"Bits17", kBits17}, {"Bits64K", kBits64K},
    {"BitsAfterBool", kBitsAfterBool}, {"BitsExt", kBitsExt}, {"BitsFree", kBitsFree}, {"Bool", kBool}, {"Bools1-3", kBools1to3}, {"Bools2", kBools2}, {"BoolsExt", kBoolsExt},
    {"Bulk", kBulk}, {"Chain", kChain}, {"Choice256", kChoice256}, {"ChoiceChain", kChoiceChain}, {"ChoiceExt", kChoiceExt}, {"ChoiceThenNulls", kChoiceThenNulls},
    {"EmptyOctets", kEmptyOctets}, {"EnumExt", kEnumExt}, {"EnumRoot", kEnumRoot}, {"ExtChoice", kExtChoice}, {"Fixed2", kFixed2},
    {"Fixed3", kFixed3}, {"FixedPair", kFixedPair}, {"GroupSeq", kGroupSeq}, {"IA5", kIa5}, {"IA5-64K", kIa564K}, {"IA5Free", kIa5Free}, {"Ie", kIe}, {"IeOptionalKey", kIeOptionalKey}, {"IeValue", kIeValue}, {"Int0-254", kInt0to254},
    {"Int0-255", kInt0to255}, {"Int0-256", kInt0to256}, {"Int0-65535", kInt0to65535}, {"Int0-65536", kInt0to65536}, {"Int58", kInt58}, {"Int58s", kInt58s}, {"Int63", kInt63}, {"Int63s", kInt63s},
    {"IntExt", kIntExt}, {"IntFree", kIntFree}, {"IntOne", kIntOne}, {"IntSemi", kIntSemi}, {"IntSemiNeg", kIntSemiNeg},
    {"IntTwo", kIntTwo}, {"IntU32", kIntU32}, {"IntUpTo10", kIntUpTo10}, {"IntWhole", kIntWhole}, {"Ints", kInts}, {"Lead", kLead}, {"Lead256", kLead256}, {"ListChain", kListChain}, {"ListOrDeeper", kListOrDeeper}, {"Many", kMany},
    {"Null", kNull}, {"NullSeq", kNullSeq}, {"NullSeqs", kNullSeqs}, {"Nulls", kNulls}, {"Numeric", kNumeric}, {"Octets0-3", kOctets}, {"Octets2", kOctets2},
    {"Octets3", kOctets3}, {"Octets64K", kOctets64K}, {"OctetsTo64K", kOctetsTo64K}, {"Oid", kOid},
    {"OneOrMore", kOneOrMore}, {"Open", kOpen}, {"Pair", kPair}, {"PairList1", kPairList1}, {"Printable", kPrintable}, {"Printable2", kPrintable2}, {"PrintableFree", kPrintableFree},
    {"Semis1-3", kSemis1to3}, {"ShortString", kShortString}, {"Tail", kTail}, {"TwoItems", kTwoItems}, {"Utf8", kUtf8}, {"Visible", kVisible}, {"Wide", kWide}, {"Wrap", kWrap}, {"WrapOctets", kWrapOctets},
};
const asn1::Module& rules() {
  static const asn1::Module m{"PerRules", kTypes, sizeof kTypes / sizeof kTypes[0], fields().data(), kEntries,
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
asn1::Value emptyOctets(const Bytes& o) {
  asn1::Value x(rules(), kEmptyOctets);
  x["a"].setBool(true);
  x["o"].setBytes(o);
  x["b"].setBool(true);
  return x;
}

// Lead with `a` TRUE and the one optional component `name` set by `set`.
asn1::Value lead(const char* name, const std::function<void(asn1::Value&)>& set) {
  asn1::Value x(rules(), kLead);
  set(x[name]);
  x["a"].setBool(true);
  return x;
}
asn1::Value bits(std::uint32_t type, std::uint64_t value, std::uint32_t n) {
  asn1::Value x(rules(), type);
  x.setBits(value, n);
  return x;
}
asn1::Value bools(std::uint32_t type, const std::vector<bool>& items) {
  asn1::Value x(rules(), type);
  for (const bool b : items) x.append().setBool(b);
  return x;
}
asn1::Value semis(const std::vector<std::int64_t>& items) {
  asn1::Value x(rules(), kSemis1to3);
  for (const std::int64_t v : items) x.append().setInt(v);
  return x;
}
// Tail: a TRUE, o the octets 1 to 20, b 13 bits, s "ABC".
asn1::Value tail() {
  asn1::Value x(rules(), kTail);
  x["a"].setBool(true);
  Bytes o;
  for (std::uint8_t i = 1; i <= 20; ++i) o.push_back(i);
  x["o"].setBytes(o);
  x["b"].setBits(0x1ABC, 13);
  x["s"].setText("ABC");
  return x;
}
asn1::Value enumIndex(std::uint32_t type, std::uint32_t index) {
  asn1::Value x(rules(), type);
  x.setEnumIndex(index);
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
      // An integer of eight octets (a read of 57 to 64 bits) two bits into an octet, and the item
      // after it read from the next bit: 01 | 00001000 01 00 .. 05 | 00000001 00000111
      {"semi-constrained 2^56 + 5 off the octet, then 7", U, [] { return semis({(std::int64_t{1} << 56) + 5, 7}); },
       {0x42, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40, 0x41, 0xC0}},
      {"semi-constrained 2^63 - 1 off the octet, then 66 and 1", U,
       [] { return semis({kInt64Max, 0x42, 1}); },
       {0x82, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0x50, 0x80, 0x40, 0x40}},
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
      // aligned, the open field's length is aligned after the bitmap: 1 1 0111111, 63 zeros and a
      // one, pad, 00000001 10000000
      {"64 additions, the last present, aligned", A, [] { return wide({"x64"}); },
       {0xDF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x80}},
      // a bitmap of 65 additions takes the long length: 1 1 1 01000001, 64 zeros and a one, then
      // the unknown 65th as an open field of one octet (00000001 10101011)
      {"65 additions, the last one unknown", U,
       [] {
         asn1::Value x = wide({});
         x.unknown.push_back({64, {0xAB}});
         return x;
       },
       {0xE8, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x1A, 0xB0}},
      // constrained whole numbers: a range of 1 takes no bits (the encoding is one zero octet), a
      // range of 2 one bit from the lower bound
      {"INTEGER (5..5)", U, [] { return integer(kIntOne, 5); }, {0x00}},
      {"INTEGER (5..5) aligned", A, [] { return integer(kIntOne, 5); }, {0x00}},
      {"INTEGER (-1..0) at -1", U, [] { return integer(kIntTwo, -1); }, {0x00}},
      {"INTEGER (-1..0) at 0", U, [] { return integer(kIntTwo, 0); }, {0x80}},
      // after ten bits (the nine presence bits and a, 1): range 256 aligned is an octet, unaligned 8
      // bits: 100000000 1 pad 11111111 / 100000000 1 11111111
      {"INTEGER (0..255) at 255 aligned", A, [] { return lead("i", [](asn1::Value& x) { x.setInt(255); }); },
       {0x80, 0x40, 0xFF}},
      {"INTEGER (0..255) at 255 unaligned", U, [] { return lead("i", [](asn1::Value& x) { x.setInt(255); }); },
       {0x80, 0x7F, 0xC0}},
      // range 257: two octets aligned, 9 bits unaligned
      {"INTEGER (0..256) at 256 aligned", A, [] { return lead("j", [](asn1::Value& x) { x.setInt(256); }); },
       {0x40, 0x40, 0x01, 0x00}},
      {"INTEGER (0..256) at 0 aligned", A, [] { return lead("j", [](asn1::Value& x) { x.setInt(0); }); },
       {0x40, 0x40, 0x00, 0x00}},
      {"INTEGER (0..256) at 256 unaligned", U, [] { return lead("j", [](asn1::Value& x) { x.setInt(256); }); },
       {0x40, 0x60, 0x00}},
      // range 64K: two octets aligned, 16 bits unaligned
      {"INTEGER (0..65535) at 65535 aligned", A, [] { return lead("k", [](asn1::Value& x) { x.setInt(65535); }); },
       {0x20, 0x40, 0xFF, 0xFF}},
      {"INTEGER (0..65535) at 65535 unaligned", U, [] { return lead("k", [](asn1::Value& x) { x.setInt(65535); }); },
       {0x20, 0x7F, 0xFF, 0xC0}},
      // range 64K + 1 aligned: the octet count - 1 in 2 bits (up to 3 octets), then the octets
      {"INTEGER (0..65536) at 65536 aligned", A, [] { return lead("l", [](asn1::Value& x) { x.setInt(65536); }); },
       {0x10, 0x60, 0x01, 0x00, 0x00}},
      {"INTEGER (0..65536) at 256 aligned", A, [] { return lead("l", [](asn1::Value& x) { x.setInt(256); }); },
       {0x10, 0x50, 0x01, 0x00}},
      {"INTEGER (0..65536) at 0 aligned", A, [] { return lead("l", [](asn1::Value& x) { x.setInt(0); }); },
       {0x10, 0x40, 0x00}},
      {"INTEGER (0..65536) at 65536 unaligned", U, [] { return lead("l", [](asn1::Value& x) { x.setInt(65536); }); },
       {0x10, 0x60, 0x00, 0x00}},
      // range 2^32 aligned: the octet count - 1 in 2 bits (up to 4 octets)
      {"INTEGER (0..2^32-1) at its top aligned", A,
       [] { return lead("m", [](asn1::Value& x) { x.setInt(4294967295LL); }); }, {0x08, 0x70, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"INTEGER (0..2^32-1) at 2^24 aligned", A, [] { return lead("m", [](asn1::Value& x) { x.setInt(1 << 24); }); },
       {0x08, 0x70, 0x01, 0x00, 0x00, 0x00}},
      {"INTEGER (0..2^32-1) at 2^24 - 1 aligned", A,
       [] { return lead("m", [](asn1::Value& x) { x.setInt((1 << 24) - 1); }); }, {0x08, 0x60, 0xFF, 0xFF, 0xFF}},
      {"INTEGER (0..2^32-1) at its top unaligned", U,
       [] { return lead("m", [](asn1::Value& x) { x.setInt(4294967295LL); }); }, {0x08, 0x7F, 0xFF, 0xFF, 0xFF, 0xC0}},
      // the whole 64 bits: 64 bits of the offset from the lower bound unaligned; aligned the octet
      // count - 1 in 3 bits, then the octets
      {"the whole 64-bit range at 0", U, [] { return integer(kIntWhole, 0); }, {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"the whole 64-bit range at -1", U, [] { return integer(kIntWhole, -1); },
       {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"the whole 64-bit range at 0 aligned", A, [] { return integer(kIntWhole, 0); }, {0xE0, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"the whole 64-bit range at its bottom aligned", A, [] { return integer(kIntWhole, kInt64Min); }, {0x00, 0x00}},
      {"the whole 64-bit range at its top aligned", A, [] { return integer(kIntWhole, kInt64Max); },
       {0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      // a lower bound below 0 only: the offset from it
      {"(-10..MAX) at -10", U, [] { return integer(kIntSemiNeg, -10); }, {0x01, 0x00}},
      {"(-10..MAX) at 245, one octet", U, [] { return integer(kIntSemiNeg, 245); }, {0x01, 0xFF}},
      {"(-10..MAX) at 246, two octets", U, [] { return integer(kIntSemiNeg, 246); }, {0x02, 0x01, 0x00}},
      {"semi-constrained 2^56 - 1 in seven octets", U, [] { return integer(kIntSemi, (std::int64_t{1} << 56) - 1); },
       {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"unconstrained 2^55 - 1 in seven octets", U, [] { return integer(kIntFree, (std::int64_t{1} << 55) - 1); },
       {0x07, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"unconstrained 2^55 in eight octets", U, [] { return integer(kIntFree, std::int64_t{1} << 55); },
       {0x08, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"unconstrained -2^55 in seven octets", U, [] { return integer(kIntFree, -(std::int64_t{1} << 55)); },
       {0x07, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"unconstrained -2^55 - 1 in eight octets", U, [] { return integer(kIntFree, -(std::int64_t{1} << 55) - 1); },
       {0x08, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"unconstrained 64-bit top", A, [] { return integer(kIntFree, kInt64Max); },
       {0x08, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"unconstrained 64-bit bottom", U, [] { return integer(kIntFree, kInt64Min); },
       {0x08, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      // (0..7, ...): 7 in the root (0 111); 8 and -1 beyond it, a free number after the bit
      {"(0..7, ...) at 7", U, [] { return integer(kIntExt, 7); }, {0x70}},
      {"(0..7, ...) at 8", U, [] { return integer(kIntExt, 8); }, {0x80, 0x84, 0x00}},
      {"(0..7, ...) at -1", U, [] { return integer(kIntExt, -1); }, {0x80, 0xFF, 0x80}},
      {"(0..7, ...) at 8 aligned", A, [] { return integer(kIntExt, 8); }, {0x80, 0x01, 0x08}},
      {"(0..7, ...) at 0 aligned", A, [] { return integer(kIntExt, 0); }, {0x00}},
      // a fixed size of at most 16 bits stays where it is aligned, one of 17 is aligned: after ten
      // bits 1010101111001101 / pad 1010101111001101 1
      {"BIT STRING (SIZE (16)) aligned", A, [] { return lead("b16", [](asn1::Value& x) { x.setBits(0xABCD, 16); }); },
       {0x04, 0x6A, 0xF3, 0x40}},
      {"BIT STRING (SIZE (17)) aligned", A,
       [] { return lead("b17", [](asn1::Value& x) { x.setBits(0x1579B, 17); }); }, {0x02, 0x40, 0xAB, 0xCD, 0x80}},
      {"BIT STRING (SIZE (17)) unaligned", U,
       [] { return lead("b17", [](asn1::Value& x) { x.setBits(0x1579B, 17); }); }, {0x02, 0x6A, 0xF3, 0x60}},
      // so does a fixed size of 2 octets; 3 are aligned
      {"OCTET STRING (SIZE (2)) aligned", A, [] { return lead("o2", [](asn1::Value& x) { x.setBytes({0xAB, 0xCD}); }); },
       {0x01, 0x6A, 0xF3, 0x40}},
      {"OCTET STRING (SIZE (3)) aligned", A,
       [] { return lead("o3", [](asn1::Value& x) { x.setBytes({0xAB, 0xCD, 0xEF}); }); }, {0x00, 0xC0, 0xAB, 0xCD, 0xEF}},
      {"OCTET STRING (SIZE (3)) unaligned", U,
       [] { return lead("o3", [](asn1::Value& x) { x.setBytes({0xAB, 0xCD, 0xEF}); }); }, {0x00, 0xEA, 0xF3, 0x7B, 0xC0}},
      // a bit string without SIZE: a length octet, then the bits (00001101 1101010111100)
      {"BIT STRING of 13 bits", U, [] { return bits(kBitsFree, 0x1ABC, 13); }, {0x0D, 0xD5, 0xE0}},
      {"empty BIT STRING", A, [] { return bits(kBitsFree, 0, 0); }, {0x00}},
      // SIZE (1..4, ...): 1 and 4 bits in the root (0 00 1, 0 11 1010), 0 and 5 beyond it with a
      // free length (1 00000000, 1 00000101 10101)
      {"BIT STRING (SIZE (1..4, ...)) of 1", U, [] { return bits(kBitsExt, 1, 1); }, {0x10}},
      {"BIT STRING (SIZE (1..4, ...)) of 4", U, [] { return bits(kBitsExt, 0xA, 4); }, {0x74}},
      {"BIT STRING (SIZE (1..4, ...)) of 5", U, [] { return bits(kBitsExt, 0x15, 5); }, {0x82, 0xD4}},
      {"BIT STRING (SIZE (1..4, ...)) of 0", U, [] { return bits(kBitsExt, 0, 0); }, {0x80, 0x00}},
      // SIZE (1..3) OF BOOLEAN: the count - 1 in 2 bits (00 1, 10 101)
      {"a list at its lower bound", U, [] { return bools(kBools1to3, {true}); }, {0x20}},
      {"a list at its upper bound", U, [] { return bools(kBools1to3, {true, false, true}); }, {0xA8}},
      // a fixed count takes no length: 10
      {"a list of a fixed count", U, [] { return bools(kBools2, {true, false}); }, {0x80}},
      // SIZE (1..2, ...): 2 items in the root (0 1 11), 3 and 0 beyond it (1 00000011 111, 1 00000000)
      {"an extensible list at its upper bound", U, [] { return bools(kBoolsExt, {true, true}); }, {0x70}},
      {"an extensible list one past its upper bound", U, [] { return bools(kBoolsExt, {true, true, true}); },
       {0x81, 0xF0}},
      {"an extensible list one below its lower bound", U, [] { return bools(kBoolsExt, {}); }, {0x80, 0x00}},
      // {a, b, c, ..., d}: the last root item (0 10), the first extension (1 0 000000) and the next
      // one, unknown here (1 0 000001); {a, b, c}: the last item in 2 bits
      {"the last root item of an extensible enumeration", U, [] { return enumIndex(kEnumExt, 2); }, {0x40}},
      {"the first extension item", U, [] { return enumIndex(kEnumExt, 3); }, {0x80}},
      {"an extension item after the known ones", U, [] { return enumIndex(kEnumExt, 4); }, {0x81}},
      {"the last item of a closed enumeration", U, [] { return enumIndex(kEnumRoot, 2); }, {0x80}},
      // CHOICE { a, b (0..254), c NULL, ..., d BOOLEAN }: 0 10; 0 01 11111110; the first extension
      // alternative as an open field (1 0 000000 00000001 10000000); one unknown here (1 0 000001)
      {"the last root alternative", U,
       [] {
         asn1::Value x(rules(), kChoiceExt);
         x["c"].setNull();
         return x;
       },
       {0x40}},
      {"a root alternative's value at its top", U,
       [] {
         asn1::Value x(rules(), kChoiceExt);
         x["b"].setInt(254);
         return x;
       },
       {0x3F, 0xC0}},
      {"the first extension alternative", U,
       [] {
         asn1::Value x(rules(), kChoiceExt);
         x["d"].setBool(true);
         return x;
       },
       {0x80, 0x01, 0x80}},
      {"the first extension alternative aligned", A,
       [] {
         asn1::Value x(rules(), kChoiceExt);
         x["d"].setBool(true);
         return x;
       },
       {0x80, 0x01, 0x80}},
      {"an extension alternative after the known ones", U,
       [] {
         asn1::Value x(rules(), kChoiceExt);
         x.num = 4;
         x.data = {0x12};
         return x;
       },
       {0x81, 0x01, 0x12}},
      // a UTF8String is octets: two of SIZE (0..2) are aligned after their length (10 pad C3 A9),
      // where two characters of 8 bits would not be
      {"UTF8String aligned", A, [] { return text(kUtf8, "\xc3\xa9"); }, {0x80, 0xC3, 0xA9}},
      // 256 root alternatives aligned are an octet on its own (1 pad 11001000), unaligned 8 bits
      {"a choice of 256 alternatives aligned", A,
       [] {
         asn1::Value x(rules(), kLead256);
         x["a"].setBool(true);
         x["c"]["c200"].setNull();
         return x;
       },
       {0x80, 0xC8}},
      {"a choice of 256 alternatives unaligned", U,
       [] {
         asn1::Value x(rules(), kLead256);
         x["a"].setBool(true);
         x["c"]["c200"].setNull();
         return x;
       },
       {0xE4, 0x00}},
      {"the last of 256 alternatives aligned", A,
       [] {
         asn1::Value x(rules(), kLead256);
         x["a"].setBool(true);
         x["c"]["c255"].setNull();
         return x;
       },
       {0x80, 0xFF}},
      // an OBJECT IDENTIFIER is its contents octets after a length
      {"OBJECT IDENTIFIER", A,
       [] {
         asn1::Value x(rules(), kOid);
         x.setBytes({0x2B, 0x06});
         return x;
       },
       {0x02, 0x2B, 0x06}},
      // an open type is its octets after a length
      {"open type", U,
       [] {
         asn1::Value x(rules(), kOpen);
         x.setBytes({0x12});
         return x;
       },
       {0x01, 0x12}},
      // NumericString (SIZE (1..8)) at both bounds: 000 0010, 111 and eight characters
      {"NumericString of one character", U, [] { return text(kNumeric, "1"); }, {0x04}},
      {"NumericString of eight characters", U, [] { return text(kNumeric, "90123456"); },
       {0xF4, 0x24, 0x68, 0xAC, 0xE0}},
      // aligned, the digits of more than 16 bits are aligned after the length: 010 pad 0010 0000 1010
      {"NumericString aligned", A, [] { return text(kNumeric, "1 9"); }, {0x40, 0x20, 0xA0}},
      // octets, bits and characters one bit after an octet boundary: 1, 00010100 and the octets 1 to
      // 20, 00001101 1101010111100, "ABC" in 7 bits each; aligned each length on an octet, and the
      // 24 bits of the fixed-size characters too
      {"octets, bits and characters off the octet boundary", U, [] { return tail(); },
       {0x8A, 0x00, 0x81, 0x01, 0x82, 0x02, 0x83, 0x03, 0x84, 0x04, 0x85, 0x05, 0x86, 0x06,
        0x87, 0x07, 0x88, 0x08, 0x89, 0x09, 0x8A, 0x06, 0xEA, 0xF2, 0x0C, 0x28, 0x60}},
      {"octets, bits and characters aligned", A, [] { return tail(); },
       {0x80, 0x14, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
        0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x0D, 0xD5, 0xE0, 0x41, 0x42, 0x43}},
      // IA5String (SIZE (0..10)) empty and full: 0000; 1010 and ten times 1000001
      {"empty IA5String", U, [] { return text(kIa5, ""); }, {0x00}},
      {"IA5String of ten characters", U, [] { return text(kIa5, "AAAAAAAAAA"); },
       {0xA8, 0x30, 0x60, 0xC1, 0x83, 0x06, 0x0C, 0x18, 0x30, 0x40}},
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

// Each row's encoding cut short at every octet is refused as input that ends early (or, where
// only the padding was cut, decodes to what re-encodes to the shorter bytes); an octet after it
// is kept as bits behind the value and sent again.
TEST_P(PerRules, EachRowCutShortFailsAndAnOctetBehindItIsKept) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.what);
    const std::uint32_t type = r.value().type;
    for (std::size_t n = 0; n < r.encoded.size(); ++n) {
      SCOPED_TRACE("cut to " + std::to_string(n));
      const Bytes cut(r.encoded.begin(), r.encoded.begin() + static_cast<std::ptrdiff_t>(n));
      asn1::Value back;
      std::string err;
      if (asn1::decode(rules(), type, r.variant, cut.data(), cut.size(), back, err)) {
        Bytes out;
        ASSERT_TRUE(asn1::encode(back, r.variant, out, err)) << err;
        EXPECT_EQ(asn1::toHex(out), asn1::toHex(cut));
      } else {
        EXPECT_NE(err.find(n == 0 ? "empty input" : "input ends early"), std::string::npos) << err;
        EXPECT_FALSE(back.valid());
      }
    }
    for (const std::uint8_t extra : {0x00, 0x5A}) {
      Bytes longer = r.encoded;
      longer.push_back(extra);
      asn1::Value back;
      std::string err;
      ASSERT_TRUE(asn1::decode(rules(), type, r.variant, longer.data(), longer.size(), back, err)) << err;
      EXPECT_GE(back.trailingBits, 8u);
      Bytes out;
      ASSERT_TRUE(asn1::encode(back, r.variant, out, err)) << err;
      EXPECT_EQ(asn1::toHex(out), asn1::toHex(longer));
    }
  }
}

// An encoding of pieces: each a length's octets, then that many octets of the contents.
struct Piece {
  Bytes length;
  std::size_t octets;
};
// The contents octets of a length row, the same for every row: i * 7 + 1, below 127 (the
// octets of a list of INTEGER (0..254) unaligned are its values, those of an IA5String aligned
// its characters).
std::uint8_t contentAt(std::size_t i) { return static_cast<std::uint8_t>((i * 7 + 1) % 127); }
Bytes contents(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = contentAt(i);
  return b;
}
Bytes pieces(const std::vector<Piece>& ps) {
  Bytes b;
  std::size_t at = 0;
  for (const Piece& p : ps) {
    b.insert(b.end(), p.length.begin(), p.length.end());
    for (std::size_t i = 0; i < p.octets; ++i) b.push_back(contentAt(at++));
  }
  return b;
}
// A value of `type` holding n contents octets (n * 8 bits, n list items).
asn1::Value filled(std::uint32_t type, std::size_t n) {
  asn1::Value x(rules(), type);
  const Bytes c = contents(n);
  if (x.kind() == Kind::BitString) {
    x.setBitsFromBytes(c.data(), static_cast<std::uint32_t>(n * 8));
  } else if (x.kind() == Kind::SequenceOf) {
    for (std::size_t i = 0; i < n; ++i) x.append().setInt(c[i]);
  } else if (x.kind() == Kind::CharString) {
    x.setText(std::string(c.begin(), c.end()));
  } else {
    x.setBytes(c);
  }
  return x;
}

// A copy of some bytes ending at the last readable byte: the page after it allows no access,
// so a read past the copy's end stops the test.
class AtMemoryEnd {
 public:
  explicit AtMemoryEnd(const Bytes& b) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    size_ = (b.size() + page - 1) / page * page + page;
    void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    base_ = static_cast<std::uint8_t*>(m);
    if (mprotect(base_ + size_ - page, page, PROT_NONE) != 0) return;
    data_ = base_ + size_ - page - b.size();
    if (!b.empty()) std::memcpy(data_, b.data(), b.size());
  }
  ~AtMemoryEnd() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  AtMemoryEnd(const AtMemoryEnd&) = delete;
  AtMemoryEnd& operator=(const AtMemoryEnd&) = delete;
  const std::uint8_t* data() const { return data_; }

 private:
  std::uint8_t* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Every form of a length: one octet up to 127, two up to 16383, then fragments of 16K, 32K, 48K
// or 64K and the rest; a SIZE bound of 64K is such a length too (a bound below it is a
// constrained whole number). The decoder gives back the contents, reading nothing past the
// input's last octet (the input is decoded where the next byte is unreadable; inputs of more
// than 512 octets are read in place), and input cut at the end of a piece or inside one ends
// early.
TEST_P(PerRules, EachFormOfALengthAndEachFragmentSize) {
  const struct {
    const char* what;
    std::uint32_t type;
    asn1::Variant variant;
    std::size_t octets;
    std::vector<Piece> encoded;
  } cases[] = {
      {"127 octets", kBulk, U, 127, {{{0x7F}, 127}}},
      {"128 octets", kBulk, U, 128, {{{0x80, 0x80}, 128}}},
      {"16383 octets", kBulk, U, 16383, {{{0xBF, 0xFF}, 16383}}},
      {"16384 octets", kBulk, U, 16384, {{{0xC1}, 16384}, {{0x00}, 0}}},
      {"16385 octets", kBulk, U, 16385, {{{0xC1}, 16384}, {{0x01}, 1}}},
      {"32768 octets", kBulk, U, 32768, {{{0xC2}, 32768}, {{0x00}, 0}}},
      {"49152 + 128 octets", kBulk, U, 49152 + 128, {{{0xC3}, 49152}, {{0x80, 0x80}, 128}}},
      {"65536 octets", kBulk, U, 65536, {{{0xC4}, 65536}, {{0x00}, 0}}},
      {"65536 + 16384 octets", kBulk, U, 65536 + 16384, {{{0xC4}, 65536}, {{0xC1}, 16384}, {{0x00}, 0}}},
      {"2 * 65536 + 16383 octets", kBulk, U, 2 * 65536 + 16383, {{{0xC4}, 65536}, {{0xC4}, 65536}, {{0xBF, 0xFF}, 16383}}},
      {"SIZE (0..65536) empty", kOctetsTo64K, U, 0, {{{0x00}, 0}}},
      {"SIZE (0..65536) of 300", kOctetsTo64K, U, 300, {{{0x81, 0x2C}, 300}}},
      {"SIZE (0..65536) at its bound", kOctetsTo64K, U, 65536, {{{0xC4}, 65536}, {{0x00}, 0}}},
      {"SIZE (65536) octets", kOctets64K, U, 65536, {{{0xC4}, 65536}, {{0x00}, 0}}},
      {"SIZE (65536) bits", kBits64K, U, 8192, {{{0xC4}, 8192}, {{0x00}, 0}}},
      // An unbounded BIT STRING counts bits: fragments of 16K bits (2048 octets) each, every
      // fragment after the first read from its own octets.
      {"16384 bits", kBitsFree, U, 2048, {{{0xC1}, 2048}, {{0x00}, 0}}},
      {"16384 + 8 bits", kBitsFree, U, 2049, {{{0xC1}, 2048}, {{0x08}, 1}}},
      {"65536 + 16384 + 16 bits", kBitsFree, U, 8192 + 2048 + 2, {{{0xC4}, 8192}, {{0xC1}, 2048}, {{0x10}, 2}}},
      {"2 * 65536 bits", kBitsFree, U, 2 * 8192, {{{0xC4}, 8192}, {{0xC4}, 8192}, {{0x00}, 0}}},
      {"a list of 127 items", kInts, U, 127, {{{0x7F}, 127}}},
      {"a list of 128 items", kInts, U, 128, {{{0x80, 0x80}, 128}}},
      {"a list of 16384 items", kInts, U, 16384, {{{0xC1}, 16384}, {{0x00}, 0}}},
      {"65536 + 1 octets aligned", kBulk, A, 65537, {{{0xC4}, 65536}, {{0x01}, 1}}},
      {"16384 characters aligned", kIa5Free, A, 16384, {{{0xC1}, 16384}, {{0x00}, 0}}},
      {"16383 characters aligned", kIa5Free, A, 16383, {{{0xBF, 0xFF}, 16383}}},
      // a fixed size of 64K or more is sent in fragments with their lengths all the same
      {"SIZE (65536) characters aligned", kIa564K, A, 65536, {{{0xC4}, 65536}, {{0x00}, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const asn1::Value v = filled(c.type, c.octets);
    const Bytes expected = pieces(c.encoded);
    Bytes out;
    std::string err;
    ASSERT_TRUE(asn1::encode(v, c.variant, out, err)) << err;
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    asn1::Value back;
    const AtMemoryEnd input(expected);
    ASSERT_NE(input.data(), nullptr);
    ASSERT_TRUE(asn1::decode(rules(), c.type, c.variant, input.data(), expected.size(), back, err)) << err;
    EXPECT_EQ(back.bitLength(), v.bitLength());
    EXPECT_EQ(back.size(), v.size());
    EXPECT_TRUE(back.bytes() == v.bytes());  // octets, bits and characters
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(back.at(i).asInt(), v.at(i).asInt()) << i;
    // cut before each piece's length (after the first), after it and one octet before its end
    std::size_t start = 0;
    for (const Piece& p : c.encoded) {
      std::vector<std::size_t> cuts;
      if (start > 0) cuts.push_back(start);
      if (p.octets > 0) {
        cuts.push_back(start + p.length.size());
        cuts.push_back(start + p.length.size() + p.octets - 1);
      }
      for (const std::size_t n : cuts) {
        SCOPED_TRACE("cut to " + std::to_string(n));
        EXPECT_FALSE(asn1::decode(rules(), c.type, c.variant, expected.data(), n, back, err));
        // a list longer than the values n octets may hold is refused as that first
        const bool tooMany = c.type == kInts && n * 16 + 4096 < c.octets;
        EXPECT_NE(err.find(tooMany ? "list too long" : "input ends early"), std::string::npos) << err;
      }
      start += p.length.size() + p.octets;
    }
  }
}

// Constrained whole numbers of 58 and 63 bits unaligned, eight in a list so that they start at
// every offset into an octet: each is written with exactly its bits (the count in 3 bits, the
// items one after another, as packed here bit by bit) and read back with exactly them.
TEST_P(PerRules, UnalignedIntegersOf58To63BitsTakeExactlyTheirBits) {
  for (const auto& [type, width] : {std::pair<std::uint32_t, unsigned>{kInt58s, 58}, {kInt63s, 63}}) {
    SCOPED_TRACE(width);
    asn1::Value list(rules(), type);
    std::vector<std::int64_t> items;
    for (unsigned k = 0; k < 8; ++k) {
      const std::uint64_t pattern = 0xA5C3'96F0'5A3C'690Full ^ (0x0123'4567'89AB'CDEFull << k);
      items.push_back(static_cast<std::int64_t>(k == 0 ? (std::uint64_t{1} << width) - 1 : pattern >> (64 - width)));
      list.append().setInt(items.back());
    }
    Bytes expected;
    std::size_t bit = 0;
    auto put = [&](std::uint64_t v, unsigned n) {
      for (unsigned i = n; i-- > 0; ++bit) {
        if (bit % 8 == 0) expected.push_back(0);
        if ((v >> i) & 1) expected.back() |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
      }
    };
    put(7, 3);  // eight items: 8 - 1
    for (std::int64_t v : items) put(static_cast<std::uint64_t>(v), width);
    Bytes out;
    std::string err;
    ASSERT_TRUE(asn1::encode(list, U, out, err)) << err;
    EXPECT_EQ(asn1::toHex(out), asn1::toHex(expected));
    asn1::Value back;
    const AtMemoryEnd input(expected);
    ASSERT_NE(input.data(), nullptr);
    ASSERT_TRUE(asn1::decode(rules(), type, U, input.data(), expected.size(), back, err)) << err;
    ASSERT_EQ(back.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(back.at(i).asInt(), items[i]) << "item " << i;
  }
}

// A run of bits whose last octet is only partly used (and beside it runs of whole octets), read
// at the start of an octet and one bit into it, whole and after a fragment: exactly its bits,
// and not one byte written past its last octet. A decoded string lives in its message's arena, where the sanitizers see no write past
// its end; so each value is decoded into the arena block a message of guard octets filled just
// before (a value's arena keeps its blocks for the next message decoded into it), and the guard
// octets after the string are checked.
TEST_P(PerRules, BitsEndingOffAnOctetAreReadWithoutWritingPastTheirLastOctet) {
  constexpr std::uint8_t kGuard = 0xA5;
  constexpr std::size_t kFill = 16384 - 16;  // an arena's first block, less the list's header
  constexpr std::size_t kGuarded = 16;
  asn1::Value filler(rules(), kBulk);
  filler.setBytes(Bytes(kFill, kGuard));
  Bytes fill;
  std::string err;
  ASSERT_TRUE(asn1::encode(filler, U, fill, err)) << err;
  // off an octet, and beside them on one (8, 56, 64, 16384 + 8)
  const std::size_t lengths[] = {1, 7, 8, 9, 15, 17, 55, 56, 57, 63, 64, 65, 71, 127, 129, 1001, 16384 + 3, 16384 + 8};
  for (const asn1::Variant variant : {U, A}) {
    for (const std::uint32_t type : {kBitsFree, kBitsAfterBool}) {
      for (const std::size_t n : lengths) {
        SCOPED_TRACE(std::to_string(n) + " bits of " + (type == kBitsFree ? "BitsFree" : "BitsAfterBool") +
                     (variant == U ? ", unaligned" : ", aligned"));
        Bytes content((n + 7) / 8);
        for (std::size_t i = 0; i < content.size(); ++i) {
          content[i] = static_cast<std::uint8_t>(0x3C + 37 * i);
          if (content[i] == kGuard) content[i] = 0x5A;
        }
        content.back() &= static_cast<std::uint8_t>(0xFF << ((8 - n % 8) % 8));
        asn1::Value v(rules(), type);
        if (type == kBitsAfterBool) v["a"].setBool(true);
        asn1::Value& bits = type == kBitsFree ? v : v["b"];
        bits.setBitsFromBytes(content.data(), static_cast<std::uint32_t>(n));
        Bytes wire;
        ASSERT_TRUE(asn1::encode(v, variant, wire, err)) << err;

        asn1::Value back;
        ASSERT_TRUE(asn1::decode(rules(), kBulk, U, fill.data(), fill.size(), back, err)) << err;
        const std::uint8_t* block = back.bytes().data();
        const AtMemoryEnd input(wire);
        ASSERT_NE(input.data(), nullptr);
        ASSERT_TRUE(asn1::decode(rules(), type, variant, input.data(), wire.size(), back, err)) << err;
        const asn1::Value* read = type == kBitsFree ? &back : back.find("b");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->bitLength(), n);
        ASSERT_EQ(read->bytes().size(), content.size());
        EXPECT_EQ(asn1::toHex(Bytes(read->bytes().begin(), read->bytes().end())), asn1::toHex(content));
        const std::uint8_t* end = read->bytes().data() + read->bytes().size();
        ASSERT_TRUE(end >= block && end + kGuarded <= block + kFill) << "not decoded into the guarded block: " << (end - block);
        EXPECT_EQ(asn1::toHex(Bytes(end, end + kGuarded)), asn1::toHex(Bytes(kGuarded, kGuard)));
      }
    }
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
      {"'/' in a NumericString", kNumeric, "/"},
      {"':' in a NumericString", kNumeric, ":"},
      {"'!' in a NumericString", kNumeric, "!"},
      {"'@' in a PrintableString", kPrintableFree, "@"},
      {"'[' in a PrintableString", kPrintableFree, "["},
      {"'`' in a PrintableString", kPrintableFree, "`"},
      {"'{' in a PrintableString", kPrintableFree, "{"},
      {"'&' in a PrintableString", kPrintableFree, "&"},
      {"';' in a PrintableString", kPrintableFree, ";"},
      {"'<' in a PrintableString", kPrintableFree, "<"},
      {"'>' in a PrintableString", kPrintableFree, ">"},
      {"'!' in a PrintableString", kPrintableFree, "!"},
      {"0x1F in a VisibleString", kVisible, std::string("\x1f")},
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
  // Every character each alphabet has at the edges of its ranges is taken, both ways.
  const struct {
    std::uint32_t type;
    std::string text;
  } takenText[] = {
      {kNumeric, " 0189"},
      {kPrintableFree, "AZaz09 '()+,-./:=?"},
      {kVisible, std::string(" ~!")},
      {kIa5Free, std::string("\x00\x1f \x7f", 4)},
  };
  for (const auto& c : takenText) {
    for (const asn1::Variant variant : {U, A}) {
      SCOPED_TRACE(c.text + (variant == U ? ", unaligned" : ", aligned"));
      Bytes out;
      std::string err;
      ASSERT_TRUE(asn1::encode(text(c.type, c.text), variant, out, err)) << err;
      asn1::Value back;
      ASSERT_TRUE(asn1::decode(rules(), c.type, variant, out.data(), out.size(), back, err)) << err;
      EXPECT_EQ(back.text(), c.text);
    }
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
      {"4 below (5..5)", integer(kIntOne, 4), "IntOne: value 4 outside 5..5"},
      {"6 above (5..5)", integer(kIntOne, 6), "IntOne: value 6 outside 5..5"},
      {"-2 below (-1..0)", integer(kIntTwo, -2), "value -2 outside -1..0"},
      {"1 above (-1..0)", integer(kIntTwo, 1), "value 1 outside -1..0"},
      {"65537 above (0..65536)", integer(kInt0to65536, 65537), "value 65537 outside 0..65536"},
      {"2^32 above (0..2^32-1)", integer(kIntU32, 4294967296LL), "value 4294967296 outside 0..4294967295"},
      {"-1 below (0..2^32-1)", integer(kIntU32, -1), "value -1 outside 0..4294967295"},
      {"-11 below (-10..MAX)", integer(kIntSemiNeg, -11), "value -11 outside -10..MAX"},
      {"15 bits in SIZE (16)", bits(kBits16, 0, 15), "size 15 bits outside 16..16"},
      {"17 bits in SIZE (16)", bits(kBits16, 0, 17), "size 17 bits outside 16..16"},
      {"2 octets in SIZE (3)", filled(kOctets3, 2), "size 2 octets outside 3..3"},
      {"4 octets in SIZE (3)", filled(kOctets3, 4), "size 4 octets outside 3..3"},
      {"65537 octets in SIZE (0..65536)", filled(kOctetsTo64K, 65537), "size 65537 octets outside 0..65536"},
      {"65535 octets in SIZE (65536)", filled(kOctets64K, 65535), "size 65535 octets outside 65536..65536"},
      {"no item in SIZE (1..3)", bools(kBools1to3, {}), "size 0 items outside 1..3"},
      {"4 items in SIZE (1..3)", bools(kBools1to3, {true, true, true, true}), "size 4 items outside 1..3"},
      {"no digit in SIZE (1..8)", text(kNumeric, ""), "size 0 characters outside 1..8"},
      {"9 digits in SIZE (1..8)", text(kNumeric, "123456789"), "size 9 characters outside 1..8"},
      {"an item past a closed enumeration", enumIndex(kEnumRoot, 3), "enumeration index 3 outside the type"},
      {"a choice with no alternative", asn1::Value(rules(), kChoiceExt), "ChoiceExt: no alternative chosen"},
      {"a component out of range names its place", pair(true, 255), "Pair.b: value 255 outside 0..254"},
      {"a list item out of range names its index", [] {
         asn1::Value x(rules(), kInts);
         for (int i = 0; i < 5; ++i) x.append().setInt(i == 3 ? 255 : i);
         return x;
       }(), "Ints[3]: value 255 outside 0..254"},
      {"a component of a list item names the index, then the component", [] {
         asn1::Value x(rules(), kPairList1);
         asn1::Value& item = x.append();
         item["a"].setBool(true);
         item["b"].setInt(255);
         return x;
       }(), "PairList1[0].b: value 255 outside 0..254"},
      {"a component after ten bits", lead("l", [](asn1::Value& x) { x.setInt(65537); }), "Lead.l: value 65537 outside 0..65536"},
      {"11 above (MIN..10)", integer(kIntUpTo10, 11), "value 11 outside MIN..10"},
      {"an open type with no contents", asn1::Value(rules(), kOpen), "Open: open type with no contents"},
      {"a value of no type", asn1::Value(), "value of no type"},
      {"a component in a slot the type does not have", [] {
         asn1::Value x = pair(true, 1);
         x.kids[1].slot = 2;
         return x;
       }(), "Pair: component slot out of range"},
      {"a root alternative chosen by number without its value", [] {
         asn1::Value x(rules(), kChoiceExt);
         x.num = 1;
         x.data = {0x01};
         return x;
       }(), "ChoiceExt: alternative has no value"},
      {"an alternative number below 0", [] {
         asn1::Value x(rules(), kChoiceExt);
         x.num = -1;
         x.data = {0x01};
         return x;
       }(), "ChoiceExt: alternative index out of range"},
      {"an enumeration index below 0", [] {
         asn1::Value x(rules(), kEnumExt);
         x.num = -1;
         return x;
       }(), "EnumExt: enumeration index -1 outside the type"},
      {"trailing bits longer than their octets", [] {
         asn1::Value x = integer(kInt0to254, 1);
         x.trailing.push_back(0xFF);
         x.trailingBits = 9;
         return x;
       }(), "Int0-254: trailing bits shorter than their length"},
      {"3 items in SIZE (2)", bools(kBools2, {true, true, true}), "size 3 items outside 2..2"},
      {"3 octets in a UTF8String (SIZE (0..2))", text(kUtf8, "abc"), "size 3 octets outside 0..2"},
      {"a mistake inside an extension alternative names it", [] {
         asn1::Value x(rules(), kChoiceExt);
         x["d"].setInt(1);
         return x;
       }(), "ChoiceExt.d: setInt on a"},
      {"a mistake inside an extension addition names it", [] {
         asn1::Value x = wide({"x2"});
         x["x5"].setInt(1);
         return x;
       }(), "Wide.x5: setInt on a"},
      {"the value of an alternative unknown here names none", [] {
         asn1::Value x(rules(), kChoiceExt);
         x.num = 4;
         x.kids.emplace_back(rules(), kBool);
         x.kids[0].setInt(1);
         return x;
       }(), "ChoiceExt.?: setInt on a"},
      {"a member of an extension group names its place", [] {
         asn1::Value x(rules(), kGroupSeq);
         x["a"].setBool(true);
         x["g1"].setInt(255);
         return x;
       }(), "GroupSeq.g1: value 255 outside 0..254"},
      {"a missing mandatory component", [] {
         asn1::Value x(rules(), kLead);
         x["i"].setInt(1);
         return x;
       }(), "Lead.a: mandatory component missing"},
  };
  for (const auto& c : refusedValues) {
    for (const asn1::Variant variant : {U, A}) {
      SCOPED_TRACE(std::string(c.what) + (variant == U ? ", unaligned" : ", aligned"));
      Bytes out{0xEE};
      std::string err;
      EXPECT_FALSE(asn1::encode(c.value, variant, out, err));
      EXPECT_NE(err.find(c.error), std::string::npos) << err;
      EXPECT_EQ(out, Bytes{0xEE}) << "output touched on failure";
    }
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
      // 1 1 00000010 11111111 11111111, then an open field of one octet: the extension index 1 +
      // 0xFFFF of an alternative
      {"an alternative index of 1 + 0xFFFF", kOneOrMore, {0xC0, 0xBF, 0xFF, 0xC0, 0x44, 0x80}, "alternative index out of range"},
      {"an alternative index of 1 + 0x10000", kOneOrMore, {0xC0, 0xC0, 0x40, 0x00, 0x00, 0x60, 0x00}, "alternative index out of range"},
      // 1 11111111: b of Pair at 255; the second item of a list of INTEGER (0..254) at 255
      {"a component out of range names its place", kPair, {0xFF, 0x80}, "Pair.b: value outside its range"},
      {"an open type of no octets", kOpen, {0x00}, "Open: empty open type"},
      // 1 1 0000000 1 00000001 11111111: the group's g1 at 255
      {"a member of an extension group names its place", kGroupSeq, {0xC0, 0x40, 0x7F, 0xC0}, "GroupSeq.g1: value outside its range"},
      // integers of nine octets, and of a length in fragments
      {"a semi-constrained integer of nine octets", kIntSemi, {0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0},
       "integer length not supported"},
      {"an unconstrained integer of nine octets", kIntFree, {0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0},
       "integer length not supported"},
      {"a semi-constrained integer in fragments", kIntSemi, {0xC1, 0x00}, "integer length not supported"},
      {"an unconstrained integer in fragments", kIntFree, {0xC1, 0x00}, "integer length not supported"},
      // 1 1 1 11000001: a bitmap length in fragments
      {"an extension bitmap in fragments", kWide, {0xF8, 0x20}, "bad extension bitmap length"},
      {"a list item out of range names its index", kInts, {0x02, 0x00, 0xFF}, "Ints[1]: value outside its range"},
      // 9 bits of (0..256) saying 259
      {"259 in (0..256)", kInt0to256, {0x81, 0x80}, "Int0-256: value outside its range"},
      {"a root index past {a, b, c, ...}", kEnumExt, {0x60}, "value outside its range"},  // 0 11
      {"an index past {a, b, c}", kEnumRoot, {0xC0}, "value outside its range"},         // 11
      {"a root alternative past c", kChoiceExt, {0x60}, "value outside its range"},       // 0 11
      {"4 items in SIZE (1..3)", kBools1to3, {0xC0}, "value outside its range"},          // 11
      {"a length of 11 in SIZE (0..10)", kIa5, {0xB0}, "value outside its range"},        // 1011
      {"a NumericString character code 15", kNumeric, {0x1E}, "character not permitted"},  // 000 1111
      {"'*' in a PrintableString", kPrintable, {0x15, 0x40}, "Printable: character not permitted"},  // 0001 0101010
      // the first extension alternative (known) and the next one (unknown) with an empty open field
      {"an empty known extension alternative", kChoiceExt, {0x80, 0x00}, "ChoiceExt: empty open type"},
      {"an empty unknown extension alternative", kChoiceExt, {0x81, 0x00}, "ChoiceExt: empty open type"},
      // 1 1 0000000 1 00000000: x1 present with an open field of no octets
      {"an empty extension addition", kWide, {0xC0, 0x40, 0x00}, "Wide: empty open type"},
      // 1 00000001 1: one item of SIZE (1..2, ...) sent as an extension
      {"a root size sent as an extension", kBoolsExt, {0x80, 0xC0}, "value of the root range sent as an extension"},
      // 1 00000011 111: three bits of SIZE (1..4, ...) sent as an extension
      {"a root bit count sent as an extension", kBitsExt, {0x81, 0xE0}, "value of the root range sent as an extension"},
      // the root's bounds themselves: 1 00000010 11, two items; 1 00000001 1, one bit; 1 00000100 1010,
      // four bits
      {"the upper size bound sent as an extension", kBoolsExt, {0x81, 0x60}, "value of the root range sent as an extension"},
      {"the lower bit count sent as an extension", kBitsExt, {0x80, 0xC0}, "value of the root range sent as an extension"},
      {"the upper bit count sent as an extension", kBitsExt, {0x82, 0x50}, "value of the root range sent as an extension"},
      // 1 00000001 00000000 and 1 00000001 00000111: 0 and 7 of (0..7, ...)
      {"the lower bound sent as an extension", kIntExt, {0x80, 0x80, 0x00}, "value of the root range sent as an extension"},
      {"the upper bound sent as an extension", kIntExt, {0x80, 0x83, 0x80}, "value of the root range sent as an extension"},
      {"65537 octets in SIZE (0..65536)", kOctetsTo64K, pieces({{{0xC4}, 65536}, {{0x01}, 1}}),
       "size 65537 octets outside 0..65536"},
      {"300 octets in SIZE (65536)", kOctets64K, pieces({{{0x81, 0x2C}, 300}}), "size 300 octets outside 65536..65536"},
      {"16 bits in SIZE (65536)", kBits64K, pieces({{{0x10}, 2}}), "size 16 bits outside 65536..65536"},
      // a fragment of three blocks followed by another fragment
      {"48K octets, then a fragment", kBulk, pieces({{{0xC3}, 49152}, {{0xC1}, 16384}, {{0x00}, 0}}),
       "length or number not in its shortest form"},
  };
  {
    // a type the module does not have, and no input
    asn1::Value back;
    std::string err;
    const Bytes one{0x00};
    EXPECT_FALSE(asn1::decode(rules(), static_cast<std::uint32_t>(rules().typeCount), U, one.data(), one.size(), back, err));
    EXPECT_EQ(err, "unknown type");
    EXPECT_FALSE(asn1::decode(rules(), kBool, U, nullptr, 1, back, err));
    EXPECT_EQ(err, "Bool: empty input");
  }
  for (const auto& c : refusedBytes) {
    SCOPED_TRACE(c.what);
    asn1::Value back;
    std::string err;
    EXPECT_FALSE(asn1::decode(rules(), c.type, U, c.encoded.data(), c.encoded.size(), back, err));
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    EXPECT_FALSE(back.valid());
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
      // (0..65536) aligned: the octet count - 1 in 2 bits, then the octets: 10 pad 00 00 05 is 5 in
      // three octets; 11 says four, more than the range has
      {"(0..65536) at 65536 aligned", kInt0to65536, A, {0x80, 0x01, 0x00, 0x00}, true},
      // the highest extension index of an alternative (1 + 0xFFFE) and of an enumeration item (2 +
      // 0xFFFF): 1 1 00000010 11111111 11111110 / 11111111 (then the alternative's open field)
      {"the highest alternative index", kOneOrMore, U, {0xC0, 0xBF, 0xFF, 0x80, 0x44, 0x80}, true},
      {"the highest enumeration index", kTwoItems, U, {0xC0, 0xBF, 0xFF, 0xC0}, true},
      // an IA5String aligned takes 8 bits a character: 0x80 is none
      {"an IA5String character 0x80 aligned", kIa5Free, A, {0x01, 0x80}, false},
      {"an IA5String character 0x7F aligned", kIa5Free, A, {0x01, 0x7F}, true},
      {"(0..65536) at 5 in three octets", kInt0to65536, A, {0x80, 0x00, 0x00, 0x05}, false},
      {"(0..65536) at 2^24 in four octets", kInt0to65536, A, {0xC0, 0x01, 0x00, 0x00, 0x00}, false},
      {"the whole 64-bit range at 1 in two octets", kIntWhole, A, {0x20, 0x00, 0x01}, false},
      {"the whole 64-bit range at the top of its offsets", kIntWhole, U, Bytes(8, 0xFF), true},
      // a bitmap of 65 additions, the last present (an unknown one), and one of 65 absent ones
      {"65 additions, the last one unknown", kWide, U,
       {0xE8, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x1A, 0xB0}, true},
      {"65 absent additions", kWide, U, {0xE8, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, true},
      // 1 1 0000110 0000000: a bitmap of seven absent additions that ends with the input
      {"a bitmap up to the last bit", kWide, U, {0xC3, 0x00}, true},
      // 65536 octets, then a fragment of 64K and the empty last part
      {"two fragments of 64K", kBulk, U, pieces({{{0xC4}, 65536}, {{0xC4}, 65536}, {{0x00}, 0}}), true},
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

// A list's items of no bits each count in the budget with their components, those the plans
// read in one go too: two octets hold 4128 values, the list and 2063 items of two.
TEST_P(PerRules, ItemsOfNoBitsCountWithTheirComponentsInTheBudget) {
  for (const std::size_t n : {2063u, 2064u}) {
    SCOPED_TRACE(n);
    const Bytes in{static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    asn1::Value back;
    std::string err;
    const bool decoded = asn1::decode(rules(), kNullSeqs, U, in.data(), in.size(), back, err);
    if (n == 2063) {
      EXPECT_TRUE(decoded) << err;
      EXPECT_EQ(back.size(), n);
    } else {
      EXPECT_FALSE(decoded);
      EXPECT_NE(err.find("value too large"), std::string::npos) << err;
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
// take the stack). A sequence, a choice and a list each count as a level.
TEST_P(PerRules, BothWaysAValueNestsAtMost200LevelsBelowItsTop) {
  const struct {
    const char* what;
    std::uint32_t type;
    int ones;  // bits of 1 before the last 0 at the deepest the codec takes
  } kinds[] = {
      // Chain: 201 sequences, each but the last with the next present
      {"sequences", kChain, 200},
      // ChoiceChain: 200 choices of next (1) down to an end (0) and its NULL
      {"choices", kChoiceChain, 199},
      // ListChain: 201 lists, each but the last of one item (1)
      {"lists", kListChain, 200},
  };
  for (const auto& k : kinds) {
    for (const int more : {-200, 0, 1}) {  // levels beyond the deepest the codec takes
      const int ones = k.ones + more;
      if (ones < 0) continue;
      SCOPED_TRACE(std::string(k.what) + ", levels beyond the deepest: " + std::to_string(more));
      Bytes bits((static_cast<std::size_t>(ones) + 1 + 7) / 8, 0);
      for (int i = 0; i < ones; ++i) bits[static_cast<std::size_t>(i) / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
      asn1::Value v(rules(), k.type);
      asn1::Value* at = &v;
      for (int i = 0; i < ones; ++i) at = k.type == kListChain ? &at->append() : &(*at)["next"];
      if (k.type == kChoiceChain) (*at)["end"].setNull();
      Bytes out;
      std::string encodeErr, decodeErr;
      asn1::Value back;
      const bool encoded = asn1::encode(v, U, out, encodeErr);
      const bool decoded = asn1::decode(rules(), k.type, U, bits.data(), bits.size(), back, decodeErr);
      if (more <= 0) {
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
}

// Sequences of leaves the plans read in one go as a list's items count as levels too: 197 choices
// of deeper below the top one, then the list, its pair and the pair's components 200 levels down;
// one choice more is refused.
TEST_P(PerRules, AListsItemsReadInOneGoStillNestAtMost200LevelsBelowTheTop) {
  for (const int choices : {197, 198}) {
    SCOPED_TRACE(choices);
    asn1::Value v(rules(), kListOrDeeper);
    asn1::Value* at = &v;
    for (int i = 0; i < choices; ++i) at = &(*at)["deeper"];
    asn1::Value& pair = (*at)["pairs"].append();
    pair["a"].setBool(true);
    pair["b"].setInt(0);
    // a 0 for each choice of deeper, then 1 for pairs, the pair's 1 00000000
    std::string bitText = std::string(static_cast<std::size_t>(choices), '0') + "1" + "100000000";
    Bytes bits((bitText.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bitText.size(); ++i) {
      if (bitText[i] == '1') bits[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }
    Bytes out;
    std::string encodeErr, decodeErr;
    asn1::Value back;
    const bool encoded = asn1::encode(v, U, out, encodeErr);
    const bool decoded = asn1::decode(rules(), kListOrDeeper, U, bits.data(), bits.size(), back, decodeErr);
    if (choices == 197) {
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

// A level: the next value of `type` below `at` (an extension alternative, an extension addition or
// a contained value, the value of an open type), or, with `raw`, its encoding given as it is (the encoder does not look
// into it; the decoder does).
asn1::Value* nextLevel(std::uint32_t type, asn1::Value* at, const Bytes* raw) {
  if (type == kExtChoice) {
    if (raw == nullptr) return &(*at)["next"];
    at->num = 1;
    at->data = *raw;
    return nullptr;
  }
  if (type == kAddChain) {
    if (raw == nullptr) return &(*at)["next"];
    at->unknown.push_back({0, {}});
    at->unknown.back().second = *raw;
    return nullptr;
  }
  if (type == kIe) {
    (*at)["id"].setInt(1);
    asn1::Value& open = (*at)["value"];
    if (raw != nullptr) {
      open.setBytes(*raw);
      return nullptr;
    }
    open.kids.emplace_back(rules(), kIe);
    return &open.kids[0];
  }
  if (raw == nullptr) return &(*at)["c"].contained();
  (*at)["c"].setBytes(*raw);
  return nullptr;
}
// `levels` values of `type` each holding the next, the last one `raw` when given.
asn1::Value nested(std::uint32_t type, int levels, const Bytes* raw = nullptr) {
  asn1::Value v(rules(), type);
  asn1::Value* at = &v;
  for (int i = 1; i < levels; ++i) at = nextLevel(type, at, i + 1 == levels ? raw : nullptr);
  if (type == kExtChoice && at != nullptr) (*at)["end"].setNull();
  if (type == kIe && at != nullptr) {  // id 0: a value of no type known here
    (*at)["id"].setInt(0);
    (*at)["value"].setBytes({0x00});
  }
  return v;
}

// So do values nested in open fields and containers, each a complete encoding of its own: the
// deepest the encoder writes decodes, one more is refused by the encoder, and by the decoder when
// the encoder is handed the innermost two levels as bytes.
TEST_P(PerRules, ValuesInOpenFieldsAndContainersNestAtMost200LevelsBelowTheTop) {
  const struct {
    const char* what;
    std::uint32_t type;
    int deepest;  // the most levels of the type the codec takes
  } kinds[] = {
      {"extension alternatives", kExtChoice, 200},  // the last one's NULL at 200
      {"extension additions", kAddChain, 201},
      {"contained values", kWrap, 101},  // each level a sequence and its octet string
      {"open types of a table", kIe, 100},  // each a sequence and its open type; the last one's components at 199
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    Bytes deepest, out, two;
    std::string err;
    ASSERT_TRUE(asn1::encode(nested(k.type, k.deepest), U, deepest, err)) << err;
    asn1::Value back;
    EXPECT_TRUE(asn1::decode(rules(), k.type, U, deepest.data(), deepest.size(), back, err)) << err;
    EXPECT_FALSE(asn1::encode(nested(k.type, k.deepest + 1), U, out, err));
    EXPECT_NE(err.find("value nested too deeply"), std::string::npos) << err;
    ASSERT_TRUE(asn1::encode(nested(k.type, 2), U, two, err)) << err;
    // the deepest again, the last two levels as bytes: taken; one level more: refused
    ASSERT_TRUE(asn1::encode(nested(k.type, k.deepest - 1, &two), U, out, err)) << err;
    EXPECT_EQ(asn1::toHex(out), asn1::toHex(deepest));
    ASSERT_TRUE(asn1::encode(nested(k.type, k.deepest, &two), U, out, err)) << err;
    EXPECT_FALSE(asn1::decode(rules(), k.type, U, out.data(), out.size(), back, err));
    EXPECT_NE(err.find("nesting too deep"), std::string::npos) << err;
  }
}

// An open type is selected by its key sibling; a key that is absent selects nothing: the contents
// are kept as their octets, as for a key the table does not know, and are written back as read.
TEST_P(PerRules, AnOpenTypeWhoseKeyIsAbsentOrUnknownKeepsItsOctets) {
  const struct {
    const char* what;
    std::int64_t key;  // -1: absent
    bool selected;     // the contents decoded as the type the key selects
  } cases[] = {{"key absent", -1, false}, {"key the table does not know", 7, false}, {"key 1, an Ie", 1, true}};
  for (const auto& c : cases) {
    for (asn1::Variant variant : {U, A}) {
      SCOPED_TRACE(std::string(c.what) + (variant == A ? ", aligned" : ", unaligned"));
      asn1::Value inner(rules(), kIe);
      inner["id"].setInt(0);
      inner["value"].setBytes({0x5A});
      Bytes contents, bytes, again;
      std::string err;
      ASSERT_TRUE(asn1::encode(inner, variant, contents, err)) << err;
      asn1::Value x(rules(), kIeOptionalKey);
      if (c.key >= 0) x["id"].setInt(c.key);
      x["value"].setBytes(contents);
      ASSERT_TRUE(asn1::encode(x, variant, bytes, err)) << err;
      asn1::Value back;
      ASSERT_TRUE(asn1::decode(rules(), kIeOptionalKey, variant, bytes.data(), bytes.size(), back, err)) << err;
      EXPECT_EQ(back.has("id"), c.key >= 0);
      const asn1::Value* value = back.find("value");
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(asn1::toHex(Bytes(value->data.begin(), value->data.end())), asn1::toHex(contents));
      ASSERT_EQ(value->kids.size(), c.selected ? 1u : 0u);
      if (c.selected) {
        EXPECT_EQ(value->kids[0].find("id")->num, 0);
      }
      ASSERT_TRUE(asn1::encode(back, variant, again, err)) << err;
      EXPECT_EQ(asn1::toHex(again), asn1::toHex(bytes));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PlansAndGenericWalk, PerRules, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Plans" : "Generic"; });

}  // namespace
