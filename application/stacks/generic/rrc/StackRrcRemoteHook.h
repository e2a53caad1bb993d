#pragma once
// A remote peer's sub-band masks (cellcore builds one static object of the hook before main):
// "Topic_RRC_REMOTE_MESSAGE.<instance>", a serialized rrcRemoteMessagePB.rrcRemoteMessage,
// handled by the request frame (application/proxy/RequestHandler.h) and written through the
// RRC user (setSubBandMask, channel 15) into the scheduler's CAV_SON_SUB_MASK block.
//
// Refused (error line, result 1, nothing written): bytes that do not parse, no rrcSubBandMask,
// more than 13 bands, fewer mask entries than numBands. A mask that arrives before the block
// exists is dropped with the link's warning (result 1).

#include "application/proxy/ProxyRPC.h"

namespace StackRrcUser {

class StackrrcuserRemoteServiceHandle final : public ProxyRPC::ServiceHook {
 public:
  StackrrcuserRemoteServiceHandle();
  void initSubscriptions() const override;
};

// The subscription callback, callable directly (tests).
GBL::CmnResult rrcRemoteMessageHandler(const char* subject, const char* data, unsigned long length);

}  // namespace StackRrcUser
