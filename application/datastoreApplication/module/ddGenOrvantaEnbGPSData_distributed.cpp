// GPS coordinate and location status: tables (the accessors come from the module's list).

#include "application/datastoreApplication/DsNotice.h"
#include "application/datastoreApplication/ddGenOrvantaEnbGPSData.h"
#include "framework/datastore/records/DsRecordEngine.h"

namespace DatastoreGen {
namespace {

using namespace DsRecords;
using Gps = GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate;

NodeDesc gpsNode(const char* path, const char* store) {
  return node(path).named("localGetGpsCoordinateGpsCoordinate", "localFillGpsCoordinategpsCoordinate",
                          "localUpdateGpsCoordinate", store);
}
const FieldDesc kInternalLeaves[] = {DS_ENUM(Gps, altitudeType, "altitude-type", nullptr)};
const FieldDesc kGnssLeaves[] = {
    DS_ENUM(Gps, status, "status", nullptr),
    DS_INT(Gps, latitude, "latitude", nullptr),
    DS_INT(Gps, longitude, "longitude", nullptr),
    DS_INT(Gps, altitude, "altitude", nullptr),
};
const NodeDesc kInternal = gpsNode("/enb-internal/gnss-internal", "localStoreGpsCoordinateGnssInternal").with(kInternalLeaves);
const NodeDesc kGnss = gpsNode("/enb/gnss", "localStoreGpsCoordinateGnss").with(kGnssLeaves);
// Looked up, and stored, in this order: the altitude type before the position.
const NodeDesc* const kGpsNodes[] = {&kInternal, &kGnss};
const RecordDesc kGps =
    record<Gps>("distributed_GPSDataGetGpsCoordinate", "distributed_GPSDataSetGpsCoordinate", kGpsNodes)
        .lookupFirst();

struct Status {
  GBL::DsOrvantaGnss_location_status_e status;
};
const LeafRecord<Status> kStatus(DS_ENUM(Status, status, "status", nullptr),
                                 node("/enb/gnss").named("localGetGpsCoordinateLocStatus",
                                                                      "localFillGpsCoordinateLocStatus",
                                                                      "localUpdateLocStatusManageableField",
                                                                      "localStoreGpsCoordinateGnss"),
                                 "distributed_GPSData_getLocStatus", "distributed_GPSData_setLocStatus");

}  // namespace

}  // namespace DatastoreGen

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbGPSData.def"
#define DS_ACCESSOR_PROD DDOrvantaEnbGPSDataProd
#include "application/datastoreApplication/module/DsAccessorDefine.inc"
