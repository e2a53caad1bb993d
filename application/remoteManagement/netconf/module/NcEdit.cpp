// edit-config on reactor 4: an edit is applied whole or not at all, and announces only the
// containers whose stored fields it changed.
//
// Four steps. Plan: walk the request tree, check every node against its editor and collect
// one operation per container or list entry (leaves travel with their container). Read: the
// stored state of every object the operations name, and the whole stored subtree of those
// that replace or remove one, in a few batch reads (one per level of the subtree). Compute:
// the operations applied in order to that state in memory (create and delete check it
// here); the difference with the stored state gives the objects to delete (removed, or
// losing a field: the datastore has no field delete, so such an object is deleted and
// written again with its subtree) and the fields to store. Apply: the deletes and every
// store (objects without fields only created) in one datastore transaction, which Redis
// applies whole or not at all; the reply says which, or that the answer was lost. An object
// written again takes its state fields from the object as the transaction finds it (the
// commit script copies them), so a state write another program made since the read stays.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "application/remoteManagement/netconf/NcEditors.h"
#include "application/remoteManagement/netconf/NcModule.h"
#include "NcFraming.h"
#include "NcServerParts.h"
#include "framework/bootstrap/Bootstrap.h"
#include "framework/common/LoggingUtils.h"
#include "framework/distributeddata/BatchOps.h"
#include "framework/distributeddata/DataDistribution.h"

namespace NetConf {
namespace {

constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;
using DistributedData::BatchRead;
using DistributedData::BatchReadResult;

using Fields = std::map<std::string, std::string>;

// Objects by filtered path (prefixes cut, predicates kept), and the order they were first
// seen in (stored order first, then the edit's), which the writes keep.
struct State {
  std::map<std::string, Fields> objects;
  std::vector<std::string> order;
  bool has(std::string const& path) const { return objects.count(path) != 0; }
  Fields& at(std::string const& path) {
    auto found = objects.find(path);
    if (found != objects.end()) return found->second;
    order.push_back(path);
    return objects[path];
  }
};

// `path` is `top` or below it.
bool within(std::string const& path, std::string const& top) {
  return path.compare(0, top.size(), top) == 0 && (path.size() == top.size() || path[top.size()] == '/');
}

std::string pathForm(const char* xpath, bool cutPredicates) {
  char out[DistributedData::kPathBufferSize];
  if (DistributedData::ddtools_filterPath(xpath, out, sizeof(out), cutPredicates, true) != 0) return "";
  return out;
}

// The child nodes of each registered schema path: {name, is a container}.
std::map<std::string, std::vector<std::pair<std::string, bool>>> const& schemaChildren() {
  static const auto index = [] {
    std::map<std::string, std::vector<std::pair<std::string, bool>>> out;
    std::size_t count = 0;
    EditorSpec const* specs = editorSpecs(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::string xpath = specs[i].xpath;
      std::size_t slash = xpath.rfind('/');
      if (slash == 0 || slash == std::string::npos) continue;
      out[xpath.substr(0, slash)].emplace_back(xpath.substr(slash + 1), specs[i].kind == NodeKind::Container);
    }
    return out;
  }();
  return index;
}

// `path` or one of its ancestors (a prefix of it ending before a '/') is in `paths`.
bool atOrBelowAny(std::string const& path, std::set<std::string> const& paths) {
  if (paths.empty()) return false;
  if (paths.count(path) != 0) return true;
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    if (paths.count(path.substr(0, at)) != 0) return true;
  }
  return false;
}

// The state fields (config false) of every node that has some, by schema path: {"*"} when
// the whole node is config false.
std::map<std::string, std::vector<std::string>> const& stateFieldIndex() {
  static const auto index = [] {
    std::map<std::string, std::vector<std::string>> out;
    std::size_t count = 0;
    std::size_t leafCount = 0;
    EditorSpec const* specs = editorSpecs(count);
    LeafSpec const* leaves = leafSpecs(leafCount);
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<std::string> names;
      if ((specs[i].flags & kLeafState) != 0) {
        names.emplace_back("*");
      } else {
        for (std::size_t l = specs[i].firstLeaf; l < specs[i].firstLeaf + specs[i].leafCount && l < leafCount; ++l) {
          if ((leaves[l].flags & kLeafState) != 0) names.emplace_back(leaves[l].name);
        }
      }
      if (!names.empty()) out.emplace(specs[i].xpath, std::move(names));
    }
    return out;
  }();
  return index;
}

// The state fields (config false) of the object at data path `path`, which the system
// itself writes: {"*"} when the whole node is config false, null when it has none.
std::vector<std::string> const* stateFieldsOf(std::string const& path) {
  INetConfEditor const* editor = getEditorForXPath(path.c_str());
  if (editor == nullptr) return nullptr;
  auto found = stateFieldIndex().find(editor->spec().xpath);
  return found == stateFieldIndex().end() ? nullptr : &found->second;
}

