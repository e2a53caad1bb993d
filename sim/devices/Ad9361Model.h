#pragma once
// Device model of the AD9361 transceiver behind the OCTEON's two SPI masters, installed as
// the CSR bus (octeon::setCsrBus). CSRs that are not the SPI masters' are kept in a plain
// register file.
//
// - RF interface SPI: a write of the command word register starts a transfer; attribute 5
//   writes (data = low byte), attribute 4 reads into the receive data register.
// - RF SPI controller: a command with bit 31 writes, without it reads one byte into the
//   receive FIFO; the status register shows receive FIFO bytes in bits 4..7 and transmit
//   FIFO entries in bits 0..3; reading the data register pops the FIFO.
// - Bit 0 of the RF interface mode register chooses the path (the model only keeps it;
//   the driver reads it).
// - Chip registers: 1024 bytes; the product id (0x037), VCO lock bits (0x247, 0x287) and
//   RSSI symbol registers have settable values; the fast-lock profile memory (0x25C address,
//   0x25D data, 0x25F = 0x03 program) and the receive gain table (0x130 address, 0x131..0x133
//   data, 0x137 = 0x1E strobe, read back at 0x134/0x135) are modelled.
// - Trace: one line per chip access, "W 0x109 0x12" or "R 0x037 0x0a" (lower case hex),
//   kept in memory (the latest 100000 at least) and, when a trace file is set, appended there.
// - Fault: a stuck FIFO (receive FIFO never fills, transmit FIFO never empties).

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/octeon/CsrBus.h"

namespace Sim {

class Ad9361Model : public octeon::CsrBus {
 public:
  static constexpr std::uint8_t kProductId = 0x0A;

  Ad9361Model();

  std::uint64_t read(std::uint64_t address) override;
  void write(std::uint64_t address, std::uint64_t value) override;

  // Chip register content (no trace).
  std::uint8_t reg(int address) const;
  void setReg(int address, std::uint8_t value);
  // A register whose reads always answer `value` (sensors: RSSI, lock bits).
  void pinReg(int address, std::uint8_t value);

  // Fast-lock profile memory: 16 words per profile (0..7).
  std::vector<std::uint8_t> fastLockProfile(int profile) const;
  // Receive gain table row written through the strobe: {word1, word2, word3}.
  std::vector<std::uint8_t> gainTableRow(int row) const;

  std::vector<std::string> trace() const;
  void clearTrace();
  // Appends every further trace line to this file ("" stops).
  void setTraceFile(const std::string& path);

  void setStuckFifo(bool stuck);
  // A CSR outside the SPI masters (e.g. the mode register).
  std::uint64_t csr(std::uint64_t address) const;

 private:
  std::uint8_t chipRead(int address);
  void chipWrite(int address, std::uint8_t value);
  void record(const char* kind, int address, std::uint8_t value);

  mutable std::mutex mutex_;
  std::uint8_t regs_[1024] = {};
  std::map<int, std::uint8_t> pinned_;
  std::map<std::uint64_t, std::uint64_t> csrs_;
  std::vector<std::uint8_t> rxFifo_;
  std::uint8_t profiles_[128] = {};
  std::map<int, std::vector<std::uint8_t>> gainRows_;
  std::vector<std::string> trace_;
  std::string traceFile_;
  bool stuck_ = false;
};

}  // namespace Sim
