#pragma once
// Sample values of any type of a descriptor Module: the smallest valid value, and random
// valid values. For tests, the codec tool and simulators that need well-formed messages
// without writing them by hand.

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "platform/asn1/Value.h"

namespace asn1 {

// Fills a component by name instead of the generic rule.
using Overrides = std::map<std::string, std::function<void(Value&)>>;

// The smallest valid value of a type: mandatory components only, lower bounds, first
// items and alternatives, lists of their minimum length (at least one item), octet strings of
// their minimum size (at least one octet). CONTAINING octet strings get their contained
// type's minimal value.
Value minimalValue(const Module& module, std::uint32_t type, const Overrides& overrides = {});

// A random valid value of a type: random alternatives (never one named "spare...", and with
// `current` none named "...Future..." either, nor an empty optional SEQUENCE {}: those
// placeholders carry content in later editions of the definitions, such as tshark's),
// optional components and extension additions present at random (fewer deeper down),
// numbers, sizes and strings at random within their constraints, contained values built
// the same way, and table-constrained open types with a matching key. With `current`,
// optional octet strings that hold another protocol's bytes are left out.
Value randomValue(const Module& module, std::uint32_t type, std::mt19937& rng, bool current = false,
                  const Overrides& overrides = {});

}  // namespace asn1
