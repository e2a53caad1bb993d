#pragma once
// Readable forms of a Value: one named field per line, or JSON; and a Value from JSON.
//
// JSON form: SEQUENCE = object of present components (members of [[ ]] groups appear like
// root components); CHOICE = object with the one chosen alternative; INTEGER = number;
// ENUMERATED = item name; BOOLEAN = true/false; NULL = null; BIT STRING = "'0101'B" (or
// "'A5'H" for a multiple of four bits); OCTET STRING = hex digits, or for OCTET STRING
// (CONTAINING X) the contained value; character strings = text; SEQUENCE OF = array; open
// types = the contained value when its type is known, hex digits otherwise.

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
