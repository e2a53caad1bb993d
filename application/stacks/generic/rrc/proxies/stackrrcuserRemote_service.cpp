// The remote RRC hook: sub-band masks from the broker to the scheduler's shared block.

#include "application/proxy/RequestHandler.h"
#include "application/stacks/cavium/rrcuser/RrcUserInternalRrc.h"
#include "application/stacks/generic/rrc/RemoteRrcMessage.h"
#include "application/stacks/generic/rrc/StackRrcRemoteHook.h"
#include "framework/common/LoggingUtils.h"
#include "proxies/rrcRemoteMessage.pb.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;

GBL::CmnResult setMask(GBL::ChannelId_e from, GBL::StackRrcUser_subBandMask const& mask) {
  ENB_LOG_INFO(kLog, "sending subbandmask to stack!!");
  return StackRrcUserPeerMethodInterface::get().getBase()->setSubBandMask(from, mask);
}

// Masks are applied for the RRC module whoever sent them: the message names no channel.
GBL::ChannelId_e fromRrc(rrcRemoteMessagePB::rrcRemoteMessage const&) { return GBL::ChannelId_stacksRrc; }

const ProxyRPC::RequestRow<rrcRemoteMessagePB::rrcRemoteMessage, GBL::StackRrcUser_subBandMask> kSubBandMask{
    RemoteRrcMessage::getTopic(), kLog, "Could not deserialize RemoteRrcMessage", nullptr, subBandMaskFrom, setMask,
    fromRrc};

}  // namespace

GBL::CmnResult rrcRemoteMessageHandler(const char* subject, const char* data, unsigned long length) {
  return ProxyRPC::handleRequest<kSubBandMask>(subject, data, length);
}

StackrrcuserRemoteServiceHandle::StackrrcuserRemoteServiceHandle() { StackrrcuserRemoteServiceHandle::initSubscriptions(); }

void StackrrcuserRemoteServiceHandle::initSubscriptions() const {
  static const ProxyRPC::Subscription kChain[] = {{RemoteRrcMessage::getTopic(), rrcRemoteMessageHandler}};
  (void)ProxyRPC::subscribeChain(*this, kLog, kChain, "rrc remote message");
}

}  // namespace StackRrcUser
