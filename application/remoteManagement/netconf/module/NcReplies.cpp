// The server's error and data replies, and the libraries' log lines routed into ours (both
// without the values they quote).
#include "NcServerParts.h"

#include <libnetconf2/messages_server.h>
#include <libnetconf2/netconf.h>
#include <libnetconf2/session_server.h>
#include <libyang/libyang.h>

#include <cstring>
#include <string>

#include "application/remoteManagement/netconf/NcEditors.h"
#include "application/remoteManagement/netconf/NcModule.h"
#include "NcSessions.h"
#include "framework/common/LoggingUtils.h"

namespace NetConf {

namespace {
constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;
}  // namespace

// ---- library texts ----

// `text` with every double-quoted value cut to its first `keep` characters ("..." marks a
// cut): the library quotes the values it refuses, and a value may be a secret or megabytes.
// Characters, not bytes: a cut inside a UTF-8 character would leave a reply no client reads.
std::string scrubValues(const char* text, std::size_t keep) {
  std::string out;
  bool quoted = false, keeping = false;
  std::size_t n = 0;
  for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
    if (*c == '"') {
      if (quoted && n > keep) out += "...";
      quoted = !quoted;
      n = 0;
      out += '"';
    } else if (!quoted) {
      out += *c;
    } else {
      // A continuation byte goes with the character it continues.
      if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) keeping = n++ < keep;
      if (keeping) out += *c;
    }
  }
  return out;
}

namespace {

// The data path in a library location text ('Data location "/a:b/c", line number 3.').
std::string locationPath(const char* location) {
  const char* open = location ? std::strchr(location, '"') : nullptr;
  const char* close = open ? std::strchr(open + 1, '"') : nullptr;
  return close ? std::string(open + 1, close) : std::string();
}

}  // namespace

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

