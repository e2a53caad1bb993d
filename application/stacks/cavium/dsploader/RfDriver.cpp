#include "application/stacks/cavium/dsploader/RfDriver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "application/stacks/cavium/dsploader/DspSeams.h"
#include "application/stacks/cavium/dsploader/RfCal.h"
#include "platform/octeon/Cvmx.h"

int arg_count = 1;
int state_var = 0;
std::uint8_t channel_bw = 20;
std::uint32_t mn_var = 1;
std::uint32_t mn_var3 = 1;

using DspLoader::conIn;
using DspLoader::conOut;

namespace {

constexpr std::uint64_t kIfStatus = 0x80010F0000868010ull;
constexpr std::uint64_t kRfSpiData = 0x80010F0000866000ull;
constexpr std::uint64_t kRfSpiTransmit = 0x80010F0000866004ull;
constexpr std::uint64_t kRfSpiConfig = 0x80010F0000866008ull;
constexpr std::uint64_t kRfSpiStatus = 0x80010F0000866010ull;
constexpr std::uint64_t kRfifCommand = 0x80010F0000868A00ull;
constexpr std::uint64_t kRfifTransaction = 0x80010F0000868800ull;
constexpr std::uint64_t kRfifResult = 0x80010F0000868900ull;
constexpr std::uint64_t kRfifStart1 = 0x80010F000086842Cull;
constexpr std::uint64_t kRfifStart2 = 0x80010F0000868430ull;
constexpr std::uint64_t kRfifStart3 = 0x80010F0000868428ull;
constexpr std::uint64_t kPassTime = 0x80010F0000868434ull;
// The RF SPI engine answers within a few microseconds; this many status reads is far beyond.
constexpr int kSpiPollLimit = 100000;

void out(const char* line) { std::fprintf(conOut(), "%s\n", line); }

std::uint32_t csrRead(std::uint64_t address) { return static_cast<std::uint32_t>(cvmx_read_csr(address)); }
void csrWrite(std::uint64_t address, std::uint32_t value) { cvmx_write_csr(address, value); }

void wait3(std::uint64_t steps) { DspLoader::busyWait(steps * mn_var3); }

// Reads the RF SPI status until `done` holds; false when the engine never gets there.
template <typename Done>
bool pollStatus(Done done) {
  for (int i = 0; i < kSpiPollLimit; ++i) {
    if (done(csrRead(kRfSpiStatus))) return true;
  }
  return false;
}

struct OptionWord {
  const char* word;
  int code;
  const char* says;  // what the check prints for the word (null: nothing)
};

constexpr OptionWord kOptions[] = {
    {"spi", 5, nullptr},        {"rst", 6, nullptr},        {"i", 2, nullptr},
    {"if", 3, nullptr},         {"d", 7, nullptr},          {"u", 8, nullptr},
    {"g", 12, nullptr},         {"a", 9, nullptr},          {"t", 10, nullptr},
    {"s", 15, nullptr},         {"gpio", 11, nullptr},      {"dac", 17, nullptr},
    {"dax", 18, nullptr},       {"pwm", 19, nullptr},       {"r", 13, nullptr},
    {"w", 14, nullptr},         {"T", 20, nullptr},         {"S", 21, nullptr},
    {"C", 22, nullptr},         {"e", 23, nullptr},         {"mr", 24, nullptr},
    {"mb", 25, nullptr},        {"mc", 26, nullptr},        {"tc", 27, nullptr},
    {"td", 28, nullptr},        {"tx", 29, nullptr},        {"tp", 30, nullptr},
    {"pwmdisable", 31, "pwm disable "},  {"pwmenable", 32, "pwm enable "},
    {"pwmhightime", 33, "pwm high time "}, {"pwmlowtime", 34, "pwm low time "},
    {"iqoffset", 36, nullptr},  {"q", 35, nullptr},
    {"cw", 0, "Tx Tone Generation Not Supported yet"},
};

// How the entry carries out an option code: the entries it takes and the action (false when
// the option failed). Codes without a row take nothing and do nothing.
struct OptionAction {
  int code;
  int arguments;
  bool (*act)(char (*args)[kRfArgLength]);
};

bool actInit(char (*a)[kRfArgLength]) { return cn_rfic_init(a[0]) != 0; }
bool actTx(char (*a)[kRfArgLength]) { return cn_rfic_tx_pll_freq_set(a[0]) == 0; }
bool actRx(char (*a)[kRfArgLength]) { return cn_rfic_rx_pll_freq_set(a[0]) == 0; }
bool actAttn(char (*a)[kRfArgLength]) { return cn_rfic_tx_attn_set(a[0], a[1]) == 0; }
bool actGain(char (*a)[kRfArgLength]) { return cn_rfic_rx_gain_set(a[0], a[1]) == 0; }
bool actGpioDac(char (*a)[kRfArgLength]) { return cn_ext_dac_ctrl_func(a[0]) == 0; }
bool actI2cDac(char (*a)[kRfArgLength]) { return dac_control(2, a[0]) == 0; }
bool actPwmHigh(char (*a)[kRfArgLength]) {
  SetRegPwmHighTime(static_cast<std::uint32_t>(std::strtol(a[0], nullptr, 10)));
  return true;
}
bool actPwmLow(char (*a)[kRfArgLength]) {
  SetRegPwmLowTime(static_cast<std::uint32_t>(std::strtol(a[0], nullptr, 10)));
  return true;
}
bool actPwmDisable(char (*)[kRfArgLength]) {
  PwmDisable();
  return true;
}
bool actPwmEnable(char (*)[kRfArgLength]) {
  GetRegPwmStatus();
  PwmEnable();
  return true;
}
bool actNothing(char (*)[kRfArgLength]) { return true; }

constexpr int kIqOffsetCode = 36;

constexpr OptionAction kActions[] = {
    {3, 1, actInit},         {7, 1, actTx},         {8, 1, actRx},          {17, 1, actGpioDac},
    {18, 1, actI2cDac},      {9, 2, actAttn},       {12, 2, actGain},       {33, 1, actPwmHigh},
    {34, 1, actPwmLow},      {31, 0, actPwmDisable}, {32, 0, actPwmEnable}, {35, 0, actNothing},
};

const OptionAction* actionOf(int code) {
  for (const OptionAction& a : kActions) {
    if (a.code == code) return &a;
  }
  return nullptr;
}

const OptionWord* optionWord(const char* word) {
  for (const OptionWord& o : kOptions) {
    if (std::strcmp(o.word, word) == 0) return &o;
  }
  return nullptr;
}

std::uint32_t referenceKhz(int field) {
  switch (field) {
    case 0:
      return 30720;
    case 3:
      return 61440;
    default:
      return 0;  // no reference frequency for dividers 1 and 2
  }
}

bool writeAndReadBack(int address, int value) {
  return cn_bbp_rf_spi_write(address, value) == 0 && cn_bbp_rf_spi_read(address) >= 0;
}

// Sets one synthesizer. Register sets of the two: {divider shift, fraction low, N low}.
int pllFreqSet(const char* mhz, bool transmit) {
  std::fprintf(conOut(), transmit ? "Enter the TX frequency in MHz:" : "Enter the RX frequency in MHz:");
  double value = std::strtod(mhz, nullptr);
  double khz = value * 1000.0;
  // Truncated to whole kHz first, as the range is a bound on the kHz number.
  if (!(khz >= 0.0) || khz >= 4294967296.0 || static_cast<std::uint32_t>(khz) > 100000000u) {
    out("Given Frequency not in the range");
    return 1;
  }
  RfPllSetting pll{};
  pll.f = static_cast<std::uint32_t>(khz);
  int field = 0;
  if (transmit) {
    int r = cn_bbp_rf_spi_read(0x2AC);
    if (r < 0) return 1;
    field = (r >> 2) & 3;
  } else {
    int high = cn_bbp_rf_spi_read(0x2AB);
    int low = cn_bbp_rf_spi_read(0x2AC);
    if (high < 0 || low < 0) return 1;
    field = ((high & 1) << 1) | ((low >> 7) & 1);
  }
  pll.fref = referenceKhz(field);
  if (!cn_rfic_pll_calc(pll)) {
    std::fprintf(conOut(), "Reference divider %d has no reference frequency\n", field);
    return 1;
  }
  int old5 = cn_bbp_rf_spi_read(0x005);
  if (old5 < 0) return 1;
  int reg5 = transmit ? ((old5 & 0x0F) | static_cast<int>(pll.code << 4)) : ((old5 & 0xF0) | static_cast<int>(pll.code));
  int base = transmit ? 0x271 : 0x231;  // N low; N high at +1, fraction at +2..+4
  bool ok = writeAndReadBack(0x005, reg5) && writeAndReadBack(base + 2, pll.frac & 0xFF) &&
            writeAndReadBack(base + 3, (pll.frac >> 8) & 0xFF) && writeAndReadBack(base + 4, (pll.frac >> 16) & 0x7F);
  int oldHigh = ok ? cn_bbp_rf_spi_read(base + 1) : -1;
  ok = ok && oldHigh >= 0 && writeAndReadBack(base + 1, (oldHigh & ~7) | static_cast<int>((pll.n >> 8) & 7)) &&
       writeAndReadBack(base, pll.n & 0xFF);
  if (!ok) {
    out("RF IC register access failed");
    return 1;
  }
  out(transmit ? "Tx Frequency Set is Success" : "Rx Frequency Set is Success");
  return 0;
}

}  // namespace

