#pragma once
// EEPROM reader: the board's manufacturing data from the I2C EEPROM (adapter "/dev/i2c-0",
// slave 0x53, 16-bit offsets high byte first, one byte per offset write and read) into the
// datastore record "/enb/hardware/manufacturing-info".
//
//   EEPROM layout: hardware version at 4 (4 characters), product class at 16 (one byte,
//   stored as its number), serial number at 17 (15 characters).
//
// A load reads the three fields, checks them and writes the record, all on the caller's
// thread; the descriptor it opened is released in every case. Texts must be printable ASCII
// and not empty: an erased chip (0xFF bytes) or a blank one is a failed read and nothing is
// stored. Lines go to APPL_EEPROM.

#include <cstdint>

#include "framework/common/GblBase.h"

namespace Eeprom {

class EepromBase : public GBL::Base {
 public:
  // 0 when the record was stored and the device released; 1 otherwise.
  virtual GBL::CmnResult eepromLoadDataInDatastore() = 0;
};

class EepromProd : public EepromBase {
 public:
  GBL::CmnResult eepromLoadDataInDatastore() override;
};

class EepromInterface final : public GBL::Facade<EepromInterface, EepromBase, EepromProd> {
 public:
  using Facade::Facade;
  virtual GBL::CmnResult eepromLoadDataInDatastore() { return getBase()->eepromLoadDataInDatastore(); }
};

// Module parts (exposed for tests). Results 0/1.
GBL::CmnResult initialiseEeprom(int* descriptor);
GBL::CmnResult eepromReadByte(int descriptor, std::uint16_t offset, std::uint8_t* byte);
GBL::CmnResult eepromReadArray(int descriptor, std::uint8_t* buffer, std::uint16_t offset, std::uint8_t count);

}  // namespace Eeprom
