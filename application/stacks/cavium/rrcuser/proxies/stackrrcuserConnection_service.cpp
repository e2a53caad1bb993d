// The controllers' connection and local lower-layer requests: one frame row each {topic,
// message, fill, operation}; the fill steps refuse what their record cannot hold.

#include <cstring>

#include "application/proxy/RequestHandler.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverHooks.h"
#include "application/stacks/cavium/rrcuser/proxies/RrcUserHookFills.h"
#include "framework/common/CommonTypes.h"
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
  GBL::cmnMemCopy(out.data, in.data().data(), out.len);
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

// The rows of the requests whose fills are here (RrcUserRequests.def, part CONNECTION).
#undef RRCUSER_IN_CONNECTION
#define RRCUSER_IN_CONNECTION RRCUSER_TAKE
#define RRCUSER_REQUEST(hook, part, ...) RRCUSER_IN_##part(PROXY_REQUEST_ROW, __VA_ARGS__)
#include "application/stacks/cavium/rrcuser/RrcUserRequests.def"

}  // namespace

// The handlers of the requests whose fills are here (RrcUserRequests.def, part CONNECTION).
#undef RRCUSER_IN_CONNECTION
#define RRCUSER_IN_CONNECTION RRCUSER_TAKE
#define RRCUSER_REQUEST(hook, part, ...) RRCUSER_IN_##part(PROXY_REQUEST_HANDLER, __VA_ARGS__)
#include "application/stacks/cavium/rrcuser/RrcUserRequests.def"

StackRRCUserConnectionServiceHook::StackRRCUserConnectionServiceHook() {
  StackRRCUserConnectionServiceHook::initSubscriptions();
}
void StackRRCUserConnectionServiceHook::initSubscriptions() const {
  // The connection hook's rows of the list, in its order.
#undef RRCUSER_ON_CONNECTION
#define RRCUSER_ON_CONNECTION RRCUSER_TAKE
#define RRCUSER_REQUEST(hook, part, ...) RRCUSER_ON_##hook(PROXY_REQUEST_SUBSCRIPTION, __VA_ARGS__)
  static const ProxyRPC::Subscription chain[] = {
#include "application/stacks/cavium/rrcuser/RrcUserRequests.def"
  };
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote RRCUserConnection"));
}

StackRRCUserLocalServiceHook::StackRRCUserLocalServiceHook() { StackRRCUserLocalServiceHook::initSubscriptions(); }
void StackRRCUserLocalServiceHook::initSubscriptions() const {
  // The local hook's rows of the list (its seventeen lower-layer subjects, the handover
  // ones included), in its order.
#undef RRCUSER_ON_LOCAL
#define RRCUSER_ON_LOCAL RRCUSER_TAKE
#define RRCUSER_REQUEST(hook, part, ...) RRCUSER_ON_##hook(PROXY_REQUEST_SUBSCRIPTION, __VA_ARGS__)
  static const ProxyRPC::Subscription chain[] = {
#include "application/stacks/cavium/rrcuser/RrcUserRequests.def"
  };
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote RRCUserLocal"));
}

}  // namespace StackRRCUserHandler