namespace {

// ---- replies ----

// The element a data path ends in, without prefix and predicates ("" for none). A key value
// may hold '/' ("/enb/acs[url='http://a/b']"): only a '/' outside the predicates' quotes
// begins a step.
std::string elementOf(const char* path) {
  if (path == nullptr) return "";
  const char* step = path;
  char quote = '\0';
  for (const char* c = path; *c != '\0'; ++c) {
    if (quote != '\0') {
      if (*c == quote) quote = '\0';
    } else if (*c == '\'' || *c == '"') {
      quote = *c;
    } else if (*c == '/') {
      step = c + 1;
    }
  }
  std::string element = step;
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

// An rpc-error of type application; `path` (a data path) also names the bad element, unless
// `element` names it. `ns` is the bad namespace of unknown-namespace, the bad attribute of
// bad-attribute. The text and the path may quote stored keys, which can hold characters XML
// 1.0 cannot carry (U+000B, U+000C, ...): each becomes U+FFFD, so the reply stays XML.
namespace {
// The rpc-error of errorReply, with `appTag` as its error-app-tag unless null.
lyd_node* errorNode(const ly_ctx* ctx, NC_ERR tag, const char* text, const char* path, const char* element,
                    const char* ns, const char* appTag) {
  std::size_t replaced = 0;
  const std::string message = xmlCarriable(text ? text : "", replaced);
  const std::string where = xmlCarriable(path ? path : "", replaced);
  std::string bad = element != nullptr ? element : elementOf(where.c_str());
  bool named = tag == NC_ERR_UNKNOWN_ELEM || tag == NC_ERR_BAD_ELEM || tag == NC_ERR_MISSING_ELEM;
  lyd_node* err = tag == NC_ERR_UNKNOWN_NS ? nc_err(ctx, tag, NC_ERR_TYPE_APP, bad.c_str(), ns ? ns : "")
                  : tag == NC_ERR_BAD_ATTR ? nc_err(ctx, tag, NC_ERR_TYPE_APP, ns ? ns : "operation", bad.c_str())
                  : named                  ? nc_err(ctx, tag, NC_ERR_TYPE_APP, bad.c_str())
                                           : nc_err(ctx, tag, NC_ERR_TYPE_APP);
  if (err == nullptr) return nullptr;
  if (appTag != nullptr) (void)nc_err_set_app_tag(err, appTag);
  nc_err_set_msg(err, message.c_str(), "en");
  if (!where.empty()) {
    nc_err_set_path(err, where.c_str());
    if (!named && tag != NC_ERR_UNKNOWN_NS && tag != NC_ERR_BAD_ATTR && !bad.empty()) nc_err_add_bad_elem(err, bad.c_str());
  }
  orderErrorChildren(err);
  return err;
}
}  // namespace

nc_server_reply* errorReply(const ly_ctx* ctx, NC_ERR tag, const char* text, const char* path, const char* element,
                            const char* ns) {
  lyd_node* err = errorNode(ctx, tag, text, path, element, ns, nullptr);
  return err == nullptr ? nullptr : nc_server_reply_err(err);
}

namespace {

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

}  // namespace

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

namespace {
// The rpc of an edit-config, as the library's error paths begin in it.
constexpr const char* kEditConfigPath = "/ietf-netconf:edit-config/";
}  // namespace

bool mendLibraryRefusal(ly_ctx const* ctx, std::string const& request, std::string& reply) {
  const std::size_t open = reply.find("<rpc-error>"), close = reply.find("</rpc-error>");
  if (ctx == nullptr || open == std::string::npos || close == std::string::npos || close < open ||
      reply.find("<rpc-error>", open + 1) != std::string::npos ||
      reply.find("<error-tag>operation-failed</error-tag>") == std::string::npos ||
      reply.find("<error-path", open) != std::string::npos) {
    return false;
  }
  // The library's parse again, here: the refusal it met, with its data path.
  auto* context = const_cast<ly_ctx*>(ctx);
  ly_in* in = nullptr;
  lyd_node* envelope = nullptr;
  lyd_node* op = nullptr;
  if (ly_in_new_memory(request.c_str(), &in) != LY_SUCCESS) return false;
  // Kept out of the log: the library has said it (this thread's options, for this parse only).
  uint32_t quiet = LY_LOSTORE_LAST;
  ly_temp_log_options(&quiet);
  ly_err_clean(context, nullptr);
  const LY_ERR parsed = lyd_parse_op(ctx, nullptr, in, LYD_XML, LYD_TYPE_RPC_NETCONF, &envelope, &op);
  ly_temp_log_options(nullptr);
  ly_in_free(in, 0);
  lyd_free_all(envelope);
  lyd_free_all(op);
  ly_err_item const* e = parsed == LY_SUCCESS ? nullptr : ly_err_last(ctx);
  const std::string path = e != nullptr && e->vecode == LYVE_DATA && e->msg != nullptr ? locationPath(e->path) : "";
  const std::string message = e != nullptr && e->msg != nullptr ? e->msg : "";
  ly_err_clean(context, nullptr);
  if (path.compare(0, std::strlen(kEditConfigPath), kEditConfigPath) != 0 ||
      message.compare(0, std::strlen("Invalid "), "Invalid ") != 0) {
    return false;
  }
  const std::string leaf = "/" + path.substr(std::strlen(kEditConfigPath));
  std::size_t replaced = 0;
  const std::string text = xmlCarriable(scrubValues(message.c_str(), isSecretLeaf(leaf.c_str()) ? 0 : 32), replaced);
  const std::string error = "<rpc-error><error-type>application</error-type><error-tag>invalid-value</error-tag>"
                            "<error-severity>error</error-severity><error-path>" +
                            xmlEscaped(leaf) + "</error-path><error-message xml:lang=\"en\">" + xmlEscaped(text) +
                            "</error-message></rpc-error>";
  reply.replace(open, close + std::strlen("</rpc-error>") - open, error);
  ENB_LOG_INFO(kLog, "The library's refusal of a value is answered invalid-value at %s", leaf.c_str());
  return true;
}

// Adds every leaf of the list to the data tree `tree` (top-level siblings, null when empty).
// A leaf the model refuses (absent from the model, a stored text of the wrong type) is
// skipped with a log line instead of failing the whole answer.
void addLeaves(const ly_ctx* ctx, NetConfLeafList& leaves, lyd_node*& tree) {
  LeafListIterator& cursor = leaves.getIterator();
  cursor.reset();
  while (cursor.hasNext()) {
    const NetConfLeaf* leaf = cursor.getNext();
    lyd_node* created = nullptr;
    if (lyd_new_path(tree, tree ? nullptr : ctx, leaf->xpath.c_str(), leaf->value.c_str(), LYD_NEW_PATH_UPDATE,
                     &created) !=
        LY_SUCCESS) {
      ENB_LOG_WARN(kLog, "Skipping leaf %s: %s", leaf->xpath.c_str(), scrubValues(ly_errmsg(ctx), 0).c_str());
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

// The module's refusal of a request, with the error-tag and the data path it names. A list
// over its bound is operation-failed with error-app-tag too-many-elements, its path the list's.
nc_server_reply* moduleErrorReply(const ly_ctx* ctx, _NC_Result const& result) {
  static const NC_ERR kTags[] = {NC_ERR_OP_FAILED,     NC_ERR_DATA_EXISTS,   NC_ERR_DATA_MISSING,
                                 NC_ERR_OP_NOT_SUPPORTED, NC_ERR_UNKNOWN_ELEM, NC_ERR_INVALID_VALUE,
                                 NC_ERR_OP_FAILED,     NC_ERR_BAD_ATTR};
  bool known = result.errorTag >= 0 && static_cast<std::size_t>(result.errorTag) < sizeof(kTags) / sizeof(kTags[0]);
  // The module cuts its texts to fit by bytes: no character is left in pieces here.
  std::string text = validUtf8(result.message), path = validUtf8(result.errorPath);
  const char* appTag = result.errorTag == kTagTooManyElements ? "too-many-elements" : nullptr;
  lyd_node* err = errorNode(ctx, known ? kTags[result.errorTag] : NC_ERR_OP_FAILED, text.c_str(), path.c_str(),
                            nullptr, nullptr, appTag);
  return err == nullptr ? nullptr : nc_server_reply_err(err);
}

// Sessions past the one(s) served at a time complete their hello, and every request of
// theirs is answered resource-denied (a readable refusal instead of a connection left
// hanging) until the client closes (NcSessions).
// The refusal of a request of a refused session, or null.
nc_server_reply* refusal(lyd_node* rpc, nc_session* session) {
  if (rpc == nullptr || session == nullptr || !sessionRefused(nc_session_get_id(session))) return nullptr;
  return errorReply(LYD_CTX(rpc), NC_ERR_RES_DENIED, servedAtATimeText().c_str());
}

// The reply to a callback called without its request or session: "bad arguments" when the
// session still gives a context, else none (the library answers for it).
nc_server_reply* missingArguments(const char* rpcName, const char* text, lyd_node* rpc, nc_session* session) {
  RPC_LOG(rpcName, ERROR, "%s", text);
  const ly_ctx* ctx = rpc != nullptr ? LYD_CTX(rpc) : session != nullptr ? nc_session_get_ctx(session) : nullptr;
  return ctx != nullptr ? errorReply(ctx, NC_ERR_OP_FAILED, "bad arguments") : nullptr;
}

}  // namespace NetConf
