#pragma once
// The radio of the default cell brought to its configured state (every platform but type 4):
// the RF driver's option list from the cell's radio configuration, then the reference
// oscillator DAC.
//
//   Cavium::registerRadioConfigurator(Cavium::configureRadio);   // cellcore, before the stack
//
// The option list (entry 0 empty, then option words with their values, ended by "q"):
//   "if" <init file>  "d" <DL MHz>  "u" <UL MHz>  "a" "1" <atten1>  "a" "2" <atten2>
//   "g" "1" <gain1>  "g" "2" <gain2>  [pwmhightime <h> pwmlowtime <l> pwmenable]
//   [iqoffset <tx1_i> <tx1_q> <tx2_i> <tx2_q>]  "q"
// The IQ offsets come from the boot environment ("fprintenv <name> -r" below ENB_ROOT); they
// are passed only when all four are decimal numbers.

#include <cstdint>
#include <string>

#include "framework/common/GblBase.h"

namespace Cavium {

inline constexpr int kRadioOptionLength = 50;  // characters of one option entry, NUL included
inline constexpr int kMaxRadioOptions = 30;

// The RF driver as this module uses it (the production one is the in-process driver).
class RadioDriverBase : public GBL::Base {
 public:
  // 0 when the driver carried out the list.
  virtual int rficDrvIo(int count, char list[][kRadioOptionLength]) = 0;
  // 0 when the DAC of `type` took `value`.
  virtual int doDacControl(int type, int value) = 0;
};
class RadioDriverProd : public RadioDriverBase {
 public:
  int rficDrvIo(int count, char list[][kRadioOptionLength]) override;
  int doDacControl(int type, int value) override;
};
class RadioDriverInterface final : public GBL::Facade<RadioDriverInterface, RadioDriverBase, RadioDriverProd> {
 public:
  using Facade::Facade;
};

// The boot environment: the first line that "fprintenv <name> -r" prints.
class BootEnvironmentBase : public GBL::Base {
 public:
  // False when the tool cannot be run or prints nothing.
  virtual bool read(const char* name, std::string& line) = 0;
};
class BootEnvironmentProd : public BootEnvironmentBase {
 public:
  bool read(const char* name, std::string& line) override;
};
class BootEnvironmentInterface final
    : public GBL::Facade<BootEnvironmentInterface, BootEnvironmentBase, BootEnvironmentProd> {
 public:
  using Facade::Facade;
};

// RESULT_SUCCESS when the driver took the list and the DAC was set (or had nothing to set).
GBL::CmnResult configureRadio();

}  // namespace Cavium
