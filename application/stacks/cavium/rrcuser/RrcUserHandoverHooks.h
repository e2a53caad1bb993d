#pragma once
// The RRC user's handover requests, on the request frame (application/proxy/RequestHandler.h);
// the local hook (RrcUserConnectionHooks.h) subscribes the seven local subjects among its
// seventeen, the connection hook the handover reconfiguration:
//   "RRCUSER_LOCAL_RLC_MAC_PHY_HO_SETUP_REQ"   StackRrcUser_rlcMacPhyHoSetupReq   -> rlcMacPhyHoSetupReq
//   "RRCUSER_LOCAL_PDCP_HO_SETUP_REQ"          StackRrcUser_pdcpHoSetupReq        -> pdcpHoSetupReq
//   "RRCUSER_LOCAL_RLC_MAC_PHY_HO_PREPARE_REQ" StackRrcUser_rlcMacPhyHoPrepareReq -> rlcMacPhyHoPrepareReq
//   "RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ"       StackRrcUser_pdcpDataFwdSnReq      -> pdcpDataFwdSnReq
//   "RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND"       StackRrcUser_pdcpDataFwdSnInd      -> pdcpDataFwdSnInd
//   "RRCUSER_LOCAL_PDCP_DATA_FWD_IND"          StackRrcUser_pdcpDataFwdInd        -> pdcpDataFwdInd
//   "RRCUSER_LOCAL_PDCP_DATA_FWD_RESUME_IND"   StackRrcUser_pdcpDataFwdResumeInd  -> pdcpDataFwdResumeInd
//   "RRCUSER_CONNECTION_HO_RECONFIG_REQ"       StackRrcUser_handoverReconf        -> handoverReconfigure
//     (a handover type the schema does not know, or a HandoverCommand whose length differs
//     from its bytes or exceeds its record, is refused)
// Refused, never cut: a KeNB other than 32 bytes, a value beyond its record field (UE index above 255, C-RNTI above
// 65535, bearer identity or SN beyond their bits), a bearer count above the entries the
// list carries, a bitmap length (bits) beyond the bytes carried. A count takes the first
// entries of its list (later ones are not read); a count above 8 within the entries carried
// reaches the operation, which refuses it ("Too mane ERBs").

#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/rrcuser/RrcUserRequests.h"  // the handlers, callable directly (tests)

// The handlers are rows of the RRC user's request list: the local hook (RrcUserConnectionHooks.h)
// subscribes the seven local ones, the connection hook the handover reconfiguration.
