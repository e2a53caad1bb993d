#pragma once
// Transceiver register access over SPI. Every access reaches the AD9361 through
// octeon::csrBus(), over the SPI master that bit 0 of the RF interface mode register names
// (read again on every access): set, the baseband RF interface SPI; clear, the RF SPI
// controller.

#include <cstdint>

namespace radio {

inline constexpr std::uint64_t kCsrRfifMode = 0x80010F0000868010ull;
inline constexpr std::uint64_t kCsrRfifSpiConf0 = 0x80010F0000868428ull;
inline constexpr std::uint64_t kCsrRfifSpiConf1 = 0x80010F000086842Cull;
inline constexpr std::uint64_t kCsrRfifSpi0Ll = 0x80010F0000868430ull;
inline constexpr std::uint64_t kCsrRfifSpiCmdAttr0 = 0x80010F0000868A00ull;
inline constexpr std::uint64_t kCsrRfifSpiCmds0 = 0x80010F0000868800ull;
inline constexpr std::uint64_t kCsrRfifSpiRxData = 0x80010F0000868900ull;
inline constexpr std::uint64_t kCsrRfifDelay = 0x80010F0000868434ull;
inline constexpr std::uint64_t kCsrRfSpiData = 0x80010F0000866000ull;
inline constexpr std::uint64_t kCsrRfSpiCommand = 0x80010F0000866004ull;
inline constexpr std::uint64_t kCsrRfSpiConfig = 0x80010F0000866008ull;
inline constexpr std::uint64_t kCsrRfSpiStatus = 0x80010F0000866010ull;

// Polls of the RF SPI controller give up after this many status reads.
inline constexpr int kRfSpiPollLimit = 100000;
// The register write log is moved aside to "<log>.1" when it reaches this size.
inline constexpr long kSpiWriteLogMax = 1 << 20;

// Starts the RF interface SPI and prints the chip's product identity.
void cn_bbp_rfif_spi_init();
// Configures the RF SPI controller (0x3C57, then a short busy wait).
void cn_bbp_rf_spi_init();
// One register read over the selected path: the byte, or -1 when the RF SPI controller
// never delivered it (poll time-out).
int cn_bbp_rf_spi_read(int reg);
// One register write: 0, or -1 when the RF SPI controller's transmit FIFO never emptied.
int cn_bbp_rf_spi_write(int reg, int data);

// Locked read: the byte, or 0 after a poll time-out (counted in spiFaults()). The chip index
// is not used (one transceiver).
std::uint8_t Ad9361ReadReg(int chip, int reg);
// Locked write, then one "SPIWRITE\t%x,%x\n" line appended to the write log.
void Ad9361WriteReg(int chip, int reg, int data);

// Number of SPI poll time-outs since start.
unsigned spiFaults();

}  // namespace radio
