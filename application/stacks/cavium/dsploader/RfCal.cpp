#include "application/stacks/cavium/dsploader/RfCal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "application/stacks/cavium/dsploader/DspSeams.h"
#include "application/stacks/cavium/dsploader/I2cUtil.h"
#include "application/stacks/cavium/dsploader/RfDriver.h"
#include "platform/octeon/Cvmx.h"

int pwm_state = 0;
AdiCalParams acd{};

using DspLoader::conErr;
using DspLoader::conIn;
using DspLoader::conOut;

namespace {

constexpr std::uint64_t kPwmEnable = 0x80010F0000868180ull;
constexpr std::uint64_t kPwmHigh = 0x80010F0000868184ull;
constexpr std::uint64_t kPwmLow = 0x80010F0000868188ull;
constexpr std::uint32_t kPwmDefaultHigh = 27392;
constexpr std::uint32_t kPwmDefaultLow = 38143;

constexpr std::uint64_t kGpioConfigPin3 = 0x8001070000000818ull;
constexpr std::uint64_t kGpioConfigPin13 = 0x8001070000000868ull;
constexpr std::uint64_t kGpioConfigPin14 = 0x8001070000000870ull;
constexpr std::uint64_t kGpioSet = 0x8001070000000888ull;
constexpr std::uint64_t kGpioClear = 0x8001070000000890ull;
constexpr std::uint64_t kPinClock = 0x8;
constexpr std::uint64_t kPinData = 0x2000;
constexpr std::uint64_t kPinSync = 0x4000;

void out(const char* line) { std::fprintf(conOut(), "%s\n", line); }

void gpioWait() { DspLoader::busyWait(40000ull * mn_var); }

// Reads a word of at most 99 characters; false at the end of input.
bool readWord(char (&word)[100]) {
  std::memset(word, 0, sizeof(word));
  return std::fscanf(conIn(), "%99s", word) == 1;
}

// Waits for the operator's Enter; false at the end of input.
bool waitEnter() {
  for (;;) {
    int c = std::fgetc(conIn());
    if (c == EOF) return false;
    if (c == '\n') return true;
  }
}

// Reads two characters (the line end left by the last read, then the answer); the answer,
// or EOF.
int readAnswer() {
  int first = std::fgetc(conIn());
  if (first == EOF) return EOF;
  return std::fgetc(conIn());
}

// Field table of the calibration parameters: boot-environment name and display format.
struct CalField {
  const char* name;
  double AdiCalParams::*field;
};
constexpr CalField kCalFields[] = {
    {"tx_slope_prim", &AdiCalParams::tx_slope_prim},     {"tx_offset_prim", &AdiCalParams::tx_offset_prim},
    {"tx_slope_sec", &AdiCalParams::tx_slope_sec},       {"tx_offset_sec", &AdiCalParams::tx_offset_sec},
    {"tx_temp_factor", &AdiCalParams::tx_temp_factor},   {"rssi_slope_prim", &AdiCalParams::rssi_slope_prim},
    {"rssi_offset_prim", &AdiCalParams::rssi_offset_prim}, {"rssi_slope_sec", &AdiCalParams::rssi_slope_sec},
    {"rssi_offset_sec", &AdiCalParams::rssi_offset_sec}, {"rssi_temp_factor", &AdiCalParams::rssi_temp_factor},
};

// Slope and offset of the least-squares line through n points; false when all x are equal
// (no line fits). `scale` turns sums into the printed averages.
bool fitLine(const double* x, const double* y, int n, double xAvg, double yAvg, double scale, double& slope) {
  double sqSum = 0;
  double xySum = 0;
  for (int i = 0; i < n; ++i) {
    double dx = x[i] - xAvg;
    double dy = y[i] - yAvg;
    std::fprintf(conOut(), "xi_x%d=%f, yi_y%d=%f\n", i, dx, i, dy);
    std::fprintf(conOut(), "sq_xi_x%d=%f, xy%d=%f\n", i, dx * dx, i, dx * dy);
    sqSum += dx * dx;
    xySum += dx * dy;
  }
  std::fprintf(conOut(), "sq_x_sum=%f, xy_sum=%f\n", sqSum, xySum);
  std::fprintf(conOut(), "sq_x_avg=%f, xy_avg=%f\n", sqSum * scale, xySum * scale);
  if (sqSum == 0.0) {
    out("All readings are equal: no calibration line fits them");
    slope = 0;
    return false;
  }
  slope = xySum / sqSum;
  return true;
}

}  // namespace

