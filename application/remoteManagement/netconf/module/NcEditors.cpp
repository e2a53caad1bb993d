// The editor registry and the one generic editor every model row uses.

#include "application/remoteManagement/netconf/NcEditors.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/LoggingUtils.h"
#include "framework/distributeddata/BatchOps.h"
#include "NcFraming.h"

namespace NetConf {
namespace {

#define NC_MODEL_BEGIN(model)
#define NC_MODEL_END(model)
#define NC_EDITOR(model, cls, row, xpath, kind, key, first, count, flags, maxEntries) \
  {#model, #cls, xpath, NodeKind::kind, key, first, count, flags, maxEntries},
const EditorSpec kEditors[] = {
#include "application/remoteManagement/netconf/model/NcEditorTable.inc"
};
#undef NC_EDITOR
#define NC_LEAF(name, flags, type) {name, flags, type},
const LeafSpec kLeaves[] = {
#include "application/remoteManagement/netconf/model/NcLeafTable.inc"
};
#undef NC_LEAF
#undef NC_MODEL_BEGIN
#undef NC_MODEL_END
static_assert(sizeof(kEditors) / sizeof(kEditors[0]) == NC_EDITOR_COUNT, "editor table incomplete");

struct RegistryEntry {
  char xpath[256];
  INetConfEditor const* editor;
};
// Zero at program start (static storage, no constructor), so registrations from other
// files' static initialisers find it ready.
RegistryEntry gRegistry[kRegistrySize];

constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;

// The data xpath of a leaf-list entry's value: the entry's path without its last
// predicate. False when the path has none.
bool leafListValuePath(std::string& out, const char* entryPath) {
  const char* bracket = std::strrchr(entryPath, '[');
  if (bracket == nullptr) return false;
  out.assign(entryPath, bracket);
  return true;
}

// The stored fields of one record that the model does not have, told in one line: a record
// holding thousands of them wrote a line each on every read.
struct FieldsOutsideModel {
  std::size_t count = 0;
  std::string firstNames;  // the first three, ", "-separated

  void add(const char* field) {
    if (count < 3) firstNames += (count == 0 ? "" : ", ") + std::string(field);
    ++count;
  }
};

// True when the line of `record`'s fields outside the model may be written now: once a
// minute per record (the table of records is bounded: past 1024 it starts again).
bool outsideModelLineDue(const char* record) {
  static std::mutex lock;
  static std::map<std::string, std::chrono::steady_clock::time_point> lastLine;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(lock);
  auto found = lastLine.find(record);
  if (found != lastLine.end() && now - found->second < std::chrono::minutes(1)) return false;
  if (found == lastLine.end() && lastLine.size() >= 1024) lastLine.clear();
  lastLine[record] = now;
  return true;
}

void tellFieldsOutsideModel(const char* fn, const char* xpath, FieldsOutsideModel const& outside) {
  if (outside.count == 0 || !outsideModelLineDue(xpath)) return;
  if (outside.count == 1) {
    ENB_LOG_AS(fn, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               "Skipping stored field %s of %s: not in the model", outside.firstNames.c_str(), xpath);
    return;
  }
  ENB_LOG_AS(fn, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
             "Skipping %zu stored fields of %s: not in the model (%s%s)", outside.count, xpath,
             outside.firstNames.c_str(), outside.count > 3 ? ", ..." : "");
}

// True when the datastore's last read on `conn` found the record but could not read it as
// fields (its text, not consumed: a failure of any other kind keeps it for the answer).
bool recordUnreadable(DistributedData::DDconnection const& conn) {
  static const char kUnreadable[] = "Could not read datastore entity for path";
  return std::strncmp(conn.lastError, kUnreadable, sizeof(kUnreadable) - 1) == 0;
}

// True (with Redis's words in `why`) when Redis refuses the batch read of `reads` as of a key
// holding another type: a path map or list another program overwrote. False when the read
// goes through, or fails for another reason (the link lost).
bool anotherRedisType(DistributedData::DDconnection& conn, DistributedData::Namespace ns,
                      std::vector<DistributedData::BatchRead> const& reads, std::string& why) {
  std::vector<DistributedData::BatchReadResult> got;
  return DistributedData::readObjects(conn, ns, reads, got, &why) != GBL::RESULT_SUCCESS &&
         why.find("WRONGTYPE") != std::string::npos;
}

// The warning of a record whose path map (or list) holds another Redis type: its subtree
// cannot be found and is left out; at most once a minute per record.
void tellSubtreeUnreadable(const char* fn, const char* xpath, std::string const& why) {
  if (!outsideModelLineDue(("path map " + std::string(xpath)).c_str())) return;
  ENB_LOG_AS(fn, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
             "Skipping the stored subtree of %s: the datastore cannot read its path map (%s)", xpath, why.c_str());
}

// `path` (filtered, as the datastore keeps it) with the module prefix of `requestPath`'s
// first element, as the child list's paths are handed out.
std::string withPrefixOf(const char* requestPath, std::string const& path) {
  const char* colon = std::strchr(requestPath, ':');
  const char* slash = std::strchr(requestPath + 1, '/');
  if (requestPath[0] != '/' || colon == nullptr || (slash != nullptr && colon > slash) || path.empty() || path[0] != '/') {
    return path;
  }
  return std::string(requestPath, colon + 1) + path.substr(1);
}

}  // namespace

const EditorSpec* editorSpecs(std::size_t& count) {
  count = sizeof(kEditors) / sizeof(kEditors[0]);
  return kEditors;
}

const LeafSpec* leafSpecs(std::size_t& count) {
  count = sizeof(kLeaves) / sizeof(kLeaves[0]);
  return kLeaves;
}

const char* modelFingerprint() { return NC_MODEL_FINGERPRINT; }

GBL::CmnResult registerEditorForXPath(const char* xpath, INetConfEditor const& editor) {
  if (xpath == nullptr) return GBL::RESULT_FAILURE;
  if (getEditorForXPath(xpath) != nullptr) {
    ENB_LOG_ERROR(kLog, "There is alerady a handler registered for %s", xpath);
    return GBL::RESULT_FAILURE;
  }
  if (std::strlen(xpath) >= sizeof(gRegistry[0].xpath)) return GBL::RESULT_FAILURE;
  for (RegistryEntry& e : gRegistry) {
    if (e.editor == nullptr && e.xpath[0] == '\0') {
      std::strcpy(e.xpath, xpath);
      e.editor = &editor;
      ENB_LOG_INFO(kLog, "Successfully registered NetConf Editor instance for %s", xpath);
      return GBL::RESULT_SUCCESS;
    }
  }
  return GBL::RESULT_FAILURE;
}

INetConfEditor const* getEditorForXPath(const char* xpath) {
  char clean[DistributedData::kPathBufferSize];
  if (xpath == nullptr || DistributedData::ddtools_filterPath(xpath, clean, sizeof(clean), true, true) != 0) {
    ENB_LOG_ERROR(kLog, "Failed to create clean path from %s", xpath ? xpath : "(null)");
    return nullptr;
  }
  for (RegistryEntry const& e : gRegistry) {
    if (e.editor != nullptr && sameText(e.xpath, clean)) return e.editor;
  }
  return nullptr;
}

bool isSecretLeaf(const char* leafXpath) {
  const char* slash = leafXpath ? std::strrchr(leafXpath, '/') : nullptr;
  if (slash == nullptr || slash == leafXpath) return false;
  std::string parent(leafXpath, slash);
  const char* name = slash + 1;
  if (const char* colon = std::strchr(name, ':')) name = colon + 1;
  char clean[DistributedData::kPathBufferSize];
  if (DistributedData::ddtools_filterPath(parent.c_str(), clean, sizeof(clean), true, true) != 0) return false;
  for (RegistryEntry const& e : gRegistry) {
    if (e.editor == nullptr || !sameText(e.xpath, clean)) continue;
    auto const* generic = dynamic_cast<GenericEditor const*>(e.editor);
    LeafSpec const* leaf = generic ? generic->findLeaf(name) : nullptr;
    return leaf != nullptr && (leaf->flags & kLeafSecret) != 0;
  }
  return false;
}

void clearEditorRegistryForTest() {
  for (RegistryEntry& e : gRegistry) e = RegistryEntry{};
}

GenericEditor::GenericEditor(std::size_t row) : spec_(&kEditors[row]) {}

LeafSpec const* GenericEditor::findLeaf(const char* name) const {
  for (std::size_t i = 0; i < spec_->leafCount; ++i) {
    LeafSpec const& leaf = kLeaves[spec_->firstLeaf + i];
    if (sameText(leaf.name, name)) return &leaf;
  }
  return nullptr;
}

bool GenericEditor::isConfigLeaf(const char* leafName) const {
  if ((spec_->flags & kLeafState) != 0) return false;
  if (leafName == nullptr) return true;
  LeafSpec const* leaf = findLeaf(leafName);
  return leaf == nullptr || (leaf->flags & kLeafState) == 0;
}

GBL::CmnResult GenericEditor::fillEntityObject(GBL::KeyValueSet& fields, NetConfNode const& node) const {
  NetConfNodeIterator& children = node.getIterator();
  children.reset();
  while (children.hasNext()) {
    NetConfNode const* child = children.next();
    if (child == nullptr) {
      ENB_LOG_ERROR(kLog, "NULLPTR detected");
      return GBL::RESULT_FAILURE;
    }
    if (!child->isLeaf()) continue;
    LeafSpec const* leaf = findLeaf(child->getName());
    if (leaf == nullptr) {
      ENB_LOG_WARN(kLog, "Unknown leaf %s encountered", child->getName());
      return GBL::RESULT_FAILURE;
    }
    if (!isConfigLeaf(leaf->name)) {
      ENB_LOG_WARN(kLog, "Refusing to write config false leaf %s", leaf->name);
      return GBL::RESULT_FAILURE;
    }
    if (fields.bindString(leaf->name, child->getValue()) != 0) {
      // The leaf binder's own line; a secret's value is never written.
      ENB_LOG_AS("localBindLeafToObject", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Failed to bind %s to %s",
                 (leaf->flags & kLeafSecret) ? "" : child->getValue(), leaf->name);
      return GBL::RESULT_FAILURE;
    }
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult GenericEditor::readXPathFromDataStore(DistributedData::DDconnection& conn, DistributedData::Namespace ns,
                                                     bool configOnly, const char* xpath, const char* leafName,
                                                     NetConfLeafList& leaves, bool& subtreeUnreadable) const {
  // A leaf-list entry's read is the leaf-list reader's: its lines carry that name.
  bool entry = spec_->kind == NodeKind::LeafList;
  const char* fn = entry ? "localReadLeafListXPathFromDataStore" : "readXPathFromDataStore";
  auto& dd = DistributedData::DataDistributionInterface::get();
  GBL::KeyValueSet fields(1);
  GBL::CmnResult r = dd.getObject(conn, ns, xpath, fields);
  if (r == GBL::RESULT_NO_RESULTS) {
    // A container never stored holds no leaf: a filter naming one of them selects nothing.
    ENB_LOG_AS(fn, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "No data returned from datastore for %s",
               xpath);
    return GBL::RESULT_SUCCESS;
  }
  if (r != GBL::RESULT_SUCCESS && recordUnreadable(conn)) {
    // The record is there but holds no fields the datastore reads (another program stored
    // a NUL byte, a text over 51,200 bytes or another Redis type there): one bad record must
    // not cost the whole answer. Its leaves are left out, its children and the rest served.
    if (outsideModelLineDue(("unreadable " + std::string(xpath)).c_str())) {
      ENB_LOG_AS(fn, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
                 "Skipping the stored record of %s: the datastore cannot read its fields", xpath);
    }
    char taken[DistributedData::kErrorTextSize];
    dd.getLastErrorMsg(conn, taken, sizeof(taken));  // read and served around: no error of this answer's
    return GBL::RESULT_SUCCESS;
  }
  std::string why;
  if (r != GBL::RESULT_SUCCESS && anotherRedisType(conn, ns, {{xpath, false}}, why)) {
    // The path map that finds the record holds another Redis type (another program's write):
    // the record and what is below it cannot be found. One damaged key must not cost the
    // whole answer: the subtree is left out, named, and the rest served.
    tellSubtreeUnreadable(fn, xpath, why);
    char taken[DistributedData::kErrorTextSize];
    dd.getLastErrorMsg(conn, taken, sizeof(taken));
    subtreeUnreadable = true;
    return GBL::RESULT_SUCCESS;
  }
  if (r != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(fn, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Could not read from datastore");
    return GBL::RESULT_FAILURE;
  }
  bool found = false;
  FieldsOutsideModel outside;
  for (std::uint64_t i = 0; i < fields.getSize(); ++i) {
    const char* field = fields.getKey(i);
    if (leafName != nullptr && std::strcmp(field, leafName) != 0) continue;
    found = true;
    LeafSpec const* leaf = findLeaf(field);
    if (leaf == nullptr) {
      // A stored field the model does not have: one bad leaf must not cost the whole answer.
      outside.add(field);
      continue;
    }
    if (configOnly && !isConfigLeaf(field)) {
      ENB_LOG_WARN(kLog, "Skipping config false leaf %s (leaf=%s)", xpath, field);
      continue;
    }
    std::string leafPath = std::string(xpath) + "/" + field;
    if (entry && !leafListValuePath(leafPath, xpath)) {
      ENB_LOG_AS(fn, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "failed to copy %s to leafs", xpath);
      continue;
    }
    // A stored text XML cannot carry (another program wrote a control character or bytes that
    // are no UTF-8) would make the whole reply unreadable: each such character is served as
    // U+FFFD, and the line names the leaf (never its value).
    std::size_t inPath = 0, inValue = 0;
    const std::string servedPath = xmlCarriable(leafPath, inPath);
    const std::string value = xmlCarriable((leaf->flags & kLeafSecret) ? kMaskedValue : fields.getValue(i), inValue);
    if ((inPath != 0 || inValue != 0) && outsideModelLineDue(("U+FFFD " + servedPath).c_str())) {
      ENB_LOG_AS(fn, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
                 "Serving %s with %zu stored character(s) XML cannot carry as U+FFFD", servedPath.c_str(), inPath + inValue);
    }
    if (leaves.addLeaf(servedPath.c_str(), value.c_str()) != 0) {
      ENB_LOG_AS(fn, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "Failed to write %s to leaf", field);
      tellFieldsOutsideModel(fn, xpath, outside);
      return GBL::RESULT_FAILURE;
    }
  }
  tellFieldsOutsideModel(fn, xpath, outside);
  if (leafName != nullptr && !found) {
    ENB_LOG_WARN(kLog, "Could not get leaf %s from %s", leafName, xpath);
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

void GenericEditor::readChildren(DistributedData::DDconnection& conn, DistributedData::Namespace ns, bool configOnly,
                                 const char* xpath, NetConfLeafList& leaves) const {
  auto& dd = DistributedData::DataDistributionInterface::get();
  GBL::KeyValueSet children(1);
  const GBL::CmnResult listed = dd.getChildren(conn, ns, xpath, children);
  if (listed != GBL::RESULT_SUCCESS) {
    // No child list, or one that cannot be read (or no record): what the schema lets the
    // record hold is looked up by its paths, as an edit reads it.
    readChildrenByPath(conn, ns, configOnly, xpath, listed == GBL::RESULT_NO_RESULTS, leaves);
    return;
  }
  for (std::uint64_t i = 0; i < children.getSize(); ++i) {
    const char* childPath = children.getValue(i);
    // A child without an editor is skipped; a child whose read fails (it logs why) does not
    // stop its siblings.
    INetConfEditor const* editor = getEditorForXPath(childPath);
    if (editor != nullptr) (void)editor->read(conn, configOnly, childPath, nullptr, leaves);
  }
}

std::vector<DistributedData::BatchRead> GenericEditor::childReads(const char* xpath) const {
  std::vector<DistributedData::BatchRead> reads;
  std::size_t count = 0;
  EditorSpec const* specs = editorSpecs(count);
  const std::string parent = spec_->xpath;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string child = specs[i].xpath;
    if (child.size() <= parent.size() + 1 || child.compare(0, parent.size(), parent) != 0 || child[parent.size()] != '/' ||
        child.find('/', parent.size() + 1) != std::string::npos) {
      continue;
    }
    reads.push_back({std::string(xpath) + child.substr(parent.size()), specs[i].kind != NodeKind::Container});
  }
  return reads;
}

void GenericEditor::readChildrenByPath(DistributedData::DDconnection& conn, DistributedData::Namespace ns, bool configOnly,
                                       const char* xpath, bool listAbsent, NetConfLeafList& leaves) const {
  std::vector<DistributedData::BatchRead> reads = childReads(xpath);
  if (reads.empty()) return;  // the schema lets it hold nothing
  reads.insert(reads.begin(), DistributedData::BatchRead{xpath, false});
  std::vector<DistributedData::BatchReadResult> got;
  std::string why;
  if (DistributedData::readObjects(conn, ns, reads, got, &why) != GBL::RESULT_SUCCESS || got.size() != reads.size()) {
    // A path map or list of another Redis type fails the batch: each read alone tells which;
    // a lost link leaves the children out as before.
    if (why.find("WRONGTYPE") == std::string::npos) return;
    if (anotherRedisType(conn, ns, {reads[0]}, why)) {
      tellSubtreeUnreadable("readXPathFromDataStore", xpath, why);
      return;
    }
    got.assign(reads.size(), DistributedData::BatchReadResult{});
    for (std::size_t i = 1; i < reads.size(); ++i) {
      std::vector<DistributedData::BatchReadResult> one;
      if (DistributedData::readObjects(conn, ns, {reads[i]}, one, &why) == GBL::RESULT_SUCCESS && one.size() == 1) {
        got[i] = std::move(one[0]);
      } else if (why.find("WRONGTYPE") != std::string::npos) {
        tellSubtreeUnreadable("readXPathFromDataStore", reads[i].path.c_str(), why);
      }
    }
  } else if (got[0].result == GBL::RESULT_NO_RESULTS) {
    return;  // no record: nothing below it either
  }
  std::vector<std::string> found;
  for (std::size_t i = 1; i < got.size(); ++i) {
    for (DistributedData::BatchObject const& object : got[i].objects) found.push_back(withPrefixOf(xpath, object.path));
  }
  if (found.empty()) return;
  const char* listFault = listAbsent ? "holds no entry of them in" : "cannot read";
  if (outsideModelLineDue((std::string("child list ") + listFault + " " + xpath).c_str())) {
    ENB_LOG_AS("readXPathFromDataStore", kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
               "Serving %zu stored children of %s found by their paths: the datastore %s its child list", found.size(),
               xpath, listFault);
  }
  for (std::string const& childPath : found) {
    INetConfEditor const* editor = getEditorForXPath(childPath.c_str());
    if (editor != nullptr) (void)editor->read(conn, configOnly, childPath.c_str(), nullptr, leaves);
  }
}

GBL::CmnResult GenericEditor::read(DistributedData::DDconnection& conn, bool configOnly, const char* xpath,
                                   const char* leafName, NetConfLeafList& leaves) const {
  // Without an instance namespace nothing can be read: a failure, also for a container without
  // leaves (an empty answer would say the tree holds nothing).
  char ns[Bootstrap::kInstanceBufferSize];
  if (Bootstrap::BootstrapInterface::get().getBase()->getInstanceFilter(ns, nullptr) != 0) return GBL::RESULT_FAILURE;
  if (configOnly && !isConfigLeaf(nullptr)) {
    // The container's read of the datastore is what is skipped: the line is that step's, and a
    // container without leaves has no such read to skip.
    if (spec_->leafCount > 0) {
      ENB_LOG_AS("readXPathFromDataStore", kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE,
                 "Skipping config false node %s", xpath);
    }
    return GBL::RESULT_SUCCESS;
  }
  if (spec_->leafCount > 0) {
    bool subtreeUnreadable = false;
    GBL::CmnResult r = readXPathFromDataStore(conn, ns, configOnly, xpath, leafName, leaves, subtreeUnreadable);
    if (leafName != nullptr || subtreeUnreadable) return r;
    if (r != GBL::RESULT_SUCCESS) return r;
  }
  readChildren(conn, ns, configOnly, xpath, leaves);
  return GBL::RESULT_SUCCESS;
}

}  // namespace NetConf

// The named classes' accessors, one getter per row, and each model's registration.
#define NC_MODEL_BEGIN(model) namespace DsGenCRUD##model {
#define NC_MODEL_END(model) }
#define NC_EDITOR(model, cls, row, xpath, kind, key, first, count, flags, maxEntries) \
  cls& cls::get() {                                                      \
    static cls editor;                                                   \
    return editor;                                                       \
  }
#include "application/remoteManagement/netconf/model/NcEditorTable.inc"
#undef NC_EDITOR
#undef NC_MODEL_BEGIN
#undef NC_MODEL_END

namespace {

using EditorGetter = NetConf::INetConfEditor const& (*)();
#define NC_MODEL_BEGIN(model)
#define NC_MODEL_END(model)
#define NC_EDITOR(model, cls, row, xpath, kind, key, first, count, flags, maxEntries) \
  +[]() -> NetConf::INetConfEditor const& { return DsGenCRUD##model::cls::get(); },
const EditorGetter kGetters[] = {
#include "application/remoteManagement/netconf/model/NcEditorTable.inc"
};
#undef NC_EDITOR
#undef NC_MODEL_BEGIN
#undef NC_MODEL_END

// Registers the model's rows in table order, building each editor on the way; stops at the
// first refusal. Its lines are the model's registerPathHandlers'.
void registerRows(const char* model) {
  std::size_t specCount = 0;
  NetConf::EditorSpec const* specs = NetConf::editorSpecs(specCount);
  std::size_t done = 0;
  for (std::size_t row = 0; row < specCount; ++row) {
    if (std::strcmp(specs[row].model, model) != 0) continue;
    if (NetConf::registerEditorForXPath(specs[row].xpath, kGetters[row]()) != 0) {
      ENB_LOG_AS("registerPathHandlers", LoggingUtils::LOG_APPL_NETCONF, LoggingUtils::LEVEL_ERROR,
                 LoggingUtils::MARK_NONE, "Could not register %s in netconf server", specs[row].xpath);
      return;
    }
    ++done;
  }
  ENB_LOG_AS("registerPathHandlers", LoggingUtils::LOG_APPL_NETCONF, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
             "Successfully registered all %zu editors for %s", done, model);
}

}  // namespace

#define NC_MODEL_BEGIN(model) \
  void DsGenCRUD##model::model##Model::registerPathHandlers() { registerRows(#model); }
#define NC_MODEL_END(model)
#define NC_EDITOR(...)
#include "application/remoteManagement/netconf/model/NcEditorTable.inc"
#undef NC_EDITOR
#undef NC_MODEL_BEGIN
#undef NC_MODEL_END
