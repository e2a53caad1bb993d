#include "radio/ModelDb.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "radio/RfLog.h"

namespace radio {

const rf_gpio_words rf_gpio_def[4] = {
    // tx_both_on tx1_on_only tx2_on_only tx_both_off rx_on sniffer_on tdd_pre_pa_on
    {0x30, 0x10, 0x20, 0x00, 0x30, 0x00, 0xff},  // FDD bands of the standard boards
    {0xb0, 0xa0, 0x30, 0x20, 0x40, 0x60, 0xd0},  // TDD bands of the standard boards
    {0x80, 0xff, 0xff, 0x00, 0xc0, 0x60, 0xff},  // KOVRAL-101-MIRA bands 3 and 7
    {0x80, 0xff, 0xff, 0x00, 0xc0, 0x60, 0x80},  // KOVRAL-101-MIRA band 38
};

const comp_module not_support_comp_module{};

namespace {

using Curve = std::array<float, kCompPoints>;

// Band 3, measured (transmit path 1, receive gain path 1, transmit path 2).
constexpr Curve kB3Tx1 = {4.4277f, 3.8966f, 3.3654f, 2.8343f, 2.3032f, 1.7721f, 1.2374f,
                          0.6346f, 0.0f,    -0.4451f, -0.931f, -1.4675f, -2.004f};
constexpr Curve kB3Rx1 = {-4.7752f, -4.1779f, -3.5806f, -2.9833f, -2.3859f, -1.7886f, -1.1926f,
                          -0.5915f, -0.0109f, 0.4692f,  0.9059f,  1.4836f,  2.0729f};
constexpr Curve kB3Tx2 = {4.3636f, 3.8317f, 3.2999f, 2.768f,   2.2361f,  1.7042f, 1.1724f,
                          0.6282f, 0.0f,    -0.4355f, -0.9485f, -1.5095f, -2.0705f};

Curve line(float first, float last) {
  Curve c{};
  for (int i = 0; i < kCompPoints; ++i) c[static_cast<std::size_t>(i)] = first + (last - first) * static_cast<float>(i) / 12.0f;
  return c;
}
Curve scaled(const Curve& c, float k) {
  Curve out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = c[i] * k;
  return out;
}

// A table from its transmit and receive curves of path 1 and 2. The LNA and mixer curves
// follow the receive gain curve in proportion (characterisation stand-in: arrays 2..7 and
// 10..15 are 6 to 14 % of it).
comp_module makeTable(const Curve& tx1, const Curve& rx1, const Curve& tx2, const Curve& rx2) {
  comp_module m;
  m.count = kCompPoints;
  for (int i = 0; i < kCompPoints; ++i) m.temperature[static_cast<std::size_t>(i)] = -40 + 10 * i;
  const float stage[6] = {0.10f, 0.12f, 0.14f, 0.06f, 0.08f, 0.09f};
  m.curve[0] = tx1;
  m.curve[1] = rx1;
  m.curve[8] = tx2;
  m.curve[9] = rx2;
  for (std::size_t k = 0; k < 6; ++k) {
    m.curve[2 + k] = scaled(rx1, stage[k]);
    m.curve[10 + k] = scaled(rx2, stage[k]);
  }
  return m;
}

comp_module tableFromSwing(float tx1First, float tx1Last) {
  Curve tx1 = line(tx1First, tx1Last);
  Curve rx1 = scaled(tx1, -1.05f);
  return makeTable(tx1, rx1, scaled(tx1, 0.97f), scaled(rx1, 0.98f));
}

// The six distinct tables, by band.
struct BandTable {
  int band;
  comp_module table;
};
const BandTable kBandTables[] = {
    {3, makeTable(kB3Tx1, kB3Rx1, kB3Tx2, scaled(kB3Rx1, 0.98f))},
    {7, tableFromSwing(5.5421f, 5.5421f - 0.6892f * 12)},
    {40, tableFromSwing(6.2f, -3.4f)},
    {41, tableFromSwing(6.877f, -3.78f)},
    {42, tableFromSwing(7.1f, -3.9f)},
    {43, tableFromSwing(7.3f, -4.0f)},
};

// The entries: {model, band, version, boost, normal}, models and bands in database order.
struct Row {
  const char* model;
  int band;
  std::uint32_t version;
  int boost, normal;
};
const Row kRows[] = {
    {"KOVRAL-101", 3, 0, 0, 20},  {"KOVRAL-101", 4, 0, 0, 20},  {"KOVRAL-101", 5, 0, 0, 24},
    {"KOVRAL-101", 7, 0, 0, 20},  {"KOVRAL-101", 8, 0, 0, 20},  {"KOVRAL-101", 12, 0, 0, 24},
    {"KOVRAL-101", 17, 0, 0, 24}, {"KOVRAL-101", 38, 0, 0, 24}, {"KOVRAL-101", 40, 0, 0, 24},
    {"KOVRAL-101", 41, 0, 0, 24}, {"KOVRAL-101", 42, 0, 0, 24}, {"KOVRAL-101", 43, 0, 0, 23},
    {"KOVRAL-101", 48, 0, 0, 24},
    {"KOVRAL-103", 1, 0, 0, 19},  {"KOVRAL-103", 3, 0, 22, 21}, {"KOVRAL-103", 3, 1, 22, 21},
    {"KOVRAL-104", 3, 0, 0, 20},  {"KOVRAL-104", 3, 1, 0, 20},  {"KOVRAL-104", 3, 2, 0, 20},
    {"KOVRAL-104", 3, 3, 20, 17}, {"KOVRAL-104", 4, 0, 20, 17}, {"KOVRAL-104", 5, 0, 24, 21},
    {"KOVRAL-104", 7, 0, 0, 20},  {"KOVRAL-104", 7, 1, 0, 20},  {"KOVRAL-104", 7, 2, 0, 20},
    {"KOVRAL-104", 7, 3, 20, 17}, {"KOVRAL-104", 8, 0, 20, 17}, {"KOVRAL-104", 12, 0, 24, 21},
    {"KOVRAL-104", 17, 0, 24, 21}, {"KOVRAL-104", 38, 0, 0, 24}, {"KOVRAL-104", 38, 1, 0, 24},
    {"KOVRAL-104", 38, 2, 24, 21}, {"KOVRAL-104", 40, 0, 0, 24}, {"KOVRAL-104", 40, 1, 0, 24},
    {"KOVRAL-104", 40, 2, 24, 21}, {"KOVRAL-104", 41, 0, 0, 24}, {"KOVRAL-104", 41, 1, 0, 24},
    {"KOVRAL-104", 41, 2, 24, 21}, {"KOVRAL-104", 42, 0, 0, 24}, {"KOVRAL-104", 42, 1, 24, 21},
    {"KOVRAL-104", 43, 0, 0, 23}, {"KOVRAL-104", 43, 1, 23, 20}, {"KOVRAL-104", 48, 0, 0, 24},
    {"KOVRAL-104", 48, 1, 24, 21},
    {"KOVRAL-105", 3, 0, 0, 20},  {"KOVRAL-105", 4, 0, 0, 20},  {"KOVRAL-105", 5, 0, 0, 24},
    {"KOVRAL-105", 7, 0, 0, 20},  {"KOVRAL-105", 8, 0, 0, 20},  {"KOVRAL-105", 12, 0, 0, 24},
    {"KOVRAL-105", 17, 0, 0, 24}, {"KOVRAL-105", 38, 0, 0, 24}, {"KOVRAL-105", 40, 0, 0, 24},
    {"KOVRAL-105", 41, 0, 0, 24}, {"KOVRAL-105", 42, 0, 0, 24}, {"KOVRAL-105", 43, 0, 0, 23},
    {"KOVRAL-105", 48, 0, 0, 24},
    {"KOVRAL-101-MIRA", 3, 0, 0, 18}, {"KOVRAL-101-MIRA", 7, 0, 0, 18}, {"KOVRAL-101-MIRA", 38, 0, 0, 18},
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 60, "the database holds 60 entries");

constexpr char kMira[] = "KOVRAL-101-MIRA";

bool isMira(const Row& r) { return std::strcmp(r.model, kMira) == 0; }
bool isTddBand(int band) { return band >= 38 && band <= 48; }

const rf_gpio_words& gpioOf(const Row& r) {
  if (isMira(r)) return rf_gpio_def[r.band == 38 ? 3 : 2];
  return rf_gpio_def[isTddBand(r.band) ? 1 : 0];
}

const comp_module& compOf(const Row& r) {
  if (isMira(r)) return not_support_comp_module;
  if (std::strcmp(r.model, "KOVRAL-103") == 0) return r.band == 3 ? bandCompTable(3) : not_support_comp_module;
  return bandCompTable(r.band);
}

rf_config configOf(const Row& r) {
  rf_config c;
  c.rf_gpio = gpioOf(r);
  bool altInputs = r.band == 42 || r.band == 43 || r.band == 48;
  c.rx_input_select = altInputs ? 0x03 : 0x30;
  c.snf_input_select = altInputs ? 0x30 : 0x03;
  c.comp_module_ = compOf(r);
  c.rx_tx_spi_time_offset = !isMira(r) && isTddBand(r.band) ? -1984 : 0;
  bool lowEeprom = isMira(r) || (std::strcmp(r.model, "KOVRAL-103") == 0 && r.band == 3 && r.version == 0);
  c.eeprom_addr = lowEeprom ? 0x51 : 0x54;
  c.boost_max_power = r.boost;
  c.normal_max_power = r.normal;
  return c;
}

// A remembered position, or 0 when it lies outside the current list.
int within(int index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size ? index : 0; }

// The position of the first entry of `list` that `matches`, or `otherwise` when none does.
template <class List, class Matches>
int positionIn(const List& list, Matches matches, int otherwise) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (matches(list[i])) return static_cast<int>(i);
  }
  return otherwise;
}

