// The controllers' handover requests to a UE's lower layers: one frame row each {topic,
// message, fill, operation}; the fill steps refuse what their record cannot hold.

#include <algorithm>
#include <cstring>

#include "application/networkbuffer/Converters.h"
#include "application/proxy/RequestHandler.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverRecords.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandover.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverHooks.h"
#include "application/stacks/cavium/rrcuser/proxies/RrcUserHookFills.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"

namespace StackRRCUserHandler {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// A list's count must name exactly the entries it carries; the record takes at most 8 of
// them (a larger count goes on to the operation, which refuses it).
const char* fillCount(std::uint8_t& out, std::uint64_t count, int carried) {
  if (count != static_cast<std::uint64_t>(carried)) return "bearer count other than the entries carried";
  return fits(out, count) ? nullptr : "bearer count beyond 8 bits";
}
int kept(int carried) { return std::min(carried, static_cast<int>(GBL::kMaxForwardedBearers)); }

const char* fillRlcMacPhyHoSetup(GBL::StackRrcUser_rlcMacPhyHoSetupReq& out,
                                 const StackRrcUserPB::StackRrcUser_rlcMacPhyHoSetupReq& in) {
  if (!fits(out.ueIdx, in.ueidx())) return "ueIdx above 255";
  if (const char* why = handover::fillSetupList(out.drbList, in.drblist())) return why;
  if (NETWORKBUFFER::applicationUeEutraCapabilityToGBL(out.ueRadCapInfo, in.ueradcapinfo()) != GBL::RESULT_SUCCESS) {
    return "UE capability not convertible";
  }
  if (const char* why = handover::fillDynamic(out.dynamicCellCfg, in.dynamiccellcfg())) return why;
  handover::fillUeCfg(out, in.rrcuecfg());
  return nullptr;
}

const char* fillPdcpHoSetup(GBL::StackRrcUser_pdcpHoSetupReq& out, const StackRrcUserPB::StackRrcUser_pdcpHoSetupReq& in) {
  if (const char* why = fillUe(out.crnti, out.ueIdx, in.crnti(), in.ueidx())) return why;
  const auto& list = in.drblist();
  if (!handover::countFits(list.numconfigs(), GBL::kMaxRrcSetupConfigs, list.config_size())) {
    return "bearer count beyond 8 or beyond the entries it carries";
  }
  out.drbList.numConfigs = static_cast<std::uint8_t>(list.numconfigs());
  for (unsigned i = 0; i < out.drbList.numConfigs; ++i) {
    const auto& item = list.config(static_cast<int>(i));
    if (const char* why = handover::fillSetupConfig(out.drbList.config[i], item)) return why;
    out.drbList.config[i].dlForwarding = item.dlforwarding() ? 1 : 0;
    out.drbList.config[i].ulForwarding = item.ulforwarding() ? 1 : 0;
  }
  if (const char* why = handover::fillSecurity(out.securityInfo, in.securityinfo())) return why;
  handover::fillUeCfg(out, in.rrcuecfg());
  return nullptr;
}

const char* fillHoPrepare(GBL::StackRrcUser_rlcMacPhyHoPrepareReq& out,
                          const StackRrcUserPB::StackRrcUser_rlcMacPhyHoPrepareReq& in) {
  if (!fits(out.ueIdx, in.ueidx())) return "ueIdx above 255";
  return fits(out.crnti, in.crnti()) ? nullptr : "crnti above 65535";
}

const char* fillFwdSnReq(GBL::StackRrcUser_pdcpDataFwdSnReq& out, const StackRrcUserPB::StackRrcUser_pdcpDataFwdSnReq& in) {
  if (!fits(out.ueIdx, in.ueidx())) return "ueIdx above 255";
  if (const char* why = fillCount(out.numBearers, in.numbearers(), in.bearer_size())) return why;
  for (int i = 0; i < kept(in.bearer_size()); ++i) {
    if (!fits(out.bearer[i].bearerId, in.bearer(i).bearerid())) return "bearer identity beyond 8 bits";
    out.bearer[i].snInfoRequired = in.bearer(i).sninforequired() ? 1 : 0;
  }
  return nullptr;
}

// One bearer's SN status; the bitmap's bytes must hold the bits its length claims.
const char* fillBearerSn(GBL::StackRrcUser_pdcpDataFwdSnInd::Bearer& out,
                         const StackRrcUserPB::DataFwdBearerForwardItem& in) {
  const auto& sn = in.sninfo();
  if (!fits(out.sn.bearerId, in.bearerid())) return "bearer identity beyond 8 bits";
  if (!fits(out.sn.ulSn, sn.ulsn()) || !fits(out.sn.dlSn, sn.dlsn())) return "SN beyond 16 bits";
  out.sn.ulHfn = sn.ulhfn();
  out.sn.dlHfn = sn.dlhfn();
  if (!fits(out.sn.pduLen, sn.pdulen()) || (sn.pdulen() + 7) / 8 > sn.pdu().size()) {
    return "bitmap length beyond the bytes carried";
  }
  std::memcpy(out.sn.pdu, sn.pdu().data(), std::min(sn.pdu().size(), sizeof out.sn.pdu));
  out.ulAct = in.actinfo().ulact() ? 1 : 0;
  out.dlAct = in.actinfo().dlact() ? 1 : 0;
  return nullptr;
}

const char* fillFwdSnInd(GBL::StackRrcUser_pdcpDataFwdSnInd& out, const StackRrcUserPB::StackRrcUser_pdcpDataFwdSnInd& in) {
  if (!fits(out.ueIdx, in.ueidx())) return "ueIdx above 255";
  const auto& list = in.bearersn();
  if (const char* why = fillCount(out.numBearers, list.numbearers(), list.bearer_size())) return why;
  for (int i = 0; i < kept(list.bearer_size()); ++i) {
    if (const char* why = fillBearerSn(out.bearer[i], list.bearer(i))) return why;
  }
  return nullptr;
}

const char* fillFwdInd(GBL::StackRrcUser_pdcpDataFwdInd& out, const StackRrcUserPB::StackRrcUser_pdcpDataFwdInd& in) {
  if (!fits(out.ueIdx, in.ueidx())) return "ueIdx above 255";
  const auto& list = in.actlist();
  if (const char* why = fillCount(out.numBearers, list.numbearers(), list.bearer_size())) return why;
  for (int i = 0; i < kept(list.bearer_size()); ++i) {
    if (!fits(out.bearer[i].bearerId, list.bearer(i).bearerid())) return "bearer identity beyond 8 bits";
    out.bearer[i].ulAct = list.bearer(i).actinfo().ulact() ? 1 : 0;
    out.bearer[i].dlAct = list.bearer(i).actinfo().dlact() ? 1 : 0;
  }
  return nullptr;
}

const char* fillFwdResume(GBL::StackRrcUser_pdcpDataFwdResumeInd& out,
                          const StackRrcUserPB::StackRrcUser_pdcpDataFwdResumeInd& in) {
  return fits(out.ueIdx, in.ueidx()) ? nullptr : "ueIdx above 255";
}

#define HANDOVER_CALL(op, Record)                                                         \
  GBL::CmnResult call_##op(GBL::ChannelId_e from, const GBL::Record& record) {          \
    return StackRrcUser::StackRrcUserLocalInterface::get().getBase()->op(from, record); \
  }
