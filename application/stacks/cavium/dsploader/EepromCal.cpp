#include "application/stacks/cavium/dsploader/EepromCal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "application/stacks/cavium/dsploader/DspSeams.h"
#include "application/stacks/cavium/dsploader/RfDriver.h"

using DspLoader::conOut;

namespace {

enum class ExportValue { kText, kByteHex, kShortDecimal };

// Boot-environment variables of the export, in the order written. The names are those the
// readers take: the RF calibration parameters (acd) and the radio configuration's IQ offsets
// are read in lower case.
struct ExportRow {
  const char* variable;
  const char* field;
  ExportValue value;
};
constexpr ExportRow kExport[] = {
    {"rssi_offset_prim", "rssi_offset_prim", ExportValue::kText},
    {"rssi_slope_prim", "rssi_slope_prim", ExportValue::kText},
    {"rssi_offset_sec", "rssi_offset_sec", ExportValue::kText},
    {"rssi_slope_sec", "rssi_slope_sec", ExportValue::kText},
    {"tx_offset_prim", "tx_offset_prim", ExportValue::kText},
    {"tx_slope_prim", "tx_slope_prim", ExportValue::kText},
    {"tx_offset_sec", "tx_offset_sec", ExportValue::kText},
    {"tx_slope_sec", "tx_slope_sec", ExportValue::kText},
    {"tx1_i_offset", "tx_i_offset_prim", ExportValue::kByteHex},
    {"tx1_q_offset", "tx_q_offset_prim", ExportValue::kByteHex},
    {"tx2_i_offset", "tx_i_offset_sec", ExportValue::kByteHex},
    {"tx2_q_offset", "tx_q_offset_sec", ExportValue::kByteHex},
    {"pwmreg0", "reg_high", ExportValue::kShortDecimal},
    {"pwmreg1", "reg_low", ExportValue::kShortDecimal},
    {"tx_max_pwr_prim", "tx_max_pwr_prim", ExportValue::kText},
    {"tx_max_pwr_sec", "tx_max_pwr_sec", ExportValue::kText},
};

}  // namespace

int load_eeprom_to_flash(eeprom* e) {
  int count = eeprom_record_count(e);
  if (count < 0) return -1;
  std::fprintf(conOut(), "\nnum_records = %d(0x%02x)\n", count, static_cast<unsigned>(count));
  if (count == 0) {
    // No committed record: exporting record 1's erased or uncommitted bytes would overwrite
    // the calibration the radio configuration reads (IQ offsets "0xff", PWM 65535).
    std::fprintf(conOut(), "no available record\n");
    return -1;
  }
  int n = count;
  int record = get_record_addr(e, &n);
  if (record < 0) return -1;
  std::fprintf(conOut(), "writing EEPROM data to FLASH...\n");
  for (const ExportRow& row : kExport) {
    const EepromField* field = eeprom_field_by_name(row.field);
    char text[17] = {};
    double value = eeprom_show_field(e, *field, record, text);
    if (eeprom_failed()) return -1;
    std::string valueText;
    if (row.value == ExportValue::kText) {
      if (static_cast<unsigned char>(text[0]) == 0xFF) {
        std::fprintf(conOut(), "EEPROM data error\n");
        continue;
      }
      valueText = text;
    } else if (row.value == ExportValue::kByteHex) {
      valueText = text;  // "0x%02x" of the byte
    } else {
      valueText = std::to_string(static_cast<int>(value));
    }
    DspLoader::hostTools().run({"fsetenv", row.variable, valueText});
  }
  return 0;
}

int load_eeprom_cal_data(ADI_CAL_DATA_t* cal) {
  DspLoader::ensureI2cNodes();
  eeprom e{};
  int address = static_cast<int>(std::strtoul(kEepromAddressText, nullptr, 0));
  if (eeprom_open(kEepromDevice, address, 2, &e) < 0) return eeprom_fatal("unable to open eeprom device file", 2343);
  int count = eeprom_record_count(&e);
  if (count < 0) {
    eeprom_close(&e);
    return -1;
  }
  std::fprintf(conOut(), "\nnum_records = %d(0x%02x)\n", count, static_cast<unsigned>(count));
  if (count == 0) {
    std::fprintf(conOut(), "no available record\n");
    eeprom_close(&e);
    return -1;
  }
  int record = get_record_addr(&e, &count);
  struct Target {
    const char* field;
    double ADI_CAL_DATA_t::*member;
  };
  static constexpr Target kTargets[] = {
      {"rssi_offset_prim", &ADI_CAL_DATA_t::rssi_offset_prim}, {"rssi_slope_prim", &ADI_CAL_DATA_t::rssi_slope_prim},
      {"rssi_offset_sec", &ADI_CAL_DATA_t::rssi_offset_sec},   {"rssi_slope_sec", &ADI_CAL_DATA_t::rssi_slope_sec},
      {"tx_offset_prim", &ADI_CAL_DATA_t::tx_offset_prim},     {"tx_slope_prim", &ADI_CAL_DATA_t::tx_slope_prim},
      {"tx_offset_sec", &ADI_CAL_DATA_t::tx_offset_sec},       {"tx_slope_sec", &ADI_CAL_DATA_t::tx_slope_sec},
  };
  ADI_CAL_DATA_t read = *cal;
  for (const Target& t : kTargets) {
    if (record < 0) break;
    double value = eeprom_show_field(&e, *eeprom_field_by_name(t.field), record, nullptr);
    if (eeprom_failed()) record = -1;
    read.*(t.member) = value;
  }
  eeprom_close(&e);
  if (record < 0) return -1;
  *cal = read;
  return 0;
}

int cn_txpwr_set(const char* port, const char* power) {
  std::FILE* log = std::fopen("eepromdebuglog.txt", "a");
  // Without a record the zeros stay: attenuation 0 is out of range, so nothing is written.
  ADI_CAL_DATA_t cal{};
  load_eeprom_cal_data(&cal);
  auto finish = [log](int result) {
    if (log != nullptr) std::fclose(log);
    return result;
  };
  std::fprintf(conOut(), "Select Antenna port [1 or 2]:");
  long p = std::strtol(port, nullptr, 10);
  if (p != 1 && p != 2) {
    std::fprintf(conOut(), "Invalid Antenna port!\n");
    return finish(1);
  }
  std::fprintf(conOut(), "Input TX power[dBm]:");
  double dbm = std::strtod(power, nullptr);
  double slope = p == 1 ? cal.tx_slope_prim : cal.tx_slope_sec;
  double offset = p == 1 ? cal.tx_offset_prim : cal.tx_offset_sec;
  double exact = dbm * slope + offset;
  int attenuation = (exact > -1e6 && exact < 1e6) ? static_cast<std::uint16_t>(static_cast<int>(exact)) : 0;
  std::fprintf(conOut(), "Port %ld TX Pwr=%f, Attn=%d\n", p, dbm, attenuation);
  if (log != nullptr) {
    std::fprintf(log, p == 1 ? "tx_slope_prim: %f, tx_offset_prim: %f, ch: %ld, txpwr: %f, attn: %d\n"
                             : "tx_slope_sec: %f, tx_offset_sec: %f, ch: %ld, txpwr: %f, attn: %d\n",
                 slope, offset, p, dbm, attenuation);
  }
  if (attenuation < 5 || attenuation > 40) {
    if (log != nullptr) std::fprintf(log, "attenuation set failed, out of range. attn: %d\n", attenuation);
    return finish(1);
  }
  return finish(cn_rfic_tx_attn_apply(p == 1, static_cast<std::uint16_t>(attenuation)));
}