void cn_i2c_dev_nodes_check(const char* path) {
  if (DspLoader::i2cAdapter().nodeExists(path)) return;
  DspLoader::makeI2cNodes();
}

int cn_dac7571_write(int fd, int value) {
  return DspLoader::i2cAdapter().writeByteData(fd, static_cast<std::uint8_t>((value >> 8) & 0x0F),
                                                static_cast<std::uint8_t>(value & 0xFF));
}

int cn_dac8571_write(int fd, int value) {
  // SMBus sends the word's low byte first; the DAC wants value bits 15..8 first.
  std::uint16_t word = static_cast<std::uint16_t>(((value & 0xFF) << 8) | ((value >> 8) & 0xFF));
  return DspLoader::i2cAdapter().writeWordData(fd, 0x10, word);
}

int cn_dac_write(int fd, int value, int type) {
  DspLoader::ensureI2cNodes();
  if (type == kDac7571Type) {
    std::fprintf(conOut(), "DAC7571, val_0 = 0x%02x, val_1 = 0x%02x\n", static_cast<unsigned>((value >> 8) & 0x0F),
                 static_cast<unsigned>(static_cast<int>(static_cast<signed char>(value & 0xFF))));
    return cn_dac7571_write(fd, value);
  }
  if (type == kDac8571Type) {
    std::fprintf(conOut(), "DAC8571, value = %d (0x%04x)\n", value, static_cast<unsigned>(value));
    return cn_dac8571_write(fd, value);
  }
  return 0;
}

int do_dac_control(int const& type, int const& value) {
  int address = type == kDac7571Type ? 0x4C : 0x4E;
  DspLoader::ensureI2cNodes();
  char name[20];
  int fd = open_i2c_dev(1, name, sizeof(name), 0);
  if (fd < 0) return -1;
  if (check_funcs(fd, 2, 0, 0) != 0 || set_slave_addr(fd, address, 1) != 0) {
    DspLoader::i2cAdapter().close(fd);
    return -1;
  }
  int rc = cn_dac_write(fd, value, type);
  DspLoader::i2cAdapter().close(fd);
  if (rc < 0) {
    std::fprintf(conErr(), "Error: DAC transfer to 0x%02x failed: %s\n", static_cast<unsigned>(address),
                 std::strerror(-rc));
    return -1;
  }
  return 0;
}

int dac_control(int type, const char* value) {
  int converted = InputSanitizer(value);
  return do_dac_control(type, converted);
}

void cn_gpio_dac_setup() {
  cvmx_write_csr(kGpioConfigPin3, 1);
  cvmx_write_csr(kGpioConfigPin13, 1);
  cvmx_write_csr(kGpioConfigPin14, 1);
  cvmx_write_csr(kGpioSet, kPinSync);
}
void cn_gpio_dac_clock() {
  cvmx_write_csr(kGpioSet, kPinClock);
  gpioWait();
  cvmx_write_csr(kGpioClear, kPinClock);
  gpioWait();
}
void cn_gpio_dac_data(std::uint32_t bit) { cvmx_write_csr((bit & 1u) != 0 ? kGpioSet : kGpioClear, kPinData); }
void cn_gpio_dac_sync_low() { cvmx_write_csr(kGpioClear, kPinSync); }
void cn_gpio_dac_sync_high() { cvmx_write_csr(kGpioSet, kPinSync); }

void cn_do_dac_ctrl(std::uint32_t value) {
  cn_gpio_dac_setup();
  gpioWait();
  cn_gpio_dac_sync_low();
  std::uint32_t frame = (value * 4u) & 0xFFFFu;
  for (int bit = 15; bit >= 0; --bit) {
    cn_gpio_dac_data(frame >> bit);
    gpioWait();
    cn_gpio_dac_clock();
  }
  cn_gpio_dac_sync_high();
}

