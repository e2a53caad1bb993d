#pragma once
// One engine for every generated datastore record: tables describe how a plain record maps
// onto YANG containers and lists, and two walkers move it between memory and the datastore.
//
//   // A record of one container with two leaves:
//   const FieldDesc kFields[] = {
//       DS_ENUM_FIELD(Rec, platformType, "platform-type", nullptr),   // required
//       DS_UINT_FIELD(Rec, numberOfSectors, "number-of-sectors", "1"),
//   };
//   const NodeDesc kPlatform = containerNode("/enb-internal/platform", kFields, names...);
//   const NodeDesc* const kNodes[] = {&kPlatform};
//   const RecordDesc kRecord = {...};
//   readRecord(kRecord, &rec, RecordKey{}, instance);
//
// Stored form: every leaf is a field of one entity, as text ("true"/"false", decimal
// numbers, enumeration literals, plain text). A read first fetches every container and
// list its tables name in one batch read (path -> instances -> entity -> leaves, in one
// round trip), plus one batch per level of lists whose elements hold further nodes (their
// paths come from the batch before); the walk below then works on what was fetched, and
// asks the datastore itself only for what the batches could not give (nothing is logged
// for those misses: the walk's own reading reports as it always has). A write stores every
// container in one atomic step.
//
// Read rules (every failure logs one warning under FRM_STORE, carrying the procedure names
// of the table, and the caller adds its own):
// - required container or list missing (an empty list included): "FAILED to get instances
//   from <path> from datastore"; optional container missing: every leaf takes its default;
//   a container whose lookup accepts absence but whose entity is mandatory fails its fill
//   with "FAILED to read  from datastore" (no key).
// - a leaf without default that is absent fails ("FAILED to get %s from keyset");
// - numbers are whole decimal texts and must fit the field's width and sign: a value out
//   of range logs "Value <text> of <leaf> does not fit its <n>-bit field" and fails (no
//   silent truncation); numbers are committed to the record only when the whole container
//   was read;
// - enumerations must equal one literal exactly;
// - a text that does not fit its field fails, the field keeping the text's first size - 1
//   characters;
// - an optional sub-container with a presence flag: flag 1 when it was filled; when it
//   cannot be (absent: "FAILED to read  from datastore"; a bad leaf: "FAILED to get %s from
//   keyset") flag 0 and success, with no "FAILED to fill the object"; only a failed path or
//   lookup fails the read;
// - a child read with its parent (withParent) is looked up right after the parent and read in
//   the parent's fill, so its failures carry the parent's procedures and no lines of its own;
// - a top-level node that fails adds the lines of its enclosing procedures (readWithin),
//   innermost first: one "FAILED to get substructure" per level of the record's readers;
// - lists: elements read in stored order up to the capacity; more are ignored, or, for a
//   list with extrasCountedAt(), counted and reported ("List <path> holds <n> elements, <cap>
//   are read"); a list emptiedOnElementFailure() whose element fails reads empty (count 0),
//   and one that holds no element logs "FAILED to read  from datastore" (no key) and reads empty;
// - records that look up every container first (lookupFirst) read all their entities, then
//   all their leaves in the record's field order (whatever container holds them), then
//   their nested records (subRecord nodes and the containers' children), and commit their
//   numbers last; so a failing leaf leaves every field before it in the record set.
//
// Write rules: every value of every container (and list element) is bound first, and every
// path formatted, before anything is stored, so that a bad value or an over-long path writes
// nothing. Every container is then created-and-written in ONE atomic datastore step
// (storeObjects), so a failed store writes nothing at all: no earlier container, no empty
// entity (the container to blame is named in the two store warnings, the first one when no
// single container is; then, as for a value that cannot be bound, one "FAILED to set
// substructure" per container around it and its top-level node's writtenWithin lines). Presence flags are
// honoured (a sub-container whose flag is 0 is not written, so a writer's caller must set
// the flag of every sub-container it means to store), counts and fixed values are
// never written, a top-level node that cannot be written adds its enclosing procedures'
// lines (writtenWithin: "FAILED to set substructure"), a list count above its capacity is refused, list keys holding a quote
// are refused (they would address another element), a text-keyed container whose key
// leaf differs from the key is refused ("<leaf> <value> does not match the key <key> of
// <path>": the entry would carry another entry's name), and a read-only member that shares
// its leaf with a written one (one leaf read into two members) must hold the written
// value: "<leaf> is given twice with different values (<a>, <b>)" and nothing is
// written. The process's own cached copies of every written container are dropped
// (DsRecordCache.h), without a line: the caches' "invalidated cache for <module>" is
// written only by a notice (a setter's, or one received).
//
// Thread safety: no shared state; every call opens and releases its own connection.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/common/GblBase.h"
#include "framework/datastore/enums/DsEnumEngine.h"

