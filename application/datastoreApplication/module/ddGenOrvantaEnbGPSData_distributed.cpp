// GPS coordinate and location status: tables, entries and facade.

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
const NodeDesc* const kGpsNodes[] = {&kInternal, &kGnss};
const std::uint8_t kGpsWriteOrder[] = {1, 0};
const RecordDesc kGps =
    record<Gps>("distributed_GPSDataGetGpsCoordinate", "distributed_GPSDataSetGpsCoordinate", kGpsNodes)
        .lookupFirst()
        .writtenIn(kGpsWriteOrder);

struct Status {
  GBL::DsOrvantaGnss_location_status_e status;
};
const LeafRecord<Status> kStatus(DS_ENUM(Status, status, "status", nullptr),
                                 node("/enb/gnss").emptyFails().named("localGetGpsCoordinateLocStatus",
                                                                      "localFillGpsCoordinatelocStatus",
                                                                      "localUpdateLocStatusManageableField",
                                                                      "localStoreGpsCoordinateGnss"),
                                 "distributed_GPSData_getLocStatus", "distributed_GPSData_setLocStatus");

}  // namespace

GBL::CmnResult distributed_GPSDataGetGpsCoordinate(Gps& record, char const* instance) {
  return readRecord(kGps, &record, {}, instance);
}
GBL::CmnResult distributed_GPSDataSetGpsCoordinate(Gps const& record, char const* instance) {
  return writeRecord(kGps, &record, {}, instance);
}
GBL::CmnResult distributed_GPSData_getLocStatus(GBL::DsOrvantaGnss_location_status_e& status, char const* instance) {
  return readRecord(kStatus.desc, &status, {}, instance);
}
GBL::CmnResult distributed_GPSData_setLocStatus(GBL::DsOrvantaGnss_location_status_e const& status,
                                                char const* instance) {
  return writeRecord(kStatus.desc, &status, {}, instance);
}

GBL::CmnResult DDOrvantaEnbGPSDataProd::getGpsCoordinate(Gps& record, char const* instance) {
  return distributed_GPSDataGetGpsCoordinate(record, instance);
}
GBL::CmnResult DDOrvantaEnbGPSDataProd::setGpsCoordinate(Gps const& record, char const* instance) {
  static const char* const kNotices[] = {"/enb-internal/gnss-internal", "/enb/gnss"};
  return finishSetter(distributed_GPSDataSetGpsCoordinate(record, instance), "distributed_GPSDataSetGpsCoordinate",
                      "setGpsCoordinate", instance, kNotices, 2);
}
GBL::CmnResult DDOrvantaEnbGPSDataProd::getLocStatus(GBL::DsOrvantaGnss_location_status_e& status,
                                                     char const* instance) {
  return distributed_GPSData_getLocStatus(status, instance);
}
GBL::CmnResult DDOrvantaEnbGPSDataProd::setLocStatus(GBL::DsOrvantaGnss_location_status_e const& status,
                                                     char const* instance) {
  return finishSetter(distributed_GPSData_setLocStatus(status, instance), "distributed_GPSData_setLocStatus",
                      "setLocStatus", instance, "/enb/gnss");
}

}  // namespace DatastoreGen