bool cn_rfif_in_use() { return (csrRead(kIfStatus) & 1u) != 0; }

int adi_option_check(const char* word) {
  for (const OptionWord& o : kOptions) {
    if (std::strcmp(word, o.word) == 0) {
      state_var = o.code;
      if (o.says != nullptr) out(o.says);
      return 0;
    }
  }
  state_var = 0;
  out("Select the Valid Option");
  return 1;
}

int rfic_drv_io(int count, char list[][kRfArgLength]) {
  if (count < 2 || list == nullptr) {
    std::fprintf(conOut(), " Invalid usage \n Usage : rfstart <options and values>");
    return 1;
  }
  for (int i = 0; i < count; ++i) list[i][kRfArgLength - 1] = '\0';
  arg_count = 1;
  if (cn_rfif_in_use()) {
    cn_bbp_rfif_spi_init();
  } else {
    cn_bbp_rf_spi_init();
  }
  bool failed = false;
  while (arg_count < count) {
    if (state_var == 0) {
      adi_option_check(list[arg_count++]);
      continue;
    }
    if (state_var == kIqOffsetCode) {
      if (count - arg_count < 4) break;  // an incomplete set is never read beyond the list
      char(*values)[kRfArgLength] = list + arg_count;
      arg_count += 4;
      if (set_iq_offset(values[0], values[1], values[2], values[3]) == 0) state_var = 0;
      continue;
    }
    const OptionAction* action = actionOf(state_var);
    if (action == nullptr) {  // accepted, nothing to do in the entry
      state_var = 0;
      continue;
    }
    if (count - arg_count < action->arguments) break;
    char(*args)[kRfArgLength] = list + arg_count;
    arg_count += action->arguments;
    state_var = 0;
    if (!action->act(args)) failed = true;
  }
  if (state_var != 0 && state_var != 35) {
    out("Last set was not successful ");
    failed = true;
  }
  // A further IQ offset set the list did not hold is dropped: carried over, it would take the
  // first four entries of the next radio configuration ("if", its path, ...) as offsets.
  if (state_var == kIqOffsetCode) state_var = 0;
  return failed ? 2 : 0;
}

