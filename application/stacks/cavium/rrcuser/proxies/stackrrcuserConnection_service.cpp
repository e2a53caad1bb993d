// The controllers' connection and local lower-layer requests: one frame row each {topic,
// message, fill, operation}; the fill steps refuse what their record cannot hold.

#include <cstring>

#include "application/proxy/RequestHandler.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverHooks.h"
#include "application/stacks/cavium/rrcuser/proxies/RrcUserHookFills.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"

namespace StackRRCUserHandler {
namespace {

namespace PB = StackRrcUserPB;
using StackRrcUser::StackRrcUserConnectionInterface;
using StackRrcUser::StackRrcUserLocalInterface;
constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

const char* fillMsg3(GBL::StackRrcMsg3& out, const NETWORKBUFFER::Msg3& in) {
  if (in.len() > sizeof out.data || in.len() > in.data().size()) return "msg3 length beyond 6 bytes or its data";
  out.len = static_cast<std::uint8_t>(in.len());
  std::memcpy(out.data, in.data().data(), out.len);
  return nullptr;
}

// ---- connection setup ----
const char* fillConnSetup(GBL::StackRrcUser_connSetup& out, const StackRrcUserPB::RrcUserConnSetup& in) {
  if (const char* why = fillUe(out.tempcrnti, out.ueIdx, in.tempcrnti(), in.ueidx())) return why;
  if (!fits(out.transactionId, in.transactionid()) || out.transactionId > 3) return "transactionId outside 0..3";
  if (const char* why = fillDim(out.dimConfig, in.dimconfig())) return why;
  if (const char* why = fillCqi(out.cqiReportType, in.cqireporttype())) return why;
  fillUeCfg(out.ueConfig, out.ueDef2, in.rrcuecfg());
  return fillMsg3(out.msg3, in.msg3());
}

// ---- RLC/MAC/PHY setup ----
const char* fillRlcMacPhySetup(GBL::StackRrcUser_rlcMacPhySetupReq& out, const StackRrcUserPB::RlcMacPhySetupReq& in) {
  if (const char* why = fillUe(out.crnti, out.ueIdx, in.crnti(), in.ueidx())) return why;
  if (const char* why = fillDim(out.dimConfig, in.dimconfig())) return why;
  return fillCqi(out.cqiReportType, in.cqireporttype());
}

// ---- PDCP setup ----
const char* fillPdcpSetup(GBL::StackRrcUser_pdcpSetupReq& out, const StackRrcUserPB::PdcpSetupReq& in) {
  return fillUe(out.crnti, out.ueIdx, in.crnti(), in.ueidx());
}

// ---- connection re-establishment ----
const char* fillConnReest(GBL::StackRrcUser_connReest& out, const StackRrcUserPB::StackRrcUser_connReest& in) {
  if (const char* why = fillUe(out.newCrnti, out.ueIdx, in.newcrnti(), in.ueidx())) return why;
  if (!fits(out.oldCrnti, in.oldcrnti())) return "crnti above 65535";
  if (!fits(out.transactionId, in.transactionid()) || out.transactionId > 3) return "transactionId outside 0..3";
  if (StackRrcUser::stackRRCUser_RrcDynamicCellConfigToGBL(out.dynamicCellCfg, in.dynamiccellcfg()) != GBL::RESULT_SUCCESS) {
    return "dynamicCellCfg beyond its record";
  }
  if (StackRrcUser::stackRRCUser_RrcUeSecurityInfoToGBL(out.ueSecurityInfo, in.uesecurityinfo()) != GBL::RESULT_SUCCESS) {
    return "securityKey is not 32 bytes";
  }
  fillUeCfg(out.ueConfig, out.ueDef2, in.rrcuecfg());
  return fillMsg3(out.msg3, in.msg3());
}

// ---- connection release ----
const char* fillConnRelease(GBL::StackRrcUser_connRelease& out, const StackRrcUserPB::StackRrcUser_connRelease& in) {
  if (!fits(out.ueIdx, in.ueidx())) return "ueIdx above 255";
  if (!fits(out.transactionId, in.transactionid()) || out.transactionId > 3) return "transactionId outside 0..3";
  out.redirectedCarrierInfoPresent = in.redirectedcarrierinfopresent() > 0 ? 1 : 0;
  out.cause = in.cause() == StackRrcUserPB::RrcReleaseCause_loadBalancingTauRequired ? 0 : 1;
  return nullptr;
}

// ---- context deletion ----
const char* fillDeleteContext(GBL::StackRrcUser_deleteContext& out, const StackRrcUserPB::StackRrcUser_deleteContext& in) {
  return fits(out.crnti, in.crnti()) ? nullptr : "crnti above 65535";
}

// ---- lower-layer release and re-establishment ----
const char* fillRlcMacPhyRelease(GBL::StackRrcUser_rlcMacPhyReleaseReq& out,
                                 const StackRrcUserPB::StackRrcUser_rlcMacPhyReleaseReq& in) {
  if (const char* why = fillUe(out.crnti, out.ueIdx, in.crnti(), in.ueidx())) return why;
  const auto& list = in.drbreleaselist();
  // The first numConfigs entries are taken; entries after them are not read.
  if (list.numconfigs() > GBL::kMaxReleasedBearers || list.numconfigs() > static_cast<unsigned>(list.config_size())) {
    return "release count beyond 8 or beyond the entries it carries";
  }
  out.numConfigs = static_cast<std::uint8_t>(list.numconfigs());
  for (int i = 0; i < out.numConfigs; ++i) {
    if (!fits(out.configs[i].bearerId, list.config(i).bearerid()) ||
        !fits(out.configs[i].logicalChIdentity, list.config(i).logicalchidentity())) {
      return "bearer identity beyond 8 bits";
    }
  }
  return nullptr;
}
template <class Message>
const char* fillUeOnly(GBL::StackRrcUser_ueOnlyReq& out, const Message& in) {
  return fits(out.ueIdx, in.ueidx()) ? nullptr : "ueIdx above 255";
}
const char* fillRlcMacReEst(GBL::StackRrcUser_rlcMacReEstReq& out, const StackRrcUserPB::StackRrcUser_rlcMacReEstReq& in) {
  if (const char* why = fillUe(out.oldCrnti, out.ueIdx, in.oldcrnti(), in.ueidx())) return why;
  return fits(out.newCrnti, in.newcrnti()) ? nullptr : "crnti above 65535";
}

// The requests of the two hooks, each list in the order its hook subscribes it: {handler,
// topic, message, record, fill, facade, operation, parse error line, call warning line[, scrub
// step of a request carrying a key]}.
#define CONNECTION_REQUESTS(X)                                                                                 \
  X(peerRRCConnectionSetup, "RRCUSER_CONNECTION_SETUP_REQ",                                                    \
    PB::RrcUserConnSetup, GBL::StackRrcUser_connSetup, fillConnSetup,                                          \
    StackRrcUserConnectionInterface, rrcConnectionSetup, "Failed to deserialize RrcUserConnSetup",             \
    "Failed to call rrcConnectionSetup")                                                                       \
  X(peerRRCConnectionReestablish, "RRCUSER_CONNECTION_REESTABLISH_REQ",                                        \
    PB::StackRrcUser_connReest, GBL::StackRrcUser_connReest, fillConnReest,                                    \
    StackRrcUserConnectionInterface, rrcConnectionReestablish, "Failed to deserialize StackRrcUser_connReest", \
    "Failed to call rrcConnectionReestablish", scrubRequestKey)                                                \
  X(peerRRCConnectionRelease, "RRCUSER_CONNECTION_RELEASE_REQ",                                                \
    PB::StackRrcUser_connRelease, GBL::StackRrcUser_connRelease, fillConnRelease,                              \
    StackRrcUserConnectionInterface, rrcConnectionRelease, "Failed to deserialize StackRrcUser_connRelease",   \
    "Failed to call rrcConnectionRelease")                                                                     \
  X(peerRRCDeleteContext, "RRCUSER_CONNECTION_DELETE_CONTEXT",                                                 \
    PB::StackRrcUser_deleteContext, GBL::StackRrcUser_deleteContext, fillDeleteContext,                        \
    StackRrcUserConnectionInterface, rrcDeleteContext, "Failed to deserialize StackRrcUser_deleteContext",     \
    "Failed to call rrcDeleteContext")

#define LOCAL_REQUESTS(X)                                                                                      \
  X(peerRlcMacPhySetupRequest, "RRCUSER_LOCAL_RLC_MAC_PHY_SETUP_REQ",                                          \
    PB::RlcMacPhySetupReq, GBL::StackRrcUser_rlcMacPhySetupReq, fillRlcMacPhySetup,                            \
    StackRrcUserLocalInterface, rlcMacPhySetupReq, "Failed to deserialize RlcMacPhySetupReq",                  \
    "Failed to call RlcMacPhySetupReq")                                                                        \
  X(peerPDCPSetupRequest, "RRCUSER_LOCAL_PDCP_SETUP_REQ",                                                      \
    PB::PdcpSetupReq, GBL::StackRrcUser_pdcpSetupReq, fillPdcpSetup, StackRrcUserLocalInterface, pdcpSetupReq, \
    "Failed to deserialize PdcpSetupReq", "Failed to call PDCPSetupRequest")                                   \
  X(peerRlcMacPhyReleaseRequest, "RRCUSER_LOCAL_RLC_MAC_PHY_RELEASE_REQ",                                      \
    PB::StackRrcUser_rlcMacPhyReleaseReq, GBL::StackRrcUser_rlcMacPhyReleaseReq, fillRlcMacPhyRelease,         \
    StackRrcUserLocalInterface, rlcMacPhyReleaseReq, "Failed to deserialize StackRrcUser_rlcMacPhyReleaseReq", \
    "Failed to call rlcMacPhyReleaseReq")                                                                      \
  X(peerRlcMacReEstablishmentRequest, "RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ",                                       \
    PB::StackRrcUser_rlcMacReEstReq, GBL::StackRrcUser_rlcMacReEstReq, fillRlcMacReEst,                        \
    StackRrcUserLocalInterface, rlcMacReEstReq, "Failed to deserialize StackRrcUser_rlcMacReEstReq",           \
    "Failed to call rlcMacReEstReq")                                                                           \
  X(peerRlcReEstablishmentRequest, "RRCUSER_LOCAL_RLC_REESTABLISHMENT_REQ",                                              \
    PB::StackRrcUser_rlcReEstReq, GBL::StackRrcUser_rlcReEstReq, fillUeOnly,                                   \
    StackRrcUserLocalInterface, rlcReEstReq, "Failed to deserialize StackRrcUser_rlcReEstReq",                 \
    "Failed to call rlcReEstReq")                                                                              \
  X(peerPDCPReEstablishmentRequest, "RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ",                                               \
    PB::StackRrcUser_pdcpReEstReq, GBL::StackRrcUser_pdcpReEstReq, fillUeOnly,                                 \
    StackRrcUserLocalInterface, pdcpReEstReq, "Failed to deserialize StackRrcUser_pdcpReEstReq",               \
    "Failed to call pdcpReEstReq")                                                                             \
  X(peerPDCPReleaseRequest, "RRCUSER_LOCAL_PDCP_RELEASE_REQ",                                                  \
    PB::StackRrcUser_pdcpReleaseReq, GBL::StackRrcUser_pdcpReleaseReq, fillUeOnly,                             \
    StackRrcUserLocalInterface, pdcpReleaseReq, "Failed to deserialize StackRrcUser_pdcpReleaseReq",           \
    "Failed to call pdcpReleaseReq")

CONNECTION_REQUESTS(PROXY_REQUEST_ROW)
LOCAL_REQUESTS(PROXY_REQUEST_ROW)

}  // namespace

CONNECTION_REQUESTS(PROXY_REQUEST_HANDLER)
LOCAL_REQUESTS(PROXY_REQUEST_HANDLER)

StackRRCUserConnectionServiceHook::StackRRCUserConnectionServiceHook() {
  StackRRCUserConnectionServiceHook::initSubscriptions();
}
void StackRRCUserConnectionServiceHook::initSubscriptions() const {
  // The connection subjects in their order; the handover reconfiguration comes last.
  static const ProxyRPC::Subscription chain[] = {{"RRCUSER_CONNECTION_SETUP_REQ", peerRRCConnectionSetup},
                                                 {kSecurityModeCommandTopic, peerRRCSecurityModeCommand},
                                                 {"RRCUSER_CONNECTION_RELEASE_REQ", peerRRCConnectionRelease},
                                                 {"RRCUSER_CONNECTION_RECONFIGURE_REQ", peerRRCConnectionReconfigure},
                                                 {"RRCUSER_CONNECTION_DELETE_CONTEXT", peerRRCDeleteContext},
                                                 {"RRCUSER_CONNECTION_REESTABLISH_REQ", peerRRCConnectionReestablish},
                                                 {"RRCUSER_CONNECTION_HO_RECONFIG_REQ", peerRRCConnectionHandoverReconfigure}};
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote RRCUserConnection"));
}

StackRRCUserLocalServiceHook::StackRRCUserLocalServiceHook() { StackRRCUserLocalServiceHook::initSubscriptions(); }
void StackRRCUserLocalServiceHook::initSubscriptions() const {
  // The seventeen local lower-layer subjects in their order, the handover ones included.
  static const ProxyRPC::Subscription chain[] = {
      {"RRCUSER_LOCAL_RLC_MAC_PHY_SETUP_REQ", peerRlcMacPhySetupRequest},
      {"RRCUSER_LOCAL_RLC_MAC_PHY_RELEASE_REQ", peerRlcMacPhyReleaseRequest},
      {"RRCUSER_LOCAL_RLC_MAC_PHY_RECONFIG_REQ", peerRlcMacPhyReconfigRequest},
      {"RRCUSER_LOCAL_PDCP_SETUP_REQ", peerPDCPSetupRequest},
      {"RRCUSER_LOCAL_PDCP_RECONF_REQ", peerPDCPReconfigurationRequest},
      {kPdcpReconfSecurityTopic, peerPDCPReconfigurationSecurityRequest},
      {"RRCUSER_LOCAL_PDCP_RELEASE_REQ", peerPDCPReleaseRequest},
      {"RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ", peerPDCPReEstablishmentRequest},
      {"RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ", peerRlcMacReEstablishmentRequest},
      {"RRCUSER_LOCAL_RLC_REESTABLISHMENT_REQ", peerRlcReEstablishmentRequest},
      {"RRCUSER_LOCAL_RLC_MAC_PHY_HO_SETUP_REQ", peerRlcMacPhyHoSetupRequest},
      {"RRCUSER_LOCAL_RLC_MAC_PHY_HO_PREPARE_REQ", peerRlcMacPhyHoPrepareRequest},
      {"RRCUSER_LOCAL_PDCP_HO_SETUP_REQ", peerPdcpHoSetupRequest},
      {"RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ", peerPdcpDataFwdSnRequest},
      {"RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND", peerPdcpDataFwdSnIndication},
      {"RRCUSER_LOCAL_PDCP_DATA_FWD_IND", peerPdcpDataFwdIndication},
      {"RRCUSER_LOCAL_PDCP_DATA_FWD_RESUME_IND", peerPdcpDataFwdResumeIndication}};
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote RRCUserLocal"));
}

}  // namespace StackRRCUserHandler