int cn_ext_dac_ctrl_func(const char* value) {
  std::fprintf(conOut(), "Enter DAC Value:");
  char text[11] = {};
  std::strncpy(text, value, 10);
  cn_do_dac_ctrl(static_cast<std::uint32_t>(InputSanitizer(text)));
  return 0;
}

void PwmEnable() { cvmx_write_csr(kPwmEnable, 1); }
void PwmDisable() { cvmx_write_csr(kPwmEnable, 0); }
void SetRegPwmHighTime(std::uint32_t value) { cvmx_write_csr(kPwmHigh, value); }
void SetRegPwmLowTime(std::uint32_t value) { cvmx_write_csr(kPwmLow, value); }
std::uint32_t cn_pwm_high_time_get() { return static_cast<std::uint32_t>(cvmx_read_csr(kPwmHigh)); }

void GetRegPwmStatus() {
  auto line = [](const char* format, std::uint64_t address) {
    std::uint32_t v = static_cast<std::uint32_t>(cvmx_read_csr(address));
    std::fprintf(conOut(), format, v, static_cast<int>(v));
  };
  std::fprintf(conOut(), "\n");
  line("BBP_RFIF_PWM_ENABLE= 0x%x %d\n", kPwmEnable);
  line("BBP_RFIF_PWM_HIGH_TIME= 0x%x %d\n", kPwmHigh);
  line("BBP_RFIF_PWM_LOW_TIME= 0x%x %d\n", kPwmLow);
}

void cn_pwm_default() {
  PwmEnable();
  SetRegPwmHighTime(kPwmDefaultHigh);
  SetRegPwmLowTime(kPwmDefaultLow);
  out("set PWM default value");
}

int pwm_option_check(const char* word) {
  static constexpr struct {
    const char* word;
    int state;
  } kWords[] = {{"r", 4}, {"e", 2}, {"d", 3}, {"h", 5}, {"l", 6}, {"b", 7}, {"q", 8}};
  for (const auto& w : kWords) {
    if (std::strcmp(word, w.word) == 0) return w.state;
  }
  std::fprintf(conOut(), "\nSelect the Valid Option\n");
  return 0;
}

void cn_pwm_menu_print() {
  std::fprintf(conOut(), "\n");
  out("************************");
  out(" PWM Ref. Clock Control ");
  out("************************");
  std::fprintf(conOut(), "%d.read current setting[r]\n", 1);
  std::fprintf(conOut(), "%d.enable PWM[e]\n", 2);
  std::fprintf(conOut(), "%d.disable PWM[d]\n", 3);
  std::fprintf(conOut(), "%d.set PWM high time[h]\n", 4);
  std::fprintf(conOut(), "%d.set PWM low time[l]\n", 5);
  std::fprintf(conOut(), "%d.back to upper level[b]\n", 6);
  std::fprintf(conOut(), "%d.quit[q]\n", 7);
  std::fprintf(conOut(), "select option: ");
}

namespace {
void pwmSetTime(const char* prompt, const char* done, void (*set)(std::uint32_t)) {
  std::fprintf(conOut(), "%s", prompt);
  char word[100];
  if (!readWord(word)) return;
  int value = InputSanitizer(word);
  if (value >= 0 && value < 0x10000) {
    set(static_cast<std::uint32_t>(value));
    std::fprintf(conOut(), done, value, static_cast<unsigned>(value));
  } else {
    out("value out of range");
  }
}
}  // namespace

