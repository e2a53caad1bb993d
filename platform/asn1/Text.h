#pragma once
// Readable forms of a Value: one named field per line, or JSON; and a Value from JSON.
//
// JSON form: SEQUENCE = object of present components (members of [[ ]] groups appear like
// root components); CHOICE = object with the one chosen alternative; INTEGER = number;
// ENUMERATED = item name; BOOLEAN = true/false; NULL = null; BIT STRING = "'0101'B" (or
// "'A5'H" for a multiple of four bits); OCTET STRING = hex digits, or for OCTET STRING
// (CONTAINING X) the contained value; character strings = text; SEQUENCE OF = array; open
// types = the contained value when its type is known, hex digits otherwise.
//
// What the binary form keeps beyond the names of this build is carried too, so that decode
// -> JSON -> encode gives the bits decode -> encode gives. Reserved keys begin with '<',
// which no ASN.1 name does:
//   an ENUMERATED value of a later release    its index, a number (9)
//   a CHOICE alternative of a later release   {"<alternative N>": "hex contents"} (N 0-based)
//   SEQUENCE extension additions unknown here "<addition N>": "hex contents" (N 0-based among
//                                             the additions)
//   the addition bitmap length seen on decode "<extension bitmap>": N, when it differs from
//                                             the one the encoder would write
//   a [[ ]] group that is present but empty,  "<group N>": {members..., "<trailing>": ...}
//   or carries trailing bits                  (N = the group's component index)
//   bits after the value in its complete      "<trailing>": "'0101'B" in the object of a
//   encoding (a PDU, a contained value, an    SEQUENCE or CHOICE; any other value is written
//   extension addition)                       {"<value>": value, "<trailing>": "'0101'B"}
// The reader checks these like names (an index this build knows is refused: name it).

#include <string>
#include <string_view>

#include "platform/asn1/Value.h"

namespace asn1 {

// "path: value" lines, one per scalar, e.g. "message.dl-Bandwidth: n50". Octet strings with
// a contained value give both the hex line and the contained value's lines.
std::string toLines(const Value& value);

// JSON text of the value (compact when indent is 0, else pretty-printed).
std::string toJson(const Value& value, int indent = 2);

// Builds a value of type `type` of `module` from JSON text. Returns true with `out` set;
// false with `err` naming the first problem (syntax, unknown name, wrong kind).
bool fromJson(const Module& module, std::uint32_t type, std::string_view json, Value& out, std::string& err);

// Hex digits (upper or lower case, spaces and colons ignored) to bytes; false on a bad digit
// or an odd count.
bool parseHex(std::string_view text, std::vector<std::uint8_t>& out);
std::string toHex(const std::vector<std::uint8_t>& bytes);

}  // namespace asn1
