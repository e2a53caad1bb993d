// EEPROM reader: manufacturing data from the I2C EEPROM into the datastore.

#include "application/eeprom/Eeprom.h"

#include <cstdio>
#include <cstring>

#include "application/datastoreApplication/ddGenOrvantaEnbEEProm.h"
#include "framework/common/CommonTypes.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/io/SysIo.h"
#include "framework/system/string/SysString.h"

namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_EEPROM;
constexpr const char* kDevice = "/dev/i2c-0";
constexpr int kSlave = 0x53;
constexpr std::uint16_t kHardwareVersionOffset = 4;
// Version text occupies bytes 4 to 7; the product class byte at 16 is followed directly by the
// serial number in bytes 17 to 31.
constexpr std::uint8_t kHardwareVersionLength = 4;
constexpr std::uint16_t kProductClassOffset = 16;
constexpr std::uint16_t kSerialNumberOffset = 17;
constexpr std::uint8_t kSerialNumberLength = 15;

// Looks the implementation up on each call instead of keeping the pointer, so an I/O object
// installed later is the one used.
SysIo::IoBase* io() { return SysIo::IoInterface::get().getBase(); }

// Printable ASCII up to the terminator, and at least one character: an erased chip reads
// 0xFF, a blank one 0x00.
bool isPrintableText(const char* text) {
  // Needed on its own: the loop below runs zero times on an empty text and would accept it.
  if (text[0] == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    // Byte 0xFF is rejected whether char is signed or not: as -1 it falls below 0x20, as 255 it
    // lies above 0x7E.
    if (*p < 0x20 || *p > 0x7E) return false;
  }
  return true;
}

// Reads `count` bytes from `offset` into `buffer` as a text, for the reader `function` (its
// lines carry that name): ">>> `name` <text>" when read and printable, else the failure line.
GBL::CmnResult readText(char const* function, int descriptor, char* buffer, std::uint16_t offset, std::uint8_t count,
                        const char* name) {
  // The array read adds no terminator, so the caller must pass a cleared buffer of at least count
  // + 1 bytes; the printable check and the %s below rely on that zero.
  if (Eeprom::eepromReadArray(descriptor, reinterpret_cast<std::uint8_t*>(buffer), offset, count) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "eepromReadArray() failed");
    return GBL::RESULT_FAILURE;
  }
  if (!isPrintableText(buffer)) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "EEPROM %s is blank or not printable",
               name);
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, ">>> %s %s", name, buffer);
  return GBL::RESULT_SUCCESS;
}

// The serial number: 15 bytes from offset 17, ended after the 15th at the latest.
GBL::CmnResult readSerialNumber(int descriptor, char* buffer) {
  ENB_TRACE_SCOPE(kLog, "fd = %d, buffer = %p", descriptor, static_cast<void*>(buffer));
  // Clears 16 bytes, so the byte after the 15th character stays zero even when the chip fills all
  // 15.
  GBL::cmnMemSet(buffer, 0, kSerialNumberLength + 1);
  const GBL::CmnResult rc =
      readText(__func__, descriptor, buffer, kSerialNumberOffset, kSerialNumberLength, "serialNumber");
  trace.exit("returnCode = %u", static_cast<unsigned>(rc));
  return rc;
}

// The hardware version: 4 bytes from offset 4 into 65 bytes cleared first.
GBL::CmnResult readHardwareVersion(int descriptor, char* buffer) {
  ENB_TRACE_SCOPE(kLog, "fd = %d, buffer = %p", descriptor, static_cast<void*>(buffer));
  // The 65 is the size of the caller's array; a smaller buffer passed here would be overrun.
  GBL::cmnMemSet(buffer, 0, 65);
  const GBL::CmnResult rc =
      readText(__func__, descriptor, buffer, kHardwareVersionOffset, kHardwareVersionLength, "hardwareVersion");
  trace.exit("returnCode = %u", static_cast<unsigned>(rc));
  return rc;
}

// The product class byte at offset 16 as three decimal digits ("000" when it cannot be
// read), logged in every case; the result is the byte read's.
GBL::CmnResult readProductClass(int descriptor, char* text, std::uint8_t& value) {
  ENB_TRACE_SCOPE(kLog, "fd = %d, text = %p", descriptor, static_cast<void*>(text));
  // eepromReadByte writes its output only on success, so this zero is what gets formatted after a
  // failed read.
  value = 0;
  const GBL::CmnResult rc = Eeprom::eepromReadByte(descriptor, kProductClassOffset, &value);
  // A byte is at most 255, so three digits always suffice; 7 becomes "007".
  std::snprintf(text, 64, "%03u", static_cast<unsigned>(value));
  ENB_LOG_INFO(kLog, ">>> productClass %s", text);
  trace.exit("returnCode = %u", static_cast<unsigned>(rc));
  return rc;
}

}  // namespace

namespace Eeprom {

// If the driver does not start, *descriptor is left untouched, so the caller must preset it to a
// negative value. If selecting the slave fails, the result is failure but the descriptor stays
// open, and closing it is the caller's job.
GBL::CmnResult initialiseEeprom(int* descriptor) {
  ENB_TRACE_SCOPE(kLog, "descriptor = %p", static_cast<void*>(descriptor));
  GBL::CmnResult rc = GBL::RESULT_FAILURE;
  if (io()->ioDriverStart() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "could not start ioDriver");
  } else {
    *descriptor = io()->ioOpen(kDevice, GBL::SysIo_RDWR);
    // descriptor 0 is a valid descriptor
    if (*descriptor >= 0) rc = io()->ioSetI2cSlave(*descriptor, kSlave);
  }
  trace.exit("returnCode = %u", static_cast<unsigned>(rc));
  return rc;
}

