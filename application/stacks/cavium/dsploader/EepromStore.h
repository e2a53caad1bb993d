#pragma once
// The radio board's calibration EEPROM (I2C bus 0, device 0x51, two address bytes): the
// device handle, byte transfers through the device's address counter, the memory map, field
// readers and prompted writers, the erase and the append commit. Console code.
//
// Memory map: header at 0..19 (serialno text 12 at 0, board_type byte at 12, rfic_type byte
// at 13, num_records byte at 16, 0xff counting as 0); record n (1..10) at 20 + (n-1)*156, 156
// bytes, fields as in EEPROM_RECORD_FIELDS. Erased bytes read 0xff.
//
// Failures never end the process: a failed transfer prints "Error at line %d: %s\n" on the
// console's error stream (the numbers name the step), marks the store failed
// (eeprom_failed()) and makes the operation answer a negative value; callers stop there.

#include <cstdint>

struct eeprom {
  const char* dev;  // adapter path, borrowed
  int addr;         // 7-bit device address
  int fd;           // -1 when closed
  int type;         // 1: one address byte, 2: two (high first); 0 when closed
};

inline constexpr const char* kEepromDevice = "/dev/i2c-0";
inline constexpr const char* kEepromAddressText = "0x51";
inline constexpr int kEepromHeaderSize = 20;
inline constexpr int kEepromRecordSize = 156;
inline constexpr int kEepromMaxRecords = 10;
inline constexpr int kEepromStoreSize = kEepromHeaderSize + kEepromMaxRecords * kEepromRecordSize;  // 1580
inline constexpr int kEepromNumRecordsAddr = 16;

// Field encodings.
enum class EepromKind { kByte, kShort, kText, kNumber };

// The record's fields: name, offset, size, encoding, menu label, edit key, read key, and the
// separator after the field's menu entry.
#define EEPROM_RECORD_FIELDS(X)                                                        \
  X(rec_version, 0, 1, kByte, "REC VERSION", "wrv", "rrv", "\t\t")                     \
  X(band, 1, 1, kByte, "BAND", "wbd", "rbd", "\n")                                     \
  X(tcxo_ctrl, 2, 1, kByte, "TCXO CONTROL", "wtc", "rtc", "\t")                        \
  X(reg_high, 4, 2, kShort, "REG HIGH", "wrh", "rrh", "\n")                            \
  X(reg_low, 6, 2, kShort, "REG LOW", "wrl", "rrl", "\t\t")                            \
  X(rssi_offset_prim, 8, 8, kNumber, "RSSI OFFSET PRIM", "wrop", "rrop", "\n")         \
  X(rssi_slope_prim, 16, 8, kNumber, "RSSI SLOPE PRIM", "wrsp", "rrsp", "\t")          \
  X(rssi_offset_sec, 24, 8, kNumber, "RSSI OFFSET SEC", "wros", "rros", "\n")          \
  X(rssi_slope_sec, 32, 8, kNumber, "RSSI SLOPE SEC", "wrss", "rrss", "\t")            \
  X(rx_gain_prim, 40, 4, kText, "RX GAIN PRIM", "wrgp", "rrgp", "\n")                  \
  X(rx_gain_sec, 44, 4, kText, "RX GAIN SEC", "wrgs", "rrgs", "\t")                    \
  X(rx_target_rssi, 48, 4, kText, "RX TARGET RSSI", "wrtr", "rrtr", "\n")              \
  X(tx_offset_prim, 52, 8, kNumber, "TX OFFSET PRIM", "wtop", "rtop", "\t")            \
  X(tx_slope_prim, 60, 8, kNumber, "TX SLOPE PRIM", "wtsp", "rtsp", "\n")              \
  X(tx_offset_sec, 68, 8, kNumber, "TX OFFSET SEC", "wtos", "rtos", "\t")              \
  X(tx_slope_sec, 76, 8, kNumber, "TX SLOPE SEC", "wtss", "rtss", "\n")                \
  X(tx_atten_prim, 84, 4, kText, "TX ATTEN PRIM", "wtap", "rtap", "\t")                \
  X(tx_atten_sec, 88, 4, kText, "TX ATTEN SEC", "wtas", "rtas", "\n")                  \
  X(tx_max_pwr_prim, 92, 8, kNumber, "TX MAX PWR PRIM", "wmpp", "rmpp", "\t")          \
  X(tx_max_pwr_sec, 100, 8, kNumber, "TX MAX PWR SEC", "wmps", "rmps", "\n")           \
  X(tx_i_offset_prim, 108, 1, kByte, "TX I OFFSET PRIM", "wiop", "riop", "\t")         \
  X(tx_q_offset_prim, 109, 1, kByte, "TX Q OFFSET PRIM", "wqop", "rqop", "\n")         \
  X(tx_i_offset_sec, 110, 1, kByte, "TX I OFFSET SEC", "wios", "rios", "\t")           \
  X(tx_q_offset_sec, 111, 1, kByte, "TX Q OFFSET SEC", "wqos", "rqos", "\n")           \
  X(cal_temp, 112, 2, kShort, "CAL TEMP", "wct", "rct", "\t\t")                        \
  X(temp_slope_txpwr, 116, 8, kNumber, "TEMP SLOPE TXPWR", "wtst", "rtst", "\n")       \
  X(temp_slope_rssi, 124, 8, kNumber, "TEMP SLOPE RSSI", "wtsr", "rtsr", "\t")         \
  X(temp_slope_xo, 132, 8, kNumber, "TEMP SLOPE XO", "wtsx", "rtsx", "\n")             \
  X(record_md5, 140, 16, kText, "RECORD MD5", "wrm", "rrm", "\t\t")

