// cellcore on a simulated Q300 board: the board's I2C EEPROM is the EEPROM model, loaded from
// the image file named by ENB_SIM_EEPROM_IMAGE; everything else is the real program.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "application/main/CellcoreMain.h"
#include "platform/octeon/Cvmx.h"
#include "sim/devices/I2cEeprom.h"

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
  installShutdownSignals();
  return octeon::appStart(argc, argv, appmain);
}