// One object to write: its fields, and the state fields taken over from it as stored when
// the commit runs (null: none).
struct Store {
  std::string path;
  Fields const* fields;
  std::vector<std::string> const* carried;
};

// U+FFFD, the character a stored key XML cannot carry is served with.
constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

// The list of the list entry at filtered `path`: the path without its last step's predicate
// ("" when its last step has none). A key value may hold '/' or brackets: quotes are honoured.
std::string listOf(std::string const& path) {
  char quote = 0;
  int depth = 0;
  std::size_t open = std::string::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (depth > 0 && (c == '\'' || c == '"')) {
      quote = c;
    } else if (c == '[') {
      if (depth++ == 0 && open == std::string::npos) open = i;
    } else if (c == ']') {
      --depth;
    } else if (c == '/' && depth == 0) {
      open = std::string::npos;
    }
  }
  return open == std::string::npos ? std::string() : path.substr(0, open);
}

// One planned operation on a container or list entry.
struct Operation {
  netconf_operation_e kind;  // merge, replace, create, delete, remove; none: must be stored (its leaves merged)
  std::string path;          // filtered
  std::string xpath;         // as the request names it (module prefixes), for error-path
  Fields fields;             // leaves to set
  std::vector<std::string> createdLeaves;  // leaves with their own "create": must be absent
  // Secret leaves written as the mask get-config serves: {name, xpath}; each keeps the secret
  // stored there (a backup restored), refused where none is stored.
  std::vector<std::pair<std::string, std::string>> keptSecrets;
};

class Edit {
 public:
  Edit(DistributedData::DDconnection& conn, DistributedData::Namespace ns)
      : conn_(conn), ns_(ns), started_(std::chrono::steady_clock::now()) {}

  // Checks the tree and collects its operations. 0, or 1 with the reason in `result`.
  GBL::CmnResult plan(NetConfNode const& node, netconf_operation_e inherited, _NC_Result& result);
  // Reads the stored state the operations touch. 0, or 1 with the reason.
  GBL::CmnResult read(_NC_Result& result);
  // Applies the operations to the state read. 0, or 1 (data-exists, data-missing).
  GBL::CmnResult compute(_NC_Result& result);
  // Writes the difference as one datastore transaction. 0, or 1 with the reason.
  GBL::CmnResult apply(_NC_Result& result);
  // Announces each container whose stored fields changed, once.
  void announce() const;
  // True when the datastore did not confirm the transaction: it may hold the whole edit.
  bool unconfirmed() const { return unconfirmed_; }
  // True when the commit was refused, nothing written, because an object whose presence an
  // operation was judged by (none, create, delete) was created or deleted by another writer
  // since the read: the edit is read and computed again.
  bool raced() const { return raced_; }
  // Forgets what the read, the compute and the apply found; the plan stays.
  void restart();

 private:
  // Plans each child of `node` in tree order with `op` inherited; the first failure stops.
  GBL::CmnResult planChildren(NetConfNode const& node, netconf_operation_e op, _NC_Result& result);
  // Fills `result` with the failure: its text, error-tag and the data path it names.
  GBL::CmnResult fail(_NC_Result& result, std::string const& text, NcErrorTag tag = kTagOperationFailed,
                      std::string const& path = "");
  // Deletes `tops` with their subtrees and writes `stores`, as one transaction.
  GBL::CmnResult commit(std::vector<std::string> const& tops, std::vector<Store> const& stores, _NC_Result& result);
  // How long the commit waits for the datastore's answer: what is left of the time the
  // station's request waits for this edit, less a second for the reply's way back.
  unsigned answerWaitMs() const;
  std::string lastError();
  // The stored `path` as the request names it (the operation it is in, with module prefixes),
  // for error-path; "" when no operation holds it.
  std::string requestPathOf(std::string const& path) const;
  // The first of `reads` that Redis refuses alone as of the wrong type ("" for none).
  std::string wrongTypeOf(std::vector<DistributedData::BatchRead> const& reads);
  // Refuses the edit ("cannot read PATH") when an operation needs the fields of a record
  // read as unreadable: a replace of it or of what holds it, a leaf's own create in it, a
  // secret's mask written to it. A merge, delete or remove of it goes on: the merge stores
  // the leaves it names beside what is stored, the delete takes the record whole.
  GBL::CmnResult refuseUnreadRecords(_NC_Result& result);
  // Whether a replace of this edit holds `path` below it (a delete there is judged by what is
  // stored: the replace has taken the record from the result before the delete is judged).
  bool belowAReplace(std::string const& path) const;
  // Refuses the edit (after compute) when it would leave a list with more entries than its
  // model's bound, or add a list entry under a key holding U+FFFD that is how another entry
  // of that list, stored and kept, is served (its stored key holds characters XML cannot
  // carry): the two would be served as one. Reads each list the edit adds entries to once,
  // its entries' paths only.
  GBL::CmnResult refuseOverfullListsAndServedKeyTwins(_NC_Result& result);

