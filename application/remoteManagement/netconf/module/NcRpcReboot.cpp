// The reboot RPC (orvanta-custom-rpcs): cellcore's reboot request, published by the module.
#include "NcServerParts.h"

#include <libnetconf2/messages_server.h>
#include <libnetconf2/netconf.h>
#include <libnetconf2/session_server.h>
#include <libyang/libyang.h>

#include <cstdint>

#include "application/remoteManagement/netconf/NcModule.h"
#include "framework/common/LoggingUtils.h"

namespace NetConf {

namespace {
constexpr unsigned kLog = LoggingUtils::LOG_APPL_NETCONF;
}  // namespace

// Sends a request carrying only a fresh transaction id, then blocks until the answer to that id
// arrives; result 0 becomes ok, any other value operation-failed with the module's message.
nc_server_reply* netconf_rpc_reboot(lyd_node* rpc, nc_session* session) {
  ENB_LOG_INFO(kLog, "Received Netconf Reboot RPC");
  if (nc_server_reply* no = refusal(rpc, session)) return no;
  if (rpc == nullptr || session == nullptr) return nullptr;
  const ly_ctx* ctx = LYD_CTX(rpc);
  std::uint64_t tid = nextTransactionId();
  // No tree goes with this request, so a failed send leaves nothing to destroy, unlike get and
  // edit-config.
  if (NetConfInterface::get().getBase()->sendRPCReboot(GBL::ChannelId_netConf, tid) != 0) {
    ENB_LOG_ERROR(kLog, "Failed to send RPC reboot to handling service");
    return errorReply(ctx, NC_ERR_OP_FAILED, "Error sending REBOOT message to serving service");
  }
  ResponseEntry* answer = waitForResponse(tid, NetConfMessage::kReboot, responseWaitUs());
  // The request has already been sent by now, so this error does not tell the client that no
  // reboot will follow.
  if (answer == nullptr) {
    ENB_LOG_ERROR(kLog, "No response came back within the given timeout");
    return errorReply(ctx, NC_ERR_OP_FAILED, "No response from handling server within given timeout");
  }
  nc_server_reply* reply =
      answer->result.result == 0 ? nc_server_reply_ok() : errorReply(ctx, NC_ERR_OP_FAILED, answer->result.message);
  // Freed only after the reply is built, because the error branch reads the message out of the
  // answer.
  freeResponse(answer);
  return reply;
}

}  // namespace NetConf
