#pragma once
// The environment start of a cellcore program, shared by the scenarios that run it.

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "sim/controllers/EnvironmentController.h"

namespace e2etest {

// The line of cellcore's log that says the stack is up: the environment receives the stack
// manager's success report once the firmware reports RF and modem ready (in whatever state it
// is; it may keep the report for later).
inline constexpr char kStackUpLine[] = "|transition|ChannelId_stackManager: ENVIRONMENT_STACKSUCCESS_RSP";

// Sends the environment start request until cellcore's environment takes it: a request that
// arrives before reactor 4 runs is refused ("Failed to call startReq"), however long one waited
// for earlier start-up lines. `log` gives cellcore's log as it is now. True once the stack
// manager was asked to start.
inline bool startEnvironmentOf(SimCtrl::EnvironmentController& controller, std::function<std::string()> const& log) {
  const std::string refused = "Failed to call startReq";
  const std::string started = "init|ChannelId_environment:";
  auto count = [&log, &refused] {
    const std::string all = log();
    std::size_t n = 0;
    for (std::size_t at = all.find(refused); at != std::string::npos; at = all.find(refused, at + 1)) ++n;
    return n;
  };
  for (int attempt = 0; attempt < 50; ++attempt) {
    const std::size_t before = count();
    if (!controller.start(9)) return false;
    for (int i = 0; i < 100 && count() == before; ++i) {
      if (log().find(started) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (count() == before) return log().find(started) != std::string::npos;
  }
  return false;
}

}  // namespace e2etest