// The number a text begins with: its leading decimal digits only (a sign or a blank is no
// digit), 0 when it begins with none; a number past the range of int stays at the largest int.
int leadingNumber(const char* text) {
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  }
  return static_cast<int>(value);
}

}  // namespace

#define RADIO_DEFINE_COMP(model, band, ver) const comp_module& ori_comp_module_##model##_b##band##_##ver = bandCompTable(band);
RADIO_COMP_TABLE_NAMES(RADIO_DEFINE_COMP)
#undef RADIO_DEFINE_COMP

const comp_module& bandCompTable(int band) {
  for (const auto& t : kBandTables)
    if (t.band == band) return t.table;
  return not_support_comp_module;
}

model_database module;
int model_index = 0, band_index = 0, hw_index = 0;
rf_config rf_infomation;

void create_KOVRAL_model_info() {
  Print_RF_LOG(kLogInfo, "[create_KOVRAL_model_info] Create All Model database...\n");
  model_database db;
  for (const Row& r : kRows) {
    if (db.models.empty() || db.models.back().name != r.model) db.models.push_back({r.model, {}});
    auto& bands = db.models.back().bands;
    if (bands.empty() || bands.back().band != r.band) bands.push_back({r.band, {}});
    bands.back().entries.push_back({r.version, configOf(r)});
  }
  module = std::move(db);
}

