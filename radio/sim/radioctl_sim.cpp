// radioctl_sim: radioctl on simulated hardware. The AD9361 model is installed as the CSR bus,
// the board's I2C devices as the I2C bus, and every wait is skipped; the rest is the real
// program. The models are described by a small setup file (key=value lines):
//
//   board=<file>          readable calibration description of the radio board EEPROM
//                         (absent: an erased EEPROM, no calibration)
//   eeprom_addr=0x54      address of the radio board EEPROM (0x51 for older boards)
//   serial=SN0123456789AB baseband EEPROM serial number (bytes 17..30)
//   spi=rfif|rfspi        SPI master wired to the chip (mode register bit 0)
//   temp_rf=25 temp_bb=30 sensor degrees, or temp_rf_file=<file> (read at every access;
//                         "fail" makes the read fail)
//   rssi1=200 rssi2=200   RSSI symbol registers 0x1A7 / 0x1A9
//   trace=<file>          chip register trace, one line per access
//   syslog=<file>         system log lines
//   dac=<file>            last DAC value written
//   monitor_period_ms=30000
//   stuck_fifo=0|1        RF SPI controller FIFO stuck
//   output=<file>         standard output and error go there
//
//   radioctl_sim <setup file>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/octeon/Cvmx.h"
#include "radio/RfSeams.h"
#include "radio/RfService.h"
#include "radio/TempComp.h"
#include "sim/devices/Ad9361Model.h"
#include "sim/devices/CalImage.h"
#include "sim/devices/I2cEeprom.h"
#include "sim/devices/SmbusBus.h"

namespace {

std::map<std::string, std::string> gSetup;
std::string gSyslogFile;

std::string setting(const std::string& key, const std::string& fallback = "") {
  auto it = gSetup.find(key);
  return it == gSetup.end() ? fallback : it->second;
}

bool readSetup(const char* path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    gSetup[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return true;
}

void syslogToFile(const char* identity, const std::string& line) {
  if (FILE* f = std::fopen(gSyslogFile.c_str(), "a")) {
    std::fprintf(f, "%s: %s%s", identity, line.c_str(), !line.empty() && line.back() == '\n' ? "" : "\n");
    std::fclose(f);
  }
}

std::vector<std::uint8_t> boardImage() {
  std::string board = setting("board");
  if (board.empty()) return std::vector<std::uint8_t>(8192, 0xFF);
  std::ifstream in(board);
  std::stringstream text;
  text << in.rdbuf();
  Sim::CalDescription description;
  std::string error;
  if (!in || !Sim::parseCalDescription(text.str(), description, error)) {
    std::fprintf(stderr, "radioctl_sim: %s: %s\n", board.c_str(), in ? error.c_str() : "cannot be read");
    std::exit(2);
  }
  return Sim::calibrationEeprom(description);
}

std::vector<std::uint8_t> basebandImage() {
  std::vector<std::uint8_t> image(256, 0);
  std::string serial = setting("serial", "SN0000000000AA");
  for (std::size_t i = 0; i < serial.size() && i < 14; ++i) image[17 + i] = static_cast<std::uint8_t>(serial[i]);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !readSetup(argv[1])) {
    std::fprintf(stderr, "usage: radioctl_sim <setup file>\n");
    return 2;
  }
  if (!setting("output").empty()) {
    if (std::freopen(setting("output").c_str(), "a", stdout) == nullptr) return 2;
    if (std::freopen(setting("output").c_str(), "a", stderr) == nullptr) return 2;
    setvbuf(stdout, nullptr, _IOLBF, 0);
  }
  static Sim::Ad9361Model chip;
  static Sim::SmbusBusModel buses;
  static Sim::EepromModel radioEeprom(std::strtol(setting("eeprom_addr", "0x54").c_str(), nullptr, 0), boardImage());
  static Sim::EepromModel basebandEeprom(0x53, basebandImage());
  buses.attachEeprom(0, &radioEeprom);
  buses.attachEeprom(0, &basebandEeprom);
  buses.setSensor(0x49, std::atoi(setting("temp_rf", "25").c_str()));
  buses.setSensor(0x48, std::atoi(setting("temp_bb", "30").c_str()));
  if (!setting("temp_rf_file").empty()) buses.setSensorFile(0x49, setting("temp_rf_file"));
  if (!setting("temp_bb_file").empty()) buses.setSensorFile(0x48, setting("temp_bb_file"));
  if (!setting("dac").empty()) buses.setDacFile(setting("dac"));
  chip.write(0x80010F0000868010ull, setting("spi", "rfif") == "rfspi" ? 0 : 1);
  chip.pinReg(0x1A7, static_cast<std::uint8_t>(std::atoi(setting("rssi1", "200").c_str())));
  chip.pinReg(0x1A9, static_cast<std::uint8_t>(std::atoi(setting("rssi2", "200").c_str())));
  chip.setStuckFifo(setting("stuck_fifo", "0") == "1");
  if (!setting("trace").empty()) chip.setTraceFile(setting("trace"));
  gSyslogFile = setting("syslog");
  if (!gSyslogFile.empty()) radio::installSyslog(syslogToFile);
  octeon::setCsrBus(&chip);
  radio::installI2cBus(&buses);
  radio::installTiming(&radio::noWaitTiming());
  radio::setMonitorPeriodMs(std::atol(setting("monitor_period_ms", "30000").c_str()));
  return octeon::appStart(argc, argv, radio::appmain);
}
