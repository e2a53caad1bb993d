#pragma once
// Type descriptors of the PER engine.
//
// A Module is a table of TypeDesc rows generated from ASN.1 module text by
// platform/asn1/gen/asn1gen.py (output committed under platform/asn1/generated). The
// engine never sees ASN.1 text: it walks these rows. Rows refer to each other by index.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace asn1 {

enum class Kind : std::uint8_t {
  Integer,
  Enumerated,
  Boolean,
  Null,
  BitString,
  OctetString,
  CharString,
  ObjectId,
  Sequence,
  Choice,
  SequenceOf,
  OpenType,
};

inline constexpr std::uint32_t kNoType = 0xFFFFFFFFu;

// TypeDesc::flags
inline constexpr std::uint8_t kExtensible = 1;  // "..." in the type or its constraint
inline constexpr std::uint8_t kHasLb = 2;       // lb is a lower bound (value or size)
inline constexpr std::uint8_t kHasUb = 4;       // ub is an upper bound (value or size)

// Field::flags
inline constexpr std::uint8_t kOptional = 1;  // OPTIONAL or DEFAULT
inline constexpr std::uint8_t kDefault = 2;   // DEFAULT (also kOptional)
inline constexpr std::uint8_t kGroup = 4;     // an extension addition group [[ ]]

// A component of a SEQUENCE, an alternative of a CHOICE or an ENUMERATED item (type kNoType).
// Group components have an empty name; their type is a SEQUENCE of the group's members.
struct Field {
  const char* name;
  std::uint32_t type;
  std::uint8_t flags;
  const char* defaultValue;  // DEFAULT value as written in the ASN.1 ("fc4", "15"), or null
};

// One row of an open type's table: the type carried when the key component has this value.
struct OpenEntry {
  std::int64_t key;
  std::uint32_t type;
};

// One type.
//  Integer:            lb/ub value range (flags say which exist); kExtensible for "(a..b, ...)".
//  Enumerated:         fields[first .. first+total) are the items, the first `root` the root.
//  BitString, OctetString, CharString, SequenceOf: lb/ub size range; `inner` is the CONTAINING
//                      type of an octet string, the element of a SEQUENCE OF. CharString: aux
//                      names the string type ("PrintableString"...).
//  Sequence, Choice:   fields[first .. first+total), the first `root` in the root.
//  OpenType:           entries[first .. first+total) when table-constrained; aux names the
//                      sibling component whose value selects the entry.
struct TypeDesc {
  const char* name;  // "" for types without a name of their own
  Kind kind;
  std::uint8_t flags;
  std::int64_t lb;
  std::int64_t ub;
  std::uint32_t first;
  std::uint16_t root;
  std::uint16_t total;
  std::uint32_t inner;
  const char* aux;
};

struct NamedType {
  const char* name;
  std::uint32_t type;
};

struct Module {
  const char* name;
  const TypeDesc* types;
  std::size_t typeCount;
  const Field* fields;
  const OpenEntry* entries;
  const NamedType* named;  // sorted by name
  std::size_t namedCount;

  const TypeDesc& type(std::uint32_t t) const { return types[t]; }
  const Field& field(const TypeDesc& d, std::uint32_t i) const { return fields[d.first + i]; }
};

// The index of the named type, or kNoType. Names are the ASN.1 ones ("DL-DCCH-Message").
std::uint32_t findType(const Module& module, std::string_view name);

// The generated modules: LTE RRC (with the inter-node definitions) and S1AP.
extern const Module kRrcModule;
extern const Module kS1apModule;

}  // namespace asn1
