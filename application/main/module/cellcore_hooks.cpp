// The environment controller's requests from the broker, and the stack's installation.

#include <string>

#include "application/environment/Environment.h"
#include "application/environment/proxies/environment.pb.h"
#include "application/main/CellcoreMain.h"
#include "application/proxy/RequestHandler.h"
#include "application/stacks/cavium/cavium/keys/GenUtils.h"
#include "application/stacks/cavium/cavium/phyc/PhyCUtils.h"
#include "application/stacks/cavium/cavium/phyc/RadioConfig.h"
#include "application/stacks/cavium/dsploader/DspLoading.h"
#include "application/stacks/cavium/fapi/module/tdd/FapiLogging.h"
#include "application/stacks/cavium/rrcuser/RrcUserRelayTunnels.h"
#include "application/stacks/cavium/rrcuser/RrcUserUeContexts.h"
#include "application/stacks/cavium/stackmanager/StackManager.h"
#include "application/stacks/cavium/uplaneuser/UplaneUser.h"
#include "application/stacks/cavium/wtrace/module/Wtrace.h"
#include "framework/common/LoggingUtils.h"

namespace EnvironmentHandler {

namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_ENVIRONMENT;

// Parses a request of type Request; 0 with its channel when it is complete and names a
// channel of this system (0..39). Its failure lines are the handler's (`handler`).
template <class Request>
bool parseChannel(const char* handler, const char* body, unsigned long length, const char* failureLine,
                  GBL::ChannelId_e& channel) {
  Request request;
  if (length > 0x7FFFFFFF || !request.ParseFromArray(body, static_cast<int>(length))) {
    ENB_LOG_ERROR_AS(handler, kLog, "%s", failureLine);
    return false;
  }
  if (request.channelid() < 0 || static_cast<std::uint32_t>(request.channelid()) >= GBL::kChannelCount) {
    ENB_LOG_ERROR_AS(handler, kLog, "%s: channelId %d out of range", failureLine, request.channelid());
    return false;
  }
  channel = static_cast<GBL::ChannelId_e>(request.channelid());
  return true;
}

}  // namespace

