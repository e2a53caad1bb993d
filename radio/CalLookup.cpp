#include "radio/CalLookup.h"

#include <atomic>
#include <cstdio>

#include "radio/RfLog.h"

namespace radio {
namespace {

enum class Kind { kTx, kRx, kSnf, kComp };

std::atomic<int> gMissingLogged[3] = {{0}, {0}, {0}};  // transmit, receive, sniffer

template <typename Point>
int countBandwidth(const std::vector<std::vector<Point>>& rows, const std::vector<int>& counts, int a, int B) {
  auto ua = static_cast<std::size_t>(a);
  if (ua >= counts.size() || ua >= rows.size()) return 0;
  int n = counts[ua] < static_cast<int>(rows[ua].size()) ? counts[ua] : static_cast<int>(rows[ua].size());
  int found = 0;
  for (int k = 0; k < n; ++k) found += rows[ua][static_cast<std::size_t>(k)].Bandwidth == B ? 1 : 0;
  return found;
}

int missing(int flag, int a, int B) {
  if (gMissingLogged[flag].exchange(1) == 0) {
    Print_RF_LOG(kLogDebug, "Not have Cal data in ant %d Bandwidth %d\n", a, B);
    Print_RF_LOG(kLogDebug, "Use 10MHz Caldata replace\n");
  }
  return -1;
}

const cal_band_info* bandRecord(const std::vector<cal_band_info>& bands, int i) {
  return i >= 0 && static_cast<std::size_t>(i) < bands.size() ? &bands[static_cast<std::size_t>(i)] : nullptr;
}

int pointCount(Kind kind, const std::vector<cal_band_info>& bands, const cal_header& h, int a, int i, int B) {
  switch (kind) {
    case Kind::kTx: return Check_Tx_Cal_Data(bands, h, a, i, B);
    case Kind::kSnf: return Check_Snf_Cal_Data(bands, h, a, i, B);
    default: return Check_Rx_Cal_Data(bands, h, a, i, B);
  }
}

// Copies the columns of one selected point.
void addTx(CalParam& p, const tx_cal_point& pt) {
  p.freq.push_back(pt.Freq);
  const int v[] = {pt.Temp, pt.Power, pt.Slope, pt.Reg};
  for (std::size_t c = 0; c < 4; ++c) p.columns[c].push_back(v[c]);
}
void addRx(CalParam& p, const rx_cal_point& pt, Kind kind) {
  p.freq.push_back(pt.Freq);
  if (kind == Kind::kComp) {
    const int v[] = {pt.LNA_3, pt.LNA_14, pt.LNA_17, pt.LNA_21, pt.Mix_0, pt.Mix_3, pt.Mix_9, pt.Mix_21};
    for (std::size_t c = 0; c < 8; ++c) p.columns[c].push_back(v[c]);
  } else {
    p.columns[0].push_back(pt.Temp);
    p.columns[1].push_back(pt.GainCal);
  }
}

void bracket(CalParam& p) {
  int n = static_cast<int>(p.freq.size());
  p.count = n;
  p.lo = p.hi = 0;
  p.w = 0;
  if (n == 0) return;
  const auto& f = p.freq;
  int T = p.target;
  for (int i = 0; i + 1 < n; ++i) {
    if (f[static_cast<std::size_t>(i)] < T && T <= f[static_cast<std::size_t>(i) + 1]) {
      p.lo = i;
      p.hi = i + 1;
      break;
    }
  }
  if (!(f[0] < T && n != 1)) {
    p.lo = p.hi = 0;
  } else if (f[static_cast<std::size_t>(n) - 1] <= T) {
    p.lo = p.hi = n - 1;
  } else if (p.hi > p.lo) {
    p.w = static_cast<float>(T - f[static_cast<std::size_t>(p.lo)]) /
          static_cast<float>(f[static_cast<std::size_t>(p.hi)] - f[static_cast<std::size_t>(p.lo)]);
  }
}

CalParam lookup(Kind kind, int c, int a) {
  CalParam p;
  p.columns.resize(kind == Kind::kComp ? 8 : kind == Kind::kTx ? 4 : 2);
  CalSet roots = calRoots();
  if (!roots.header || !roots.bands || !roots.chips || c < 0 || static_cast<std::size_t>(c) >= roots.chips->size())
    return p;
  chip_gain_table& chip = (*roots.chips)[static_cast<std::size_t>(c)];
  const auto& bands = *roots.bands;
  int index = 0;
  for (std::size_t b = 0; b < bands.size(); ++b)
    if (bands[b].band == chip.band) index = static_cast<int>(b);
  const cal_band_info* band = bandRecord(bands, index);
  if (band == nullptr || a < 0) return p;
  p.band = chip.band;
  int count = pointCount(kind, bands, *roots.header, a, index, chip.bandwidth);
  auto& flags = kind == Kind::kTx ? chip.Tx_compensate : kind == Kind::kSnf ? chip.Snf_compensate : chip.Rx_compensate;
  auto ua = static_cast<std::size_t>(a);
  if (count != -1) {
    if (ua < flags.size()) flags[ua] = 0;
    p.bandwidth = chip.bandwidth;
  } else {
    if (ua < flags.size()) flags[ua] = 1;
    p.bandwidth = 10;
  }
  p.target = static_cast<int>((kind == Kind::kTx ? chip.tx_freq : chip.rx_freq) / 10u);
  if (kind == Kind::kTx) {
    if (ua < band->tx_caldata.size() && ua < band->tx_entry.size()) {
      int n = band->tx_entry[ua] < static_cast<int>(band->tx_caldata[ua].size()) ? band->tx_entry[ua]
                                                                                  : static_cast<int>(band->tx_caldata[ua].size());
      for (int k = 0; k < n; ++k) {
        const auto& pt = band->tx_caldata[ua][static_cast<std::size_t>(k)];
        if (pt.Bandwidth == p.bandwidth) addTx(p, pt);
      }
    }
  } else {
    const auto& rows = kind == Kind::kSnf ? band->snf_caldata : band->rx_caldata;
    const auto& counts = kind == Kind::kSnf ? band->snf_entry : band->rx_entry;
    if (ua < rows.size() && ua < counts.size()) {
      int n = counts[ua] < static_cast<int>(rows[ua].size()) ? counts[ua] : static_cast<int>(rows[ua].size());
      for (int k = 0; k < n; ++k) {
        const auto& pt = rows[ua][static_cast<std::size_t>(k)];
        if (pt.Bandwidth == p.bandwidth) addRx(p, pt, kind);
      }
    }
  }
  bracket(p);
  return p;
}

}  // namespace

float CalParam::at(int column) const {
  if (count == 0 || column < 0 || static_cast<std::size_t>(column) >= columns.size()) return 0.0f;
  const auto& c = columns[static_cast<std::size_t>(column)];
  return (1.0f - w) * static_cast<float>(c[static_cast<std::size_t>(lo)]) + w * static_cast<float>(c[static_cast<std::size_t>(hi)]);
}

int Check_Tx_Cal_Data(const std::vector<cal_band_info>& bands, const cal_header&, int a, int i, int B) {
  const cal_band_info* band = bandRecord(bands, i);
  int n = band != nullptr ? countBandwidth(band->tx_caldata, band->tx_entry, a, B) : 0;
  return n > 0 ? n : missing(0, a, B);
}

int Check_Rx_Cal_Data(const std::vector<cal_band_info>& bands, const cal_header&, int a, int i, int B) {
  const cal_band_info* band = bandRecord(bands, i);
  int n = band != nullptr ? countBandwidth(band->rx_caldata, band->rx_entry, a, B) : 0;
  return n > 0 ? n : missing(1, a, B);
}

int Check_Snf_Cal_Data(const std::vector<cal_band_info>& bands, const cal_header&, int a, int i, int B) {
  const cal_band_info* band = bandRecord(bands, i);
  int n = band != nullptr ? countBandwidth(band->snf_caldata, band->snf_entry, a, B) : 0;
  return n > 0 ? n : missing(2, a, B);
}

CalParam get_gain_table_parameter_t(int c, int a) { return lookup(Kind::kTx, c, a); }
CalParam get_gain_table_parameter_r(int c, int a) { return lookup(Kind::kRx, c, a); }
CalParam get_gain_table_parameter_s(int c, int a) { return lookup(Kind::kSnf, c, a); }
CalParam get_gain_comp_parameter(int c, int a) { return lookup(Kind::kComp, c, a); }

int txStepOf(double d) {
  int n = static_cast<int>(d);
  return (n - d) < 0.5 ? n : n - 1;
}

int update_tx_gain_table_v2(int c, int a, const CalParam& p) {
  chip_gain_table* chip = chipRecord(c);
  if (chip == nullptr || a < 0 || static_cast<std::size_t>(a) >= chip->tx_gain_table.size() || p.count == 0) return -1;
  tx_power_table& table = chip->tx_gain_table[static_cast<std::size_t>(a)];
  double P = static_cast<double>(p.at(kTxPower)) / 10.0;
  auto R = static_cast<unsigned>(static_cast<long>(p.at(kTxReg)));
  double S = static_cast<double>(p.at(kTxSlope)) / 100.0;
  for (int k = 0; k < kTxTableEntries; ++k) {
    TxPowerEntry& e = table.entries[static_cast<std::size_t>(k)];
    float req = table.MaxPower - static_cast<float>(k);
    e.RequestPower = req;
    if (req > 30.0f) {
      std::puts("Error : Cannot set power value larger than Cal Max Power...");
      return -1;
    }
    int m = txStepOf((P - static_cast<double>(req)) * S);
    long word = static_cast<long>(R) - m;
    word = word <= 0 ? 0 : word >= 511 ? 511 : word;
    e.RegValue = static_cast<int>(word);
    // A slope of 0 moves nothing: the word's power is the calibrated one.
    e.ActualPower = static_cast<float>(S != 0.0 ? P - (static_cast<double>(R) - static_cast<double>(word)) / S : P);
  }
  Print_RF_LOG(kLogDebug, "Tx Gain Table in ant%d Update Done\n", a);
  return 1;
}

namespace {
int updateRxTable(std::vector<rx_cal_table>& tables, int a, const CalParam& p) {
  if (a < 0 || static_cast<std::size_t>(a) >= tables.size() || p.count == 0) return -1;
  rx_cal_table& table = tables[static_cast<std::size_t>(a)];
  float G = p.at(kRxGainCal);
  for (int k = 0; k < kRxTableEntries; ++k) {
    RxGainEntry& e = table.entries[static_cast<std::size_t>(k)];
    e.RealGain = table.MaxGain - static_cast<float>(k);
    e.AdiSetGain = static_cast<float>(static_cast<double>(e.RealGain) + static_cast<double>(G) / 100);
    int n = static_cast<int>(e.AdiSetGain);
    e.Register = e.AdiSetGain - static_cast<float>(n) >= 0.5f ? n + 1 : n;
    e.CalGain = static_cast<float>(static_cast<double>(G) / 100.0);
  }
  Print_RF_LOG(kLogDebug, "Rx Gain Table in ant%d Update Done\n", a);
  return 1;
}
}  // namespace

int update_rx_gain_table_v2(int c, int a, const CalParam& p) {
  chip_gain_table* chip = chipRecord(c);
  return chip == nullptr ? -1 : updateRxTable(chip->rx_gain_table, a, p);
}

int update_snf_gain_table_v2(int c, int a, const CalParam& p) {
  chip_gain_table* chip = chipRecord(c);
  return chip == nullptr ? -1 : updateRxTable(chip->snf_gain_table, a, p);
}

void Set_Gain_table_range() {
  Print_RF_LOG(kLogInfo, "[Set_Gain_table_range] Set the Max/Min tx & rx gain\n");
  CalSet roots = calRoots();
  if (!roots.chips) return;
  for (auto& chip : *roots.chips) {
    for (auto& t : chip.tx_gain_table) {
      t.MinPower = -30.0f;
      t.MaxPower = 30.0f;
    }
    for (auto* tables : {&chip.rx_gain_table, &chip.snf_gain_table}) {
      for (auto& t : *tables) {
        t.MinGain = 0.0f;
        t.MaxGain = 71.0f;
      }
    }
  }
}

void update_rx_gain_table(int c) {
  Print_RF_LOG(kLogInfo, "[update_rx_gain_table] update the rx gain table\n");
  CalSet roots = calRoots();
  int ants = roots.header ? roots.header->ant_num : 0;
  for (int a = 0; a < ants; ++a) {
    if (update_rx_gain_table_v2(c, a, get_gain_table_parameter_r(c, a)) == -1)
      std::puts("[ERROR] Update Rx Gain table for frequency change failed");
  }
}

void update_tx_power_table(int c) {
  Print_RF_LOG(kLogInfo, "[update_tx_power_table] Update the tx power table.\n");
  CalSet roots = calRoots();
  int ants = roots.header ? roots.header->ant_num : 0;
  for (int a = 0; a < ants; ++a) {
    if (update_tx_gain_table_v2(c, a, get_gain_table_parameter_t(c, a)) == -1)
      Print_RF_LOG(kLogError, "[update_tx_power_table] Update Tx Power table for frequency change failed\n");
  }
}

int Get_Cal_temperature_tx(int c, int a) { return static_cast<int>(get_gain_table_parameter_t(c, a).at(kTxTemp)); }
int Get_Cal_temperature_rx(int c, int a) { return static_cast<int>(get_gain_table_parameter_r(c, a).at(kRxTemp)); }

}  // namespace radio
