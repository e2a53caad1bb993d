#pragma once
// The RRC user's cell configuration hook (cellcore builds one static object of it before
// main): "RRCUSER_CELLSETUP_REQUEST" and "RRCUSER_CELLDELETE_REQUEST" ("<topic>.<instance>"),
// each a serialized StackRrcUserPB.CellSetupReq / CellDeleteReq, handled by the request
// frame (application/proxy/RequestHandler.h): a body that does not parse gives "Failed to
// deserialize proxyRRCUserCellSetupRequest" (...DeleteRequest) and 1; otherwise the cell
// operation runs on the delivery thread with the channelId as it came (any value: it only
// names the sender in the operation's lines) and its result decides 0 or 1.

#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/rrcuser/RrcUserRequests.h"  // the handlers, callable directly (tests)

namespace StackRRCUserHandler {

class StackRRCUserServiceHook final : public ProxyRPC::ServiceHook {
 public:
  StackRRCUserServiceHook();
  void initSubscriptions() const override;
};


}  // namespace StackRRCUserHandler