HANDOVER_CALL(rlcMacPhyHoSetupReq, StackRrcUser_rlcMacPhyHoSetupReq)
HANDOVER_CALL(pdcpHoSetupReq, StackRrcUser_pdcpHoSetupReq)
HANDOVER_CALL(rlcMacPhyHoPrepareReq, StackRrcUser_rlcMacPhyHoPrepareReq)
HANDOVER_CALL(pdcpDataFwdSnReq, StackRrcUser_pdcpDataFwdSnReq)
HANDOVER_CALL(pdcpDataFwdSnInd, StackRrcUser_pdcpDataFwdSnInd)
HANDOVER_CALL(pdcpDataFwdInd, StackRrcUser_pdcpDataFwdInd)
HANDOVER_CALL(pdcpDataFwdResumeInd, StackRrcUser_pdcpDataFwdResumeInd)
#undef HANDOVER_CALL

const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_rlcMacPhyHoSetupReq, GBL::StackRrcUser_rlcMacPhyHoSetupReq>
    kRlcMacPhyHoSetup{"RRCUSER_LOCAL_RLC_MAC_PHY_HO_SETUP_REQ", kLog, "Failed to deserialize StackRrcUser_rlcMacPhyHoSetupReq",
                      "Failed to call rlcMacPhyHoSetupReq", fillRlcMacPhyHoSetup, call_rlcMacPhyHoSetupReq};
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_pdcpHoSetupReq, GBL::StackRrcUser_pdcpHoSetupReq> kPdcpHoSetup{
    "RRCUSER_LOCAL_PDCP_HO_SETUP_REQ", kLog, "Failed to deserialize StackRrcUser_pdcpHoSetupReq",
    "Failed to call pdcpHoSetupReq", fillPdcpHoSetup, call_pdcpHoSetupReq};
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_rlcMacPhyHoPrepareReq, GBL::StackRrcUser_rlcMacPhyHoPrepareReq>
    kHoPrepare{
    "RRCUSER_LOCAL_RLC_MAC_PHY_HO_PREPARE_REQ", kLog, "Failed to deserialize StackRrcUser_rlcMacPhyHoPrepareReq",
    "Failed to call rlcMacPhyHoPrepareReq", fillHoPrepare, call_rlcMacPhyHoPrepareReq};
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_pdcpDataFwdSnReq, GBL::StackRrcUser_pdcpDataFwdSnReq> kFwdSnReq{
    "RRCUSER_LOCAL_PDCP_DATA_FWD_SN_REQ", kLog, "Failed to deserialize StackRrcUser_pdcpDataFwdSnReq",
    "Failed to call pdcpDataFwdSnReq", fillFwdSnReq, call_pdcpDataFwdSnReq};
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_pdcpDataFwdSnInd, GBL::StackRrcUser_pdcpDataFwdSnInd> kFwdSnInd{
    "RRCUSER_LOCAL_PDCP_DATA_FWD_SN_IND", kLog, "Failed to deserialize StackRrcUser_pdcpDataFwdSnInd",
    "Failed to call pdcpDataFwdSnInd", fillFwdSnInd, call_pdcpDataFwdSnInd};
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_pdcpDataFwdInd, GBL::StackRrcUser_pdcpDataFwdInd> kFwdInd{
    "RRCUSER_LOCAL_PDCP_DATA_FWD_IND", kLog, "Failed to deserialize StackRrcUser_pdcpDataFwdInd",
    "Failed to call pdcpDataFwdInd", fillFwdInd, call_pdcpDataFwdInd};
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_pdcpDataFwdResumeInd, GBL::StackRrcUser_pdcpDataFwdResumeInd>
    kFwdResume{"RRCUSER_LOCAL_PDCP_DATA_FWD_RESUME_IND", kLog, "Failed to deserialize StackRrcUser_pdcpDataFwdResumeInd",
               "Failed to call pdcpDataFwdResumeInd", fillFwdResume, call_pdcpDataFwdResumeInd};

