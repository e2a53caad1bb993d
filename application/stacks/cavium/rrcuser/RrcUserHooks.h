#pragma once
// The RRC user's broker hook (cellcore builds one static object of it before main):
// "RRCUSER_CELLSETUP_REQUEST" and "RRCUSER_CELLDELETE_REQUEST" ("<topic>.<instance>"), each
// a serialized StackRrcUserPB.CellSetupReq / CellDeleteReq. A body that does not parse or a
// channelId outside 0..39 is dropped with an error line (result 1); nothing is called.

#include "application/proxy/ProxyRPC.h"

namespace StackRrcUser {

class StackRRCUserHandler final : public ProxyRPC::ServiceHook {
 public:
  StackRRCUserHandler();
  void initSubscriptions() const override;
};

// The subscription callbacks, callable directly (tests).
GBL::CmnResult proxyRRCUserCellSetupRequest(const char* subject, const char* data, unsigned long length);
GBL::CmnResult proxyRRCUserCellDeleteRequest(const char* subject, const char* data, unsigned long length);

}  // namespace StackRrcUser
