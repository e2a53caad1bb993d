#pragma once
// The in-process RF driver: the option interpreter the radio configuration drives
// ("rfstart <options and values>") and the AD9361 register access through the chip's RF SPI
// or RF interface (RFIF) SPI engine, chosen by bit 0 of the interface status CSR. Console
// code; process-wide state without locks (one caller at a time).

#include <cstdint>

inline constexpr int kRfArgLength = 50;  // characters of one argument entry, NUL included

// Index of the next argument (1 at each entry) and the option waiting for its arguments
// (0: the next argument is an option word; carried from call to call).
extern int arg_count;
extern int state_var;
// Channel bandwidth in MHz from the "BW" line of an init file (20 until one is run).
extern std::uint8_t channel_bw;
// Step values of the counted waits (1).
extern std::uint32_t mn_var;
extern std::uint32_t mn_var3;

// Carries out the option list `list` of `count` entries (entry 0 is the program-name slot).
// 0 when every option was carried out; 1 (with the usage text) when count < 2; 2 when an
// option failed (value out of range, register access timed out, init file missing, IQ offsets
// not taken) or the list ended before an option had its arguments. Such an option carries
// over to the next call (state_var), except an IQ offset set cut short, which is dropped.
int rfic_drv_io(int count, char list[][kRfArgLength]);
// Sets state_var from the option word; 0 for a known word, 1 (with "Select the Valid Option").
int adi_option_check(const char* word);
// The values the entry takes after option `word`; -1 for a word the entry does not act on.
int rfic_option_arguments(const char* word);

// RF IC register access. The read answers the byte, or -1 when the RF SPI engine did not
// answer within its poll limit; the write 0, or -1 likewise.
int cn_bbp_rf_spi_read(int address);
int cn_bbp_rf_spi_write(int address, int value);
void cn_bbp_rf_spi_init();
void cn_bbp_rfif_spi_init();
// True when the RFIF engine owns the RF IC.
bool cn_rfif_in_use();

// Runs the init file `path`: 1 when run (or skipped because the RFIF engine is in use), 0
// when the file cannot be opened.
int cn_rfic_init(const char* path);
// Carries out one init-file line; 0, or -1 when a register access failed.
int rfic_adi_93xx_init(char* line, int counter);
// Synthesizers: 0 on success; 1 for a frequency out of range, a reference divider without a
// reference frequency (field 1 or 2) or a failed register access.
int cn_rfic_tx_pll_freq_set(const char* mhz);
int cn_rfic_rx_pll_freq_set(const char* mhz);
// 0 on success (or, for the gain, an antenna other than 1 and 2); 1 out of range or failed.
int cn_rfic_rx_gain_set(const char* antenna, const char* gain);
int cn_rfic_tx_attn_set(const char* port, const char* attenuation);

// Divider of a synthesizer frequency `f` kHz with reference `fref` kHz.
struct RfPllSetting {
  std::uint32_t fref;
  std::uint32_t f;
  std::uint32_t code;
  std::uint32_t n;
  std::uint32_t frac;
};
// Fills code, n and frac; false when fref is 0.
bool cn_rfic_pll_calc(RfPllSetting& setting);
// Writes the attenuation registers of port 1 (`portOne`) or 2 without checks.
int cn_rfic_tx_attn_apply(bool portOne, std::uint16_t attenuation);

// Maintenance operations (the RF maintenance menu's).
void cn_rf_main_menu();
void cn_rfic_soft_reset();
void cn_bbp_spi_init();
int cn_rfif_spi_guard();
void cn_rfic_rssi_setup();
int cn_rfic_band_select();
void cn_rfic_gpio_set();
void cn_rfic_reg3f4_onoff();
void cn_rfic_spi_read_prompt();
void cn_rfic_spi_write_prompt();
// Asks for the SPI slave (0 or 1); with the RF SPI engine, bit 24 of its configuration selects 1.
void cn_bbp_rf_spi_slave_select();
// 24-bit registers of slave device 1 in two 12-bit halves (the 8-bit access with the RFIF
// engine). The read answers the value or -1, the write 0 or -1 (engine poll limits).
int cn_bbp_rf_spi_read24(int address);
int cn_bbp_rf_spi_write24(int address, std::uint32_t value);
// Discards what the RF SPI engine received; false when it never empties.
bool cn_bbp_rf_spi_drain();
