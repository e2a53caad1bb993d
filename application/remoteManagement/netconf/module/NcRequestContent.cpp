// The parameters of a request as the library parsed them: an edit's configuration, parsed
// again strictly against our modules into the module's request tree, a filter, a choice.
#include "NcServerParts.h"

#include <libyang/libyang.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "application/remoteManagement/netconf/NcTypes.h"
#include "framework/datastore/records/DsRecordEngine.h"
#include "framework/distributeddata/DataDistribution.h"

namespace NetConf {

namespace {

const char* moduleOf(lyd_node const* node, const ly_ctx* ctx) {
  if (node->schema != nullptr) return node->schema->module->name;
  auto const* opaq = reinterpret_cast<lyd_node_opaq const*>(node);
  const lys_module* mod = opaq->name.module_ns ? ly_ctx_get_module_implemented_ns(ctx, opaq->name.module_ns) : nullptr;
  return mod ? mod->name : nullptr;
}

const char* nameOf(lyd_node const* node) {
  return node->schema ? node->schema->name : reinterpret_cast<lyd_node_opaq const*>(node)->name.name;
}

// The schema node of a data node, typed or opaque (found through its schema path).
const lysc_node* schemaOf(lyd_node const* node, const ly_ctx* ctx, std::string const& schemaPath) {
  return node->schema ? node->schema : lys_find_path(ctx, nullptr, schemaPath.c_str(), 0);
}

netconf_operation_e operationOf(lyd_node const* node) {
  if (node->schema == nullptr) return NETCONF_OPERATION_NOT_SET;
  for (lyd_meta const* m = node->meta; m != nullptr; m = m->next) {
    if (std::strcmp(m->name, "operation") == 0 && std::strcmp(m->annotation->module->name, "ietf-netconf") == 0) {
      return netconf_string2Operation(lyd_get_meta_value(m));
    }
  }
  return NETCONF_OPERATION_NOT_SET;
}

// The datastore keeps a list entry under its path step name[key='value'], which holds at
// most 255 bytes (DistributedData::kElementBufferSize): the longest key value of the list
// `name` is narrower than a string{255} key of the models allows. False, with the refusal
// naming that bound, when `value` does not fit: the edit is refused before anything is stored.
bool keyFits(const char* name, const char* key, const char* value, std::string const& path, std::string& why) {
  const std::size_t fixed = std::strlen(name) + std::strlen(key) + std::strlen("[='']");
  const std::size_t most = DistributedData::kElementBufferSize - 1 - fixed;
  const std::size_t length = std::strlen(value);
  if (length <= most) return true;
  why = "the key " + std::string(key) + " of " + path + " holds at most " + std::to_string(most) +
        " bytes in UTF-8 (the datastore keeps an entry under " + name + "[" + key + "='...'], at most " +
        std::to_string(DistributedData::kElementBufferSize - 1) + " bytes): " + std::to_string(length) + " given";
  return false;
}

// The record fields that read each leaf, by the leaf's schema path without prefixes
// ("/enb/cu-cell-list/cell/cell-access/csg-identity"), from every record table the program
// holds: what the cell can read is what its records hold, so these bound what is stored.
using FieldsByLeaf = std::unordered_map<std::string, std::vector<const DsRecords::FieldDesc*>>;
FieldsByLeaf const& recordFields() {
  static const FieldsByLeaf byLeaf = [] {
    FieldsByLeaf out;
    for (const DsRecords::TableRegistration* t = DsRecords::registeredTables(); t != nullptr; t = t->next) {
      for (std::string const& node : DsRecords::schemaPaths(t->desc)) {
        std::vector<const DsRecords::FieldDesc*> fields;
        DsRecords::leavesAt(t->desc, node, fields);
        for (const DsRecords::FieldDesc* f : fields) out[node + "/" + f->leaf].push_back(f);
      }
    }
    return out;
  }();
  return byLeaf;
}

// What a record field takes, for a refusal: "at most 64 bytes of text", "an unsigned 32-bit number".
std::string fieldTakes(DsRecords::FieldDesc const& field) {
  const std::string bits = std::to_string(8 * field.size);
  switch (field.kind) {
    case DsRecords::FieldKind::Text: return "at most " + std::to_string(field.size - 1) + " bytes of text (UTF-8)";
    case DsRecords::FieldKind::Unsigned: return "an unsigned " + bits + "-bit number";
    case DsRecords::FieldKind::Signed: return "a signed " + bits + "-bit number";
    case DsRecords::FieldKind::Bool: return "true or false";
    default: return "one of its enumeration's literals";
  }
}

// False, with the refusal in `why`, when a record of the cell that reads the leaf at schema
// path `schema` (module prefixes and predicates allowed) cannot take `value`: text longer in
// bytes than its field, or not the number its field holds. The model counts characters and
// knows no field; a value stored past its field would fail every read of the record. A leaf
// no record reads is bounded by the model alone.
bool recordsTake(std::string const& schema, const char* value, std::string const& dataPath, std::string& why) {
  FieldsByLeaf const& all = recordFields();
  auto found = all.find(DsRecords::schemaPathOf(schema.c_str()));
  if (found == all.end() || value == nullptr) return true;
  for (const DsRecords::FieldDesc* field : found->second) {
    if (DsRecords::storedFormFits(*field, value)) continue;
    why = "the cell cannot read " + dataPath + ": its records hold " + fieldTakes(*field) + ", " +
          std::to_string(std::strlen(value)) + " bytes given";
    return false;
  }
  return true;
}

// Builds the request tree below `parent` (null: the root, stored in `root`) from a parsed
// data node of an edit (values and operations).
// 0, or 1 with the reason in `why` (and the data path of a value no record can read in `badPath`).
GBL::CmnResult buildNode(lyd_node const* node, const ly_ctx* ctx, NetConfNode* parent, std::string const& schemaPath,
                         NetConfNode*& root, std::string& why, std::string& badPath) {
  const char* module = moduleOf(node, ctx);
  const char* name = nameOf(node);
  if (module == nullptr || name == nullptr) return why = "unknown namespace", GBL::RESULT_FAILURE;
  std::string path = parent == nullptr ? "/" + std::string(module) + ":" + name : schemaPath + "/" + name;
  const lysc_node* schema = schemaOf(node, ctx, path);
  if (schema == nullptr) return why = "no schema node for " + path, GBL::RESULT_FAILURE;
  NetConfNode* created = nullptr;
  const char* skipChild = nullptr;
  switch (schema->nodetype) {
    case LYS_CONTAINER:
      created = NetConfContainerNode::create(parent, module, name);
      break;
    case LYS_LIST: {
      const lysc_node* key = lysc_node_child(schema);
      std::size_t keys = 0;
      for (const lysc_node* k = key; k != nullptr && lysc_is_key(k); k = k->next) ++keys;
      if (keys != 1) return why = "only lists with one key are supported: " + path, GBL::RESULT_FAILURE;
      const char* keyValue = nullptr;
      for (lyd_node const* c = lyd_child(node); c != nullptr; c = c->next) {
        if (std::strcmp(nameOf(c), key->name) == 0) keyValue = lyd_get_value(c);
      }
      if (keyValue == nullptr) return why = "list entry without its key " + std::string(key->name), GBL::RESULT_FAILURE;
      if (std::strchr(keyValue, '\'') != nullptr) return why = "key value with a quote", GBL::RESULT_FAILURE;
      if (!keyFits(name, key->name, keyValue, path, why)) return GBL::RESULT_FAILURE;
      std::string predicate = std::string(key->name) + "='" + keyValue + "'";
      created = NetConfListItemNode::create(parent, module, name, predicate.c_str());
      if (created != nullptr) {
        // The key is a field of the entry too (the datastore's readers expect it).
        NetConfNode const* keyLeaf = NetConfLeafNode::create(created, module, key->name, keyValue);
        if (keyLeaf == nullptr) {
          created = nullptr;
        } else if (!recordsTake(path + "/" + key->name, keyValue, keyLeaf->getXPath(), why)) {
          badPath = keyLeaf->getXPath();
          if (parent == nullptr) NetConfNode::destroyNode(created);
          return GBL::RESULT_FAILURE;
        }
      }
      skipChild = key->name;
      break;
    }
    case LYS_LEAFLIST: {
      // An entry of a leaf-list is stored under the leaf-list's own name as key.
      const char* value = lyd_get_value(node);
      if (value == nullptr || std::strchr(value, '\'') != nullptr) return why = "bad leaf-list value", GBL::RESULT_FAILURE;
      if (!keyFits(name, name, value, path, why)) return GBL::RESULT_FAILURE;
      std::string predicate = std::string(name) + "='" + value + "'";
      created = NetConfListItemNode::create(parent, module, name, predicate.c_str());
      if (created != nullptr && NetConfLeafNode::create(created, module, name, value) == nullptr) created = nullptr;
      break;
    }
    case LYS_LEAF:
      if (parent == nullptr) return why = "a top-level leaf", GBL::RESULT_FAILURE;
      created = NetConfLeafNode::create(parent, module, name, lyd_get_value(node));
      if (created != nullptr && !recordsTake(path, lyd_get_value(node), created->getXPath(), why)) {
        badPath = created->getXPath();
        return GBL::RESULT_FAILURE;
      }
      break;
    default:
      return why = "unsupported node " + path, GBL::RESULT_FAILURE;
  }
  if (created == nullptr) return why = "cannot hold " + path + " (no memory)", GBL::RESULT_FAILURE;
  const std::size_t length = std::strlen(created->getXPath());
  if (schema->nodetype != LYS_LEAF && length >= DistributedData::kPathBufferSize) {
    // Long keys of nested lists: the datastore's paths hold at most 511 bytes.
    if (parent == nullptr) NetConfNode::destroyNode(created);
    return why = "the data path of " + path + " holds " + std::to_string(length) + " bytes: the datastore's paths hold at most " +
                 std::to_string(DistributedData::kPathBufferSize - 1),
           GBL::RESULT_FAILURE;
  }
  if (parent == nullptr) root = created;
  created->operation = operationOf(node);
  if (schema->nodetype == LYS_LEAF || schema->nodetype == LYS_LEAFLIST) return GBL::RESULT_SUCCESS;
  for (lyd_node const* c = lyd_child(node); c != nullptr; c = c->next) {
    if (skipChild != nullptr && std::strcmp(nameOf(c), skipChild) == 0) continue;
    if (buildNode(c, ctx, created, path, root, why, badPath) != 0) return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

}  // namespace

// The parameter `name` of the request, or null.
lyd_node* childNamed(lyd_node* rpc, const char* name) {
  for (lyd_node* c = lyd_child(rpc); c != nullptr; c = c->next) {
    if (c->schema != nullptr && std::strcmp(c->schema->name, name) == 0) return c;
  }
  return nullptr;
}

namespace {

// The operation attribute a node of the edit carries as the library parsed it (typed nodes
// hold it as metadata, opaque ones as an attribute), or null.
const char* operationAttribute(lyd_node const* node) {
  if (node->schema != nullptr) {
    for (lyd_meta const* m = node->meta; m != nullptr; m = m->next) {
      if (std::strcmp(m->name, "operation") == 0) return lyd_get_meta_value(m);
    }
    return nullptr;
  }
  for (lyd_attr const* a = reinterpret_cast<lyd_node_opaq const*>(node)->attr; a != nullptr; a = a->next) {
    if (std::strcmp(a->name.name, "operation") == 0) return a->value;
  }
  return nullptr;
}

// The schema path of the first leaf below `node` whose own operation is delete or remove
// ("" when none): an empty leaf cannot be parsed against its type, so it is found here, before
// the strict parse, and refused as an operation not supported.
std::string leafWithDeleteOf(lyd_node const* node, const ly_ctx* ctx, std::string const& parentPath) {
  const char* module = moduleOf(node, ctx);
  std::string path = parentPath.empty() ? "/" + std::string(module ? module : "") + ":" + nameOf(node)
                                        : parentPath + "/" + nameOf(node);
  const lysc_node* schema = module || !parentPath.empty() ? schemaOf(node, ctx, path) : nullptr;
  const char* op = operationAttribute(node);
  // A leaf-list entry names itself by its value: it is deleted as an entry.
  if (schema != nullptr && schema->nodetype == LYS_LEAF && op != nullptr &&
      (std::strcmp(op, "delete") == 0 || std::strcmp(op, "remove") == 0)) {
    return path;
  }
  for (lyd_node const* c = lyd_child(node); c != nullptr; c = c->next) {
    std::string found = leafWithDeleteOf(c, ctx, path);
    if (!found.empty()) return found;
  }
  return "";
}

// True when the names and texts below `node` (its siblings after it included) exceed
// `budget` bytes; stops counting there.
bool contentExceeds(lyd_node const* node, std::size_t& budget) {
  for (lyd_node const* n = node; n != nullptr; n = n->next) {
    const char* value = lyd_get_value(n);
    std::size_t size = std::strlen(nameOf(n)) + (value ? std::strlen(value) : 0);
    if (size > budget) return true;
    budget -= size;
    if (contentExceeds(lyd_child(n), budget)) return true;
  }
  return false;
}

}  // namespace

// Parses the edit's anydata parameter `param` into a tree, strictly against our modules.
// Absent: tree null and 0. Several top-level elements make a Roots node of them.
GBL::CmnResult parseContent(lyd_node* rpc, const ly_ctx* ctx, const char* param, NetConfNode*& tree, std::string& why,
                            std::string& unsupportedAt, std::string& invalidAt, bool& tooBigContent) {
  tree = nullptr;
  lyd_node* found = childNamed(rpc, param);
  if (found == nullptr || (found->schema->nodetype & LYD_NODE_ANY) == 0) return GBL::RESULT_SUCCESS;
  auto* any = reinterpret_cast<lyd_node_any*>(found);
  lyd_node* data = nullptr;
  char* xml = nullptr;
  LY_ERR printed = LY_SUCCESS;
  // Too big to be a configuration of ours: refused before it is printed and parsed again.
  std::size_t budget = settings().maxContentBytes;
  bool tooBig = any->value_type == LYD_ANYDATA_DATATREE ? contentExceeds(any->value.tree, budget)
                : any->value_type != LYD_ANYDATA_LYB && any->value.str != nullptr ? std::strlen(any->value.str) > budget
                                                                                   : false;
  if (tooBig) {
    tooBigContent = true;
    return why = "the configuration exceeds " + std::to_string(settings().maxContentBytes) + " bytes", GBL::RESULT_FAILURE;
  }
  if (any->value_type == LYD_ANYDATA_DATATREE) {
    for (lyd_node const* top = any->value.tree; top != nullptr; top = top->next) {
      std::string leaf = leafWithDeleteOf(top, ctx, "");
      if (!leaf.empty()) {
        unsupportedAt = leaf;
        return why = "delete and remove of a single leaf are not supported", GBL::RESULT_FAILURE;
      }
    }
    // Empty containers carry operations ("delete"): print them too.
    if (any->value.tree != nullptr) {
      printed = lyd_print_mem(&xml, any->value.tree, LYD_XML, LYD_PRINT_WITHSIBLINGS | LYD_PRINT_KEEPEMPTYCONT);
    }
  } else {
    printed = lyd_any_value_str(found, &xml);
  }
  if (printed != LY_SUCCESS) return why = "cannot read the content", GBL::RESULT_FAILURE;
  if (xml == nullptr) return GBL::RESULT_SUCCESS;
  LY_ERR err = lyd_parse_data_mem(ctx, xml, LYD_XML, LYD_PARSE_ONLY | LYD_PARSE_STRICT | LYD_PARSE_NO_STATE, 0, &data);
  std::free(xml);
  if (err != LY_SUCCESS) {
    const char* msg = ly_errmsg(ctx);
    why = msg ? msg : "parse error";
    lyd_free_all(data);
    return GBL::RESULT_FAILURE;
  }
  GBL::CmnResult r = GBL::RESULT_SUCCESS;
  if (data != nullptr && data->next != nullptr) {
    // Several top-level elements (a whole configuration read with get-config, both roots):
    // one edit of them all, applied whole or not at all.
    tree = NetConfRootsNode::create();
    if (tree == nullptr) r = (why = "cannot hold the configuration (no memory)", GBL::RESULT_FAILURE);
    for (lyd_node const* top = data; top != nullptr && r == GBL::RESULT_SUCCESS; top = top->next) {
      NetConfNode* one = nullptr;
      r = buildNode(top, ctx, nullptr, "", one, why, invalidAt);
      if (r == GBL::RESULT_SUCCESS && NetConfRootsNode::add(tree, one) != 0) {
        why = "cannot hold the configuration (no memory)";
        r = GBL::RESULT_FAILURE;
      }
      if (r != GBL::RESULT_SUCCESS) NetConfNode::destroyNode(one);
    }
  } else if (data != nullptr) {
    r = buildNode(data, ctx, nullptr, "", tree, why, invalidAt);
  }
  lyd_free_all(data);
  if (r != 0) {
    NetConfNode::destroyNode(tree);
    tree = nullptr;
  }
  return r;
}

// The top-level nodes of a filter parameter (null for an empty filter), as the library
// parsed them, or parsed here (opaque where the model does not know them) when it kept the
// text; `owned` then says the caller frees them. 0, or 1 for a text that is no XML.
GBL::CmnResult parseFilter(lyd_node* param, const ly_ctx* ctx, lyd_node*& filter, bool& owned) {
  filter = nullptr;
  owned = false;
  if ((param->schema->nodetype & LYD_NODE_ANY) == 0) return GBL::RESULT_SUCCESS;
  auto* any = reinterpret_cast<lyd_node_any*>(param);
  if (any->value_type == LYD_ANYDATA_DATATREE) {
    filter = any->value.tree;
    return GBL::RESULT_SUCCESS;
  }
  char* xml = nullptr;
  if (lyd_any_value_str(param, &xml) != LY_SUCCESS) return GBL::RESULT_FAILURE;
  if (xml == nullptr) return GBL::RESULT_SUCCESS;
  LY_ERR err = lyd_parse_data_mem(ctx, xml, LYD_XML, LYD_PARSE_ONLY | LYD_PARSE_OPAQ, 0, &filter);
  std::free(xml);
  owned = true;
  return err == LY_SUCCESS ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

// The data tree the library parsed an anydata parameter into (null when it kept text).
lyd_node const* contentTree(lyd_node* rpc, const char* param) {
  lyd_node* found = childNamed(rpc, param);
  if (found == nullptr || found->schema == nullptr || (found->schema->nodetype & LYD_NODE_ANY) == 0) return nullptr;
  auto const* any = reinterpret_cast<lyd_node_any const*>(found);
  return any->value_type == LYD_ANYDATA_DATATREE ? any->value.tree : nullptr;
}

// The name of the only child of `rpc`'s parameter `param` ("running"), or null.
const char* choiceName(lyd_node* rpc, const char* param) {
  lyd_node* holder = childNamed(rpc, param);
  lyd_node* child = holder ? lyd_child(holder) : nullptr;
  return child ? nameOf(child) : nullptr;
}

}  // namespace NetConf
