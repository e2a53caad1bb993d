#include "radio/RxGainGen.h"

#include <cstdio>
#include <memory>

#include "platform/rootpath/RootPath.h"
#include "radio/Ad9361Spi.h"
#include "radio/CalData.h"
#include "radio/CalLookup.h"
#include "radio/RfLog.h"
#include "radio/RfSeams.h"

namespace radio {

const rx_table_conf rx_up_cfg[4] = {
    {30, 14, 15, 1, 0, 3, 5, 0},
    {kOpen, 17, 15, kOpen, 0, 3, 18, 0},
    {kOpen, 21, kOpen, kOpen, 0, 2, 26, 0},
    {kOpen, 21, 26, kOpen, 0, 3, 24, kOpen},
};
const rx_table_conf rx_down_cfg[7] = {
    {30, 14, 15, 1, 0, 3, 0, 0},          {kOpen, 3, 15, kOpen, 0, 3, 8, 0},  {kOpen, 3, 9, kOpen, 0, 3, 9, 0},
    {kOpen, 3, 9, kOpen, -6, 3, 9, 0},    {kOpen, 3, 3, kOpen, 0, 3, 3, 0},   {kOpen, 3, 3, kOpen, -6, 3, 3, 0},
    {kOpen, 3, 0, kOpen, -6, 3, 0, kOpen},
};

int table_upper_bound = 999;
int table_lower_bound = -999;

namespace {

constexpr int kRows = 72;
constexpr float kMaxGain = 71.0f;

std::unique_ptr<std::vector<RxGainRows>> rx_gain_tables;
int use_gain_idx[2] = {0, 0};
int rx_table_log_on = 0;
FILE* gUpLog = nullptr;
FILE* gDownLog = nullptr;

// The direction of a pass: +1 upward, -1 downward.
struct Direction {
  int step;
  FILE** log;
  const char* fracSeparator;
};
constexpr Direction kUp{+1, &gUpLog, " "};
constexpr Direction kDown{-1, &gDownLog, "  "};

RxGainRow* row(int antenna, int total) {
  if (!rx_gain_tables || antenna < 0 || static_cast<std::size_t>(antenna) >= rx_gain_tables->size() || total < 0 ||
      total >= kRows)
    return nullptr;
  return &(*rx_gain_tables)[static_cast<std::size_t>(antenna)][static_cast<std::size_t>(total)];
}

// CalGain (dB) of the antenna's receive table entry for nominal gain `gain` (0 without
// calibration).
float calGainOf(int antenna, int gain) {
  chip_gain_table* chip = chipRecord(0);
  if (chip == nullptr || antenna < 0 || static_cast<std::size_t>(antenna) >= chip->rx_gain_table.size()) return 0.0f;
  int index = static_cast<int>(kMaxGain - static_cast<float>(gain));
  index = index < 0 ? 0 : index >= kRows ? kRows - 1 : index;
  return chip->rx_gain_table[static_cast<std::size_t>(antenna)].entries[static_cast<std::size_t>(index)].CalGain;
}

void logRow(const Direction& dir, const RxGainRow& r, float gainCal, float lna, float mix, float fraction) {
  FILE* file = *dir.log;
  if (file == nullptr) {
    std::puts("no memory");
    return;
  }
  std::fprintf(file,
               "TotalGain:%d LNA:%d MIX:%d LPF:%d TIA:%d GainCal:%f lna_offs:%f mix_offs:%f GainCal_fraction:%f%sFractional_offs:%f\n",
               r.Total_gain, r.LNA, r.Mix, r.LPF, r.TIA, static_cast<double>(gainCal), static_cast<double>(lna),
               static_cast<double>(mix), static_cast<double>(fraction), dir.fracSeparator, static_cast<double>(r.Fractional_offs));
}

rx_table_conf segmentEnd(rx_table_conf r, int T, const Direction& dir) {
  r.Total_Gain = T - dir.step;
  r.shift_cfg = 1;
  return r;
}

// One row of a pass, or the end of the segment (shift_cfg 1 in the answer).
rx_table_conf establish(rx_table_conf r, int a, const Direction& dir) {
  const int T = r.Total_Gain;
  const bool beyond = dir.step > 0 ? T >= kRows : T < 0;
  if (beyond || T - r.Lna - r.Mix - r.Tia < 0) return segmentEnd(r, T, dir);
  auto past = [&](int value) { return dir.step > 0 ? value > r.stop : value < r.stop; };
  if (r.Dym == 3) {
    float lnaOffs = Get_LNA_offset(r.Lna, a) / 100.0f;
    float mixOffs = Get_MIX_offset(r.Mix, a) / 100.0f;
    float gainCal = calGainOf(a, T);
    float fraction = gainCal - static_cast<float>(static_cast<int>(gainCal));
    float x = lnaOffs + mixOffs + fraction;
    int lpf = T - r.Lna - r.Mix - r.Tia + passRound(x);
    if (past(lpf)) {
      rx_table_conf end = segmentEnd(r, T, dir);
      end.Lpf = lpf - dir.step;
      return end;
    }
    RxGainRow stored{T, r.Lna, r.Mix, lpf, r.Tia, x - static_cast<float>(passRound(x))};
    if (RxGainRow* target = row(a, T)) *target = stored;
    if (rx_table_log_on == 1) logRow(dir, stored, gainCal, lnaOffs, mixOffs, fraction);
    return {T, r.Lna, r.Mix, lpf, r.Tia, 3, r.stop, r.shift_cfg};
  }
  if (r.Dym == 2) {
    int mix = T - r.Lna - r.Lpf - r.Tia;
    if (past(mix)) {
      rx_table_conf end = segmentEnd(r, T, dir);
      end.Mix = mix - dir.step;
      return end;
    }
    const RxGainRow* previous = row(a, T - dir.step);
    RxGainRow stored{T, r.Lna, mix, r.Lpf, r.Tia, previous != nullptr ? previous->Fractional_offs : 0.0f};
    if (RxGainRow* target = row(a, T)) *target = stored;
    if (rx_table_log_on == 1)
      logRow(dir, stored, calGainOf(a, 71), Get_LNA_offset(r.Lna, a) / 100.0f, Get_MIX_offset(mix, a) / 100.0f, 0.0f);
    return {T, r.Lna, mix, r.Lpf, r.Tia, 2, r.stop, r.shift_cfg};
  }
  return r;
}

// The call record of segment `cfg` after the answer `ret`.
rx_table_conf nextCall(const rx_table_conf& cfg, const rx_table_conf& ret, int total) {
  rx_table_conf in = cfg;
  in.Total_Gain = total;
  if (cfg.Dym == 3) {
    in.Mix = cfg.Mix != kOpen ? cfg.Mix : ret.Mix;
  } else if (cfg.Dym == 2) {
    in.Mix = ret.Mix;
    in.Lpf = cfg.Lpf != kOpen ? cfg.Lpf : ret.Lpf;
  }
  return in;
}

// Walks one segment list; answers the last total gain returned.
int runPass(const rx_table_conf* cfg, int records, int a, const Direction& dir, int lastGain) {
  rx_table_conf ret = establish(cfg[0], a, dir);
  int k = 0;
  while (ret.Total_Gain != lastGain) {
    if (ret.shift_cfg == 1) {
      if (cfg[k].shift_cfg == kOpen || k + 1 >= records) break;
      ++k;
    }
    ret = establish(nextCall(cfg[k], ret, ret.Total_Gain + dir.step), a, dir);
  }
  return ret.Total_Gain;
}

void openLogs() {
  auto line = runFirstLine("/bin/fprintenv", {"RF_LOG", "-r"}, 19);
  if (line) rx_table_log_on = 1;
  if (rx_table_log_on != 1) return;
  gUpLog = std::fopen(GBL::rootPath("/var/log/Rx_Up_log.txt").c_str(), "w");
  gDownLog = std::fopen(GBL::rootPath("/var/log/Rx_Down_log.txt").c_str(), "w");
}

void closeLogs() {
  if (rx_table_log_on != 1) return;
  std::puts("Gain Table End");
  std::printf("table_upper_bound:%d table_lower_bound:%d\n", table_upper_bound, table_lower_bound);
  for (FILE** f : {&gUpLog, &gDownLog}) {
    if (*f != nullptr) std::fclose(*f);
    *f = nullptr;
  }
}

float compColumn(int column, int antenna) {
  if (column < 0) return 0.0f;
  return get_gain_comp_parameter(0, antenna).at(column);
}

}  // namespace

int passRound(float x) {
  int n = static_cast<int>(x);
  return x - static_cast<float>(n) > 0.5f ? n + 1 : n;
}

rx_table_conf Establish_Rx_Up_Table(rx_table_conf r, int antenna) { return establish(r, antenna, kUp); }
rx_table_conf Establish_Rx_Down_Table(rx_table_conf r, int antenna) { return establish(r, antenna, kDown); }

float Get_LNA_offset(int lna, int antenna) {
  int column = lna == 3 ? kLna3 : lna == 14 ? kLna14 : lna == 17 ? kLna17 : lna == 21 ? kLna21 : -1;
  return compColumn(column, antenna);
}

float Get_MIX_offset(int mix, int antenna) {
  int column = mix == 0 ? kMix0 : mix == 3 ? kMix3 : mix == 9 ? kMix9 : mix >= 10 ? kMix21 : -1;
  return compColumn(column, antenna);
}

void Rx_Gain_Table_Generator(int antennas) {
  Print_RF_LOG(kLogInfo, "[Rx_Gain_Table_Generator] Create Real Gain table !!\n");
  if (antennas < 1 || antennas > 2) antennas = 2;
  if (!rx_gain_tables) {
    rx_gain_tables = std::make_unique<std::vector<RxGainRows>>(static_cast<std::size_t>(antennas));
    for (std::size_t a = 0; a < rx_gain_tables->size(); ++a) {
      RxGainRow fill = a == 0 ? RxGainRow{0, 0, 0, 0, 0, 0.0f} : RxGainRow{kOpen, kOpen, kOpen, kOpen, kOpen, -999.0f};
      (*rx_gain_tables)[a].fill(fill);
    }
  }
  openLogs();
  for (int a = 0; a < static_cast<int>(rx_gain_tables->size()); ++a) {
    for (FILE* f : {gUpLog, gDownLog})
      if (f != nullptr) std::fprintf(f, "xxxxxxxxxxxxxxxxxxxxxxxANT-%dxxxxxxxxxxxxxxxxxxxxxx\n", a);
    int top = runPass(rx_up_cfg, 4, a, kUp, kRows - 1);
    if (top < table_upper_bound) table_upper_bound = top;
    int bottom = runPass(rx_down_cfg, 7, a, kDown, 0);
    if (bottom > table_lower_bound) table_lower_bound = bottom;
  }
  closeLogs();
}

int CHECK_DC_CAL(int chip, int /*row*/, int lna, int mix, int tia) {
  int d1 = Ad9361ReadReg(chip, 0x134);
  int d2 = Ad9361ReadReg(chip, 0x135);
  bool same = ((d1 >> 5) & 3) == lna && (d1 & 0x1F) == mix && ((d2 >> 5) & 1) == tia;
  return same ? 0 : 1;
}

void Set_ADI_Rx_Gain_compose(int chip, int antenna, int index) {
  const RxGainRow* r = row(antenna, index);
  if (r == nullptr) return;
  int lna = r->LNA == 14 ? 1 : r->LNA == 17 ? 2 : r->LNA == 21 ? 3 : 0;
  int mix;
  if (r->Mix == 0) {
    mix = 0;
  } else if (r->Mix == 3) {
    mix = 1;
  } else if (r->Mix == 9) {
    mix = 2;
  } else if (r->Mix >= 14 && r->Mix <= 26) {
    mix = r->Mix - 11;
  } else {
    return;  // no chip code: the chip keeps its row
  }
  int tia = r->TIA == 0 ? 1 : 0;
  Ad9361WriteReg(chip, 0x137, 0x1A);
  Ad9361WriteReg(chip, 0x130, antenna == 0 ? 70 : 71);
  int flag = CHECK_DC_CAL(chip, index, lna, mix, tia);
  Ad9361WriteReg(chip, 0x131, lna * 32 + mix);
  Ad9361WriteReg(chip, 0x132, tia * 32 + r->LPF);
  Ad9361WriteReg(chip, 0x133, flag);
  Ad9361WriteReg(chip, 0x137, 0x1E);
  Ad9361WriteReg(chip, 0x134, 0);
  Ad9361WriteReg(chip, 0x134, 0);
  Ad9361WriteReg(chip, 0x137, 0x1A);
  Ad9361WriteReg(chip, 0x137, 0);
}

void TVK_SET_Cal_Gain_v3(int chip, int gain) {
  Print_RF_LOG(kLogInfo, "[TVK_SET_Cal_Gain_v3] Set the Real rx gain\n");
  int rows[2];
  for (int k = 0; k < 2; ++k) {
    int r = gain + static_cast<int>(calGainOf(k, gain));
    rows[k] = r > 71 ? 71 : r < 0 ? 0 : r;
  }
  Set_ADI_Rx_Gain_compose(chip, 0, rows[0]);
  Ad9361WriteReg(chip, 0x109, 70);
  Set_ADI_Rx_Gain_compose(chip, 1, rows[1]);
  Ad9361WriteReg(chip, 0x10C, 71);
  use_gain_idx[0] = rows[0];
  use_gain_idx[1] = rows[1];
}

void Get_Establish_Rx_Up_Table_Log(int total, int lna, int mix, int lpf, int tia, float gainCal, float lnaOffs, float mixOffs,
                                    float fraction, float fractionalOffs) {
  logRow(kUp, RxGainRow{total, lna, mix, lpf, tia, fractionalOffs}, gainCal, lnaOffs, mixOffs, fraction);
}

void Get_Establish_Rx_Down_Table_Log(int total, int lna, int mix, int lpf, int tia, float gainCal, float lnaOffs,
                                     float mixOffs, float fraction, float fractionalOffs) {
  logRow(kDown, RxGainRow{total, lna, mix, lpf, tia, fractionalOffs}, gainCal, lnaOffs, mixOffs, fraction);
}

int Get_Use_Gain_idx(int antenna) { return use_gain_idx[antenna == 0 ? 0 : 1]; }

std::vector<RxGainRows>* Get_Compensated_Table() { return rx_gain_tables.get(); }

}  // namespace radio
