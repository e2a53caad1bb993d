#pragma once
// EEPROM manufacturing information: "/enb/hardware/manufacturing-info" product-class
// (u8), serial-number and hardware-version (at most 64 characters); every leaf required.
// Results 0/1; `instance` null for the process's own. setEEPromData announces the container.

#include "application/datastoreApplication/DsRecordTypes.h"
#include "framework/common/GblBase.h"

namespace DatastoreGen {

GBL::CmnResult distributed_EEPromGetEEPromData(GBL::_DsOrvantaEnb_EEPromData_EepromData& record, char const* instance);
GBL::CmnResult distributed_EEPromSetEEPromData(GBL::_DsOrvantaEnb_EEPromData_EepromData const& record,
                                               char const* instance);

class DDOrvantaEnbEEPromBase : public GBL::Base {
 public:
  virtual GBL::CmnResult getEEPromData(GBL::_DsOrvantaEnb_EEPromData_EepromData& record, char const* instance) = 0;
  virtual GBL::CmnResult setEEPromData(GBL::_DsOrvantaEnb_EEPromData_EepromData const& record,
                                       char const* instance) = 0;
};

class DDOrvantaEnbEEPromProd : public DDOrvantaEnbEEPromBase {
 public:
  GBL::CmnResult getEEPromData(GBL::_DsOrvantaEnb_EEPromData_EepromData& record, char const* instance) override;
  GBL::CmnResult setEEPromData(GBL::_DsOrvantaEnb_EEPromData_EepromData const& record, char const* instance) override;
};

class DDOrvantaEnbEEPromInterface final
    : public GBL::Facade<DDOrvantaEnbEEPromInterface, DDOrvantaEnbEEPromBase, DDOrvantaEnbEEPromProd> {
 public:
  using Facade::Facade;
};

}  // namespace DatastoreGen
