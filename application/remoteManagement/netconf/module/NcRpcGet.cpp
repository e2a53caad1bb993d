// The get and get-config RPCs.
#include "NcServerParts.h"

#include <libnetconf2/messages_server.h>
#include <libnetconf2/netconf.h>
#include <libnetconf2/session_server.h>
#include <libyang/libyang.h>

#include <cstdint>
#include <cstring>

#include "application/remoteManagement/netconf/NcLibrary.h"
#include "application/remoteManagement/netconf/NcModule.h"
#include "application/remoteManagement/netconf/NcTypes.h"
#include "NcFilter.h"
#include "framework/common/LoggingUtils.h"

namespace NetConf {

namespace {

constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;

// Our datastore roots, read through the module.
const char* const kRoots[][2] = {{"orvanta-enb", "enb"}, {"orvanta-enb-internal", "enb-internal"}};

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
  ResponseEntry* answer = waitForResponse(tid, NetConfMessage::kGet, responseWaitUs());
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
  lyd_node* library = yangLibraryData(ctx, contentId());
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
    // RFC 6241 Appendix A: a parameter left out is missing-element.
    if (source == nullptr) return errorReply(ctx, NC_ERR_MISSING_ELEM, "get-config without a source datastore", nullptr, "source");
    if (std::strcmp(source, "running") != 0) {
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

}  // namespace

nc_server_reply* netconf_rpc_get(lyd_node* rpc, nc_session* session) { return getCommon(__func__, rpc, session, false); }
nc_server_reply* netconf_rpc_getconfig(lyd_node* rpc, nc_session* session) {
  return getCommon(__func__, rpc, session, true);
}

}  // namespace NetConf
