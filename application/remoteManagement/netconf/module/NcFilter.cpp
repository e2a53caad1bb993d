// Subtree filters: the reads a filter needs and the filter applied to the data read.

#include "NcFilter.h"

#include <cstring>
#include <string>
#include <vector>

namespace NetConf {
namespace {

const char* nameOf(lyd_node const* node) {
  return node->schema ? node->schema->name : reinterpret_cast<lyd_node_opaq const*>(node)->name.name;
}

// The XML namespace a filter node carries (null when none).
const char* namespaceOf(lyd_node const* node) {
  if (node->schema != nullptr) return node->schema->module->ns;
  const char* ns = reinterpret_cast<lyd_node_opaq const*>(node)->name.module_ns;
  return ns != nullptr && ns[0] != '\0' ? ns : nullptr;
}

// The filter node's text without surrounding white space.
std::string textOf(lyd_node const* node) {
  const char* v = lyd_get_value(node);
  std::string text = v ? v : "";
  std::size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  std::size_t e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

bool isContainment(lyd_node const* f) { return lyd_child(f) != nullptr; }
bool isContentMatch(lyd_node const* f) { return !isContainment(f) && !textOf(f).empty(); }

// Data node `d` is named by filter node `f`.
bool sameNode(lyd_node const* d, lyd_node const* f) {
  if (d->schema == nullptr || std::strcmp(d->schema->name, nameOf(f)) != 0) return false;
  const char* ns = namespaceOf(f);
  return ns == nullptr || std::strcmp(ns, d->schema->module->ns) == 0;
}

bool holdsValue(lyd_node const* d, std::string const& text) {
  if ((d->schema->nodetype & LYD_NODE_TERM) == 0) return false;
  const char* v = lyd_get_value(d);
  return v != nullptr && text == v;
}

// The data siblings from `data` on against the filter siblings from `filter` on: false when
// a content match fails (the parent instance is not selected); else the nodes selected
// whole are appended to `picks`.
bool selectSiblings(lyd_node const* data, lyd_node const* filter, std::vector<lyd_node const*>& picks) {
  bool onlyContent = true;
  for (lyd_node const* f = filter; f != nullptr; f = f->next) {
    if (!isContentMatch(f)) {
      onlyContent = false;
      continue;
    }
    std::string text = textOf(f);
    bool held = false;
    for (lyd_node const* d = data; d != nullptr && !held; d = d->next) held = sameNode(d, f) && holdsValue(d, text);
    if (!held) return false;
  }
  if (onlyContent) {
    for (lyd_node const* d = data; d != nullptr; d = d->next) picks.push_back(d);
    return true;
  }
  for (lyd_node const* f = filter; f != nullptr; f = f->next) {
    bool content = isContentMatch(f);
    std::string text = content ? textOf(f) : "";
    for (lyd_node const* d = data; d != nullptr; d = d->next) {
      if (!sameNode(d, f)) continue;
      if (content) {
        if (holdsValue(d, text)) picks.push_back(d);
      } else if (!isContainment(f)) {
        picks.push_back(d);
      } else if ((d->schema->nodetype & LYD_NODE_INNER) != 0) {
        (void)selectSiblings(lyd_child(d), lyd_child(f), picks);
      }
    }
  }
  return true;
}

// The schema child `name` of `parent` (through choices and cases), or null.
const lysc_node* schemaChild(const lysc_node* parent, const char* name) {
  return lys_find_child(parent, parent->module, name, 0, 0, 0);
}

// The key content match of filter list node `f` for list schema `list` ("" when none).
std::string keyMatch(lyd_node const* f, const lysc_node* list, const char*& keyName) {
  const lysc_node* key = lysc_node_child(list);
  keyName = key && lysc_is_key(key) ? key->name : nullptr;
  if (keyName == nullptr) return "";
  for (lyd_node const* c = lyd_child(f); c != nullptr; c = c->next) {
    if (std::strcmp(nameOf(c), keyName) == 0 && isContentMatch(c)) return textOf(c);
  }
  return "";
}

// True when the filter below `f` asks only for child containers and for list entries named
// by their key: the read can descend instead of taking the node's whole subtree.
bool canDescend(lyd_node const* f, const lysc_node* schema) {
  if (lyd_child(f) == nullptr) return false;
  for (lyd_node const* c = lyd_child(f); c != nullptr; c = c->next) {
    const lysc_node* cs = schemaChild(schema, nameOf(c));
    if (cs == nullptr) continue;  // selects nothing
    if (cs->nodetype == LYS_CONTAINER) continue;
    const char* keyName = nullptr;
    if (cs->nodetype == LYS_LIST && !keyMatch(c, cs, keyName).empty()) continue;
    // A list entry's key is asked for with its entry: it is no reason to read the whole node.
    if (schema->nodetype == LYS_LIST && lysc_is_key(cs)) continue;
    return false;
  }
  return true;
}

// Adds the read node of filter node `f` (schema `schema`, a container or a list entry named
// by its key) below `parent`, and its children where the read can descend. False without
// memory or for a key text the request tree cannot hold.
bool addReadNode(lyd_node const* f, const lysc_node* schema, NetConfNode* parent, NetConfNode*& created) {
  const char* module = schema->module->name;
  if (schema->nodetype == LYS_LIST) {
    const char* keyName = nullptr;
    std::string key = keyMatch(f, schema, keyName);
    if (key.find('\'') != std::string::npos) return false;
    created = NetConfListItemNode::create(parent, module, schema->name, (std::string(keyName) + "='" + key + "'").c_str());
  } else {
    created = NetConfContainerNode::create(parent, module, schema->name);
  }
  if (created == nullptr) return false;
  if (!canDescend(f, schema)) return true;
  for (lyd_node const* c = lyd_child(f); c != nullptr; c = c->next) {
    const lysc_node* cs = schemaChild(schema, nameOf(c));
    if (cs == nullptr || (cs->nodetype & (LYS_CONTAINER | LYS_LIST)) == 0) continue;
    // A key holding a quote names no stored entry (the datastore keeps no such key): selects nothing.
    const char* keyName = nullptr;
    if (cs->nodetype == LYS_LIST && keyMatch(c, cs, keyName).find('\'') != std::string::npos) continue;
    NetConfNode* child = nullptr;
    if (!addReadNode(c, cs, created, child)) return false;
  }
  return true;
}

}  // namespace

bool filterNames(lyd_node const* filter, const lys_module* module, const char* name) {
  if (std::strcmp(nameOf(filter), name) != 0) return false;
  const char* ns = namespaceOf(filter);
  return ns == nullptr || std::strcmp(ns, module->ns) == 0;
}

NetConfNode* readTreeForRoot(const lysc_node* root) {
  return NetConfContainerNode::create(nullptr, root->module->name, root->name);
}

NetConfNode* readTreeForFilter(lyd_node const* filter, const lysc_node* root) {
  NetConfNode* tree = nullptr;
  if (!addReadNode(filter, root, nullptr, tree)) {
    NetConfNode::destroyNode(tree);
    return nullptr;
  }
  return tree;
}

lyd_node* applySubtreeFilter(lyd_node const* data, lyd_node const* filter) {
  std::vector<lyd_node const*> picks;
  for (lyd_node const* f = filter; f != nullptr; f = f->next) {
    for (lyd_node const* d = data; d != nullptr; d = d->next) {
      if (!sameNode(d, f)) continue;
      if (!isContainment(f)) {
        picks.push_back(d);
      } else if ((d->schema->nodetype & LYD_NODE_INNER) != 0) {
        (void)selectSiblings(lyd_child(d), lyd_child(f), picks);
      }
    }
  }
  lyd_node* result = nullptr;
  for (lyd_node const* pick : picks) {
    lyd_node* copy = nullptr;
    if (lyd_dup_single(pick, nullptr, LYD_DUP_RECURSIVE | LYD_DUP_WITH_PARENTS, &copy) != LY_SUCCESS) continue;
    while (copy->parent != nullptr) copy = lyd_parent(copy);
    if (lyd_merge_siblings(&result, copy, LYD_MERGE_DESTRUCT) != LY_SUCCESS) lyd_free_all(copy);
  }
  return result;
}

}  // namespace NetConf
