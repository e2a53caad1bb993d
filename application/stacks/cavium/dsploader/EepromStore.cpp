#include "application/stacks/cavium/dsploader/EepromStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "application/stacks/cavium/dsploader/DspSeams.h"
#include "application/stacks/cavium/dsploader/I2cUtil.h"

using DspLoader::conErr;
using DspLoader::conIn;
using DspLoader::conOut;
using DspLoader::i2cAdapter;

const EepromField kEepromFields[] = {
#define EEPROM_FIELD_ROW(name, offset, size, kind, label, editKey, readKey, sep) \
  {#name, offset, size, EepromKind::kind, label, editKey, readKey, sep},
    EEPROM_RECORD_FIELDS(EEPROM_FIELD_ROW)
#undef EEPROM_FIELD_ROW
};
const int kEepromFieldCount = static_cast<int>(sizeof(kEepromFields) / sizeof(kEepromFields[0]));

namespace {

bool gFailed = false;

constexpr std::uint64_t kTransferWaitMicros = 10;
constexpr std::uint64_t kWriteCycleMicros = 50000;

struct Capability {
  unsigned long bit;
  const char* name;
};
constexpr Capability kNeeded[] = {
    {DspLoader::kI2cFuncReadByte, "I2C_FUNC_SMBUS_READ_BYTE"},
    {DspLoader::kI2cFuncWriteByte, "I2C_FUNC_SMBUS_WRITE_BYTE"},
    {DspLoader::kI2cFuncReadByteData, "I2C_FUNC_SMBUS_READ_BYTE_DATA"},
    {DspLoader::kI2cFuncWriteByteData, "I2C_FUNC_SMBUS_WRITE_BYTE_DATA"},
    {DspLoader::kI2cFuncReadWordData, "I2C_FUNC_SMBUS_READ_WORD_DATA"},
    {DspLoader::kI2cFuncWriteWordData, "I2C_FUNC_SMBUS_WRITE_WORD_DATA"},
};

// Reads a word of at most `width` characters into a zeroed buffer; false at the end of input.
bool readWord(char* buffer, std::size_t size, int width) {
  std::memset(buffer, 0, size);
  char format[16];
  std::snprintf(format, sizeof(format), "%%%ds", width);
  return std::fscanf(conIn(), format, buffer) == 1;
}

int readByteOrFail(eeprom* e, int addr, int number) {
  int value = eeprom_read_byte(e, static_cast<std::uint16_t>(addr));
  return value < 0 ? eeprom_fatal("read error", number) : value;
}

}  // namespace

const EepromField* eeprom_field_by_name(const char* name) {
  for (const EepromField& f : kEepromFields) {
    if (std::strcmp(f.name, name) == 0) return &f;
  }
  return nullptr;
}

bool eeprom_failed() { return gFailed; }
void eeprom_clear_failure() { gFailed = false; }

int eeprom_fatal(const char* message, int number) {
  std::fprintf(conErr(), "Error at line %d: %s\n", number, message);
  gFailed = true;
  return -1;
}

int eeprom_open(const char* dev, int addr, int type, eeprom* e) {
  e->dev = nullptr;
  e->addr = 0;
  e->fd = -1;
  int fd = i2cAdapter().open(dev);
  if (fd < 0) return -1;  // 0 is a descriptor like any other (a program started without standard input)
  unsigned long funcs = 0;
  int rc = i2cAdapter().functionality(fd, funcs);
  if (rc < 0) {
    i2cAdapter().close(fd);
    return rc;
  }
  for (const Capability& c : kNeeded) {
    if ((funcs & c.bit) == 0) {
      std::fprintf(conErr(), "\nError: %s function is required. Program halted.\n\n", c.name);
      i2cAdapter().close(fd);
      return -1;
    }
  }
  rc = i2cAdapter().setSlave(fd, addr, false);
  if (rc < 0) {
    i2cAdapter().close(fd);
    return rc;
  }
  e->dev = dev;
  e->addr = addr;
  e->fd = fd;
  e->type = type;
  return 0;
}

int eeprom_close(eeprom* e) {
  if (e->fd >= 0) i2cAdapter().close(e->fd);
  e->fd = -1;
  e->dev = nullptr;
  e->type = 0;
  return 0;
}

int eeprom_read_byte(eeprom* e, std::uint16_t addr) {
  i2cAdapter().flush(e->fd);
  int rc = 0;
  if (e->type == 1) {
    rc = i2cAdapter().sendByte(e->fd, static_cast<std::uint8_t>(addr & 0xFF));
    if (rc < 0) std::fprintf(conErr(), "Error i2c_write_1b: %s\n", std::strerror(-rc));
  } else if (e->type == 2) {
    rc = i2cAdapter().writeByteData(e->fd, static_cast<std::uint8_t>(addr >> 8), static_cast<std::uint8_t>(addr & 0xFF));
    if (rc < 0) std::fprintf(conErr(), "Error i2c_write_2b: %s\n", std::strerror(-rc));
  } else {
    std::fprintf(conErr(), "ERR: unknown eeprom type\n");
    return -1;
  }
  DspLoader::sleepMicros(kTransferWaitMicros);
  if (rc < 0) return rc;
  int value = i2cAdapter().receiveByte(e->fd);
  return value < 0 ? -1 : value;
}

int eeprom_read_current_byte(eeprom* e) {
  i2cAdapter().flush(e->fd);
  int value = i2cAdapter().receiveByte(e->fd);
  return value < 0 ? -1 : value;
}

int eeprom_write_byte(eeprom* e, std::uint16_t addr, std::uint8_t data) {
  int rc = 0;
  if (e->type == 1) {
    rc = i2cAdapter().writeByteData(e->fd, static_cast<std::uint8_t>(addr & 0xFF), data);
    if (rc < 0) std::fprintf(conErr(), "Error i2c_write_2b: %s\n", std::strerror(-rc));
  } else if (e->type == 2) {
    rc = i2cAdapter().writeWordData(e->fd, static_cast<std::uint8_t>(addr >> 8),
                                    static_cast<std::uint16_t>((data << 8) | (addr & 0xFF)));
    if (rc < 0) std::fprintf(conErr(), "Error i2c_write_3b: %s\n", std::strerror(-rc));
  } else {
    std::fprintf(conErr(), "ERR: unknown eeprom type\n");
    return -1;
  }
  DspLoader::sleepMicros(kTransferWaitMicros);
  return rc;
}

int eeprom_store_byte(eeprom* e, int addr, std::uint8_t data, int number) {
  if (eeprom_write_byte(e, static_cast<std::uint16_t>(addr), data) < 0) return eeprom_fatal("write error", number);
  DspLoader::sleepMicros(kWriteCycleMicros);
  return 0;
}

int eeprom_record_count(eeprom* e) {
  int count = readByteOrFail(e, kEepromNumRecordsAddr, 505);
  if (count < 0) return -1;
  return count == 0xFF ? 0 : count;
}

int get_record_addr(eeprom* e, int* n) {
  if (*n < 2) return kEepromHeaderSize;
  int addr = kEepromHeaderSize;
  for (int record = 1; record < *n; ++record) {
    int version = readByteOrFail(e, addr, 505);
    if (version < 0) return -1;
    std::fprintf(conOut(), "rec_version = %d(0x%02x)\n", version, static_cast<unsigned>(version));
    addr += kEepromRecordSize;
  }
  return addr;
}

int eeprom_init(eeprom* e) {
  (void)std::fgetc(conIn());
  std::fprintf(conOut(), "Are you sure to delete the content of EEPROM?(y/n): ");
  int answer = std::fgetc(conIn());
  if (answer != 'y' && answer != 'Y') return 0;
  std::fprintf(conOut(), "EEPROM initializing. don't turn off device.\n");
  for (int addr = 0; addr < kEepromStoreSize; ++addr) {
    if (eeprom_store_byte(e, addr, 0xFF, 646) < 0) return -1;
  }
  return 0;
}

int eeprom_commit_record(eeprom* e, int recordAddr, int newCount, int versionNumber, int countNumber) {
  std::fprintf(conOut(), "curr_rec_ver=%d, addr=%d\n", 1, recordAddr);
  if (eeprom_store_byte(e, recordAddr, 1, versionNumber) < 0) return -1;
  return eeprom_store_byte(e, kEepromNumRecordsAddr, static_cast<std::uint8_t>(newCount), countNumber);
}

int write_eeprom_byte(eeprom* e, int addr) {
  std::fprintf(conOut(), "input content: ");
  char word[8];
  if (!readWord(word, sizeof(word), 4)) return -1;
  int value = InputSanitizer(word);
  std::fprintf(conOut(), "writing: %d(0x%02x)\n", value, static_cast<unsigned>(value));
  return eeprom_store_byte(e, addr, static_cast<std::uint8_t>(value), 494);
}

int write_eeprom_short(eeprom* e, int addr) {
  std::fprintf(conOut(), "input content: ");
  char word[8];
  if (!readWord(word, sizeof(word), 6)) return -1;
  int value = InputSanitizer(word) & 0xFFFF;
  std::fprintf(conOut(), "writing: %d(0x%04x)\n", value, static_cast<unsigned>(value));
  if (eeprom_store_byte(e, addr, static_cast<std::uint8_t>(value >> 8), 529) < 0) return -1;
  return eeprom_store_byte(e, addr + 1, static_cast<std::uint8_t>(value & 0xFF), 532);
}

int write_eeprom_double(eeprom* e, int addr) {
  std::fprintf(conOut(), "input content: ");
  char word[9];
  if (!readWord(word, sizeof(word), 8)) return -1;
  std::fprintf(conOut(), "writing: %s, addr: 0x%04x\n", word, static_cast<unsigned>(addr));
  for (int i = 0; i < 8; ++i) {
    if (eeprom_store_byte(e, addr + i, static_cast<std::uint8_t>(word[i]), 603) < 0) return -1;
  }
  return 0;
}

int write_eeprom_str(eeprom* e, int addr, int len) {
  if (len <= 0 || len > 64) return -1;
  (void)std::fgetc(conIn());
  std::fprintf(conOut(), "input content: ");
  char text[65] = {};
  if (std::fgets(text, len + 1, conIn()) == nullptr) return -1;
  std::fprintf(conOut(), "writing: %s\n", text);
  for (int i = 0; i < len; ++i) {
    if (eeprom_store_byte(e, addr + i, static_cast<std::uint8_t>(text[i]), 433) < 0) return -1;
  }
  return 0;
}

int read_eeprom_text(eeprom* e, int addr, int len, char* out) {
  std::memset(out, 0, static_cast<std::size_t>(len) + 1);
  int first = readByteOrFail(e, addr, 463);
  if (first < 0) return -1;
  if (first == '\n') return 0;
  out[0] = static_cast<char>(first);
  for (int i = 1; i < len; ++i) {
    int next = eeprom_read_current_byte(e);
    if (next < 0) return eeprom_fatal("read error", 468);
    if (next == '\n') break;
    out[i] = static_cast<char>(next);
  }
  return 0;
}

int read_eeprom_short(eeprom* e, int addr) {
  int high = readByteOrFail(e, addr, 543);
  if (high < 0) return -1;
  int low = readByteOrFail(e, addr + 1, 546);
  return low < 0 ? -1 : high * 256 + low;
}

double eeprom_show_field(eeprom* e, const EepromField& field, int recordAddr, char* text) {
  int addr = recordAddr + field.offset;
  switch (field.kind) {
    case EepromKind::kByte: {
      int value = readByteOrFail(e, addr, 505);
      if (value < 0) return -1;
      std::fprintf(conOut(), "%s = %d(0x%02x)\n", field.name, value, static_cast<unsigned>(value));
      if (text != nullptr) std::snprintf(text, 5, "0x%02x", static_cast<unsigned>(value & 0xFF));
      return value;
    }
    case EepromKind::kShort: {
      int value = read_eeprom_short(e, addr);
      if (value < 0) return -1;
      std::fprintf(conOut(), "%s = %d(0x%04x)\n", field.name, value, static_cast<unsigned>(value));
      return value;
    }
    default: {
      char own[17];
      char* buffer = text != nullptr ? text : own;
      if (read_eeprom_text(e, addr, field.size, buffer) < 0) return -1;
      std::fprintf(conOut(), "%s = %s\n", field.name, buffer);
      return field.kind == EepromKind::kNumber ? std::strtod(buffer, nullptr) : 0.0;
    }
  }
}

int eeprom_edit_field(eeprom* e, const EepromField& field, int recordAddr) {
  int addr = recordAddr + field.offset;
  std::fprintf(conOut(), "\n");
  int rc = 0;
  switch (field.kind) {
    case EepromKind::kByte:
      rc = write_eeprom_byte(e, addr);
      break;
    case EepromKind::kShort:
      rc = write_eeprom_short(e, addr);
      break;
    case EepromKind::kNumber:
      rc = write_eeprom_double(e, addr);
      break;
    case EepromKind::kText:
      rc = write_eeprom_str(e, addr, field.size);
      break;
  }
  std::fprintf(conOut(), "\n\n");
  return rc;
}

int get_serialno(eeprom* e, int addr) {
  char text[13];
  if (read_eeprom_text(e, addr, 12, text) < 0) return -1;
  std::fprintf(conOut(), "\nserialno = %s\n\n", text);
  return 0;
}

namespace {
int showHeaderByte(eeprom* e, int addr, const char* format) {
  int value = readByteOrFail(e, addr, 505);
  if (value < 0) return -1;
  std::fprintf(conOut(), format, value, static_cast<unsigned>(value));
  return value;
}
}  // namespace

int get_board_type(eeprom* e, int addr) { return showHeaderByte(e, addr, "\nboard_type = %d(0x%02x)\n\n"); }
int get_rfic_type(eeprom* e, int addr) { return showHeaderByte(e, addr, "\nrfic_type = %d(0x%02x)\n\n"); }
int get_num_records(eeprom* e, int addr) {
  int value = readByteOrFail(e, addr, 505);
  if (value < 0) return -1;
  if (value == 0xFF) value = 0;
  std::fprintf(conOut(), "\nnum_records = %d(0x%02x)\n", value, static_cast<unsigned>(value));
  return value;
}

#define EEPROM_DEFINE_ACCESSORS(name, offset, size, kind, label, editKey, readKey, sep)           \
  double get_##name(eeprom* e, int addr, char* text) {                                            \
    return eeprom_show_field(e, *eeprom_field_by_name(#name), addr - (offset), text);             \
  }                                                                                               \
  int set_##name(eeprom* e, int addr) { return eeprom_edit_field(e, *eeprom_field_by_name(#name), addr - (offset)); }
EEPROM_RECORD_FIELDS(EEPROM_DEFINE_ACCESSORS)
#undef EEPROM_DEFINE_ACCESSORS
