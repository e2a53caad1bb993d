#pragma once
// The RRC user's connection and local lower-layer request hooks (cellcore builds one static
// object of each before main), on the request frame (application/proxy/RequestHandler.h):
//   "RRCUSER_CONNECTION_SETUP_REQ"        StackRrcUserPB.RrcUserConnSetup  -> rrcConnectionSetup
//   "RRCUSER_LOCAL_RLC_MAC_PHY_SETUP_REQ" StackRrcUserPB.RlcMacPhySetupReq -> rlcMacPhySetupReq
//   "RRCUSER_LOCAL_PDCP_SETUP_REQ"        StackRrcUserPB.PdcpSetupReq      -> pdcpSetupReq
//   "RRCUSER_CONNECTION_REESTABLISH_REQ", "RRCUSER_CONNECTION_RELEASE_REQ", "RRCUSER_LOCAL_RLC_MAC_PHY_RELEASE_REQ",
//   "RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ", "RRCUSER_LOCAL_RLC_REESTABLISHMENT_REQ",
//   "RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ", "RRCUSER_LOCAL_PDCP_RELEASE_REQ" likewise (a release
//   list whose count is above 8 or differs from the entries it carries is refused)
//   "RRCUSER_CONNECTION_DELETE_CONTEXT"   StackRrcUser_deleteContext       -> rrcDeleteContext
//     (always refused: "Failed to call rrcDeleteContext")
// The connection hook subscribes, in this order: set-up, security mode command, release,
// reconfiguration, context deletion, re-establishment, handover reconfiguration (whose handler
// lives with the handover requests); the local hook its seventeen subjects: RLC/MAC/PHY set-up,
// release and reconfiguration, PDCP set-up, reconfiguration, security reconfiguration, release
// and re-establishment, RLC/MAC and RLC re-establishment, then the seven handover subjects
// (RrcUserHandoverHooks.h). The first refused subject ends a chain.
// A value that does not fit its record field is refused, never cut (UE index 300 would
// name UE 44): UE index above 255, C-RNTI above 65535, a dimensioning value beyond its
// field, a message 3 longer than 6 bytes or than the bytes it carries, an unknown report mode.

#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/rrcuser/RrcUserRequests.h"  // the handlers, callable directly (tests)

namespace StackRRCUserHandler {

class StackRRCUserConnectionServiceHook final : public ProxyRPC::ServiceHook {
 public:
  StackRRCUserConnectionServiceHook();
  void initSubscriptions() const override;
};

class StackRRCUserLocalServiceHook final : public ProxyRPC::ServiceHook {
 public:
  StackRRCUserLocalServiceHook();
  void initSubscriptions() const override;
};

// Among the list's rows (RrcUserRequests.def):
// "RRCUSER_CONNECTION_SECURITY_MODE_COMMAND" StackRrcUserPB.StackRrcUser_secModeCmd -> securityModeCommand,
// "RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ" StackRrcUserPB.StackRrcUser_pdcpReconfSecReq -> pdcpReconfSecReq
// (a key that is not 32 bytes, UE index above 255, transaction identifier above 3: refused).
// "RRCUSER_CONNECTION_RECONFIGURE_REQ", "RRCUSER_LOCAL_RLC_MAC_PHY_RECONFIG_REQ",
// "RRCUSER_LOCAL_PDCP_RECONF_REQ": refused when a list's count is above its room (8 bearers,
// 8 released, 3 NAS messages, 20 measurements, 10 sub-profiles of 34 C-RNTIs) or above the
// entries the message carries, or a NAS message is longer than 1024 bytes or its data.

}  // namespace StackRRCUserHandler
