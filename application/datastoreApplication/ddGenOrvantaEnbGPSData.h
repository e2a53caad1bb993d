#pragma once
// GPS data access: the location status ("status" of "/enb/gnss") and the GPS coordinate
// record ("/enb/gnss" status, latitude, longitude, altitude; "altitude-type" of
// "/enb-internal/gnss-internal"; every leaf required, numbers signed 32-bit).
//
// Results 0/1; `instance` null for the process's own. setGpsCoordinate announces
// "/enb-internal/gnss-internal" then "/enb/gnss"; setLocStatus announces "/enb/gnss".

#include "application/datastoreApplication/DsAccessors.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

#define DS_ACCESSOR_LIST "application/datastoreApplication/ddGenOrvantaEnbGPSData.def"
#include "application/datastoreApplication/DsAccessorFree.inc"

class DDOrvantaEnbGPSDataBase : public GBL::Base {
 public:
#define DS_MEMBER(decl) virtual decl = 0;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};

class DDOrvantaEnbGPSDataProd : public DDOrvantaEnbGPSDataBase {
 public:
#define DS_MEMBER(decl) decl override;
#include "application/datastoreApplication/DsAccessorMembers.inc"
};
#undef DS_ACCESSOR_LIST

class DDOrvantaEnbGPSDataInterface final
    : public GBL::Facade<DDOrvantaEnbGPSDataInterface, DDOrvantaEnbGPSDataBase, DDOrvantaEnbGPSDataProd> {
 public:
  using Facade::Facade;
};

}  // namespace DatastoreGen
