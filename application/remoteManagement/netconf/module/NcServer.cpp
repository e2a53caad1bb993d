// The libnetconf2 binding of mgmtagent: set-up, RPC callbacks, request parsing, replies and
// the session loop.
#define NC_ENABLED_SSH
#include <libnetconf2/log.h>
#include <libnetconf2/messages_server.h>
#include <libnetconf2/netconf.h>
#include <libnetconf2/session_server.h>
#include <libyang/libyang.h>
#include <libssh/libssh.h>

#include "application/remoteManagement/netconf/NcServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application/datastoreApplication/ddGenOrvantaEnbInternalNetconfConfig.h"
#include "application/remoteManagement/netconf/NcEditors.h"
#include "application/remoteManagement/netconf/NcLibrary.h"
#include "application/remoteManagement/netconf/NcModule.h"
#include "application/remoteManagement/netconf/NcTypes.h"
#include "NcFilter.h"
#include "NcSessions.h"
#include "NcTransport.h"
#include "framework/common/LoggingUtils.h"
#include "framework/distributeddata/DataDistribution.h"
#include "framework/system/memory/SysMemory.h"
#include "platform/rootpath/RootPath.h"

namespace NetConf {

struct NetconfServerContext {
  ly_ctx* yangContext = nullptr;
  nc_pollsession* pollSet = nullptr;
  Transport* transport = nullptr;
  bool plainSockets = false;
  bool serverInitialised = false;
  unsigned maxSessions = 1;
  int port = 830;
  std::atomic<bool> stop{false};
};

namespace {

constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;
constexpr const char* kIetfModules = "/usr/share/yuma/modules/ietf";
std::atomic<std::uint64_t> gResponseWaitUs{10000000};
// The host key used, and generated when missing, without a setting.
constexpr const char* kDefaultHostKey = "/etc/netconf/ssh_host_ed25519_key";

struct Settings {
  std::string modelPath, searchDirs, hostKey, address = "0.0.0.0", passwordFile;
  std::vector<std::string> users, authorizedKeys;
  bool plain = false;
  int port = 830;
  unsigned maxSessions = 1;
  std::size_t maxContentBytes = 1 << 20;
  MessageLimits limits;
  unsigned idleSeconds = 600;
  bool idleSet = false;  // NETCONF_IDLE_TIMEOUT given: it replaces the server settings' idle time-out
  unsigned kexSeconds = 5;
  StartupLimits startups;
  FailureDelay failureDelay;
};

std::string env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

std::vector<std::string> splitList(std::string const& text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A positive whole number setting, or the fallback (also for text that is none).
unsigned long long positive(const char* name, unsigned long long fallback) {
  std::string text = env(name);
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value > 0 && text[0] != '-' ? value : fallback;
}

// A whole number setting from 0 to `max`; unset: the fallback; any other text: the fallback,
// with a warning.
unsigned boundedSetting(const char* name, unsigned fallback, unsigned max) {
  std::string text = env(name);
  if (text.empty()) return fallback;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (*end == '\0' && text[0] >= '0' && text[0] <= '9' && value <= max) return static_cast<unsigned>(value);
  ENB_LOG_WARN(kLog, "%s=%s is not a number from 0 to %u: %u is used", name, text.c_str(), max, fallback);
  return fallback;
}

// What holds connections that have not logged in, and what a refused password costs.
void loadLoginSettings(Settings& s) {
  s.kexSeconds = boundedSetting("NETCONF_KEX_TIMEOUT", s.kexSeconds, 20);
  if (s.kexSeconds == 0) s.kexSeconds = 1;
  std::string startups = env("NETCONF_MAX_STARTUPS");
  if (!startups.empty() && !parseStartups(startups, s.startups)) {
    ENB_LOG_WARN(kLog, "NETCONF_MAX_STARTUPS=%s is not start:rate:full: %u:%u:%u is used", startups.c_str(),
                 s.startups.start, s.startups.rate, s.startups.full);
  }
  s.startups.perSource = boundedSetting("NETCONF_MAX_STARTUPS_PER_SOURCE", s.startups.perSource, 1000);
  if (s.startups.perSource == 0) s.startups.perSource = 1;
  s.failureDelay.firstMs = boundedSetting("NETCONF_LOGIN_FAILURE_DELAY", s.failureDelay.firstMs, 60000);
  s.failureDelay.maxMs = boundedSetting("NETCONF_LOGIN_FAILURE_DELAY_MAX", s.failureDelay.maxMs, 60000);
}

Settings& settings() {
  static Settings s;
  return s;
}

void loadSettings() {
  Settings& s = settings();
  s = Settings{};
  s.modelPath = env("NETCONF_MODEL_PATH");
  s.searchDirs = env("LIBYANG_SEARCH_DIR");
  s.hostKey = env("NETCONF_HOST_KEY_PATH", GBL::rootPath(kDefaultHostKey).c_str());
  s.plain = env("NETCONF_PLAIN_SOCKETS") == "true";
  s.address = env("NETCONF_ADDRESS", "0.0.0.0");
  s.passwordFile = env("NETCONF_PASSWORD_FILE");
  s.users = splitList(env("NETCONF_USERS", "admin"), ',');
  s.authorizedKeys = splitList(env("NETCONF_AUTHORIZED_KEYS"), ',');
  long port = std::strtol(env("NETCONF_PORT", "830").c_str(), nullptr, 10);
  s.port = (port > 0 && port < 65536) ? static_cast<int>(port) : 830;
  long sessions = std::strtol(env("NETCONF_MAX_SESSIONS", "1").c_str(), nullptr, 10);
  s.maxSessions = (sessions > 0 && sessions < 64) ? static_cast<unsigned>(sessions) : 1;
  long long bytes = std::strtoll(env("NETCONF_MAX_CONTENT_BYTES", "1048576").c_str(), nullptr, 10);
  s.maxContentBytes = bytes > 0 ? static_cast<std::size_t>(bytes) : std::size_t{1} << 20;
  s.limits.maxBytes = static_cast<std::size_t>(positive("NETCONF_MAX_MESSAGE_BYTES", s.limits.maxBytes));
  s.limits.maxAttributes = static_cast<unsigned>(positive("NETCONF_MAX_ATTRIBUTES", s.limits.maxAttributes));
  s.limits.maxNamespaces = static_cast<unsigned>(positive("NETCONF_MAX_NAMESPACES", s.limits.maxNamespaces));
  s.limits.maxElements = static_cast<unsigned>(positive("NETCONF_MAX_ELEMENTS", s.limits.maxElements));
  // 0 never drops an idle session; the library holds 16 bits.
  long long idle = std::strtoll(env("NETCONF_IDLE_TIMEOUT", "600").c_str(), nullptr, 10);
  s.idleSeconds = idle >= 0 && idle <= 65535 ? static_cast<unsigned>(idle) : 600;
  s.idleSet = !env("NETCONF_IDLE_TIMEOUT", "").empty();
  loadLoginSettings(s);
}

// ---- library texts ----

// `text` with every double-quoted value cut to its first `keep` characters ("..." marks a
// cut): the library quotes the values it refuses, and a value may be a secret or megabytes.
std::string scrubValues(const char* text, std::size_t keep) {
  std::string out;
  bool quoted = false;
  std::size_t n = 0;
  for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
    if (*c == '"') {
      if (quoted && n > keep) out += "...";
      quoted = !quoted;
      n = 0;
      out += '"';
    } else if (!quoted || n++ < keep) {
      out += *c;
    }
  }
  return out;
}

// The data path in a library location text ('Data location "/a:b/c", line number 3.').
std::string locationPath(const char* location) {
  const char* open = location ? std::strchr(location, '"') : nullptr;
  const char* close = open ? std::strchr(open + 1, '"') : nullptr;
  return close ? std::string(open + 1, close) : std::string();
}

// The libyang log, routed into ours without the values it quotes.
void libyangLog(LY_LOG_LEVEL level, const char* msg, const char* path) {
  std::string text = scrubValues(msg, 0) + (path ? " (" + scrubValues(path, 0) + ")" : "");
  if (level == LY_LLERR) {
    ENB_LOG_WARN(kLog, "libyang: %s", text.c_str());
  } else if (level == LY_LLWRN) {
    ENB_LOG_INFO(kLog, "libyang: %s", text.c_str());
  } else {
    ENB_LOG_DEBUG(kLog, "libyang: %s", text.c_str());
  }
}

void libnetconfLog(const nc_session*, NC_VERB_LEVEL level, const char* msg) {
  std::string text = scrubValues(msg, 0);
  if (level == NC_VERB_ERROR) {
    ENB_LOG_WARN(kLog, "libnetconf2: %s", text.c_str());
  } else {
    ENB_LOG_DEBUG(kLog, "libnetconf2: %s", text.c_str());
  }
}

// ---- replies ----

// The element a data path ends in, without prefix and predicates ("" for none).
std::string elementOf(const char* path) {
  if (path == nullptr) return "";
  const char* slash = std::strrchr(path, '/');
  std::string element = slash ? slash + 1 : path;
  element = element.substr(0, element.find('['));
  std::size_t colon = element.find(':');
  return colon == std::string::npos ? element : element.substr(colon + 1);
}

}  // namespace

// The rpc-error's children in the order of RFC 6241 (section 4.3): the library appends
// them as they are set, its error-info (bad-element) before the message and the path.
void orderErrorChildren(lyd_node* err) {
  static const char* const kOrder[] = {"error-type", "error-tag",     "error-severity", "error-app-tag",
                                       "error-path", "error-message", "error-info"};
  for (const char* name : kOrder) {
    for (lyd_node* c = lyd_child(err); c != nullptr; c = c->next) {
      if (std::strcmp(LYD_NAME(c), name) != 0) continue;
      lyd_unlink_tree(c);
      (void)lyd_insert_child(err, c);
      break;
    }
  }
}

namespace {

// An rpc-error of type application; `path` (a data path) also names the bad element, unless
// `element` names it. `ns` is the bad namespace of unknown-namespace.
nc_server_reply* errorReply(const ly_ctx* ctx, NC_ERR tag, const char* text, const char* path = nullptr,
                            const char* element = nullptr, const char* ns = nullptr) {
  std::string bad = element != nullptr ? element : elementOf(path);
  bool named = tag == NC_ERR_UNKNOWN_ELEM || tag == NC_ERR_BAD_ELEM || tag == NC_ERR_MISSING_ELEM;
  lyd_node* err = tag == NC_ERR_UNKNOWN_NS ? nc_err(ctx, tag, NC_ERR_TYPE_APP, bad.c_str(), ns ? ns : "")
                  : named                  ? nc_err(ctx, tag, NC_ERR_TYPE_APP, bad.c_str())
                                           : nc_err(ctx, tag, NC_ERR_TYPE_APP);
  if (err == nullptr) return nullptr;
  nc_err_set_msg(err, text ? text : "", "en");
  if (path != nullptr && path[0] != '\0') {
    nc_err_set_path(err, path);
    if (!named && tag != NC_ERR_UNKNOWN_NS && !bad.empty()) nc_err_add_bad_elem(err, bad.c_str());
  }
  orderErrorChildren(err);
  return nc_server_reply_err(err);
}

// The first double-quoted text of a library message ("" for none).
std::string firstQuoted(const char* text) {
  const char* open = text ? std::strchr(text, '"') : nullptr;
  const char* close = open ? std::strchr(open + 1, '"') : nullptr;
  return close ? std::string(open + 1, close) : std::string();
}

// The name of the first element of `tree` (and its siblings, depth first) in namespace `ns`
// ("" for none): the element an unknown namespace comes with.
std::string elementInNamespace(lyd_node const* tree, std::string const& ns) {
  for (lyd_node const* n = tree; n != nullptr; n = n->next) {
    if (n->schema == nullptr) {
      auto const* opaque = reinterpret_cast<lyd_node_opaq const*>(n);
      if (opaque->format == LY_VALUE_XML && opaque->name.module_ns != nullptr && ns == opaque->name.module_ns) {
        return opaque->name.name;
      }
    }
    std::string below = elementInNamespace(lyd_child(n), ns);
    if (!below.empty()) return below;
  }
  return "";
}

// The error of content the model refuses (an edit's config, `content` as the library
// parsed it): the library's last error as invalid-value with its path; a node the model
// lacks is unknown-element naming that node, a namespace no module has unknown-namespace
// naming it and its element. Values quoted by at most 32 characters, a secret's not at all.
nc_server_reply* contentErrorReply(const ly_ctx* ctx, std::string const& fallback, lyd_node const* content) {
  ly_err_item const* e = ly_err_last(ctx);
  if (e == nullptr || e->msg == nullptr) return errorReply(ctx, NC_ERR_INVALID_VALUE, fallback.c_str());
  std::string path = locationPath(e->path);
  bool secret = !path.empty() && isSecretLeaf(path.c_str());
  std::string text = scrubValues(e->msg, secret ? 0 : 32);
  if (std::strncmp(e->msg, "No module with namespace", 24) == 0) {
    std::string ns = firstQuoted(e->msg);
    std::string element = elementInNamespace(content, ns);
    return errorReply(ctx, NC_ERR_UNKNOWN_NS, text.c_str(), path.c_str(), element.c_str(), ns.c_str());
  }
  if (e->vecode == LYVE_REFERENCE || std::strstr(e->msg, "not found") != nullptr) {
    std::string element = firstQuoted(e->msg);
    return errorReply(ctx, NC_ERR_UNKNOWN_ELEM, text.c_str(), path.c_str(), element.empty() ? nullptr : element.c_str());
  }
  return errorReply(ctx, NC_ERR_INVALID_VALUE, text.c_str(), path.c_str());
}

// Adds every leaf of the list to the data tree `tree` (top-level siblings, null when empty).
// A leaf the model refuses (absent from the model, a stored text of the wrong type) is
// skipped with a log line instead of failing the whole answer.
void addLeaves(const ly_ctx* ctx, NetConfLeafList const& leaves, lyd_node*& tree) {
  for (auto const* e = leaves.head(); e != nullptr; e = e->next) {
    lyd_node* created = nullptr;
    if (lyd_new_path(tree, tree ? nullptr : ctx, e->leaf.xpath, e->leaf.value, LYD_NEW_PATH_UPDATE, &created) !=
        LY_SUCCESS) {
      ENB_LOG_WARN(kLog, "Skipping leaf %s: %s", e->leaf.xpath, scrubValues(ly_errmsg(ctx), 0).c_str());
      continue;
    }
    if (tree == nullptr) tree = created;
    while (tree != nullptr && tree->parent != nullptr) tree = lyd_parent(tree);
    tree = lyd_first_sibling(tree);
  }
}

// The data reply of a get: `tree` (owned by the reply from here on) as its data.
nc_server_reply* dataReply(lyd_node* rpc, const ly_ctx* ctx, lyd_node* tree) {
  lyd_node* reply = nullptr;
  if (lyd_dup_single(rpc, nullptr, 0, &reply) != LY_SUCCESS ||
      lyd_new_any(reply, nullptr, "data", tree, 1, LYD_ANYDATA_DATATREE, 1, nullptr) != LY_SUCCESS) {
    lyd_free_all(tree);
    lyd_free_all(reply);
    return errorReply(ctx, NC_ERR_OP_FAILED, "failed to create reply");
  }
  return nc_server_reply_data(reply, NC_WD_EXPLICIT, NC_PARAMTYPE_FREE);
}

// ---- request trees ----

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

// Builds the request tree below `parent` (null: the root, stored in `root`) from a parsed
// data node of an edit (values and operations).
// 0, or 1 with the reason in `why`.
GBL::CmnResult buildNode(lyd_node const* node, const ly_ctx* ctx, NetConfNode* parent, std::string const& schemaPath,
                         NetConfNode*& root, std::string& why) {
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
      std::string predicate = std::string(key->name) + "='" + keyValue + "'";
      created = NetConfListItemNode::create(parent, module, name, predicate.c_str());
      if (created != nullptr) {
        // The key is a field of the entry too (the datastore's readers expect it).
        if (NetConfLeafNode::create(created, module, key->name, keyValue) == nullptr) created = nullptr;
      }
      skipChild = key->name;
      break;
    }
    case LYS_LEAFLIST: {
      // An entry of a leaf-list is stored under the leaf-list's own name as key.
      const char* value = lyd_get_value(node);
      if (value == nullptr || std::strchr(value, '\'') != nullptr) return why = "bad leaf-list value", GBL::RESULT_FAILURE;
      std::string predicate = std::string(name) + "='" + value + "'";
      created = NetConfListItemNode::create(parent, module, name, predicate.c_str());
      if (created != nullptr && NetConfLeafNode::create(created, module, name, value) == nullptr) created = nullptr;
      break;
    }
    case LYS_LEAF:
      if (parent == nullptr) return why = "a top-level leaf", GBL::RESULT_FAILURE;
      created = NetConfLeafNode::create(parent, module, name, lyd_get_value(node));
      break;
    default:
      return why = "unsupported node " + path, GBL::RESULT_FAILURE;
  }
  if (created == nullptr) return why = "cannot hold " + path + " (more than 100 children or too long)", GBL::RESULT_FAILURE;
  if (parent == nullptr) root = created;
  created->operation = operationOf(node);
  if (schema->nodetype == LYS_LEAF || schema->nodetype == LYS_LEAFLIST) return GBL::RESULT_SUCCESS;
  for (lyd_node const* c = lyd_child(node); c != nullptr; c = c->next) {
    if (skipChild != nullptr && std::strcmp(nameOf(c), skipChild) == 0) continue;
    if (buildNode(c, ctx, created, path, root, why) != 0) return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

// The parameter `name` of the request, or null.
lyd_node* childNamed(lyd_node* rpc, const char* name) {
  for (lyd_node* c = lyd_child(rpc); c != nullptr; c = c->next) {
    if (c->schema != nullptr && std::strcmp(c->schema->name, name) == 0) return c;
  }
  return nullptr;
}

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

// Parses the edit's anydata parameter `param` into a tree, strictly against our modules.
// Absent: tree null and 0. Several top-level elements are refused (one subtree per request).
GBL::CmnResult parseContent(lyd_node* rpc, const ly_ctx* ctx, const char* param, NetConfNode*& tree, std::string& why,
                            std::string& unsupportedAt, bool& tooBigContent) {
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
    why = "one top-level element per request is supported";
    r = GBL::RESULT_FAILURE;
  } else if (data != nullptr) {
    r = buildNode(data, ctx, nullptr, "", tree, why);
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

// The module's refusal of a request, with the error-tag and the data path it names.
nc_server_reply* moduleErrorReply(const ly_ctx* ctx, _NC_Result const& result) {
  static const NC_ERR kTags[] = {NC_ERR_OP_FAILED,        NC_ERR_DATA_EXISTS,   NC_ERR_DATA_MISSING,
                                 NC_ERR_OP_NOT_SUPPORTED, NC_ERR_UNKNOWN_ELEM, NC_ERR_INVALID_VALUE};
  bool known = result.errorTag >= 0 && static_cast<std::size_t>(result.errorTag) < sizeof(kTags) / sizeof(kTags[0]);
  return errorReply(ctx, known ? kTags[result.errorTag] : NC_ERR_OP_FAILED, result.message, result.errorPath);
}

// The name of the only child of `rpc`'s parameter `param` ("running"), or null.
const char* choiceName(lyd_node* rpc, const char* param) {
  lyd_node* holder = childNamed(rpc, param);
  lyd_node* child = holder ? lyd_child(holder) : nullptr;
  return child ? nameOf(child) : nullptr;
}

// ---- RPC callbacks ----

// Sessions past the one(s) served at a time complete their hello, and every request of
// theirs is answered resource-denied (a readable refusal instead of a connection left
// hanging) until the client closes (NcSessions).
// The refusal of a request of a refused session, or null.
nc_server_reply* refusal(lyd_node* rpc, nc_session* session) {
  if (rpc == nullptr || session == nullptr || !sessionRefused(nc_session_get_id(session))) return nullptr;
  return errorReply(LYD_CTX(rpc), NC_ERR_RES_DENIED, "another session is being served: one session at a time");
}


// The identifier of our set of modules: the YANG library's content-id (in the hello too)
// and the module-set-id of /modules-state; set once the modules are loaded.
std::string gContentId = "orvanta-unknown";

char* contentIdCallback(void*) { return strdup(gContentId.c_str()); }

// Our datastore roots, read through the module.
const char* const kRoots[][2] = {{"orvanta-enb", "enb"}, {"orvanta-enb-internal", "enb-internal"}};

// A line of the RPC callback `rpcName`, written by a step it shares with another callback.
#define RPC_LOG(rpcName, level, ...) \
  ENB_LOG_AS(rpcName, kLog, LoggingUtils::LEVEL_##level, LoggingUtils::MARK_NONE, __VA_ARGS__)

// The reply to a callback called without its request or session: "bad arguments" when the
// session still gives a context, else none (the library answers for it).
nc_server_reply* missingArguments(const char* rpcName, const char* text, lyd_node* rpc, nc_session* session) {
  RPC_LOG(rpcName, ERROR, "%s", text);
  const ly_ctx* ctx = rpc != nullptr ? LYD_CTX(rpc) : session != nullptr ? nc_session_get_ctx(session) : nullptr;
  return ctx != nullptr ? errorReply(ctx, NC_ERR_OP_FAILED, "bad arguments") : nullptr;
}

// Reads what the request tree selects through the module (which owns the tree from here on)
// and adds it to `tree`. Null on success, else the error reply.
// Its lines are the RPC callback's (`rpcName`) that it serves.
nc_server_reply* readThroughModule(const char* rpcName, const ly_ctx* ctx, NetConfNode* readTree, bool configOnly,
                                   lyd_node*& tree) {
  if (readTree == nullptr) return errorReply(ctx, NC_ERR_OP_FAILED, "out of memory");
  _NC_Get_Request request{};
  request.configOnly = configOnly;
  request.tree = readTree;
  std::uint64_t tid = nextTransactionId();
  if (NetConfInterface::get().getBase()->sendRPCGet(GBL::ChannelId_netConf, tid, request) != 0) {
    NetConfNode::destroyNode(request.tree);
    RPC_LOG(rpcName, ERROR, "Failed to send RPC 'get' to handling service");
    return errorReply(ctx, NC_ERR_OP_FAILED, "Could not send request to handling server");
  }
  ResponseEntry* answer = waitForResponse(tid, NetConfMessage::kGet, gResponseWaitUs.load());
  if (answer == nullptr) {
    RPC_LOG(rpcName, ERROR, "No response came back within the given timeout");
    return errorReply(ctx, NC_ERR_OP_FAILED, "No response from handling server within given timeout");
  }
  nc_server_reply* failed = nullptr;
  if (answer->result.result != 0 || answer->leaves == nullptr) {
    RPC_LOG(rpcName, ERROR, "Received error msg from lower layers <%s>", answer->result.message);
    failed = errorReply(ctx, NC_ERR_OP_FAILED, answer->result.message);
  } else {
    addLeaves(ctx, *answer->leaves, tree);
  }
  freeResponse(answer);
  return failed;
}

// Adds the YANG library (/yang-library and /modules-state, from the model context) to `tree`.
void addYangLibrary(const ly_ctx* ctx, lyd_node*& tree) {
  lyd_node* library = yangLibraryData(ctx, gContentId);
  if (library == nullptr) {
    ENB_LOG_WARN(kLog, "Could not build the YANG library data");
    return;
  }
  if (lyd_merge_siblings(&tree, library, LYD_MERGE_DESTRUCT) != LY_SUCCESS) lyd_free_all(library);
}

// Adds /netconf-state (what ietf-netconf-monitoring advertises) to `tree`.
void addNetconfState(const ly_ctx* ctx, lyd_node*& tree) {
  lyd_node* state = netconfStateData(const_cast<ly_ctx*>(ctx));
  if (state == nullptr) {
    ENB_LOG_WARN(kLog, "Could not build the netconf-state data");
    return;
  }
  if (lyd_merge_siblings(&tree, state, LYD_MERGE_DESTRUCT) != LY_SUCCESS) lyd_free_all(state);
}

// get and get-config: every root of ours (and for get the YANG library) without a filter;
// with a subtree filter, what it selects (an empty filter selects nothing). The datastore
// is read through the module; the filter is then applied to the data read.
nc_server_reply* getCommon(const char* rpcName, lyd_node* rpc, nc_session* session, bool configOnly) {
  RPC_LOG(rpcName, INFO, "%s", configOnly ? "Received Netconf 'get-config' RPC" : "Received Netconf 'get' RPC");
  if (nc_server_reply* no = refusal(rpc, session)) return no;
  if (rpc == nullptr || session == nullptr) {
    return missingArguments(rpcName, configOnly ? "Missing rpc or session" : "Missing rpc or session in 'get' callback",
                            rpc, session);
  }
  const ly_ctx* ctx = LYD_CTX(rpc);
  if (configOnly) {
    const char* source = choiceName(rpc, "source");
    if (source == nullptr || std::strcmp(source, "running") != 0) {
      return errorReply(ctx, NC_ERR_OP_NOT_SUPPORTED, "only the running datastore exists");
    }
  }
  lyd_node* filterParam = childNamed(rpc, "filter");
  if (filterParam != nullptr) {
    for (lyd_meta const* m = filterParam->meta; m != nullptr; m = m->next) {
      if (std::strcmp(m->name, "type") == 0 && std::strcmp(lyd_get_meta_value(m), "subtree") != 0) {
        return errorReply(ctx, NC_ERR_OP_NOT_SUPPORTED, "only subtree filters are supported");
      }
    }
  }
  lyd_node* filter = nullptr;
  bool ownFilter = false;
  if (filterParam != nullptr && parseFilter(filterParam, ctx, filter, ownFilter) != 0) {
    RPC_LOG(rpcName, WARNING, "Failed to parse get RPC");
    return errorReply(ctx, NC_ERR_INVALID_VALUE, "the filter cannot be read");
  }
  lyd_node* tree = nullptr;
  nc_server_reply* failed = nullptr;
  bool library = false;
  for (auto const& root : kRoots) {
    const lys_module* module = ly_ctx_get_module_implemented(ctx, root[0]);
    const lysc_node* schema = module ? lys_find_child(nullptr, module, root[1], 0, 0, 0) : nullptr;
    if (schema == nullptr) continue;
    if (filterParam == nullptr) {
      failed = readThroughModule(rpcName, ctx, readTreeForRoot(schema), configOnly, tree);
    }
    for (lyd_node const* f = filter; f != nullptr && failed == nullptr; f = f->next) {
      if (filterNames(f, module, root[1])) {
        failed = readThroughModule(rpcName, ctx, readTreeForFilter(f, schema), configOnly, tree);
      }
    }
    if (failed != nullptr) break;
  }
  const lys_module* yanglib = ly_ctx_get_module_implemented(ctx, "ietf-yang-library");
  for (lyd_node const* f = filter; f != nullptr && yanglib != nullptr; f = f->next) {
    library = library || filterNames(f, yanglib, "yang-library") || filterNames(f, yanglib, "modules-state");
  }
  bool monitoring = false;
  const lys_module* monitor = ly_ctx_get_module_implemented(ctx, "ietf-netconf-monitoring");
  for (lyd_node const* f = filter; f != nullptr && monitor != nullptr; f = f->next) {
    monitoring = monitoring || filterNames(f, monitor, "netconf-state");
  }
  if (failed == nullptr && !configOnly && (filterParam == nullptr || library)) addYangLibrary(ctx, tree);
  if (failed == nullptr && !configOnly && (filterParam == nullptr || monitoring)) addNetconfState(ctx, tree);
  if (failed == nullptr && filterParam != nullptr) {
    lyd_node* selected = applySubtreeFilter(tree, filter);
    lyd_free_all(tree);
    tree = selected;
  }
  if (ownFilter) lyd_free_all(filter);
  if (failed != nullptr) {
    lyd_free_all(tree);
    return failed;
  }
  return dataReply(rpc, ctx, tree);
}

nc_server_reply* netconf_rpc_get(lyd_node* rpc, nc_session* session) { return getCommon(__func__, rpc, session, false); }
nc_server_reply* netconf_rpc_getconfig(lyd_node* rpc, nc_session* session) {
  return getCommon(__func__, rpc, session, true);
}

nc_server_reply* netconf_rpc_editconfig(lyd_node* rpc, nc_session* session) {
  ENB_LOG_INFO(kLog, "Received Netconf EditConfig RPC");
  if (nc_server_reply* no = refusal(rpc, session)) return no;
  if (rpc == nullptr || session == nullptr) {
    return missingArguments(__func__, "Missing rpc or session in editconfig callback", rpc, session);
  }
  const ly_ctx* ctx = LYD_CTX(rpc);
  const char* target = choiceName(rpc, "target");
  if (target == nullptr || std::strcmp(target, "running") != 0) {
    return errorReply(ctx, NC_ERR_OP_NOT_SUPPORTED, "only the running datastore can be edited");
  }
  if (nc_server_reply* busy = lockedByAnother(rpc, session)) return busy;
  _NC_EditConfig_Request request{};
  request.target = NETCONF_TARGETDB_RUNNING;
  request.defaultOperation = NETCONF_OPERATION_NOT_SET;
  lyd_node* defaultOp = childNamed(rpc, "default-operation");
  if (defaultOp != nullptr) {
    request.defaultOperation = netconf_string2Operation(lyd_get_value(defaultOp));
  }
  if (childNamed(rpc, "url") != nullptr) {
    return errorReply(ctx, NC_ERR_OP_NOT_SUPPORTED, "configuration by url is not supported");
  }
  if (childNamed(rpc, "config") == nullptr) {
    return errorReply(ctx, NC_ERR_MISSING_ELEM, "edit-config without config", nullptr, "config");
  }
  std::string why;
  ly_err_clean(const_cast<ly_ctx*>(ctx), nullptr);
  std::string unsupportedAt;
  bool tooBig = false;
  if (parseContent(rpc, ctx, "config", request.tree, why, unsupportedAt, tooBig) != 0) {
    ENB_LOG_WARN(kLog, "Failed to parse edit-config RPC");
    if (tooBig) return errorReply(ctx, NC_ERR_TOO_BIG, why.c_str());
    if (!unsupportedAt.empty()) return errorReply(ctx, NC_ERR_OP_NOT_SUPPORTED, why.c_str(), unsupportedAt.c_str());
    // Content the model refuses is no framing fault: never malformed-message.
    if (ly_err_last(ctx) != nullptr) return contentErrorReply(ctx, why, contentTree(rpc, "config"));
    return errorReply(ctx, NC_ERR_INVALID_VALUE, scrubValues(why.c_str(), 32).c_str());
  }
  std::uint64_t tid = nextTransactionId();
  if (NetConfInterface::get().getBase()->sendRPCEditConfig(GBL::ChannelId_netConf, tid, request) != 0) {
    NetConfNode::destroyNode(request.tree);
    ENB_LOG_ERROR(kLog, "Failed to send RPC 'edit-config' to handling service");
    return errorReply(ctx, NC_ERR_OP_FAILED, "failed to send request");
  }
  ENB_LOG_INFO(kLog, "Successfully send Netconf edit-config request to handling node(tid=%lu)",
               static_cast<unsigned long>(tid));
  ResponseEntry* answer = waitForResponse(tid, NetConfMessage::kEditConfig, gResponseWaitUs.load());
  if (answer == nullptr) {
    ENB_LOG_ERROR(kLog, "No response came back within the given timeout");
    return errorReply(ctx, NC_ERR_OP_FAILED, "rpc timeout");
  }
  nc_server_reply* reply = answer->result.result == 0 ? nc_server_reply_ok() : moduleErrorReply(ctx, answer->result);
  freeResponse(answer);
  return reply;
}

// Removes the XML declaration that starts a YIN text (and the blanks after it): inside the
// reply's <data> it would make the reply no XML.
void dropXmlDeclaration(char* text) {
  if (std::strncmp(text, "<?xml", 5) != 0) return;
  const char* end = std::strstr(text, "?>");
  if (end == nullptr) return;
  end += 2;
  while (*end == '\n' || *end == '\r' || *end == ' ' || *end == '\t') ++end;
  std::memmove(text, end, std::strlen(end) + 1);
}

// get-schema (RFC 6022): the text of a module (or submodule) of our context, printed into a
// string the reply owns. The library's own callback frees the text before the reply is
// printed, so the client received freed memory.
nc_server_reply* rpcGetSchema(lyd_node* rpc, nc_session* session) {
  ENB_LOG_INFO(kLog, "Received Netconf 'get-schema' RPC");
  if (nc_server_reply* no = refusal(rpc, session)) return no;
  if (rpc == nullptr || session == nullptr) return nullptr;
  const ly_ctx* ctx = LYD_CTX(rpc);
  lyd_node* idNode = childNamed(rpc, "identifier");
  lyd_node* versionNode = childNamed(rpc, "version");
  lyd_node* formatNode = childNamed(rpc, "format");
  const char* id = idNode ? lyd_get_value(idNode) : nullptr;
  const char* version = versionNode ? lyd_get_value(versionNode) : nullptr;
  if (version != nullptr && version[0] == '\0') version = nullptr;
  const char* format = formatNode ? lyd_get_value(formatNode) : "yang";
  const char* bare = std::strchr(format, ':') ? std::strchr(format, ':') + 1 : format;
  bool yin = std::strcmp(bare, "yin") == 0;
  if (!yin && std::strcmp(bare, "yang") != 0) {
    return errorReply(ctx, NC_ERR_INVALID_VALUE, "only the yang and yin formats are served", "/ietf-netconf-monitoring:format");
  }
  if (id == nullptr) return errorReply(ctx, NC_ERR_MISSING_ELEM, "identifier missing");
  const lys_module* module = version ? ly_ctx_get_module(ctx, id, version) : ly_ctx_get_module_latest(ctx, id);
  char* text = nullptr;
  LY_ERR printed = LY_ENOTFOUND;
  if (module != nullptr) {
    printed = lys_print_mem(&text, module, yin ? LYS_OUT_YIN : LYS_OUT_YANG, 0);
  } else if (const lysp_submodule* sub = ly_ctx_get_submodule(ctx, id, version)) {
    ly_out* out = nullptr;
    printed = ly_out_new_memory(&text, 0, &out);
    if (printed == LY_SUCCESS) printed = lys_print_submodule(out, sub, yin ? LYS_OUT_YIN : LYS_OUT_YANG, 0, 0);
    ly_out_free(out, nullptr, 0);
  } else {
    return errorReply(ctx, NC_ERR_INVALID_VALUE, "the requested schema does not exist", "/ietf-netconf-monitoring:identifier");
  }
  if (printed == LY_SUCCESS && text != nullptr && yin) dropXmlDeclaration(text);
  lyd_node* reply = nullptr;
  if (printed != LY_SUCCESS || text == nullptr || lyd_dup_single(rpc, nullptr, 0, &reply) != LY_SUCCESS) {
    std::free(text);
    return errorReply(ctx, NC_ERR_OP_FAILED, "cannot print the schema");
  }
  // The text is handed to the reply (use_value): freed with it, after it has been sent.
  if (lyd_new_any(reply, nullptr, "data", text, 1, yin ? LYD_ANYDATA_XML : LYD_ANYDATA_STRING, 1, nullptr) !=
      LY_SUCCESS) {
    std::free(text);
    lyd_free_all(reply);
    return errorReply(ctx, NC_ERR_OP_FAILED, "cannot build the reply");
  }
  return nc_server_reply_data(reply, NC_WD_EXPLICIT, NC_PARAMTYPE_FREE);
}

nc_server_reply* netconf_rpc_reboot(lyd_node* rpc, nc_session* session) {
  ENB_LOG_INFO(kLog, "Received Netconf Reboot RPC");
  if (nc_server_reply* no = refusal(rpc, session)) return no;
  if (rpc == nullptr || session == nullptr) return nullptr;
  const ly_ctx* ctx = LYD_CTX(rpc);
  std::uint64_t tid = nextTransactionId();
  if (NetConfInterface::get().getBase()->sendRPCReboot(GBL::ChannelId_netConf, tid) != 0) {
    ENB_LOG_ERROR(kLog, "Failed to send RPC reboot to handling service");
    return errorReply(ctx, NC_ERR_OP_FAILED, "Error sending REBOOT message to serving service");
  }
  ResponseEntry* answer = waitForResponse(tid, NetConfMessage::kReboot, gResponseWaitUs.load());
  if (answer == nullptr) {
    ENB_LOG_ERROR(kLog, "No response came back within the given timeout");
    return errorReply(ctx, NC_ERR_OP_FAILED, "No response from handling server within given timeout");
  }
  nc_server_reply* reply =
      answer->result.result == 0 ? nc_server_reply_ok() : errorReply(ctx, NC_ERR_OP_FAILED, answer->result.message);
  freeResponse(answer);
  return reply;
}

// ---- set-up ----

struct ModuleLoad {
  const char* name;
  const char* revision;  // null: the newest found
  const char* features[3];
};
const ModuleLoad kModules[] = {
    {"ietf-netconf", nullptr, {"writable-running", nullptr, nullptr}},
    {"ietf-netconf-monitoring", nullptr, {nullptr, nullptr, nullptr}},
    {"ietf-netconf-with-defaults", nullptr, {nullptr, nullptr, nullptr}},
    {"orvanta-enb", "2020-02-12", {"integrated-gnss", "cbrs", nullptr}},
    {"orvanta-enb-internal", "2020-02-18", {nullptr, nullptr, nullptr}},
    {"orvanta-custom-rpcs", "2020-02-19", {nullptr, nullptr, nullptr}},
};

struct Callback {
  const char* path;
  nc_rpc_clb callback;
};
const Callback kCallbacks[] = {
    {"/ietf-netconf:get", netconf_rpc_get},
    {"/ietf-netconf:get-config", netconf_rpc_getconfig},
    {"/orvanta-custom-rpcs:reboot", netconf_rpc_reboot},
    {"/ietf-netconf:edit-config", netconf_rpc_editconfig},
    {"/ietf-netconf-monitoring:get-schema", rpcGetSchema},
    {"/ietf-netconf:lock", rpcLock},
    {"/ietf-netconf:unlock", rpcUnlock},
    {"/ietf-netconf:kill-session", rpcKillSession},
};

// Loads one module (by name and revision from the search folders, with its features).
GBL::CmnResult localAddModule(NetconfServerContext& s, ModuleLoad const& m) {
  const char* features[3] = {m.features[0], m.features[1], m.features[2]};
  lys_module const* module = ly_ctx_load_module(s.yangContext, m.name, m.revision, features[0] ? features : nullptr);
  if (module == nullptr) return GBL::RESULT_FAILURE;
  const char* file = module->filepath != nullptr ? module->filepath : "";
  const char* slash = std::strrchr(file, '/');
  ENB_LOG_NOTICE(kLog, "Successfully added module %s from %s", m.name, slash != nullptr ? slash + 1 : file);
  return GBL::RESULT_SUCCESS;
}

// True when the implemented module `name` has every feature of `features` enabled; a missing
// module or feature has its warning.
bool featuresEnabled(ly_ctx const* ctx, const char* name, std::initializer_list<const char*> features) {
  lys_module const* module = ly_ctx_get_module_implemented(ctx, name);
  if (module == nullptr) {
    ENB_LOG_WARN(kLog, "Could not find module %s", name);
    return false;
  }
  bool all = true;
  for (const char* feature : features) {
    if (lys_feature_value(module, feature) != LY_SUCCESS) {
      ENB_LOG_WARN(kLog, "failed to enable feature: %s\n", feature);
      all = false;
    }
  }
  return all;
}

// Running is writable once ietf-netconf's writable-running is on (the library then announces
// the capability in its hello).
GBL::CmnResult localEnableWritableRunning(NetconfServerContext& s) {
  if (!featuresEnabled(s.yangContext, "ietf-netconf", {"writable-running"})) {
    ENB_LOG_WARN(kLog, "Failed to make Running instance writable");
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_NOTICE(kLog, "Successfully set Running instance to writable");
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult localSetFeatures(NetconfServerContext& s) {
  if (!featuresEnabled(s.yangContext, "orvanta-enb", {"integrated-gnss", "cbrs"})) {
    ENB_LOG_WARN(kLog, "Failed to set server specific features");
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_NOTICE(kLog, "Successfully integrated-gnss and cbrs");
  return GBL::RESULT_SUCCESS;
}

// The modules, the library's own state built on them, writable running and the features.
GBL::CmnResult localSetupModel(NetconfServerContext& s) {
  std::string dirs = settings().modelPath;
  for (std::string const& d : splitList(settings().searchDirs, ':')) dirs += (dirs.empty() ? "" : ":") + d;
  dirs += std::string(dirs.empty() ? "" : ":") + kIetfModules;
  // The libraries' own lines go through our log, without the values they quote.
  ly_set_log_clb(libyangLog, 1);
  ly_log_options(LY_LOLOG | LY_LOSTORE_LAST);
  nc_set_print_clb_session(libnetconfLog);
  if (ly_ctx_new(dirs.c_str(), 0, &s.yangContext) != LY_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Could not setup poll structure or libyang context");
    return GBL::RESULT_FAILURE;
  }
  for (ModuleLoad const& m : kModules) {
    if (localAddModule(s, m) != GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR(kLog, "Could not add %s", m.name);
      return GBL::RESULT_FAILURE;
    }
  }
  ENB_LOG_NOTICE(kLog, "Successfully setup models,try to set the server writable");
  // The library's own state (capabilities, internal callbacks) is built here, after the last
  // change of the schema: callbacks stored on the schema nodes before it would be lost.
  gContentId = contentIdOf(s.yangContext);
  nc_server_set_content_id_clb(contentIdCallback, nullptr, nullptr);
  if (nc_server_init(s.yangContext) != 0) {
    ENB_LOG_WARN(kLog, "Could not call nc_server_init");
    return GBL::RESULT_FAILURE;
  }
  s.serverInitialised = true;
  if (localEnableWritableRunning(s) != GBL::RESULT_SUCCESS) return GBL::RESULT_FAILURE;
  return localSetFeatures(s);
}

GBL::CmnResult localAddCallback(NetconfServerContext& s, Callback const& c) {
  const lysc_node* node = lys_find_path(s.yangContext, nullptr, c.path, 0);
  if (node == nullptr) {
    ENB_LOG_WARN(kLog, "failed to get node %s", c.path);
    return GBL::RESULT_FAILURE;
  }
  const_cast<lysc_node*>(node)->priv = reinterpret_cast<void*>(c.callback);
  ENB_LOG_NOTICE(kLog, "Successfully added callback function for %s", c.path);
  return GBL::RESULT_SUCCESS;
}

// The RPC callbacks on the schema nodes of the loaded modules; edit-config only once running
// is writable (localSetupModel refused the set-up otherwise).
GBL::CmnResult localSetupRPCCallbacks(NetconfServerContext& s) {
  for (Callback const& c : kCallbacks) {
    bool edit = std::strcmp(c.path, "/ietf-netconf:edit-config") == 0;
    if (edit) ENB_LOG_NOTICE(kLog, "Netconf started with writable running instance, enable the edit-config rpc");
    if (localAddCallback(s, c) != GBL::RESULT_SUCCESS) {
      if (edit) {
        ENB_LOG_WARN(kLog, "Failed to add callback for %s ", c.path);
      } else {
        ENB_LOG_WARN(kLog, "Failed to setup callback for %s", c.path);
      }
      return GBL::RESULT_FAILURE;
    }
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult setupNetconfModel(NetconfServerContext& s) {
  if (localSetupModel(s) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to setup NetConfModel");
    return GBL::RESULT_FAILURE;
  }
  if (localSetupRPCCallbacks(s) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to setup model callbacks");
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_NOTICE(kLog, "Successfully initialised Netconf Model");
  return GBL::RESULT_SUCCESS;
}

const char* termReasonText(NC_SESSION_TERM_REASON reason) {
  switch (reason) {
    case NC_SESSION_TERM_ERR: return "error return code for function getting the session termination reason";
    case NC_SESSION_TERM_NONE: return "session still running";
    case NC_SESSION_TERM_CLOSED: return "closed by client in a normal fashion";
    case NC_SESSION_TERM_KILLED: return "session was terminated by <kill-session> operation";
    case NC_SESSION_TERM_DROPPED: return "transport layer connection was unexpectedly closed";
    case NC_SESSION_TERM_TIMEOUT: return "terminated because of inactivity";
    case NC_SESSION_TERM_BADHELLO: return "<hello> message was invalid";
    default: return "UNKNOWN REASON";
  }
}

// Guards the poll set's membership (admitted from the connection threads, removed by the poll).
std::mutex gPollLock;

void freePlainData(void* data) {
  if (data == nullptr) return;
  int fd = *static_cast<int*>(data);
  if (fd >= 0) close(fd);
  delete static_cast<int*>(data);
}

// Adds an accepted session to the poll, as served or, past the sessions served at once, as
// refused. Null is ignored. Called by the transport's connection threads.
void admit(NetconfServerContext& s, nc_session* session) {
  if (session == nullptr) return;
  std::uint32_t id = nc_session_get_id(session);
  // Admitting a session is the serving loop's accept step: its lines are handleRequests'.
#define ADMIT_LOG(level, ...) \
  ENB_LOG_AS("handleRequests", kLog, LoggingUtils::LEVEL_##level, LoggingUtils::MARK_NONE, __VA_ARGS__)
  ADMIT_LOG(INFO, "New Netconf session accepted");
  {
    std::lock_guard<std::mutex> guard(gPollLock);
    unsigned served = sessionsOpen() - sessionsRefused();
    bool refused = served >= s.maxSessions;
    if (refused) ENB_LOG_WARN(kLog, "Session %u refused: %u session(s) served at a time", id, s.maxSessions);
    sessionOpened(id, refused);
    if (nc_ps_add_session(s.pollSet, session) == 0) {
      ADMIT_LOG(NOTICE, "Successfull added session %u to poll", id);
      return;
    }
    sessionClosed(id);
  }
  ADMIT_LOG(ERROR, "Could not add netconf session to poller");
#undef ADMIT_LOG
  nc_session_free(session, freePlainData);
}

void removeSession(NetconfServerContext& s, nc_session* session) {
  std::lock_guard<std::mutex> guard(gPollLock);
  if (nc_ps_del_session(s.pollSet, session) != 0) {
    ENB_LOG_AS("localRemoveSession", kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "failed to Remove session from poll");
    return;
  }
  sessionClosed(nc_session_get_id(session));
  // The session's end is its termination step's line.
  ENB_LOG_AS("localTerminateSession", kLog, LoggingUtils::LEVEL_NOTICE, LoggingUtils::MARK_NONE,
             "Closing session %u, reason = %s", nc_session_get_id(session),
             termReasonText(nc_session_get_term_reason(session)));
  nc_session_free(session, freePlainData);
}

// The library's hello on the library's end of a connection's socket pair.
nc_session* acceptOn(int fd, const char* user) {
  nc_session* session = nullptr;
  if (nc_accept_inout(fd, fd, user, &session) != NC_MSG_HELLO || session == nullptr) {
    ENB_LOG_INFO(kLog, "No NETCONF session: the client's hello did not come or was refused");
    if (session != nullptr) nc_session_free(session, nullptr);
    close(fd);
    return nullptr;
  }
  nc_session_set_data(session, new int(fd));
  return session;
}

GBL::CmnResult openNetconfTransport(NetconfServerContext& s) {
  Settings const& set = settings();
  TransportSettings t;
  t.plain = set.plain;
  t.address = set.address;
  t.port = set.port;
  t.hostKey = set.hostKey;
  t.passwordFile = set.passwordFile;
  t.users = set.users;
  t.authorizedKeys = set.authorizedKeys;
  t.limits = set.limits;
  t.maxConnections = std::max(32u, set.maxSessions + 8);
  t.kexSeconds = set.kexSeconds;
  t.startups = set.startups;
  t.failureDelay = set.failureDelay;
  // A request may wait behind one of every other session served, each answered within the
  // module's response wait (10 s).
  t.replySeconds = 30 + 10 * set.maxSessions;
  NetconfServerContext* server = &s;
  s.transport = openTransport(t, TransportServer{acceptOn, [server](nc_session* session) { admit(*server, session); }});
  if (s.transport == nullptr) return GBL::RESULT_FAILURE;
  setSessionCloser([server](std::uint32_t id) { return closeConnectionOf(server->transport, id); });
  if (s.plainSockets) {
    ENB_LOG_NOTICE(kLog, "Successfully started netconf server on port %u", static_cast<unsigned>(s.port));
  } else {
    ENB_LOG_NOTICE(kLog, "Successfully started SSH netconf server");
  }
  return GBL::RESULT_SUCCESS;
}

}  // namespace

void setResponseWaitForTest(std::uint64_t microseconds) { gResponseWaitUs = microseconds; }

NetconfServerContext* createNetconfServer() {
  loadSettings();
  auto* s = new (std::nothrow) NetconfServerContext();
  if (s == nullptr) {
    ENB_LOG_ERROR(kLog, "Failed to allocate memory for libNetconf2 server");
    return nullptr;
  }
  s->plainSockets = settings().plain;
  s->maxSessions = settings().maxSessions;
  s->port = settings().port;
  s->pollSet = nc_ps_new();
  if (s->pollSet == nullptr) {
    ENB_LOG_ERROR(kLog, "Could not setup poll structure or libyang context");
    destroyNetconfServer(s);
    return nullptr;
  }
  if (setupNetconfModel(*s) != 0) {
    ENB_LOG_ERROR(kLog, "Failed to setup Netconf Model");
    destroyNetconfServer(s);
    return nullptr;
  }
  GBL::_DsOrvantaEnbInternal_NetconfConfig_NetConfConfig timeouts{};
  if (DatastoreGen::DDOrvantaEnbInternalNetconfConfigInterface::get().getBase()->getNetconfConfig(timeouts, nullptr) !=
      GBL::RESULT_SUCCESS) {
    timeouts.helloMessageTimeout = 20;
    timeouts.sessionIdleTimeout = 600;
    ENB_LOG_WARN(kLog,
                 "failed to get netconf configuration from datastore, using default values : helloMessageTimeout = "
                 "%u, sessionIdleTimeout = %u",
                 static_cast<unsigned>(timeouts.helloMessageTimeout), static_cast<unsigned>(timeouts.sessionIdleTimeout));
  }
  nc_server_set_hello_timeout(timeouts.helloMessageTimeout);
  nc_server_set_idle_timeout(settings().idleSet ? static_cast<std::uint16_t>(settings().idleSeconds)
                                                : timeouts.sessionIdleTimeout);
  if (openNetconfTransport(*s) != 0) {
    ENB_LOG_ERROR(kLog, "Failed to start netconf server");
    destroyNetconfServer(s);
    return nullptr;
  }
  ENB_LOG_NOTICE(kLog,
                 "Successfully created a Netconf Server Instance using libNetConf2, max nunber of simultaneous "
                 "sessions = %u, connections are %ssecured",
                 s->maxSessions, s->plainSockets ? "not " : "");
  return s;
}

int netconfServerPort(NetconfServerContext const* server) { return server ? server->port : -1; }

void setIdleTimeoutForTest(unsigned seconds) { nc_server_set_idle_timeout(static_cast<std::uint16_t>(seconds)); }

namespace {
// While APPL_NETCONF writes debug lines, every 201st idle pass of the poll says how many blocks
// the memory service has in use (a leak shows as a count that keeps growing).
void countIdlePass(unsigned& idlePasses) {
  if (!LoggingUtils::lineEnabled(kLog, LoggingUtils::LEVEL_DEBUG)) return;
  if (idlePasses < 200) {
    ++idlePasses;
    return;
  }
  ENB_LOG_ERROR(kLog, "Number of blocks in use by the system %u",
                static_cast<unsigned>(SysMemory::MemoryInterface::get().getBase()->poolCount()));
  idlePasses = 0;
}
}  // namespace

void handleRequests(NetconfServerContext* server) {
  NetconfServerContext& s = *server;
  unsigned idlePasses = 0;
  // The library writes replies on this thread: a client gone must give EPIPE, not a signal.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  // Connections are accepted and served by the transport's threads, beside the poll: a client
  // that stays silent holds up its own connection only.
  runTransport(s.transport);
  while (!s.stop.load()) {
    nc_session* session = nullptr;
    int r = nc_ps_poll(s.pollSet, 100, &session);
    if ((r & (NC_PSPOLL_NOSESSIONS | NC_PSPOLL_TIMEOUT | NC_PSPOLL_ERROR)) != 0 && (r & NC_PSPOLL_SESSION_TERM) == 0) {
      countIdlePass(idlePasses);
      if ((r & NC_PSPOLL_TIMEOUT) == 0) usleep(50000);  // a time-out has waited already
      continue;
    }
    if (session == nullptr) continue;
    // The first event of the result names it; a terminated session is removed whatever came first.
    int id = static_cast<int>(nc_session_get_id(session));
    if ((r & NC_PSPOLL_BAD_RPC) != 0) {
      ENB_LOG_INFO(kLog, "Session %d: thread event bad RPC", id);
    } else if ((r & NC_PSPOLL_RPC) != 0) {
      ENB_LOG_INFO(kLog, "Session %d:  event new RPC", id);
    } else if ((r & NC_PSPOLL_REPLY_ERROR) != 0) {
      ENB_LOG_INFO(kLog, "Session %d:  event reply error", id);
    } else if ((r & NC_PSPOLL_SESSION_TERM) != 0) {
      ENB_LOG_INFO(kLog, "Session %d:  event session terminated", id);
    } else {
      ENB_LOG_WARN(kLog, "An unhandled request came in");
    }
    if ((r & NC_PSPOLL_SESSION_TERM) != 0 ||
        ((r & NC_PSPOLL_RPC) != 0 && nc_session_get_term_reason(session) != NC_SESSION_TERM_NONE)) {
      removeSession(s, session);
    }
  }
  // In order: no new connection, every connection closed (their replies written first), then
  // the library's sessions freed with the server.
  unsigned closed = stopTransport(s.transport);
  ENB_LOG_NOTICE(kLog, "Netconf server stopped: %u session(s) closed", closed);
}

void stopNetconfServer(NetconfServerContext* server) {
  if (server != nullptr) server->stop = true;
}

void destroyNetconfServer(NetconfServerContext* server) {
  if (server == nullptr) return;
  freeTransport(server->transport);
  setSessionCloser(nullptr);
  if (server->pollSet != nullptr) {
    for (std::uint16_t i = 0; nc_session const* session = nc_ps_get_session(server->pollSet, i); ++i) {
      sessionClosed(nc_session_get_id(session));
    }
    nc_ps_clear(server->pollSet, 1, freePlainData);
    nc_ps_free(server->pollSet);
  }
  if (server->serverInitialised) nc_server_destroy();
  if (server->yangContext != nullptr) ly_ctx_destroy(server->yangContext);
  delete server;
}

namespace {
std::mutex gModuleLock;
NetconfServerContext* gServer = nullptr;
std::thread gNetworkThread;
}  // namespace

GBL::CmnResult startNetconfModule() {
  std::lock_guard<std::mutex> guard(gModuleLock);
  if (initResponseQueue() != 0) {
    ENB_LOG_ALERT(kLog, "Failed to initialise the libnetconf2 implementation");
    return GBL::RESULT_FAILURE;
  }
  (void)startNoticeSender();
  gServer = createNetconfServer();
  if (gServer == nullptr) {
    ENB_LOG_ERROR(kLog, "Could not setup  netconf network server");
    return GBL::RESULT_FAILURE;
  }
  gNetworkThread = std::thread([] { handleRequests(gServer); });
  ENB_LOG_INFO(kLog, "Successfully started netconf thread");
  return GBL::RESULT_SUCCESS;
}

void setLoginFailureDelayForTest(unsigned firstMs, unsigned maxMs) {
  std::lock_guard<std::mutex> guard(gModuleLock);
  FailureDelay delay = settings().failureDelay;
  delay.firstMs = firstMs;
  delay.maxMs = maxMs;
  if (gServer != nullptr) setLoginFailureDelay(gServer->transport, delay);
}

void setReplyWaitForTest(unsigned seconds) {
  std::lock_guard<std::mutex> guard(gModuleLock);
  if (gServer != nullptr) setReplyWait(gServer->transport, seconds);
}

void stopNetconfModule() {
  std::lock_guard<std::mutex> guard(gModuleLock);
  if (gServer != nullptr) {
    stopNetconfServer(gServer);
    if (gNetworkThread.joinable()) gNetworkThread.join();
    destroyNetconfServer(gServer);
    gServer = nullptr;
  }
  (void)cleanupResponseQueue();
  stopNoticeSender();
}

}  // namespace NetConf
