/*
 * Reads a line-based text description of radio calibration into a header and a list of bands, then
 * encodes those as file bytes or as an EEPROM image. Parsing is a single pass that depends on
 * order: a point joins the latest band, and a band or point is judged by the version and antenna
 * count read so far. Settings that affect later lines therefore belong at the top.
 */
#include "sim/devices/CalImage.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "radio/CalFile.h"
#include "radio/RecordStore.h"

namespace Sim {
namespace {

using Fields = std::map<std::string, std::string>;

// Consumes the rest of the line. Words without '=' are dropped, and a repeated key keeps its last
// value.
Fields fieldsOf(std::istringstream& words) {
  Fields fields;
  std::string word;
  while (words >> word) {
    auto eq = word.find('=');
    if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return fields;
}

// The fallback applies only to an absent key; a value that does not start with a number becomes 0
// through atoi.
int number(const Fields& f, const char* key, int fallback = 0) {
  auto it = f.find(key);
  return it == f.end() ? fallback : std::atoi(it->second.c_str());
}

// Returns exactly count values, so rxPoint can index without checking: lna=5,7 gives 5, 7, 0, 0,
// and surplus items are ignored.
std::vector<int> numbers(const Fields& f, const char* key, std::size_t count) {
  std::vector<int> out(count, 0);
  auto it = f.find(key);
  if (it == f.end()) return out;
  std::istringstream list(it->second);
  std::string item;
  for (std::size_t i = 0; i < count && std::getline(list, item, ','); ++i) out[i] = std::atoi(item.c_str());
  return out;
}

radio::rx_cal_point rxPoint(const Fields& f) {
  radio::rx_cal_point p;
  p.Temp = number(f, "temp");
  p.Freq = number(f, "freq");
  p.GainCal = number(f, "gaincal");
  auto lna = numbers(f, "lna", 4);
  auto mix = numbers(f, "mix", 4);
  p.LNA_3 = lna[0];
  p.LNA_14 = lna[1];
  p.LNA_17 = lna[2];
  p.LNA_21 = lna[3];
  p.Mix_0 = mix[0];
  p.Mix_3 = mix[1];
  p.Mix_9 = mix[2];
  p.Mix_21 = mix[3];
  p.Bandwidth = number(f, "bw");
  return p;
}

// Keeps one row of points per antenna. The caller must have checked that ant is not negative and
// is below ants, as the index is used directly.
template <typename Point>
void addPoint(std::vector<std::vector<Point>>& rows, int ants, int ant, const Point& p) {
  if (rows.size() < static_cast<std::size_t>(ants)) rows.resize(static_cast<std::size_t>(ants));
  rows[static_cast<std::size_t>(ant)].push_back(p);
}

}  // namespace

// Starts from defaults, so a description may leave out any setting. On failure, out keeps what was
// read before the bad line.
bool parseCalDescription(const std::string& text, CalDescription& out, std::string& error) {
  out = CalDescription{};
  radio::cal_header& h = out.header;
  h.cal_version = 2;
  h.chip_num = 1;
  h.ant_num = 2;
  h.dac_value = 35000;
  std::istringstream lines(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(lines, line)) {
    // Blank and comment lines count too, so the number in an error matches the text.
    ++lineNo;
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    if (first == "band") {
      int band = 0;
      if (!(words >> band)) return fail("band without a number");
      Fields f = fieldsOf(words);
      // Checked before i is used, since the header's band arrays have a fixed size.
      if (out.bands.size() >= static_cast<std::size_t>(radio::kMaxBandEntries)) return fail("more than 5 bands");
      std::size_t i = out.bands.size();
      int power = number(f, "maxpower", 20);
      h.max_band[i] = static_cast<std::uint16_t>(band);
      // Before version 2 the band number is packed into the power: band 40 with maxpower=24 stores
      // 4024, otherwise just 24. This uses the version known at this line, so version= must come
      // before the bands.
      h.max_power[i] = static_cast<std::uint16_t>(h.cal_version >= 2 ? power : band * 100 + power);
      radio::cal_band_info info;
      info.band = band;
      out.bands.push_back(info);
      h.max_power_entry = static_cast<int>(out.bands.size());
      continue;
    }
    if (first == "tx" || first == "rx" || first == "snf") {
      if (out.bands.empty()) return fail("point before any band");
      Fields f = fieldsOf(words);
      int ant = number(f, "ant");
      // A missing ant means antenna 0. With the default count of 2, ant=2 is refused unless a
      // larger antennas= came earlier.
      if (ant < 0 || ant >= h.ant_num || ant >= radio::kMaxFileAnts) return fail("antenna out of range");
      radio::cal_band_info& band = out.bands.back();
      if (first == "tx") {
        radio::tx_cal_point p{number(f, "temp"), number(f, "freq"), number(f, "power"),
                              number(f, "reg"),  number(f, "slope"), number(f, "bw")};
        addPoint(band.tx_caldata, h.ant_num, ant, p);
      } else {
        addPoint(first == "rx" ? band.rx_caldata : band.snf_caldata, h.ant_num, ant, rxPoint(f));
      }
      continue;
    }
    auto eq = first.find('=');
    if (eq == std::string::npos) return fail("unknown statement '" + first + "'");
    std::string key = first.substr(0, eq), value = first.substr(eq + 1);
    if (key == "model") {
      h.model_state = value;
    } else if (key == "hardware") {
      h.hardware_ver = value;
    } else if (key == "dac") {
      h.dac_value = std::atoi(value.c_str());
    } else if (key == "version") {
      h.cal_version = std::atoi(value.c_str());
    } else if (key == "chips") {
      h.chip_num = std::atoi(value.c_str());
    } else if (key == "antennas") {
      h.ant_num = std::atoi(value.c_str());
    } else if (key == "vswr_pairs") {
      h.vswr_pair = std::atoi(value.c_str());
    } else if (key == "pwm") {
      // atoi stops at the comma, so pwm=3,7 gives low 3 and then high 7; without a comma the high
      // value is left as it was.
      h.pwmreg_low = std::atoi(value.c_str());
      auto comma = value.find(',');
      if (comma != std::string::npos) h.pwmreg_high = std::atoi(value.c_str() + comma + 1);
    } else {
      return fail("unknown key '" + key + "'");
    }
  }
  // Gives each band one transmit and one receive row per antenna by the final count, even when it
  // has no points. Sniffer rows are evened out only from version 3 on.
  for (auto& band : out.bands) {
    for (auto* rows : {&band.tx_caldata}) rows->resize(static_cast<std::size_t>(h.ant_num));
    band.rx_caldata.resize(static_cast<std::size_t>(h.ant_num));
    if (h.cal_version >= 3) band.snf_caldata.resize(static_cast<std::size_t>(h.ant_num));
  }
  return true;
}

std::vector<std::uint8_t> calibrationFile(const CalDescription& d) { return radio::encodeCalibration(d.header, d.bands); }

// Wraps the same bytes that calibrationFile returns as the only record of the store.
std::vector<std::uint8_t> calibrationEeprom(const CalDescription& d) {
  return radio::buildRecordStore({{radio::kCalRecordType, calibrationFile(d)}});
}

}  // namespace Sim
