// The get-schema RPC (ietf-netconf-monitoring).
#include "NcServerParts.h"

#include <libnetconf2/messages_server.h>
#include <libnetconf2/netconf.h>
#include <libnetconf2/session_server.h>
#include <libyang/libyang.h>

#include <cstdlib>
#include <cstring>

#include "framework/common/LoggingUtils.h"

namespace NetConf {

namespace {

constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;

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

}  // namespace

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

}  // namespace NetConf