int cn_pwm_menu() {
  pwm_state = 0;
  char word[100];
  for (;;) {
    switch (pwm_state) {
      case 0:
        cn_pwm_menu_print();
        pwm_state = 1;
        break;
      case 1:
        if (!readWord(word)) return kPwmMenuBack;  // end of input: back to the caller
        pwm_state = pwm_option_check(word);
        break;
      case 2:
        PwmEnable();
        pwm_state = 0;
        break;
      case 3:
        PwmDisable();
        pwm_state = 0;
        break;
      case 4:
        GetRegPwmStatus();
        pwm_state = 0;
        break;
      case 5:
        pwmSetTime("Enter PWM high value:", "set PWM_HIGH_TIME %d(0x%x)\n", SetRegPwmHighTime);
        pwm_state = 0;
        break;
      case 6:
        pwmSetTime("Enter PWM low value:", "set PWM_LOW_TIME %d(0x%x)\n", SetRegPwmLowTime);
        pwm_state = 0;
        break;
      case 8:
        out("PWM Control Exited");
        return kPwmMenuQuit;
      default:  // 7: back
        return kPwmMenuBack;
    }
  }
}

int set_iq_offset(const char* t1i, const char* t1q, const char* t2i, const char* t2q) {
  const std::uint8_t values[4] = {static_cast<std::uint8_t>(InputSanitizer(t1i)),
                                  static_cast<std::uint8_t>(InputSanitizer(t1q)),
                                  static_cast<std::uint8_t>(InputSanitizer(t2i)),
                                  static_cast<std::uint8_t>(InputSanitizer(t2q))};
  for (std::uint8_t v : values) {
    if (v == 0) {
      out("IQ offset values from uboot are 0s, so not set the values into registers. ");
      return 0;
    }
  }
  static constexpr int kRegisters[4] = {0x092, 0x093, 0x094, 0x095};
  if (cn_bbp_rf_spi_write(0x09F, 0x0C) != 0) return 1;
  for (int i = 0; i < 4; ++i) {
    if (cn_bbp_rf_spi_write(kRegisters[i], values[i]) != 0) return 1;
  }
  for (int i = 0; i < 4; ++i) {
    if (cn_bbp_rf_spi_read(kRegisters[i]) != values[i]) return 1;
  }
  return 0;
}

void cn_init_calib_file(char* line) {
  const char* separators = " \t,=\r\n";
  char* save = nullptr;
  char* name = strtok_r(line, separators, &save);
  if (name == nullptr || name[0] == '/') return;
  for (const CalField& f : kCalFields) {
    if (std::strcmp(name, f.name) != 0) continue;
    char* value = strtok_r(nullptr, separators, &save);
    double number = 0;
    if (value == nullptr || std::sscanf(value, "%lf", &number) != 1) return;
    acd.*(f.field) = number;
    std::fprintf(conOut(), "%s=%lf\n", f.name, number);
    return;
  }
}

int cn_get_calib_param() {
  std::string listing;
  if (!DspLoader::hostTools().capture({"fprintenv"}, listing)) return -1;
  std::fprintf(conOut(), "\n");
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(start, end - start < 1023 ? end - start : 1023);
    cn_init_calib_file(&line[0]);
    start = end + 1;
  }
  std::fprintf(conOut(), "\n");
  return 0;
}

void cn_rssi_slope_offset(double& slope, double& offset, const std::uint32_t raw[4], double loss) {
  static constexpr double kPowers[4] = {-30, -40, -50, -60};
  double x[4];
  double xSum = 0;
  double ySum = 0;
  for (int i = 0; i < 4; ++i) {
    x[i] = -0.5 * raw[i];
    std::fprintf(conOut(), "rx_reg=%f, x%d=%f, y%d=%f\n", static_cast<double>(raw[i]), i, x[i], i, kPowers[i]);
    xSum += x[i];
    ySum += kPowers[i];
  }
  double xAvg = xSum * 0.25;
  double yAvg = -45;
  std::fprintf(conOut(), "xi_sum=%f, yi_sum=%f\n", xSum, ySum);
  std::fprintf(conOut(), "xi_avg=%f, yi_avg=%f\n", xAvg, yAvg);
  fitLine(x, kPowers, 4, xAvg, yAvg, 0.25, slope);
  offset = yAvg - slope * xAvg - loss;
}

