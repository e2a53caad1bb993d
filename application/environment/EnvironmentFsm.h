#pragma once
// The environment module's state machine (reactor 4). The states live in the module:
//
//   EnvironmentStateTop
//   ├── EnvironmentGroupInitializing      retry timer every 20 s while inside
//   │   ├── EnvironmentStateWaitForGps    tick: GPS start again; GPS answer: on to LEDs
//   │   ├── EnvironmentStateWaitForLed    tick: LED start again; LED answer: on to the stack
//   │   └── EnvironmentStateWaitForStack  tick: stack start again; success: not ready
//   └── EnvironmentGroupRunning
//       ├── EnvironmentStateReadyForBroadcast     GPS bad or stack failure: not ready;
//       │                                         configure radio: script once
//       └── EnvironmentStateNotReadyForBroadcast  GPS good with the stack up, or the stack
//                                                 back (success) with GPS good: ready
//
// While running, a tick every 5 s looks whether the datastore still holds the configuration
// cellcore started from ("/enb-internal/platform"). A datastore that answers without it (back
// from an outage empty: a server restarted without its file) is said once at error level and
// the machine is not ready for broadcast until the datastore holds it again (looked at every
// 30 s meanwhile). An unreachable datastore changes nothing here.
//
// Once running, the stack manager's answers report the stack lost (failure) and back again
// (success, after the firmware's readiness handshake ran again): the machine is ready for
// broadcast only while GPS is good and the stack is up, and reports each change. A failure
// while not ready with GPS bad is not taken as the stack lost (it may be the init failure
// saved before the stack's success).
//
// Answers that arrive before the state that wants them are saved and offered again after
// the next change of state (a waiting state hands them up with an info line; in the stack's
// state only a message no waiting state expects is an error); a configure-radio request waits (saved by the top state) until
// the machine is ready for broadcast.

#include <cstdint>

#include "framework/fsm/GblFsm.h"
#include "framework/system/timer/SysTimer.h"

namespace Environment {

class EnvironmentFsm final : public GBL::Fsm {
 public:
  EnvironmentFsm();
  ~EnvironmentFsm() override;
  // "Changing from state %s to state %s" (notice, marker "|CHG STA|").
  void logMsg(char const* fromState, char const* toState) override;

  // In memory-service storage; null after the emergency line "Can't create EnvironmentFsm".
  static EnvironmentFsm* createEnvironmentFsm();
  static void destroyEnvironmentFsm(EnvironmentFsm* fsm);

  std::uint16_t timeOutTimer = SysTimer::kNoTimer;
  // What the running states decide on: the last GPS update and the stack's last answer.
  bool gpsGood = false;
  bool stackUp = true;  // the running group is entered on the stack's success
  // The datastore came back from an outage without the configuration cellcore started from
  // (a server restarted without its file): not ready for broadcast until it holds it again.
  bool configurationLost = false;
  unsigned ticksWhileLost = 0;                  // datastore ticks since the last look while lost
  std::uint16_t datastoreTimer = SysTimer::kNoTimer;  // the running group's tick
};

// The module's machine (null before environmentInit). Tests and diagnostics.
EnvironmentFsm* currentEnvironmentFsm();
// Tests: the radio start script may run again.
void resetRadioConfigured();

}  // namespace Environment
