// The record engine: one reader and one writer walking the record tables.

#include "framework/datastore/records/DsRecordEngine.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/CommonTypes.h"
#include "framework/common/LoggingUtils.h"
#include "framework/datastore/records/DsRecordCache.h"
#include "framework/distributeddata/BatchOps.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/system/string/SysString.h"
#include "framework/system/utils/KeyValueSet.h"

#define DS_WARN(fn, ...) \
  ENB_LOG_AS((fn), ::LoggingUtils::LOG_FRM_STORE, ::LoggingUtils::LEVEL_WARNING, ::LoggingUtils::MARK_NONE, __VA_ARGS__)

namespace DsRecords {
namespace {

using DistributedData::DataDistributionInterface;
using DistributedData::DDconnection;
using GBL::KeyValueSet;
using GBL::RESULT_FAILURE;
using GBL::RESULT_SUCCESS;

constexpr std::size_t kPathSize = 256;   // paths and match filters: 255 characters
constexpr std::size_t kLiteralSize = 512;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One call's access context. A read first fetches the containers and lists its tables name
// in as few batch reads as it can (prefetch below); the walk then takes its lookups and
// entities from there, and asks the datastore itself only for what was not fetched.
struct Context {
  DDconnection* conn = nullptr;
  RecordKey key;
  char ns[37] = {};
  std::map<std::string, Pairs> lookups;  // lookupKey() -> {filtered path -> entity key}; empty: absent
  std::map<std::string, Pairs> leaves;   // entity key -> its leaves
  std::vector<const NodeDesc*> writing;  // writer: the containers around the node being planned, outermost first
};

DataDistributionInterface& dd() { return DataDistributionInterface::get(); }

// A number read from a leaf, stored into the record once its container was read whole.
struct PendingNumber {
  std::uint8_t* field;
  std::uint32_t size;
  std::uint64_t bits;
};
using Pending = std::vector<PendingNumber>;

void storeBits(std::uint8_t* field, std::uint32_t size, std::uint64_t bits) {
  switch (size) {
    case 1: { const std::uint8_t v = static_cast<std::uint8_t>(bits); std::memcpy(field, &v, 1); break; }
    case 2: { const std::uint16_t v = static_cast<std::uint16_t>(bits); std::memcpy(field, &v, 2); break; }
    case 4: { const std::uint32_t v = static_cast<std::uint32_t>(bits); std::memcpy(field, &v, 4); break; }
    default: std::memcpy(field, &bits, 8); break;
  }
}

std::uint64_t loadBits(const std::uint8_t* field, std::uint32_t size, bool isSigned) {
  switch (size) {
    case 1: {
      std::uint8_t v; std::memcpy(&v, field, 1);
      return isSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(v))) : v;
    }
    case 2: {
      std::uint16_t v; std::memcpy(&v, field, 2);
      return isSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(v))) : v;
    }
    case 4: {
      std::uint32_t v; std::memcpy(&v, field, 4);
      return isSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v))) : v;
    }
    default: { std::uint64_t v; std::memcpy(&v, field, 8); return v; }
  }
}

void commit(const Pending& pending) {
  for (const auto& p : pending) storeBits(p.field, p.size, p.bits);
}

// ---- paths ----

// The text of a text key: given, or the literal of an enumeration key ("unsupported enum
// value" outside the enumeration, with the text converter's warning when `warn` is set).
const char* keyText(const RecordKey& key, bool warn) {
  if (key.enumTable == nullptr) return key.text;
  if (warn) return DatastoreGen::dsEnumText(*key.enumTable, key.enumValue);
  const bool known = key.enumValue >= 0 && static_cast<std::uint32_t>(key.enumValue) < key.enumTable->count;
  return known ? key.enumTable->literals[key.enumValue] : DatastoreGen::kDsEnumUnsupported;
}

// The template with the key put in: into `out` (255 characters at most). False when it does
// not fit or a text key holds a quote (it would name another element). An enumeration key
// outside its enumeration is warned (by its text converter) when `warnKey` is set.
bool formatPath(const NodeDesc& node, const Context& ctx, const char* parentPath, char (&out)[kPathSize],
                bool warnKey = false) {
  // The string service's bounded write: 1 when the path does not fit.
  auto& strings = String::StringInterface::get();
  GBL::CmnResult written = GBL::RESULT_FAILURE;
  switch (node.key) {
    case KeyUse::None: written = strings.stringWrite(out, kPathSize, nullptr, "%s", node.pathTemplate); break;
    case KeyUse::CellId:
      written = strings.stringWrite(out, kPathSize, nullptr, node.pathTemplate, static_cast<unsigned>(ctx.key.cellId));
      break;
    case KeyUse::TextKey: {
      const char* text = keyText(ctx.key, warnKey);
      if (text == nullptr || std::strpbrk(text, "'\"") != nullptr) return false;
      written = strings.stringWrite(out, kPathSize, nullptr, node.pathTemplate, text);
      break;
    }
    case KeyUse::ParentPath:
      written = strings.stringWrite(out, kPathSize, nullptr, node.pathTemplate, parentPath ? parentPath : "");
      break;
  }
  return written == GBL::RESULT_SUCCESS;
}

// The path as messages name it: a key predicate shows the argument's name
// ("/enb/cu-cell-list/cell[local-cell-id=cellId]/cbrs"); a parent path is put in.
std::string messagePath(const NodeDesc& node, const char* parentPath) {
  std::string t = node.pathTemplate;
  const char* arg = node.keyArgName ? node.keyArgName : "key";
  for (const char* ph : {"'%u'", "'%s'"}) {
    const auto at = t.find(ph);
    if (at != std::string::npos && node.key != KeyUse::ParentPath) t.replace(at, 4, arg);
  }
  if (node.key == KeyUse::ParentPath) {
    const auto at = t.find("%s");
    if (at != std::string::npos) t.replace(at, 2, parentPath ? schemaPathOf(parentPath) : std::string());
  }
  return t;
}

std::string lastElement(const std::string& schema) {
  const auto at = schema.rfind('/');
  return at == std::string::npos ? schema : schema.substr(at + 1);
}

// ---- reading leaves ----

bool fitsUnsigned(std::uint64_t v, std::uint32_t size) {
  return size >= 8 || v <= ((std::uint64_t{1} << (8 * size)) - 1);
}
bool fitsSigned(std::int64_t v, std::uint32_t size) {
  if (size >= 8) return true;
  const std::int64_t max = (std::int64_t{1} << (8 * size - 1)) - 1;
  return v >= -max - 1 && v <= max;
}