void cn_txpwr_slope_offset(double& slope, double& offset, const double measured[3], double loss) {
  static constexpr double kAttenuations[3] = {40, 30, 20};
  double xSum = 0;
  double ySum = 0;
  for (int i = 0; i < 3; ++i) {
    std::fprintf(conOut(), "rx_reg=%f, x%d=%f, y%d=%f\n", measured[i], i, measured[i], i, kAttenuations[i]);
    xSum += measured[i];
    ySum += kAttenuations[i];
  }
  double xAvg = xSum / 3;
  double yAvg = 30;
  std::fprintf(conOut(), "xi_sum=%f, yi_sum=%f\n", xSum, ySum);
  std::fprintf(conOut(), "xi_avg=%f, yi_avg=%f\n", xAvg, yAvg);
  fitLine(measured, kAttenuations, 3, xAvg, yAvg, 1.0 / 3, slope);
  offset = yAvg - slope * xAvg + loss;
}

int cn_fsetenv_double(const char* name, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%g", value);
  std::fprintf(conOut(), "fsetenv %s %s\n", name, text);
  return DspLoader::hostTools().run({"fsetenv", name, text});
}

void cn_rssi_measure() {
  cn_get_calib_param();
  cn_rfic_rssi_setup();
  int r1 = cn_bbp_rf_spi_read(0x1A7);
  int r2 = cn_bbp_rf_spi_read(0x1A9);
  auto port = [](int reg, double slope, double offset, const char* withCal, const char* noCal) {
    unsigned raw = static_cast<unsigned>(reg < 0 ? 0 : reg);
    if (slope != 0) {
      std::fprintf(conOut(), withCal, raw, (-0.5 * raw) * slope + offset);
    } else {
      std::fprintf(conOut(), noCal, raw, slope);
    }
  };
  port(r1, acd.rssi_slope_prim, acd.rssi_offset_prim, "The PRI Antenna REG value=0x%X, RSSI=%lf dBm\n",
       "The PRI Antenna REG value=0x%X, RSSI=%lf dBm (no cal data)\n");
  port(r2, acd.rssi_slope_sec, acd.rssi_offset_sec, "The Sec Antenna REG value=0x%X, RSSI=%lf dBm\n",
       "The Sec Antenna REG value=0x%X, RSSI=%lf dBm (no cal data)\n");
  std::fprintf(conOut(), "\n");
}

void cn_rssi_calibrate() {
  static constexpr int kPowers[4] = {-30, -40, -50, -60};
  static constexpr int kRegisters[2] = {0x1A7, 0x1A9};
  cn_rfic_rssi_setup();
  std::fprintf(conOut(), "Enter cable loss(dB):");
  double loss = 0;
  if (std::fscanf(conIn(), "%lf", &loss) != 1) return;
  std::uint32_t raw[2][4] = {};
  for (int port = 0; port < 2; ++port) {
    std::fprintf(conOut(), "Connect to antenna port %d, press Enter", port + 1);
    if (!waitEnter()) return;
    for (int i = 0; i < 4; ++i) {
      std::fprintf(conOut(), "Set SG to %d dBm and press Enter", kPowers[i]);
      if (!waitEnter()) return;
      int reg = cn_bbp_rf_spi_read(kRegisters[port]);
      raw[port][i] = static_cast<std::uint32_t>(reg < 0 ? 0 : reg);
    }
    for (int i = 0; i < 4; ++i) {
      std::fprintf(conOut(), "Port %d Input Power=%f dBm, REG value=0x%X\n", port + 1, kPowers[i] - loss, raw[port][i]);
    }
  }
  if (std::FILE* f = std::fopen("calib_raw_data.txt", "w")) {
    std::fprintf(f, "cable loss=%f\n", loss);
    for (int port = 0; port < 2; ++port) {
      for (int i = 0; i < 4; ++i) std::fprintf(f, "SG power=%d dBm, raw rssi=0x%X\n", kPowers[i], raw[port][i]);
    }
    std::fclose(f);
  } else {
    std::fprintf(conOut(), "File %s open failed\n", "calib_raw_data.txt");
  }
  double slope[2];
  double offset[2];
  cn_rssi_slope_offset(slope[0], offset[0], raw[0], loss);
  cn_rssi_slope_offset(slope[1], offset[1], raw[1], loss);
  std::fprintf(conOut(), "slope_1=%f, offset_1=%f\n", slope[0], offset[0]);
  std::fprintf(conOut(), "slope_2=%f, offset_2=%f\n", slope[1], offset[1]);
  std::fprintf(conOut(), "Save calibration data?(y/n):");
  char answer[100];
  if (!readWord(answer) || std::strcmp(answer, "y") != 0) return;
  if (std::FILE* f = std::fopen("calib_param_init.txt", "w")) {
    std::fprintf(f, "rssi_slope_prim\t\t%f\n", slope[0]);
    std::fprintf(f, "rssi_offset_prim\t\t%f\n", offset[0]);
    std::fprintf(f, "rssi_slope_sec\t\t%f\n", slope[1]);
    std::fprintf(f, "rssi_offset_sec\t\t%f\n", offset[1]);
    std::fprintf(f, "rssi_temp_factor\t\t%f\n", 0.7778);
    std::fclose(f);
    std::fprintf(conOut(), "RSSI calibration file %s is created.\n", "calib_param_init.txt");
  } else {
    std::fprintf(conOut(), "File %s open failed\n", "calib_param_init.txt");
  }
  cn_fsetenv_double("rssi_slope_prim", slope[0]);
  cn_fsetenv_double("rssi_offset_prim", offset[0]);
  cn_fsetenv_double("rssi_slope_sec", slope[1]);
  cn_fsetenv_double("rssi_offset_sec", offset[1]);
}