namespace DsRecords {

enum class FieldKind : std::uint8_t {
  Text,           // char[size]
  Unsigned,       // unsigned integer of size 1, 2, 4 or 8 bytes
  Signed,         // signed integer of size 1, 2, 4 or 8 bytes
  Bool,           // bool
  Enum,           // 32-bit enumeration, literal table in `enumTable`
  FixedText,      // not stored: set to `value` on read, never written
  FixedUnsigned,  // not stored: `value` parsed as an unsigned number
  FixedBool,      // not stored: `value` "true"/"false"
  FixedEnum,      // not stored: the literal `value` of `enumTable` (32-bit)
};

struct FieldDesc {
  const char* leaf;    // YANG leaf name (a display name for fixed fields)
  FieldKind kind;
  std::uint32_t offset;  // from the node's base
  std::uint32_t size;    // bytes of the field
  const DatastoreGen::DsEnumTable* enumTable;  // Enum only
  const char* value;     // reading default (null: required) or the fixed value
  bool readOnly;         // read but never written by this record's writer
};

enum class KeyUse : std::uint8_t {
  None,        // literal path
  CellId,      // one %u: the record key's cell id
  TextKey,     // one %s: the record key's text
  ParentPath,  // one %s: the stored instance path of the parent entity
};

enum class NodeKind : std::uint8_t { Container, List };

// A line written by a procedure of the record that holds no container of its own (a
// record-level reader or writer, or a group of members) when a top-level node inside it
// fails: {procedure, text}, e.g. {"localGetSib2Sib2Config", "FAILED to get substructure"}.
struct EnclosingLine {
  const char* fn;
  const char* text;
};

// One YANG container or list of a record. Tables build nodes with the chained setters:
//   node("/enb-internal/timers").optional().with(kTimerFields).named("localGetX", "localFillX", ...)
struct NodeDesc {
  const char* pathTemplate = nullptr;  // "/enb/cu-cell-list/cell[local-cell-id='%u']/cbrs", "%s/mme-list/mme"
  KeyUse key = KeyUse::None;
  const char* keyArgName = nullptr;    // "cellId", "id": how messages name the key
  NodeKind kind = NodeKind::Container;
  bool absentOk = false;             // the lookup accepts a missing container / an empty list
  bool entityOptional = false;       // no instance or an absent entity reads as empty (all defaults)
  bool subRecordRead = false;        // lookupFirst records: read on its own after the record's leaves
  std::int32_t presenceOffset = -1;  // -1: none; else offset (in the parent's base) of a bool flag
  std::uint32_t baseOffset = 0;      // offset of this node's fields (list: of element 0) in the parent's base
  const FieldDesc* fields = nullptr;
  std::size_t fieldCount = 0;
  const NodeDesc* const* children = nullptr;
  std::size_t childCount = 0;
  // Lists.
  std::uint32_t capacity = 0;     // elements
  std::uint32_t countOffset = 0;  // the count (u16, or u8 with countBytes(1)), in the parent's base
  std::uint8_t countSize = 2;     // bytes of the count
  bool emptyOnElementFailure = false;  // an element that cannot be read empties the list (count 0, success)
  std::int32_t extraCountOffset = -1;  // -1: none; else a u8 (in the parent's base) counting elements beyond capacity
  std::uint32_t elemSize = 0;
  const char* keyLeaf = nullptr;  // the list key leaf (writing: element path predicate), or a text-keyed container's
  bool indexKey = false;          // list elements are keyed by their position (the key leaf holds it)
  bool secondPass = false;        // the children are read a second time after a successful fill
  bool notWritten = false;        // the writer skips this node (and its children)
  bool inParentFill = false;      // a child read and written by its parent's own steps (withParent())
  // Procedure names shown in log lines.
  const char* getName = "localGet";
  const char* fillName = "localFill";
  const char* updateName = "localUpdate";
  const char* storeName = "localStore";
  // Lines of the enclosing procedures when this top-level node fails, innermost first.
  const EnclosingLine* readLines = nullptr;
  std::size_t readLineCount = 0;
  const EnclosingLine* writeLines = nullptr;
  std::size_t writeLineCount = 0;

