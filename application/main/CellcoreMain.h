#pragma once
// The entry of cellcore: appmain and its start-up steps, the module table, and the broker
// hook of the environment controller's requests.
//
// Program start (application/main/cellcore.cpp): static initialisation announces the beacon
// channel and subscribes the broker hooks (lifecycle, environment), which connects the broker
// client (the process waits there until the broker answers); the application start stand-in
// then calls appmain once. appmain stores the user-plane endpoint, selects the hardware
// platform, starts the layer-2 beacon, applies the datastore's logger levels and runs the
// module table until the system shuts down (SIGTERM or SIGINT, which stop it in order at any
// point of the start too). A start-up failure ends appmain with 1 and the line "cellcore
// start-up failed: <reason>".

#include <cstdint>

#include "application/proxy/ProxyRPC.h"
#include "framework/common/GblBase.h"
#include "framework/system/schedule/Schedule.h"

namespace AppData {
// Build identification texts, each with its label ("Product ID: cellcore", "Timestamp: ...",
// "Git Commit: ...", "Git Branch: ...", "Git Status: ..."); a null text is not logged.
extern char const* productID;
extern char const* date;
extern char const* gitID;
extern char const* gitBranch;
extern char const* gitStatus;
}  // namespace AppData

// 0 after an orderly shutdown; 1 when the platform or the beacon could not be set up.
int appmain(int argc, char** argv);

// Platform from the general configuration's platform type (1 Q300, 3 Q200, 4 Q500; Q300
// when the record cannot be read). 0 when a platform was selected.
GBL::CmnResult localSetupInterfaces();
// The layer-2 beacon {instance filter, interval 2, layer 2, "DUPLEX=FDD|TDD"}. 0 when posted.
GBL::CmnResult localStartL2Beacon();

// The module table of cellcore (reactors 3 and 4; only the modules this program has).
GBL::SchReactorTable* cellcoreModuleTable();

// The cell's duplex mode from the default cell's rf container ("duplex-mode": "fdd" 0,
// "tdd" 1). 1 when it cannot be read.
GBL::CmnResult readCellDuplexMode(unsigned int cellId, std::uint32_t& mode);

namespace EnvironmentHandler {
// Broker handlers of "ENVIRONMENT_START_REQUEST" and "ENVIRONMENT_CONFIGURE_RADIO_REQUEST":
// parse the request and call the environment module with its channel. A body that does not
// parse, or a channel outside 0..39, is dropped with an error line: result 1, nothing called.
GBL::CmnResult proxyStartRequest(const char* topic, const char* body, unsigned long length);
GBL::CmnResult proxyConfigureRadioRequest(const char* topic, const char* body, unsigned long length);

// Subscribes the environment controller's two request subjects ("<topic>.<instance>") when
// built: the start request, then the configure-radio request. A refused subject ends the
// chain with warn "Failed to start subscription for <topic>" (APPL_ENVIRONMENT), so a refused
// start subject leaves the configure-radio subject unsubscribed too; both subscribed: info
// "Successfully started subscriptions for remote Environment".
class EnvironmentRPCHandle final : public ProxyRPC::ServiceHook {
 public:
  EnvironmentRPCHandle() { EnvironmentRPCHandle::initSubscriptions(); }
  void initSubscriptions() const override;
};
}  // namespace EnvironmentHandler

// Makes the stack manager the stack the environment starts, with this program's bring-up
// entries: the radio configuration, the DSP loader, the PHY controller (its DSP reading and
// initialisation request, asked on platform type 4 only), the stack message trace and the
// FAPI logging.
void installStack();

// Shutdown on SIGTERM and SIGINT: the handler wakes a thread that shuts the scheduler down
// (from appmain's start on; a scheduler not started yet starts and stops at once). A signal
// before appmain (while a static object waits for the broker, say) ends the process at once
// with status 0, the notice "signal N: cellcore stops during its start-up, no module was
// started" and "cellcore: signal N during the start-up: stopped" on standard error.
// Installed by the program's first static object; a second call does nothing.
void installShutdownSignals();
// appmain's first step: from here a signal shuts the scheduler down. When a signal's stop
// has taken the start-up already, it waits for that stop to end the process.
void enterAppmain();