  DistributedData::DDconnection& conn_;
  DistributedData::Namespace ns_;
  std::vector<Operation> operations_;
  std::set<std::string> subtrees_;  // paths whose whole stored subtree is read
  std::set<std::string> unreadable_;  // records read whose fields no read takes (kept empty)
  State stored_;
  State result_;
  std::vector<std::string> changed_;  // paths whose stored fields the edit changes
  bool unconfirmed_ = false;
  bool raced_ = false;
  std::chrono::steady_clock::time_point started_;
};

void Edit::restart() {
  unreadable_.clear();
  stored_ = State();
  result_ = State();
  changed_.clear();
  unconfirmed_ = false;
  raced_ = false;
}

unsigned Edit::answerWaitMs() const {
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
  const long long left = static_cast<long long>(responseWaitUs() / 1000) - spent.count() - 1000;
  return left > 0 ? static_cast<unsigned>(left) : 0;
}

// `text` into `out`, cut with "..." when it does not fit (between two UTF-8 characters: a
// value the client sent may be quoted in it).
template <std::size_t N>
void copyCut(char (&out)[N], std::string const& text) {
  std::size_t n = text.size() < N ? text.size() : NetConf::utf8Cut(text, N - 4);
  std::memcpy(out, text.data(), n);
  if (n < text.size()) {
    std::memcpy(out + n, "...", 3);
    n += 3;
  }
  out[n] = '\0';
}

// The answer to a failed commit: its reason, cut with "..." where needed so that what the
// failure means for the stored data (`outcome`, at the end) always reaches the client.
std::string commitFailure(std::string const& why, std::string const& outcome) {
  std::string text = "edit failed: " + why;
  const std::size_t room = sizeof(_NC_Result::message) - 1 - outcome.size();
  if (text.size() > room) text = text.substr(0, NetConf::utf8Cut(text, room - 3)) + "...";
  return text + outcome;
}

GBL::CmnResult Edit::fail(_NC_Result& result, std::string const& text, NcErrorTag tag, std::string const& path) {
  result.result = 1;
  result.errorTag = tag;
  copyCut(result.message, text);
  // A path that does not fit is named by none rather than a cut one.
  copyCut(result.errorPath, path.size() < sizeof(result.errorPath) ? path : std::string());
  return GBL::RESULT_FAILURE;
}

std::string Edit::requestPathOf(std::string const& path) const {
  Operation const* holder = nullptr;
  for (Operation const& op : operations_) {
    bool holds = path.compare(0, op.path.size(), op.path) == 0 && (path.size() == op.path.size() || path[op.path.size()] == '/');
    if (holds && (holder == nullptr || op.path.size() > holder->path.size())) holder = &op;
  }
  // Below the operation's node the steps are of its module: they need no prefix.
  return holder == nullptr ? std::string() : holder->xpath + path.substr(holder->path.size());
}

std::string Edit::wrongTypeOf(std::vector<DistributedData::BatchRead> const& reads) {
  for (DistributedData::BatchRead const& one : reads) {
    std::vector<DistributedData::BatchReadResult> got;
    std::string why;
    if (DistributedData::readObjects(conn_, ns_, {one}, got, &why) != GBL::RESULT_SUCCESS &&
        why.find("WRONGTYPE") != std::string::npos) {
      return one.path;
    }
  }
  return "";
}

std::string Edit::lastError() {
  char text[DistributedData::kErrorTextSize] = {};
  DistributedData::DataDistributionInterface::get().getLastErrorMsg(conn_, text, sizeof(text));
  return text;
}

// The first node below `node` (depth first) whose own operation writes: create, merge or
// replace; null for none.
NetConfNode const* writingNodeBelow(NetConfNode const& node) {
  for (std::size_t i = 0; i < node.childCount(); ++i) {
    NetConfNode const* child = node.child(i);
    const netconf_operation_e op = child->operation;
    if (op == NETCONF_OPERATION_CREATE || op == NETCONF_OPERATION_MERGE || op == NETCONF_OPERATION_REPLACE) return child;
    if (NetConfNode const* below = writingNodeBelow(*child)) return below;
  }
  return nullptr;
}

