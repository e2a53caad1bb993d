// Q300 EEPROM data: one successful EEPROM load per process (tried again by every query until
// then), answers from the datastore.

#include "application/datastoreApplication/ddGenOrvantaEnbEEProm.h"
#include "application/eeprom/Eeprom.h"
#include "application/platform/Platform.h"
#include "framework/common/LoggingUtils.h"
#include "framework/system/string/SysString.h"

namespace {

constexpr auto kLog = LoggingUtils::LOG_APPL_EEPROM;

// Set by the first successful load and never cleared: until then every query loads again.
bool eepromDataLoaded = false;

enum class Field { kSerialNumber, kHardwareVersion, kProductClass };

// What each query answers: the name its entry trace gives the buffer and the line when the
// text does not fit.
struct FieldRow {
  const char* name;
  const char* copyFailure;
};
constexpr FieldRow kFields[] = {{"serialNumber", "failed to copy serial number"},
                                {"hardwareVersion", "failed to copy hardware version"},
                                {"productClass", "failed to copy product class"}};

// The exit trace of the query `function`; returns `rc`.
GBL::CmnResult leave(const char* function, GBL::CmnResult rc) {
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_EXIT, "returnCode = %u",
             static_cast<unsigned>(rc));
  return rc;
}

// The query `function` (whose name its lines carry): the load, then the entry trace, the
// datastore's record and the field formatted into the caller's buffer.
GBL::CmnResult answer(const char* function, Field field, char* buffer, unsigned long size) {
  const FieldRow& row = kFields[static_cast<int>(field)];
  if (PlatformQ300Eeprom::loadDataInDatastore() != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Could not load EEPROM Data");
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_DEBUG, LoggingUtils::MARK_ENTER, "%s %p, size %lu", row.name,
             static_cast<void*>(buffer), size);
  GBL::_DsOrvantaEnb_EEPromData_EepromData record{};
  if (DatastoreGen::DDOrvantaEnbEEPromInterface::get().getBase()->getEEPromData(record, nullptr) !=
      GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "FAILED to get eepromData from Datastore");
    return leave(function, GBL::RESULT_FAILURE);
  }
  auto& text = String::StringInterface::get();
  GBL::CmnResult copied = GBL::RESULT_FAILURE;
  switch (field) {
    case Field::kSerialNumber: copied = text.stringWrite(buffer, size, nullptr, "%s", record.serialNumber); break;
    case Field::kHardwareVersion: copied = text.stringWrite(buffer, size, nullptr, "%s", record.hardwareVersion); break;
    case Field::kProductClass:
      copied = text.stringWrite(buffer, size, nullptr, "%03u", static_cast<unsigned>(record.productClass));
      break;
  }
  if (copied != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(function, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "%s", row.copyFailure);
    return leave(function, GBL::RESULT_FAILURE);
  }
  return leave(function, GBL::RESULT_SUCCESS);
}

}  // namespace

GBL::CmnResult PlatformQ300Eeprom::loadDataInDatastore() {
  ENB_LOG_ENTER(kLog, "void");
  if (eepromDataLoaded) return leave(__func__, GBL::RESULT_SUCCESS);
  if (Eeprom::EepromInterface::get().eepromLoadDataInDatastore() != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Failed to load eeprom in datastore");
    return leave(__func__, GBL::RESULT_FAILURE);
  }
  eepromDataLoaded = true;
  return leave(__func__, GBL::RESULT_SUCCESS);
}

GBL::CmnResult PlatformQ300Eeprom::getSerialNumber(char* buffer, unsigned long size) {
  return answer(__func__, Field::kSerialNumber, buffer, size);
}
GBL::CmnResult PlatformQ300Eeprom::getHardwareVersion(char* buffer, unsigned long size) {
  return answer(__func__, Field::kHardwareVersion, buffer, size);
}
GBL::CmnResult PlatformQ300Eeprom::getProductClass(char* buffer, unsigned long size) {
  return answer(__func__, Field::kProductClass, buffer, size);
}

void PlatformQ300Eeprom::resetState() { eepromDataLoaded = false; }