bool cn_bbp_rf_spi_drain() {
  for (int i = 0; (csrRead(kRfSpiStatus) & 0xF0) != 0; ++i) {
    if (i == kSpiPollLimit) return false;
    (void)csrRead(kRfSpiData);
  }
  return true;
}

namespace {

// One RF SPI read transaction: the received data word, or -1.
long rfSpiReadWord(std::uint32_t command) {
  if (!cn_bbp_rf_spi_drain()) return -1;
  csrWrite(kRfSpiTransmit, command);
  if (!pollStatus([](std::uint32_t s) { return (s & 0xF0) == 0x10; })) return -1;
  return static_cast<long>(csrRead(kRfSpiData));
}

// One RF SPI write transaction followed by the pass-time reads; 0 or -1.
int rfSpiWriteWord(std::uint32_t command) {
  if (!pollStatus([](std::uint32_t s) { return (s & 0x0F) == 0; })) return -1;
  csrWrite(kRfSpiTransmit, command);
  for (int i = 0; i < 100; ++i) (void)csrRead(kPassTime);
  return 0;
}

}  // namespace

int cn_bbp_rf_spi_read(int address) {
  if (cn_rfif_in_use()) {
    csrWrite(kRfifCommand, 4);
    csrWrite(kRfifTransaction, static_cast<std::uint32_t>(address) << 8);
    wait3(400000);
    return static_cast<int>(csrRead(kRfifResult) & 0xFF);
  }
  long word = rfSpiReadWord(static_cast<std::uint32_t>(address) << 16);
  return word < 0 ? -1 : static_cast<int>(word & 0xFF);
}

