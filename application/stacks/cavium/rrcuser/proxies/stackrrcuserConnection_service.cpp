// The controllers' connection and local lower-layer requests: one frame row each {topic,
// message, fill, operation}; the fill steps refuse what their record cannot hold.

#include <cstring>

#include "application/proxy/RequestHandler.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "application/stacks/cavium/rrcuser/proxies/RrcUserHookFills.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"

namespace StackRRCUserHandler {
namespace {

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
GBL::CmnResult callConnSetup(GBL::ChannelId_e from, const GBL::StackRrcUser_connSetup& record) {
  return StackRrcUser::StackRrcUserConnectionInterface::get().getBase()->rrcConnectionSetup(from, record);
}
const ProxyRPC::RequestRow<StackRrcUserPB::RrcUserConnSetup, GBL::StackRrcUser_connSetup> kConnSetup{
    "RRCUSER_CONNECTION_SETUP_REQ", kLog, "Failed to deserialize RrcUserConnSetup", "Failed to call rrcConnectionSetup",
    fillConnSetup, callConnSetup};

// ---- RLC/MAC/PHY setup ----
const char* fillRlcMacPhySetup(GBL::StackRrcUser_rlcMacPhySetupReq& out, const StackRrcUserPB::RlcMacPhySetupReq& in) {
  if (const char* why = fillUe(out.crnti, out.ueIdx, in.crnti(), in.ueidx())) return why;
  if (const char* why = fillDim(out.dimConfig, in.dimconfig())) return why;
  return fillCqi(out.cqiReportType, in.cqireporttype());
}
GBL::CmnResult callRlcMacPhySetup(GBL::ChannelId_e from, const GBL::StackRrcUser_rlcMacPhySetupReq& record) {
  return StackRrcUser::StackRrcUserLocalInterface::get().getBase()->rlcMacPhySetupReq(from, record);
}
const ProxyRPC::RequestRow<StackRrcUserPB::RlcMacPhySetupReq, GBL::StackRrcUser_rlcMacPhySetupReq> kRlcMacPhySetup{
    "RRCUSER_LOCAL_RLC_MAC_PHY_SETUP_REQ", kLog, "Failed to deserialize RlcMacPhySetupReq",
    "Failed to call RlcMacPhySetupReq", fillRlcMacPhySetup, callRlcMacPhySetup};

// ---- PDCP setup ----
const char* fillPdcpSetup(GBL::StackRrcUser_pdcpSetupReq& out, const StackRrcUserPB::PdcpSetupReq& in) {
  return fillUe(out.crnti, out.ueIdx, in.crnti(), in.ueidx());
}
GBL::CmnResult callPdcpSetup(GBL::ChannelId_e from, const GBL::StackRrcUser_pdcpSetupReq& record) {
  return StackRrcUser::StackRrcUserLocalInterface::get().getBase()->pdcpSetupReq(from, record);
}
const ProxyRPC::RequestRow<StackRrcUserPB::PdcpSetupReq, GBL::StackRrcUser_pdcpSetupReq> kPdcpSetup{
    "RRCUSER_LOCAL_PDCP_SETUP_REQ", kLog, "Failed to deserialize PdcpSetupReq", "Failed to call PDCPSetupRequest",
    fillPdcpSetup, callPdcpSetup};

// ---- connection re-establishment ----
const char* fillConnReest(GBL::StackRrcUser_connReest& out, const StackRrcUserPB::StackRrcUser_connReest& in) {
  if (const char* why = fillUe(out.newCrnti, out.ueIdx, in.newcrnti(), in.ueidx())) return why;
  if (!fits(out.oldCrnti, in.oldcrnti())) return "crnti above 65535";
  if (!fits(out.transactionId, in.transactionid()) || out.transactionId > 3) return "transactionId outside 0..3";
  if (StackRrcUser::stackRRCUser_RrcDynamicCellConfigToGBL(out.dynamicCellCfg, in.dynamiccellcfg()) != GBL::RESULT_SUCCESS) {
    return "dynamicCellCfg beyond its record";
  }
  fillUeCfg(out.ueConfig, out.ueDef2, in.rrcuecfg());
  return fillMsg3(out.msg3, in.msg3());
}
GBL::CmnResult callConnReest(GBL::ChannelId_e from, const GBL::StackRrcUser_connReest& record) {
  return StackRrcUser::StackRrcUserConnectionInterface::get().getBase()->rrcConnectionReestablish(from, record);
}
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_connReest, GBL::StackRrcUser_connReest> kConnReest{
    "RRCUSER_CONNECTION_REESTABLISH_REQ", kLog, "Failed to deserialize StackRrcUser_connReest",
    "Failed to call rrcConnectionReestablish", fillConnReest, callConnReest};

// ---- connection release ----
const char* fillConnRelease(GBL::StackRrcUser_connRelease& out, const StackRrcUserPB::StackRrcUser_connRelease& in) {
  if (!fits(out.ueIdx, in.ueidx())) return "ueIdx above 255";
  if (!fits(out.transactionId, in.transactionid()) || out.transactionId > 3) return "transactionId outside 0..3";
  out.redirectedCarrierInfoPresent = in.redirectedcarrierinfopresent() > 0 ? 1 : 0;
  out.cause = in.cause() == StackRrcUserPB::RrcReleaseCause_loadBalancingTauRequired ? 0 : 1;
  return nullptr;
}
GBL::CmnResult callConnRelease(GBL::ChannelId_e from, const GBL::StackRrcUser_connRelease& record) {
  return StackRrcUser::StackRrcUserConnectionInterface::get().getBase()->rrcConnectionRelease(from, record);
}
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_connRelease, GBL::StackRrcUser_connRelease> kConnRelease{
    "RRCUSER_CONNECTION_RELEASE_REQ", kLog, "Failed to deserialize StackRrcUser_connRelease",
    "Failed to call rrcConnectionRelease", fillConnRelease, callConnRelease};

// ---- lower-layer release and re-establishment ----
const char* fillRlcMacPhyRelease(GBL::StackRrcUser_rlcMacPhyReleaseReq& out,
                                 const StackRrcUserPB::StackRrcUser_rlcMacPhyReleaseReq& in) {
  if (const char* why = fillUe(out.crnti, out.ueIdx, in.crnti(), in.ueidx())) return why;
  const auto& list = in.drbreleaselist();
  if (list.numconfigs() > GBL::kMaxReleasedBearers || list.numconfigs() != static_cast<unsigned>(list.config_size())) {
    return "release count beyond 8 or beyond the entries it carries";
  }
  out.numConfigs = static_cast<std::uint8_t>(list.numconfigs());
  for (int i = 0; i < list.config_size(); ++i) {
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

// The local operations, one per row.
#define LOCAL_CALL(op, Record)                                                               \
  GBL::CmnResult call_##op(GBL::ChannelId_e from, const GBL::Record& record) {             \
    return StackRrcUser::StackRrcUserLocalInterface::get().getBase()->op(from, record);    \
  }
LOCAL_CALL(rlcMacPhyReleaseReq, StackRrcUser_rlcMacPhyReleaseReq)
LOCAL_CALL(rlcMacReEstReq, StackRrcUser_rlcMacReEstReq)
LOCAL_CALL(rlcReEstReq, StackRrcUser_rlcReEstReq)
LOCAL_CALL(pdcpReEstReq, StackRrcUser_pdcpReEstReq)
LOCAL_CALL(pdcpReleaseReq, StackRrcUser_pdcpReleaseReq)
#undef LOCAL_CALL

const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_rlcMacPhyReleaseReq, GBL::StackRrcUser_rlcMacPhyReleaseReq>
    kRlcMacPhyRelease{"RRCUSER_LOCAL_RLC_MAC_PHY_RELEASE_REQ", kLog, "Failed to deserialize StackRrcUser_rlcMacPhyReleaseReq",
                      "Failed to call rlcMacPhyReleaseReq", fillRlcMacPhyRelease, call_rlcMacPhyReleaseReq};
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_rlcMacReEstReq, GBL::StackRrcUser_rlcMacReEstReq> kRlcMacReEst{
    "RRCUSER_LOCAL_RLC_MAC_REESTABLISHMENT_REQ", kLog, "Failed to deserialize StackRrcUser_rlcMacReEstReq",
    "Failed to call rlcMacReEstReq", fillRlcMacReEst, call_rlcMacReEstReq};
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_rlcReEstReq, GBL::StackRrcUser_rlcReEstReq> kRlcReEst{
    "RRCUSER_LOCAL_RLC_REESTABLISHMENT_REQ", kLog, "Failed to deserialize StackRrcUser_rlcReEstReq",
    "Failed to call rlcReEstReq", fillUeOnly<StackRrcUserPB::StackRrcUser_rlcReEstReq>, call_rlcReEstReq};
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_pdcpReEstReq, GBL::StackRrcUser_pdcpReEstReq> kPdcpReEst{
    "RRCUSER_LOCAL_PDCP_RE_ESTABLISH_REQ", kLog, "Failed to deserialize StackRrcUser_pdcpReEstReq",
    "Failed to call pdcpReEstReq", fillUeOnly<StackRrcUserPB::StackRrcUser_pdcpReEstReq>, call_pdcpReEstReq};
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_pdcpReleaseReq, GBL::StackRrcUser_pdcpReleaseReq> kPdcpRelease{
    "RRCUSER_LOCAL_PDCP_RELEASE_REQ", kLog, "Failed to deserialize StackRrcUser_pdcpReleaseReq",
    "Failed to call pdcpReleaseReq", fillUeOnly<StackRrcUserPB::StackRrcUser_pdcpReleaseReq>, call_pdcpReleaseReq};

}  // namespace

GBL::CmnResult peerRRCConnectionSetup(const char* s, const char* d, unsigned long n) {
  return ProxyRPC::handleRequest<kConnSetup>(s, d, n);
}
GBL::CmnResult peerRlcMacPhySetupRequest(const char* s, const char* d, unsigned long n) {
  return ProxyRPC::handleRequest<kRlcMacPhySetup>(s, d, n);
}
GBL::CmnResult peerPDCPSetupRequest(const char* s, const char* d, unsigned long n) {
  return ProxyRPC::handleRequest<kPdcpSetup>(s, d, n);
}

StackRRCUserConnectionServiceHook::StackRRCUserConnectionServiceHook() {
  StackRRCUserConnectionServiceHook::initSubscriptions();
}
void StackRRCUserConnectionServiceHook::initSubscriptions() const {
  static const ProxyRPC::Subscription chain[] = {{kConnSetup.topic, peerRRCConnectionSetup},
                                                 {kConnReest.topic, ProxyRPC::handleRequest<kConnReest>},
                                                 {kConnRelease.topic, ProxyRPC::handleRequest<kConnRelease>},
                                                 {kSecurityModeCommandTopic, peerSecurityModeCommand},
                                                 {"RRCUSER_CONNECTION_RECONFIGURE_REQ", peerRRCConnectionReconfigure}};
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote StackRRCUserConnection"));
}

StackRRCUserLocalServiceHook::StackRRCUserLocalServiceHook() { StackRRCUserLocalServiceHook::initSubscriptions(); }
void StackRRCUserLocalServiceHook::initSubscriptions() const {
  static const ProxyRPC::Subscription chain[] = {{kRlcMacPhySetup.topic, peerRlcMacPhySetupRequest},
                                                 {kPdcpSetup.topic, peerPDCPSetupRequest},
                                                 {kRlcMacPhyRelease.topic, ProxyRPC::handleRequest<kRlcMacPhyRelease>},
                                                 {kRlcMacReEst.topic, ProxyRPC::handleRequest<kRlcMacReEst>},
                                                 {kRlcReEst.topic, ProxyRPC::handleRequest<kRlcReEst>},
                                                 {kPdcpReEst.topic, ProxyRPC::handleRequest<kPdcpReEst>},
                                                 {kPdcpRelease.topic, ProxyRPC::handleRequest<kPdcpRelease>},
                                                 {kPdcpReconfSecurityTopic, peerPdcpReconfSecurityRequest},
                                                 {"RRCUSER_LOCAL_RLC_MAC_PHY_RECONFIG_REQ", peerRlcMacPhyReconfigRequest},
                                                 {"RRCUSER_LOCAL_PDCP_RECONF_REQ", peerPDCPReconfigurationRequest}};
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote StackRRCUserLocal"));
}

}  // namespace StackRRCUserHandler
