// The remote RRC hook: sub-band masks from the broker to the scheduler's shared block.

#include "application/proxy/RemoteMessage.h"
#include "application/proxy/RequestHandler.h"
#include "application/stacks/cavium/rrcuser/RrcUserInternalRrc.h"
#include "application/stacks/generic/rrc/RemoteRrcMessage.h"
#include "application/stacks/generic/rrc/StackRrcRemoteHook.h"
#include "framework/common/LoggingUtils.h"
#include "proxies/rrcRemoteMessage.pb.h"

namespace StackRrcUser {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_RRC;
constexpr std::uint32_t kSetSubBandMask = 1;  // RRC_MSG_SET_SUBBANDMASK

}  // namespace

// Its own frame, not the request frame: the remote message's deserialiser decides what it
// takes (and writes its own reason), the handler answers a refusal with one alert line.
GBL::CmnResult rrcRemoteMessageHandler(const char* /*subject*/, const char* data, unsigned long length) {
  RemoteRrcMessage* message = RemoteRrcMessage::deserialize(data, length);
  if (message == nullptr) {
    ENB_LOG_ALERT(kLog, "Could not deserialize RemoteRrcMessage");
    return GBL::RESULT_FAILURE;
  }
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (message->messageId() != kSetSubBandMask) {
    ENB_LOG_WARN(kLog, "Unknown message received id = %d", static_cast<int>(message->messageId()));
  } else if (GBL::StackRrcUser_subBandMask const* mask = message->getSubBandMask()) {
    ENB_LOG_INFO(kLog, "sending subbandmask to stack!!");
    // Masks are applied for the RRC module whoever sent them: the message names no channel.
    result = StackRrcUserPeerMethodInterface::get().getBase()->setSubBandMask(GBL::ChannelId_stacksRrc, *mask);
  }
  GBL::RemoteMessage::destroyMessage(message);
  return result;
}

StackrrcuserRemoteServiceHandle::StackrrcuserRemoteServiceHandle() { StackrrcuserRemoteServiceHandle::initSubscriptions(); }

void StackrrcuserRemoteServiceHandle::initSubscriptions() const {
  static const ProxyRPC::Subscription kChain[] = {{RemoteRrcMessage::getTopic(), rrcRemoteMessageHandler}};
  (void)ProxyRPC::subscribeChain(*this, kLog, kChain, "rrc remote message");
}

}  // namespace StackRrcUser
