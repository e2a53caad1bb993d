// The controllers' security requests, one frame row each: the security mode command
// ("RRCUSER_CONNECTION_SECURITY_MODE_COMMAND") and the PDCP security reconfiguration
// ("RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ"). A KeNB that is not exactly 32 bytes is refused
// (never padded or cut); the record wipes its copy of the key when the call ends, the frame's
// scrub step the message's.

#include <openssl/crypto.h>

#include <cstring>

#include "application/proxy/RequestHandler.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserMsgConverters.h"
#include "application/stacks/cavium/rrcuser/proxies/RrcUserHookFills.h"
#include "rrcuserConnection.pb.h"
#include "rrcuserLocal.pb.h"

namespace StackRRCUserHandler {

// Literals, so that the hooks built before main see them set (constant initialisation).
const char* const kSecurityModeCommandTopic = "RRCUSER_CONNECTION_SECURITY_MODE_COMMAND";
const char* const kPdcpReconfSecurityTopic = "RRCUSER_LOCAL_PDCP_RECONF_SECURITY_REQ";

namespace {

namespace PB = StackRrcUserPB;
using StackRrcUser::StackRrcUserConnectionInterface;
using StackRrcUser::StackRrcUserLocalInterface;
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

const char* fillPdcpReconfSec(GBL::StackRrcUser_pdcpReconfSecReq& out,
                              const StackRrcUserPB::StackRrcUser_pdcpReconfSecReq& in) {
  if (in.ueidx() > 255) return "ueIdx above 255";
  out.ueIdx = static_cast<std::uint8_t>(in.ueidx());
  return fillSecurity(out.securityInfo, in.securityinfo());
}

// {handler, topic, message, record, fill, facade, operation, parse error line, call warning line,
// scrub step}
#define SECURITY_REQUESTS(X)                                                                               \
  X(peerRRCSecurityModeCommand, kSecurityModeCommandTopic,                                                    \
    PB::StackRrcUser_secModeCmd, GBL::StackRrcUser_secModeCmd, fillSecModeCmd,                             \
    StackRrcUserConnectionInterface, securityModeCommand, "Failed to deserialize StackRrcUser_secModeCmd", \
    "Failed to call securityModeCommand", scrubRequestKey)                                                 \
  X(peerPDCPReconfigurationSecurityRequest, kPdcpReconfSecurityTopic,                                               \
    PB::StackRrcUser_pdcpReconfSecReq, GBL::StackRrcUser_pdcpReconfSecReq, fillPdcpReconfSec,              \
    StackRrcUserLocalInterface, pdcpReconfSecReq, "Failed to deserialize peerPDCPReconfigurationSecurityRequest",   \
    "Failed to call pdcpReconfSecReq", scrubRequestKey)

SECURITY_REQUESTS(PROXY_REQUEST_ROW)

}  // namespace

void scrubSecurityKey(StackRrcUserPB::UeSecurityInfo& info) {
  if (!info.has_securitykey()) return;
  std::string& key = *info.mutable_securitykey();
  if (!key.empty()) OPENSSL_cleanse(&key[0], key.size());
  key.clear();
}

SECURITY_REQUESTS(PROXY_REQUEST_HANDLER)

}  // namespace StackRRCUserHandler
