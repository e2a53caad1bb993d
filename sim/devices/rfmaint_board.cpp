// rfmaint on a simulated board: the AD9361, the DACs and the calibration EEPROM (at 0x51 on
// bus 0, loaded from the image named by ENB_SIM_EEPROM_IMAGE, or blank) are models; the
// program itself is the real one.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "application/stacks/cavium/dsploader/RfMenu.h"
#include "sim/devices/BasebandBoard.h"

int main(int argc, char** argv) {
  std::vector<std::uint8_t> image(2048, 0xFF);
  if (const char* path = std::getenv("ENB_SIM_EEPROM_IMAGE")) {
    std::ifstream file(path, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  static Sim::BasebandBoard board;
  static Sim::EepromModel eeprom(0x51, image);
  board.bus().attachEeprom(0, &eeprom);
  return rfMaintenanceMain(argc, argv);
}
