/*
 * Simulates a radio chip behind two SPI register interfaces. CSR writes are decoded into chip
 * register accesses, which update the register bytes, run the side effects of a few registers and
 * add a trace line. Read results go back through a receive data CSR on one path and a FIFO on the
 * other. The public methods take the one mutex, and the private helpers run with it already held,
 * so a helper must not call a public method.
 */
#include "sim/devices/Ad9361Model.h"

#include <cstdio>

namespace Sim {
namespace {
// These addresses must stay inside the range that BasebandBoard routes to this model, or its
// accesses go to the default bus.
constexpr std::uint64_t kRfifMode = 0x80010F0000868010ull;
constexpr std::uint64_t kRfifCmdAttr0 = 0x80010F0000868A00ull;
constexpr std::uint64_t kRfifCmds0 = 0x80010F0000868800ull;
constexpr std::uint64_t kRfifRxData = 0x80010F0000868900ull;
constexpr std::uint64_t kRfSpiData = 0x80010F0000866000ull;
constexpr std::uint64_t kRfSpiCommand = 0x80010F0000866004ull;
constexpr std::uint64_t kRfSpiStatus = 0x80010F0000866010ull;
}  // namespace

// The lock bits are pinned rather than stored, so chip writes during setup cannot clear what later
// reads see.
Ad9361Model::Ad9361Model() {
  regs_[0x037] = kProductId;
  pinned_[0x247] = 0x02;
  pinned_[0x287] = 0x02;
  csrs_[kRfifMode] = 1;
}

std::uint64_t Ad9361Model::read(std::uint64_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (address == kRfSpiStatus) {
    if (stuck_) return 0x0F;  // transmit FIFO full, nothing received
    // A transfer completes inside write(), so the transmit count stays 0; three waiting bytes read
    // as 0x30.
    return static_cast<std::uint64_t>(rxFifo_.size() & 0xF) << 4;
  }
  if (address == kRfSpiData) {
    // An empty FIFO answers 0, just like a register holding 0, so a caller must check the status
    // first.
    if (rxFifo_.empty()) return 0;
    std::uint8_t byte = rxFifo_.front();
    rxFifo_.erase(rxFifo_.begin());
    return byte;
  }
  auto it = csrs_.find(address);
  return it == csrs_.end() ? 0 : it->second;
}

void Ad9361Model::write(std::uint64_t address, std::uint64_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stored before decoding, because a command word depends on the attribute written earlier.
  csrs_[address] = value;
  if (address == kRfifCmds0) {
    int reg = static_cast<int>((value >> 8) & 0x3FF);
    // A write needs attribute 5 and bit 23: 0x810912 puts 0x12 into register 0x109.
    if (csrs_[kRfifCmdAttr0] == 5 && (value & 0x800000) != 0) {
      chipWrite(reg, static_cast<std::uint8_t>(value & 0xFF));
    } else if (csrs_[kRfifCmdAttr0] == 4) {
      csrs_[kRfifRxData] = chipRead(reg);
    }
  } else if (address == kRfSpiCommand && !stuck_) {
    // Here the address sits 16 bits up and the data 8: 0x81091200 is the same write. A stuck FIFO
    // drops the command before it reaches chip or trace.
    int reg = static_cast<int>((value >> 16) & 0x3FF);
    if ((value & 0x80000000ull) != 0) {
      chipWrite(reg, static_cast<std::uint8_t>((value >> 8) & 0xFF));
    } else {
      rxFifo_.push_back(chipRead(reg));
    }
  }
}

std::uint8_t Ad9361Model::chipRead(int address) {
  std::uint8_t value = regs_[address & 0x3FF];
  auto pin = pinned_.find(address);
  // A pin hides the stored byte from chip reads only; reg() still returns the stored one.
  if (pin != pinned_.end()) value = pin->second;
  record("R", address, value);
  return value;
}

void Ad9361Model::chipWrite(int address, std::uint8_t value) {
  address &= 0x3FF;
  record("W", address, value);
  regs_[address] = value;
  if (address == 0x25F && value == 0x03) {
    // The address register indexes all 128 bytes, 16 per profile: 0x23 is word 3 of profile 2.
    profiles_[regs_[0x25C] & 0x7F] = regs_[0x25D];
  } else if (address == 0x137 && value == 0x1E) {
    // The strobe stores the row but leaves the read-back registers alone; they change when 0x130
    // is next written.
    gainRows_[regs_[0x130]] = {regs_[0x131], regs_[0x132], regs_[0x133]};
  } else if (address == 0x130) {
    auto row = gainRows_.find(value);
    regs_[0x134] = row == gainRows_.end() ? 0 : row->second[0];
    regs_[0x135] = row == gainRows_.end() ? 0 : static_cast<std::uint8_t>(row->second[1]);
  }
}

void Ad9361Model::record(const char* kind, int address, std::uint8_t value) {
  char line[32];
  std::snprintf(line, sizeof(line), "%s 0x%03x 0x%02x", kind, static_cast<unsigned>(address), value);
  trace_.emplace_back(line);
  // At 200001 lines the oldest 100000 go, leaving 100001.
  if (trace_.size() > 200000) trace_.erase(trace_.begin(), trace_.begin() + 100000);  // keeps a long run bounded
  if (!traceFile_.empty()) {
    // Opened and closed for each line, so lines already written survive an abrupt end of the
    // program.
    if (FILE* f = std::fopen(traceFile_.c_str(), "a")) {
      std::fprintf(f, "%s\n", line);
      std::fclose(f);
    }
  }
}

std::uint8_t Ad9361Model::reg(int address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return regs_[address & 0x3FF];
}

// Bypasses chipWrite, so setting a strobe register here programs no profile or gain row.
void Ad9361Model::setReg(int address, std::uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  regs_[address & 0x3FF] = value;
}

void Ad9361Model::pinReg(int address, std::uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  pinned_[address & 0x3FF] = value;
}

std::vector<std::uint8_t> Ad9361Model::fastLockProfile(int profile) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int base = (profile & 7) * 16;
  return std::vector<std::uint8_t>(profiles_ + base, profiles_ + base + 16);
}

std::vector<std::uint8_t> Ad9361Model::gainTableRow(int row) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = gainRows_.find(row);
  return it == gainRows_.end() ? std::vector<std::uint8_t>{} : it->second;
}

std::vector<std::string> Ad9361Model::trace() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return trace_;
}

void Ad9361Model::clearTrace() {
  std::lock_guard<std::mutex> lock(mutex_);
  trace_.clear();
}

void Ad9361Model::setTraceFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  traceFile_ = path;
}

void Ad9361Model::setStuckFifo(bool stuck) {
  std::lock_guard<std::mutex> lock(mutex_);
  stuck_ = stuck;
}

std::uint64_t Ad9361Model::csr(std::uint64_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = csrs_.find(address);
  return it == csrs_.end() ? 0 : it->second;
}

}  // namespace Sim
