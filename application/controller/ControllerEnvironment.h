#pragma once
// The environment controller as seen from the cell: the environment module's reports,
// published on the broker (ctrlEnv.proto).
//
//   start response:  CtrlEnvPB::EnvStartResp {channelId} on "CTRL_ENVIRONMENT_START_RESPONSE"
//   state update:    CtrlEnvPB::EnvStateMsg {channelId, environmentState} on
//                    "CTRL_ENVIRONMENT_ENV_STATE_RESPONSE" (1 ready for broadcast, any other
//                    value not ready)
// Both go to "<topic>.<instance filter>". 0 when the broker link took the report, 1 when it
// did not (nothing is queued for later). The controller protocol has no stop response:
// sendEnvironmentStopRsp sends nothing and says so with 1 (a stop is never reported as
// answered). Any thread; lines go to APPL_CTRL.

#include <cstdint>

#include "framework/common/GblBase.h"
#include "framework/system/message/GblMessage.h"

namespace Controller {

inline constexpr const char* kEnvStartResponseTopic = "CTRL_ENVIRONMENT_START_RESPONSE";
inline constexpr const char* kEnvStateResponseTopic = "CTRL_ENVIRONMENT_ENV_STATE_RESPONSE";

class ControllerEnvironmentMessageBase : public GBL::Base {
 public:
  virtual GBL::CmnResult sendEnvironmentStartRsp(GBL::ChannelId_e fromChannelId) = 0;
  virtual GBL::CmnResult sendEnvironmentStatusUpdate(GBL::ChannelId_e fromChannelId, std::uint32_t environmentState) = 0;
  virtual GBL::CmnResult sendEnvironmentStopRsp(GBL::ChannelId_e fromChannelId) = 0;
};

class ControllerEnvironmentMessageProd : public ControllerEnvironmentMessageBase {
 public:
  GBL::CmnResult sendEnvironmentStartRsp(GBL::ChannelId_e fromChannelId) override;
  GBL::CmnResult sendEnvironmentStatusUpdate(GBL::ChannelId_e fromChannelId, std::uint32_t environmentState) override;
  GBL::CmnResult sendEnvironmentStopRsp(GBL::ChannelId_e fromChannelId) override;
};

class ControllerEnvironmentMessageInterface final
    : public GBL::Facade<ControllerEnvironmentMessageInterface, ControllerEnvironmentMessageBase,
                         ControllerEnvironmentMessageProd> {
 public:
  using Facade::Facade;
};

}  // namespace Controller