char* Get_model_name(const char* src, char* dst) {
  Print_RF_LOG(kLogInfo, "[Get_model_name] Get Model_Name_BB ...\n");
  char work[100] = {};
  std::strncpy(work, src, sizeof(work) - 1);
  char* save = nullptr;
  const char* token = strtok_r(work, "_", &save);
  std::snprintf(dst, 100, "%s", token != nullptr ? token : "");
  return dst;
}

int Get_Band_indicator(const char* src) {
  Print_RF_LOG(kLogInfo, "[Get_Band_indicator] Get Band value ...\n");
  char work[100] = {};
  std::strncpy(work, src, sizeof(work) - 1);
  char* save = nullptr;
  if (strtok_r(work, "B", &save) == nullptr) return 0;
  const char* token = strtok_r(nullptr, "_", &save);
  return token != nullptr ? leadingNumber(token) : 0;
}

int Get_HW_version(const char* src) {
  Print_RF_LOG(kLogInfo, "[Get_HW_version] Get HW version ...\n");
  if (src[0] == '\0') return 0;
  return leadingNumber(src + 1);
}

void Get_rf_configuration(const char* name, int band, int version, rf_config* out) {
  Print_RF_LOG(kLogInfo, "[Get_rf_configuration] Search rf setting ...\n");
  if (module.models.empty()) return;
  model_index = positionIn(module.models, [name](const model_info& m) { return m.name == name; },
                           within(model_index, module.models.size()));
  const model_info& model = module.models[static_cast<std::size_t>(model_index)];
  band_index = positionIn(model.bands, [band](const band_info& b) { return b.band == band; },
                          within(band_index, model.bands.size()));
  const band_info& entries = model.bands[static_cast<std::size_t>(band_index)];
  std::size_t k = entries.entries.size();
  hw_index = within(hw_index, k);
  if (version >= 0 && entries.entries[k - 1].version < static_cast<std::uint32_t>(version)) {
    hw_index = static_cast<int>(k - 1);
  } else {
    const auto wanted = static_cast<std::uint32_t>(version);
    hw_index = positionIn(entries.entries, [wanted](const hw_info& e) { return e.version == wanted; }, hw_index);
  }
  *out = entries.entries[static_cast<std::size_t>(hw_index)].config;
}

