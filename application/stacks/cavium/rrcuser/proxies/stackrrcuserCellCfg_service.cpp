// The cell configuration requests of the controllers: parsed by the request frame and handed
// to the cell configuration facade on the delivery thread.

#include "application/proxy/RequestHandler.h"
#include "application/stacks/cavium/rrcuser/RrcUser.h"
#include "application/stacks/cavium/rrcuser/RrcUserHooks.h"
#include "rrcuserCellConfig.pb.h"

namespace StackRRCUserHandler {
namespace {

using ProxyRPC::NoRecord;
constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
constexpr int kLastChannel = 39;

// The channel is only a log name downstream, but a value outside the channel table is no
// sender at all: refused rather than carried into the module.
template <class Request>
const char* checkChannel(NoRecord&, Request const& request) {
  return request.channelid() < 0 || request.channelid() > kLastChannel ? "channelId outside 0..39" : nullptr;
}

GBL::CmnResult callSetup(GBL::ChannelId_e from, NoRecord const&) {
  return StackRrcUser::StackRrcUserCellCfgInterface::get().getBase()->cellSetupReq(from);
}
GBL::CmnResult callDelete(GBL::ChannelId_e from, NoRecord const&) {
  return StackRrcUser::StackRrcUserCellCfgInterface::get().getBase()->cellDeleteReq(from);
}

const ProxyRPC::RequestRow<StackRrcUserPB::CellSetupReq, NoRecord> kSetup{
    "RRCUSER_CELLSETUP_REQUEST", kLog, "Failed to deserialize proxyRRCUserCellSetupRequest", nullptr,
    checkChannel<StackRrcUserPB::CellSetupReq>, callSetup};
const ProxyRPC::RequestRow<StackRrcUserPB::CellDeleteReq, NoRecord> kDelete{
    "RRCUSER_CELLDELETE_REQUEST", kLog, "Failed to deserialize proxyRRCUserCellDeleteRequest", nullptr,
    checkChannel<StackRrcUserPB::CellDeleteReq>, callDelete};

}  // namespace

StackRRCUserServiceHook::StackRRCUserServiceHook() { StackRRCUserServiceHook::initSubscriptions(); }

void StackRRCUserServiceHook::initSubscriptions() const {
  static const ProxyRPC::Subscription chain[] = {{kSetup.topic, proxyRRCUserCellSetupRequest},
                                                 {kDelete.topic, proxyRRCUserCellDeleteRequest}};
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote StackRRCUser"));
}

GBL::CmnResult proxyRRCUserCellSetupRequest(const char* subject, const char* data, unsigned long length) {
  return ProxyRPC::handleRequest<kSetup>(subject, data, length);
}
GBL::CmnResult proxyRRCUserCellDeleteRequest(const char* subject, const char* data, unsigned long length) {
  return ProxyRPC::handleRequest<kDelete>(subject, data, length);
}

}  // namespace StackRRCUserHandler
