#pragma once
// The baseband and radio side of a simulated board for a whole program (cellcore on the
// simulated board, the demo): the three DSPs behind the ADMA engine (DspModel), the AD9361
// behind the baseband's RF CSRs (Ad9361Model; every other CSR, the mailboxes included, stays
// on the default bus), the I2C buses with the reference DACs (SmbusBusModel)
// and the boot environment's tools (BootEnvTools: fsetenv/fprintenv kept in memory, mknod
// only recorded, tar run for real in the working directory).
//
//   static Sim::BasebandBoard board;        // installs the models, for the program's life
//   ... attach the arena ...
//   board.powerUp(error);                   // the boot memory the board's firmware reserves
//
// The stack's own code then runs unchanged: the DSP loader, the RF driver and the DAC
// control reach these models instead of the chip.

#include <cstdint>
#include <string>

#include "platform/octeon/CsrBus.h"

#include "sim/devices/Ad9361Model.h"
#include "sim/devices/DspBoardSeams.h"
#include "sim/devices/DspModel.h"
#include "sim/devices/SmbusBus.h"

namespace Sim {

class BasebandBoard {
 public:
  BasebandBoard();
  ~BasebandBoard();
  BasebandBoard(const BasebandBoard&) = delete;
  BasebandBoard& operator=(const BasebandBoard&) = delete;

  // With the arena attached: the exchange block "cpu-dsp-if" (DSPs ready) and the CAZAC
  // table blocks "cazac" and "pf4cazac". False with `error` when a block cannot be had.
  bool powerUp(std::string& error);

  DspModel& dsp() { return dsp_; }
  Ad9361Model& rfic() { return rfic_; }
  SmbusBusModel& bus() { return bus_; }
  BootEnvTools& tools() { return tools_; }

 private:
  // The RF block's CSRs to the AD9361 model, the rest to the default bus.
  class RoutingBus : public octeon::CsrBus {
   public:
    explicit RoutingBus(Ad9361Model& rfic) : rfic_(rfic) {}
    std::uint64_t read(std::uint64_t address) override;
    void write(std::uint64_t address, std::uint64_t value) override;

   private:
    Ad9361Model& rfic_;
    octeon::ArenaCsrBus rest_;
  };

  DspModel dsp_;
  Ad9361Model rfic_;
  RoutingBus csrs_{rfic_};
  SmbusBusModel bus_;
  SmbusI2cAdapter i2c_{bus_};
  BootEnvTools tools_;
  ScopedDspSeams seams_{&i2c_, &tools_};
};

}  // namespace Sim
