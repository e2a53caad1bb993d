// The static objects of cellcore, built before main in this order: the broker user (the
// hooks connect the broker client as "cellcore"), the relay's platform side (the Cavium
// side, before any broker hook can refuse a relay request), the beacon channel on reactor 3,
// then the broker hooks (the first of them connects the broker client).

#include "application/beacon/Beacon.h"
#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/main/CellcoreMain.h"
#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserHandoverHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserHooks.h"
#include "application/stacks/cavium/uplaneuser/UplaneUser.h"
#include "application/stacks/generic/psrelay/PsRelayHooks.h"
#include "application/stacks/generic/rrc/StackRrcPeerHooks.h"
#include "application/stacks/generic/rrc/StackRrcRemoteHook.h"
#include "framework/common/LoggingUtils.h"

namespace EnvironmentHandler {

// Subscribes the environment controller's two request subjects ("<topic>.<instance>").
class EnvironmentRPCHandle final : public ProxyRPC::ServiceHook {
 public:
  EnvironmentRPCHandle() { EnvironmentRPCHandle::initSubscriptions(); }
  void initSubscriptions() const override {
    if (subscribe("ENVIRONMENT_START_REQUEST", proxyStartRequest, nullptr) != GBL::RESULT_SUCCESS) return;
    if (subscribe("ENVIRONMENT_CONFIGURE_RADIO_REQUEST", proxyConfigureRadioRequest, nullptr) != GBL::RESULT_SUCCESS) {
      return;
    }
    ENB_LOG_INFO(LoggingUtils::LOG_APPL_ENVIRONMENT, "Successfully started subscriptions for remote Environment");
  }
};

}  // namespace EnvironmentHandler

namespace {
ProxyRPC::BrokerUserName const brokerUserName{"cellcore"};
bool const relayPlatformInstalled = (StackUplaneUser::caviumPsRelayInstall(), true);
Beacon::BeaconScheduleClient const beaconScheduleClient;
LifecycleMgmt::LifecycleServiceHook const lifecycleServiceHook;
EnvironmentHandler::EnvironmentRPCHandle const environmentRpcHandle;
StackRRCUserHandler::StackRRCUserServiceHook const rrcUserCellConfigHook;
StackRRCUserHandler::StackRRCUserConnectionServiceHook const rrcUserConnectionHook;
StackRRCUserHandler::StackRRCUserLocalServiceHook const rrcUserLocalHook;
StackRRCUserHandler::StackRRCUserHandoverServiceHook const rrcUserHandoverHook;
StackRRCUserPeerMsgService::StackRRCUserPeerMsgServiceHook const rrcUserPeerMsgHook;
StackRrcUser::StackrrcuserRemoteServiceHandle const rrcRemoteHook;
StackUPlanePSRelayService::StackUPlanePSRelayServiceHook const psRelayHook;
}  // namespace