#define EDIT_NODE_LOG(level, ...) \
  ENB_LOG_AS("localEditNode", kLog, LoggingUtils::LEVEL_##level, LoggingUtils::MARK_NONE, __VA_ARGS__)

GBL::CmnResult Edit::plan(NetConfNode const& node, netconf_operation_e inherited, _NC_Result& result) {
  // The top-level nodes of one edit: planned one after the other into one transaction.
  if (node.kind() == NetConfNode::Kind::Roots) return planChildren(node, inherited, result);
  netconf_operation_e op = node.operation == NETCONF_OPERATION_NOT_SET ? inherited : node.operation;
  // The walk's lines are the node's edit step's (localEditNode), whatever plans it here.
  if (node.isLeaf()) {
    EDIT_NODE_LOG(DEBUG, "Skipping leaf node");  // written with its container
    return GBL::RESULT_SUCCESS;
  }
  INetConfEditor const* editor = getEditorForXPath(node.getXPath());
  if (editor == nullptr) {
    EDIT_NODE_LOG(INFO, "No mapping found for %s", node.getXPath());
    return fail(result, std::string("no mapping found for ") + node.getXPath(), kTagUnknownElement, node.getXPath());
  }
  EDIT_NODE_LOG(DEBUG, "Found a mapping for %s", node.getXPath());
  if (op < NETCONF_OPERATION_MERGE || op > NETCONF_OPERATION_REMOVE) {
    EDIT_NODE_LOG(WARNING, "Unsupported operation to edit : %d", static_cast<int>(op));
    return fail(result, std::string("unsupported operation at ") + node.getXPath(), kTagOperationNotSupported,
                node.getXPath());
  }
  Operation planned{op, pathForm(node.getXPath(), false), node.getXPath(), {}, {}, {}};
  if (planned.path.empty()) return fail(result, std::string("malformed path ") + node.getXPath());
  if (op != NETCONF_OPERATION_DELETE && op != NETCONF_OPERATION_REMOVE) {
    GBL::KeyValueSet checked(1);  // the editor's check of every leaf (known, config true)
    if (editor->fillEntityObject(checked, node) != 0) {
      std::string leafPath = node.getXPath();
      for (std::size_t i = 0; i < node.childCount(); ++i) {
        NetConfNode const* leaf = node.child(i);
        if (leaf->isLeaf() && !editor->isConfigLeaf(leaf->getName())) {
          leafPath = leaf->getXPath();
          break;
        }
      }
      return fail(result, "not a configuration leaf: " + leafPath, kTagInvalidValue, leafPath);
    }
    for (std::size_t i = 0; i < node.childCount(); ++i) {
      NetConfNode const* leaf = node.child(i);
      if (!leaf->isLeaf()) continue;
      netconf_operation_e leafOp = leaf->operation == NETCONF_OPERATION_NOT_SET ? op : leaf->operation;
      if (leafOp == NETCONF_OPERATION_NONE) continue;
      if (leafOp == NETCONF_OPERATION_DELETE || leafOp == NETCONF_OPERATION_REMOVE) {
        return fail(result, std::string("delete or remove of a single leaf is not supported: ") + leaf->getXPath(),
                    kTagOperationNotSupported, leaf->getXPath());
      }
      if (leafOp == NETCONF_OPERATION_CREATE && op != NETCONF_OPERATION_CREATE) planned.createdLeaves.push_back(leaf->getName());
      // get-config shows secrets as the mask: written back (a backup restored) it keeps the
      // secret stored there, and is never stored itself.
      if (std::strcmp(leaf->getValue(), kMaskedValue) == 0 && isSecretLeaf(leaf->getXPath())) {
        planned.keptSecrets.emplace_back(leaf->getName(), leaf->getXPath());
        continue;
      }
      planned.fields[leaf->getName()] = leaf->getValue();
    }
  }
  if (op == NETCONF_OPERATION_REPLACE || op == NETCONF_OPERATION_DELETE || op == NETCONF_OPERATION_REMOVE) {
    subtrees_.insert(planned.path);
  }
  if (op == NETCONF_OPERATION_DELETE || op == NETCONF_OPERATION_REMOVE) {
    // What a delete or remove takes cannot be written in the same breath: an inner create,
    // merge or replace is an operation value that is not correct where it stands
    // (bad-attribute), never dropped with the subtree.
    if (NetConfNode const* inner = writingNodeBelow(node)) {
      return fail(result,
                  std::string("operation ") + netconf_operation2String(inner->operation) + " inside a " +
                      netconf_operation2String(op) + ": " + inner->getXPath(),
                  kTagBadAttribute, inner->getXPath());
    }
    operations_.push_back(std::move(planned));
    return GBL::RESULT_SUCCESS;
  }
  // A "none" node only passes its children's operations on, and must be stored already
  // (RFC 6241 7.2: data-missing, so that no parent is created unintentionally); its own
  // leaves with an explicit operation are merged into it.
  operations_.push_back(planned);
  return planChildren(node, op, result);
}

// The children go with the node's own cursor: nothing else walks this node's children while
// they are planned (the editor's leaf check is done before, each child's plan walks only the
// child's subtree, and a commit run again works on the planned operations, not on the tree).
GBL::CmnResult Edit::planChildren(NetConfNode const& node, netconf_operation_e op, _NC_Result& result) {
  NetConfNodeIterator& children = node.getIterator();
  children.reset();
  while (children.hasNext()) {
    NetConfNode const* child = children.getNext();
    if (child == nullptr) return fail(result, std::string("a missing child below ") + node.getXPath());
    if (plan(*child, op, result) != 0) return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult Edit::read(_NC_Result& result) {
  std::map<std::string, bool> first;  // path -> its subtree is read too
  for (Operation const& op : operations_) first.emplace(op.path, false);
  for (std::string const& top : subtrees_) first[top] = true;
  std::vector<BatchRead> reads;
  std::vector<bool> descend;
  // An object read first as an operation's own is met again inside a subtree read: its
  // subtree is read then, once.
  std::set<std::string> descended;
  for (auto const& entry : first) {
    reads.push_back({entry.first, false});
    descend.push_back(entry.second);
  }
  while (!reads.empty()) {
    std::vector<BatchReadResult> got;
    std::string why;
    if (DistributedData::readObjects(conn_, ns_, reads, got, &why) != GBL::RESULT_SUCCESS || got.size() != reads.size()) {
      // A key of another Redis type where a record or list is kept (another program's write)
      // fails the whole batch: the object it holds up is named, when one alone draws it.
      const std::string culprit = why.find("WRONGTYPE") != std::string::npos ? wrongTypeOf(reads) : std::string();
      return fail(result, "cannot read the datastore: " + why, kTagOperationFailed,
                  culprit.empty() ? std::string() : requestPathOf(culprit));
    }
    std::vector<BatchRead> next;
    std::vector<bool> nextDescend;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      if (got[i].result == GBL::RESULT_FAILURE && got[i].objects.empty()) {
        // Another program stored a list item of another form: what the list holds is not
        // known. error-path names the list too.
        return fail(result, "cannot read " + reads[i].path, kTagOperationFailed, requestPathOf(reads[i].path));
      }
      for (DistributedData::BatchObject const& object : got[i].objects) {
        // A record the get cannot read (a NUL byte, a text over 51,200 bytes) is read the
        // same way here: there, its fields not known.
        if (!object.readable) unreadable_.insert(object.path);
        if (!stored_.has(object.path)) {
          Fields& fields = stored_.at(object.path);
          for (auto const& f : object.fields) {
            if (object.readable) fields[f.first] = f.second;
          }
        }
        if (!descend[i] || !descended.insert(object.path).second) continue;
        auto children = schemaChildren().find(pathForm(object.path.c_str(), true));
        if (children == schemaChildren().end()) continue;
        for (auto const& child : children->second) {
          next.push_back({object.path + "/" + child.first, !child.second});
          nextDescend.push_back(true);
        }
      }
    }
    reads.swap(next);
    descend.swap(nextDescend);
  }
  return refuseUnreadRecords(result);
}

GBL::CmnResult Edit::refuseOverfullListsAndServedKeyTwins(_NC_Result& result) {
  // The lists the edit adds entries to, each with its entries added, in the edit's order.
  struct Added {
    std::string list;
    std::uint32_t maxEntries;
    std::vector<std::string> entries;
  };
  std::vector<Added> lists;
  for (std::string const& path : result_.order) {
    if (stored_.has(path)) continue;
    INetConfEditor const* editor = getEditorForXPath(path.c_str());
    const std::string list = editor == nullptr || editor->spec().kind == NodeKind::Container ? "" : listOf(path);
    if (list.empty()) continue;
    auto found = std::find_if(lists.begin(), lists.end(), [&list](Added const& a) { return a.list == list; });
    if (found == lists.end()) found = lists.insert(lists.end(), Added{list, editor->spec().maxEntries, {}});
    found->entries.push_back(path);
  }
  if (lists.empty()) return GBL::RESULT_SUCCESS;
  // Each list once, its entries' paths only, however many entries the edit adds to it.
  std::vector<BatchRead> reads;
  for (Added const& added : lists) reads.push_back({added.list, true, true});
  std::vector<BatchReadResult> got;
  std::string why;
  if (DistributedData::readObjects(conn_, ns_, reads, got, &why) != GBL::RESULT_SUCCESS || got.size() != reads.size()) {
    // A list key of another Redis type (another program's write) holds no entry: the commit
    // refuses to store into it, naming the entry.
    if (why.find("WRONGTYPE") != std::string::npos) return GBL::RESULT_SUCCESS;
    return fail(result, "cannot read the datastore: " + why);
  }
  for (std::size_t i = 0; i < lists.size(); ++i) {
    Added const& added = lists[i];
    if (got[i].result == GBL::RESULT_FAILURE && got[i].objects.empty()) {
      return fail(result, "cannot read " + added.list, kTagOperationFailed, requestPathOf(added.entries.front()));
    }
    std::set<std::string> storedEntries;
    for (DistributedData::BatchObject const& object : got[i].objects) storedEntries.insert(object.path);
    // A stored entry the edit takes (a replace or remove of its list) is gone after it.
    auto kept = [this](std::string const& path) { return !stored_.has(path) || result_.has(path); };
    std::size_t entries = 0;
    for (std::string const& path : storedEntries) entries += kept(path) ? 1 : 0;
    // The served forms of the kept entries whose keys hold what XML cannot carry, made once
    // per list when an added key holds U+FFFD.
    std::set<std::string> servedForms;
    bool formsMade = false;
    for (std::string const& entry : added.entries) {
      if (storedEntries.count(entry) != 0) continue;
      ++entries;
      if (entry.find(kReplacementCharacter, added.list.size()) == std::string::npos) continue;
      for (auto other = storedEntries.begin(); !formsMade && other != storedEntries.end(); ++other) {
        std::size_t replaced = 0;
        const std::string served = kept(*other) ? xmlCarriable(*other, replaced) : std::string();
        if (replaced != 0) servedForms.insert(served);
      }
      formsMade = true;
      // The key given is how another stored entry is served: written, it would be a second
      // entry that every get serves as one with the first.
      if (servedForms.count(entry) != 0) {
        return fail(result,
                    "a stored entry whose key holds characters XML cannot carry is served as " + entry +
                        ": it cannot be written beside it (remove or replace its list to rewrite it)",
                    kTagOperationFailed, requestPathOf(entry));
      }
    }
    if (added.maxEntries != 0 && entries > added.maxEntries) {
      return fail(result,
                  "too many elements: " + pathForm(added.list.c_str(), true) + " holds at most " +
                      std::to_string(added.maxEntries) + " entries, the edit would leave " + std::to_string(entries),
                  kTagTooManyElements, listOf(requestPathOf(added.entries.front())));
    }
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult Edit::refuseUnreadRecords(_NC_Result& result) {
  for (std::string const& path : unreadable_) {
    for (Operation const& op : operations_) {
      // A replace keeps the record's state fields and drops the others: it must know them.
      // A leaf's own create and a secret's mask ask what the record holds.
      const bool mustRead = (op.kind == NETCONF_OPERATION_REPLACE && within(path, op.path)) ||
                            (op.path == path && (!op.createdLeaves.empty() || !op.keptSecrets.empty()));
      if (mustRead) return fail(result, "cannot read " + path, kTagOperationFailed, requestPathOf(path));
    }
  }
  return GBL::RESULT_SUCCESS;
}

bool Edit::belowAReplace(std::string const& path) const {
  for (Operation const& op : operations_) {
    if (op.kind == NETCONF_OPERATION_REPLACE && op.path != path && within(path, op.path)) return true;
  }
  return false;
}

GBL::CmnResult Edit::compute(_NC_Result& result) {
  result_ = stored_;
  for (Operation const& op : operations_) {
    switch (op.kind) {
      case NETCONF_OPERATION_NONE:
        if (!result_.has(op.path)) return fail(result, "data missing: " + op.path, kTagDataMissing, op.xpath);
        break;
      case NETCONF_OPERATION_CREATE:
        if (result_.has(op.path)) return fail(result, "data exists: " + op.path, kTagDataExists, op.xpath);
        break;
      case NETCONF_OPERATION_DELETE:
        // Stored, it is deleted even where a replace above it in this edit took it already.
        if (!result_.has(op.path) && !(stored_.has(op.path) && belowAReplace(op.path))) {
          return fail(result, "data missing: " + op.path, kTagDataMissing, op.xpath);
        }
        [[fallthrough]];
      case NETCONF_OPERATION_REMOVE:
      case NETCONF_OPERATION_REPLACE:
        // The subtree goes; a replace keeps the state fields the system itself stores.
        for (auto it = result_.objects.lower_bound(op.path); it != result_.objects.end() && it->first.compare(0, op.path.size(), op.path) == 0;) {
          if (!within(it->first, op.path)) {
            ++it;
            continue;
          }
          INetConfEditor const* editor = op.kind == NETCONF_OPERATION_REPLACE ? getEditorForXPath(it->first.c_str()) : nullptr;
          Fields& fields = it->second;
          for (auto f = fields.begin(); f != fields.end();) f = editor && !editor->isConfigLeaf(f->first.c_str()) ? std::next(f) : fields.erase(f);
          it = fields.empty() && !(op.kind == NETCONF_OPERATION_REPLACE && it->first == op.path) ? result_.objects.erase(it) : std::next(it);
        }
        break;
      default:
        break;
    }
    if (op.kind == NETCONF_OPERATION_DELETE || op.kind == NETCONF_OPERATION_REMOVE) continue;
    Fields& fields = result_.at(op.path);
    for (std::string const& leaf : op.createdLeaves) {
      if (fields.count(leaf) != 0) {
        return fail(result, "data exists: " + op.path + "/" + leaf, kTagDataExists, op.xpath + "/" + leaf);
      }
    }
    for (auto const& f : op.fields) fields[f.first] = f.second;
    auto before = stored_.objects.find(op.path);
    for (auto const& secret : op.keptSecrets) {
      auto kept = before == stored_.objects.end() ? Fields::const_iterator() : before->second.find(secret.first);
      if (before == stored_.objects.end() || kept == before->second.end()) {
        return fail(result, "the mask of a secret cannot be written: " + secret.second, kTagInvalidValue, secret.second);
      }
      fields[secret.first] = kept->second;
    }
  }
  std::vector<std::string> order;
  std::set<std::string> seen;
  for (std::string const& path : result_.order) {
    if (result_.has(path) && seen.insert(path).second) order.push_back(path);
  }
  result_.order.swap(order);
  return refuseOverfullListsAndServedKeyTwins(result);
}

GBL::CmnResult Edit::apply(_NC_Result& result) {
  // Deleted objects and objects losing a field: delete the topmost, write the rest again.
  std::vector<std::string> tops;
  std::set<std::string> topSet;
  for (std::string const& path : stored_.order) {
    auto now = result_.objects.find(path);
    bool gone = now == result_.objects.end();
    bool losing = false;
    if (!gone) {
      for (auto const& f : stored_.objects.at(path)) losing = losing || now->second.count(f.first) == 0;
    }
    if ((!gone && !losing) || atOrBelowAny(path, topSet)) continue;
    tops.push_back(path);
    topSet.insert(path);
  }
  // The objects that have an object with fields below them.
  std::set<std::string> filledBelow;
  for (std::string const& path : result_.order) {
    if (result_.objects.at(path).empty()) continue;
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
      filledBelow.insert(path.substr(0, at));
    }
  }
  std::vector<Store> stores;
  std::deque<Fields> changes;  // a deque: the stores point into it as it grows
  std::vector<std::string> added;
  for (std::string const& path : result_.order) {
    Fields const& now = result_.objects.at(path);
    bool rewritten = atOrBelowAny(path, topSet);
    auto before = stored_.objects.find(path);
    bool isNew = before == stored_.objects.end();
    if (rewritten || isNew) {
      // New, whether written beside the stored objects or inside a subtree written again.
      if (isNew) added.push_back(path);
      // An object without fields is created by the store of an object below it.
      if (now.empty() && filledBelow.count(path) != 0) continue;
      std::vector<std::string> const* carried = isNew ? nullptr : stateFieldsOf(path);
      if (carried == nullptr) {
        stores.push_back({path, &now, nullptr});
        continue;
      }
      // A stored object written again keeps the state fields it holds when the commit runs,
      // not those read before it: another program (cellcore) may write them meanwhile.
      changes.emplace_back();
      const bool all = carried->front() == "*";
      for (auto const& f : now) {
        if (!all && std::find(carried->begin(), carried->end(), f.first) == carried->end()) changes.back().insert(f);
      }
      stores.push_back({path, &changes.back(), carried});
    } else {
      Fields diff;
      for (auto const& f : now) {
        auto old = before->second.find(f.first);
        if (old == before->second.end() || old->second != f.second) diff[f.first] = f.second;
      }
      if (diff.empty()) continue;
      changes.push_back(diff);
      stores.push_back({path, &changes.back(), nullptr});
    }
  }
  // What changed for the notices: fields stored or lost.
  for (std::string const& path : stored_.order) {
    auto now = result_.objects.find(path);
    // An unreadable record's stored fields are not known: deleted, it changed.
    const bool hadFields = !stored_.objects.at(path).empty() || unreadable_.count(path) != 0;
    if (now == result_.objects.end() ? hadFields : now->second != stored_.objects.at(path)) {
      changed_.push_back(path);
    }
  }
  for (std::string const& path : added) {
    if (!result_.objects.at(path).empty()) changed_.push_back(path);
  }
  return commit(tops, stores, result);
}

GBL::CmnResult Edit::commit(std::vector<std::string> const& tops, std::vector<Store> const& stores, _NC_Result& result) {
  if (tops.empty() && stores.empty()) return GBL::RESULT_SUCCESS;
  std::vector<std::unique_ptr<GBL::KeyValueSet>> sets;
  std::vector<DistributedData::BatchStore> batch;
  for (Store const& store : stores) {
    sets.push_back(std::make_unique<GBL::KeyValueSet>(1));
    for (auto const& f : *store.fields) {
      if (sets.back()->bindString(f.first.c_str(), f.second.c_str()) != GBL::RESULT_SUCCESS) {
        return fail(result, commitFailure("the fields of " + store.path + " do not fit", "; nothing was written"));
      }
    }
    batch.push_back({store.path, sets.back().get(), store.carried});
  }
  // A record another program creates inside a replaced subtree after the read (a cell
  // coming up writes its state) keeps its state as a record read does: the commit writes
  // back the state fields of every record its deletes take below a replace, not below a
  // delete or remove.
  DistributedData::KeptState kept;
  for (auto const& entry : stateFieldIndex()) kept.fields.emplace_back(entry.first, entry.second);
  for (Operation const& op : operations_) {
    if (op.kind == NETCONF_OPERATION_REPLACE) kept.within.push_back(op.path);
    if (op.kind == NETCONF_OPERATION_DELETE || op.kind == NETCONF_OPERATION_REMOVE) kept.taken.push_back(op.path);
  }
  // Existence is judged inside the transaction: each object a none, create or delete was
  // judged by must be stored (or absent) at the commit as it was at the read.
  std::vector<DistributedData::Presence> presence;
  for (Operation const& op : operations_) {
    if (op.kind == NETCONF_OPERATION_NONE || op.kind == NETCONF_OPERATION_CREATE || op.kind == NETCONF_OPERATION_DELETE) {
      presence.push_back({op.path, stored_.has(op.path)});
    }
  }
  bool maybeWritten = false;
  std::size_t changedAt = presence.size();
  if (DistributedData::commitObjects(conn_, ns_, tops, batch, &maybeWritten, answerWaitMs(), &kept, &presence,
                                     &changedAt) == GBL::RESULT_SUCCESS) {
    return GBL::RESULT_SUCCESS;
  }
  std::string why = lastError();
  if (changedAt < presence.size()) {
    raced_ = true;
    return fail(result, commitFailure(why, "; nothing was written"), kTagOperationFailed,
                requestPathOf(presence[changedAt].path));
  }
  if (maybeWritten) {
    unconfirmed_ = true;
    ENB_LOG_ERROR(kLog, "An edit may be stored, whole or in part: %s", why.c_str());
    return fail(result, commitFailure(why, "; the datastore did not confirm the write: read the data back"));
  }
  return fail(result, commitFailure(why, "; nothing was written"));
}

void Edit::announce() const {
  std::vector<std::string> announced;
  for (std::string const& path : changed_) {
    std::string schema = pathForm(path.c_str(), true);
    if (schema.empty() || std::find(announced.begin(), announced.end(), schema) != announced.end()) continue;
    announced.push_back(schema);
    if (NetConfNoticeInterface::get().getBase()->announce(schema.c_str()) != 0) {
      ENB_LOG_WARN(kLog, "Could not announce the change of %s", schema.c_str());
    }
  }
}

// The test's stand-in for another writer (setAfterEditReadForTest), taken once.
std::atomic<void (*)()> gAfterReadHook{nullptr};

// Reads, computes and applies the planned edit. A commit refused because another writer
// created or deleted an object the edit was judged by is run again on what is stored then
// (a create answers data-exists, a none or delete data-missing), a few times at most.
GBL::CmnResult runEdit(Edit& edit, _NC_Result& result) {
  constexpr int kRuns = 4;
  for (int run = 1;; ++run) {
    const bool read = edit.read(result) == 0;
    if (void (*hook)() = gAfterReadHook.exchange(nullptr)) hook();
    if (read && edit.compute(result) == 0 && edit.apply(result) == 0) return GBL::RESULT_SUCCESS;
    if (!edit.raced() || run == kRuns) return GBL::RESULT_FAILURE;
    ENB_LOG_INFO(kLog, "Stored data changed during the edit, reading it again: %s", result.message);
    edit.restart();
    result = _NC_Result{};
  }
}

}  // namespace

void setAfterEditReadForTest(void (*hook)()) { gAfterReadHook = hook; }

void netconf_handleEditConfig(_NC_EditConfig_Request const& request) {
  ENB_LOG_INFO(kLog, "Received edit config , transActionId = %lu, confid = %p",
               static_cast<unsigned long>(request.transactionId), static_cast<void*>(request.tree));
  _NC_Result result{};
  char ns[Bootstrap::kInstanceBufferSize] = {};
  if (request.tree != nullptr) {
    auto& dd = DistributedData::DataDistributionInterface::get();
    DistributedData::DDconnection* conn = dd.openConnection();
    netconf_operation_e base =
        request.defaultOperation == NETCONF_OPERATION_NOT_SET ? NETCONF_OPERATION_MERGE : request.defaultOperation;
    Edit edit(*conn, ns);
    if (Bootstrap::BootstrapInterface::get().getBase()->getInstanceFilter(ns, nullptr) != 0 || ns[0] == '\0') {
      result.result = 1;
      std::snprintf(result.message, sizeof(result.message), "no instance namespace");
    } else if (!DistributedData::batchSupported()) {
      result.result = 1;
      std::snprintf(result.message, sizeof(result.message), "the datastore client cannot run batches");
    } else if (edit.plan(*request.tree, base, result) == 0 && runEdit(edit, result) == 0) {
      edit.announce();
    } else if (edit.unconfirmed()) {
      // The transaction may have run: what it would change is announced, so that readers
      // drop what may have changed (an edit that did not run costs them a read again; one
      // that ran and stayed unannounced left them the old values, and its repeat changes
      // nothing and announces nothing).
      edit.announce();
    }
    (void)dd.releaseConnection(conn);
  }
  if (sendEditConfigResponse(request.transactionId, result) != 0) {
    ENB_LOG_ERROR(kLog, "Could not send 'edit-config' Response");
  }
}

}  // namespace NetConf