  // Setters for tables (each returns the changed copy).
  NodeDesc cell() const { NodeDesc n = *this; n.key = KeyUse::CellId; n.keyArgName = "cellId"; return n; }
  // A container named by the key's text; `leaf`, when given, is the leaf that holds the key
  // too: a writer refuses a record whose leaf names another entry than the key.
  NodeDesc textKey(const char* argName, const char* leaf = nullptr) const {
    NodeDesc n = *this; n.key = KeyUse::TextKey; n.keyArgName = argName; n.keyLeaf = leaf; return n;
  }
  NodeDesc underParent() const { NodeDesc n = *this; n.key = KeyUse::ParentPath; return n; }
  // Missing container: all defaults.
  NodeDesc optional() const { NodeDesc n = *this; n.absentOk = true; n.entityOptional = true; return n; }
  // A nested record of a lookupFirst record: looked up and filled by itself after every
  // leaf of the record ("FAILED to get substructure" when it fails).
  NodeDesc subRecord() const { NodeDesc n = *this; n.subRecordRead = true; return n; }
  NodeDesc presence(std::size_t flagOffset) const { NodeDesc n = *this; n.presenceOffset = static_cast<std::int32_t>(flagOffset); return n; }
  NodeDesc at(std::size_t offset) const { NodeDesc n = *this; n.baseOffset = static_cast<std::uint32_t>(offset); return n; }
  template <std::size_t N>
  NodeDesc with(const FieldDesc (&f)[N]) const { NodeDesc n = *this; n.fields = f; n.fieldCount = N; return n; }
  template <std::size_t N>
  NodeDesc nested(const NodeDesc* const (&c)[N]) const { NodeDesc n = *this; n.children = c; n.childCount = N; return n; }
  // A list of `cap` elements of elemSize bytes at `at()`, its u16 count at countOff.
  NodeDesc list(std::uint32_t cap, std::size_t countOff, std::size_t elemSz, const char* keyLeafName) const {
    NodeDesc n = *this;
    n.kind = NodeKind::List;
    n.capacity = cap;
    n.countOffset = static_cast<std::uint32_t>(countOff);
    n.elemSize = static_cast<std::uint32_t>(elemSz);
    n.keyLeaf = keyLeafName;
    return n;
  }
  // A list whose count is one byte.
  NodeDesc countBytes(std::uint8_t bytes) const { NodeDesc n = *this; n.countSize = bytes; return n; }
  // A list element that cannot be read leaves the list empty and the read successful (its
  // fill logged why); so does a list without elements ("FAILED to read  from datastore").
  NodeDesc emptiedOnElementFailure() const { NodeDesc n = *this; n.emptyOnElementFailure = true; return n; }
  // Elements stored beyond the capacity are counted into the u8 at `off` (saturating) and
  // reported with a warning, never dropped silently.
  NodeDesc extrasCountedAt(std::size_t off) const { NodeDesc n = *this; n.extraCountOffset = static_cast<std::int32_t>(off); return n; }
  // A list whose elements hold no key of their own: the writer names element i by its
  // position, "<path>[<keyLeaf>='i']", and stores i in the key leaf; a reader takes the
  // elements in stored order.
  NodeDesc keyedByIndex() const { NodeDesc n = *this; n.indexKey = true; return n; }
  // The enclosing procedures' lines when this top-level node cannot be read / written.
  template <std::size_t N>
  NodeDesc readWithin(const EnclosingLine (&l)[N]) const { NodeDesc n = *this; n.readLines = l; n.readLineCount = N; return n; }
  template <std::size_t N>
  NodeDesc writtenWithin(const EnclosingLine (&l)[N]) const { NodeDesc n = *this; n.writeLines = l; n.writeLineCount = N; return n; }
  NodeDesc absentAllowed() const { NodeDesc n = *this; n.absentOk = true; return n; }
  NodeDesc twice() const { NodeDesc n = *this; n.secondPass = true; return n; }
  NodeDesc readOnly() const { NodeDesc n = *this; n.notWritten = true; return n; }
  // A child container that its parent's own reader looks up right after the parent's, whose
  // entity and leaves the parent's fill reads with its own (the leaves of both in record
  // order, the numbers committed with the parent's), and that the parent's writer stores: it
  // adds no "FAILED to fill the object", "FAILED to get substructure" or "FAILED to set
  // substructure" of its own. The table names it with the parent's procedures.
  NodeDesc withParent() const { NodeDesc n = *this; n.inParentFill = true; return n; }
  NodeDesc named(const char* get, const char* fill, const char* update, const char* store) const {
    NodeDesc n = *this; n.getName = get; n.fillName = fill; n.updateName = update; n.storeName = store; return n;
  }
};

inline NodeDesc node(const char* pathTemplate) {
  NodeDesc n;
  n.pathTemplate = pathTemplate;
  return n;
}

struct RecordDesc {
  const char* readerName = nullptr;  // distributed_...Get...
  const char* writerName = nullptr;  // distributed_...Set...
  std::size_t size = 0;              // sizeof the record
  const NodeDesc* const* nodes = nullptr;
  std::size_t nodeCount = 0;
  // Look up every top-level node first, then fill them: entities, leaves in field order,
  // nested records (a lookup failure ends the read without "FAILED to fill the object").
  bool lookupAllFirst = false;
  // Single-value readers: the caller's record changes only after a whole successful read.
  bool untouchedOnFailure = false;
  // Write order of the top-level nodes (indices), or null for table order.
  const std::uint8_t* writeOrder = nullptr;
  std::size_t writeOrderCount = 0;

