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
#include "framework/common/CommonTypes.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"

namespace StackRRCUserHandler {
namespace {

namespace PB = StackRrcUserPB;
using StackRrcUser::StackRrcUserConnectionInterface;
using StackRrcUser::StackRrcUserLocalInterface;
constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

// A list's count names the entries taken, the first `count` of the list (later ones are not
// read); it may not name more than the list carries. The record takes at most 8 of them (a
// larger count goes on to the operation, which refuses it).
const char* fillCount(std::uint8_t& out, std::uint64_t count, int carried) {
  if (count > static_cast<std::uint64_t>(carried)) return "bearer count beyond the entries carried";
  return fits(out, count) ? nullptr : "bearer count beyond 8 bits";
}
// The entries of a list of `count` that the record holds.
int kept(std::uint8_t count) { return std::min(static_cast<int>(count), static_cast<int>(GBL::kMaxForwardedBearers)); }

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
  for (int i = 0; i < kept(out.numBearers); ++i) {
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
  GBL::cmnMemCopy(out.sn.pdu, sn.pdu().data(), std::min(sn.pdu().size(), sizeof out.sn.pdu));
  out.ulAct = in.actinfo().ulact() ? 1 : 0;
  out.dlAct = in.actinfo().dlact() ? 1 : 0;
  return nullptr;
}

const char* fillFwdSnInd(GBL::StackRrcUser_pdcpDataFwdSnInd& out, const StackRrcUserPB::StackRrcUser_pdcpDataFwdSnInd& in) {
  if (!fits(out.ueIdx, in.ueidx())) return "ueIdx above 255";
  const auto& list = in.bearersn();
  if (const char* why = fillCount(out.numBearers, list.numbearers(), list.bearer_size())) return why;
  for (int i = 0; i < kept(out.numBearers); ++i) {
    if (const char* why = fillBearerSn(out.bearer[i], list.bearer(i))) return why;
  }
  return nullptr;
}

const char* fillFwdInd(GBL::StackRrcUser_pdcpDataFwdInd& out, const StackRrcUserPB::StackRrcUser_pdcpDataFwdInd& in) {
  if (!fits(out.ueIdx, in.ueidx())) return "ueIdx above 255";
  const auto& list = in.actlist();
  if (const char* why = fillCount(out.numBearers, list.numbearers(), list.bearer_size())) return why;
  for (int i = 0; i < kept(out.numBearers); ++i) {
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

// ---- the handover command to the UE ----
const char* fillHandoverReconf(GBL::StackRrcUser_handoverReconf& out, const StackRrcUserPB::StackRrcUser_handoverReconf& in) {
  if (!fits(out.ueIdx, in.ueidx())) return "ueIdx above 255";
  out.type = NETWORKBUFFER::applicationHandoverTypeToGBL(in.type());
  if (NETWORKBUFFER::applicationHandoverCommandEncodedToGBL(out.hocEncoded, in.hocencoded()) != GBL::RESULT_SUCCESS) {
    return "hocEncoded length beyond its bytes or its record";
  }
  return nullptr;
}

// The rows of the requests whose fills are here (RrcUserRequests.def, part HANDOVER).
#undef RRCUSER_IN_HANDOVER
#define RRCUSER_IN_HANDOVER RRCUSER_TAKE
#define RRCUSER_REQUEST(hook, part, ...) RRCUSER_IN_##part(PROXY_REQUEST_ROW, __VA_ARGS__)
#include "application/stacks/cavium/rrcuser/RrcUserRequests.def"

}  // namespace

// The handlers of the requests whose fills are here (RrcUserRequests.def, part HANDOVER).
#undef RRCUSER_IN_HANDOVER
#define RRCUSER_IN_HANDOVER RRCUSER_TAKE
#define RRCUSER_REQUEST(hook, part, ...) RRCUSER_IN_##part(PROXY_REQUEST_HANDLER, __VA_ARGS__)
#include "application/stacks/cavium/rrcuser/RrcUserRequests.def"

}  // namespace StackRRCUserHandler
