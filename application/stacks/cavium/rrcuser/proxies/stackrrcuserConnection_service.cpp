// The controllers' connection and local lower-layer requests: one frame row each {topic,
// message, fill, operation}; the fill steps refuse what their record cannot hold.

#include <cstring>
#include <limits>

#include "application/proxy/RequestHandler.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"

namespace StackRRCUserHandler {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// Stores `in` into the narrower `out`; false when it does not fit.
template <class Narrow>
bool fits(Narrow& out, std::uint64_t in) {
  if (in > std::numeric_limits<Narrow>::max()) return false;
  out = static_cast<Narrow>(in);
  return true;
}

const char* fillDim(GBL::RrcDimConfig& out, const StackRrcUserPB::RrcDimConfig& in) {
  const bool ok = fits(out.srPucchResourceIndex, in.srpucchresourceindex()) && fits(out.srConfigIndex, in.srconfigindex()) &&
                  fits(out.cqiPucchResourceIndex, in.cqipucchresourceindex()) &&
                  fits(out.cqiPmiConfigIndex, in.cqipmiconfigindex()) && fits(out.srsConfigIndex, in.srsconfigindex()) &&
                  fits(out.transmissionComb, in.transmissioncomb()) && fits(out.cyclicShift, in.cyclicshift());
  return ok ? nullptr : "dimConfig value beyond its field";
}

const char* fillCqi(GBL::RrcCqiReportInfo& out, const StackRrcUserPB::RrcCqiReportInfo& in) {
  const auto& a = in.aperiodicreportinfo();
  out.active = a.active() ? 1 : 0;
  if (!fits(out.maxTimeBetweenReport, a.maxtimebetweenreport())) return "maxTimeBetweenReport beyond 16 bits";
  out.reportModeAperiodic = static_cast<GBL::RrcReportModeAperiodic_e>(a.reportmodeaperiodic());
  return nullptr;
}

const char* fillUe(std::uint16_t& crnti, std::uint8_t& ueIdx, std::uint64_t crntiIn, std::uint64_t ueIdxIn) {
  if (!fits(ueIdx, ueIdxIn)) return "ueIdx above 255";
  if (!fits(crnti, crntiIn)) return "crnti above 65535";
  return nullptr;
}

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
  out.ueConfig = static_cast<std::uint32_t>(in.rrcuecfg().ueconfig());
  out.ueDef2 = static_cast<std::uint32_t>(in.rrcuecfg().uedef2());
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
  static const ProxyRPC::Subscription chain[] = {{kConnSetup.topic, peerRRCConnectionSetup}};
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote StackRRCUserConnection"));
}

StackRRCUserLocalServiceHook::StackRRCUserLocalServiceHook() { StackRRCUserLocalServiceHook::initSubscriptions(); }
void StackRRCUserLocalServiceHook::initSubscriptions() const {
  static const ProxyRPC::Subscription chain[] = {{kRlcMacPhySetup.topic, peerRlcMacPhySetupRequest},
                                                 {kPdcpSetup.topic, peerPDCPSetupRequest}};
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote StackRRCUserLocal"));
}

}  // namespace StackRRCUserHandler
