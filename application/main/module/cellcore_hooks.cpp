// The environment controller's requests from the broker, and the stack's installation.

#include <string>

#include "application/environment/Environment.h"
#include "application/environment/proxies/environment.pb.h"
#include "application/main/CellcoreMain.h"
#include "application/stacks/cavium/cavium/keys/GenUtils.h"
#include "application/stacks/cavium/fapi/module/tdd/FapiLogging.h"
#include "application/stacks/cavium/stackmanager/StackManager.h"
#include "application/stacks/cavium/wtrace/module/Wtrace.h"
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

constexpr auto kMainLog = LoggingUtils::LOG_APPL_MAIN;

GBL::CmnResult radioConfigurationStandIn() {
  ENB_LOG_WARN(kMainLog, "no radio configuration in this build: the radio keeps the RF driver's settings");
  return GBL::RESULT_SUCCESS;
}

std::uint32_t dspLoaderStandIn(std::uint32_t, std::uint32_t, char const*, std::uint32_t) {
  ENB_LOG_WARN(kMainLog, "no DSP loader in this build: the layer-2/PHY firmware is started by its own program");
  return 0;
}

int phyControllerDspReadingStandIn(const char* path) {
  ENB_LOG_WARN(kMainLog, "no PHY controller DSP reading in this build: %s not read", path);
  return 0;
}

int phyInitStandIn() {
  ENB_LOG_WARN(kMainLog, "no PHY controller in this build: no PHY initialisation request sent");
  return 0;
}

}  // namespace

void installStack() {
  Cavium::registerRadioConfigurator(radioConfigurationStandIn);
  Cavium::registerDspDownloader(dspLoaderStandIn);
  StackManager::BringUpHooks hooks;
  hooks.dspReading = phyControllerDspReadingStandIn;
  hooks.sendPhyInitReq = phyInitStandIn;
  hooks.traceInit = Cavium::wtrace_init;
  hooks.fapiLoggingInit = [] {
    Cavium::fapiLogging_init();  // reports its own failures; it has no result
    return 0;
  };
  StackManager::registerBringUpHooks(hooks);
  StackManager::installStackManager();
}
