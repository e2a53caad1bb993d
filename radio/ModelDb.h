#pragma once
// The built-in database of radio boards: 5 models, 44 (model, band) lists, 60 hardware
// version entries, each with the board configuration `rf_config` (GPO words, power limits,
// input selects, temperature compensation table, TDD time offset). The entries are one
// table of rows {model, band, version, boost, normal}; the other fields follow from rules
// over (model, band, version).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace radio {

inline constexpr int kCompPoints = 13;
inline constexpr int kCompArrays = 16;

// Temperature compensation table: count (13, or 0 = none), the points in degrees, then 16
// curves of 13 coefficients (array k: see the temperature compensation).
struct comp_module {
  std::int32_t count = 0;
  std::array<std::int32_t, kCompPoints> temperature{};
  std::array<std::array<float, kCompPoints>, kCompArrays> curve{};
};

struct rf_gpio_words {
  std::uint32_t tx_both_on, tx1_on_only, tx2_on_only, tx_both_off, rx_on, sniffer_on, tdd_pre_pa_on;
};

struct rf_config {
  rf_gpio_words rf_gpio{};
  std::uint32_t eeprom_addr = 0;
  std::int32_t boost_max_power = 0;
  std::int32_t normal_max_power = 0;
  std::uint32_t rx_input_select = 0;
  std::uint32_t snf_input_select = 0;
  comp_module comp_module_{};  // `comp_module`
  std::int32_t rx_tx_spi_time_offset = 0;
};

struct hw_info {
  std::uint32_t version;
  rf_config config;
};
struct band_info {
  int band;
  std::vector<hw_info> entries;
};
struct model_info {
  std::string name;
  std::vector<band_info> bands;
};
struct model_database {
  std::vector<model_info> models;
};

extern const rf_gpio_words rf_gpio_def[4];
extern const comp_module not_support_comp_module;

// The compensation tables by their names; 20 names, 6 distinct tables.
#define RADIO_COMP_TABLE_NAMES(X)                                                                       \
  X(101, 3, Vtulvo) X(101, 7, Vtulvo) X(101, 40, Vtulvo) X(101, 41, Vtulvo) X(101, 42, Vtulvo2)       \
  X(101, 43, Vtulvo2) X(104, 3, Vtulvo) X(104, 7, Vtulvo) X(104, 40, Vtulvo) X(104, 41, Vtulvo)       \
  X(104, 42, Vtulvo2) X(104, 43, Vtulvo2) X(105, 3, Vtulvo) X(105, 7, Vtulvo) X(105, 40, Vtulvo)      \
  X(105, 41, Vtulvo) X(105, 42, Vtulvo2) X(105, 43, Vtulvo2) X(103, 3, Vtulvo)
#define RADIO_DECLARE_COMP(model, band, ver) extern const comp_module& ori_comp_module_##model##_b##band##_##ver;
RADIO_COMP_TABLE_NAMES(RADIO_DECLARE_COMP)
#undef RADIO_DECLARE_COMP

// The distinct compensation table of a band (3, 7, 40, 41, 42, 43), or the empty one.
const comp_module& bandCompTable(int band);

extern model_database module;
extern int model_index, band_index, hw_index;
extern rf_config rf_infomation;

// Builds the database (replacing the previous build).
void create_KOVRAL_model_info();
// "KOVRAL-101_RF_SB3_ADI" -> "KOVRAL-101" (first token at "_"); dst gets at most 99 chars.
char* Get_model_name(const char* src, char* dst);
// "KOVRAL-101_RF_SB3_ADI" -> 3 (the leading digits after the first "B"); 0 when there are none.
int Get_Band_indicator(const char* src);
// "V01" -> 1 (the leading digits after the first character, no sign); 0 when there are none.
int Get_HW_version(const char* src);
// Chooses by model name, band and version, with the fall-backs of the selection memory,
// and copies the chosen configuration to `out`.
void Get_rf_configuration(const char* name, int band, int version, rf_config* out);
void show_rf_configuration(rf_config cfg);

}  // namespace radio
