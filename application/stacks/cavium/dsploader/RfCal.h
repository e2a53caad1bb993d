#pragma once
// RF driver operations that set the reference clock and transmit corrections and that
// measure and calibrate power: the I2C reference DAC, the GPIO bit-banged DAC, the RF
// interface PWM, the transmit IQ offsets, the calibration parameters of the boot
// environment, RSSI and transmit-power fits and calibrations, and the RX TIA and ADC set-up.
// Console code; process-wide state without locks.

#include <cstdint>

// I2C reference DACs on bus 1.
inline constexpr int kDac7571Type = 1;  // 12 bits at 0x4C
inline constexpr int kDac8571Type = 2;  // 16 bits at 0x4E

// Writes `value` to the DAC of `type`. 0 when written (or, for another type, nothing to do);
// -1 when the bus cannot be opened or set up, or the transfer fails.
int do_dac_control(int const& type, int const& value);
// do_dac_control with the value text converted by InputSanitizer.
int dac_control(int type, const char* value);
// Sends the first 10 characters of `value`, converted, as a GPIO DAC frame. 0.
int cn_ext_dac_ctrl_func(const char* value);
// One GPIO DAC frame: value bits 13..0 most significant first, then two 0 bits.
void cn_do_dac_ctrl(std::uint32_t value);
void cn_gpio_dac_setup();
void cn_gpio_dac_clock();
void cn_gpio_dac_data(std::uint32_t bit);
void cn_gpio_dac_sync_low();
void cn_gpio_dac_sync_high();
// Creates the two adapter nodes when `path` does not exist.
void cn_i2c_dev_nodes_check(const char* path);
// The DAC transfer of `type` on an open, addressed bus descriptor: 0, negative on failure
// (another type: 0, nothing sent).
int cn_dac_write(int fd, int value, int type);
int cn_dac7571_write(int fd, int value);
int cn_dac8571_write(int fd, int value);

// RF interface PWM.
void PwmEnable();
void PwmDisable();
void SetRegPwmHighTime(std::uint32_t value);
void SetRegPwmLowTime(std::uint32_t value);
void GetRegPwmStatus();
std::uint32_t cn_pwm_high_time_get();
void cn_pwm_default();
// The PWM submenu. kPwmMenuBack on "b" and at the end of input; kPwmMenuQuit on "q" (after
// "PWM Control Exited"): the caller ends its program with exit status 1.
inline constexpr int kPwmMenuBack = 0;
inline constexpr int kPwmMenuQuit = 1;
int cn_pwm_menu();
void cn_pwm_menu_print();
int pwm_option_check(const char* word);
extern int pwm_state;

// Writes the four transmit IQ offsets (texts converted by InputSanitizer, low byte kept) and
// reads them back. 0 when written and read back unchanged, or skipped because one is 0; 1
// when a read-back differs or a register access fails.
int set_iq_offset(const char* t1i, const char* t1q, const char* t2i, const char* t2q);

// Calibration parameters from the boot environment.
struct AdiCalParams {
  double tx_slope_prim;
  double tx_offset_prim;
  double tx_slope_sec;
  double tx_offset_sec;
  double tx_temp_factor;
  double rssi_slope_prim;
  double rssi_offset_prim;
  double rssi_slope_sec;
  double rssi_offset_sec;
  double rssi_temp_factor;
};
extern AdiCalParams acd;
// Loads acd from `fprintenv`'s listing. 0, or -1 when the listing cannot be had.
int cn_get_calib_param();
// Takes one "name=value" line of the listing into acd (other lines are ignored).
void cn_init_calib_file(char* line);

// Least-squares fits (the working is printed).
void cn_rssi_slope_offset(double& slope, double& offset, const std::uint32_t raw[4], double loss);
void cn_txpwr_slope_offset(double& slope, double& offset, const double measured[3], double loss);
// Stores `value` under `name` in the boot environment with fsetenv; fsetenv's exit code.
int cn_fsetenv_double(const char* name, double value);

// Operator-driven maintenance operations.
void cn_rssi_measure();
void cn_rssi_calibrate();
void cn_txpwr_calibrate();
void cn_refclk_calibrate();
int cn_rfic_tia_setup();
int cn_rfic_adc_setup();
// The 40 RX ADC set-up bytes from the three TIA register values and channel_bw.
void adi_adc_calc(std::uint8_t result[40], const int& r491, const int& r492, const int& r486);