void rangeWarning(const char* fn, const FieldDesc& f, const KeyValueSet& set) {
  const KeyValueSet::Entry* e = set.findEntry(f.leaf);
  DS_WARN(fn, "Value %s of %s does not fit its %u-bit field", e ? e->value : (f.value ? f.value : ""), f.leaf,
          f.size * 8);
}

GBL::CmnResult readText(const FieldDesc& f, const char* text, std::uint8_t* field) {
  const std::size_t len = std::strlen(text);
  if (len >= f.size) return RESULT_FAILURE;
  std::memset(field, 0, f.size);
  std::memcpy(field, text, len);
  return RESULT_SUCCESS;
}

// A whole decimal number that fits the field's width and sign, kept in `pending`.
GBL::CmnResult readNumber(const FieldDesc& f, const KeyValueSet& set, std::uint8_t* field, Pending& pending,
                          const char* fn) {
  const bool isSigned = f.kind == FieldKind::Signed;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  const GBL::CmnResult r = isSigned ? set.getInt64Value(f.leaf, i, f.value) : set.getUInt64Value(f.leaf, u, f.value);
  if (r == RESULT_SUCCESS && !(isSigned ? fitsSigned(i, f.size) : fitsUnsigned(u, f.size))) {
    rangeWarning(fn, f, set);
  } else if (r == RESULT_SUCCESS) {
    pending.push_back({field, f.size, isSigned ? static_cast<std::uint64_t>(i) : u});
    return RESULT_SUCCESS;
  }
  DS_WARN(fn, "FAILED to get %s from keyset", f.leaf);
  return RESULT_FAILURE;
}

// One leaf of the entity (or its fixed value) into the record. Numbers go to `pending`.
GBL::CmnResult readField(const FieldDesc& f, const KeyValueSet& set, std::uint8_t* base, Pending& pending,
                         const char* fn) {
  std::uint8_t* field = base + f.offset;
  switch (f.kind) {
    case FieldKind::Text:
      // Straight into the member: a text too long for it fails the read, the member then
      // holding the text's first size - 1 characters.
      if (set.getStringValue(f.leaf, reinterpret_cast<char*>(field), f.size, f.value) != RESULT_SUCCESS) {
        DS_WARN(fn, "FAILED to get %s from keyset", f.leaf);
        return RESULT_FAILURE;
      }
      return RESULT_SUCCESS;
    case FieldKind::Unsigned:
    case FieldKind::Signed:
      return readNumber(f, set, field, pending, fn);
    case FieldKind::Bool: {
      bool v = false;
      if (set.getBoolValue(f.leaf, v, f.value) != RESULT_SUCCESS) {
        DS_WARN(fn, "FAILED to get %s from keyset", f.leaf);
        return RESULT_FAILURE;
      }
      *reinterpret_cast<bool*>(field) = v;
      return RESULT_SUCCESS;
    }
    case FieldKind::Enum: {
      char text[kLiteralSize] = {};
      if (set.getStringValue(f.leaf, text, sizeof text, f.value) != RESULT_SUCCESS) {
        DS_WARN(fn, "FAILED to get %s from keyset", f.leaf);
        return RESULT_FAILURE;
      }
      std::uint32_t v = 0;
      if (DatastoreGen::dsEnumParse(*f.enumTable, text, v) != RESULT_SUCCESS) {
        DS_WARN(fn, "FAILED to convert %s from distributed datastore into a valid enum value", text);
        return RESULT_FAILURE;
      }
      const std::int32_t e = static_cast<std::int32_t>(v);
      std::memcpy(field, &e, sizeof e);
      return RESULT_SUCCESS;
    }
    case FieldKind::FixedText:
      if (readText(f, f.value, field) != RESULT_SUCCESS) {
        DS_WARN(fn, "FAILED to write <%s> fixed value into string", f.value);
        return RESULT_FAILURE;
      }
      return RESULT_SUCCESS;
    case FieldKind::FixedUnsigned:
      storeBits(field, f.size, std::strtoull(f.value, nullptr, 10));
      return RESULT_SUCCESS;
    case FieldKind::FixedBool:
      *reinterpret_cast<bool*>(field) = std::strcmp(f.value, "true") == 0;
      return RESULT_SUCCESS;
    case FieldKind::FixedEnum: {
      std::uint32_t v = 0;
      if (DatastoreGen::dsEnumParse(*f.enumTable, f.value, v) != RESULT_SUCCESS) {
        DS_WARN(fn, "FAILED to convert <%s> fixed value into a valid enum value", f.value);
        return RESULT_FAILURE;
      }
      const std::int32_t e = static_cast<std::int32_t>(v);
      std::memcpy(field, &e, sizeof e);
      return RESULT_SUCCESS;
    }
  }
  return RESULT_FAILURE;
}

// ---- reading nodes ----

GBL::CmnResult readNode(Context& ctx, const NodeDesc& node, std::uint8_t* parentBase, const char* parentPath);

// ---- prefetching ----

// True when the node's lookup at `path` reads a whole list (else one object).
bool readsList(const NodeDesc& node, const char* path) {
  return node.kind == NodeKind::List && !DistributedData::ddtools_isListElement(path);
}

// The prefetch key of a lookup: the kind and the filtered path ("" for a malformed path).
std::string lookupKey(const char* path, bool list) {
  char filtered[DistributedData::kPathBufferSize] = {};
  if (DistributedData::ddtools_filterPath(path, filtered, sizeof filtered, false, true) != RESULT_SUCCESS) return {};
  return (list ? "L" : "O") + std::string(filtered);
}

// A node to fetch below a parent instance path.
struct Wanted {
  const NodeDesc* node;
  std::string parentPath;
};

// The reads of a node and of the containers below it (a list's children wait for its
// elements' paths). Paths asked for already are not asked again.
void collectReads(Context& ctx, const NodeDesc& node, const char* parentPath, std::set<std::string>& asked,
                  std::vector<DistributedData::BatchRead>& reads, std::vector<const NodeDesc*>& owners) {
  char path[kPathSize] = {};
  const bool hasPath = node.pathTemplate != nullptr;
  if (hasPath && !formatPath(node, ctx, parentPath, path)) return;  // the walk reports it
  const bool list = hasPath && readsList(node, path);
  if (hasPath && asked.insert(lookupKey(path, list)).second) {
    reads.push_back({path, list});
    owners.push_back(&node);
  }
  if (list) return;
  for (std::size_t c = 0; c < node.childCount; ++c)
    collectReads(ctx, *node.children[c], hasPath ? path : parentPath, asked, reads, owners);
}

// Keeps what one batch read found; a read that could not be used is left to the walk.
void remember(Context& ctx, const DistributedData::BatchRead& read, const DistributedData::BatchReadResult& got) {
  if (got.result == RESULT_FAILURE) return;
  Pairs& instances = ctx.lookups[lookupKey(read.path.c_str(), read.list)];
  for (const auto& o : got.objects) {
    instances.emplace_back(o.path, o.entity);
    ctx.leaves[o.entity] = o.fields;
  }
}

