// S1 configuration facade: forwarders and the endpoint setter.

#include "application/datastoreApplication/DsNotice.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"

namespace DatastoreGen {

// The getters here pass the engine's result on unchanged and do no checks of their own. The cell
// number ends up in the '%u' of the record's path: for cell 3 this reads
// ".../cell[local-cell-id='3']/rf".
GBL::CmnResult DDOrvantaEnbS1ConfigProd::getS1ConfigInfo(GBL::_DsOrvantaEnb_S1ConfigInfo_S1ConfigInfo& record,
                                                         unsigned int cellId, char const* instance) {
  return distributed_S1ConfigGetS1ConfigInfo(record, cellId, instance);
}
GBL::CmnResult DDOrvantaEnbS1ConfigProd::getS1SetupInfo(GBL::_DsOrvantaEnb_S1SetupInfo_S1SetupInfo& record,
                                                        unsigned int cellId, char const* instance) {
  return distributed_S1ConfigGetS1SetupInfo(record, cellId, instance);
}
GBL::CmnResult DDOrvantaEnbS1ConfigProd::getSctpSetupInfo(GBL::_DsOrvantaEnb_SctpSetupInfo_SctpSetupInfo& record,
                                                          char const* instance) {
  return distributed_S1ConfigGetSctpSetupInfo(record, instance);
}
// The set is chosen by its text identity, which fills the '%s' in the MME set path, so no cell
// number is needed.
GBL::CmnResult DDOrvantaEnbS1ConfigProd::getMMESet(GBL::_DsOrvantaEnb_MMESet_MmeSet& record,
                                                   GBL::DsOrvantaGeneralTypes_Item_id setId, char const* instance) {
  return distributed_S1ConfigGetMMESet(record, setId, instance);
}
GBL::CmnResult DDOrvantaEnbS1ConfigProd::getGtpSetupInfo(GBL::_DsOrvantaEnb_GtpSetupInfo_GtpSetupInfo& record,
                                                         char const* instance) {
  return distributed_S1ConfigGetGtpSetupInfo(record, instance);
}
GBL::CmnResult DDOrvantaEnbS1ConfigProd::getAvailableCellIds(GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList& record,
                                                             char const* instance) {
  return distributed_S1ConfigGetAvailableCellIds(record, instance);
}
GBL::CmnResult DDOrvantaEnbS1ConfigProd::getUplaneInfo(GBL::_DsOrvantaEnb_UplaneInfo_EndPoint& record,
                                                       char const* instance) {
  return distributed_S1ConfigGetUplaneInfo(record, instance);
}
// Reads the same leaf as getUplaneInfo, but delivers it as a bare address instead of inside the
// endpoint structure.
GBL::CmnResult DDOrvantaEnbS1ConfigProd::getEndPointIpAddress(GBL::DsOrvantaGeneralTypes_Ip_address& value,
                                                              char const* instance) {
  return distributed_S1Config_getEndPointIpAddress(value, instance);
}
// Unlike the getters, the setter does not return the engine's result directly: the write runs
// first, as an argument, and finishSetter then decides what the caller gets.
GBL::CmnResult DDOrvantaEnbS1ConfigProd::setEndPointIpAddress(GBL::DsOrvantaGeneralTypes_Ip_address const& value,
                                                              char const* instance) {
  // The two names and the path are passed only as text, next to the result. The path repeats the
  // one in the address record's table, so if the container moves, both places must change or the
  // text will point to the wrong node.
  return finishSetter(distributed_S1Config_setEndPointIpAddress(value, instance),
                      "distributed_S1Config_setEndPointIpAddress", "setEndPointIpAddress", instance,
                      "/enb-internal/uplane-endpoint");
}

}  // namespace DatastoreGen
