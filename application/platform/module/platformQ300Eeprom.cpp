// Q300 EEPROM data: one successful EEPROM load per process, answers from the datastore.

#include <chrono>

#include "application/datastoreApplication/ddGenOrvantaEnbEEProm.h"
#include "application/eeprom/Eeprom.h"
#include "application/platform/Platform.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/string/SysString.h"

namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_EEPROM;
using Clock = std::chrono::steady_clock;

bool eepromDataLoaded = false;
bool loadFailed = false;
Clock::time_point lastFailure;
std::chrono::milliseconds retryInterval{30000};

enum class Field { kSerialNumber, kHardwareVersion, kProductClass };

GBL::CmnResult answer(Field field, char* buffer, unsigned long size) {
  if (PlatformQ300Eeprom::loadDataInDatastore() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Could not load EEPROM Data");
    return GBL::RESULT_FAILURE;
  }
  GBL::_DsOrvantaEnb_EEPromData_EepromData record{};
  if (DatastoreGen::DDOrvantaEnbEEPromInterface::get().getBase()->getEEPromData(record, nullptr) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "FAILED to get eepromData from Datastore");
    return GBL::RESULT_FAILURE;
  }
  auto& text = String::StringInterface::get();
  switch (field) {
    case Field::kSerialNumber:
      if (text.stringWrite(buffer, size, nullptr, "%s", record.serialNumber) == GBL::RESULT_SUCCESS) break;
      ENB_LOG_ERROR(kLog, "failed to copy serial number");
      return GBL::RESULT_FAILURE;
    case Field::kHardwareVersion:
      if (text.stringWrite(buffer, size, nullptr, "%s", record.hardwareVersion) == GBL::RESULT_SUCCESS) break;
      ENB_LOG_ERROR(kLog, "failed to copy hardware version");
      return GBL::RESULT_FAILURE;
    case Field::kProductClass:
      if (text.stringWrite(buffer, size, nullptr, "%03u", static_cast<unsigned>(record.productClass)) ==
          GBL::RESULT_SUCCESS) {
        break;
      }
      ENB_LOG_ERROR(kLog, "failed to copy product class");
      return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

}  // namespace

GBL::CmnResult PlatformQ300Eeprom::loadDataInDatastore() {
  ENB_LOG_ENTER(kLog, "void");
  if (eepromDataLoaded) return GBL::RESULT_SUCCESS;
  // A board whose EEPROM fails is not read again on every query: each read is some twenty
  // bus transactions. The load is tried again once the retry interval has passed.
  if (loadFailed && Clock::now() - lastFailure < retryInterval) {
    ENB_LOG_ERROR(kLog, "Failed to load eeprom in datastore");
    return GBL::RESULT_FAILURE;
  }
  if (Eeprom::EepromInterface::get().eepromLoadDataInDatastore() != GBL::RESULT_SUCCESS) {
    loadFailed = true;
    lastFailure = Clock::now();
    ENB_LOG_ERROR(kLog, "Failed to load eeprom in datastore");
    return GBL::RESULT_FAILURE;
  }
  eepromDataLoaded = true;
  loadFailed = false;
  ENB_LOG_EXIT(kLog, "returnCode = %u", 0u);
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult PlatformQ300Eeprom::getSerialNumber(char* buffer, unsigned long size) {
  return answer(Field::kSerialNumber, buffer, size);
}
GBL::CmnResult PlatformQ300Eeprom::getHardwareVersion(char* buffer, unsigned long size) {
  return answer(Field::kHardwareVersion, buffer, size);
}
GBL::CmnResult PlatformQ300Eeprom::getProductClass(char* buffer, unsigned long size) {
  return answer(Field::kProductClass, buffer, size);
}

void PlatformQ300Eeprom::resetState() {
  eepromDataLoaded = false;
  loadFailed = false;
}

void PlatformQ300Eeprom::setRetryIntervalMs(std::uint32_t milliseconds) {
  retryInterval = std::chrono::milliseconds(milliseconds);
}