int cn_bbp_rf_spi_write(int address, int value) {
  if (cn_rfif_in_use()) {
    csrWrite(kRfifCommand, 5);
    csrWrite(kRfifTransaction,
             (static_cast<std::uint32_t>(address) << 8) | 0x800000u | (static_cast<std::uint32_t>(value) & 0xFF));
    wait3(400000);
    return 0;
  }
  return rfSpiWriteWord((static_cast<std::uint32_t>(address) << 16) + 0x80000000u +
                        ((static_cast<std::uint32_t>(value) & 0xFF) << 8));
}

int cn_bbp_rf_spi_read24(int address) {
  if (cn_rfif_in_use()) return cn_bbp_rf_spi_read(address);
  std::uint32_t head = (static_cast<std::uint32_t>(address) << 23) & 0x7F800000u;
  long high = rfSpiReadWord(head | 0x500000u);
  long low = high < 0 ? -1 : rfSpiReadWord(head | 0x100000u);
  if (low < 0) return -1;
  return static_cast<int>(((static_cast<std::uint32_t>(high) & 0xFFF) << 12) | (static_cast<std::uint32_t>(low) & 0xFFF));
}

int cn_bbp_rf_spi_write24(int address, std::uint32_t value) {
  if (cn_rfif_in_use()) return cn_bbp_rf_spi_write(address, static_cast<int>(value));
  std::uint32_t head = 0x80000000u | ((static_cast<std::uint32_t>(address) << 23) & 0x7F800000u);
  if (rfSpiWriteWord(head | 0x500000u | (((value >> 12) & 0xFFF) << 8)) != 0) return -1;
  return rfSpiWriteWord(head | 0x100000u | ((value & 0xFFF) << 8));
}

void cn_bbp_rf_spi_slave_select() {
  std::fprintf(conOut(), "%sSelect the SPI Slave Device [0] or [1]:", "\t\t ");
  int choice = 0;
  if (std::fscanf(conIn(), "%d", &choice) != 1 || cn_rfif_in_use()) return;
  std::uint32_t config = csrRead(kRfSpiConfig);
  csrWrite(kRfSpiConfig, choice != 0 ? (config | (1u << 24)) : (config & ~(1u << 24)));
}

void cn_bbp_rf_spi_init() {
  csrWrite(kRfSpiConfig, 0x3C57);
  wait3(1600);
}

void cn_bbp_rfif_spi_init() {
  csrWrite(kRfifCommand, 4);
  csrWrite(kRfifTransaction, 0x3700);
  csrWrite(kRfifStart1, 0);
  csrWrite(kRfifStart2, 1000);
  csrWrite(kRfifStart3, 1);
  wait3(800000);
  std::fprintf(conOut(), "RFIC Device Id = %d\n", static_cast<int>(csrRead(kRfifResult)));
}

void cn_bbp_spi_init() {
  if (cn_rfif_in_use()) {
    cn_bbp_rfif_spi_init();
  } else {
    cn_bbp_rf_spi_init();
  }
}

void cn_rfic_soft_reset() {
  if (cn_rfif_in_use()) {
    out("RF-IF Interface is Enabled Hence Reset Control is Disabled");
    return;
  }
  cn_bbp_rf_spi_write(0x000, 0x80);
  cn_bbp_rf_spi_write(0x000, 0x00);
  out("Soft Reset Performed");
}

