// The environment controller's proxy: builds the report messages and publishes them.

#include "application/controller/ControllerEnvironment.h"
#include "application/controller/proxies/ctrlEnv.pb.h"
#include "application/networkbuffer/Networkbuffer.h"
#include "framework/common/LoggingUtils.h"

namespace Controller {

namespace {
constexpr auto kLog = LoggingUtils::LOG_APPL_CTRL;

GBL::CmnResult publish(const char* topic, google::protobuf::Message const& message) {
  return Networkbuffer::NetworkbufferInterface::get().getBase()->publish(topic, message);
}
}  // namespace

GBL::CmnResult ControllerEnvironmentMessageProd::sendEnvironmentStartRsp(GBL::ChannelId_e fromChannelId) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u", static_cast<unsigned>(fromChannelId));
  CtrlEnvPB::EnvStartResp response;
  response.set_channelid(static_cast<std::int32_t>(fromChannelId));
  GBL::CmnResult result = publish(kEnvStartResponseTopic, response);
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

GBL::CmnResult ControllerEnvironmentMessageProd::sendEnvironmentStatusUpdate(GBL::ChannelId_e fromChannelId,
                                                                             std::uint32_t environmentState) {
  ENB_LOG_ENTER(kLog, "fromChannelId = %u, environmentState = %u", static_cast<unsigned>(fromChannelId),
                environmentState);
  CtrlEnvPB::EnvStateMsg update;
  update.set_channelid(static_cast<std::int32_t>(fromChannelId));
  update.set_environmentstate(environmentState == 1 ? CtrlEnvPB::environmentState_readyForBroadcast
                                                    : CtrlEnvPB::environmentState_notReadyForBroadcast);
  GBL::CmnResult result = publish(kEnvStateResponseTopic, update);
  ENB_LOG_EXIT(kLog, "returnCode = %d", static_cast<int>(result));
  return result;
}

// The controller protocol has no stop response: nothing is sent, so the answer is 1. The
// line is the caller's, which knows what it asked for.
GBL::CmnResult ControllerEnvironmentMessageProd::sendEnvironmentStopRsp(GBL::ChannelId_e /*fromChannelId*/) {
  return GBL::RESULT_FAILURE;
}

}  // namespace Controller