// Reads the nodes' containers and lists, then the children of the list elements found, one
// batch read per level of nesting. Nothing is logged: whatever fails here is read again,
// and reported, by the walk.
constexpr int kMaxPrefetchRounds = 4;
void prefetch(Context& ctx, const NodeDesc* const* nodes, std::size_t count) {
  if (!DistributedData::batchSupported()) return;
  std::vector<Wanted> wanted;
  for (std::size_t i = 0; i < count; ++i) wanted.push_back({nodes[i], ""});
  std::set<std::string> asked;
  for (int round = 0; round < kMaxPrefetchRounds && !wanted.empty(); ++round) {
    std::vector<DistributedData::BatchRead> reads;
    std::vector<const NodeDesc*> owners;
    for (const auto& w : wanted) collectReads(ctx, *w.node, w.parentPath.c_str(), asked, reads, owners);
    wanted.clear();
    std::vector<DistributedData::BatchReadResult> results;
    if (reads.empty() || DistributedData::readObjects(*ctx.conn, ctx.ns, reads, results) != RESULT_SUCCESS) return;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      remember(ctx, reads[i], results[i]);
      if (!reads[i].list) continue;
      const NodeDesc& owner = *owners[i];
      for (std::size_t e = 0; e < results[i].objects.size() && e < owner.capacity; ++e)
        for (std::size_t c = 0; c < owner.childCount; ++c) wanted.push_back({owner.children[c], results[i].objects[e].path});
    }
  }
}

// The instances of a lookup from the prefetch: 0 taken (possibly none), 5 not prefetched,
// 1 absent where the node needs it (or a bind failed).
GBL::CmnResult prefetchedInstances(const Context& ctx, const NodeDesc& node, const char* path, KeyValueSet& instances) {
  const auto it = ctx.lookups.find(lookupKey(path, readsList(node, path)));
  if (it == ctx.lookups.end()) return GBL::RESULT_NO_RESULTS;
  if (it->second.empty()) return node.absentOk ? RESULT_SUCCESS : RESULT_FAILURE;
  for (const auto& p : it->second)
    if (instances.bindString(p.first.c_str(), p.second.c_str()) != RESULT_SUCCESS) return RESULT_FAILURE;
  return RESULT_SUCCESS;
}

