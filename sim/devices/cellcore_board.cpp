// cellcore on a simulated Q300 board: the board's I2C EEPROM is the EEPROM model, loaded from
// the image file named by ENB_SIM_EEPROM_IMAGE, and the board's clock is a file: the time
// the GPS receiver would set is written to ENB_ROOT/var/lib/board-clock (seconds since the
// epoch) instead of the host's clock. Everything else is the real program.

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "application/main/CellcoreMain.h"
#include "platform/octeon/Cvmx.h"
#include "framework/common/RootPath.h"
#include "framework/system/utils/SysUtil.h"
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

}  // namespace

int main(int argc, char** argv) {
  const char* imagePath = std::getenv("ENB_SIM_EEPROM_IMAGE");
  if (imagePath == nullptr) {
    std::fprintf(stderr, "cellcore_board: ENB_SIM_EEPROM_IMAGE names no EEPROM image\n");
    return 2;
  }
  std::ifstream file(imagePath, std::ios::binary);
  std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (image.empty()) {
    std::fprintf(stderr, "cellcore_board: cannot read %s\n", imagePath);
    return 2;
  }
  static Sim::EepromModel eeprom(0x53, image);
  static Sim::I2cEepromIo io(eeprom, "/dev/i2c-0");
  SysIo::IoInterface::get().setCurrent(&io);
  static BoardClock clock;
  SysUtil::SysUtilInterface::get().setCurrent(&clock);
  installShutdownSignals();
  return octeon::appStart(argc, argv, appmain);
}
