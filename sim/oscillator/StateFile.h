#pragma once
// The oscillator model shared between processes through a small text file ("key=value"
// lines): the CSR tool stub reads it on every run, a test's radio stand-in writes the DAC
// into it. Virtual time runs `scale` times faster than the wall clock from `start`.

#include <string>

#include "sim/oscillator/Oscillator.h"

namespace Sim {

struct OscillatorState {
  OscillatorParams params;
  int dac = 30000;
  int ppsSelect = 0;
  bool ppsPresent = true;
  double start = 0.0;  // wall-clock seconds (CLOCK_REALTIME) of virtual time 0
  double scale = 1.0;
};

// Wall-clock seconds now.
double wallSeconds();
// Writes the state through a temporary file and a rename. False on failure.
bool saveOscillatorState(const std::string& path, const OscillatorState& state);
// Reads the state; false when the file cannot be read.
bool loadOscillatorState(const std::string& path, OscillatorState& state);
// The model as the state describes it at the current wall-clock time.
OscillatorModel modelAtNow(const OscillatorState& state);

}  // namespace Sim
