#pragma once
// GPS data access: the location status ("status" of "/enb/gnss") and the GPS coordinate
// record ("/enb/gnss" status, latitude, longitude, altitude; "altitude-type" of
// "/enb-internal/gnss-internal"; every leaf required, numbers signed 32-bit).
//
// Results 0/1; `instance` null for the process's own. setGpsCoordinate announces
// "/enb-internal/gnss-internal" then "/enb/gnss"; setLocStatus announces "/enb/gnss".

#include "application/datastoreApplication/DsRecordTypes.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

GBL::CmnResult distributed_GPSDataGetGpsCoordinate(GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate& record,
                                                   char const* instance);
// Binds both containers before writing either.
GBL::CmnResult distributed_GPSDataSetGpsCoordinate(GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate const& record,
                                                   char const* instance);
GBL::CmnResult distributed_GPSData_getLocStatus(GBL::DsOrvantaGnss_location_status_e& status, char const* instance);
GBL::CmnResult distributed_GPSData_setLocStatus(GBL::DsOrvantaGnss_location_status_e const& status,
                                                char const* instance);

class DDOrvantaEnbGPSDataBase : public GBL::Base {
 public:
  virtual GBL::CmnResult getGpsCoordinate(GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate& record,
                                          char const* instance) = 0;
  virtual GBL::CmnResult setGpsCoordinate(GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate const& record,
                                          char const* instance) = 0;
  virtual GBL::CmnResult getLocStatus(GBL::DsOrvantaGnss_location_status_e& status, char const* instance) = 0;
  virtual GBL::CmnResult setLocStatus(GBL::DsOrvantaGnss_location_status_e const& status, char const* instance) = 0;
};

class DDOrvantaEnbGPSDataProd : public DDOrvantaEnbGPSDataBase {
 public:
  GBL::CmnResult getGpsCoordinate(GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate& record,
                                  char const* instance) override;
  GBL::CmnResult setGpsCoordinate(GBL::_DsOrvantaEnb_GpsCoordinate_GpsCoordinate const& record,
                                  char const* instance) override;
  GBL::CmnResult getLocStatus(GBL::DsOrvantaGnss_location_status_e& status, char const* instance) override;
  GBL::CmnResult setLocStatus(GBL::DsOrvantaGnss_location_status_e const& status, char const* instance) override;
};

class DDOrvantaEnbGPSDataInterface final
    : public GBL::Facade<DDOrvantaEnbGPSDataInterface, DDOrvantaEnbGPSDataBase, DDOrvantaEnbGPSDataProd> {
 public:
  using Facade::Facade;
};

}  // namespace DatastoreGen
