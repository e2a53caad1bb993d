// uplane_relay_sim: the user-plane stand-in as a program, on the arena named by OCTEON_ARENA
// (as cellcore and upcore attach it): answers the relay's GTP requests until SIGTERM or
// SIGINT. Prints "ready" once the rings are found or made.
//
//   OCTEON_ARENA=/my-arena uplane_relay_sim [--fail <bearer id>]...

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

#include "platform/octeon/Arena.h"
#include "sim/uplane_relay/UplaneRelaySim.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  if (!octeon::ensureArena()) {
    std::fprintf(stderr, "uplane_relay_sim: no arena: %s\n", octeon::lastArenaError().c_str());
    return 1;
  }
  simrelay::UplaneRelaySim sim;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--fail") == 0) sim.failBearer(static_cast<std::uint8_t>(std::atoi(argv[i + 1])));
  }
  if (!sim.start()) {
    std::fprintf(stderr, "uplane_relay_sim: the rings cannot be had\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  while (gStop == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  sim.stop();
  return 0;
}
