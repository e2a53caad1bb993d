#pragma once
// The packed encoding rules (ITU-T X.691), basic variant: unaligned for RRC, aligned for S1AP.
//
// One engine walks the type descriptors of a Module (platform/asn1/Descriptors.h) for every
// type: INTEGER (constrained, semi-constrained, unconstrained, extensible), ENUMERATED,
// BOOLEAN, NULL, BIT/OCTET STRING (size constraints, CONTAINING), restricted character
// strings, OBJECT IDENTIFIER, SEQUENCE (OPTIONAL/DEFAULT, extension additions and groups),
// CHOICE, SEQUENCE OF, open types, lengths with fragmentation above 16K, final padding.
//
// Constraints are enforced both ways: the encoder refuses a value outside its type (an
// IMSI of five digits, an integer out of range, an empty SIZE(1..n) list), and the decoder
// refuses input that breaks them. The decoder never reads past its input, bounds the size of
// the tree it builds, keeps extension additions and alternatives it does not know as bytes
// (and an extension bit over absent additions only), and refuses the forms the encoder never
// writes (padding that is not zero, lengths and numbers longer than they need to be), so that
// a decode followed by an encode gives back the same bits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/asn1/Value.h"

namespace asn1 {

enum class Variant { Unaligned, Aligned };

// Encodes `value` as a complete encoding (at least one octet, padded to an octet). Returns
// true with `out` replaced by the encoding; false with `err` describing the first problem
// (where in the value and what), `out` then left as it was.
bool encode(const Value& value, Variant variant, std::vector<std::uint8_t>& out, std::string& err);

// Decodes a complete encoding of type `type` of `module` from data[0..len). Returns true with
// `out` holding the value; false with `err` set and `out` left empty. OCTET STRING
// (CONTAINING X) fields and table-constrained open types are decoded into their contained
// value as well as kept as bytes.
bool decode(const Module& module, std::uint32_t type, Variant variant, const std::uint8_t* data, std::size_t len,
            Value& out, std::string& err);

// Tests: with false, this thread's encodes and decodes walk the descriptor rows for every
// value instead of using the per-type plans worked out once per type. Both ways give the
// same bits, values and error texts.
void setPlansEnabled(bool on);

}  // namespace asn1
