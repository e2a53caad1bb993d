#pragma once
// The controllers' peer requests (cellcore builds one static object of the hook before main):
// six subjects ("<topic>.<instance>"), each a serialized StackRrcUserPB message, each handled
// by the request frame (application/proxy/RequestHandler.h) and queued to channel 15:
//
//   "RRCUSER_DLINFORMATIONTRANSFER_REQUEST"  StackRrcUser_dlInfoTx        -> dlInformationTransfer
//   "RRCUSER_CONNREJECT_REQUEST"             StackRrcUser_connReject      -> rrcConnectionReject
//   "RRCUSER_CONNREESTREJECT_REQUEST"        StackRrcUser_connReestReject -> rrcConnectionReestablishReject
//   "RRCUSER_UECAPABENQUIRY_REQUEST"         StackRrcUser_ueCapabEnquiry  -> ueCapabilityEnquiry
//   "RRCUSER_PAGINGPAGEIND_REQUEST"          StackRrcUser_paging          -> pagingPageInd
//   "RRCUSER_PAGINGSYSMOD_REQUEST"           PagingSysMod                 -> pagingSysMod
//
// A request whose byte field exceeds its record (msg3 over 6, NAS over 1024, capability over
// 8192, IMSI over 16 digits), whose length names more bytes than it carries, whose M-TMSI
// has fewer than 4 bytes, whose UE index is over 255, or a paging without paging record is
// refused (error line, result 1) and nothing is queued. C-RNTIs and identity indexes keep
// their low 16 bits, transaction ids and the MMEC their low 8.

#include "application/proxy/ProxyRPC.h"

namespace StackRRCUserPeerMsgService {

class StackRRCUserPeerMsgServiceHook final : public ProxyRPC::ServiceHook {
 public:
  StackRRCUserPeerMsgServiceHook();
  void initSubscriptions() const override;
};

// The subscription callbacks, callable directly (tests).
#define PEER_REQUEST PROXY_REQUEST_DECLARATION
#include "application/stacks/generic/rrc/StackRrcPeerRequests.def"

}  // namespace StackRRCUserPeerMsgService