  RecordDesc lookupFirst() const { RecordDesc r = *this; r.lookupAllFirst = true; return r; }
  RecordDesc singleValue() const { RecordDesc r = *this; r.untouchedOnFailure = true; return r; }
  template <std::size_t N>
  RecordDesc writtenIn(const std::uint8_t (&order)[N]) const { RecordDesc r = *this; r.writeOrder = order; r.writeOrderCount = N; return r; }
};

template <class Rec, std::size_t N>
RecordDesc record(const char* readerName, const char* writerName, const NodeDesc* const (&nodes)[N]) {
  RecordDesc r;
  r.readerName = readerName;
  r.writerName = writerName;
  r.size = sizeof(Rec);
  r.nodes = nodes;
  r.nodeCount = N;
  return r;
}

// A record of one leaf read into (and written from) a value of type V, whose first member
// is the leaf's field: the caller's value changes only after a whole successful read.
//   static const LeafRecord<StatusValue> kStatus(DS_ENUM(StatusValue, status, "status", nullptr),
//                                                node("/enb/gnss").named(...), "reader", "writer");
template <class V>
struct LeafRecord {
  LeafRecord(const FieldDesc& leaf, const NodeDesc& where, const char* readerName, const char* writerName)
      : field{leaf}, leafNode(where.with(field)), nodes{&leafNode},
        desc(record<V>(readerName, writerName, nodes).singleValue()) {}
  LeafRecord(const LeafRecord&) = delete;
  LeafRecord& operator=(const LeafRecord&) = delete;

