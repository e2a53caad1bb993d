#include "sim/oscillator/Oscillator.h"

#include <cmath>
#include <cstdio>

namespace Sim {

OscillatorModel::OscillatorModel(OscillatorParams params) : p_(params), dac_(params.centreDac), rng_(params.seed) {}

void OscillatorModel::setDac(int value) { dac_ = value < 0 ? 0 : value > 65535 ? 65535 : value; }

double OscillatorModel::frequencyErrorPpm() const {
  return p_.gainPpmPerLsb * (dac_ - p_.centreDac) + p_.offsetPpm + p_.driftPpmPerHour * time_ / 3600.0;
}

int OscillatorModel::ticksPerSecond(int clockspeed) {
  double ticks = frequencyErrorPpm() * 1e-6 * clockspeed * 1000.0;
  if (p_.noiseTicks > 0) ticks += std::normal_distribution<double>(0.0, p_.noiseTicks)(rng_);
  return static_cast<int>(std::lround(ticks));
}

int OscillatorModel::sampleAdjError(int clockspeed) {
  if (!ppsPresent_ || clockspeed <= 0) return lastRegister_;
  int t = ticksPerSecond(clockspeed) % clockspeed;
  lastRegister_ = t < 0 ? t + clockspeed : t;
  return lastRegister_;
}

std::string OscillatorModel::sampleAdjErrorText(int clockspeed) {
  int v = sampleAdjError(clockspeed);
  char text[256];
  std::snprintf(text, sizeof text,
                "BBP_RFIF_SAMPLE_ADJ_ERROR(0x80010f0000868478) = 0x%016x\n"
                "  [63:16] RESERVED             =          0 (0x0)\n"
                "  [15: 0] OFFSET               = %10d (0x%x)\n",
                v, v, v);
  return text;
}

std::string OscillatorModel::ppsInText() const {
  char text[256];
  std::snprintf(text, sizeof text,
                "MIO_PTP_PHY_1PPS_IN(0x8001070000000f80) = 0x%016x\n"
                "  [63: 5] RESERVED             =          0 (0x0)\n"
                "  [ 4: 0] SEL                  = %10d (0x%x)\n",
                ppsSelect_, ppsSelect_, ppsSelect_);
  return text;
}

}  // namespace Sim