int rfic_adi_93xx_init(char* line, int /*counter*/) {
  const char* separators = " \t,\r\n";
  char* save = nullptr;
  char* first = strtok_r(line, separators, &save);
  if (first == nullptr || first[0] == '/') return 0;
  auto next = [&save, separators]() { return strtok_r(nullptr, separators, &save); };
  auto number = [](const char* text, int base) { return text == nullptr ? 0L : std::strtol(text, nullptr, base); };
  if (std::strcmp(first, "SPIWrite") == 0) {
    const char* address = next();
    const char* value = next();
    return cn_bbp_rf_spi_write(static_cast<int>(number(address, 16)), static_cast<int>(number(value, 16))) < 0 ? -1
                                                                                                               : 0;
  }
  if (std::strcmp(first, "SPIRead") == 0) return cn_bbp_rf_spi_read(static_cast<int>(number(next(), 16))) < 0 ? -1 : 0;
  if (std::strcmp(first, "WAIT") == 0) {
    DspLoader::busyWait(static_cast<std::uint64_t>(number(next(), 10)) * 80000u * mn_var);
  } else if (std::strcmp(first, "WAIT_CALDONE") == 0) {
    next();
    DspLoader::busyWait(static_cast<std::uint64_t>(number(next(), 10)) * 80000u * mn_var);
  } else if (std::strcmp(first, "RESET_DUT") == 0) {
    cn_rfic_soft_reset();
  } else if (std::strcmp(first, "BW") == 0) {
    channel_bw = static_cast<std::uint8_t>(number(next(), 10));
  }
  return 0;
}

int cn_rfic_init(const char* path) {
  if (cn_rfif_in_use()) {
    out("RF-IF Interface is Enabled Hence Init Script is Disabled");
    return 1;
  }
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    std::fprintf(conOut(), "Check the RF init File Path:%s\n", path);
    return 0;
  }
  out("RFIC Initialization\n");
  char line[1024];
  int counter = 0;
  int result = 1;
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    if (rfic_adi_93xx_init(line, counter++) < 0) result = 0;
  }
  std::fclose(f);
  return result;
}

bool cn_rfic_pll_calc(RfPllSetting& s) {
  if (s.fref == 0) return false;
  static constexpr std::uint32_t kLimits[] = {93750, 187500, 375000, 750000, 1500000, 3000000};
  std::uint32_t code = 0;
  std::uint32_t shift = 1;
  for (int i = 0; i < 6; ++i) {
    if (s.f < kLimits[i]) {
      code = static_cast<std::uint32_t>(6 - i);
      shift = static_cast<std::uint32_t>(7 - i);
      break;
    }
  }
  std::uint32_t vco = s.f << shift;
  s.code = code;
  s.n = vco / s.fref;
  s.frac = static_cast<std::uint32_t>((static_cast<std::uint64_t>(vco - s.n * s.fref) * 8388593u) / s.fref);
  return true;
}

int cn_rfic_tx_pll_freq_set(const char* mhz) { return pllFreqSet(mhz, true); }
int cn_rfic_rx_pll_freq_set(const char* mhz) { return pllFreqSet(mhz, false); }

int cn_rfic_rx_gain_set(const char* antenna, const char* gain) {
  std::fprintf(conOut(), "Select Antenna[1 or 2]:");
  long ant = std::strtol(antenna, nullptr, 10);
  if (ant != 1 && ant != 2) return 0;
  std::fprintf(conOut(), ant == 1 ? "The Antenna 1 gain in dB [%d dB]to[%d dB]:" : "The Antenna 2 gain in dB [%d dB]to[%d dB]:",
               5, 60);
  std::uint16_t value = static_cast<std::uint16_t>(std::strtol(gain, nullptr, 10));
  if (value < 5 || value > 60) {
    out("Value not in the range");
    return 1;
  }
  if (cn_bbp_rf_spi_write(ant == 1 ? 0x109 : 0x10C, value & 0xFF) != 0) return 1;
  out(ant == 1 ? "Rx Gain for Antenna 1 is Set" : "Rx Gain for Antenna 2 is Set");
  return 0;
}

int cn_rfic_tx_attn_apply(bool portOne, std::uint16_t attenuation) {
  std::uint32_t v = (attenuation & 0x3FFFu) * 4u;
  bool ok = cn_bbp_rf_spi_write(portOne ? 0x073 : 0x075, static_cast<int>(v & 0xFC)) == 0 &&
            cn_bbp_rf_spi_write(portOne ? 0x074 : 0x076, static_cast<int>((v >> 8) & 1)) == 0 &&
            cn_bbp_rf_spi_write(0x07C, 0x40) == 0;
  return ok ? 0 : 1;
}

int cn_rfic_tx_attn_set(const char* port, const char* attenuation) {
  std::fprintf(conOut(), "Select Antenna port [1 or 2]:");
  long p = std::strtol(port, nullptr, 10);
  if (p != 1 && p != 2) {
    out("Wrong Antenna port!");
    return 1;
  }
  std::fprintf(conOut(), "Input attenuation [%d to %d dB]:", 5, 40);
  std::uint16_t value = static_cast<std::uint16_t>(std::strtol(attenuation, nullptr, 10));
  if (value < 5 || value > 40) {
    out("Value not in the range");
    return 1;
  }
  return cn_rfic_tx_attn_apply(p == 1, value);
}

