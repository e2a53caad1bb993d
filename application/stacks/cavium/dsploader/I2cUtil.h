#pragma once
// I2C adapter utilities of the RF driver's reference-DAC and calibration commands, and the
// operator's number rule. They report problems on the console's error stream, never end
// the process and keep no state.

#include <cstddef>

// Opens I2C bus `bus` ("/dev/i2c/<bus>", then "/dev/i2c-<bus>"); `name` (of `size` bytes)
// receives the node tried last. The descriptor, or a negative value (message unless `quiet`).
int open_i2c_dev(int bus, char* name, std::size_t size, int quiet);
// Selects slave `address` (forced when `force`). 0, or the negated errno with a message.
int set_slave_addr(int fd, int address, int force);
// 0 when the adapter can do an SMBus transfer of `size` (1 byte, 2 byte data, 3 word data;
// a negative `daddress` means no data address), -1 with a message otherwise. A missing PEC
// capability with `pec` set only warns.
int check_funcs(int fd, int size, int daddress, int pec);
// "0x"/"0X" + hexadecimal digits, else decimal with an optional sign; stops at the first
// character that does not fit; 0 without digits; out-of-range values saturate as strtol.
// Null gives 0.
int InputSanitizer(const char* text);
