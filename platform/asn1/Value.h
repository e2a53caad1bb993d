#pragma once
// A value of any type of a descriptor Module: one tree node per present value.
//
// Building: start from Value(module, type) and name the parts, in the ASN.1 names:
//
//   asn1::Value msg = asn1::Value::of(asn1::kRrcModule, "BCCH-BCH-Message");
//   auto& mib = msg["message"];
//   mib["dl-Bandwidth"].setEnum("n50");
//   mib["systemFrameNumber"].setBits(0, 8);
//
// operator[] makes a SEQUENCE component present (members of [[ ]] groups are named like
// root components) or selects a CHOICE alternative. A name the type does not have, or a
// setter of the wrong kind, never throws: the mistake is recorded in the value (error())
// and the encoder refuses the value with that text. Reading goes through find(), which
// returns null for absent parts and never changes the tree.
//
// CHOICE alternatives are numbered from 1 in the order of the ASN.1 (choice()), ENUMERATED
// items are their 0-based PER index (enumIndex()).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/asn1/Descriptors.h"
#include "platform/asn1/Seq.h"

namespace asn1 {

class Value;
template <>
struct ArenaBinding<Value>;

class Value {
 public:
  Value() = default;
  // An empty value of type `type` of `module`.
  Value(const Module& module, std::uint32_t typeIndex) : mod(&module), type(typeIndex) {}
  // Copies live on the heap. Moving takes the tree over (with its arena when the source is a
  // decoded message); a node inside another message's arena is copied instead. Assigning to
  // a node inside a message copies into that message's arena.
  Value(const Value& o);
  Value(Value&& o) noexcept;
  Value& operator=(const Value& o);
  Value& operator=(Value&& o) noexcept;
  ~Value();
  // An empty value of the named type; not valid() when the module has no such type.
  static Value of(const Module& module, std::string_view typeName);

  bool valid() const { return mod != nullptr && type != kNoType; }
  const TypeDesc& desc() const { return mod->types[type]; }
  Kind kind() const { return desc().kind; }
  // The type's own name, or "" for an anonymous type.
  const char* typeName() const { return desc().name; }

  // ---- SEQUENCE and CHOICE -------------------------------------------------------------
  // The component `name` (made present) or the alternative `name` (selected; a different
  // alternative chosen before is dropped). Unknown name: records an error, returns a
  // scratch value.
  Value& operator[](std::string_view name);
  // The present component / the selected alternative `name`, or null.
  const Value* find(std::string_view name) const;
  Value* find(std::string_view name);
  bool has(std::string_view name) const { return find(name) != nullptr; }
  // Dotted paths of component/alternative names with list indexes, e.g.
  // "message.c1.paging.pagingRecordList[0].cn-Domain". path() creates what is missing
  // (an index one past the end appends an item; a larger one records an error);
  // findPath() only reads and returns null when any part is absent.
  Value& path(std::string_view dotted);
  const Value* findPath(std::string_view dotted) const;
  Value* findPath(std::string_view dotted) {
    return const_cast<Value*>(static_cast<const Value*>(this)->findPath(dotted));
  }
  // Makes the component absent (nothing if it is not present).
  void remove(std::string_view name);
  // SEQUENCE: the component `name` when present, else its DEFAULT value; an invalid value
  // when it is neither present nor has a default (or the type has no such component).
  Value valueOrDefault(std::string_view name) const;
  // CHOICE: 1-based number of the selected alternative, 0 when none is selected.
  int choice() const;
  // CHOICE: name of the selected alternative, "" when none (or one unknown to this build).
  const char* choiceName() const;
  // CHOICE: the selected alternative's value, or null.
  const Value* chosen() const { return kids.empty() ? nullptr : &kids[0]; }
  Value* chosen() { return kids.empty() ? nullptr : &kids[0]; }

  // ---- scalars -------------------------------------------------------------------------
  Value& setInt(std::int64_t v);
  std::int64_t asInt() const { return num; }
  Value& setBool(bool v);
  bool asBool() const { return num != 0; }
  Value& setNull() { return *this; }
  // Selects the ENUMERATED item by name; an unknown name records an error.
  Value& setEnum(std::string_view item);
  Value& setEnumIndex(std::uint32_t index);
  std::uint32_t enumIndex() const { return static_cast<std::uint32_t>(num); }
  // Item name, or "" for an extension value this build does not know.
  const char* enumName() const;

