// The controllers' reconfiguration requests: the RRC message, the RLC/MAC/PHY and the PDCP
// reconfiguration, one frame row each {topic, message, fill, operation}. The fill steps refuse
// a count above its list's room or above the entries the message carries, and a value beyond
// its record field: an operation never reads past a list and nothing is cut.

#include <cstring>

#include "application/networkbuffer/Converters.h"
#include "application/proxy/RequestHandler.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserMsgConverters.h"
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

// True when the message's `count` fits `room` and names no more entries than it carries.
bool countFits(std::uint64_t count, unsigned room, int carried) {
  return count <= room && count <= static_cast<std::uint64_t>(carried);
}

const char* fillSetupList(GBL::RrcSetupList& out, const StackRrcUserPB::RrcSetupList& in) {
  return StackRrcUser::stackRRCUser_RrcSetupListToGBL(out, in) == GBL::RESULT_SUCCESS
             ? nullptr
             : "bearer count beyond 8 or beyond the entries it carries, or a bearer value beyond its field";
}

const char* fillReleaseList(GBL::BearerList& out, const NETWORKBUFFER::BearerList& in) {
  return NETWORKBUFFER::applicationBearerListToGBL(out, in) == GBL::RESULT_SUCCESS
             ? nullptr
             : "release count beyond 8 or beyond the identities it carries";
}

const char* fillDynamic(GBL::RrcDynamicConfig& out, const StackRrcUserPB::RrcDynamicConfig& in) {
  return StackRrcUser::stackRRCUser_RrcDynamicCellConfigToGBL(out, in) == GBL::RESULT_SUCCESS
             ? nullptr
             : "dynamic configuration beyond its record (dimensioning, CQI or measurements)";
}

// The bearer operation with its two lists.
template <class Record, class Message>
const char* fillBearers(Record& out, const Message& in) {
  out.drbConfig = StackRrcUser::stackRRCUser_drbOperationToGBL(in.drbconfig());
  if (const char* why = fillSetupList(out.drbList, in.drblist())) return why;
  return fillReleaseList(out.drbReleaseList, in.drbreleaselist());
}


// NAS messages: at most 3, each at most 1024 bytes and no longer than the bytes it carries.
// A message of exactly 1024 bytes is stored: the operation refuses it by its own rule.
const char* fillNas(GBL::StackRrcUser_nasMsgList& out, const StackRrcUserPB::StackRrcUser_NasMsgList& in) {
  if (!countFits(in.numnasmsgs(), GBL::kMaxReconfNasMsgs, in.nasmsg_size())) {
    return "NAS count beyond 3 or beyond the messages it carries";
  }
  out.numNasMsgs = static_cast<std::uint8_t>(in.numnasmsgs());
  for (unsigned i = 0; i < out.numNasMsgs; ++i) {
    const auto& nas = in.nasmsg(static_cast<int>(i));
    if (nas.len() > GBL::kMaxNasMsgBytes || nas.len() > nas.data().size()) {
      return "NAS length beyond 1024 bytes or beyond its data";
    }
    out.nasMsg[i].len = static_cast<std::uint16_t>(nas.len());
    GBL::cmnMemCopy(out.nasMsg[i].data, nas.data().data(), out.nasMsg[i].len);
  }
  return nullptr;
}

// ---- RRC connection reconfiguration ----
const char* fillConnReconf(GBL::StackRrcUser_connReconf& out, const StackRrcUserPB::StackRrcUser_connReconf& in) {
  if (const char* why = fillUe(out.crnti, out.ueIdx, in.crnti(), in.ueidx())) return why;
  if (!fits(out.transactionId, in.transactionid()) || out.transactionId > 3) return "transactionId outside 0..3";
  out.baseConfig = in.baseconfig();
  out.srb1Config = in.srb1config();
  out.srb2Config = in.srb2config();
  if (const char* why = fillBearers(out, in)) return why;
  if (const char* why = fillDynamic(out.dynamicCellCfg, in.dynamiccellcfg())) return why;
  fillUeCfg(out.ueConfig, out.ueDef2, in.rrcuecfg());
  return fillNas(out.nasMsgList, in.nasmsglist());
}

// ---- RLC/MAC/PHY reconfiguration ----
const char* fillRouting(GBL::StackRrcVyreRoutingInfo& out, const StackRrcUserPB::StackRrcVyreRoutingInfo& in) {
  return StackRrcUser::stackRRCUser_VyreRoutingInfoToGBL(out, in) == GBL::RESULT_SUCCESS
             ? nullptr
             : "sub-profile count beyond 10 or beyond the entries it carries, or a value beyond its field";
}

const char* fillRlcMacPhyReconf(GBL::StackRrcUser_rlcMacPhyReconfReq& out,
                                const StackRrcUserPB::StackRrcUser_rlcMacPhyReconfReq& in) {
  if (const char* why = fillUe(out.crnti, out.ueIdx, in.crnti(), in.ueidx())) return why;
  out.baseConfig = in.baseconfig();
  out.srb2Config = in.srb2config();
  out.otherConfig = in.otherconfig();
  if (const char* why = fillBearers(out, in)) return why;
  if (NETWORKBUFFER::applicationUeEutraCapabilityToGBL(out.ueRadCapInfo, in.ueradcapinfo()) != GBL::RESULT_SUCCESS) {
    return "UE capability not convertible";
  }
  if (const char* why = fillDynamic(out.dynamicCellCfg, in.dynamiccellcfg())) return why;
  fillUeCfg(out.ueConfig, out.ueDef2, in.rrcuecfg());
  return fillRouting(out.vyreRoutingInfo, in.vyreroutinginfo());
}

// ---- PDCP reconfiguration ----
const char* fillPdcpReconf(GBL::StackRrcUser_pdcpReconfReq& out, const StackRrcUserPB::StackRrcUser_pdcpReconfReq& in) {
  if (!fits(out.ueIdx, in.ueidx())) return "ueIdx above 255";
  out.srb2Config = in.srb2config() ? 1 : 0;
  if (const char* why = fillBearers(out, in)) return why;
  fillUeCfg(out.ueConfig, out.ueDef2, in.rrcuecfg());
  return nullptr;
}

// The rows of the requests whose fills are here (RrcUserRequests.def, part RECONFIG).
#undef RRCUSER_IN_RECONFIG
#define RRCUSER_IN_RECONFIG RRCUSER_TAKE
#define RRCUSER_REQUEST(hook, part, ...) RRCUSER_IN_##part(PROXY_REQUEST_ROW, __VA_ARGS__)
#include "application/stacks/cavium/rrcuser/RrcUserRequests.def"

}  // namespace

// The handlers of the requests whose fills are here (RrcUserRequests.def, part RECONFIG).
#undef RRCUSER_IN_RECONFIG
#define RRCUSER_IN_RECONFIG RRCUSER_TAKE
#define RRCUSER_REQUEST(hook, part, ...) RRCUSER_IN_##part(PROXY_REQUEST_HANDLER, __VA_ARGS__)
#include "application/stacks/cavium/rrcuser/RrcUserRequests.def"

}  // namespace StackRRCUserHandler