// The leaves of an entity, from the prefetch when it has them (as getStruct: 5 for none).
// A leaf longer than a text may be fails the read with a line of `fn` that names it.
GBL::CmnResult readEntity(Context& ctx, const char* entityKey, KeyValueSet& entity, const char* fn) {
  const auto it = ctx.leaves.find(entityKey);
  if (it == ctx.leaves.end()) return dd().getStruct(*ctx.conn, entityKey, entity);
  if (it->second.empty()) return GBL::RESULT_NO_RESULTS;
  for (const auto& p : it->second) {
    if (p.second.size() > String::STRING_MAX_LENGTH) {
      DS_WARN(fn, "Leaf %s of %s holds %zu characters, more than the %zu a text may hold", p.first.c_str(), entityKey,
              p.second.size(), String::STRING_MAX_LENGTH);
      return RESULT_FAILURE;
    }
    if (entity.bindString(p.first.c_str(), p.second.c_str()) != RESULT_SUCCESS) return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

// Path and instances of a node. Logs under the node's getter.
GBL::CmnResult lookupNode(Context& ctx, const NodeDesc& node, const char* parentPath, char (&path)[kPathSize],
                          KeyValueSet& instances) {
  if (!formatPath(node, ctx, parentPath, path, node.getName != nullptr)) {
    DS_WARN(node.getName, "FAILED to write matchFilter for %s", messagePath(node, parentPath).c_str());
    return RESULT_FAILURE;
  }
  GBL::CmnResult r = prefetchedInstances(ctx, node, path, instances);
  if (r == GBL::RESULT_NO_RESULTS)
    r = DistributedData::ddtools_getInstances(*ctx.conn, ctx.ns, path, node.kind == NodeKind::List, node.absentOk,
                                              instances);
  if (r != RESULT_SUCCESS) {
    DS_WARN(node.getName, "FAILED to get instances from %s from datastore", schemaPathOf(path).c_str());
    return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

// The children read as containers of their own (those read with their parent are not).
GBL::CmnResult readChildren(Context& ctx, const NodeDesc& node, std::uint8_t* base, const char* instancePath,
                            const char* fn) {
  for (std::size_t c = 0; c < node.childCount; ++c) {
    if (node.children[c]->inParentFill) continue;
    if (readNode(ctx, *node.children[c], base, instancePath) != RESULT_SUCCESS) {
      DS_WARN(fn, "FAILED to get substructure");
      return RESULT_FAILURE;
    }
  }
  return RESULT_SUCCESS;
}

// The children that a container's own fill reads beside it (withParent()): their lookups and
// entities, in child order.
struct Partner {
  const NodeDesc* node;
  std::unique_ptr<KeyValueSet> instances;
  std::unique_ptr<KeyValueSet> entity;
};
using Partners = std::vector<Partner>;

// One leaf of a fill over several entities: where it goes and which entity holds it.
struct FillLeaf {
  std::size_t at;  // offset from the fill's base: the record's order
  const FieldDesc* field;
  const NodeDesc* node;
  const KeyValueSet* entity;
};

// The leaves of the container (in table order), or, with partners, of the container and its
// partners together in record order.
GBL::CmnResult readLeaves(const NodeDesc& node, const KeyValueSet& entity, std::uint8_t* base, const Partners& partners,
                          Pending& pending) {
  std::vector<FillLeaf> leaves;
  for (std::size_t i = 0; i < node.fieldCount; ++i) leaves.push_back({node.fields[i].offset, &node.fields[i], &node, &entity});
  for (const auto& p : partners)
    for (std::size_t i = 0; i < p.node->fieldCount; ++i)
      leaves.push_back({p.node->baseOffset + p.node->fields[i].offset, &p.node->fields[i], p.node, p.entity.get()});
  if (!partners.empty())
    std::stable_sort(leaves.begin(), leaves.end(), [](const FillLeaf& a, const FillLeaf& b) { return a.at < b.at; });
  for (const auto& l : leaves) {
    std::uint8_t* at = l.node == &node ? base : base + l.node->baseOffset;
    if (readField(*l.field, *l.entity, at, pending, l.node->fillName) != RESULT_SUCCESS) return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

// Leaves (and children) of one entity, and of its partners', into `base`.
GBL::CmnResult fillEntity(Context& ctx, const NodeDesc& node, const KeyValueSet& entity, std::uint8_t* base,
                          const char* instancePath, const Partners& partners = Partners()) {
  Pending pending;
  if (readLeaves(node, entity, base, partners, pending) != RESULT_SUCCESS) return RESULT_FAILURE;
  if (readChildren(ctx, node, base, instancePath, node.fillName) != RESULT_SUCCESS) return RESULT_FAILURE;
  commit(pending);
  return RESULT_SUCCESS;
}

// The entity of a container's first instance into `entity`. An optional container with no
// instance or an absent entity reads empty; otherwise either fails with "FAILED to read %s
// from datastore" (the entity key, or nothing when there is no instance).
GBL::CmnResult readContainerEntity(Context& ctx, const NodeDesc& node, const KeyValueSet& instances,
                                   KeyValueSet& entity) {
  const char* entityKey = instances.getValue(0);
  if (entityKey == nullptr && node.entityOptional) return RESULT_SUCCESS;
  const GBL::CmnResult r = entityKey == nullptr ? RESULT_FAILURE : readEntity(ctx, entityKey, entity, node.fillName);
  if (r == RESULT_SUCCESS || (r == GBL::RESULT_NO_RESULTS && node.entityOptional)) return RESULT_SUCCESS;
  DS_WARN(node.fillName, "FAILED to read %s from datastore", entityKey != nullptr ? entityKey : "");
  return RESULT_FAILURE;
}

const char* instancePathOf(const KeyValueSet& instances, const char* path) {
  return instances.getKey(0) ? instances.getKey(0) : path;
}

// The container's entity, then its partners' (each fails the fill as the container's would).
GBL::CmnResult fillContainer(Context& ctx, const NodeDesc& node, std::uint8_t* parentBase,
                             const KeyValueSet& instances, const char* path, Partners& partners) {
  KeyValueSet entity(1);
  if (readContainerEntity(ctx, node, instances, entity) != RESULT_SUCCESS) return RESULT_FAILURE;
  for (auto& p : partners) {
    p.entity = std::make_unique<KeyValueSet>(1);
    if (readContainerEntity(ctx, *p.node, *p.instances, *p.entity) != RESULT_SUCCESS) return RESULT_FAILURE;
  }
  return fillEntity(ctx, node, entity, parentBase + node.baseOffset, instancePathOf(instances, path), partners);
}

// The lookups of the children that the container's fill reads with it, right after its own.
GBL::CmnResult lookupPartners(Context& ctx, const NodeDesc& node, const char* instancePath, Partners& partners) {
  for (std::size_t c = 0; c < node.childCount; ++c) {
    const NodeDesc& child = *node.children[c];
    if (!child.inParentFill) continue;
    partners.push_back({&child, std::make_unique<KeyValueSet>(1), nullptr});
    char path[kPathSize] = {};
    if (lookupNode(ctx, child, instancePath, path, *partners.back().instances) != RESULT_SUCCESS) return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

std::uint16_t countOf(const std::uint8_t* parentBase, const NodeDesc& node) {
  if (node.countSize == 1) return parentBase[node.countOffset];
  std::uint16_t count = 0;
  std::memcpy(&count, parentBase + node.countOffset, sizeof count);
  return count;
}

void setCount(std::uint8_t* parentBase, const NodeDesc& node, std::uint16_t count) {
  if (node.countSize == 1) {
    parentBase[node.countOffset] = static_cast<std::uint8_t>(count);
    return;
  }
  std::memcpy(parentBase + node.countOffset, &count, sizeof count);
}

// Elements stored beyond the capacity: counted and reported where the list asks for it.
void noteExtras(const NodeDesc& node, std::uint8_t* parentBase, std::uint64_t stored, const char* listPath) {
  if (node.extraCountOffset < 0) return;
  const std::uint64_t extra = stored > node.capacity ? stored - node.capacity : 0;
  parentBase[node.extraCountOffset] = static_cast<std::uint8_t>(extra > 255 ? 255 : extra);
  if (extra > 0)
    DS_WARN(node.fillName, "List %s holds %llu elements, %u are read", schemaPathOf(listPath).c_str(),
            static_cast<unsigned long long>(stored), node.capacity);
}

// The key value of a list element from its stored path ("...[url='x']" -> "x"), for an
// element created as the parent of another path, which holds no key leaf of its own.
void bindKeyFromPath(const NodeDesc& node, const char* instancePath, KeyValueSet& entity) {
  if (node.keyLeaf == nullptr || instancePath == nullptr || entity.findEntry(node.keyLeaf) != nullptr) return;
  const std::string path = instancePath;
  const std::string open = "[" + std::string(node.keyLeaf) + "=";
  const auto at = path.rfind(open);
  if (at == std::string::npos || at + open.size() >= path.size()) return;
  const char quote = path[at + open.size()];
  if (quote != '\'' && quote != '"') return;
  const auto end = path.find(quote, at + open.size() + 1);
  if (end == std::string::npos) return;
  const std::size_t from = at + open.size() + 1;
  (void)entity.bindString(node.keyLeaf, path.substr(from, end - from).c_str());
}

GBL::CmnResult fillElements(Context& ctx, const NodeDesc& node, std::uint8_t* parentBase,
                            const KeyValueSet& instances) {
  std::uint16_t count = countOf(parentBase, node);
  while (count < node.capacity && count < instances.getSize()) {
    KeyValueSet entity(1);
    // An element stored without leaves (made as the parent of another path) reads empty.
    const GBL::CmnResult r = readEntity(ctx, instances.getValue(count), entity, node.fillName);
    if (r != RESULT_SUCCESS && r != GBL::RESULT_NO_RESULTS) {
      DS_WARN(node.fillName, "FAILED to read %s from datastore", instances.getValue(count));
      return RESULT_FAILURE;
    }
    bindKeyFromPath(node, instances.getKey(count), entity);
    std::uint8_t* elem = parentBase + node.baseOffset + static_cast<std::size_t>(count) * node.elemSize;
    if (fillEntity(ctx, node, entity, elem, instances.getKey(count)) != RESULT_SUCCESS) return RESULT_FAILURE;
    ++count;
    setCount(parentBase, node, count);
  }
  return RESULT_SUCCESS;
}

GBL::CmnResult fillList(Context& ctx, const NodeDesc& node, std::uint8_t* parentBase, const KeyValueSet& instances,
                        const char* listPath) {
  noteExtras(node, parentBase, instances.getSize(), listPath);
  // A list whose elements are read as a record of their own reports an empty list as its
  // first element missing (there is no key to name), and reads empty.
  if (node.emptyOnElementFailure && instances.getSize() == 0) {
    DS_WARN(node.fillName, "FAILED to read %s from datastore", "");
    return RESULT_SUCCESS;
  }
  if (fillElements(ctx, node, parentBase, instances) == RESULT_SUCCESS) return RESULT_SUCCESS;
  if (!node.emptyOnElementFailure) return RESULT_FAILURE;
  setCount(parentBase, node, 0);
  return RESULT_SUCCESS;
}

GBL::CmnResult fillNode(Context& ctx, const NodeDesc& node, std::uint8_t* parentBase, const KeyValueSet& instances,
                        const char* path, Partners& partners) {
  return node.kind == NodeKind::List ? fillList(ctx, node, parentBase, instances, path)
                                     : fillContainer(ctx, node, parentBase, instances, path, partners);
}

// The second reading of the children of a filled container.
GBL::CmnResult secondPass(Context& ctx, const NodeDesc& node, std::uint8_t* parentBase, const KeyValueSet& instances,
                          const char* path) {
  if (!node.secondPass || node.kind != NodeKind::Container) return RESULT_SUCCESS;
  return readChildren(ctx, node, parentBase + node.baseOffset, instancePathOf(instances, path), node.getName);
}

// A group of fixed values stored nowhere: set, then the flag.
GBL::CmnResult readFixedGroup(Context& ctx, const NodeDesc& node, std::uint8_t* parentBase, const char* parentPath,
                              bool* present) {
  const KeyValueSet none(1);
  if (fillEntity(ctx, node, none, parentBase + node.baseOffset, parentPath) != RESULT_SUCCESS) return RESULT_FAILURE;
  if (present != nullptr) *present = true;
  return RESULT_SUCCESS;
}

// One node: lookup, fill, second pass. A sub-container with a presence flag that cannot be
// filled only leaves its flag 0 (its fill logged why); its failed lookup fails the read.
GBL::CmnResult readNode(Context& ctx, const NodeDesc& node, std::uint8_t* parentBase, const char* parentPath) {
  bool* present = node.presenceOffset >= 0 ? reinterpret_cast<bool*>(parentBase + node.presenceOffset) : nullptr;
  if (present != nullptr) *present = false;
  if (node.pathTemplate == nullptr) return readFixedGroup(ctx, node, parentBase, parentPath, present);
  char path[kPathSize] = {};
  KeyValueSet instances(1);
  if (lookupNode(ctx, node, parentPath, path, instances) != RESULT_SUCCESS) return RESULT_FAILURE;
  Partners partners;
  if (node.kind == NodeKind::Container &&
      lookupPartners(ctx, node, instancePathOf(instances, path), partners) != RESULT_SUCCESS)
    return RESULT_FAILURE;
  if (fillNode(ctx, node, parentBase, instances, path, partners) != RESULT_SUCCESS) {
    if (present != nullptr) return RESULT_SUCCESS;
    DS_WARN(node.getName, "FAILED to fill the object");
    return RESULT_FAILURE;
  }
  if (secondPass(ctx, node, parentBase, instances, path) != RESULT_SUCCESS) return RESULT_FAILURE;
  if (present != nullptr) *present = true;
  return RESULT_SUCCESS;
}

// A leaf of a lookup-first record, with the container it is read from.
struct RecordLeaf {
  std::size_t at;  // offset in the record: the record's field order
  const FieldDesc* field;
  const NodeDesc* node;
  const KeyValueSet* entity;
};

// The fill of a lookup-first record from its looked-up containers: every entity, then every
// leaf in the record's field order, then the nested records; numbers committed last.
GBL::CmnResult fillLookedUp(Context& ctx, const RecordDesc& desc, std::uint8_t* base,
                            const std::vector<std::unique_ptr<KeyValueSet>>& sets, const std::vector<std::string>& paths) {
  std::vector<std::unique_ptr<KeyValueSet>> entities;
  std::vector<RecordLeaf> leaves;
  for (std::size_t i = 0; i < desc.nodeCount; ++i) {
    entities.push_back(std::make_unique<KeyValueSet>(1));
    const NodeDesc& node = *desc.nodes[i];
    if (!sets[i]) continue;  // a nested record
    if (readContainerEntity(ctx, node, *sets[i], *entities.back()) != RESULT_SUCCESS) return RESULT_FAILURE;
    for (std::size_t f = 0; f < node.fieldCount; ++f)
      leaves.push_back({node.baseOffset + node.fields[f].offset, &node.fields[f], &node, entities.back().get()});
  }
  std::stable_sort(leaves.begin(), leaves.end(), [](const RecordLeaf& a, const RecordLeaf& b) { return a.at < b.at; });
  Pending pending;
  for (const auto& l : leaves) {
    if (readField(*l.field, *l.entity, base + l.node->baseOffset, pending, l.node->fillName) != RESULT_SUCCESS)
      return RESULT_FAILURE;
  }
  for (std::size_t i = 0; i < desc.nodeCount; ++i) {
    const NodeDesc& node = *desc.nodes[i];
    if (!sets[i]) {
      if (readNode(ctx, node, base, "") == RESULT_SUCCESS) continue;
      DS_WARN(desc.nodes[0]->fillName, "FAILED to get substructure");
      return RESULT_FAILURE;
    }
    const char* instancePath = instancePathOf(*sets[i], paths[i].c_str());
    if (readChildren(ctx, node, base + node.baseOffset, instancePath, node.fillName) != RESULT_SUCCESS)
      return RESULT_FAILURE;
  }
  commit(pending);
  return RESULT_SUCCESS;
}

GBL::CmnResult readAllLookupFirst(Context& ctx, const RecordDesc& desc, std::uint8_t* base) {
  std::vector<std::unique_ptr<KeyValueSet>> sets(desc.nodeCount);
  std::vector<std::string> paths(desc.nodeCount);
  for (std::size_t i = 0; i < desc.nodeCount; ++i) {
    const NodeDesc& node = *desc.nodes[i];
    if (node.subRecordRead || node.kind != NodeKind::Container || node.pathTemplate == nullptr) continue;
    char path[kPathSize] = {};
    sets[i] = std::make_unique<KeyValueSet>(1);
    if (lookupNode(ctx, node, "", path, *sets[i]) != RESULT_SUCCESS) return RESULT_FAILURE;
    paths[i] = path;
  }
  if (fillLookedUp(ctx, desc, base, sets, paths) != RESULT_SUCCESS) {
    DS_WARN(desc.nodes[0]->getName, "FAILED to fill the object");
    return RESULT_FAILURE;
  }
  for (std::size_t i = 0; i < desc.nodeCount; ++i) {
    if (sets[i] && secondPass(ctx, *desc.nodes[i], base, *sets[i], paths[i].c_str()) != RESULT_SUCCESS)
      return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

// The lines of the procedures around a failed top-level node, innermost first.
void logEnclosing(const EnclosingLine* lines, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) DS_WARN(lines[i].fn, "%s", lines[i].text);
}

GBL::CmnResult readNodes(Context& ctx, const RecordDesc& desc, std::uint8_t* base) {
  prefetch(ctx, desc.nodes, desc.nodeCount);
  if (desc.lookupAllFirst) return readAllLookupFirst(ctx, desc, base);
  for (std::size_t i = 0; i < desc.nodeCount; ++i) {
    const NodeDesc& node = *desc.nodes[i];
    if (readNode(ctx, node, base, "") != RESULT_SUCCESS) {
      logEnclosing(node.readLines, node.readLineCount);
      return RESULT_FAILURE;
    }
  }
  return RESULT_SUCCESS;
}

// ---- writing ----

struct PendingStore {
  std::string path;
  std::unique_ptr<KeyValueSet> values;
  const NodeDesc* node;
  std::vector<const NodeDesc*> around;  // the containers holding it, outermost first (a top-level node: none)
};

// Binds one field. Fixed and read-only fields are not written.
GBL::CmnResult bindField(const FieldDesc& f, const std::uint8_t* base, KeyValueSet& set, const char* fn) {
  const std::uint8_t* field = base + f.offset;
  switch (f.kind) {
    case FieldKind::Text: {
      std::string text(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), f.size));
      if (text.size() >= f.size || set.bindString(f.leaf, text.c_str()) != RESULT_SUCCESS) {
        DS_WARN(fn, "FAILED to char* %s for distributed datastore", f.leaf);
        return RESULT_FAILURE;
      }
      return RESULT_SUCCESS;
    }
    case FieldKind::Unsigned:
    case FieldKind::Signed:
    case FieldKind::Bool: {
      GBL::CmnResult r = RESULT_FAILURE;
      if (f.kind == FieldKind::Unsigned) r = set.bindUInt64(f.leaf, loadBits(field, f.size, false));
      else if (f.kind == FieldKind::Signed) r = set.bindInt64(f.leaf, static_cast<std::int64_t>(loadBits(field, f.size, true)));
      else r = set.bindBool(f.leaf, *field != 0);
      if (r != RESULT_SUCCESS) DS_WARN(fn, "FAILED to set %s to distributed datastore", f.leaf);
      return r;
    }
    case FieldKind::Enum: {
      std::int32_t v = 0;
      std::memcpy(&v, field, sizeof v);
      char text[kLiteralSize] = {};
      if (DatastoreGen::dsEnumWrite(*f.enumTable, v, text, sizeof text) != RESULT_SUCCESS) {
        DS_WARN(fn, "FAILED to convert enum to string");
        return RESULT_FAILURE;
      }
      if (set.bindString(f.leaf, text) != RESULT_SUCCESS) {
        DS_WARN(fn, "FAILED to bind string %s for distributed datastore", f.leaf);
        return RESULT_FAILURE;
      }
      return RESULT_SUCCESS;
    }
    default:
      return RESULT_SUCCESS;
  }
}

bool isFixed(FieldKind kind) {
  return kind == FieldKind::FixedText || kind == FieldKind::FixedUnsigned || kind == FieldKind::FixedBool ||
         kind == FieldKind::FixedEnum;
}

// A read-only member that shares its leaf with a written one (one leaf read into two
// members) must hold the same value: a record whose copies disagree is refused, so that
// neither value is silently lost.
GBL::CmnResult checkCopy(const FieldDesc& f, const std::uint8_t* base, const KeyValueSet& set, const char* fn) {
  const KeyValueSet::Entry* written = set.findEntry(f.leaf);
  if (written == nullptr || isFixed(f.kind)) return RESULT_SUCCESS;
  KeyValueSet copy(1);
  if (bindField(f, base, copy, fn) != RESULT_SUCCESS) return RESULT_FAILURE;
  if (std::strcmp(copy.getValue(0), written->value) == 0) return RESULT_SUCCESS;
  DS_WARN(fn, "%s is given twice with different values (%s, %s)", f.leaf, written->value, copy.getValue(0));
  return RESULT_FAILURE;
}

GBL::CmnResult bindFields(const NodeDesc& node, const std::uint8_t* base, KeyValueSet& set) {
  for (std::size_t i = 0; i < node.fieldCount; ++i) {
    const FieldDesc& f = node.fields[i];
    if (!f.readOnly && bindField(f, base, set, node.updateName) != RESULT_SUCCESS) return RESULT_FAILURE;
  }
  for (std::size_t i = 0; i < node.fieldCount; ++i) {
    const FieldDesc& f = node.fields[i];
    if (f.readOnly && checkCopy(f, base, set, node.updateName) != RESULT_SUCCESS) return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

// The list key of an element as text, from the field named by the node's key leaf.
bool elementKey(const NodeDesc& node, const std::uint8_t* elem, std::string& out) {
  for (std::size_t i = 0; i < node.fieldCount; ++i) {
    const FieldDesc& f = node.fields[i];
    if (node.keyLeaf == nullptr || std::strcmp(f.leaf, node.keyLeaf) != 0) continue;
    KeyValueSet one(1);
    if (bindField(f, elem, one, node.updateName) != RESULT_SUCCESS || one.getValue(0) == nullptr) return false;
    out = one.getValue(0);
    return !out.empty() && out.find_first_of("'\"") == std::string::npos;
  }
  return false;
}

GBL::CmnResult planNode(Context& ctx, const NodeDesc& node, const std::uint8_t* parentBase, const char* parentPath,
                        std::vector<PendingStore>& plan);

GBL::CmnResult planChildren(Context& ctx, const NodeDesc& node, const std::uint8_t* base, const char* path,
                            std::vector<PendingStore>& plan) {
  ctx.writing.push_back(&node);
  GBL::CmnResult r = RESULT_SUCCESS;
  for (std::size_t c = 0; c < node.childCount && r == RESULT_SUCCESS; ++c) {
    r = planNode(ctx, *node.children[c], base, path, plan);
    // A child written by the parent's own writer failed in that writer: no line of its own.
    if (r != RESULT_SUCCESS && !node.children[c]->inParentFill) DS_WARN(node.updateName, "FAILED to set substructure");
  }
  ctx.writing.pop_back();
  return r;
}

GBL::CmnResult planList(Context& ctx, const NodeDesc& node, const std::uint8_t* parentBase, const char* parentPath,
                        const char* listPath, std::vector<PendingStore>& plan) {
  const std::uint16_t count = countOf(parentBase, node);
  if (count > node.capacity) {
    DS_WARN(node.updateName, "List count %u exceeds the capacity %u of %s", count, node.capacity, schemaPathOf(listPath).c_str());
    return RESULT_FAILURE;
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t* elem = parentBase + node.baseOffset + static_cast<std::size_t>(i) * node.elemSize;
    auto values = std::make_unique<KeyValueSet>(1);
    if (bindFields(node, elem, *values) != RESULT_SUCCESS) return RESULT_FAILURE;
    std::string key;
    std::string path;
    if (node.indexKey && values->bindUInt64(node.keyLeaf, i) == RESULT_SUCCESS) key = std::to_string(i);
    if (!key.empty() || elementKey(node, elem, key))
      path = std::string(listPath) + "[" + node.keyLeaf + "='" + key + "']";
    if (path.empty() || path.size() >= kPathSize) {
      // The list's path as its template names it (a key of the path by its argument's name),
      // without the element's own key.
      DS_WARN(node.updateName, "FAILED to write instanceId for %s", messagePath(node, parentPath).c_str());
      return RESULT_FAILURE;
    }
    plan.push_back({path, std::move(values), &node, ctx.writing});
    if (planChildren(ctx, node, elem, path.c_str(), plan) != RESULT_SUCCESS) return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

// A container named by a text key that one of its leaves holds too must hold that key.
GBL::CmnResult checkOwnKey(const Context& ctx, const NodeDesc& node, const KeyValueSet& values, const char* path) {
  if (node.key != KeyUse::TextKey || node.keyLeaf == nullptr) return RESULT_SUCCESS;
  const KeyValueSet::Entry* own = values.findEntry(node.keyLeaf);
  const char* key = keyText(ctx.key, false);
  if (own == nullptr || (key != nullptr && std::strcmp(own->value, key) == 0)) return RESULT_SUCCESS;
  DS_WARN(node.updateName, "%s %s does not match the key %s of %s", node.keyLeaf, own->value, key != nullptr ? key : "",
          schemaPathOf(path).c_str());
  return RESULT_FAILURE;
}

GBL::CmnResult planNode(Context& ctx, const NodeDesc& node, const std::uint8_t* parentBase, const char* parentPath,
                        std::vector<PendingStore>& plan) {
  if (node.notWritten || node.pathTemplate == nullptr) return RESULT_SUCCESS;
  if (node.presenceOffset >= 0 && parentBase[node.presenceOffset] == 0) return RESULT_SUCCESS;
  char path[kPathSize] = {};
  if (!formatPath(node, ctx, parentPath, path)) {
    DS_WARN(node.updateName, "FAILED to write instanceId for %s", messagePath(node, parentPath).c_str());
    return RESULT_FAILURE;
  }
  if (node.kind == NodeKind::List) return planList(ctx, node, parentBase, parentPath, path, plan);
  const std::uint8_t* base = parentBase + node.baseOffset;
  auto values = std::make_unique<KeyValueSet>(1);
  if (bindFields(node, base, *values) != RESULT_SUCCESS || checkOwnKey(ctx, node, *values, path) != RESULT_SUCCESS)
    return RESULT_FAILURE;
  if (values->getSize() > 0) plan.push_back({path, std::move(values), &node, ctx.writing});
  return planChildren(ctx, node, base, path, plan);
}

// The store's and its writer's lines, then one line per enclosing procedure, as when the
// container's values could not be bound: its containers' "FAILED to set substructure",
// innermost first, then its top-level node's enclosing lines.
void storeFailed(const PendingStore& s) {
  const std::string schema = schemaPathOf(s.path.c_str());
  DS_WARN(s.node->storeName, "Could not verify existence for writable path %s from datastore", schema.c_str());
  DS_WARN(s.node->updateName, "Failed to store %s into datastore", lastElement(schema).c_str());
  auto it = s.around.rbegin();
  if (s.node->inParentFill && it != s.around.rend()) ++it;  // its parent's writer wrote the line above
  for (; it != s.around.rend(); ++it) DS_WARN((*it)->updateName, "FAILED to set substructure");
  const NodeDesc& top = s.around.empty() ? *s.node : *s.around.front();
  logEnclosing(top.writeLines, top.writeLineCount);
}

// Container by container, for a datastore backend that runs no batches (each container is
// still created and written in one step).
GBL::CmnResult storeOneByOne(Context& ctx, const std::vector<PendingStore>& plan) {
  for (const auto& s : plan) {
    const GBL::CmnResult r = dd().storeObject(*ctx.conn, ctx.ns, s.path.c_str(), *s.values);
    dropCopiesOf(s.path.c_str());
    if (r != RESULT_SUCCESS) {
      storeFailed(s);
      return RESULT_FAILURE;
    }
  }
  return RESULT_SUCCESS;
}

// Stores every container of the plan in one atomic step: all written, or none. The failing
// container (the first one when no single container is to blame) is named in the log.
// This process's cached copies of the containers go once they may have changed, so that a
// read that began before the write cannot keep its copy (other processes learn of the
// write from the setters' notices). The drop writes no line: "invalidated cache for" is the
// line of a notice's invalidation, which a setter's notice writes.
GBL::CmnResult storePlan(Context& ctx, const std::vector<PendingStore>& plan) {
  if (plan.empty()) return RESULT_SUCCESS;
  if (!DistributedData::batchSupported()) return storeOneByOne(ctx, plan);
  std::vector<DistributedData::BatchStore> stores;
  for (const auto& s : plan) stores.push_back({s.path, s.values.get()});
  std::size_t failedAt = plan.size();
  const GBL::CmnResult r = DistributedData::storeObjects(*ctx.conn, ctx.ns, stores, &failedAt);
  for (const auto& s : plan) dropCopiesOf(s.path.c_str());
  if (r != RESULT_SUCCESS) {
    storeFailed(plan[failedAt < plan.size() ? failedAt : 0]);
    return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

// Opens a connection and resolves the instance; releases it on failure.
bool openContext(Context& ctx, const RecordKey& key, const char* instance, const char* caller) {
  ctx.conn = dd().openConnection();
  ctx.key = key;
  if (resolveInstance(instance, ctx.ns, caller) != RESULT_SUCCESS) {
    (void)dd().releaseConnection(ctx.conn);
    return false;
  }
  return true;
}

}  // namespace

GBL::CmnResult resolveInstance(const char* instance, char (&ns)[37], const char* caller) {
  std::memset(ns, 0, sizeof ns);
  auto* boot = Bootstrap::BootstrapInterface::get().getBase();
  if (boot == nullptr || (instance != nullptr && std::strlen(instance) >= sizeof ns) ||
      boot->getInstanceFilter(ns, instance) != 0) {
    DS_WARN(caller, "Could not get instanceId from bootstrap");
    return RESULT_FAILURE;
  }
  return RESULT_SUCCESS;
}

GBL::CmnResult readRecord(const RecordDesc& desc, void* record, const RecordKey& key, const char* instance) {
  Context ctx;
  if (record == nullptr || !openContext(ctx, key, instance, desc.readerName)) return RESULT_FAILURE;
  std::vector<std::uint8_t> scratch;
  std::uint8_t* base = static_cast<std::uint8_t*>(record);
  if (desc.untouchedOnFailure) {
    scratch.assign(desc.size, 0);
    base = scratch.data();
  } else {
    // The common memory fill, whose entry and exit lines show the caller's record cleared.
    GBL::cmnMemSet(record, 0, desc.size);
  }
  const GBL::CmnResult r = readNodes(ctx, desc, base);
  if (r == RESULT_SUCCESS && desc.untouchedOnFailure) {
    // Only a whole read reaches the caller's value, which is cleared by the common memory fill
    // first, as every filled record is.
    GBL::cmnMemSet(record, 0, desc.size);
    std::memcpy(record, scratch.data(), desc.size);
  }
  (void)dd().releaseConnection(ctx.conn);
  return r;
}

GBL::CmnResult writeRecord(const RecordDesc& desc, const void* record, const RecordKey& key, const char* instance) {
  Context ctx;
  if (record == nullptr || !openContext(ctx, key, instance, desc.writerName)) return RESULT_FAILURE;
  const std::uint8_t* base = static_cast<const std::uint8_t*>(record);
  std::vector<PendingStore> plan;
  GBL::CmnResult r = RESULT_SUCCESS;
  for (std::size_t i = 0; i < (desc.writeOrder ? desc.writeOrderCount : desc.nodeCount) && r == RESULT_SUCCESS; ++i) {
    const std::size_t at = desc.writeOrder ? desc.writeOrder[i] : i;
    r = at < desc.nodeCount ? planNode(ctx, *desc.nodes[at], base, "", plan) : RESULT_FAILURE;
    if (r != RESULT_SUCCESS && at < desc.nodeCount) logEnclosing(desc.nodes[at]->writeLines, desc.nodes[at]->writeLineCount);
  }
  if (r == RESULT_SUCCESS) r = storePlan(ctx, plan);
  (void)dd().releaseConnection(ctx.conn);
  return r;
}

std::string schemaPathOf(const char* path) {
  std::string out;
  if (path == nullptr) return out;
  char quote = 0;
  int depth = 0;
  std::string element;
  auto flush = [&]() {
    const auto colon = element.find(':');
    out += colon == std::string::npos ? element : element.substr(colon + 1);
    element.clear();
  };
  for (const char* p = path; *p != '\0'; ++p) {
    const char c = *p;
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (depth > 0) {
      if (c == '\'' || c == '"') quote = c;
      else if (c == '[') ++depth;
      else if (c == ']') --depth;
      continue;
    }
    if (c == '[') { ++depth; continue; }
    if (c == '/') { flush(); out += '/'; continue; }
    element += c;
  }
  flush();
  return out;
}

bool pathsOverlap(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  if (longer.compare(0, shorter.size(), shorter) != 0) return false;
  return longer.size() == shorter.size() || longer[shorter.size()] == '/' || shorter == "/";
}

namespace {
// The schema path of a node with a path, its parent's put in for a parent-path template.
std::string nodeSchema(const NodeDesc& node, const std::string& parentSchema) {
  std::string t = node.pathTemplate;
  if (node.key == KeyUse::ParentPath) {
    const auto at = t.find("%s");
    if (at != std::string::npos) t.replace(at, 2, parentSchema);
  }
  return schemaPathOf(t.c_str());
}

void collectPaths(const NodeDesc& node, const std::string& parentSchema, std::vector<std::string>& out) {
  if (node.pathTemplate == nullptr) return;
  const std::string schema = nodeSchema(node, parentSchema);
  bool known = false;
  for (const auto& p : out) known = known || p == schema;
  if (!known) out.push_back(schema);
  for (std::size_t c = 0; c < node.childCount; ++c) collectPaths(*node.children[c], schema, out);
}
}  // namespace

std::vector<std::string> schemaPaths(const RecordDesc& desc) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < desc.nodeCount; ++i) collectPaths(*desc.nodes[i], "", out);
  return out;
}

namespace {
bool isStored(FieldKind kind) {
  return kind == FieldKind::Text || kind == FieldKind::Unsigned || kind == FieldKind::Signed ||
         kind == FieldKind::Bool || kind == FieldKind::Enum;
}

void collectLeaves(const NodeDesc& node, const std::string& parentSchema, const std::string& wanted,
                   std::vector<const FieldDesc*>& out) {
  if (node.pathTemplate == nullptr) return;
  const std::string schema = nodeSchema(node, parentSchema);
  if (schema == wanted) {
    for (std::size_t f = 0; f < node.fieldCount; ++f) {
      if (isStored(node.fields[f].kind)) out.push_back(&node.fields[f]);
    }
  }
  for (std::size_t c = 0; c < node.childCount; ++c) collectLeaves(*node.children[c], schema, wanted, out);
}

// Registrations are made during the start of the program (static objects of the accessor
// lists), before main; the list head is constant-initialised, so no order matters.
const TableRegistration* gTables = nullptr;
}  // namespace

void leavesAt(const RecordDesc& desc, const std::string& schemaPath, std::vector<const FieldDesc*>& out) {
  for (std::size_t i = 0; i < desc.nodeCount; ++i) collectLeaves(*desc.nodes[i], "", schemaPath, out);
}

bool storedFormFits(const FieldDesc& field, const char* text) {
  if (text == nullptr) return false;
  KeyValueSet set(1);
  if (set.bindString(field.leaf, text) != RESULT_SUCCESS) return false;
  switch (field.kind) {
    case FieldKind::Text: return std::strlen(text) < field.size;
    case FieldKind::Unsigned: {
      std::uint64_t v = 0;
      return set.getUInt64Value(field.leaf, v, nullptr) == RESULT_SUCCESS && fitsUnsigned(v, field.size);
    }
    case FieldKind::Signed: {
      std::int64_t v = 0;
      return set.getInt64Value(field.leaf, v, nullptr) == RESULT_SUCCESS && fitsSigned(v, field.size);
    }
    case FieldKind::Bool: {
      bool v = false;
      return set.getBoolValue(field.leaf, v, nullptr) == RESULT_SUCCESS;
    }
    case FieldKind::Enum: {
      std::uint32_t v = 0;
      return field.enumTable != nullptr && DatastoreGen::dsEnumFind(*field.enumTable, text, v);
    }
    default: return false;
  }
}

TableRegistration::TableRegistration(const RecordDesc& table) : desc(table), next(gTables) { gTables = this; }

const TableRegistration* registeredTables() { return gTables; }

}  // namespace DsRecords
