#include "sim/oscillator/StateFile.h"

#include <time.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace Sim {

double wallSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool saveOscillatorState(const std::string& path, const OscillatorState& s) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out.precision(17);
    out << "dac=" << s.dac << "\nsel=" << s.ppsSelect << "\npps=" << (s.ppsPresent ? 1 : 0) << "\nstart=" << s.start
        << "\nscale=" << s.scale << "\ngain=" << s.params.gainPpmPerLsb << "\ncentre=" << s.params.centreDac
        << "\noffset=" << s.params.offsetPpm << "\ndrift=" << s.params.driftPpmPerHour
        << "\nnoise=" << s.params.noiseTicks << "\nseed=" << s.params.seed << "\n";
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool loadOscillatorState(const std::string& path, OscillatorState& s) {
  std::ifstream in(path);
  if (!in) return false;
  std::map<std::string, double> v;
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) v[line.substr(0, eq)] = std::strtod(line.c_str() + eq + 1, nullptr);
  }
  s.dac = static_cast<int>(v["dac"]);
  s.ppsSelect = static_cast<int>(v["sel"]);
  s.ppsPresent = v["pps"] != 0.0;
  s.start = v["start"];
  s.scale = v["scale"];
  s.params.gainPpmPerLsb = v["gain"];
  s.params.centreDac = static_cast<int>(v["centre"]);
  s.params.offsetPpm = v["offset"];
  s.params.driftPpmPerHour = v["drift"];
  s.params.noiseTicks = v["noise"];
  s.params.seed = static_cast<std::uint32_t>(v["seed"]);
  return true;
}

OscillatorModel modelAtNow(const OscillatorState& s) {
  double virtualTime = (wallSeconds() - s.start) * s.scale;
  OscillatorParams p = s.params;
  p.seed += static_cast<std::uint32_t>(virtualTime * 1000.0);  // fresh noise per reading
  OscillatorModel m(p);
  m.setDac(s.dac);
  m.setPpsSelect(s.ppsSelect);
  m.setPpsPresent(s.ppsPresent);
  m.advance(virtualTime);
  return m;
}

}  // namespace Sim
