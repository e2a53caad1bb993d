// The RF maintenance menu and the entry of the maintenance program (RfMenu.h).

#include "application/stacks/cavium/dsploader/RfMenu.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "application/stacks/cavium/dsploader/DspSeams.h"
#include "application/stacks/cavium/dsploader/EepromCal.h"
#include "application/stacks/cavium/dsploader/RfCal.h"
#include "application/stacks/cavium/dsploader/RfDriver.h"

using DspLoader::conIn;
using DspLoader::conOut;

namespace {

// Menu words whose operation asks the operator itself.
struct PromptingEntry {
  const char* word;
  void (*run)();
};
void measureRssi() { cn_rssi_measure(); }
constexpr PromptingEntry kPrompting[] = {
    {"spi", cn_bbp_rf_spi_slave_select}, {"rst", cn_rfic_soft_reset},   {"r", cn_rfic_spi_read_prompt},
    {"w", cn_rfic_spi_write_prompt},     {"gpio", cn_rfic_gpio_set},    {"s", measureRssi},                  {"S", cn_rssi_calibrate},      {"T", cn_txpwr_calibrate},
    {"C", cn_refclk_calibrate},
};

const PromptingEntry* promptingEntry(const char* word) {
  for (const PromptingEntry& e : kPrompting) {
    if (std::strcmp(e.word, word) == 0) return &e;
  }
  return nullptr;
}

bool readWord(char (&word)[kRfArgLength]) { return std::fscanf(conIn(), "%49s", word) == 1; }

// An option of the driver's entry: its values are the operator's next words. False at the end
// of input.
bool runOption(const char* word, int values) {
  std::vector<std::array<char, kRfArgLength>> list(static_cast<std::size_t>(values) + 2);
  std::snprintf(list[1].data(), kRfArgLength, "%s", word);
  for (int i = 0; i < values; ++i) {
    char value[kRfArgLength] = {};
    if (!readWord(value)) return false;
    std::memcpy(list[static_cast<std::size_t>(i) + 2].data(), value, kRfArgLength);
  }
  const int result = rfic_drv_io(static_cast<int>(list.size()), reinterpret_cast<char(*)[kRfArgLength]>(list.data()));
  if (result != 0) std::fprintf(conOut(), "Option %s failed (%d)\n", word, result);
  return true;
}

}  // namespace

int rf_maintenance_menu_run() {
  char word[kRfArgLength];
  for (;;) {
    cn_rf_main_menu();
    if (!readWord(word) || std::strcmp(word, "q") == 0) {
      std::fprintf(conOut(), "\nRF Driver Exited\n");
      return kRfMenuQuit;
    }
    std::fprintf(conOut(), "\n");
    if (std::strcmp(word, "e") == 0) {
      const int tool = eeprom_tool_run();
      if (tool == kEepromToolQuit) return kRfMenuHalted;
      if (tool == kEepromToolFailed) std::fprintf(conOut(), "EEPROM tool failed\n");
      continue;
    }
    if (std::strcmp(word, "pwm") == 0) {
      if (cn_pwm_menu() == kPwmMenuQuit) return kRfMenuHalted;
      continue;
    }
    if (const PromptingEntry* entry = promptingEntry(word)) {
      entry->run();
      continue;
    }
    const int values = rfic_option_arguments(word);
    if (values < 0) {
      std::fprintf(conOut(), "Option %s is not available in this menu\n", word);
      continue;
    }
    if (!runOption(word, values)) {
      std::fprintf(conOut(), "\nRF Driver Exited\n");
      return kRfMenuQuit;
    }
  }
}

int rfMaintenanceMain(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "eeprom") != 0)) {
    std::fprintf(stderr, "usage: %s [eeprom]\n", argc > 0 ? argv[0] : "rfmaint");
    return 2;
  }
  if (argc == 2) return eeprom_tool_run() == kEepromToolBack ? 0 : 1;
  return rf_maintenance_menu_run() == kRfMenuQuit ? 0 : 1;
}