  // ---- strings -------------------------------------------------------------------------
  // BIT STRING from `nbits` bits, first bit = most significant bit of data[0].
  Value& setBitsFromBytes(const std::uint8_t* data, std::uint32_t nbits);
  // BIT STRING of `nbits` (<= 64) bits holding the low bits of `value`, most significant first.
  Value& setBits(std::uint64_t value, std::uint32_t nbits);
  std::uint32_t bitLength() const { return bitLen; }
  // The first min(64, bitLength()) bits as a number (first bit most significant).
  std::uint64_t bitsAsUint() const;
  // OCTET STRING (for CONTAINING: the already-encoded contents; any contained value is
  // dropped) or the raw contents of an open type.
  Value& setBytes(const std::uint8_t* bytes, std::size_t n);
  Value& setBytes(const std::vector<std::uint8_t>& bytes) { return setBytes(bytes.data(), bytes.size()); }
  const ByteSeq& bytes() const { return data; }
  // Character string.
  Value& setText(std::string_view text);
  std::string text() const { return std::string(data.begin(), data.end()); }

  // ---- OCTET STRING (CONTAINING X) and table-constrained open types ---------------------
  // The contained value (created empty, of the CONTAINING type, when there is none). For an
  // open type the contained type is only known after decoding.
  Value& contained();
  const Value* containedValue() const;

  // ---- SEQUENCE OF ---------------------------------------------------------------------
  Value& append();
  std::size_t size() const { return kids.size(); }
  Value& at(std::size_t i) { return kids[i]; }
  const Value& at(std::size_t i) const { return kids[i]; }

  // First mistake recorded while building this tree (searched through the whole tree),
  // "" when none.
  std::string error() const;

  // ---- representation (read and written by the codec and the text forms) -------------
  const Module* mod = nullptr;
  std::uint32_t type = kNoType;
  std::uint32_t slot = 0;        // index of this component/alternative in its parent
  std::int64_t num = 0;          // INTEGER value, BOOLEAN, ENUMERATED index, CHOICE index (0-based)
  std::uint32_t bitLen = 0;      // BIT STRING length
  std::uint32_t extBits = 0;     // SEQUENCE: extension bitmap length seen on decode (0 = not decoded)
  std::uint32_t trailingBits = 0;  // see `trailing`

 private:
  // A decoded message's root owns the arena its lists are bound to (kept in the word that
  // would otherwise pad the node).
  bool ownsArena_ = false;

 public:
  ByteSeq data;  // string contents; raw contents of open types, unknown alternatives
  // SEQUENCE: present components, ordered by slot. CHOICE: the alternative. SEQUENCE OF: items.
  // OCTET STRING CONTAINING / open type: the contained value, when there is one.
  Seq<Value> kids;
  // SEQUENCE: extension additions this build does not know, kept as {addition index, contents}.
  Seq<std::pair<std::uint32_t, ByteSeq>> unknown;
  // Root of a complete encoding (a PDU, a contained value, an extension addition): bits that
  // followed the value in its encoding other than padding, e.g. the critical-extension chain
  // of a later release behind an empty "nonCriticalExtension SEQUENCE {}". Sent again
  // after the value, so that a re-encoding gives back the same bits.
  ByteSeq trailing;
  Note mistake;  // naming or kind mistake made at this node

  // ---- storage (engine use) -------------------------------------------------------------
  // An empty node of no type whose lists are placed in `arena`.
  struct BoundTo {
    Arena* arena;
  };
  explicit Value(BoundTo b)
      : data(ByteSeq::boundTo(b.arena)),
        kids(Seq<Value>::boundTo(b.arena)),
        unknown(Seq<std::pair<std::uint32_t, ByteSeq>>::boundTo(b.arena)),
        trailing(ByteSeq::boundTo(b.arena)) {
    mistake.bindArena(b.arena);
  }
  // Makes this value an empty root of a decoded message: its own arena (the one it had,
  // reset, or a fresh one), nothing in it. Not for a node inside another message.
  void resetAsMessageRoot();
  // True for a node that lives inside a message's arena (not a root).
  bool inArena() const { return !ownsArena_ && kids.arena() != nullptr; }
  // Places an empty node (fresh from the default constructor) in arena `a`.
  void bindArena(Arena* a) {
    data.bindArena(a);
    kids.bindArena(a);
    unknown.bindArena(a);
    trailing.bindArena(a);
    mistake.bindArena(a);
  }

 private:

  void copyScalars(const Value& o);
  void copyFrom(const Value& o);
  void takeFrom(Value& o);
  void dropContents();
  void forgetLists();

  Value& scratch(const std::string& why);
  Value* componentSlot(std::uint32_t slot, bool create, std::uint32_t type);
  bool expect(Kind k, const char* op);
};

// Finds the component index `name` of SEQUENCE/CHOICE type `d`; a member of a SEQUENCE's
// group yields the group index in *group and the member index in *member. Returns false when
// the type has no such component.
template <>
struct ArenaBinding<Value> {
  static void bind(Value& v, Arena* a) { v.bindArena(a); }
  static void make(Value* slot, Arena* a) { new (slot) Value(Value::BoundTo{a}); }
};

bool lookupComponent(const Module& m, const TypeDesc& d, std::string_view name, std::uint32_t* index,
                     std::uint32_t* member);

}  // namespace asn1