struct EepromField {
  const char* name;
  int offset;
  int size;
  EepromKind kind;
  const char* label;
  const char* editKey;
  const char* readKey;
  const char* separator;
};
// The fields in record order, and their number.
extern const EepromField kEepromFields[];
extern const int kEepromFieldCount;
const EepromField* eeprom_field_by_name(const char* name);

// True once a transfer failed since the last eeprom_clear_failure().
bool eeprom_failed();
void eeprom_clear_failure();
// Prints "Error at line %d: %s\n" on the error stream, marks the store failed; -1.
int eeprom_fatal(const char* message, int number);

// Opens the adapter `dev`, checks the SMBus capabilities the store needs and selects
// `addr`. 0; -1 when the device cannot be opened or lacks a capability (with its message);
// the negative request result when the functionality query or the address selection fails.
int eeprom_open(const char* dev, int addr, int type, eeprom* e);
// Closes and resets the handle (fd -1, dev null, type 0). 0.
int eeprom_close(eeprom* e);
// One byte at `addr` (0..255), or negative on failure (-1 for an unknown type).
int eeprom_read_byte(eeprom* e, std::uint16_t addr);
// The byte at the device's address counter (one past the last byte read), or -1.
int eeprom_read_current_byte(eeprom* e);
// Writes one byte; 0, or negative on failure (-1 for an unknown type). No write-cycle wait.
int eeprom_write_byte(eeprom* e, std::uint16_t addr, std::uint8_t data);
// Writes one byte with the write-cycle wait; a failure is fatal (`number`). 0 or -1.
int eeprom_store_byte(eeprom* e, int addr, std::uint8_t data, int number);

// Start address of record *n (20 for n < 2), listing the versions of the records in front of
// it; -1 when a read fails.
int get_record_addr(eeprom* e, int* n);
// The record count (0xff as 0), or -1 when the read fails (fatal 505).
int eeprom_record_count(eeprom* e);
// Asks for confirmation and erases the whole store (header and ten records). 0 when done or
// declined, -1 on a failed write.
int eeprom_init(eeprom* e);
// Commits an appended record at `recordAddr`: version byte 1, then the count `newCount`.
// `versionNumber` and `countNumber` name the steps in a failure. 0 or -1.
int eeprom_commit_record(eeprom* e, int recordAddr, int newCount, int versionNumber, int countNumber);

// Prompted writers (operator input from the console). 0, or -1 on a failed transfer or the
// end of input.
int write_eeprom_byte(eeprom* e, int addr);
int write_eeprom_short(eeprom* e, int addr);
int write_eeprom_double(eeprom* e, int addr);
int write_eeprom_str(eeprom* e, int addr, int len);

// Reads a text of `len` bytes at `addr` into `out` (len + 1 bytes, NUL-terminated, ending at
// the first newline). 0 or -1.
int read_eeprom_text(eeprom* e, int addr, int len, char* out);
// A 16-bit field (high byte first), or -1.
int read_eeprom_short(eeprom* e, int addr);

// Reads a field of the record at `recordAddr` and prints its display line; the value for
// bytes and 16-bit fields, the converted number for number texts, 0 for texts; `text`
// (size + 1 bytes, may be null) receives texts, and "0x%02x" of byte fields. -1 on failure.
double eeprom_show_field(eeprom* e, const EepromField& field, int recordAddr, char* text);
// Prompts for a field of the record at `recordAddr` and writes it. 0 or -1.
int eeprom_edit_field(eeprom* e, const EepromField& field, int recordAddr);

// Header fields: read and print their display lines.
int get_serialno(eeprom* e, int addr);
int get_board_type(eeprom* e, int addr);
int get_rfic_type(eeprom* e, int addr);
int get_num_records(eeprom* e, int addr);

// Field getters and setters, one pair per record field (`addr` is the field's address).
#define EEPROM_DECLARE_ACCESSORS(name, offset, size, kind, label, editKey, readKey, sep) \
  double get_##name(eeprom* e, int addr, char* text = nullptr);                          \
  int set_##name(eeprom* e, int addr);
EEPROM_RECORD_FIELDS(EEPROM_DECLARE_ACCESSORS)
#undef EEPROM_DECLARE_ACCESSORS
