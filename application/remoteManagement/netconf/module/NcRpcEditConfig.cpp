// The edit-config RPC: the configuration parsed against our modules, then written by the
// module as one transaction.
#include "NcServerParts.h"

#include <libnetconf2/messages_server.h>
#include <libnetconf2/netconf.h>
#include <libnetconf2/session_server.h>
#include <libyang/libyang.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "application/remoteManagement/netconf/NcModule.h"
#include "application/remoteManagement/netconf/NcTypes.h"
#include "NcSessions.h"
#include "framework/common/LoggingUtils.h"

namespace NetConf {

namespace {
constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;

// "target" when the edit names more than one target datastore (in one <target> or in two),
// "default-operation" or "config" when it gives that parameter more than once (a second
// <config> would be neither applied nor checked); else null.
const char* repeatedParameter(lyd_node* rpc) {
  unsigned targets = 0, defaultOps = 0, configs = 0;
  for (lyd_node* c = lyd_child(rpc); c != nullptr; c = c->next) {
    if (c->schema == nullptr) continue;
    if (std::strcmp(c->schema->name, "target") == 0) {
      for (lyd_node* t = lyd_child(c); t != nullptr; t = t->next) ++targets;
    }
    if (std::strcmp(c->schema->name, "default-operation") == 0) ++defaultOps;
    if (std::strcmp(c->schema->name, "config") == 0) ++configs;
  }
  if (targets > 1) return "target";
  if (configs > 1) return "config";
  return defaultOps > 1 ? "default-operation" : nullptr;
}

// True when the <config> parameter itself carries an operation attribute. It is no node of
// the configuration: an operation names a point in the configuration below it, and the
// whole edit's default is default-operation's. Refused (bad-attribute), never ignored.
bool configCarriesOperation(lyd_node const* config) {
  for (lyd_meta const* m = config->meta; m != nullptr; m = m->next) {
    if (std::strcmp(m->name, "operation") == 0) return true;
  }
  return false;
}
}  // namespace

nc_server_reply* netconf_rpc_editconfig(lyd_node* rpc, nc_session* session) {
  ENB_LOG_INFO(kLog, "Received Netconf EditConfig RPC");
  if (nc_server_reply* no = refusal(rpc, session)) return no;
  if (rpc == nullptr || session == nullptr) {
    return missingArguments(__func__, "Missing rpc or session in editconfig callback", rpc, session);
  }
  const ly_ctx* ctx = LYD_CTX(rpc);
  if (const char* twice = repeatedParameter(rpc)) {
    // Which of two would be meant is not for the agent to guess: nothing is edited.
    if (std::strcmp(twice, "config") == 0) {
      ENB_LOG_WARN(kLog, "More than 1 config node is found");
    } else {
      ENB_LOG_ERROR(kLog, "More than 1 target node is found");
      ENB_LOG_WARN(kLog, std::strcmp(twice, "target") == 0 ? "Could not parse target from request"
                                                            : "Could not parse default-operation parameter");
    }
    return errorReply(ctx, NC_ERR_BAD_ELEM, (std::string("more than one ") + twice + " given").c_str(), nullptr, twice);
  }
  const char* target = choiceName(rpc, "target");
  // RFC 6241 Appendix A: a parameter left out is missing-element.
  if (target == nullptr) return errorReply(ctx, NC_ERR_MISSING_ELEM, "edit-config without a target datastore", nullptr, "target");
  if (std::strcmp(target, "running") != 0) {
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
  lyd_node* configParam = childNamed(rpc, "config");
  if (configParam == nullptr) {
    return errorReply(ctx, NC_ERR_MISSING_ELEM, "edit-config without config", nullptr, "config");
  }
  if (configCarriesOperation(configParam)) {
    return errorReply(ctx, NC_ERR_BAD_ATTR, "an operation attribute on config itself names no configuration node",
                      nullptr, "config", "operation");
  }
  std::string why;
  ly_err_clean(const_cast<ly_ctx*>(ctx), nullptr);
  std::string unsupportedAt, invalidAt;
  bool tooBig = false;
  if (parseContent(rpc, ctx, "config", request.tree, why, unsupportedAt, invalidAt, tooBig) != 0) {
    ENB_LOG_WARN(kLog, "Failed to parse edit-config RPC");
    if (tooBig) return errorReply(ctx, NC_ERR_TOO_BIG, why.c_str());
    if (!unsupportedAt.empty()) return errorReply(ctx, NC_ERR_OP_NOT_SUPPORTED, why.c_str(), unsupportedAt.c_str());
    if (!invalidAt.empty()) return errorReply(ctx, NC_ERR_INVALID_VALUE, why.c_str(), invalidAt.c_str());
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
  ResponseEntry* answer = waitForResponse(tid, NetConfMessage::kEditConfig, responseWaitUs());
  if (answer == nullptr) {
    ENB_LOG_ERROR(kLog, "No response came back within the given timeout");
    return errorReply(ctx, NC_ERR_OP_FAILED, "rpc timeout");
  }
  nc_server_reply* reply = answer->result.result == 0 ? nc_server_reply_ok() : moduleErrorReply(ctx, answer->result);
  freeResponse(answer);
  return reply;
}

}  // namespace NetConf
