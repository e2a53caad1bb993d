#pragma once
// Example PDU values of the codec tests: JSON files in platform/asn1/tests/values, each
// checked once by hand against tshark's dissectors and then kept as data.

#include <functional>
#include <map>
#include <random>
#include <string>

#include "platform/asn1/Pdus.h"

namespace asn1test {

// Contents of platform/asn1/tests/values/<name>; "" when it cannot be read.
std::string readValueFile(const std::string& name);

// The value of `pdu` described by values/<name>; fails the calling test on an error.
asn1::Value loadValue(asn1::Pdu pdu, const std::string& name);

// Encoding of values/<name> as `pdu`; empty (and a test failure) on error.
std::vector<std::uint8_t> encodeFile(asn1::Pdu pdu, const std::string& name);

// The smallest valid value of a type: mandatory components only, lower bounds, first
// items and alternatives, lists of their minimum length (at least one item), octet strings of
// their minimum size (at least one octet). CONTAINING octet strings get their contained
// type's minimal value.
// `overrides` fills components by name instead (for contents other dissectors look into,
// such as NAS messages).
using Overrides = std::map<std::string, std::function<void(asn1::Value&)>>;
asn1::Value minimalValue(const asn1::Module& module, std::uint32_t type, const Overrides& overrides = {});

// A random valid value of a type: random alternatives (never one named "spare...", and with
// `current` none named "...Future..." either, nor an empty optional SEQUENCE {}: those
// placeholders carry content in later editions of the definitions, such as tshark's),
// optional components and extension additions present at random (fewer deeper down),
// numbers, sizes and strings at random within their constraints, contained values built
// the same way, and table-constrained open types with a matching key.
// With `current`, optional octet strings that hold another protocol's bytes are left out;
// `overrides` fills components by name instead.
asn1::Value randomValue(const asn1::Module& module, std::uint32_t type, std::mt19937& rng, bool current = false,
                        const Overrides& overrides = {});

}  // namespace asn1test