  FieldDesc field[1];
  NodeDesc leafNode;
  const NodeDesc* const nodes[1];
  RecordDesc desc;
};

// Key arguments of one call. A text key is given as text, or as an enumeration value whose
// literal is the text: a value outside the enumeration is the converter's "unsupported enum
// value", which names no entry (a reader's lookup gets the text converter's "Unmatched enum value detected" and
// finds nothing; a writer refuses the record, whose key leaf cannot hold that text).
struct RecordKey {
  std::uint32_t cellId = 0;
  const char* text = nullptr;
  const DatastoreGen::DsEnumTable* enumTable = nullptr;
  std::int32_t enumValue = 0;
};

// Reads the record from the datastore of `instance` (null: the process's own). 0 read;
// 1 failure (see the rules above). Once the instance is known the record is cleared with
// the common memory fill (GBL::cmnMemSet, which traces itself under FRM_CMN). On failure the
// record keeps what was read before the failing container and zeros elsewhere, or stays
// untouched when the instance cannot be had (or, with untouchedOnFailure, on any failure).
GBL::CmnResult readRecord(const RecordDesc& desc, void* record, const RecordKey& key, const char* instance);

// Writes the record into the datastore of `instance`. 0 written; 1 failure with nothing
// written (after a time-out the store may still have been done whole).
GBL::CmnResult writeRecord(const RecordDesc& desc, const void* record, const RecordKey& key, const char* instance);

// The instance namespace of a call: the override when given, else the process's own.
// 1 (with the warning "Could not get instanceId from bootstrap" under `caller`) when none
// can be had or the override has 37 characters or more.
GBL::CmnResult resolveInstance(const char* instance, char (&ns)[37], const char* caller);

// The schema paths (no predicates) of every container and list the record reads, e.g.
// "/enb/cu-cell-list/cell/cbrs", "/enb/mme-set-list/mme-set/mme-list/mme".
std::vector<std::string> schemaPaths(const RecordDesc& desc);

// The stored leaves of the record's containers and lists at `schemaPath` (a node's fields
// whose schema path it is; fixed values, which are stored nowhere, left out), appended to `out`.
void leavesAt(const RecordDesc& desc, const std::string& schemaPath, std::vector<const FieldDesc*>& out);

// True when a reader of `field` takes `text` as its stored value: a whole decimal number that
// fits the field's width and sign, "true" or "false", one of the enumeration's literals, or a
// text shorter than the field. Logs nothing.
bool storedFormFits(const FieldDesc& field, const char* text);

// The record tables a program holds, each registered once at its start by the accessor list
// that names it (application/datastoreApplication's DsAccessorDefine.inc): the model of what
// the datastore's records store, for tools that write records by name.
struct TableRegistration {
  explicit TableRegistration(const RecordDesc& table);
  const RecordDesc& desc;
  const TableRegistration* next;
};
// The first registration (null when none), the others through `next`.
const TableRegistration* registeredTables();

// The schema form of a path: prefixes ("x:") and key predicates cut.
std::string schemaPathOf(const char* path);

// True when `a` and `b` are the same path or one contains the other, element-wise
// ("/enb" concerns "/enb/gnss", "/enb/gn" does not).
bool pathsOverlap(const std::string& a, const std::string& b);

}  // namespace DsRecords

// Field table helpers: Rec is the node's base type, member the field.
#define DS_FIELD(Rec, member, leaf, kind, table, value, ro)                                              \
  ::DsRecords::FieldDesc {                                                                             \
    leaf, kind, static_cast<std::uint32_t>(offsetof(Rec, member)), static_cast<std::uint32_t>(sizeof(Rec::member)), \
        table, value, ro                                                                                 \
  }
#define DS_TEXT(Rec, member, leaf, dflt) DS_FIELD(Rec, member, leaf, ::DsRecords::FieldKind::Text, nullptr, dflt, false)
#define DS_UINT(Rec, member, leaf, dflt) DS_FIELD(Rec, member, leaf, ::DsRecords::FieldKind::Unsigned, nullptr, dflt, false)
#define DS_INT(Rec, member, leaf, dflt) DS_FIELD(Rec, member, leaf, ::DsRecords::FieldKind::Signed, nullptr, dflt, false)
#define DS_BOOL(Rec, member, leaf, dflt) DS_FIELD(Rec, member, leaf, ::DsRecords::FieldKind::Bool, nullptr, dflt, false)
#define DS_ENUM(Rec, member, leaf, dflt)                                                                 \
  DS_FIELD(Rec, member, leaf, ::DsRecords::FieldKind::Enum, &::DatastoreGen::dsEnumTable(decltype(Rec::member){}), \
           dflt, false)
#define DS_FIXED_TEXT(Rec, member, text) DS_FIELD(Rec, member, #member, ::DsRecords::FieldKind::FixedText, nullptr, text, true)
#define DS_FIXED_UINT(Rec, member, text) \
  DS_FIELD(Rec, member, #member, ::DsRecords::FieldKind::FixedUnsigned, nullptr, text, true)
#define DS_FIXED_BOOL(Rec, member, text) DS_FIELD(Rec, member, #member, ::DsRecords::FieldKind::FixedBool, nullptr, text, true)
// A fixed enumeration literal: converted on every read ("FAILED to convert <lit> fixed value
// into a valid enum value" when it is none of the enumeration's), never written.
#define DS_FIXED_ENUM(Rec, member, literal)                                                              \
  DS_FIELD(Rec, member, #member, ::DsRecords::FieldKind::FixedEnum,                                      \
           &::DatastoreGen::dsEnumTable(decltype(Rec::member){}), literal, true)
