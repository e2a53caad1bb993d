// cellcore on a simulated board: the board's devices are models, everything else is the real
// program.
// - The I2C EEPROM (when ENB_SIM_EEPROM_IMAGE names its image file; a board without one, such
//   as the non-EEPROM platforms, runs without it).
// - The board's clock is a file: the time the GPS receiver would set is written to
//   ENB_ROOT/var/lib/board-clock (seconds since the epoch) instead of the host's clock.
// - The baseband (Sim::BasebandBoard): the three DSPs behind the ADMA engine, the AD9361
//   behind the RF CSRs, the reference DACs on the I2C bus, the boot environment's tools.
//   The DSP loader's and RF driver's console goes to ENB_ROOT/var/log/board-console.log, and
//   the program works in ENB_ROOT (the target's "/"), where the loader unpacks its images.

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "application/main/CellcoreMain.h"
#include "application/stacks/cavium/dsploader/DspSeams.h"
#include "platform/octeon/Cvmx.h"
#include "platform/usage/Usage.h"
#include "framework/common/RootPath.h"
#include "framework/system/utils/SysUtil.h"
#include "sim/devices/BasebandBoard.h"
#include "sim/devices/I2cEeprom.h"

namespace {

// The board's real-time clock: never the host's.
class BoardClock final : public SysUtil::SysUtilProd {
 protected:
  int setRealtimeClock(std::time_t seconds) override {
    std::FILE* file = std::fopen(GBL::rootPath("/var/lib/board-clock").c_str(), "w");
    if (file == nullptr) return -1;
    std::fprintf(file, "%lld\n", static_cast<long long>(seconds));
    return std::fclose(file) == 0 ? 0 : -1;
  }
};

// The EEPROM model behind the I/O driver; false (with a message) when the image cannot be read.
bool installEeprom(const char* imagePath) {
  std::ifstream file(imagePath, std::ios::binary);
  std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (image.empty()) {
    std::fprintf(stderr, "cellcore_board: cannot read %s\n", imagePath);
    return false;
  }
  static Sim::EepromModel eeprom(0x53, image);
  static Sim::I2cEepromIo io(eeprom, "/dev/i2c-0");
  SysIo::IoInterface::get().setCurrent(&io);
  return true;
}

Sim::BasebandBoard& baseband() {
  static Sim::BasebandBoard& board = *new Sim::BasebandBoard;  // lives as long as the stack's threads
  return board;
}

// Runs once the arena is attached: the board's boot memory, then the program.
int boardMain(int argc, char** argv) {
  std::string error;
  if (!baseband().powerUp(error)) {
    std::fprintf(stderr, "cellcore_board: %s\n", error.c_str());
    return 2;
  }
  return appmain(argc, argv);
}

}  // namespace

ENB_PROGRAM_USAGE(
    "usage: cellcore_board [--help]\n"
    "cellcore on a simulated board: the same cell control program (see cellcore --help), with\n"
    "the board's devices as models: the I2C EEPROM from the image $ENB_SIM_EEPROM_IMAGE names\n"
    "(none when unset), the DSPs, the AD9361 and the reference DACs. The board's clock is the\n"
    "file $ENB_ROOT/var/lib/board-clock, the loader's and RF driver's console\n"
    "$ENB_ROOT/var/log/board-console.log, and the program works in $ENB_ROOT. It takes no\n"
    "arguments. Exit status: as cellcore's; 2 when the EEPROM image cannot be read or\n"
    "$ENB_ROOT cannot be entered.\n")

int main(int argc, char** argv) {
  const char* imagePath = std::getenv("ENB_SIM_EEPROM_IMAGE");
  if (imagePath != nullptr && !installEeprom(imagePath)) return 2;
  static BoardClock clock;
  SysUtil::SysUtilInterface::get().setCurrent(&clock);
  baseband();
  if (::chdir(GBL::rootPath("/").c_str()) != 0) {
    std::fprintf(stderr, "cellcore_board: cannot work in %s\n", GBL::rootPath("/").c_str());
    return 2;
  }
  static std::FILE* console = std::fopen(GBL::rootPath("/var/log/board-console.log").c_str(), "a");
  if (console != nullptr) {
    std::setvbuf(console, nullptr, _IOLBF, 0);
    DspLoader::setConsole(nullptr, console, console);
  }
  return octeon::appStart(argc, argv, boardMain);
}
