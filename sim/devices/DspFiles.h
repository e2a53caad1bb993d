#pragma once
// Generated DSP files under a target root, for the programs that load the DSPs (tests and
// the demo): what the boot image of a board would carry.
//
// Local DSPs (every platform but type 4), read by the DSP loader:
//   /etc/dsp.tgz      the program images of the three DSPs, "DSP_<RX0|RX1|TX>_<IMEM|SMEM|DMEM>.data"
//                     (one hexadecimal word a line; IMEM holds 65,536 words, then the line
//                     with their CRC as the DSP computes it)
//   /etc/cazac.gz, /etc/pf4cazac.gz   the PHY's CAZAC tables (6,438,720 and 77,280 bytes)
// PHY controller (type 4), read by the stack's DSP reading:
//   /dsp/dsp_load_config.txt and /dsp/DSP_IMAGES/DSP<n>/{imem,dmem}.dat for two images.
//
// Words are a fixed function of DSP, memory and index, so a test can recompute them.

#include <cstdint>
#include <string>

namespace Sim {

struct LocalDspFiles {
  std::size_t smemWords = 300;
  std::size_t dmemWords = 200;
  bool goodCrc = true;  // false: every IMEM's CRC line is off by one bit (the DSPs report a mismatch)
};

// Word `index` of DSP `dsp` (1..3) in memory 0 IMEM, 1 SMEM, 2 DMEM.
std::uint32_t dspImageWord(int dsp, int memory, std::size_t index);

// Writes the local DSP files below `root` (a host folder: the target's "/"). False with
// `error` when a file cannot be written or packed.
bool writeLocalDspFiles(const std::string& root, const LocalDspFiles& files, std::string& error);
bool writePhyControllerDspFiles(const std::string& root, std::string& error);

}  // namespace Sim
