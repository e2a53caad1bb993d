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

// The rows of the requests whose fills are here (RrcUserRequests.def, part SECURITY).
#undef RRCUSER_IN_SECURITY
#define RRCUSER_IN_SECURITY RRCUSER_TAKE
#define RRCUSER_REQUEST(hook, part, ...) RRCUSER_IN_##part(PROXY_REQUEST_ROW, __VA_ARGS__)
#include "application/stacks/cavium/rrcuser/RrcUserRequests.def"

}  // namespace

void scrubSecurityKey(StackRrcUserPB::UeSecurityInfo& info) {
  if (!info.has_securitykey()) return;
  std::string& key = *info.mutable_securitykey();
  if (!key.empty()) OPENSSL_cleanse(&key[0], key.size());
  key.clear();
}

// The handlers of the requests whose fills are here (RrcUserRequests.def, part SECURITY).
#undef RRCUSER_IN_SECURITY
#define RRCUSER_IN_SECURITY RRCUSER_TAKE
#define RRCUSER_REQUEST(hook, part, ...) RRCUSER_IN_##part(PROXY_REQUEST_HANDLER, __VA_ARGS__)
#include "application/stacks/cavium/rrcuser/RrcUserRequests.def"

}  // namespace StackRRCUserHandler
