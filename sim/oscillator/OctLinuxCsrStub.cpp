// Stand-in for the OCTEON CSR access tool on the oscillator model: prints the tool's text for
// BBP_RFIF_SAMPLE_ADJ_ERROR and MIO_PTP_PHY_1PPS_IN, and stores a written 1PPS selection.
// The model state is the file named by OSCILLATOR_STATE. Clockspeed: OSCILLATOR_CLOCKSPEED
// (default 30720, the 10 MHz value). OSCILLATOR_DAC_FILE, when set, names a file whose first
// number is the DAC value in force (the radio simulator's DAC record), used instead of the
// state's.
//   oct-linux-csr <register> [value]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/oscillator/StateFile.h"

int main(int argc, char** argv) {
  const char* statePath = std::getenv("OSCILLATOR_STATE");
  Sim::OscillatorState state;
  if (argc < 2 || statePath == nullptr || !Sim::loadOscillatorState(statePath, state)) {
    std::fputs("oct-linux-csr: no register or no model state\n", stderr);
    return 1;
  }
  const char* speed = std::getenv("OSCILLATOR_CLOCKSPEED");
  int clockspeed = speed != nullptr ? std::atoi(speed) : 30720;
  std::string reg = argv[1];
  if (reg == "MIO_PTP_PHY_1PPS_IN" && argc >= 3) {
    state.ppsSelect = static_cast<int>(std::strtol(argv[2], nullptr, 0));
    return Sim::saveOscillatorState(statePath, state) ? 0 : 1;
  }
  if (const char* dacFile = std::getenv("OSCILLATOR_DAC_FILE")) {
    if (FILE* f = std::fopen(dacFile, "r")) {
      if (std::fscanf(f, "%d", &state.dac) != 1) state.dac = 0;
      std::fclose(f);
    }
  }
  Sim::OscillatorModel model = Sim::modelAtNow(state);
  if (reg == "MIO_PTP_PHY_1PPS_IN") {
    std::fputs(model.ppsInText().c_str(), stdout);
  } else if (reg == "BBP_RFIF_SAMPLE_ADJ_ERROR") {
    std::fputs(model.sampleAdjErrorText(clockspeed).c_str(), stdout);
  } else {
    std::fprintf(stderr, "oct-linux-csr: unknown register %s\n", reg.c_str());
    return 1;
  }
  return 0;
}
