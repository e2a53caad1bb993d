// EEPROM reader: manufacturing data from the I2C EEPROM into the datastore.

#include "application/eeprom/Eeprom.h"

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
constexpr std::uint8_t kHardwareVersionLength = 4;
constexpr std::uint16_t kProductClassOffset = 16;
constexpr std::uint16_t kSerialNumberOffset = 17;
constexpr std::uint8_t kSerialNumberLength = 15;

SysIo::IoBase* io() { return SysIo::IoInterface::get().getBase(); }

// Printable ASCII up to the terminator, and at least one character: an erased chip reads
// 0xFF, a blank one 0x00.
bool isPrintableText(const char* text) {
  if (text[0] == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < 0x20 || *p > 0x7E) return false;
  }
  return true;
}

GBL::CmnResult readText(int descriptor, char* buffer, std::uint16_t offset, std::uint8_t count, const char* name) {
  std::memset(buffer, 0, 65);
  if (Eeprom::eepromReadArray(descriptor, reinterpret_cast<std::uint8_t*>(buffer), offset, count) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "eepromReadArray() failed");
    return GBL::RESULT_FAILURE;
  }
  if (!isPrintableText(buffer)) {
    ENB_LOG_ERROR(kLog, "EEPROM %s is blank or not printable", name);
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_INFO(kLog, ">>> %s %s", name, buffer);
  return GBL::RESULT_SUCCESS;
}

}  // namespace

namespace Eeprom {

GBL::CmnResult initialiseEeprom(int* descriptor) {
  if (io()->ioDriverStart() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ALERT(kLog, "could not start ioDriver");
    return GBL::RESULT_FAILURE;
  }
  *descriptor = io()->ioOpen(kDevice, GBL::SysIo_RDWR);
  if (*descriptor < 0) return GBL::RESULT_FAILURE;  // descriptor 0 is a valid descriptor
  return io()->ioSetI2cSlave(*descriptor, kSlave);
}

GBL::CmnResult eepromReadByte(int descriptor, std::uint16_t offset, std::uint8_t* byte) {
  GBL::SysIoData record{};
  record.fd = descriptor;
  record.data[0] = static_cast<std::uint8_t>(offset >> 8);
  record.data[1] = static_cast<std::uint8_t>(offset & 0xFF);
  record.size = 2;
  if (io()->ioWriteSync(record) < 0) {
    ENB_LOG_ALERT(kLog, "failed to write to i2c");
    return GBL::RESULT_FAILURE;
  }
  if (io()->ioReadSync(record) != GBL::RESULT_SUCCESS || record.size == 0) {
    ENB_LOG_ALERT(kLog, "could not read i2c");
    return GBL::RESULT_FAILURE;
  }
  *byte = record.data[0];
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult eepromReadArray(int descriptor, std::uint8_t* buffer, std::uint16_t offset, std::uint8_t count) {
  for (unsigned i = 0; i < count; ++i) {
    if (eepromReadByte(descriptor, static_cast<std::uint16_t>(offset + i), &buffer[i]) != GBL::RESULT_SUCCESS) {
      ENB_LOG_ALERT(kLog, "failed to read an eeprom byte");
      return GBL::RESULT_FAILURE;
    }
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult EepromProd::eepromLoadDataInDatastore() {
  ENB_LOG_ENTER(kLog, "void");
  char serialNumber[65] = {};
  char hardwareVersion[65] = {};
  std::uint8_t productClass = 0;
  int descriptor = -1;
  GBL::CmnResult result = GBL::RESULT_FAILURE;
  if (initialiseEeprom(&descriptor) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to open eeprom Device");
  } else if (readText(descriptor, serialNumber, kSerialNumberOffset, kSerialNumberLength, "serialNumber") !=
             GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to read serial number from EEProm");
  } else if (readText(descriptor, hardwareVersion, kHardwareVersionOffset, kHardwareVersionLength,
                      "hardwareVersion") != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to read hardware version from EEProm");
  } else if (eepromReadByte(descriptor, kProductClassOffset, &productClass) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to read product class from EEProm");
  } else {
    ENB_LOG_INFO(kLog, ">>> productClass %03u", static_cast<unsigned>(productClass));
    GBL::_DsOrvantaEnb_EEPromData_EepromData record{};
    std::memcpy(record.hardwareVersion, hardwareVersion, sizeof record.hardwareVersion);
    std::memcpy(record.serialNumber, serialNumber, sizeof record.serialNumber);
    record.productClass = productClass;
    if (DatastoreGen::DDOrvantaEnbEEPromInterface::get().getBase()->setEEPromData(record, nullptr) !=
        GBL::RESULT_SUCCESS) {
      ENB_LOG_ERROR(kLog, "Could not write EEPROM DATA in datastore");
    } else {
      ENB_LOG_INFO(kLog, "Successfully stored EEPROM Data in datastore");
      result = GBL::RESULT_SUCCESS;
    }
  }
  // Release only what was opened: an open that failed left no descriptor behind.
  if (descriptor >= 0 && io()->ioClose(descriptor) != GBL::RESULT_SUCCESS) result = GBL::RESULT_FAILURE;
  ENB_LOG_EXIT(kLog, "returnCode = %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace Eeprom
