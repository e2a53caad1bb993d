/*
 * Reads and writes transceiver registers by driving one of two SPI masters through memory-mapped
 * control registers. Ad9361ReadReg and Ad9361WriteReg take reg_mutex and call the cn_bbp_
 * functions, which build the command word for whichever master the mode bit selects. The RF
 * interface path waits a fixed time and has no failure result, while the RF SPI path polls a
 * status register and can time out. Time-outs are counted in gFaults and logged by the locked
 * functions, and successful writes are also recorded in a text log.
 */
#include "radio/Ad9361Spi.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/rootpath/RootPath.h"
#include "platform/octeon/CsrBus.h"
#include "radio/RfLog.h"
#include "radio/RfSeams.h"

namespace radio {
namespace {

constexpr char kWriteLog[] = "/var/log/SDK_ADI_Writing_log.txt";
constexpr std::uint64_t kRfifTransferWait = 400000;
constexpr std::uint64_t kRfifEnableWait = 800000;
constexpr std::uint64_t kRfSpiConfigWait = 1600;

// Covers a whole command and answer exchange, since the command and data registers are shared. The
// cn_bbp_ functions do not take it themselves.
std::mutex reg_mutex;
std::atomic<unsigned> gFaults{0};

std::uint64_t csrRead(std::uint64_t address) { return octeon::csrBus().read(address) & 0xFFFFFFFFull; }
void csrWrite(std::uint64_t address, std::uint64_t value) { octeon::csrBus().write(address, value & 0xFFFFFFFFull); }

bool onRfifPath() { return (csrRead(kCsrRfifMode) & 1) != 0; }

// Polls the RF SPI status until `done` holds; false after kRfSpiPollLimit reads.
template <typename Done>
bool pollStatus(Done done) {
  for (int i = 0; i < kRfSpiPollLimit; ++i) {
    if (done(csrRead(kCsrRfSpiStatus))) return true;
  }
  gFaults.fetch_add(1);
  return false;
}

// The size is checked before the line is added, so the log can pass the limit by part of one line.
// The rename replaces an earlier ".1" file. If the log cannot be opened the line is dropped, as
// the register write is already done.
void appendWriteLog(int reg, int data) {
  std::string path = GBL::rootPath(kWriteLog);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && st.st_size >= kSpiWriteLogMax) {
    std::rename(path.c_str(), (path + ".1").c_str());
  }
  FILE* log = std::fopen(path.c_str(), "a");
  if (log == nullptr) return;
  std::fprintf(log, "SPIWRITE\t%x,%x\n", static_cast<unsigned>(reg), static_cast<unsigned>(data));
  std::fclose(log);
}

}  // namespace

void cn_bbp_rfif_spi_init() {
  csrWrite(kCsrRfifSpiCmdAttr0, 4);
  // Register 0x37 in the read layout of cn_bbp_rf_spi_read (reg << 8), loaded before the enable
  // write below so that its answer can be printed after the wait.
  csrWrite(kCsrRfifSpiCmds0, 0x3700);
  (void)csrRead(kCsrRfifSpiConf1);
  csrWrite(kCsrRfifSpiConf1, 0);
  csrWrite(kCsrRfifSpi0Ll, 1000);
  (void)csrRead(kCsrRfifSpiConf0);
  csrWrite(kCsrRfifSpiConf0, 1);
  busyWait(kRfifEnableWait);
  std::printf("The RF-IC Device Id=%d \n", static_cast<int>(csrRead(kCsrRfifSpiRxData)));
  std::fflush(stdout);
}

void cn_bbp_rf_spi_init() {
  csrWrite(kCsrRfSpiConfig, 0x3C57);
  busyWait(kRfSpiConfigWait);
}

int cn_bbp_rf_spi_read(int reg) {
  if (onRfifPath()) {
    csrWrite(kCsrRfifSpiCmdAttr0, 4);
    csrWrite(kCsrRfifSpiCmds0, static_cast<std::uint64_t>(reg) << 8);
    busyWait(kRfifTransferWait);
    return static_cast<int>(csrRead(kCsrRfifSpiRxData) & 0xFF);
  }
  // Stale bytes first, so the answer is the byte of this read.
  for (int i = 0; i < kRfSpiPollLimit && (csrRead(kCsrRfSpiStatus) & 0xF0) != 0; ++i) (void)csrRead(kCsrRfSpiData);
  // Register 0x37 gives 0x370000 here, against 0x3700 on the RF interface path.
  csrWrite(kCsrRfSpiCommand, static_cast<std::uint64_t>(reg) << 16);
  // Bits 4 to 7 must equal exactly 1, which is why the loop above first reads until they are 0.
  if (!pollStatus([](std::uint64_t s) { return ((s >> 4) & 0xF) == 1; })) return -1;
  return static_cast<int>(csrRead(kCsrRfSpiData) & 0xFF);
}

int cn_bbp_rf_spi_write(int reg, int data) {
  if (onRfifPath()) {
    csrWrite(kCsrRfifSpiCmdAttr0, 5);
    // Bit 23 marks a write: register 0x02 with data 0x5E gives 0x80025E.
    csrWrite(kCsrRfifSpiCmds0, (static_cast<std::uint64_t>(reg) << 8) | 0x800000u | static_cast<std::uint64_t>(data & 0xFF));
    busyWait(kRfifTransferWait);
    return 0;
  }
  if (!pollStatus([](std::uint64_t s) { return (s & 0xF) == 0; })) return -1;
  // The same word as on the other path, shifted up by 8 bits: register 0x02 with data 0x5E gives
  // 0x80025E00.
  csrWrite(kCsrRfSpiCommand,
           (static_cast<std::uint64_t>(reg) << 16) + 0x80000000ull + (static_cast<std::uint64_t>(data & 0xFF) << 8));
  // The values are discarded; the hundred reads only pass time after the command.
  for (int i = 0; i < 100; ++i) (void)csrRead(kCsrRfifDelay);
  return 0;
}

std::uint8_t Ad9361ReadReg(int /*chip*/, int reg) {
  int value;
  {
    std::lock_guard<std::mutex> lock(reg_mutex);
    value = cn_bbp_rf_spi_read(reg);
  }
  if (value < 0) {
    Print_RF_LOG(kLogError, "[Ad9361ReadReg] SPI read of reg 0x%x timed out\n", static_cast<unsigned>(reg));
    // 0 is also a valid register value, so a caller can tell a time-out apart only through
    // spiFaults().
    return 0;
  }
  return static_cast<std::uint8_t>(value);
}

void Ad9361WriteReg(int /*chip*/, int reg, int data) {
  int result;
  {
    std::lock_guard<std::mutex> lock(reg_mutex);
    result = cn_bbp_rf_spi_write(reg, data);
  }
  if (result < 0) {
    Print_RF_LOG(kLogError, "[Ad9361WriteReg] SPI write of reg 0x%x timed out\n", static_cast<unsigned>(reg));
    return;
  }
  appendWriteLog(reg, data & 0xFF);
}

unsigned spiFaults() { return gFaults.load(); }

}  // namespace radio
