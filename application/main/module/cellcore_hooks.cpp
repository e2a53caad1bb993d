// The environment controller's requests from the broker, and the stack stand-in.

#include <string>

#include "application/environment/Environment.h"
#include "application/environment/proxies/environment.pb.h"
#include "application/main/CellcoreMain.h"
#include "framework/common/LoggingUtils.h"

namespace EnvironmentHandler {

namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_ENVIRONMENT;

// Parses a request of type Request; 0 with its channel when it is complete and names a
// channel of this system (0..39).
template <class Request>
bool parseChannel(const char* body, unsigned long length, const char* failureLine, GBL::ChannelId_e& channel) {
  Request request;
  if (length > 0x7FFFFFFF || !request.ParseFromArray(body, static_cast<int>(length))) {
    ENB_LOG_ERROR(kLog, "%s", failureLine);
    return false;
  }
  if (request.channelid() < 0 || static_cast<std::uint32_t>(request.channelid()) >= GBL::kChannelCount) {
    ENB_LOG_ERROR(kLog, "%s: channelId %d out of range", failureLine, request.channelid());
    return false;
  }
  channel = static_cast<GBL::ChannelId_e>(request.channelid());
  return true;
}

}  // namespace

GBL::CmnResult proxyStartRequest(const char* topic, const char* body, unsigned long length) {
  if (topic == nullptr || body == nullptr) return GBL::RESULT_FAILURE;
  GBL::ChannelId_e channel;
  if (!parseChannel<EnvironmentPB::StartReq>(body, length, "Failed to deserialize StartRequest", channel)) {
    return GBL::RESULT_FAILURE;  // never acted on with a made-up channel
  }
  if (Environment::EnvironmentInterface::get().getBase()->startReq(channel) != GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(kLog, "Failed to call startReq");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult proxyConfigureRadioRequest(const char* topic, const char* body, unsigned long length) {
  if (topic == nullptr || body == nullptr) return GBL::RESULT_FAILURE;
  GBL::ChannelId_e channel;
  if (!parseChannel<EnvironmentPB::ConfigureRadioReq>(body, length, "Failed to deserialize ConfigureRadioRequest",
                                                      channel)) {
    return GBL::RESULT_FAILURE;
  }
  if (Environment::EnvironmentInterface::get().getBase()->configureRadioReq(channel) != GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(kLog, "Failed to call configureRadioReq");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

}  // namespace EnvironmentHandler

namespace {

// Stands in for the stack manager: reports the stack as started, from the stack manager's
// channel, so that the environment goes on to follow the GPS.
class StackReportsUp final : public Environment::StackStartBase {
 public:
  GBL::CmnResult init(GBL::ChannelId_e reportTo) override {
    ENB_LOG_WARN(LoggingUtils::LOG_APPL_MAIN, "no stack manager in this build: stack reported up to channel %u",
                 static_cast<unsigned>(reportTo));
    return Environment::EnvironmentStackMessageInterface::get().getBase()->sendStackInitResult(
        GBL::ChannelId_stackManager, GBL::RESULT_SUCCESS);
  }
};

}  // namespace

void installStackStandIn() {
  static StackReportsUp standIn;
  Environment::StackStartInterface::get().setCurrent(&standIn);
}