GBL::CmnResult proxyStartRequest(const char* topic, const char* body, unsigned long length) {
  if (topic == nullptr || body == nullptr) return GBL::RESULT_FAILURE;
  GBL::ChannelId_e channel;
  if (!parseChannel<EnvironmentPB::StartReq>(__func__, body, length, "Failed to deserialize StartRequest", channel)) {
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
  if (!parseChannel<EnvironmentPB::ConfigureRadioReq>(__func__, body, length,
                                                      "Failed to deserialize ConfigureRadioRequest", channel)) {
    return GBL::RESULT_FAILURE;
  }
  if (Environment::EnvironmentInterface::get().getBase()->configureRadioReq(channel) != GBL::RESULT_SUCCESS) {
    ENB_LOG_WARN(kLog, "Failed to call configureRadioReq");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

void EnvironmentRPCHandle::initSubscriptions() const {
  static const ProxyRPC::Subscription chain[] = {{"ENVIRONMENT_START_REQUEST", proxyStartRequest},
                                                 {"ENVIRONMENT_CONFIGURE_RADIO_REQUEST", proxyConfigureRadioRequest}};
  static_cast<void>(ProxyRPC::subscribeChain(*this, kLog, chain, "remote Environment"));
}

}  // namespace EnvironmentHandler

namespace {

int phyControllerDspReading(const char* path) {
  return Cavium::PhyCUtilsInterface::get().getBase()->procDspReading(path) == GBL::RESULT_SUCCESS ? 0 : 1;
}

int phyControllerInitRequest() {
  return Cavium::PhyCUtilsInterface::get().getBase()->sendPhyInitReq() == GBL::RESULT_SUCCESS ? 0 : 1;
}

// Every UE of the cell went with the lost core: its context and index (reported lost), its
// tunnels.
void dropUesOfLostCore(StackStats::Core core) {
  const bool firmwareLost = core == StackStats::Core::kFirmware;
  StackRrcUser::LostUe lost[StackRrcUser::kUeContextSlots];
  const unsigned n = StackRrcUser::dropUesOfLostCore(firmwareLost, lost);
  for (unsigned i = 0; i < n; ++i) StackUplaneUser::caviumPsRelayDropUe(lost[i].ueIdx, !firmwareLost);
}

// A user plane that was lost, held up and not started again, still holds the PDCP entities
// and tunnels of the UEs dropped with it: released there before a new UE takes an index. The
// PDCP releases go to a user plane known as a new process by its start count too: it holds
// none of them unless the count misled (a block written by another program), and then a wrong
// count costs the UEs' connections but not their indexes; a new upcore answers each release
// of an entity it does not hold with its confirm.
void releaseWhatTheUserPlaneStillHolds(bool sameProcess) {
  StackRrcUser::userPlaneBack(true);
  StackUplaneUser::caviumPsRelayUserPlaneBack(sameProcess);
}

// The relay's tunnel, forwarding and UE release requests are rows of the cell's state table.
bool admitRelayRequest(const char* op, StackUplaneUser::PsRelayMessageType_e kind, std::uint8_t ueIdx,
                       std::uint16_t crnti) {
  using StackRrcUser::RelayRequest;
  RelayRequest request = RelayRequest::TunnelSetup;
  switch (kind) {
    case StackUplaneUser::UPLANE_MSG_TUNNEL_SETUP_REQUEST: request = RelayRequest::TunnelSetup; break;
    case StackUplaneUser::UPLANE_MSG_TUNNEL_HO_SETUP_REQUEST: request = RelayRequest::HandoverTunnelSetup; break;
    case StackUplaneUser::UPLANE_MSG_TUNNEL_RELEASE_REQUEST: request = RelayRequest::TunnelRelease; break;
    case StackUplaneUser::UPLANE_MSG_UE_RELEASE_REQUEST: request = RelayRequest::UeRelease; break;
    case StackUplaneUser::UPLANE_MSG_TUNNEL_DATA_FWD_SETUP_REQUEST: request = RelayRequest::ForwardingSetup; break;
    case StackUplaneUser::UPLANE_MSG_TUNNEL_DATA_FWD_RELEASE_REQUEST: request = RelayRequest::ForwardingRelease; break;
    default: return true;  // no request of a UE
  }
  return StackRrcUser::relayRequestAdmitted(op, request, ueIdx, crnti);
}

}  // namespace

// The stack's bring-up with the real parts: the radio configuration and the DSP loader of
// the local-DSP platforms, the PHY controller's DSP reading and initialisation request on
// platform type 4 (the link asks the PHY controller only on that type), trace and FAPI logging.
void installStack() {
  Cavium::registerRadioConfigurator(Cavium::configureRadio);
  DspLoader::registerWithStackUtilities();
  Cavium::installPhyController();
  StackManager::BringUpHooks hooks;
  hooks.dspReading = phyControllerDspReading;
  hooks.sendPhyInitReq = phyControllerInitRequest;
  hooks.traceInit = Cavium::wtrace_init;
  hooks.fapiLoggingInit = [] {
    Cavium::fapiLogging_init();  // reports its own failures; it has no result
    return 0;
  };
  StackManager::registerBringUpHooks(hooks);
  StackManager::CoreLossHooks coreLoss;
  coreLoss.dropUes = dropUesOfLostCore;
  coreLoss.userPlaneBack = releaseWhatTheUserPlaneStillHolds;
  StackManager::registerCoreLossHooks(coreLoss);
  StackUplaneUser::psRelaySetUeHeldCheck([](std::uint8_t ueIdx) {
    StackRrcUser::UeContext held;
    return StackRrcUser::ueContextAt(ueIdx, held);
  });
  StackUplaneUser::psRelaySetUeAdmission(admitRelayRequest);
  StackRrcUser::RelayTunnelHooks tunnels;
  tunnels.holdsTunnels = StackUplaneUser::caviumPsRelayHoldsTunnels;
  tunnels.releaseTunnels = StackUplaneUser::caviumPsRelayReleaseUe;
  tunnels.renameTunnels = StackUplaneUser::caviumPsRelayRenameUe;
  StackRrcUser::installRelayTunnelHooks(tunnels);
  StackManager::installStackManager();
}
