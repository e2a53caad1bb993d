#pragma once
// What the scenarios of a peer's failure share: waiting on a condition with a bound, a fresh
// UE's message sent until it is seen, a server of this test program killed by its process id,
// the environment's state report awaited and the cell set up.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "sim/controllers/CellConfigController.h"
#include "sim/controllers/EnvironmentController.h"
#include "tests/support/TestSupport.h"

namespace e2etest {

// Polls `condition` every 50 ms for at most `limit`.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// `send` again until `seen`: after each send `seen` is polled for up to `perTry`, for at most
// `limit` in all. A fresh UE's check needs it: an uplink NAS message the UE sends between its
// security mode complete and upcore's second keys does not come through (the UE ciphers from
// the complete on, upcore once the keys reach it), so one is sent again until one is seen.
template <class Send, class Seen>
bool sentUntilSeen(Send send, Seen seen, std::chrono::milliseconds perTry, std::chrono::milliseconds limit) {
  return e2etest::eventually([&] { return send() && e2etest::eventually(seen, perTry); }, limit);
}

// SIGKILL to the server's process, reaped: the port is closed when this returns.
inline bool killByPid(enbtest::ServerProcess& server) {
  const pid_t pid = server.pid();
  if (pid <= 0 || ::kill(pid, SIGKILL) != 0) return false;
  return eventually([&server] { return !server.running(); }, std::chrono::seconds(10));
}

// A state report of the environment that says `ready`, within `bound` (the reports before
// it, the start-up's and the start responses, are passed over).
inline bool environmentStateReported(SimCtrl::EnvironmentController& environment, bool ready,
                                     std::chrono::milliseconds bound) {
  SimCtrl::EnvironmentReport report;
  const auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    if (!environment.nextReport(report, std::chrono::seconds(1))) continue;
    if (report.kind == SimCtrl::EnvironmentReport::kState && report.ready == ready) return true;
  }
  return false;
}

// The cell configuration control's set-up of cell 1, confirmed with success within `bound`.
inline ::testing::AssertionResult cellSetUpConfirmed(SimCtrl::CellConfigController& cellControl,
                                                     std::chrono::milliseconds bound) {
  const auto setup = cellControl.setUpCell(12, 1, bound);
  if (setup.confirmed && setup.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cell set-up: confirmed " << setup.confirmed << ", status " << setup.status << " "
                                       << setup.error;
}

}  // namespace e2etest