void cn_rf_main_menu() {
  static const char* const kEntries[] = {
      "SPI Device Select[spi]", "Soft Reset[rst]",          "Init[i]",
      "Init with File[if]",     "TX Freq[d]",               "RX Freq[u]",
      "RX Gain Select[g]",      "TX Attenuator Select[a]",  "TX Power Select[t]",
      "RSSI Measure[s]",        "GPIO Set[gpio]",           "DAC Clock Control[dac,dax]",
      "PWM Clock Control[pwm]", "SPI read[r]",              "SPI write[w]",
      "Cal TX Power[T]",        "Cal RX RSSI[S]",           "Cal Ref Clock[C]",
      "EEPROM Control[e]",      "Temp Sensor read[mr,mb,mc]", "Temp Compensation[tp,td,tx]",
      "Quit[q]"};
  const char* stars = "****************************************";
  std::fprintf(conOut(), "\n%s\n RF Driver Main Menu, version %s\n%s\n", stars, "2014.06.25", stars);
  int number = 0;
  for (const char* entry : kEntries) std::fprintf(conOut(), "%s%d.%s\n", "\t ", number++, entry);
  std::fprintf(conOut(), "Select the Option:");
}

int cn_rfif_spi_guard() {
  if (!cn_rfif_in_use()) return 0;
  out("RF-IF Interface is Enabled,SPI Access is Disabled");
  return 1;
}

void cn_rfic_rssi_setup() {
  cn_bbp_rf_spi_write(0x150, 0x07);
  cn_bbp_rf_spi_write(0x158, 0x31);
}

int cn_rfic_band_select() {
  std::fprintf(conOut(), "The RF BAND[1 to 7]:");
  int band = 0;
  if (std::fscanf(conIn(), "%d", &band) == 1 && band >= 1 && band <= 7) return 0;
  out("Provide the proper band");
  return 1;
}

void cn_rfic_gpio_set() {
  std::fprintf(conOut(), "GPIO value in Hex:");
  unsigned value = 0;
  if (std::fscanf(conIn(), "%x", &value) != 1) return;
  cn_bbp_rf_spi_write(0x026, 0x10);
  int old = cn_bbp_rf_spi_read(0x027);
  if (old < 0) return;
  cn_bbp_rf_spi_write(0x027, (old & 0x0F) | static_cast<int>((value & 0x0F) << 4));
}

void cn_rfic_reg3f4_onoff() {
  std::fprintf(conOut(), "Do you want to set ON[1] or OFF[0]:");
  int choice = -1;
  if (std::fscanf(conIn(), "%d", &choice) != 1) return;
  if (choice == 1) cn_bbp_rf_spi_write(0x3F4, 0xD3);
  if (choice == 0) cn_bbp_rf_spi_write(0x3F4, 0x00);
}

void cn_rfic_spi_read_prompt() {
  std::fprintf(conOut(), "Enter the Address [Hex]:");
  unsigned address = 0;
  if (std::fscanf(conIn(), "%x", &address) != 1) return;
  int value = cn_bbp_rf_spi_read(static_cast<int>(address & 0x3FF));
  std::fprintf(conOut(), "The value at address 0x%x=0x%x\n", address, static_cast<unsigned>(value < 0 ? 0 : value));
}

void cn_rfic_spi_write_prompt() {
  unsigned address = 0;
  unsigned value = 0;
  std::fprintf(conOut(), "Enter the Address [Hex]:");
  if (std::fscanf(conIn(), "%x", &address) != 1) return;
  std::fprintf(conOut(), "Enter the Value [Hex]:");
  if (std::fscanf(conIn(), "%x", &value) != 1) return;
  cn_bbp_rf_spi_write(static_cast<int>(address & 0x3FF), static_cast<int>(value & 0xFF));
}

int rfic_option_arguments(const char* word) {
  const OptionWord* option = word != nullptr ? optionWord(word) : nullptr;
  const OptionAction* action = option != nullptr ? actionOf(option->code) : nullptr;
  return action != nullptr && option->code != 35 ? action->arguments : -1;
}
