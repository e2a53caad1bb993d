/*
 * Forwards the SDK's baseband calls to whichever engine is installed, held in one process-wide
 * atomic pointer. The release store and acquire load let a thread that sees the engine also see
 * its construction.
 */
#include "platform/octeon/Bbp.h"

#include <atomic>

#include "platform/octeon/Arena.h"

namespace octeon {
namespace {
std::atomic<BbpEngine*> gEngine{nullptr};
}  // namespace

void setBbpEngine(BbpEngine* engine) { gEngine.store(engine, std::memory_order_release); }

BbpEngine* bbpEngine() { return gEngine.load(std::memory_order_acquire); }

}  // namespace octeon

int cvmx_bbp_adma_init(int argument) {
  // The pointer is loaded once, so removing the engine between test and call cannot produce a null
  // call.
  octeon::BbpEngine* engine = octeon::bbpEngine();
  return engine != nullptr ? engine->admaInit(argument) : -1;
}

int cvmx_adma_io(void* local, std::uint64_t dspAddress, std::uint32_t bytes, int unit, int burst, int memoryFlag,
                 int channel) {
  octeon::BbpEngine* engine = octeon::bbpEngine();
  return engine != nullptr ? engine->admaIo(local, dspAddress, bytes, unit, burst, memoryFlag, channel) : -1;
}

void cvmx_bbp_stall_dsps(int dsp, int cores) {
  if (octeon::BbpEngine* engine = octeon::bbpEngine()) engine->stall(dsp, cores);
}

void cvmx_bbp_unstall_dsps(int dsp, int cores) {
  if (octeon::BbpEngine* engine = octeon::bbpEngine()) engine->unstall(dsp, cores);
}

// The attach result is dropped here; a failure stays readable in lastArenaError().
void cvmx_user_app_init() { octeon::ensureArena(); }
