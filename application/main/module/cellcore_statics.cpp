// The static objects of cellcore, built before main in this order: the orderly stop on
// SIGTERM and SIGINT (so that it holds while the broker is awaited), the broker user (the
// hooks connect the broker client as "cellcore"), the relay's platform side (the Cavium
// side, before any broker hook can refuse a relay request), the beacon channel on reactor 3,
// then the broker hooks (the first of them connects the broker client).

#include "application/beacon/Beacon.h"
#include "application/lifecyclemgmt/LifecycleMgmt.h"
#include "application/main/CellcoreMain.h"
#include "application/proxy/ProxyRPC.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnectionHooks.h"
#include "application/stacks/cavium/rrcuser/RrcUserHooks.h"
#include "application/stacks/cavium/uplaneuser/UplaneUser.h"
#include "application/stacks/generic/psrelay/PsRelayHooks.h"
#include "application/stacks/generic/rrc/StackRrcPeerHooks.h"
#include "application/stacks/generic/rrc/StackRrcRemoteHook.h"
#include "framework/common/LoggingUtils.h"

namespace {
// First: the stop on SIGTERM and SIGINT holds while the hooks below wait for the broker.
bool const stopSignalsInstalled = (installShutdownSignals(), true);
ProxyRPC::BrokerUserName const brokerUserName{"cellcore"};
bool const relayPlatformInstalled = (StackUplaneUser::caviumPsRelayInstall(), true);
Beacon::BeaconScheduleClient const beaconScheduleClient;
LifecycleMgmt::LifecycleServiceHook const lifecycleServiceHook;
EnvironmentHandler::EnvironmentRPCHandle const environmentRpcHandle;
StackRRCUserHandler::StackRRCUserLocalServiceHook const rrcUserLocalHook;
StackRRCUserHandler::StackRRCUserConnectionServiceHook const rrcUserConnectionHook;
StackRRCUserHandler::StackRRCUserServiceHook const rrcUserCellConfigHook;
StackRRCUserPeerMsgService::StackRRCUserPeerMsgServiceHook const rrcUserPeerMsgHook;
StackUPlanePSRelayService::StackUPlanePSRelayServiceHook const psRelayHook;
StackRrcUser::StackrrcuserRemoteServiceHandle const rrcRemoteHook;
}  // namespace
