#include "sim/devices/I2cEeprom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace Sim {

EepromModel::EepromModel(int slaveAddress, std::vector<std::uint8_t> image)
    : slave_(slaveAddress), image_(std::move(image)) {
  if (image_.empty()) image_.resize(1, 0xFF);
}

bool EepromModel::write(int slave, std::uint8_t const* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  char line[32];
  if (slave != slave_) {
    std::snprintf(line, sizeof(line), "nack 0x%02x", static_cast<unsigned>(slave));
    log_.push_back(line);
    return false;
  }
  transferred_ += size;
  if (size < 2) {
    log_.push_back("write " + std::to_string(size));
    return true;
  }
  pointer_ = static_cast<std::uint16_t>(((data[0] << 8) | data[1]) % image_.size());
  std::snprintf(line, sizeof(line), "addr 0x%04x", static_cast<unsigned>(pointer_));
  log_.push_back(line);
  if (size > 2) {
    log_.push_back("write " + std::to_string(size - 2));
    for (std::size_t i = 2; i < size; ++i) {
      image_[pointer_] = data[i];
      pointer_ = static_cast<std::uint16_t>((pointer_ + 1) % image_.size());
    }
  }
  return true;
}

std::size_t EepromModel::read(int slave, std::uint8_t* out, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slave != slave_) {
    char line[32];
    std::snprintf(line, sizeof(line), "nack 0x%02x", static_cast<unsigned>(slave));
    log_.push_back(line);
    return 0;
  }
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = image_[pointer_];
    pointer_ = static_cast<std::uint16_t>((pointer_ + 1) % image_.size());
  }
  transferred_ += size;
  log_.push_back("read " + std::to_string(size));
  return size;
}

std::vector<std::string> EepromModel::transactions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

std::uint64_t EepromModel::bytesTransferred() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transferred_;
}

std::vector<std::uint8_t> EepromModel::image() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return image_;
}

I2cEepromIo::I2cEepromIo(EepromModel& model, std::string busPath) : model_(model), busPath_(std::move(busPath)) {}

I2cEepromIo::~I2cEepromIo() {
  if (fd_ >= 0) ::close(fd_);
}

int I2cEepromIo::ioOpen(char const* path, std::uint16_t mode) {
  if (path == nullptr || busPath_ != path) return IoProd::ioOpen(path, mode);
  if (fd_ < 0) fd_ = ::open("/dev/null", O_RDWR | O_CLOEXEC);  // a real, unique descriptor
  selected_ = -1;
  return fd_;
}

GBL::CmnResult I2cEepromIo::ioSetI2cSlave(int descriptor, int address) {
  if (descriptor != fd_ || fd_ < 0) return IoProd::ioSetI2cSlave(descriptor, address);
  if (address < 0 || address > 0x7F) return GBL::RESULT_FAILURE;
  selected_ = address;
  return GBL::RESULT_SUCCESS;
}

std::int16_t I2cEepromIo::ioWriteSync(GBL::SysIoData const& record) {
  if (record.fd != fd_ || fd_ < 0) return IoProd::ioWriteSync(record);
  if (record.size > GBL::kSysIoDataMax) return -1;
  return model_.write(selected_, record.data, record.size) ? static_cast<std::int16_t>(record.size) : -1;
}

GBL::CmnResult I2cEepromIo::ioReadSync(GBL::SysIoData& record) {
  if (record.fd != fd_ || fd_ < 0) return IoProd::ioReadSync(record);
  record.size = static_cast<std::uint16_t>(model_.read(selected_, record.data, GBL::kSysIoDataMax));
  return record.size > 0 ? GBL::RESULT_SUCCESS : GBL::RESULT_FAILURE;
}

GBL::CmnResult I2cEepromIo::ioClose(int file) {
  if (file != fd_ || fd_ < 0) return IoProd::ioClose(file);
  ::close(fd_);
  fd_ = -1;
  selected_ = -1;
  return GBL::RESULT_SUCCESS;
}

}  // namespace Sim
