// EEPROM manufacturing information: table, entries and facade.

#include "application/datastoreApplication/DsNotice.h"
#include "application/datastoreApplication/ddGenOrvantaEnbEEProm.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
namespace {

using namespace DsRecords;
using Eeprom = GBL::_DsOrvantaEnb_EEPromData_EepromData;
constexpr const char* kPath = "/enb/hardware/manufacturing-info";

const FieldDesc kLeaves[] = {
    DS_UINT(Eeprom, productClass, "product-class", nullptr),
    DS_TEXT(Eeprom, serialNumber, "serial-number", nullptr),
    DS_TEXT(Eeprom, hardwareVersion, "hardware-version", nullptr),
};
const NodeDesc kNode = node(kPath).with(kLeaves).named("localGetEEPromDataEepromData", "localFillEEPromDataeepromData",
                                                      "localUpdateEepromData", "localStoreEEPromDataManufacturingInfo");
const NodeDesc* const kNodes[] = {&kNode};
const RecordDesc kEeprom = record<Eeprom>("distributed_EEPromGetEEPromData", "distributed_EEPromSetEEPromData", kNodes);

}  // namespace

GBL::CmnResult distributed_EEPromGetEEPromData(Eeprom& record, char const* instance) {
  return readRecord(kEeprom, &record, {}, instance);
}
GBL::CmnResult distributed_EEPromSetEEPromData(Eeprom const& record, char const* instance) {
  return writeRecord(kEeprom, &record, {}, instance);
}
GBL::CmnResult DDOrvantaEnbEEPromProd::getEEPromData(Eeprom& record, char const* instance) {
  return distributed_EEPromGetEEPromData(record, instance);
}
GBL::CmnResult DDOrvantaEnbEEPromProd::setEEPromData(Eeprom const& record, char const* instance) {
  return finishSetter(distributed_EEPromSetEEPromData(record, instance), "distributed_EEPromSetEEPromData",
                      "setEEPromData", instance, kPath);
}

}  // namespace DatastoreGen