// ---- the handover command to the UE ----
const char* fillHandoverReconf(GBL::StackRrcUser_handoverReconf& out, const StackRrcUserPB::StackRrcUser_handoverReconf& in) {
  if (!fits(out.ueIdx, in.ueidx())) return "ueIdx above 255";
  out.type = NETWORKBUFFER::applicationHandoverTypeToGBL(in.type());
  if (NETWORKBUFFER::applicationHandoverCommandEncodedToGBL(out.hocEncoded, in.hocencoded()) != GBL::RESULT_SUCCESS) {
    return "hocEncoded length beyond its bytes or its record";
  }
  return nullptr;
}
GBL::CmnResult callHandoverReconf(GBL::ChannelId_e from, const GBL::StackRrcUser_handoverReconf& record) {
  return StackRrcUser::StackRrcUserConnectionInterface::get().getBase()->handoverReconfigure(from, record);
}
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_handoverReconf, GBL::StackRrcUser_handoverReconf> kHandoverReconf{
    "RRCUSER_CONNECTION_HO_RECONFIG_REQ", kLog, "Failed to deserialize StackRrcUser_handoverReconf",
    "Failed to call handoverReconfigure", fillHandoverReconf, callHandoverReconf};

}  // namespace

GBL::CmnResult peerHandoverReconfigure(const char* s, const char* d, unsigned long n) {
  return ProxyRPC::handleRequest<kHandoverReconf>(s, d, n);
}
GBL::CmnResult peerRlcMacPhyHoSetupRequest(const char* s, const char* d, unsigned long n) {
  return ProxyRPC::handleRequest<kRlcMacPhyHoSetup>(s, d, n);
}
GBL::CmnResult peerPdcpHoSetupRequest(const char* s, const char* d, unsigned long n) {
  return ProxyRPC::handleRequest<kPdcpHoSetup>(s, d, n);
}
GBL::CmnResult peerRlcMacPhyHoPrepareRequest(const char* s, const char* d, unsigned long n) {
  return ProxyRPC::handleRequest<kHoPrepare>(s, d, n);
}
GBL::CmnResult peerPdcpDataFwdSnRequest(const char* s, const char* d, unsigned long n) {
  return ProxyRPC::handleRequest<kFwdSnReq>(s, d, n);
}
GBL::CmnResult peerPdcpDataFwdSnIndication(const char* s, const char* d, unsigned long n) {
  return ProxyRPC::handleRequest<kFwdSnInd>(s, d, n);
}
GBL::CmnResult peerPdcpDataFwdIndication(const char* s, const char* d, unsigned long n) {
  return ProxyRPC::handleRequest<kFwdInd>(s, d, n);
}
GBL::CmnResult peerPdcpDataFwdResumeIndication(const char* s, const char* d, unsigned long n) {
  return ProxyRPC::handleRequest<kFwdResume>(s, d, n);
}

StackRRCUserHandoverServiceHook::StackRRCUserHandoverServiceHook() {
  StackRRCUserHandoverServiceHook::initSubscriptions();
}
void StackRRCUserHandoverServiceHook::initSubscriptions() const {
  static const ProxyRPC::Subscription chain[] = {{kHoPrepare.topic, peerRlcMacPhyHoPrepareRequest},
                                                 {kFwdSnReq.topic, peerPdcpDataFwdSnRequest},
                                                 {kFwdSnInd.topic, peerPdcpDataFwdSnIndication},
                                                 {kFwdInd.topic, peerPdcpDataFwdIndication},
                                                 {kFwdResume.topic, peerPdcpDataFwdResumeIndication},
                                                 {kHandoverReconf.topic, peerHandoverReconfigure},
                                                 {kRlcMacPhyHoSetup.topic, peerRlcMacPhyHoSetupRequest},
                                                 {kPdcpHoSetup.topic, peerPdcpHoSetupRequest}};
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote StackRRCUserHandover"));
}

}  // namespace StackRRCUserHandler