void cn_txpwr_calibrate() {
  static constexpr int kAttenuations[3] = {40, 30, 20};
  std::fprintf(conOut(), "Enter cable loss (dB):");
  double loss = 0;
  if (std::fscanf(conIn(), "%lf", &loss) != 1) return;
  double measured[2][3] = {};
  for (int port = 0; port < 2; ++port) {
    cn_bbp_rf_spi_write(0x002, port == 0 ? 0x5E : 0x9E);
    std::fprintf(conOut(), "Connect to antenna port %d, press Enter", port + 1);
    if (!waitEnter()) return;
    for (int i = 0; i < 3; ++i) {
      std::fprintf(conOut(), "Set port %d attenuation %d\n", port + 1, kAttenuations[i]);
      cn_bbp_rf_spi_write(port == 0 ? 0x073 : 0x075, kAttenuations[i] * 4);
      cn_bbp_rf_spi_write(port == 0 ? 0x074 : 0x076, 0);
      cn_bbp_rf_spi_write(0x07C, 0x40);
      std::fprintf(conOut(), "Enter measured power (dB):");
      if (std::fscanf(conIn(), "%lf", &measured[port][i]) != 1) return;
    }
  }
  double slope[2];
  double offset[2];
  cn_txpwr_slope_offset(slope[0], offset[0], measured[0], loss);
  cn_txpwr_slope_offset(slope[1], offset[1], measured[1], loss);
  std::fprintf(conOut(), "TX pwr slope_1=%f, offset_1=%f\n", slope[0], offset[0]);
  std::fprintf(conOut(), "TX pwr slope_2=%f, offset_2=%f\n\n", slope[1], offset[1]);
  std::fprintf(conOut(), "Save calibration data?(y/n):");
  char answer[100];
  if (!readWord(answer) || std::strcmp(answer, "y") != 0) return;
  cn_fsetenv_double("tx_slope_prim", slope[0]);
  cn_fsetenv_double("tx_offset_prim", offset[0]);
  cn_fsetenv_double("tx_slope_sec", slope[1]);
  cn_fsetenv_double("tx_offset_sec", offset[1]);
}

