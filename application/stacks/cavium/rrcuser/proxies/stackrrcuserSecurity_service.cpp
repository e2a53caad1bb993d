// The controllers' security requests, one frame row each: the security mode command
// ("RRCUSER_CONNECTION_SECURITY_MODE_COMMAND") and the PDCP security reconfiguration
// ("RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ"). A KeNB that is not exactly 32 bytes is refused
// (never padded or cut); the record wipes its copy of the key when the call ends.

#include <cstring>

#include "application/proxy/RequestHandler.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserMsgConverters.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"

namespace StackRRCUserHandler {

// Literals, so that the hooks built before main see them set (constant initialisation).
const char* const kSecurityModeCommandTopic = "RRCUSER_CONNECTION_SECURITY_MODE_COMMAND";
const char* const kPdcpReconfSecurityTopic = "RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ";

namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

const char* fillSecurity(GBL::UeSecurityInfo& out, const StackRrcUserPB::UeSecurityInfo& in) {
  return StackRrcUser::stackRRCUser_RrcUeSecurityInfoToGBL(out, in) == GBL::RESULT_SUCCESS ? nullptr
                                                                                          : "securityKey is not 32 bytes";
}

const char* fillSecModeCmd(GBL::StackRrcUser_secModeCmd& out, const StackRrcUserPB::StackRrcUser_secModeCmd& in) {
  if (in.ueidx() > 255) return "ueIdx above 255";
  if (in.transactionid() > 3) return "transactionId outside 0..3";
  out.ueIdx = static_cast<std::uint8_t>(in.ueidx());
  out.transactionId = static_cast<std::uint8_t>(in.transactionid());
  return fillSecurity(out.ueSecurityInfo, in.uesecurityinfo());
}
GBL::CmnResult callSecModeCmd(GBL::ChannelId_e from, const GBL::StackRrcUser_secModeCmd& record) {
  return StackRrcUser::StackRrcUserConnectionInterface::get().getBase()->securityModeCommand(from, record);
}
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_secModeCmd, GBL::StackRrcUser_secModeCmd> kSecModeCmd{
    kSecurityModeCommandTopic, kLog, "Failed to deserialize StackRrcUser_secModeCmd",
    "Failed to call securityModeCommand", fillSecModeCmd, callSecModeCmd};

const char* fillPdcpReconfSec(GBL::StackRrcUser_pdcpReconfSecReq& out,
                              const StackRrcUserPB::StackRrcUser_pdcpReconfSecReq& in) {
  if (in.ueidx() > 255) return "ueIdx above 255";
  out.ueIdx = static_cast<std::uint8_t>(in.ueidx());
  return fillSecurity(out.securityInfo, in.securityinfo());
}
GBL::CmnResult callPdcpReconfSec(GBL::ChannelId_e from, const GBL::StackRrcUser_pdcpReconfSecReq& record) {
  return StackRrcUser::StackRrcUserLocalInterface::get().getBase()->pdcpReconfSecReq(from, record);
}
const ProxyRPC::RequestRow<StackRrcUserPB::StackRrcUser_pdcpReconfSecReq, GBL::StackRrcUser_pdcpReconfSecReq>
    kPdcpReconfSec{kPdcpReconfSecurityTopic, kLog, "Failed to deserialize StackRrcUser_pdcpReconfSecReq",
                   "Failed to call pdcpReconfSecReq", fillPdcpReconfSec, callPdcpReconfSec};

}  // namespace

GBL::CmnResult peerSecurityModeCommand(const char* s, const char* d, unsigned long n) {
  return ProxyRPC::handleRequest<kSecModeCmd>(s, d, n);
}
GBL::CmnResult peerPdcpReconfSecurityRequest(const char* s, const char* d, unsigned long n) {
  return ProxyRPC::handleRequest<kPdcpReconfSec>(s, d, n);
}

}  // namespace StackRRCUserHandler
