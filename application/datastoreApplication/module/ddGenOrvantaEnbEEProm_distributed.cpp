// EEPROM manufacturing information: the table; the accessors come from its list.

#include "application/datastoreApplication/DsNotice.h"
#include "application/datastoreApplication/ddGenOrvantaEnbEEProm.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
namespace {

using namespace DsRecords;
using Eeprom = GBL::_DsOrvantaEnb_EEPromData_EepromData;

const FieldDesc kLeaves[] = {
    DS_UINT(Eeprom, productClass, "product-class", nullptr),
    DS_TEXT(Eeprom, serialNumber, "serial-number", nullptr),
    DS_TEXT(Eeprom, hardwareVersion, "hardware-version", nullptr),
};
const NodeDesc kNode = node("/enb/hardware/manufacturing-info")
                           .with(kLeaves)
                           .named("localGetEEPromDataEepromData", "localFillEEPromDataeepromData",
                                  "localUpdateEepromData", "localStoreEEPromDataManufacturingInfo");
const NodeDesc* const kNodes[] = {&kNode};
const RecordDesc kEeprom = record<Eeprom>("distributed_EEPromGetEEPromData", "distributed_EEPromSetEEPromData", kNodes);

}  // namespace
}  // namespace DatastoreGen

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbEEProm.def"
#define DS_ACCESSOR_PROD DDOrvantaEnbEEPromProd
#include "application/datastoreApplication/module/DsAccessorDefine.inc"