void cn_refclk_calibrate() {
  unsigned value = 0;
  for (;;) {
    std::fprintf(conOut(), "Enter the 16 bit DAC Value [Hex]:");
    if (std::fscanf(conIn(), "%x", &value) != 1) return;
    cn_do_dac_ctrl(value);
    std::fprintf(conOut(), "Got correct clock?(y/n):");
    int answer = readAnswer();
    if (answer == EOF) return;
    if (answer == 'y') break;
  }
  std::fprintf(conOut(), "Save calibration data?(y/n):");
  if (readAnswer() != 'y') {
    std::fprintf(conOut(), "DAC calibration data is not saved.");
    return;
  }
  char text[16];
  std::snprintf(text, sizeof(text), "%x", value);
  std::fprintf(conOut(), "fsetenv dac_offset %s value\n", text);
  DspLoader::hostTools().run({"fsetenv", "dac_offset", text});
}

namespace {
struct TiaInputs {
  int r491;
  int r492;
  int r486;
};
bool readTiaInputs(TiaInputs& in) {
  in.r491 = cn_bbp_rf_spi_read(0x1EB);
  in.r492 = cn_bbp_rf_spi_read(0x1EC);
  int r = cn_bbp_rf_spi_read(0x1E6);
  in.r486 = r & 7;
  return in.r491 >= 0 && in.r492 >= 0 && r >= 0;
}
std::uint8_t clampByte(double value, double limit) {
  if (!(value > 0)) return 0;
  return static_cast<std::uint8_t>(value > limit ? limit : value);
}
}  // namespace

int cn_rfic_tia_setup() {
  TiaInputs in{};
  if (!readTiaInputs(in)) return 1;
  double cbbf = 160.0 * in.r491 + 10.0 * in.r492 + 140.0;
  double r2346 = 18300.0 * in.r486;
  double ctia = cbbf * r2346 * 0.56 / 3500.0;
  int first = 0;
  int second = 0;
  if (ctia > 2920) {
    first = 0x40;
    second = clampByte(std::round((ctia - 400) / 320), 127);
  } else {
    first = clampByte(std::round((ctia - 400) / 40) + 64, 255);
  }
  bool ok = cn_bbp_rf_spi_write(0x1DC, first) == 0 && cn_bbp_rf_spi_write(0x1DD, second) == 0 &&
            cn_bbp_rf_spi_write(0x1DE, first) == 0 && cn_bbp_rf_spi_write(0x1DF, second) == 0 &&
            cn_bbp_rf_spi_write(0x1DB, 0x60) == 0 && cn_bbp_rf_spi_write(0x1E0, 0x00) == 0;
  return ok ? 0 : 1;
}

void adi_adc_calc(std::uint8_t result[40], const int& r491, const int& r492, const int& r486) {
  double adcClock = 0;  // MHz
  double bandwidth = 0;
  switch (channel_bw) {
    case 5:
      adcClock = 122.88;
      bandwidth = 2.2132;
      break;
    case 10:
      adcClock = 245.76;
      bandwidth = 4.303445;
      break;
    case 15:
    case 20:
      adcClock = 491.52;
      bandwidth = 8.60689;
      break;
    default:
      break;
  }
  std::memset(result, 0, 40);
  result[3] = 0x24;
  result[4] = 0x24;
  double cbbf = r491 * 1.6e-13 + r492 * 1e-14 + 1.4e-13;
  double rc = 18300.0 * r486 * cbbf;
  if (adcClock == 0 || rc <= 0) return;
  // Normalised time constant of the baseband filter against the ADC clock and bandwidth.
  double tconst = 1.0 / (rc * 1000000.0 * 8.79645928);
  double scale = std::sqrt(bandwidth / tconst) * std::sqrt(adcClock / 640.0);
  for (int i = 7; i < 40; ++i) {
    double limit = i < 18 ? 124 : (i < 28 ? 127 : 255);
    result[i] = clampByte(std::floor(scale * 77 * std::pow(0.975, i - 7) + 0.5), limit);
  }
}

int cn_rfic_adc_setup() {
  TiaInputs in{};
  if (!readTiaInputs(in)) return 1;
  std::uint8_t bytes[40];
  adi_adc_calc(bytes, in.r491, in.r492, in.r486);
  for (int i = 0; i < 40; ++i) {
    if (cn_bbp_rf_spi_write(0x200 + i, bytes[i]) != 0) return 1;
  }
  return 0;
}
