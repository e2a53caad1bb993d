#include "sim/devices/SmbusBus.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace Sim {
namespace {
constexpr int kDacAddr = 0x4E;
constexpr int kDac7571Addr = 0x4C;
constexpr int kSensorBb = 0x48;
constexpr int kSensorRf = 0x49;
}  // namespace

SmbusBusModel::SmbusBusModel()
    : functionality_(radio::kFuncI2c | radio::kFuncReadByte | radio::kFuncWriteByte | radio::kFuncReadByteData |
                     radio::kFuncWriteByteData | radio::kFuncReadWordData | radio::kFuncWriteWordData) {
  sensors_[kSensorBb] = 30;
  sensors_[kSensorRf] = 25;
}

void SmbusBusModel::attachEeprom(int bus, EepromModel* eeprom) {
  std::lock_guard<std::mutex> lock(mutex_);
  eeproms_[{bus, eeprom->slaveAddress()}] = eeprom;
}

void SmbusBusModel::setSensor(int address, int degrees) {
  std::lock_guard<std::mutex> lock(mutex_);
  sensors_[address] = degrees;
}

void SmbusBusModel::setSensorFile(int address, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  sensorFiles_[address] = path;
}

void SmbusBusModel::setNextHandle(int handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  nextHandle_ = handle;
}

void SmbusBusModel::setFailing(int address, bool failing) {
  std::lock_guard<std::mutex> lock(mutex_);
  failing_[address] = failing;
}

void SmbusBusModel::setFunctionality(std::uint32_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  functionality_ = bits;
}

void SmbusBusModel::setDacFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  dacFile_ = path;
}

int SmbusBusModel::dacValue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dac_;
}

int SmbusBusModel::dac7571Value() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dac7571_;
}

std::vector<std::string> SmbusBusModel::transactions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

EepromModel* SmbusBusModel::eepromAt(int bus, int address) const {
  auto it = eeproms_.find({bus, address});
  return it == eeproms_.end() ? nullptr : it->second;
}

bool SmbusBusModel::present(int bus, int address) const {
  auto fail = failing_.find(address);
  if (fail != failing_.end() && fail->second) return false;
  if (bus == 1) return address == kDacAddr || address == kDac7571Addr;
  return eepromAt(bus, address) != nullptr || address == kSensorBb || address == kSensorRf;
}

void SmbusBusModel::log(const Handle& h, const std::string& what) {
  char head[32];
  std::snprintf(head, sizeof(head), "bus %d 0x%02x ", h.bus, static_cast<unsigned>(h.slave));
  log_.push_back(head + what);
  if (log_.size() > 100000) log_.erase(log_.begin(), log_.begin() + 50000);
}

int SmbusBusModel::open(int bus, std::string& node) {
  std::lock_guard<std::mutex> lock(mutex_);
  node = "/dev/i2c-" + std::to_string(bus);
  if (bus != 0 && bus != 1) return -ENOENT;
  int handle = nextHandle_++;
  handles_[handle] = {bus, -1};
  return handle;
}

std::int64_t SmbusBusModel::functionality(int handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return handles_.count(handle) != 0 ? static_cast<std::int64_t>(functionality_) : -EBADF;
}

int SmbusBusModel::setSlave(int handle, int address, bool) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return -EBADF;
  it->second.slave = address;
  return 0;
}

int SmbusBusModel::writeByteData(int handle, std::uint8_t command, std::uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return -EBADF;
  const Handle& h = it->second;
  if (!present(h.bus, h.slave)) return -ENXIO;
  if (h.bus == 1 && h.slave == kDac7571Addr) {
    char text[48];
    std::snprintf(text, sizeof(text), "write byte 0x%02x 0x%02x", command, value);
    log(h, text);
    dac7571_ = ((command & 0x0F) << 8) | value;
    return 0;
  }
  EepromModel* eeprom = eepromAt(h.bus, h.slave);
  if (eeprom == nullptr) return -ENXIO;
  std::uint8_t bytes[2] = {command, value};
  return eeprom->write(h.slave, bytes, 2) ? 0 : -ENXIO;
}

int SmbusBusModel::receiveByte(int handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return -EBADF;
  const Handle& h = it->second;
  EepromModel* eeprom = eepromAt(h.bus, h.slave);
  if (!present(h.bus, h.slave) || eeprom == nullptr) return -ENXIO;
  std::uint8_t byte = 0;
  return eeprom->read(h.slave, &byte, 1) == 1 ? byte : -ENXIO;
}

int SmbusBusModel::readWordData(int handle, std::uint8_t command) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return -EBADF;
  const Handle& h = it->second;
  if (!present(h.bus, h.slave) || (h.slave != kSensorBb && h.slave != kSensorRf) || command != 0) return -ENXIO;
  int degrees = sensors_[h.slave];
  auto file = sensorFiles_.find(h.slave);
  if (file != sensorFiles_.end()) {
    std::ifstream in(file->second);
    std::string text;
    in >> text;
    if (text == "fail" || text.empty()) {
      log(h, "read word failed");
      return -EIO;
    }
    degrees = std::stoi(text);
  }
  // The sensor sends the whole degrees first; the SMBus word holds the first byte low.
  int msb = degrees & 0xFF;
  int word = msb;
  char text[48];
  std::snprintf(text, sizeof(text), "read word 0x%04x", static_cast<unsigned>(word));
  log(h, text);
  return word;
}

int SmbusBusModel::writeWordData(int handle, std::uint8_t command, std::uint16_t word) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return -EBADF;
  const Handle& h = it->second;
  if (!present(h.bus, h.slave)) return -ENXIO;
  if (EepromModel* eeprom = eepromAt(h.bus, h.slave)) {
    // A byte write of a two-byte-address EEPROM: address high (command), address low, data.
    std::uint8_t bytes[3] = {command, static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
    return eeprom->write(h.slave, bytes, 3) ? 0 : -ENXIO;
  }
  if (h.slave != kDacAddr) return -ENXIO;
  char text[48];
  std::snprintf(text, sizeof(text), "write word 0x%02x 0x%04x", command, word);
  log(h, text);
  if (command == 0x10) {
    dac_ = ((word & 0xFF) << 8) | (word >> 8);
    if (!dacFile_.empty()) {
      std::ofstream out(dacFile_, std::ios::trunc);
      out << dac_ << "\n";
    }
  }
  return 0;
}

void SmbusBusModel::flush(int) {}

void SmbusBusModel::close(int handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  handles_.erase(handle);
}

}  // namespace Sim
