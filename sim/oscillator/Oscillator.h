#pragma once
// Model of the board's reference oscillator, its DAC8571 tuning DAC and the GPS 1PPS edge,
// as the oscillator servo sees them through the baseband register BBP_RFIF_SAMPLE_ADJ_ERROR.
//
// Frequency error (ppm) at virtual time t (seconds):
//   gainPpmPerLsb * (dac - centreDac) + offsetPpm + driftPpmPerHour * t / 3600 + noise
// The RF interface counts clockspeed * 1000 ticks per second (clockspeed of the servo's
// bandwidth table: 30,720 at 10 MHz). Over one 1PPS interval it counts
// error * 1e-6 * clockspeed * 1000 ticks too many (rounded to whole ticks, with Gaussian
// measurement noise); the register shows that count modulo clockspeed, so a negative error
// reads as clockspeed minus its size (the servo folds it back).
//
// With the 1PPS absent the register keeps its last value. The text functions print what
// the CSR access tool prints for the two registers the servo reads.

#include <cstdint>
#include <random>
#include <string>

namespace Sim {

struct OscillatorParams {
  double gainPpmPerLsb = 0.00015;   // a ±5 ppm pull over the 16-bit range
  int centreDac = 30000;            // the DAC value of zero error at t = 0 without offset
  double offsetPpm = 0.0;           // initial error at the centre value
  double driftPpmPerHour = 0.0;     // ageing / temperature drift
  double noiseTicks = 0.0;          // standard deviation of one count, in ticks
  std::uint32_t seed = 1;
};

class OscillatorModel {
 public:
  explicit OscillatorModel(OscillatorParams params = {});

  // The DAC takes 16-bit values.
  void setDac(int value);
  int dac() const { return dac_; }
  void advance(double seconds) { time_ += seconds; }
  double time() const { return time_; }
  void setPpsPresent(bool present) { ppsPresent_ = present; }
  // The 1PPS input selection field (the servo writes 0x4).
  void setPpsSelect(int value) { ppsSelect_ = value; }
  int ppsSelect() const { return ppsSelect_; }

  // Frequency error now, without noise (ppm).
  double frequencyErrorPpm() const;
  // The signed tick count of one 1PPS interval now (noise included), and the register value
  // for the given clockspeed (15,360, 30,720, 46,080 or 61,440).
  int ticksPerSecond(int clockspeed);
  int sampleAdjError(int clockspeed);

  // Text of the CSR tool for BBP_RFIF_SAMPLE_ADJ_ERROR (OFFSET in the fifth column) and for
  // MIO_PTP_PHY_1PPS_IN (SEL in the sixth column).
  std::string sampleAdjErrorText(int clockspeed);
  std::string ppsInText() const;

 private:
  OscillatorParams p_;
  int dac_;
  double time_ = 0.0;
  bool ppsPresent_ = true;
  int ppsSelect_ = 0;
  int lastRegister_ = 0;
  std::mt19937 rng_;
};

}  // namespace Sim
