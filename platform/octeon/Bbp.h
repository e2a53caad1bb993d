#pragma once
// The baseband calls of the OCTEON simple executive that the DSP loader and the built-in test
// make: the ADMA engine that moves words between process memory and the DSP memories, and
// the stall control of the DSP cores. On this machine there are no DSPs: the calls go to an
// engine installed here (tests and the simulator install a DSP model); without one every
// transfer fails.

#include <cstdint>

namespace octeon {

class BbpEngine {
 public:
  virtual ~BbpEngine() = default;
  // Prepares the ADMA engine. 0 on success.
  virtual int admaInit(int argument) = 0;
  // One transfer of `bytes` bytes between `local` and DSP address `dspAddress` through ADMA
  // unit `unit` (odd units write to the DSP, even units read from it). 0 on success, any
  // other value is the engine's failure code.
  virtual int admaIo(void* local, std::uint64_t dspAddress, std::uint32_t bytes, int unit, int burst,
                     int memoryFlag, int channel) = 0;
  // Holds the cores of DSP `dsp` (0..2) stalled or releases them: `cores` 0 the first, 1 the
  // second, 2 both.
  virtual void stall(int dsp, int cores) = 0;
  virtual void unstall(int dsp, int cores) = 0;
};

// Installs `engine` (null: none). The caller keeps it alive while installed.
void setBbpEngine(BbpEngine* engine);
BbpEngine* bbpEngine();

}  // namespace octeon

// SDK names. Without an engine: adma_init and adma_io answer -1, the stall calls do nothing.
int cvmx_bbp_adma_init(int argument);
int cvmx_adma_io(void* local, std::uint64_t dspAddress, std::uint32_t bytes, int unit, int burst, int memoryFlag,
                 int channel);
void cvmx_bbp_stall_dsps(int dsp, int cores);
void cvmx_bbp_unstall_dsps(int dsp, int cores);
// Prepares user-mode memory access: attaches the arena when this process has none.
void cvmx_user_app_init();