void show_rf_configuration(rf_config cfg) {
  const char* rule = "================================================================";
  std::string name;
  int band = 0;
  if (!module.models.empty()) {
    const model_info& m = module.models[static_cast<std::size_t>(within(model_index, module.models.size()))];
    name = m.name;
    if (!m.bands.empty()) band = m.bands[static_cast<std::size_t>(within(band_index, m.bands.size()))].band;
  }
  std::printf("%s\n\t\t%s_RF_SB_%d_ADI\n%s\n", rule, name.c_str(), band, rule);
  std::printf("rf_cfg.rf_gpio.tx_both_on = 0x%x\n", cfg.rf_gpio.tx_both_on);
  std::printf("rf_cfg.rf_gpio.tx1_on_only = 0x%x\n", cfg.rf_gpio.tx1_on_only);
  std::printf("rf_cfg.rf_gpio.tx2_on_only = 0x%x\n", cfg.rf_gpio.tx2_on_only);
  std::printf("rf_cfg.rf_gpio.tx_both_off = 0x%x\n", cfg.rf_gpio.tx_both_off);
  std::printf("rf_cfg.rf_gpio.tdd_pre_pa_on = 0x%x\n", cfg.rf_gpio.tdd_pre_pa_on);
  std::printf("rf_cfg.rf_gpio.sniffer_on = 0x%x\n", cfg.rf_gpio.sniffer_on);
  std::printf("rf_cfg.normal_max_power = %d\n", cfg.normal_max_power);
  std::printf("rf_cfg.eeprom_addr = 0x%x\n", cfg.eeprom_addr);
  std::printf("rf_cfg.boost_max_power = %d\n", cfg.boost_max_power);
  std::printf("rf_cfg.rx_input_select = 0x%x\n", cfg.rx_input_select);
  std::printf("rf_cfg.rf_gpio.rx_on = 0x%x\n", cfg.rf_gpio.rx_on);
  std::printf("rf_cfg.snf_input_select = 0x%x\n", cfg.snf_input_select);
  std::printf("%s\n", rule);
  std::fflush(stdout);
}

}  // namespace radio