// Sends the two offset bytes, then reads into the same record. On failure *byte keeps its old
// value.
GBL::CmnResult eepromReadByte(int descriptor, std::uint16_t offset, std::uint8_t* byte) {
  ENB_TRACE_SCOPE(kLog, "fd = %d, offset = %u, byte = %p", descriptor, static_cast<unsigned>(offset),
                  static_cast<void*>(byte));
  // Reports failure up front so that the early returns below need no trace call of their own; the
  // success path calls it again.
  trace.exit("returnCode = %u", static_cast<unsigned>(GBL::RESULT_FAILURE));
  GBL::SysIoData record{};
  record.fd = descriptor;
  // High byte first: offset 0x0123 goes out as 0x01, 0x23, and the serial number's offset 17 as
  // 0x00, 0x11.
  record.data[0] = static_cast<std::uint8_t>(offset >> 8);
  record.data[1] = static_cast<std::uint8_t>(offset & 0xFF);
  record.size = 2;
  if (io()->ioWriteSync(record) < 0) {
    ENB_LOG_ALERT(kLog, "failed to write to i2c");
    return GBL::RESULT_FAILURE;
  }
  // A read that succeeds with no data counts as a failure; otherwise data[0], which held the
  // offset's high byte, could be returned as chip content.
  if (io()->ioReadSync(record) != GBL::RESULT_SUCCESS || record.size == 0) {
    ENB_LOG_ALERT(kLog, "could not read i2c");
    return GBL::RESULT_FAILURE;
  }
  *byte = record.data[0];
  trace.exit("returnCode = %u", static_cast<unsigned>(GBL::RESULT_SUCCESS));
  return GBL::RESULT_SUCCESS;
}

// Stops at the first byte that fails, leaving the bytes already read in the buffer; a count of 0
// succeeds without touching the device.
GBL::CmnResult eepromReadArray(int descriptor, std::uint8_t* buffer, std::uint16_t offset, std::uint8_t count) {
  ENB_TRACE_SCOPE(kLog, "fd = %d, buffer = %p, offset = %u, count = %u", descriptor, static_cast<void*>(buffer),
                  static_cast<unsigned>(offset), static_cast<unsigned>(count));
  trace.exit("returnCode = %u", static_cast<unsigned>(GBL::RESULT_FAILURE));
  for (unsigned i = 0; i < count; ++i) {
    if (eepromReadByte(descriptor, static_cast<std::uint16_t>(offset + i), &buffer[i]) != GBL::RESULT_SUCCESS) {
      ENB_LOG_ALERT(kLog, "failed to read an eeprom byte");
      return GBL::RESULT_FAILURE;
    }
  }
  trace.exit("returnCode = %u", static_cast<unsigned>(GBL::RESULT_SUCCESS));
  return GBL::RESULT_SUCCESS;
}

// Each step of the chain runs only if the one before it succeeded. The first failure logs its line
// and skips the rest, but control still reaches the release of the descriptor at the end.
GBL::CmnResult EepromProd::eepromLoadDataInDatastore() {
  ENB_TRACE_SCOPE(kLog);
  char serialNumber[65] = {};
  char hardwareVersion[65] = {};
  // Used for the log line only; the record takes the numeric value.
  char productClassText[65] = {};
  std::uint8_t productClass = 0;
  // Must start negative: when the driver does not start nothing is assigned, and the close below
  // is then skipped.
  int descriptor = -1;
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (initialiseEeprom(&descriptor) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to open eeprom Device");
  } else if (readSerialNumber(descriptor, serialNumber) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to read serial number from EEProm");
  } else if (readHardwareVersion(descriptor, hardwareVersion) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to read hardware version from EEProm");
  } else if (readProductClass(descriptor, productClassText, productClass) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to read product class from EEProm");
  } else {
    // Built only after all three fields were read, so a partly read record is never written.
    GBL::_DsOrvantaEnb_EEPromData_EepromData record{};
    // The destination's size sets the length, so the record's text fields must not be larger than
    // the 65-byte local arrays.
    std::memcpy(record.hardwareVersion, hardwareVersion, sizeof record.hardwareVersion);
    std::memcpy(record.serialNumber, serialNumber, sizeof record.serialNumber);
    record.productClass = productClass;
    if (DatastoreGen::DDOrvantaEnbEEPromInterface::get().getBase()->setEEPromData(record, nullptr) !=
        GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR(kLog, "Could not write EEPROM DATA in datastore");
    } else {
      ENB_LOG_INFO(kLog, "Successfully stored EEPROM Data in datastore");
      // Not final yet: a failed close below turns the result back to failure although the record
      // is already stored.
      result = GBL::RESULT_SUCCESS;
    }
  }
  // Release only what was opened: an open that failed left no descriptor behind.
  if (descriptor >= 0 && io()->ioClose(descriptor) != GBL::RESULT_SUCCESS) result = GBL::RESULT_FAILURE;
  trace.exit("returnCode = %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace Eeprom
