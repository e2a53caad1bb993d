// The driver's operations against the device models, in-process.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <functional>
#include <limits>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/rootpath/RootPath.h"
#include "radio/Ad9361Spi.h"
#include "radio/BoardInfo.h"
#include "radio/CalFile.h"
#include "radio/CalLookup.h"
#include "radio/FastLock.h"
#include "radio/I2cDevices.h"
#include "radio/ModelDb.h"
#include "radio/RecordStore.h"
#include "radio/RfConfigFile.h"
#include "radio/RfLog.h"
#include "radio/RfMsgCenter.h"
#include "radio/RfOps.h"
#include "radio/RfService.h"
#include "radio/RfFrequency.h"
#include "radio/RxGainGen.h"
#include "radio/TddEvents.h"
#include "radio/TempComp.h"
#include "radio/TxPower.h"
#include "radio/tests/RadioFixture.h"
#include "radio/tests/SocketClient.h"

namespace {

using radiotest::RadioFixture;

// ---- Register access ---------------------------------------------------------------

class SpiTest : public RadioFixture {
 protected:
  // Readings of 100 dB on Rx1 and 100.5 dB on Rx2 at gain index 35 on both: "RSSI:-100.00,-100.50"
  // with no offsets.
  void pinRssiReadings() {
    chip_.setReg(0x109, 35);
    chip_.setReg(0x10C, 35);
    chip_.pinReg(0x1A7, 200);
    chip_.pinReg(0x1A9, 201);
    chip_.pinReg(0x1AB, 0);
  }
};

TEST_F(SpiTest, RfInterfacePathPutsAttributeAndCommandWord) {
  chip_.write(radio::kCsrRfifMode, 1);
  radio::Ad9361WriteReg(0, 0x109, 0x12);
  EXPECT_EQ(chip_.csr(radio::kCsrRfifSpiCmdAttr0), 0x5u);
  EXPECT_EQ(chip_.csr(radio::kCsrRfifSpiCmds0), 0x810912u);
  EXPECT_EQ(chip_.reg(0x109), 0x12);
}

TEST_F(SpiTest, RfSpiControllerPathPutsItsCommandWord) {
  chip_.write(radio::kCsrRfifMode, 0);
  radio::Ad9361WriteReg(0, 0x109, 0x12);
  EXPECT_EQ(chip_.csr(radio::kCsrRfSpiCommand), 0x81091200u);
  EXPECT_EQ(chip_.reg(0x109), 0x12);
}

// Bit 0 of the RF interface's mode word alone selects the path of a register access; the
// word's other bits (its other fields) do not.
TEST_F(SpiTest, TheModeWordsBitZeroAloneSelectsThePath) {
  const std::uint64_t modes[] = {0x0, 0x1, 0x2, 0x3, 0xFFFFFFFE, 0xFFFFFFFF, 0x10, 0x11};
  std::uint8_t value = 0x20;
  for (std::uint64_t mode : modes) {
    chip_.write(radio::kCsrRfifMode, mode);
    ++value;
    radio::Ad9361WriteReg(0, 0x109, value);
    const bool rfif = (mode & 1) != 0;
    const std::uint64_t rfifWord = 0x810900u | value, rfSpiWord = 0x81090000u | (std::uint64_t{value} << 8);
    EXPECT_EQ(chip_.csr(radio::kCsrRfifSpiCmds0) == rfifWord, rfif) << std::hex << mode;
    EXPECT_EQ(chip_.csr(radio::kCsrRfSpiCommand) == rfSpiWord, !rfif) << std::hex << mode;
    EXPECT_EQ(chip_.reg(0x109), value) << std::hex << mode;
  }
}

// The start of each SPI path leaves the controller's configuration: the RF interface's SPI
// enabled with its link length, or the RF SPI controller's configuration word.
TEST_F(SpiTest, EachPathsStartLeavesItsConfiguration) {
  chip_.write(radio::kCsrRfifSpiConf1, 0xFF);
  radio::cn_bbp_rfif_spi_init();
  EXPECT_EQ(chip_.csr(radio::kCsrRfifSpiConf0), 1u);
  EXPECT_EQ(chip_.csr(radio::kCsrRfifSpiConf1), 0u);
  EXPECT_EQ(chip_.csr(radio::kCsrRfifSpi0Ll), 1000u);
  radio::cn_bbp_rf_spi_init();
  EXPECT_EQ(chip_.csr(radio::kCsrRfSpiConfig), 0x3C57u);
}

// Each path's start waits for its controller once configured: 1600 loops for the RF SPI
// controller, 800000 for the RF interface, which then names the chip's device id. On the RF
// interface each read and each write waits 400000 loops for its transfer; the RF SPI
// controller's transfers poll its status instead.
std::vector<std::uint64_t>& busyWaits() {
  static std::vector<std::uint64_t> waits;
  return waits;
}
TEST_F(SpiTest, EachPathsStartWaitsForItsController) {
  static const radio::RfTiming recording{[](std::uint64_t loops) { busyWaits().push_back(loops); },
                                         [](std::uint64_t) {}};
  radio::installTiming(&recording);
  busyWaits().clear();
  radio::cn_bbp_rf_spi_init();
  EXPECT_EQ(busyWaits(), std::vector<std::uint64_t>{1600});
  busyWaits().clear();
  testing::internal::CaptureStdout();
  radio::cn_bbp_rfif_spi_init();
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(busyWaits(), std::vector<std::uint64_t>{800000});
  EXPECT_EQ(said.compare(0, 20, "The RF-IC Device Id="), 0) << said;
  EXPECT_EQ(said.substr(said.size() - 2), " \n") << said;
  for (int mode : {1, 0}) {
    chip_.write(radio::kCsrRfifMode, static_cast<std::uint64_t>(mode));
    busyWaits().clear();
    (void)radio::Ad9361ReadReg(0, 0x037);
    radio::Ad9361WriteReg(0, 0x109, 0x12);
    EXPECT_EQ(busyWaits(), mode == 1 ? (std::vector<std::uint64_t>{400000, 400000}) : std::vector<std::uint64_t>{})
        << "mode " << mode;
  }
  radio::installTiming(&radio::noWaitTiming());
}

// A tuning says whether the synthesizer locked: bit 1 of its lock register (0x247 receive,
// 0x287 transmit), whatever bit 0 holds.
TEST_F(SpiTest, TuningSaysWhetherTheVcoLocked) {
  const struct {
    int direction, reg;
    std::uint8_t value;
    const char* line;
  } rows[] = {
      {radio::kDirReceive, 0x247, 0x02, "Rx VCO Locked\n"},   {radio::kDirReceive, 0x247, 0x03, "Rx VCO Locked\n"},
      {radio::kDirReceive, 0x247, 0x01, "Rx VCO unlocked\n"}, {radio::kDirReceive, 0x247, 0x00, "Rx VCO unlocked\n"},
      {radio::kDirTransmit, 0x287, 0x02, "Tx VCO Locked\n"},  {radio::kDirTransmit, 0x287, 0x01, "Tx VCO unlocked\n"},
  };
  for (const auto& r : rows) {
    chip_.pinReg(r.reg, r.value);
    testing::internal::CaptureStdout();
    radio::TVK_SET_Frequency_v2(0, 2350000, r.direction, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.line) << r.reg << " = " << int(r.value);
  }
}

TEST_F(SpiTest, ReadsTheByteOfThisReadOnBothPaths) {
  chip_.setReg(0x037, 0x0A);
  chip_.setReg(0x005, 0x33);
  for (int mode : {0, 1}) {
    chip_.write(radio::kCsrRfifMode, static_cast<std::uint64_t>(mode));
    // A stale byte waits in the receive FIFO: the read must not answer it.
    chip_.write(radio::kCsrRfSpiCommand, 0x005u << 16);
    EXPECT_EQ(radio::Ad9361ReadReg(0, 0x037), 0x0A) << "mode " << mode;
  }
}

// Each write logs the register and the byte it carries (a value above a byte by its low byte).
TEST_F(SpiTest, EachWriteAddsOneLowerCaseLogLine) {
  radio::Ad9361WriteReg(0, 0x109, 0x12);
  radio::Ad9361WriteReg(0, 0x0A, 0xFF);
  radio::Ad9361WriteReg(0, 0x0B, 0x1A5);
  EXPECT_EQ(root_.readFile("/var/log/SDK_ADI_Writing_log.txt"), "SPIWRITE\t109,12\nSPIWRITE\ta,ff\nSPIWRITE\tb,a5\n");
  EXPECT_EQ(radio::Ad9361ReadReg(0, 0x0B), 0xA5);
}

TEST_F(SpiTest, StuckFifoTimesOutWithAnErrorInsteadOfHanging) {
  chip_.write(radio::kCsrRfifMode, 0);
  chip_.setStuckFifo(true);
  unsigned before = radio::spiFaults();
  EXPECT_EQ(radio::cn_bbp_rf_spi_read(0x037), -1);
  EXPECT_EQ(radio::cn_bbp_rf_spi_write(0x109, 1), -1);
  EXPECT_EQ(radio::spiFaults(), before + 2);
  EXPECT_EQ(root_.readFile("/var/log/SDK_ADI_Writing_log.txt"), "");
}

// A transfer the controller never finishes is an error line in the operation log: the read
// answers 0, the write adds no line to the write log.
TEST_F(SpiTest, ATimedOutTransferSaysSoInTheOperationLog) {
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  chip_.write(radio::kCsrRfifMode, 0);
  chip_.setReg(0x037, 0x0A);
  chip_.setStuckFifo(true);
  EXPECT_EQ(radio::Ad9361ReadReg(0, 0x037), 0);
  radio::Ad9361WriteReg(0, 0x109, 0x12);
  EXPECT_EQ(root_.readFile("/var/log/RF_LOG.txt"),
            "[##########Record RF operation log###########]\n[ERROR][Ad9361ReadReg] SPI read of reg 0x37 timed out\n"
            "[ERROR][Ad9361WriteReg] SPI write of reg 0x109 timed out\n");
  EXPECT_EQ(root_.readFile("/var/log/SDK_ADI_Writing_log.txt"), "");
  chip_.setStuckFifo(false);
  root_.remove("/var/log/RF_LOG.txt");
  EXPECT_EQ(radio::Ad9361ReadReg(0, 0x037), 0x0A);
  radio::Ad9361WriteReg(0, 0x109, 0x12);
  EXPECT_FALSE(root_.exists("/var/log/RF_LOG.txt"));
}

// The write log is kept below 1 MiB: a log of 1 MiB less a byte takes one more line, one of
// 1 MiB or more is moved aside to ".1" and a new one begun.
TEST_F(SpiTest, WriteLogMovesAsideAtOneMebibyte) {
  const std::string log = "/var/log/SDK_ADI_Writing_log.txt";
  root_.writeFile(log, std::string((1 << 20) - 1, 'x'));
  radio::Ad9361WriteReg(0, 0x0A, 0x01);
  EXPECT_EQ(root_.readFile(log).size(), static_cast<std::size_t>((1 << 20) - 1 + 13));
  EXPECT_FALSE(root_.exists(log + ".1"));
  root_.writeFile(log, std::string(1 << 20, 'y'));
  radio::Ad9361WriteReg(0, 0x0A, 0x02);
  EXPECT_EQ(root_.readFile(log), "SPIWRITE\ta,2\n");
  EXPECT_EQ(root_.readFile(log + ".1"), std::string(1 << 20, 'y'));
}

// ---- EARFCN, band check, tuning -----------------------------------------------------

// TS 36.101 Table 5.7.3-1, typed here independently: band, F_DL_low (MHz), N_Offs-DL,
// N_DL range; F_UL_low (MHz), N_Offs-UL (FDD only).
struct Ts36101Row {
  int band;
  double fDlLow;
  int nOffsDl, nDlLow, nDlHigh;
  double fUlLow;
  int nOffsUl;
};
const Ts36101Row kTs36101[] = {
    {1, 2110, 0, 0, 599, 1920, 18000},           {2, 1930, 600, 600, 1199, 1850, 18600},
    {3, 1805, 1200, 1200, 1949, 1710, 19200},    {4, 2110, 1950, 1950, 2399, 1710, 19950},
    {5, 869, 2400, 2400, 2649, 824, 20400},      {7, 2620, 2750, 2750, 3449, 2500, 20750},
    {8, 925, 3450, 3450, 3799, 880, 21450},      {9, 1844.9, 3800, 3800, 4149, 1749.9, 21800},
    {11, 1475.9, 4750, 4750, 4949, 1427.9, 22750}, {12, 729, 5010, 5010, 5179, 699, 23010},
    {13, 746, 5180, 5180, 5279, 777, 23180},     {17, 734, 5730, 5730, 5849, 704, 23730},
    {20, 791, 6150, 6150, 6449, 832, 24150},     {24, 1525, 7700, 7700, 8039, 1626.5, 25700},
    {25, 1930, 8040, 8040, 8689, 1850, 26040},   {33, 1900, 36000, 36000, 36199, 1900, 36000},
    {6, 875, 2650, 2650, 2749, 830, 20650},      {10, 2110, 4150, 4150, 4749, 1710, 22150},
    {14, 758, 5280, 5280, 5379, 788, 23280},     {18, 860, 5850, 5850, 5999, 815, 23850},
    {19, 875, 6000, 6000, 6149, 830, 24000},     {21, 1495.9, 6450, 6450, 6599, 1447.9, 24450},
    {22, 3510, 6600, 6600, 7399, 3410, 24600},   {23, 2180, 7500, 7500, 7699, 2000, 25500},
    {34, 2010, 36200, 36200, 36349, 2010, 36200}, {35, 1850, 36350, 36350, 36949, 1850, 36350},
    {36, 1930, 36950, 36950, 37549, 1930, 36950}, {37, 1910, 37550, 37550, 37749, 1910, 37550},
    {39, 1880, 38250, 38250, 38649, 1880, 38250}, {44, 703, 45590, 45590, 46589, 703, 45590},
    {38, 2570, 37750, 37750, 38249, 2570, 37750}, {40, 2300, 38650, 38650, 39649, 2300, 38650},
    {41, 2496, 39650, 39650, 41589, 2496, 39650}, {42, 3400, 41590, 41590, 43589, 3400, 41590},
    {43, 3600, 43590, 43590, 45589, 3600, 43590}, {48, 3550, 55240, 55240, 56739, 3550, 55240},
};

TEST_F(SpiTest, EarfcnConversionFollowsTs36101) {
  for (const auto& row : kTs36101) {
    for (int n : {row.nDlLow, row.nDlLow + 1, (row.nDlLow + row.nDlHigh) / 2, row.nDlHigh - 1, row.nDlHigh}) {
      int expected = static_cast<int>(std::lround((row.fDlLow + 0.1 * (n - row.nOffsDl)) * 1000));
      EXPECT_EQ(radio::EARFCN_to_Freq(row.band, n, radio::kDirDownlink), expected) << "band " << row.band << " " << n;
      int ul = row.nOffsUl + (n - row.nOffsDl);
      int expectedUl = static_cast<int>(std::lround((row.fUlLow + 0.1 * (ul - row.nOffsUl)) * 1000));
      EXPECT_EQ(radio::EARFCN_to_Freq(row.band, ul, 1), expectedUl) << "band " << row.band << " ul " << ul;
    }
  }
}

TEST_F(SpiTest, BandCheckKeepsTheCarrierInsideTheBand) {
  // Every channel of the standard's range whose carrier fits passes; one step beyond fails.
  for (const auto& row : kTs36101) {
    for (int bw : {5, 10, 20}) {
      int halfSteps = bw * 5;  // half the channel in 100 kHz steps
      if (row.nDlHigh - row.nDlLow + 1 < 2 * halfSteps) continue;
      int lowest = row.nDlLow + halfSteps, highest = row.nDlHigh + 1 - halfSteps;
      auto check = [&](int n) {
        return radio::Check_Frequency_Correction(0, radio::EARFCN_to_Freq(row.band, n, 0), radio::kDirTransmit, row.band, bw, 0);
      };
      EXPECT_EQ(check(lowest), 1) << row.band << "/" << bw;
      EXPECT_EQ(check(highest), 1) << row.band << "/" << bw;
      EXPECT_EQ(check(lowest - 1), 0) << row.band << "/" << bw;
      EXPECT_EQ(check(highest + 1), 0) << row.band << "/" << bw;
    }
  }
}

TEST_F(SpiTest, WorkedEarfcnExamples) {
  struct Case {
    int band, earfcn, direction, kHz;
  } cases[] = {{3, 1575, 0, 1842500}, {3, 19575, 1, 1747500}, {40, 39150, 0, 2350000}, {40, 39150, 1, 2350000},
               {40, 38650, 0, 2300000}, {8, 3450, 0, 925000}, {17, 5730, 0, 734000},
               {40, radio::kEarfcnMax, 0, 2300000 + (radio::kEarfcnMax - 38650) * 100}};
  for (const auto& c : cases) EXPECT_EQ(radio::EARFCN_to_Freq(c.band, c.earfcn, c.direction), c.kHz) << c.band << "/" << c.earfcn;
  EXPECT_EQ(radio::Check_Frequency_Correction(0, 2350000, 1, 40, 20, 0), 1);
  EXPECT_EQ(radio::Check_Frequency_Correction(0, 2300000, 1, 40, 20, 0), 0);
  EXPECT_EQ(radio::Check_Frequency_Correction(0, 2112500, 1, 1, 5, 0), 1);
  EXPECT_EQ(radio::Check_Frequency_Correction(0, 2167500, 1, 1, 5, 0), 1);
  EXPECT_EQ(radio::Check_Frequency_Correction(0, 2112499, 1, 1, 5, 0), 0);
  EXPECT_EQ(radio::Check_Frequency_Correction(0, radio::EARFCN_to_Freq(3, 1000, 0), 1, 3, 10, 0), 0);
}

TEST_F(SpiTest, EarfcnsOutsideTheChannelRangeAreNoFrequency) {
  for (int band : {3, 40}) {
    for (int direction : {0, 1}) {
      for (int earfcn : {INT_MIN, INT_MIN + 1, -1, radio::kEarfcnMax + 1, INT_MAX - 17999, INT_MAX}) {
        int f = radio::EARFCN_to_Freq(band, earfcn, direction);
        EXPECT_EQ(f, 0) << band << "/" << earfcn << "/" << direction;
        EXPECT_EQ(radio::Check_Frequency_Correction(0, f, 1 - direction, band, 5, 0), 0) << band << "/" << earfcn;
      }
    }
  }
}

// A band without table never passes; its refusal names the TDD mode from band 30 on.
TEST_F(SpiTest, BandsWithoutTableNeverPass) {
  for (int band : {-1, 0, 15, 16, 26, 29, 30, 32, 45, 46, 47, 49, 1000}) {
    const std::string mode = band >= 30 ? "[TDD_mode]" : "[FDD_mode]";
    for (int earfcn : {0, 1200, 39150}) {
      int f = radio::EARFCN_to_Freq(band, earfcn, 0);
      testing::internal::CaptureStdout();
      EXPECT_EQ(radio::Check_Frequency_Correction(0, f, 1, band, 5, 0), 0) << band;
      EXPECT_EQ(radio::Check_Frequency_Correction(0, f, 0, band, 5, 0), 0) << band;
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Tvk_RF_Common.c]" + mode + " Tx Frequency out of bound\n" +
                                                            "[Tvk_RF_Common.c]" + mode + " Rx Frequency out of bound\n")
          << band;
    }
  }
}

// The AD9361 RF PLL, modelled on the test side: VCO = f x 2^(d+1) within 6..12 GHz,
// N = VCO / 61.44 MHz, F = fraction x 8388593.
void pllModel(long fKhz, long& N, long& F, int& d) {
  for (d = 0; d <= 6; ++d) {
    long vco = fKhz << (d + 1);
    if (vco >= 6000000 && vco < 12000000) break;
  }
  long vco = fKhz << (d + 1);
  N = vco / 61440;
  F = static_cast<long>(std::floor((static_cast<double>(vco % 61440) / 61440.0) * 8388593.0));
}

TEST_F(SpiTest, TuningWordsMatchThePllModel) {
  for (long f : {2350000L, 800000L, 1842500L, 734000L, 3550000L - 10000L, 2000000L, 925000L}) {
    long N, F;
    int d;
    pllModel(f, N, F, d);
    int divider;
    std::uint32_t n, frac;
    radio::synthWords(static_cast<int>(f), divider, n, frac);
    EXPECT_EQ(divider, d) << f;
    EXPECT_EQ(static_cast<long>(n), N) << f;
    EXPECT_EQ(static_cast<long>(frac), F) << f;
  }
}

// The VCO divider at each end of its ranges (the VCO at 6 GHz takes the lower divider).
TEST_F(SpiTest, VcoDividerAtEveryRangeBoundary) {
  struct Row {
    std::uint32_t kHz;
    int divider;
  } const rows[] = {{0, 0},          {93749, 6},   {93750, 5},   {187499, 5},   {187500, 4},  {374999, 4},
                    {375000, 3},     {749999, 3},  {750000, 2},  {1499999, 2},  {1500000, 1}, {2999999, 1},
                    {3000000, 0},    {6000000, 0}};
  for (const Row& r : rows) EXPECT_EQ(radio::TVK_Select_VCO_Divider(r.kHz), r.divider) << r.kHz << " kHz";
}

TEST_F(SpiTest, TuningWritesTheReceiveSynthesizerRegisters) {
  chip_.setReg(0x005, 0x2F);
  chip_.clearTrace();
  radio::TVK_SET_Frequency_v2(0, 2350000, radio::kDirReceive, 0);
  auto trace = chip_.trace();
  std::vector<std::string> writes;
  for (const auto& line : trace)
    if (line[0] == 'W') writes.push_back(line);
  std::vector<std::string> expected = {"W 0x25a 0x00", "W 0x233 0x46", "W 0x234 0x55", "W 0x235 0x7f",
                                       "W 0x232 0x00", "W 0x231 0x98", "W 0x005 0x21"};
  EXPECT_EQ(writes, expected);
  radio::TVK_SET_Frequency_v2(0, 800000, radio::kDirTransmit, 0);
  EXPECT_EQ(chip_.reg(0x271), 104);
  EXPECT_EQ(chip_.reg(0x005), 0x21);  // transmit divider 2 in the high nibble
}

// The synthesizer words read back from the registers a tuning writes (integer word in 0x231/
// 0x232 or 0x271/0x272, 23-bit fraction in three bytes from 0x233 or 0x273, the VCO divider
// in its nibble of 0x005) against the PLL model, at the carriers at the ends of the bands and
// the divider ranges in both directions: every bit of the fraction and of the integer word
// is used by one carrier or another.
TEST_F(SpiTest, EveryTuningWordReadsBackAsThePllModelAtTheBandEdges) {
  struct Synth {
    int direction, intLow, frac0, dividerShift;
  } const synths[] = {{radio::kDirReceive, 0x231, 0x233, 0}, {radio::kDirTransmit, 0x271, 0x273, 4}};
  const long carriers[] = {699000L,  746000L,  787999L,  869000L,  960000L,  1427900L, 1499999L, 1500000L,
                           1710000L, 1879900L, 2110000L, 2169900L, 2496000L, 2690000L, 2999999L, 3000000L,
                           3400000L, 3599900L, 3800000L};
  for (const Synth& s : synths) {
    for (long f : carriers) {
      long N, F;
      int d;
      pllModel(f, N, F, d);
      chip_.setReg(0x005, s.dividerShift == 0 ? 0x50 : 0x05);  // the other direction's divider is kept
      radio::TVK_SET_Frequency_v2(0, static_cast<int>(f), s.direction, 0);
      const std::string what = std::to_string(f) + " kHz, " + (s.direction == radio::kDirReceive ? "receive" : "transmit");
      EXPECT_EQ(chip_.reg(s.intLow) | (chip_.reg(s.intLow + 1) << 8), N) << what;
      EXPECT_EQ(chip_.reg(s.frac0) | (chip_.reg(s.frac0 + 1) << 8) | (chip_.reg(s.frac0 + 2) << 16), F) << what;
      EXPECT_EQ((chip_.reg(0x005) >> s.dividerShift) & 0x0F, d) << what;
      EXPECT_EQ((chip_.reg(0x005) >> (4 - s.dividerShift)) & 0x0F, 5) << what << ": the other divider";
    }
  }
}

// The RSSI line without compensation: the mean of 20 readings at 0.25 dB a step (symbol x 2
// plus its LSB bit: bit 0 for Rx1, bit 1 for Rx2), and -INF for a receiver whose gain
// register reads 0 while the other's does not. The RSSI configuration gets its bit 5 back.
TEST_F(SpiTest, RssiLineForEveryReceiverState) {
  struct Case {
    int gain1, gain2, symbol1, symbol2, lsb;
    const char* line;
  } cases[] = {
      {35, 35, 200, 201, 0, "RSSI:-100.00,-100.50\n"},
      {35, 35, 200, 201, 1, "RSSI:-100.25,-100.50\n"},
      {35, 35, 200, 201, 2, "RSSI:-100.00,-100.75\n"},
      {0, 38, 200, 201, 0, "RSSI:-INF,-100.50\n"},
      {38, 0, 200, 201, 0, "RSSI:-100.00,-INF\n"},
      {0, 0, 120, 90, 3, "RSSI:-60.25,-45.25\n"},
  };
  for (const auto& c : cases) {
    chip_.setReg(0x109, static_cast<std::uint8_t>(c.gain1));
    chip_.setReg(0x10C, static_cast<std::uint8_t>(c.gain2));
    chip_.pinReg(0x1A7, static_cast<std::uint8_t>(c.symbol1));
    chip_.pinReg(0x1A9, static_cast<std::uint8_t>(c.symbol2));
    chip_.pinReg(0x1AB, static_cast<std::uint8_t>(c.lsb));
    chip_.setReg(0x158, 0x2A);
    testing::internal::CaptureStdout();
    EXPECT_EQ(radio::TVK_GET_RSSI_v2(0, 0), c.line);
    // The console shows each receiver's reading, "None" for one without gain.
    const std::string line = c.line;
    const std::string rx1 = line.substr(5, line.find(',') - 5), rx2 = line.substr(line.find(',') + 1, line.size() - line.find(',') - 2);
    auto shown = [](const std::string& v) { return v == "-INF" ? std::string("None") : v + " dBm"; };
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Rx1_off:0.000000 Rx2_off:0.000000\nRx1 RSSI : " + shown(rx1) + "\nRx2 RSSI : " + shown(rx2) + "\n");
    EXPECT_EQ(root_.readFile("/tmp/rssi.txt"), c.line);
    EXPECT_EQ(chip_.reg(0x150), 7);
    EXPECT_EQ(chip_.reg(0x158), 0x0A);
    // The measurement ends reading the words at 0x1AD and 0x1AE, then turns the measurement off.
    const auto trace = chip_.trace();
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[trace.size() - 3].substr(0, 7), "R 0x1ad");
    EXPECT_EQ(trace[trace.size() - 2].substr(0, 7), "R 0x1ae");
    EXPECT_EQ(trace.back(), "W 0x158 0x0a");
  }
}

// The path switch: GPO word to 0x027 first, then the input select to 0x004 (the sniffer's for
// mode 4), low bytes only; modes outside 0..5 write nothing.
TEST_F(SpiTest, PathSwitchWritesTheBoardWordsOfEachMode) {
  radio::rf_infomation = radio::rf_config{};
  radio::rf_infomation.rf_gpio = {0x1b0, 0xa0, 0x31, 0x20, 0x40, 0x60, 0xd0};
  radio::rf_infomation.rx_input_select = 0x130;
  radio::rf_infomation.snf_input_select = 0x03;
  struct Case {
    int mode;
    std::vector<std::string> writes;
    const char* said;
  } cases[] = {
      {0, {"W 0x027 0x20", "W 0x004 0x30"}, "Tx1 PA and Tx2 PA both off.\n"},
      {1, {"W 0x027 0xa0", "W 0x004 0x30"}, "Tx1 PA on and Tx2 PA off.\n"},
      {2, {"W 0x027 0x31", "W 0x004 0x30"}, "Tx1 PA off and Tx2 PA on.\n"},
      {3, {"W 0x027 0xb0", "W 0x004 0x30"}, "Tx1 PA and Tx2 PA both on.\n"},
      {4, {"W 0x027 0x60", "W 0x004 0x03"}, "Switch to Sniffer Path.\n"},
      {5, {"W 0x027 0x40", "W 0x004 0x30"}, "Switch to Rx Path.\n"},
      {6, {}, "Command error\n"},
      {-1, {}, "Command error\n"},
  };
  for (const auto& c : cases) {
    chip_.clearTrace();
    testing::internal::CaptureStdout();
    radio::TVK_PA_switch_v2(0, c.mode);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said) << "mode " << c.mode;
    std::vector<std::string> writes;
    for (const auto& line : chip_.trace())
      if (line[0] == 'W') writes.push_back(line);
    EXPECT_EQ(writes, c.writes) << "mode " << c.mode;
  }
}

// How many of the first 1024 descriptors the process has open.
int openDescriptors() {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
  return n;
}

// What a forked child running `body` writes to `fd` (standard output or error, made a pipe
// here), read to its end, and the child's wait status. The child ends with _exit(0) unless
// `body` ends it, so stdio drops whatever it still holds: only what was written out counts.
struct ChildOutput {
  std::string text;
  int status = -1;
};
ChildOutput outputOfChild(int fd, const std::function<void()>& body) {
  ChildOutput got;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {"<no pipe>", -1};  // no other fork holds the writing end
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    if (dup2(out[1], fd) < 0) _exit(3);
    close(out[1]);
    body();
    _exit(0);
  }
  close(out[1]);
  char chunk[4096];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) got.text.append(chunk, static_cast<std::size_t>(n));
  close(out[0]);
  if (child > 0) waitpid(child, &got.status, 0);
  return got;
}

// A refused mode's "Command error" reaches a piped stdout at once, not when the buffer
// happens to fill: the child ends with _exit, which drops whatever stdio still holds.
TEST_F(SpiTest, RefusedPathSwitchModeIsWrittenOutAtOnce) {
  const ChildOutput got = outputOfChild(STDOUT_FILENO, [] {
    static char buffer[BUFSIZ];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);  // as when stdout is a pipe from the start
    radio::TVK_PA_switch_v2(0, -1);
  });
  const int status = got.status;
  const std::string& text = got.text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(text.find("Command error\n"), std::string::npos) << text;
}

// What `run` writes to a piped, fully buffered standard output before it ends with _exit, which
// drops whatever stdio still holds: only the lines written out at once.
std::string writtenAtOnce(const std::function<void()>& run) {
  return outputOfChild(STDOUT_FILENO, [&run] {
           static char buffer[BUFSIZ];
           std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
           run();
         })
      .text;
}

// The band check's refusal lines and the tuning's lock line reach a piped standard output at
// once, each function on its own (a child ending with _exit drops what stdio still holds).
TEST_F(SpiTest, BandCheckAndLockLinesAreWrittenOutAtOnce) {
  EXPECT_EQ(writtenAtOnce([] {
              (void)radio::Check_Frequency_Correction(0, 2300000, radio::kDirTransmit, 40, 20, 0);
              (void)radio::Check_Frequency_Correction(0, 2300000, radio::kDirReceive, 40, 20, 0);
              (void)radio::Check_Frequency_Correction(0, 1805000, radio::kDirTransmit, 3, 10, 0);
              (void)radio::Check_Frequency_Correction(0, 1710000, radio::kDirReceive, 3, 10, 0);
            }),
            "[Tvk_RF_Common.c][TDD_mode] Tx Frequency out of bound\n[Tvk_RF_Common.c][TDD_mode] Rx Frequency out of bound\n"
            "[Tvk_RF_Common.c][FDD_mode] Tx Frequency out of bound\n[Tvk_RF_Common.c][FDD_mode] Rx Frequency out of bound\n");
  chip_.pinReg(0x247, 0x02);
  EXPECT_EQ(writtenAtOnce([] { (void)radio::TVK_SET_Frequency_v2(0, 2350000, radio::kDirReceive, 0); }), "Rx VCO Locked\n");
}

// Every other console line a function ends with reaches a piped standard output at once too:
// the accepted path switch, the RSSI readings, the RF interface's device id, the DAC value,
// a console-level operation log line, the board configuration's closing rule and an
// initialisation refused for want of calibration data.
TEST_F(SpiTest, EveryConsoleLineIsWrittenOutAtOnce) {
  radio::rf_infomation = radio::rf_config{};
  EXPECT_EQ(writtenAtOnce([] { radio::TVK_PA_switch_v2(0, 4); }), "Switch to Sniffer Path.\n");
  pinRssiReadings();
  EXPECT_EQ(writtenAtOnce([] { (void)radio::TVK_GET_RSSI_v2(0, 0); }),
            "Rx1_off:0.000000 Rx2_off:0.000000\nRx1 RSSI : -100.00 dBm\nRx2 RSSI : -100.50 dBm\n");
  const std::string id = writtenAtOnce([] { radio::cn_bbp_rfif_spi_init(); });
  EXPECT_EQ(id.compare(0, 20, "The RF-IC Device Id="), 0) << id;
  EXPECT_EQ(writtenAtOnce([] { (void)radio::dac_control(2, 35000); }), "DAC8571, value = 35000 (0x88b8)\n");
  EXPECT_EQ(writtenAtOnce([] { radio::Print_RF_LOG(nullptr, "console line %d\n", 7); }), "console line 7\n");
  const std::string shown = writtenAtOnce([] { radio::show_rf_configuration(radio::rf_config{}); });
  const std::string rule(64, '=');
  ASSERT_GE(shown.size(), rule.size() + 1) << shown;
  EXPECT_EQ(shown.substr(shown.size() - rule.size() - 1), rule + "\n") << shown;
  EXPECT_NE(shown.find("rf_cfg.snf_input_select = 0x0\n" + rule + "\n"), std::string::npos) << shown;
  // An initialisation refused for want of calibration data says so at once.
  root_.writeFile("/tmpfs/TVX_RF_CONFIG.txt",
                  "band=3\nbandwidth=10\nduplexmode=FDD\ndlearfcn=1575\nulearfcn=19575\nsyncby=internal\nepaidx=2\n"
                  "rspower=-10\nrxgain=30\ntxoffsetshift=0\nrxoffsetshift=0\n");
  const std::string refused = writtenAtOnce([] {
    radio::rf_params params;
    std::string reply;
    radio::RfSocketRequest init;
    init.command = rfmsg::kRfInit;
    init.path = rfmsg::kRfConfigPath;
    init.pathTerminated = true;
    radio::doRFsocketCmd(init, params, reply);
  });
  EXPECT_NE(refused.find("No RF calibration file , Init Failed\n"), std::string::npos) << refused;
}

// ---- TDD switching events -----------------------------------------------------------

class TddTest : public RadioFixture {
 protected:
  void SetUp() override {
    RadioFixture::SetUp();
    root_.writeRecordingScript("/usr/bin/oct-linux-memory");
  }
  std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::string text = root_.readFile("/usr/bin/oct-linux-memory.calls");
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
};

TEST_F(TddTest, DwptsFollowsTs36211Table421) {
  // TS 36.211 Table 4.2-1, normal cyclic prefix in the downlink: DwPTS of configurations 0..8.
  const int kDwpts[] = {6592, 19760, 21952, 24144, 26336, 6592, 19760, 21952, 24144};
  for (int config = 0; config <= 8; ++config) {
    root_.writeFile("/etc/startup.cfg", "x y z w " + std::to_string(config) + " tddspecialsubframe\n");
    EXPECT_EQ(radio::Get_ssf_len(), kDwpts[config]) << config;
  }
  struct {
    const char* file;
    int ts;
  } others[] = {{"a b c d 9 tddspecialsubframe\n", 21952}, {"a b c d -1 tddspecialsubframe\n", 21952},
                {"tddspecialsubframe\n", 6592}, {"other 1 2 3 4\n", 6592}};
  for (const auto& o : others) {
    root_.writeFile("/etc/startup.cfg", o.file);
    EXPECT_EQ(radio::Get_ssf_len(), o.ts) << o.file;
  }
  root_.remove("/etc/startup.cfg");
  EXPECT_EQ(radio::Get_ssf_len(), 6592);
}

TEST_F(TddTest, ExecutionTimes) {
  root_.writeFile("/etc/startup.cfg", "p q r s 7 tddspecialsubframe\n");  // 21952 Ts
  struct Case {
    int bandwidth, sync, tdd, time;
  } cases[] = {{20, 1, 1, 46004}, {20, 0, 1, 46004}, {20, 1, 0, 105696}, {15, 1, 1, 46004}, {15, 0, 0, 105696}};
  for (const auto& c : cases)
    EXPECT_EQ(radio::Get_tx_rx_spi_config_time_of_exec(c.bandwidth, 1, c.sync, 0, 0, c.tdd), c.time)
        << c.bandwidth << "/" << c.sync << "/" << c.tdd;
  // Every column of every bandwidth (5, 10, 15 as 20, 20; any other the 10 MHz column), each way of
  // synchronising and both duplex modes, with the offset shifts: 2 (B S / 20) + A + (tx + X) -
  // (rx + Y), X and Y Xfdd and 4 for FDD, Xint and 4 on the internal clock, Xgps and Ygps on GPS.
  struct Column {
    int bandwidth, effective, A, Xfdd, Xint, Xgps, Ygps;
  } columns[] = {{5, 5, 128, 15300, 252, 15328, 15076},     {10, 10, 248, 30596, 500, 30656, 30160},
                 {15, 20, 496, 61300, 1608, 61312, 59708},  {20, 20, 496, 61300, 1608, 61312, 59708},
                 {3, 3, 248, 30596, 500, 30656, 30160}};
  for (const Column& k : columns) {
    const int base = 2 * (k.effective * 21952 / 20) + k.A + 7 - 3;
    EXPECT_EQ(radio::Get_tx_rx_spi_config_time_of_exec(k.bandwidth, 1, 1, 7, 3, 0), base + k.Xfdd - 4) << k.bandwidth;
    EXPECT_EQ(radio::Get_tx_rx_spi_config_time_of_exec(k.bandwidth, 1, 0, 7, 3, 1), base + k.Xint - 4) << k.bandwidth;
    EXPECT_EQ(radio::Get_tx_rx_spi_config_time_of_exec(k.bandwidth, 1, 1, 7, 3, 1), base + k.Xgps - k.Ygps) << k.bandwidth;
  }
  radio::rf_infomation.rx_tx_spi_time_offset = -1984;
  radio::invoke_rx_tx_spi_event(20);
  EXPECT_EQ(radio::Get_rx_tx_spi_config_time_of_exec(20, 1), 57376);
  EXPECT_EQ(radio::Get_rx_tx_spi_config_time_of_exec(20, 2), 61344);
  EXPECT_EQ(radio::Get_rx_tx_spi_config_time_of_exec(10, 1), 28672);
  EXPECT_EQ(radio::Get_rx_tx_spi_config_time_of_exec(10, 2), 30656);
  // The other columns: 5 MHz its own, 15 MHz the 20 MHz column, any other the 10 MHz column at
  // its own bandwidth's share of the offset.
  EXPECT_EQ(radio::Get_rx_tx_spi_config_time_of_exec(5, 1), 14320);
  EXPECT_EQ(radio::Get_rx_tx_spi_config_time_of_exec(5, 2), 15312);
  EXPECT_EQ(radio::Get_rx_tx_spi_config_time_of_exec(15, 1), 57376);
  EXPECT_EQ(radio::Get_rx_tx_spi_config_time_of_exec(15, 2), 61344);
  EXPECT_EQ(radio::Get_rx_tx_spi_config_time_of_exec(3, 1), 30061);
  EXPECT_EQ(radio::Get_rx_tx_spi_config_time_of_exec(3, 2), 30656);
}

TEST_F(TddTest, ModeWordLastWhenStartingFirstWhenStopping) {
  root_.writeFile("/etc/startup.cfg", "p q r s 7 tddspecialsubframe\n");
  radio::rf_infomation = radio::rf_config{};
  radio::rf_infomation.rf_gpio = radio::rf_gpio_def[1];
  radio::rf_infomation.rx_tx_spi_time_offset = -1984;
  radio::invoke_rx_tx_spi_event(20);
  radio::invoke_tx_rx_spi_event(20, 1, 0, 0, 1);
  radio::stop_tx_rx_spi_event();
  std::vector<std::string> expected = {
      "-w 4 0x83000124 0xe020", "-w 4 0x83000130 0xd000", "-w 4 0x83000128 0x27001e", "-w 4 0x8300012C 0x1e001e",
      "-w 4 0x83000134 0x300",  "-w 4 0x83000138 0xefa0", "-w 4 0x83000144 0xb081", "-w 4 0x8300013C 0x27025a",
      "-w 4 0x83000140 0x1e0051", "-w 4 0x83000148 0x30303", "-w 4 0x830000E8 0xb3b4", "-w 4 0x830000F4 0x104061",
      "-w 4 0x830000EC 0x27025a", "-w 4 0x830000F0 0x1e0051", "-w 4 0x830000F8 0x30303",
      "-w 4 0x830000F8 0x0", "-w 4 0x830000E8 0x0", "-w 4 0x830000EC 0x1e", "-w 4 0x830000F0 0x1e", "-w 4 0x830000F4 0x0"};
  EXPECT_EQ(calls(), expected);
}

// ---- Record store and calibration file ------------------------------------------------

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class StoreTest : public RadioFixture {};

TEST_F(StoreTest, Crc32OfAbcAndEmpty) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(radio::crc_32_calc(abc, 3, 0), 0x2C17398Cu);
  EXPECT_EQ(radio::crc_32_calc(abc, 0, 0x1234), 0x1234u);
  EXPECT_EQ(radio::crc_32_calc(abc, -1, 1), 1u);
}

TEST_F(StoreTest, ReadsRecordsAndRefusesDamagedStores) {
  std::vector<std::uint8_t> data(100);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  auto good = radio::buildRecordStore({{1, data}});
  ASSERT_FALSE(good.empty());
  auto headerHit = good;
  headerHit[4 + 5] ^= 1;  // a descriptor byte
  auto dataHit = good;
  dataHit[72 + 10] ^= 0x40;
  auto huge = good;  // dlength beyond the store, with a matching header CRC
  huge[4 + 4] = 0x00;
  huge[4 + 5] = 0x01;
  huge[4 + 6] = 0x80;
  huge[4 + 7] = 0x00;
  std::uint32_t crc = radio::crc_32_calc(huge.data(), 68, 0);
  for (int i = 0; i < 4; ++i) huge[static_cast<std::size_t>(68 + i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    int type;
    int result;
    std::size_t size;
    std::string said;  // on standard output: the header's state, then why nothing was read
    const char* path = "/tmp/record.bin";
    char op = 'r';
  } cases[] = {{"valid", good, 1, 1, 100, "header CORRECT!!\n"},
               {"a record of one byte", radio::buildRecordStore({{1, {0x42}}}), 1, 1, 1, "header CORRECT!!\n"},
               {"a file it cannot make", good, 1, 0, 0, "file is not exist\n", "/no/such/folder/record.bin"},
               {"a write, which it does not do", good, 1, 0, 0, "", "/tmp/written.bin", 'w'},
               {"missing type", good, 2, 0, 0, "header CORRECT!!\n"},
               {"erased", std::vector<std::uint8_t>(8192, 0xFF), 1, 0, 0, "header EMPTY!!\nNothing to read\n"},
               {"damaged header", headerHit, 1, 0, 0, "header ERROR!!\nRead flash failed!!\n"},
               {"damaged data (still copied)", dataHit, 1, 1, 100, "header CORRECT!!\nWARING: the data doesn't match!!!\n"},
               {"record past the store", huge, 1, 0, 0, "header CORRECT!!\nRead flash failed!!\n"}};
  for (auto& c : cases) {
    Sim::SmbusBusModel bus;
    Sim::EepromModel board(0x54, c.image);
    bus.attachEeprom(0, &board);
    radio::installI2cBus(&bus);
    std::string file = root_.pathOf(c.path);
    testing::internal::CaptureStdout();
    const int result = radio::flash_wr_api(c.op, 0, c.type, file);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(root_.readFile(c.path).size(), c.size) << c.name;
    if (c.op != 'r') {
      EXPECT_FALSE(root_.exists(c.path)) << c.name;
    }
    if (std::string(c.name) == "valid") {
      EXPECT_EQ(root_.readFile(c.path), std::string(data.begin(), data.end()));
    }
    if (std::string(c.name) == "a record of one byte") {
      EXPECT_EQ(root_.readFile(c.path), "\x42");
    }
    if (std::string(c.name) == "damaged data (still copied)") {
      std::vector<std::uint8_t> copied;
      ASSERT_EQ(radio::readStoreRecord(1, copied), 1);
      EXPECT_EQ(copied[10], static_cast<std::uint8_t>(data[10] ^ 0x40));
    }
    radio::installI2cBus(&buses_);
  }
  // A program started without its standard input makes its file as descriptor 0 all the same.
  {
    Sim::SmbusBusModel bus;
    Sim::EepromModel board(0x54, good);
    bus.attachEeprom(0, &board);
    radio::installI2cBus(&bus);
    const std::string file = root_.pathOf("/tmp/fd0.bin");
    const ChildOutput got = outputOfChild(STDOUT_FILENO, [&file] {
      close(STDIN_FILENO);
      _exit(radio::flash_wr_api('r', 0, 1, file));
    });
    EXPECT_TRUE(WIFEXITED(got.status) && WEXITSTATUS(got.status) == 1) << got.text;
    EXPECT_EQ(root_.readFile("/tmp/fd0.bin"), std::string(data.begin(), data.end()));
    radio::installI2cBus(&buses_);
  }
  // A file that cannot be replaced (a folder of its name) is not made, and no temporary file is left.
  Sim::SmbusBusModel bus;
  Sim::EepromModel board(0x54, good);
  bus.attachEeprom(0, &board);
  radio::installI2cBus(&bus);
  ASSERT_TRUE(root_.makeDir("/tmp/held/record.bin"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(radio::flash_wr_api('r', 0, 1, root_.pathOf("/tmp/held/record.bin")), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "file is not exist\n");
  EXPECT_EQ(namesIn(root_.pathOf("/tmp/held")), (std::vector<std::string>{"record.bin"}));
  radio::installI2cBus(&buses_);
}

// A descriptor's data at the store's limits: from address 72 (the end of the header) to 6144
// at most, of at least one byte; one past either end is refused. The fourth slot is read; the
// builder takes four records of at most 6043 bytes each, never a fifth or an empty one.
TEST_F(StoreTest, RecordsAtTheStoresLimitsAndOnePast) {
  auto withDescriptor = [](std::uint32_t offset, std::uint32_t length) {
    auto image = radio::buildRecordStore({{1, {1}}});
    for (std::size_t i = 72; i < 6200; ++i) image[i] = static_cast<std::uint8_t>(i * 13);
    auto put = [&](std::size_t at, std::uint32_t v) {
      for (int k = 0; k < 4; ++k) image[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    };
    put(8, length);
    put(12, offset);
    const long n = offset + length <= image.size() ? static_cast<long>(length) : 0;
    put(16, radio::crc_32_calc(image.data() + offset, n, 0));
    put(68, radio::crc_32_calc(image.data(), 68, 0));
    return image;
  };
  const struct {
    std::uint32_t offset, length;
    int result;
  } rows[] = {
      {72, 1, 1},     {72, 6072, 1}, {6143, 1, 1}, {71, 1, 0},   {73, 6072, 0},
      {6144, 1, 0},   {72, 0, 0},    {72, 6073, 0}, {0, 6144, 0}, {6000, 145, 0},
  };
  for (const auto& r : rows) {
    Sim::SmbusBusModel bus;
    Sim::EepromModel board(0x54, withDescriptor(r.offset, r.length));
    bus.attachEeprom(0, &board);
    radio::installI2cBus(&bus);
    std::vector<std::uint8_t> record(3, 0xEE);  // a refused record leaves it empty
    testing::internal::CaptureStdout();
    const int result = radio::readStoreRecord(1, record);
    const std::string said = testing::internal::GetCapturedStdout();
    const std::string what = std::to_string(r.length) + " bytes at " + std::to_string(r.offset);
    EXPECT_EQ(result, r.result) << what;
    EXPECT_EQ(said, r.result == 1 ? "header CORRECT!!\n" : "header CORRECT!!\nRead flash failed!!\n") << what;
    ASSERT_EQ(record.size(), r.result == 1 ? r.length : 0u) << what;
    if (r.result == 1) {
      EXPECT_EQ(record.front(), static_cast<std::uint8_t>(r.offset * 13)) << what;
      EXPECT_EQ(record.back(), static_cast<std::uint8_t>((r.offset + r.length - 1) * 13)) << what;
    }
  }
  radio::installI2cBus(&buses_);
  const std::vector<std::uint8_t> most(radio::kStoreMaxRecord, 7), one = {9};
  EXPECT_FALSE(radio::buildRecordStore({{1, most}}).empty());
  EXPECT_TRUE(radio::buildRecordStore({{1, std::vector<std::uint8_t>(radio::kStoreMaxRecord + 1, 7)}}).empty());
  EXPECT_TRUE(radio::buildRecordStore({{1, {}}}).empty());
  EXPECT_TRUE(radio::buildRecordStore({{1, one}}, 6143).empty());
  EXPECT_FALSE(radio::buildRecordStore({{1, one}}, 6144).empty());
  EXPECT_TRUE(radio::buildRecordStore({{1, one}, {2, one}, {3, one}, {4, one}, {5, one}}).empty());
  // A descriptor as the format lays it out: type, 14, then length, offset and data CRC (big-endian).
  const auto built = radio::buildRecordStore({{1, one}, {7, {4, 4}}});
  const std::vector<std::uint8_t> second(built.begin() + 20, built.begin() + 36);
  const std::uint32_t crc = radio::crc_32_calc(std::vector<std::uint8_t>{4, 4}.data(), 2, 0);
  EXPECT_EQ(second, (std::vector<std::uint8_t>{7, 14, 0, 0, 0, 0, 0, 2, 0, 0, 0, 73, static_cast<std::uint8_t>(crc >> 24),
                                               static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 8),
                                               static_cast<std::uint8_t>(crc)}));
  eeprom(0x54, radio::buildRecordStore({{1, one}, {2, one}, {3, one}, {4, {4, 4}}}));
  std::vector<std::uint8_t> fourth;
  testing::internal::CaptureStdout();
  EXPECT_EQ(radio::readStoreRecord(4, fourth), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fourth, (std::vector<std::uint8_t>{4, 4}));
}

TEST_F(StoreTest, RadioEepromFallsBackTo0x51AndBasebandSerialReadsExactly) {
  std::vector<std::uint8_t> image(256);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
  eeprom(0x51, image);
  eeprom(0x53, image);
  std::uint8_t buffer[14] = {};
  ASSERT_EQ(radio::rd_eeprom(17, buffer, 14), 0);
  EXPECT_EQ(buffer[0], 17);
  EXPECT_EQ(buffer[13], 30);
  std::uint8_t serial[14] = {};
  ASSERT_EQ(radio::rd_eeprom_BB(17, serial, 14), 0);
  EXPECT_EQ(std::memcmp(serial, image.data() + 17, 14), 0);
}

TEST_F(StoreTest, NoEepromLeavesTheBufferUntouched) {
  std::uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_NE(radio::rd_eeprom(0, buffer, 4), 0);
  EXPECT_EQ(buffer[0], 9);
}

// The Linux bus of a program started without its standard input opens the adapter's node as
// descriptor 0: that is the adapter's handle, not a failure (whatever errno held before).
TEST_F(StoreTest, AnAdapterOpenedAsDescriptorZeroIsItsHandle) {
  ASSERT_TRUE(root_.writeFile("/dev/i2c/0", ""));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    radio::installI2cBus(nullptr);
    close(STDIN_FILENO);
    std::string node;
    errno = ENOENT;
    const int handle = radio::i2cBus().open(0, node);
    _exit(handle == 0 && node == root_.pathOf("/dev/i2c/0") ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// With no EEPROM answering, the header is judged from nothing: the caller's buffer holding a
// valid header of before (magic and CRC right) is no store, it is "header EMPTY!!".
TEST_F(StoreTest, NoEepromJudgesNoStaleBytesOfTheCallersBuffer) {
  const auto store = radio::buildRecordStore({{1, {0x42}}});
  ASSERT_GE(store.size(), static_cast<std::size_t>(radio::kStoreHeaderSize));
  std::uint8_t image[radio::kStoreHeaderSize];
  std::memcpy(image, store.data(), sizeof image);
  testing::internal::CaptureStdout();
  EXPECT_EQ(radio::header_read(0, image), radio::kHeaderEmpty);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "header EMPTY!!\n");
}

// A tool run for its exit code alone prints nothing of its own: its output goes nowhere, from
// a program started without its standard input too (where /dev/null opens as descriptor 0).
TEST_F(StoreTest, AToolRunForItsCodeAloneWritesNothingToStandardOutput) {
  root_.writeScript("/bin/talker", "echo spoken\nexit 3\n");
  testing::internal::CaptureStdout();
  const int code = radio::runTool("/bin/talker", {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(code, 3);
  const ChildOutput got = outputOfChild(STDOUT_FILENO, [] {
    close(STDIN_FILENO);
    _exit(radio::runTool("/bin/talker", {}));
  });
  EXPECT_EQ(got.text, "");
  EXPECT_TRUE(WIFEXITED(got.status) && WEXITSTATUS(got.status) == 3) << got.status;
  // A tool reads nothing of the program's own standard input: its input is /dev/null.
  root_.writeScript("/bin/reader", "cat\n");
  const ChildOutput read = outputOfChild(STDOUT_FILENO, [] {
    int in[2];
    if (pipe(in) != 0 || write(in[1], "not for the tool\n", 17) != 17) _exit(3);
    close(in[1]);
    dup2(in[0], STDIN_FILENO);
    close(in[0]);
    const auto line = radio::runFirstLine("/bin/reader", {}, 100);
    _exit(line ? 1 : 0);
  });
  EXPECT_TRUE(WIFEXITED(read.status) && WEXITSTATUS(read.status) == 0) << read.status;
}

// A tool run that cannot fork (no process left to the user) answers no line and -1, and leaves
// no descriptor open. In a child as a user other than root, whose process limit is 0.
TEST_F(StoreTest, AToolRunThatCannotForkFailsAndLeavesNoDescriptor) {
  root_.writeScript("/bin/never", "echo ran\n");
  const ChildOutput got = outputOfChild(STDERR_FILENO, [] {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
    rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(4);
    const int before = openDescriptors();
    const bool none1 = !radio::runFirstLine("/bin/never", {}, 100).has_value();
    const bool failed = radio::runTool("/bin/never", {}) == -1;
    _exit(none1 && failed && openDescriptors() == before ? 0 : 1);
  });
  EXPECT_TRUE(WIFEXITED(got.status) && WEXITSTATUS(got.status) == 0) << got.status << " " << got.text;
}

// A tool starts with SIGPIPE at its default even where the program ignores it (as the server
// does): its SigIgn mask lacks signal 13's bit.
TEST_F(StoreTest, AToolStartsWithSigpipeAtItsDefault) {
  root_.writeScript("/bin/ignored", "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status\n");
  const ChildOutput got = outputOfChild(STDOUT_FILENO, [] {
    signal(SIGPIPE, SIG_IGN);
    const auto line = radio::runFirstLine("/bin/ignored", {}, 100);
    if (!line) _exit(2);
    const unsigned long long mask = std::strtoull(line->c_str(), nullptr, 16);
    _exit((mask & (1ull << (SIGPIPE - 1))) == 0 ? 0 : 1);
  });
  EXPECT_TRUE(WIFEXITED(got.status) && WEXITSTATUS(got.status) == 0) << got.status;
}

// A tool run whose wait or read a signal interrupts goes on: the tool's line and code come back.
// In a child (one thread, which the timer's signals interrupt) with a handler that does not
// restart interrupted calls.
TEST_F(StoreTest, AToolRunThatASignalInterruptsGoesOn) {
  root_.writeScript("/bin/slow", "sleep 0.3\necho late\nexit 4\n");
  const ChildOutput got = outputOfChild(STDERR_FILENO, [] {
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0;
    sigaction(SIGALRM, &quiet, nullptr);
    itimerval every{{0, 20000}, {0, 20000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    const int code = radio::runTool("/bin/slow", {});
    const auto line = radio::runFirstLine("/bin/slow", {}, 100);
    _exit(code == 4 && line == std::optional<std::string>("late\n") ? 0 : 1);
  });
  EXPECT_TRUE(WIFEXITED(got.status) && WEXITSTATUS(got.status) == 0) << got.status << " " << got.text;
}

// The first line of a tool's output, up to its limit (here 5 characters): a line of 4 keeps its
// line end, one of 5 or more is cut to 5; nothing printed is no line, whatever the exit code.
// A tool run's code: the exit status, 127 for a program that cannot be run, 128 + the signal
// for one killed.
TEST_F(StoreTest, FirstLineOfAToolRunUpToItsLimitAndEachWayARunEnds) {
  const struct {
    const char* script;
    std::optional<std::string> line;
  } rows[] = {
      {"printf 'abcd\\nxyz\\n'\n", std::string("abcd\n")},
      {"printf 'abcde\\nxyz\\n'\n", std::string("abcde")},
      {"printf 'abcdefgh'\n", std::string("abcde")},
      {"printf '\\n'\n", std::string("\n")},
      {"exit 0\n", std::nullopt},
      {"exit 127\n", std::nullopt},
      {"printf 'ab\\n'\nexit 127\n", std::string("ab\n")},
  };
  for (const auto& r : rows) {
    root_.writeScript("/bin/speaker", r.script);
    EXPECT_EQ(radio::runFirstLine("/bin/speaker", {}, 5), r.line) << r.script;
  }
  EXPECT_EQ(radio::runFirstLine("/bin/absent", {}, 5), std::nullopt);
  root_.writeScript("/bin/ender", "[ \"$1\" = kill ] && kill -9 $$\nexit \"$1\"\n");
  EXPECT_EQ(radio::runTool("/bin/ender", {"0"}), 0);
  EXPECT_EQ(radio::runTool("/bin/ender", {"5"}), 5);
  EXPECT_EQ(radio::runTool("/bin/ender", {"kill"}), 128 + 9);
  EXPECT_EQ(radio::runTool("/bin/absent", {}), 127);
}

TEST_F(StoreTest, DacWriteSendsTheDac8571Bytes) {
  testing::internal::CaptureStdout();
  const int result = radio::dac_control(2, 35000);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "DAC8571, value = 35000 (0x88b8)\n");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(buses_.dacValue(), 35000);
  EXPECT_EQ(buses_.transactions().back(), "bus 1 0x4e write word 0x10 0xb888");
  // Only kind 2 is the DAC8571: any other is refused with -1, and nothing is written.
  for (int kind : {1, 3, 0}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(radio::dac_control(kind, 20000), -1) << kind;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << kind;
    EXPECT_EQ(buses_.dacValue(), 35000) << kind;
  }
}

TEST_F(StoreTest, MissingSmbusFunctionIsAnErrorNotAnExit) {
  eeprom(0x54, radio::buildRecordStore({{1, {1, 2, 3}}}));
  buses_.setFunctionality(radio::kFuncReadByte | radio::kFuncWriteByte);
  std::uint8_t buffer[4] = {};
  EXPECT_NE(radio::rd_eeprom(0, buffer, 4), 0);
  int degrees = 0;
  buses_.setFunctionality(0);
  EXPECT_FALSE(radio::readTemperature(0, degrees));
}

// The board's buses with the handles they have open counted, and an adapter that can be made
// to fail its functionality query (or lack every function) or refuse the device's address.
class CountingBus : public radio::I2cBus {
 public:
  explicit CountingBus(radio::I2cBus& inner) : inner_(inner) {}
  static constexpr std::int64_t kAsModelled = -1000;
  std::int64_t functions = kAsModelled;  // what the query answers, or the model's own
  bool refuseAddress = false;
  std::vector<bool> forced;  // the force flag of each slave selection
  int refuseOpen = 0;  // a negative errno the adapter's open answers, 0: the model's
  int open() const { return open_; }

  int open(int bus, std::string& node) override {
    if (refuseOpen != 0) {
      node = "/dev/i2c-" + std::to_string(bus);
      return refuseOpen;
    }
    int h = inner_.open(bus, node);
    if (h >= 0) ++open_;
    return h;
  }
  std::int64_t functionality(int handle) override {
    return functions == kAsModelled ? inner_.functionality(handle) : functions;
  }
  int setSlave(int handle, int address, bool force) override {
    forced.push_back(force);
    return refuseAddress ? -EBUSY : inner_.setSlave(handle, address, force);
  }
  int writeByteData(int handle, std::uint8_t command, std::uint8_t value) override {
    return inner_.writeByteData(handle, command, value);
  }
  int receiveByte(int handle) override { return inner_.receiveByte(handle); }
  int readWordData(int handle, std::uint8_t command) override { return inner_.readWordData(handle, command); }
  int writeWordData(int handle, std::uint8_t command, std::uint16_t word) override {
    return inner_.writeWordData(handle, command, word);
  }
  void flush(int handle) override { inner_.flush(handle); }
  void close(int handle) override {
    --open_;
    inner_.close(handle);
  }

 private:
  radio::I2cBus& inner_;
  int open_ = 0;
};

// Every device operation closes each handle it opened, whether it succeeds or fails at the
// functionality check, at the device's address or at the transfer.
TEST_F(StoreTest, EveryDeviceOperationClosesTheHandlesItOpened) {
  eeprom(0x54, radio::buildRecordStore({{1, {1, 2, 3}}}));
  eeprom(0x53, std::vector<std::uint8_t>(256, 0x31));  // the baseband's
  CountingBus counting(buses_);
  radio::installI2cBus(&counting);
  std::uint8_t buffer[4] = {};
  int degrees = 0;
  const struct {
    const char* operation;
    std::function<void()> run;
  } operations[] = {
      {"DAC write", [] { (void)radio::dac_control(2, 35000); }},
      {"temperature", [&] { (void)radio::readTemperature(0, degrees); }},
      {"EEPROM read", [&] { (void)radio::rd_eeprom(0, buffer, 4); }},
      {"baseband EEPROM read", [&] { (void)radio::rd_eeprom_BB(17, buffer, 4); }},
  };
  const struct {
    const char* fault;
    std::int64_t functions;
    bool refuseAddress, deviceFails;
  } faults[] = {
      {"none", CountingBus::kAsModelled, false, false},
      {"functionality query fails", -EIO, false, false},
      {"no SMBus function", 0, false, false},
      {"address refused", CountingBus::kAsModelled, true, false},
      {"transfer fails", CountingBus::kAsModelled, false, true},
  };
  for (const auto& op : operations) {
    for (const auto& f : faults) {
      counting.functions = f.functions;
      counting.refuseAddress = f.refuseAddress;
      for (int address : {0x49, 0x53, 0x54}) buses_.setFailing(address, f.deviceFails);
      op.run();
      EXPECT_EQ(counting.open(), 0) << op.operation << ", fault: " << f.fault;
    }
  }
  for (int address : {0x49, 0x53, 0x54}) buses_.setFailing(address, false);
  radio::installI2cBus(&buses_);
}

// The DAC and the temperature sensors are selected by force (a driver may hold their
// addresses), the EEPROMs without.
TEST_F(StoreTest, DacAndSensorsAreSelectedByForceEepromsNot) {
  eeprom(0x54, radio::buildRecordStore({{1, {1, 2, 3}}}));
  eeprom(0x53, std::vector<std::uint8_t>(64, 0x41));
  CountingBus counting(buses_);
  radio::installI2cBus(&counting);
  int degrees = 0;
  std::uint8_t buffer[4] = {};
  const struct {
    const char* operation;
    std::function<void()> run;
    bool force;
  } rows[] = {
      {"DAC write", [] { (void)radio::dac_control(2, 35000); }, true},
      {"RF temperature", [&] { (void)radio::readTemperature(0, degrees); }, true},
      {"baseband temperature", [&] { (void)radio::readTemperature(1, degrees); }, true},
      {"EEPROM read", [&] { (void)radio::rd_eeprom(0, buffer, 4); }, false},
      {"baseband EEPROM read", [&] { (void)radio::rd_eeprom_BB(0, buffer, 4); }, false},
  };
  for (const auto& r : rows) {
    counting.forced.clear();
    testing::internal::CaptureStdout();
    r.run();
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(counting.forced.empty()) << r.operation;
    for (bool f : counting.forced) EXPECT_EQ(f, r.force) << r.operation;
  }
  radio::installI2cBus(&buses_);
}

// Opening an EEPROM answers each failure by its own code: -1 for an adapter that cannot be
// opened, 1 for one that cannot say its functions, -2 for one that lacks a function the
// EEPROM needs, and the slave selection's failure; 0 with the handle when all goes.
TEST_F(StoreTest, EachEepromOpenFailureHasItsCode) {
  eeprom(0x54, radio::buildRecordStore({{1, {1, 2, 3}}}));
  CountingBus counting(buses_);
  radio::installI2cBus(&counting);
  const struct {
    const char* fault;
    int refuseOpen;
    std::int64_t functions;
    bool refuseAddress;
    int result;
  } rows[] = {
      {"none", 0, CountingBus::kAsModelled, false, 0},
      {"open refused", -ENOENT, CountingBus::kAsModelled, false, -1},
      {"open busy", -EBUSY, CountingBus::kAsModelled, false, -1},
      {"functionality query fails", 0, -EIO, false, 1},
      {"no SMBus function", 0, 0, false, -2},
      {"address refused", 0, CountingBus::kAsModelled, true, -EBUSY},
  };
  for (const auto& r : rows) {
    counting.refuseOpen = r.refuseOpen;
    counting.functions = r.functions;
    counting.refuseAddress = r.refuseAddress;
    radio::eeprom e;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(radio::eeprom_open("/dev/i2c-0", 0x54, radio::kEeprom16Bit, &e), r.result) << r.fault;
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.fd >= 0, r.result == 0) << r.fault;
    if (r.result == 0) {
      EXPECT_EQ(e.dev, "/dev/i2c-0");
      EXPECT_EQ(e.addr, 0x54);
    }
    radio::eeprom_close(&e);
    EXPECT_EQ(counting.open(), 0) << r.fault;
  }
  radio::installI2cBus(&buses_);
}

// An adapter that cannot be opened: the line that names its node and why (a missing one both
// names it may have, a refused one the hint to run as root).
TEST_F(StoreTest, AnAdapterThatCannotBeOpenedIsNamed) {
  CountingBus counting(buses_);
  radio::installI2cBus(&counting);
  int degrees = 0;
  const struct {
    int error;
    bool dac;
    const char* said;
  } rows[] = {
      {-ENOENT, true, "Error: Could not open file `/dev/i2c-1' or `/dev/i2c/1': No such file or directory\n"},
      {-ENOENT, false, "Error: Could not open file `/dev/i2c-0' or `/dev/i2c/0': No such file or directory\n"},
      {-EACCES, false, "Error: Could not open file `/dev/i2c-0': Permission denied\nRun as root?\n"},
      {-EBUSY, true, "Error: Could not open file `/dev/i2c-1': Device or resource busy\n"},
  };
  for (const auto& r : rows) {
    counting.refuseOpen = r.error;
    ::testing::internal::CaptureStderr();
    const int code = r.dac ? radio::dac_control(2, 35000) : radio::readTemperature(0, degrees) ? 0 : -1;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.said) << r.error;
    EXPECT_EQ(code, -1) << r.error;  // the DAC's refusal is -1
  }
  radio::installI2cBus(&buses_);
}

// An adapter that cannot say what it does, or lacks the transfer a device needs: the line of
// i2c-tools that says which.
TEST_F(StoreTest, AnAdapterWithoutTheTransferSaysWhatIsMissing) {
  CountingBus counting(buses_);
  radio::installI2cBus(&counting);
  int degrees = 0;
  const struct {
    const char* operation;
    std::int64_t functions;
    const char* line;
  } cases[] = {
      {"DAC write", -EIO, "Error: Could not get the adapter functionality matrix: Input/output error\n"},
      {"DAC write", 0, "Error: Adapter does not have SMBus read byte capability\n"},
      {"temperature", -EIO, "Error: Could not get the adapter functionality matrix: Input/output error\n"},
      {"temperature", 0, "Error: Adapter does not have SMBus read word capability\n"},
      // Only the transfer each needs, no PEC: nothing said, and the operation goes.
      {"DAC write", radio::kFuncReadByteData, ""},
      {"temperature", radio::kFuncReadWordData, ""},
  };
  for (const auto& c : cases) {
    counting.functions = c.functions;
    ::testing::internal::CaptureStderr();
    const int code = std::string(c.operation) == "DAC write" ? radio::dac_control(2, 35000)
                                                               : radio::readTemperature(0, degrees) ? 0 : -1;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, *c.line == '\0' ? 0 : -1) << c.operation << " " << c.functions;  // the DAC's refusal is -1
    EXPECT_EQ(said, c.line) << c.operation << " " << c.functions;
  }
  radio::installI2cBus(&buses_);
}

// Each device operation makes the adapter nodes it lacks first (mknod, both buses): the
// EEPROM and the DAC when /dev/i2c-0 is missing, the temperature sensors when /dev/i2c-1 is
// (that one first); with the node there, nothing is made.
TEST_F(StoreTest, MissingAdapterNodesAreMadeFirst) {
  root_.writeRecordingScript("/bin/mknod");
  root_.makeDir("/dev");
  const std::string node0 = root_.pathOf("/dev/i2c-0") + " c 89 0\n", node1 = root_.pathOf("/dev/i2c-1") + " c 89 1\n";
  std::uint8_t buffer[2] = {};
  int degrees = 0;
  const struct {
    const char* operation;
    std::function<void()> run;
    std::string withNeither, withNode0Only;
  } rows[] = {
      {"EEPROM read", [&] { (void)radio::rd_eeprom(0, buffer, 2); }, node0 + node1, ""},
      {"baseband EEPROM read", [&] { (void)radio::rd_eeprom_BB(0, buffer, 2); }, node0 + node1, ""},
      {"DAC write", [] { (void)radio::dac_control(2, 35000); }, node0 + node1, ""},
      {"temperature", [&] { (void)radio::readTemperature(0, degrees); }, node1 + node0, node1 + node0},
  };
  for (const auto& r : rows) {
    root_.remove("/dev/i2c-0");
    root_.remove("/dev/i2c-1");
    root_.remove("/bin/mknod.calls");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.run();
    root_.writeFile("/dev/i2c-0", "");
    const std::string first = root_.readFile("/bin/mknod.calls");
    root_.remove("/bin/mknod.calls");
    r.run();
    const std::string second = root_.readFile("/bin/mknod.calls");
    root_.remove("/bin/mknod.calls");
    root_.writeFile("/dev/i2c-1", "");
    r.run();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, r.withNeither) << r.operation;
    EXPECT_EQ(second, r.withNode0Only) << r.operation;
    EXPECT_EQ(root_.readFile("/bin/mknod.calls"), "") << r.operation << " with both nodes";
  }
}

// An EEPROM needs six SMBus functions: an adapter lacking any one of them is refused with the
// line that names it, and nothing is read.
TEST_F(StoreTest, EachMissingEepromFunctionIsNamed) {
  eeprom(0x54, radio::buildRecordStore({{1, {1, 2, 3}}}));
  const struct {
    std::uint32_t bit;
    const char* name;
  } functions[] = {
      {radio::kFuncReadByte, "READ_BYTE"},          {radio::kFuncWriteByte, "WRITE_BYTE"},
      {radio::kFuncReadByteData, "READ_BYTE_DATA"}, {radio::kFuncWriteByteData, "WRITE_BYTE_DATA"},
      {radio::kFuncReadWordData, "READ_WORD_DATA"}, {radio::kFuncWriteWordData, "WRITE_WORD_DATA"},
  };
  std::uint32_t all = 0;
  for (const auto& f : functions) all |= f.bit;
  for (const auto& f : functions) {
    buses_.setFunctionality(all & ~f.bit);
    std::uint8_t buffer[4] = {9, 9, 9, 9};
    ::testing::internal::CaptureStderr();
    const int result = radio::rd_eeprom(0, buffer, 4);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(result, 0) << f.name;
    EXPECT_EQ(buffer[0], 9) << f.name;
    const std::string line = std::string("\nError: I2C_FUNC_SMBUS_") + f.name + " function is required. Program halted.\n\n";
    EXPECT_NE(said.find(line), std::string::npos) << f.name << ": " << said;
  }
  buses_.setFunctionality(all);
  std::uint8_t buffer[4] = {};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(radio::rd_eeprom(72, buffer, 3), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 3), (std::vector<std::uint8_t>{1, 2, 3}));
}

// The lines of a device that cannot be reached: an address the adapter refuses, a sensor whose
// read fails.
TEST_F(StoreTest, AnUnreachableDeviceSaysWhy) {
  CountingBus counting(buses_);
  radio::installI2cBus(&counting);
  int degrees = 0;
  counting.refuseAddress = true;
  ::testing::internal::CaptureStderr();
  EXPECT_NE(radio::dac_control(2, 35000), 0);
  EXPECT_FALSE(radio::readTemperature(0, degrees));
  EXPECT_FALSE(radio::readTemperature(1, degrees));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: Could not set address to 0x4e: Device or resource busy\n"
            "Error: Could not set address to 0x49: Device or resource busy\n"
            "Error: Could not set address to 0x48: Device or resource busy\n");
  counting.refuseAddress = false;
  buses_.setFailing(0x49, true);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(radio::readTemperature(0, degrees));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Read failed\n");
  buses_.setFailing(0x49, false);
  buses_.setSensor(0x49, 41);
  buses_.setSensor(0x48, -7);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(radio::readTemperature(0, degrees));
  EXPECT_EQ(degrees, 41);
  EXPECT_TRUE(radio::readTemperature(1, degrees));
  EXPECT_EQ(degrees, -7);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  radio::installI2cBus(&buses_);
}

TEST_F(StoreTest, SensorBytesToDegrees) {
  struct Case {
    std::uint8_t msb, lsb;
    float degrees;
  } cases[] = {{0x19, 0x00, 25}, {0x19, 0x80, 25}, {0xE7, 0x00, -25}, {0xFF, 0x80, 0}, {0x55, 0x00, 85}};
  for (const auto& c : cases) {
    // The SMBus word read puts the first byte on the bus in the low half.
    std::uint16_t word = static_cast<std::uint16_t>(c.msb | (c.lsb << 8));
    EXPECT_EQ(radio::calc_temp(word), c.degrees) << int(c.msb) << "," << int(c.lsb);
  }
}

// ---- Calibration file codec ------------------------------------------------------------

class CalFileTest : public RadioFixture {};

TEST_F(CalFileTest, EncodedBoardDecodesToTheSameStructures) {
  auto d = radiotest::describe(radiotest::kBand40Board);
  radio::CalSet set;
  std::string why;
  ASSERT_EQ(radio::decodeCalibration(Sim::calibrationFile(d), set, &why), 1) << why;
  EXPECT_EQ(*set.header->model_state, "KOVRAL-101_RF_SB40_ADI");
  EXPECT_EQ(*set.header->hardware_ver, "V00");
  EXPECT_EQ(set.header->dac_value, 35000);
  ASSERT_EQ(set.bands->size(), 1u);
  const auto& band = (*set.bands)[0];
  EXPECT_EQ(band.band, 40);
  ASSERT_EQ(band.tx_entry, (std::vector<int>{2, 2}));
  EXPECT_EQ(band.tx_caldata[1][1].Power, 210);
  EXPECT_EQ(band.tx_caldata[1][1].Freq, 240000);
  EXPECT_EQ(band.rx_caldata[0][0].Bandwidth, 20);
  ASSERT_EQ(set.chips->size(), 1u);
  EXPECT_EQ((*set.chips)[0].tx_gain_table.size(), 2u);
}

// A hand-made file: level-1 items with a CRC (initial value 1).
std::vector<std::uint8_t> withCrc(std::vector<std::uint8_t> body) {
  std::uint32_t crc = radio::crc_32_calc(body.data(), static_cast<long>(body.size()), 1);
  for (int i = 3; i >= 0; --i) body.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  return body;
}
std::vector<std::uint8_t> item2(int tag, std::vector<std::uint8_t> content) {
  std::vector<std::uint8_t> out(3 + content.size());
  out[0] = static_cast<std::uint8_t>(tag);
  out[1] = static_cast<std::uint8_t>(content.size() >> 8);
  out[2] = static_cast<std::uint8_t>(content.size());
  std::copy(content.begin(), content.end(), out.begin() + 3);
  return out;
}
std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Header of version 1 with one band (4125: band 41, 25 dBm), one chip, two antennas, one
// transmit point per antenna and no receive point.
std::vector<std::uint8_t> headerV1() {
  return item2(3, cat({item2(5, {'M', '_', 'B', '4', '1', '_', 0}), item2(12, {'V', '1', 0}), item2(17, {0, 0, 0x88, 0xB8}),
                       item2(8, {1}), item2(9, {1}), item2(10, {0x10, 0x1D}), item2(13, {1}), item2(14, {2}),
                       item2(15, {1}), item2(15, {1}), item2(16, {0}), item2(16, {0})}));
}
std::vector<std::uint8_t> txBlock(int antennaTag, std::vector<std::uint8_t> level3) { return item2(antennaTag, level3); }

TEST_F(CalFileTest, SignedValuesAndTheVersionOneBandKey) {
  // Antenna 0: band 41, Temp 0xFE (-2), Freq 0xFF 0xFB (-5), Power of zero length (0) though
  // the byte after it (an item of a tag no block reads) has its top bit set.
  // Slope of 4 bytes (-6), Bandwidth of 3 (-7).
  auto tx = item2(1, cat({txBlock(1, {1, 1, 41, 2, 1, 0xFE, 3, 2, 0xFF, 0xFB, 6, 4, 0xFF, 0xFF, 0xFF, 0xFA, 16, 3, 0xFF, 0xFF,
                                      0xF9, 4, 0, 0x90, 1, 5}),
                          txBlock(2, {})}));
  radio::CalSet set;
  std::string why;
  ASSERT_EQ(radio::decodeCalibration(withCrc(cat({headerV1(), tx})), set, &why), 1) << why;
  EXPECT_EQ(set.header->dac_value, 35000);
  const auto& p = (*set.bands)[0].tx_caldata[0][0];
  EXPECT_EQ((*set.bands)[0].band, 41);
  EXPECT_EQ(p.Temp, -2);
  EXPECT_EQ(p.Freq, -5);
  EXPECT_EQ(p.Slope, -6);
  EXPECT_EQ(p.Bandwidth, -7);
  EXPECT_EQ(p.Power, 0);
  EXPECT_EQ(p.Reg, -1);  // not in the file: the unfilled mark
  // The band key of each of the five entries, none outside them.
  radio::cal_header h;
  h.cal_version = 1;
  h.max_power = {4125, 301, 4000, 720, 1725};
  EXPECT_EQ(radio::bandKey(h, 0), 41);
  EXPECT_EQ(radio::bandKey(h, 4), 17);
  EXPECT_EQ(radio::bandKey(h, 5), -1);
  EXPECT_EQ(radio::bandKey(h, -1), -1);
  h.cal_version = 2;
  h.max_band = {41, 3, 40, 7, 17};
  EXPECT_EQ(radio::bandKey(h, 4), 17);
  EXPECT_EQ(radio::bandKey(h, 5), -1);
}

// Tags of the other block kinds are ignored wherever they stand, also before the band item and
// before the first point: receive fields (7 to 15) in a transmit block, transmit fields (4 to 6)
// in a receive block.
TEST_F(CalFileTest, FieldsOfAnotherBlockKindAreIgnoredAnywhere) {
  std::vector<std::uint8_t> receiveFields, transmitFields;
  for (std::uint8_t tag = 7; tag <= 15; ++tag) receiveFields.insert(receiveFields.end(), {tag, 1, 9});
  for (std::uint8_t tag = 4; tag <= 6; ++tag) transmitFields.insert(transmitFields.end(), {tag, 1, 9});
  const std::vector<std::uint8_t> band{1, 1, 41}, point{2, 1, 25, 3, 1, 5};
  auto header = headerV1();
  header[header.size() - 1] = 1;  // one receive point per antenna
  header[header.size() - 5] = 1;
  auto file = [&](const std::vector<std::uint8_t>& inTx, const std::vector<std::uint8_t>& inRx) {
    auto tx = item2(1, cat({txBlock(1, cat({inTx, band, inTx, point, inTx})), txBlock(2, {})}));
    auto rx = item2(2, cat({txBlock(1, cat({inRx, band, inRx, point, inRx})), txBlock(2, cat({band, point}))}));
    return withCrc(cat({header, tx, rx}));
  };
  radio::CalSet plain, mixed;
  std::string why;
  ASSERT_EQ(radio::decodeCalibration(file({}, {}), plain, &why), 1) << why;
  ASSERT_EQ(radio::decodeCalibration(file(receiveFields, transmitFields), mixed, &why), 1) << why;
  const auto& tx = (*mixed.bands)[0].tx_caldata[0][0];
  const auto& txPlain = (*plain.bands)[0].tx_caldata[0][0];
  EXPECT_EQ(tx.Temp, 25);
  EXPECT_EQ(tx.Freq, 5);
  EXPECT_EQ(std::make_tuple(tx.Power, tx.Reg, tx.Slope, tx.Bandwidth),
            std::make_tuple(txPlain.Power, txPlain.Reg, txPlain.Slope, txPlain.Bandwidth));
  const auto& rx = (*mixed.bands)[0].rx_caldata[0][0];
  const auto& rxPlain = (*plain.bands)[0].rx_caldata[0][0];
  EXPECT_EQ(rx.Freq, 5);
  EXPECT_EQ(std::make_tuple(rx.GainCal, rx.LNA_3, rx.Mix_21, rx.Bandwidth),
            std::make_tuple(rxPlain.GainCal, rxPlain.LNA_3, rxPlain.Mix_21, rxPlain.Bandwidth));
}

// The kinds a version does not have are skipped unread: transmit and receive below version 1,
// VSWR below 2, sniffer below 3.
TEST_F(CalFileTest, KindsAboveTheVersionAreSkipped) {
  auto header = [](std::uint8_t version) {
    auto h = headerV1();
    EXPECT_EQ(h[26], 8);  // the version item
    h[29] = version;
    return h;
  };
  const std::vector<std::uint8_t> garbage{0xFF, 0xFF, 0xFF};
  auto tx = item2(1, cat({txBlock(1, {}), txBlock(2, {})}));
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    bool bands;  // the transmit item made the band records
  } cases[] = {
      {"version 0", withCrc(cat({header(0), item2(1, garbage), item2(2, garbage), item2(4, garbage), item2(5, garbage)})),
       false},
      {"nothing but the CRC (a header of defaults)", withCrc({}), false},
      {"version 1", withCrc(cat({header(1), tx, item2(4, garbage), item2(5, garbage)})), true},
      {"version 2", withCrc(cat({header(2), tx, item2(4, {}), item2(5, garbage)})), true},
      // An item of a tag no level knows is skipped the same way: a level-1 item, an antenna block.
      {"unknown tags", withCrc(cat({header(1), item2(1, cat({txBlock(1, {}), txBlock(9, {1, 1, 40}), txBlock(2, {})})),
                                    item2(7, garbage)})),
       true},
  };
  for (const auto& c : cases) {
    radio::CalSet set;
    std::string why;
    EXPECT_EQ(radio::decodeCalibration(c.file, set, &why), 1) << c.name << ": " << why;
    EXPECT_EQ(set.bands != nullptr, c.bands) << c.name;
  }
}

TEST_F(CalFileTest, MalformedFilesAreRefused) {
  auto tx = [](std::vector<std::uint8_t> antenna0) { return item2(1, cat({txBlock(1, antenna0), txBlock(2, {})})); };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* why;  // the reason given
  } cases[] = {
      {"nothing", {}, "shorter than its CRC"},
      {"shorter than the CRC", {1, 2, 3}, "shorter than its CRC"},
      {"item past the end", withCrc({3, 0, 9, 5, 0, 1}), "item runs past its end"},
      // Bytes left over too few for an item's tag and length, at each level.
      {"a stray byte after the last item", withCrc(cat({headerV1(), {7}})), "item runs past its end"},
      {"two stray bytes after the last item", withCrc(cat({headerV1(), {7, 0}})), "item runs past its end"},
      {"a stray byte in the header", withCrc(item2(3, cat({item2(8, {1}), {9}}))), "item runs past its end"},
      {"a stray byte in a block", withCrc(cat({headerV1(), tx({1, 1, 41, 2})})), "item runs past its end"},
      {"band item matching no entry", withCrc(cat({headerV1(), tx({1, 1, 40, 2, 1, 25})})), "band item matches no header entry"},
      {"field before the band", withCrc(cat({headerV1(), tx({3, 1, 5})})), "field before the band item"},
      {"field before the first point", withCrc(cat({headerV1(), tx({1, 1, 41, 3, 1, 5})})), "field before the first point"},
      {"more points than counted", withCrc(cat({headerV1(), tx({1, 1, 41, 2, 1, 25, 2, 1, 26})})), "more points than counted"},
      {"value longer than 4 bytes", withCrc(cat({headerV1(), tx({1, 1, 41, 2, 5, 0, 0, 0, 0, 1})})), "number longer than 4 bytes"},
      {"level-3 item past its block", withCrc(cat({headerV1(), tx({1, 4, 41})})), "item runs past its end"},
      {"six list entries",
       withCrc(item2(3, cat({item2(10, {1}), item2(10, {1}), item2(10, {1}), item2(10, {1}), item2(10, {1}), item2(10, {1})}))),
       "more than 5 list entries"},
      {"count before ant_num", withCrc(item2(3, cat({item2(14, {0}), item2(15, {1})}))), "count before a valid ant_num"},
      {"count table overflow",
       withCrc(item2(3, [] {
         std::vector<std::uint8_t> h = item2(14, {1});
         for (int i = 0; i < 31; ++i) {
           auto c = item2(15, {1});
           h.insert(h.end(), c.begin(), c.end());
         }
         return h;
       }())),
       "count table full"},
      {"receive item before the transmit item", withCrc(cat({headerV1(), item2(2, txBlock(3, {1, 1, 41}))})),
       "data item before the transmit item"},
      {"antenna beyond ant_num",
       withCrc(cat({item2(3, cat({item2(8, {1}), item2(9, {1}), item2(10, {0x10, 0x1D}), item2(13, {1}), item2(14, {1})})),
                    item2(1, txBlock(2, {1, 1, 41}))})),
       "block for an antenna beyond ant_num"},
      {"model text longer than 99", withCrc(item2(3, item2(5, std::vector<std::uint8_t>(150, 'A')))), "text longer than 99 characters"},
      {"wrong CRC", [] {
         auto b = withCrc(cat({headerV1()}));
         b[5] ^= 1;
         return b;
       }(), "CRC mismatch"},
  };
  for (const auto& c : cases) {
    radio::CalSet set;
    std::string why;
    EXPECT_EQ(radio::decodeCalibration(c.bytes, set, &why), -1) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

// Every count of the header at its limit and one past it: bands 1..5 (list entries of the
// power and band lists alike), antennas 1..30, chips 0..8, VSWR pairs 0..64, the count table's
// 30 bands of antennas, point counts from 0, texts of at most 99 characters and numbers of at
// most 4 bytes. A file at the limit loads with the structures it names; one past is refused
// with its reason.
TEST_F(CalFileTest, EveryHeaderCountAtItsLimitAndOnePast) {
  struct Header {
    int entries = 1, listEntries = 1, bandEntries = 0, chips = 1, ants = 2, vswrPairs = 0, counts = 0, countValue = 1;
    int version = 1;
    std::size_t model = 5, numberBytes = 4;
  };
  auto file = [](const Header& h) {
    std::vector<std::uint8_t> model(h.model, 'M');
    model.push_back(0);
    std::vector<std::uint8_t> dac(h.numberBytes, 0);
    if (!dac.empty()) dac.back() = 0x64;
    std::vector<std::uint8_t> fields = cat({item2(5, model), item2(12, {'V', '1', 0}), item2(17, dac),
                                            item2(8, {static_cast<std::uint8_t>(h.version)}),
                                            item2(9, {static_cast<std::uint8_t>(h.entries)})});
    auto add = [&](const std::vector<std::uint8_t>& item) { fields.insert(fields.end(), item.begin(), item.end()); };
    for (int i = 0; i < h.listEntries; ++i) add(item2(10, {0x10, static_cast<std::uint8_t>(0x1D + i)}));
    for (int i = 0; i < h.bandEntries; ++i) add(item2(20, {0, static_cast<std::uint8_t>(41 + i)}));
    add(item2(13, {static_cast<std::uint8_t>(h.chips)}));
    add(item2(14, {static_cast<std::uint8_t>(h.ants)}));
    add(item2(21, {static_cast<std::uint8_t>(h.vswrPairs)}));
    for (int i = 0; i < h.counts; ++i) add(item2(15, {static_cast<std::uint8_t>(h.countValue)}));
    return withCrc(cat({item2(3, fields), item2(1, {})}));
  };
  struct Case {
    const char* name;
    Header header;
    const char* why;  // nullptr: loads
  };
  auto with = [](auto change) {
    Header h;
    change(h);
    return h;
  };
  const Case cases[] = {
      {"one band", Header{}, nullptr},
      {"five bands", with([](Header& h) { h.entries = h.listEntries = 5; }), nullptr},
      {"no band", with([](Header& h) { h.entries = 0; }), "band count outside 1..5"},
      {"six bands", with([](Header& h) { h.entries = 6; h.listEntries = 5; }), "band count outside 1..5"},
      {"six power list entries", with([](Header& h) { h.listEntries = 6; }), "more than 5 list entries"},
      {"five band list entries", with([](Header& h) { h.bandEntries = 5; }), nullptr},
      {"six band list entries", with([](Header& h) { h.bandEntries = 6; }), "more than 5 list entries"},
      {"one antenna", with([](Header& h) { h.ants = 1; }), nullptr},
      {"30 antennas", with([](Header& h) { h.ants = 30; }), nullptr},
      {"no antenna", with([](Header& h) { h.ants = 0; }), "ant_num outside 1..30"},
      {"31 antennas", with([](Header& h) { h.ants = 31; }), "ant_num outside 1..30"},
      {"a count with 30 antennas", with([](Header& h) { h.ants = 30; h.counts = 1; }), nullptr},
      {"a count with 31 antennas", with([](Header& h) { h.ants = 31; h.counts = 1; }), "count before a valid ant_num"},
      {"no chip", with([](Header& h) { h.chips = 0; }), nullptr},
      {"8 chips", with([](Header& h) { h.chips = 8; }), nullptr},
      {"9 chips", with([](Header& h) { h.chips = 9; }), "chip_num outside 0..8"},
      {"chips -1", with([](Header& h) { h.chips = 0xFF; }), "chip_num outside 0..8"},
      {"64 VSWR pairs", with([](Header& h) { h.vswrPairs = 64; }), nullptr},
      {"65 VSWR pairs", with([](Header& h) { h.vswrPairs = 65; }), "vswr_pair outside 0..64"},
      {"VSWR pairs -1", with([](Header& h) { h.vswrPairs = 0xFF; }), "vswr_pair outside 0..64"},
      {"60 counts of 2 antennas", with([](Header& h) { h.counts = 60; h.countValue = 0; }), nullptr},
      {"61 counts of 2 antennas", with([](Header& h) { h.counts = 61; h.countValue = 0; }), "count table full"},
      {"a count of 0", with([](Header& h) { h.counts = 1; h.countValue = 0; }), nullptr},
      {"a count of -1", with([](Header& h) { h.counts = 1; h.countValue = 0xFF; }), "negative point count"},
      {"model of 99 characters", with([](Header& h) { h.model = 99; }), nullptr},
      {"model of 100 characters", with([](Header& h) { h.model = 100; }), "text longer than 99 characters"},
      {"DAC of no byte", with([](Header& h) { h.numberBytes = 0; }), nullptr},
      {"DAC of 5 bytes", with([](Header& h) { h.numberBytes = 5; }), "number longer than 4 bytes"},
  };
  for (const Case& c : cases) {
    radio::CalSet set;
    std::string why;
    const int result = radio::decodeCalibration(file(c.header), set, &why);
    if (c.why != nullptr) {
      EXPECT_EQ(result, -1) << c.name;
      EXPECT_EQ(why, c.why) << c.name;
      continue;
    }
    ASSERT_EQ(result, 1) << c.name << ": " << why;
    const Header& h = c.header;
    EXPECT_EQ(*set.header->model_state, std::string(h.model, 'M')) << c.name;
    EXPECT_EQ(set.header->dac_value, h.numberBytes == 0 ? 0 : 0x64) << c.name;
    ASSERT_EQ(set.bands->size(), static_cast<std::size_t>(h.entries)) << c.name;
    for (int b = 0; b < h.entries; ++b) {
      EXPECT_EQ((*set.bands)[static_cast<std::size_t>(b)].band, (0x101D + b) / 100) << c.name;
      EXPECT_EQ((*set.bands)[static_cast<std::size_t>(b)].tx_entry.size(), static_cast<std::size_t>(h.ants)) << c.name;
    }
    EXPECT_EQ(set.bands->back().tx_caldata.size(), static_cast<std::size_t>(h.ants)) << c.name;
    ASSERT_EQ(set.chips->size(), static_cast<std::size_t>(h.chips)) << c.name;
    for (const auto& chip : *set.chips) EXPECT_EQ(chip.rx_gain_table.size(), static_cast<std::size_t>(h.ants)) << c.name;
    EXPECT_EQ(set.header->vswr_pair, h.vswrPairs) << c.name;
    for (int i = 0; i < h.bandEntries; ++i) EXPECT_EQ(set.header->max_band[static_cast<std::size_t>(i)], 41 + i) << c.name;
  }
}

// VSWR points of a version 2 file (antenna 0: one point of two pairs, antenna 1: none) at their
// counts and one past: a point more than counted, a pair more than vswr_pair, a pair before
// its point, a point for the antenna without any are refused with their reasons.
TEST_F(CalFileTest, VswrPointsAndPairsAtTheirCounts) {
  auto header = item2(3, cat({item2(5, {'M', 0}), item2(12, {'V', 0}), item2(8, {2}), item2(9, {1}), item2(10, {25}),
                              item2(20, {0, 41}), item2(13, {1}), item2(14, {2}), item2(21, {2}), item2(22, {1}),
                              item2(22, {0})}));
  auto file = [&](const std::vector<std::uint8_t>& antenna0, const std::vector<std::uint8_t>& antenna1) {
    return withCrc(cat({header, item2(1, {}), item2(4, cat({item2(18, antenna0), item2(19, antenna1)}))}));
  };
  const std::vector<std::uint8_t> point = {17, 4, 0, 0x03, 0x93, 0x87, 18, 1, 5, 18, 2, 0xFF, 0xFA, 19, 1, 7, 19, 1, 8};
  const struct {
    const char* name;
    std::vector<std::uint8_t> antenna0, antenna1;
    const char* why;
  } cases[] = {
      {"one point of two pairs", point, {}, nullptr},
      {"fields of other kinds around it, ignored", cat({{1, 1, 41, 2, 1, 9}, point, {5, 1, 3, 20, 1, 4}}), {}, nullptr},
      {"a second point", cat({point, {17, 1, 1}}), {}, "more VSWR points than counted"},
      {"a third power pair", cat({point, {18, 1, 1}}), {}, "more VSWR pairs than vswr_pair"},
      {"a third ADC pair", cat({point, {19, 1, 1}}), {}, "more VSWR pairs than vswr_pair"},
      {"a pair before its point", {18, 1, 5}, {}, "VSWR pair before its point"},
      {"a point for antenna 1", point, {17, 1, 1}, "more VSWR points than counted"},
  };
  for (const auto& c : cases) {
    radio::CalSet set;
    std::string why;
    const int result = radio::decodeCalibration(file(c.antenna0, c.antenna1), set, &why);
    if (c.why != nullptr) {
      EXPECT_EQ(result, -1) << c.name;
      EXPECT_EQ(why, c.why) << c.name;
      continue;
    }
    ASSERT_EQ(result, 1) << c.name << ": " << why;
    const auto& vswr = (*set.bands)[0].vswr_data;
    ASSERT_EQ(vswr.size(), 2u);
    EXPECT_EQ(vswr[0].Frequency, std::vector<int>{234375});
    EXPECT_EQ(vswr[0].vswr_power, (std::vector<std::vector<int>>{{5, -6}}));
    EXPECT_EQ(vswr[0].vswr_ADC, (std::vector<std::vector<int>>{{7, 8}}));
    EXPECT_TRUE(vswr[1].Frequency.empty());
    EXPECT_EQ((*set.bands)[0].band, 41);
    EXPECT_EQ(set.header->max_band[0], 41);
  }
  // A point given fewer pairs than vswr_pair keeps 0 in the pairs it was not given.
  radio::CalSet set;
  std::string why;
  ASSERT_EQ(radio::decodeCalibration(file({17, 4, 0, 0x03, 0x93, 0x87, 18, 1, 5, 19, 1, 7}, {}), set, &why), 1) << why;
  const auto& vswr = (*set.bands)[0].vswr_data;
  ASSERT_EQ(vswr.size(), 2u);
  EXPECT_EQ(vswr[0].vswr_power, (std::vector<std::vector<int>>{{5, 0}}));
  EXPECT_EQ(vswr[0].vswr_ADC, (std::vector<std::vector<int>>{{7, 0}}));
}

// A band given by its points alone (no point counts): each antenna is written with the points
// it has, an antenna without a row with none.
TEST_F(CalFileTest, AnAntennaWithoutPointsIsWrittenWithNone) {
  radio::cal_header h;
  h.model_state = "M";
  h.hardware_ver = "V1";
  h.cal_version = 1;
  h.max_power_entry = 1;
  h.max_power[0] = 4125;
  h.chip_num = 1;
  h.ant_num = 2;
  radio::cal_band_info band;
  band.band = 41;
  band.tx_caldata.assign(1, std::vector<radio::tx_cal_point>(1));
  band.tx_caldata[0][0].Freq = 250000;
  band.tx_caldata[0][0].Bandwidth = 20;
  band.rx_caldata.assign(1, std::vector<radio::rx_cal_point>(2));
  radio::CalSet set;
  std::string why;
  ASSERT_EQ(radio::decodeCalibration(radio::encodeCalibration(h, {band}), set, &why), 1) << why;
  const auto& decoded = (*set.bands)[0];
  EXPECT_EQ(decoded.tx_entry, (std::vector<int>{1, 0}));
  EXPECT_EQ(decoded.rx_entry, (std::vector<int>{2, 0}));
  EXPECT_EQ(decoded.tx_caldata[0][0].Freq, 250000);
}

TEST_F(CalFileTest, BoundedFuzzingNeverLeavesTheInput) {
  auto base = Sim::calibrationFile(radiotest::describe(radiotest::kBand40Board));
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    auto bytes = base;
    bytes.resize(bytes.size() - 4);
    int flips = 1 + static_cast<int>(next() % 4);
    for (int i = 0; i < flips; ++i) bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next());
    if (next() % 4 == 0) bytes.resize(next() % bytes.size());
    bytes = withCrc(bytes);  // a matching CRC, so the decoder walks the damaged items
    radio::CalSet set;
    accepted += radio::decodeCalibration(bytes, set) == 1 ? 1 : 0;
  }
  EXPECT_GT(accepted, 0);  // some damage is harmless (values), and such files still load
}

// A load refused says why in the operation log: a file that does not decode (its reason), one
// without its model or hardware version text. A load that takes the file marks it loaded.
TEST_F(CalFileTest, ALoadSaysWhyItRefusesAFile) {
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  auto without = [](int tag) {
    auto header = headerV1();
    std::vector<std::uint8_t> fields(header.begin() + 3, header.end()), kept;
    for (std::size_t at = 0; at < fields.size();) {
      const std::size_t size = 3 + static_cast<std::size_t>((fields[at + 1] << 8) | fields[at + 2]);
      if (fields[at] != tag) kept.insert(kept.end(), fields.begin() + static_cast<long>(at), fields.begin() + static_cast<long>(at + size));
      at += size;
    }
    return withCrc(cat({item2(3, kept), item2(1, cat({txBlock(1, {}), txBlock(2, {})}))}));
  };
  auto damaged = without(0);
  damaged[4] ^= 1;
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    int result;
    const char* line;
  } cases[] = {
      {"whole", without(0), 1, nullptr},
      {"damaged", damaged, -1, "[ERROR][READ_BIN_FILE] refused: CRC mismatch\n"},
      {"no model", without(5), -1, "[ERROR][READ_BIN_FILE] cal_header_data->model_state is NULL\n"},
      {"no hardware version", without(12), -1, "[ERROR][READ_BIN_FILE] cal_header_data->hardware_ver is NULL\n"},
  };
  for (const auto& c : cases) {
    radio::Cal_file_loaded = 0;
    root_.remove("/var/log/RF_LOG.txt");
    testing::internal::CaptureStdout();
    EXPECT_EQ(radio::loadCalibration(c.file, true), c.result) << c.name;
    testing::internal::GetCapturedStdout();
    const std::string log = root_.readFile("/var/log/RF_LOG.txt");
    EXPECT_EQ(radio::Cal_file_loaded, c.result == 1 ? 1 : 0) << c.name;
    if (c.line != nullptr) {
      EXPECT_NE(log.find(c.line), std::string::npos) << c.name << "\n" << log;
    } else {
      EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << c.name << "\n" << log;
    }
  }
}

// The calibration file of the working folder: without it both readers say so and use the
// defaults; with it they decode it.
TEST_F(CalFileTest, TheWorkingFoldersFileOrTheDefaults) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(root_.path().c_str()), 0);
  radio::CalSet set;
  testing::internal::CaptureStdout();
  EXPECT_EQ(radio::Get_bin_caldata(set), -1);
  EXPECT_EQ(radio::READ_BIN_FILE(), -1);
  std::vector<std::uint8_t> read;
  EXPECT_EQ(radio::read_binary_file(read), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Calibraiotn data read failed.\nUse default setting.\nCalibraiotn data read failed.\nUse default setting.\n");
  const auto bytes = Sim::calibrationFile(radiotest::describe(radiotest::kBand40Board));
  root_.writeFile(std::string("/") + radio::kCalFileName, std::string(bytes.begin(), bytes.end()));
  testing::internal::CaptureStdout();
  EXPECT_EQ(radio::Get_bin_caldata(set), 1);
  EXPECT_EQ(radio::READ_BIN_FILE(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(*set.header->model_state, "KOVRAL-101_RF_SB40_ADI");
  EXPECT_EQ(radio::Cal_file_loaded, 1);
  // An empty file is there: it is decoded, and refused as too short, not taken for a missing one.
  root_.writeFile(std::string("/") + radio::kCalFileName, "");
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(radio::READ_BIN_FILE(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(root_.readFile("/var/log/RF_LOG.txt").find("[ERROR][READ_BIN_FILE] refused: shorter than its CRC\n"),
            std::string::npos);
  ASSERT_EQ(chdir(previous), 0);
}

TEST_F(CalFileTest, LoadWithoutFileTakesTheBootEnvironment) {
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\n[ \"$1\" = model_name_rf ] && echo KOVRAL-104_RF_SB7_ADI\nexit 0\n");
  testing::internal::CaptureStdout();
  const int loaded = radio::loadCalibration({}, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Calibraiotn data read failed.\nUse default setting.\n");
  EXPECT_EQ(loaded, -1);
  auto header = radio::calRoots().header;
  ASSERT_TRUE(header);
  EXPECT_EQ(*header->model_state, "KOVRAL-104_RF_SB7_ADI\n");
  EXPECT_EQ(*header->hardware_ver, "V00");
  EXPECT_EQ(header->dac_value, 35000);
  EXPECT_EQ(radio::Cal_file_loaded, 0);
  // A text the boot environment lacks takes its default, and the operation log says which.
  const char kNoModel[] = "[ERROR][READ_BIN_FILE] Loss the Uboot Model_Name.\n";
  const char kNoVersion[] = "[ERROR][READ_BIN_FILE] Loss the Uboot Model_Ver.\n";
  std::string log = root_.readFile("/var/log/RF_LOG.txt");
  EXPECT_EQ(log.find(kNoModel), std::string::npos) << log;
  EXPECT_NE(log.find(kNoVersion), std::string::npos) << log;
  EXPECT_NE(log.find("[DEBUG][READ_BIN_FILE] Use uboot parameter be the Model_Name.\n"), std::string::npos) << log;
  // A version from the boot environment is told the same way.
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\n[ \"$1\" = model_ver_rf ] && echo V07\nexit 0\n");
  root_.remove("/var/log/RF_LOG.txt");
  testing::internal::CaptureStdout();
  EXPECT_EQ(radio::loadCalibration({}, false), -1);
  testing::internal::GetCapturedStdout();
  log = root_.readFile("/var/log/RF_LOG.txt");
  EXPECT_NE(log.find("[DEBUG][READ_BIN_FILE] Use uboot parameter be the Model_Ver.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(kNoVersion), std::string::npos) << log;
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  root_.remove("/var/log/RF_LOG.txt");
  testing::internal::CaptureStdout();
  EXPECT_EQ(radio::loadCalibration({}, false), -1);
  testing::internal::GetCapturedStdout();
  header = radio::calRoots().header;
  ASSERT_TRUE(header);
  EXPECT_EQ(*header->model_state, "KOVRAL-101_RF_SB3_ADI");
  EXPECT_EQ(*header->hardware_ver, "V00");
  log = root_.readFile("/var/log/RF_LOG.txt");
  EXPECT_NE(log.find(kNoModel), std::string::npos) << log;
  EXPECT_NE(log.find(kNoVersion), std::string::npos) << log;
  // The boot environment's texts are kept up to 99 (model) and 9 (hardware version) characters.
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = model_name_rf ] && echo " + std::string(120, 'K') +
                                          "\n[ \"$1\" = model_ver_rf ] && echo V123456789012\nexit 0\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(radio::loadCalibration({}, false), -1);
  testing::internal::GetCapturedStdout();
  header = radio::calRoots().header;
  ASSERT_TRUE(header);
  EXPECT_EQ(*header->model_state, std::string(99, 'K'));
  EXPECT_EQ(*header->hardware_ver, "V12345678");
}

// ---- Lookups and tables -----------------------------------------------------------------

class LookupTest : public RadioFixture {
 protected:
  void load(const char* board) {
    ASSERT_EQ(radio::loadCalibration(Sim::calibrationFile(radiotest::describe(board)), true), 1);
    radio::Set_Gain_table_range();
  }
  // The board loaded and chip 0 on a band 40 carrier of 20 MHz at 2350 MHz, both directions.
  void loadOnBand40Carrier(const char* board) {
    load(board);
    radio::set_chip_Bandwidth(0, 20);
    radio::set_chip_Band(0, 40);
    radio::set_chip_Tx_frequency(0, 2350000);
    radio::set_chip_Rx_frequency(0, 2350000);
  }
};

TEST_F(LookupTest, BracketAndWeight) {
  load(radiotest::kBand40Board);
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  struct Case {
    int kHz, lo, hi;
    float w;
  } cases[] = {{2350000, 0, 1, 0.5f}, {2290000, 0, 0, 0.0f}, {2300000, 0, 0, 0.0f}, {2410000, 1, 1, 0.0f}, {2400000, 1, 1, 0.0f}};
  for (const auto& c : cases) {
    radio::set_chip_Tx_frequency(0, c.kHz);
    auto p = radio::get_gain_table_parameter_t(0, 0);
    EXPECT_EQ(p.band, 40) << c.kHz;
    EXPECT_EQ(p.lo, c.lo) << c.kHz;
    EXPECT_EQ(p.hi, c.hi) << c.kHz;
    EXPECT_FLOAT_EQ(p.w, c.w) << c.kHz;
  }
}

TEST_F(LookupTest, TransmitTableFromTheWorkedExample) {
  load(radiotest::kBand40Board);
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  radio::set_chip_Tx_frequency(0, 2350000);
  ASSERT_EQ(radio::update_tx_gain_table_v2(0, 0, radio::get_gain_table_parameter_t(0, 0)), 1);
  const auto& t = radio::chipRecord(0)->tx_gain_table[0];
  EXPECT_EQ(t.entries[8].RegValue, 110);
  EXPECT_FLOAT_EQ(t.entries[8].ActualPower, 22.0f);
  for (int k : {0, 8, 60}) EXPECT_FLOAT_EQ(t.entries[static_cast<std::size_t>(k)].RequestPower, 30.0f - static_cast<float>(k));
  EXPECT_EQ(t.entries[0].RegValue, 142);
  EXPECT_FLOAT_EQ(t.entries[0].ActualPower, 30.0f);
  EXPECT_EQ(t.entries[60].RegValue, 0);
  EXPECT_FLOAT_EQ(t.entries[60].ActualPower, -5.5f);
  struct {
    double d;
    int m;
  } steps[] = {{2.7, 2}, {-2.7, -3}, {-2.5, -3}, {-2.3, -2}, {0.0, 0}};
  for (const auto& s : steps) EXPECT_EQ(radio::txStepOf(s.d), s.m) << s.d;
  // A table whose top lies above 30 dBm is refused at its first entry, and says so.
  radio::chipRecord(0)->tx_gain_table[1].MaxPower = 30.5f;
  testing::internal::CaptureStdout();
  EXPECT_EQ(radio::update_tx_gain_table_v2(0, 1, radio::get_gain_table_parameter_t(0, 1)), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error : Cannot set power value larger than Cal Max Power...\n");
}

TEST_F(LookupTest, MissingBandwidthUsesTenMegahertzPointsAndFlagsThePath) {
  load(radiotest::kBand3Board);
  radio::set_chip_Band(0, 3);
  radio::set_chip_Bandwidth(0, 20);
  radio::set_chip_Tx_frequency(0, 1842500);
  auto p = radio::get_gain_table_parameter_t(0, 0);
  EXPECT_EQ(p.bandwidth, 10);
  EXPECT_EQ(p.count, 1);
  EXPECT_EQ(radio::chipRecord(0)->Tx_compensate[0], 1);
  radio::set_chip_Bandwidth(0, 10);
  (void)radio::get_gain_table_parameter_t(0, 0);
  EXPECT_EQ(radio::chipRecord(0)->Tx_compensate[0], 0);
  // The receive lookup flags its own path, each antenna apart.
  radio::set_chip_Rx_frequency(0, 1747500);
  for (int a = 0; a < 2; ++a) {
    radio::set_chip_Bandwidth(0, 20);
    auto r = radio::get_gain_table_parameter_r(0, a);
    EXPECT_EQ(r.bandwidth, 10) << a;
    ASSERT_EQ(radio::chipRecord(0)->Rx_compensate.size(), 2u);
    EXPECT_EQ(radio::chipRecord(0)->Rx_compensate[static_cast<std::size_t>(a)], 1) << a;
    EXPECT_EQ(radio::chipRecord(0)->Rx_compensate[static_cast<std::size_t>(1 - a)], 0) << a;
    radio::set_chip_Bandwidth(0, 10);
    (void)radio::get_gain_table_parameter_r(0, a);
    EXPECT_EQ(radio::chipRecord(0)->Rx_compensate[static_cast<std::size_t>(a)], 0) << a;
  }
  // The replacement is told in the operation log once in the program's life, not at each lookup.
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  radio::set_chip_Bandwidth(0, 20);
  for (int i = 0; i < 3; ++i) (void)radio::get_gain_table_parameter_t(0, 0);
  const std::string log = root_.readFile("/var/log/RF_LOG.txt");
  auto count = [&log](const std::string& line) {
    std::size_t n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_LE(count("Not have Cal data in ant 0 Bandwidth 20\n"), 1u) << log;
  EXPECT_LE(count("Use 10MHz Caldata replace\n"), 1u) << log;
}

TEST_F(LookupTest, ReceiveTableRounding) {
  std::string board = radiotest::kBand40Board;
  board.replace(board.find("gaincal=0"), 9, "gaincal=150");
  load(board.c_str());
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  radio::set_chip_Rx_frequency(0, 2350000);
  ASSERT_EQ(radio::update_rx_gain_table_v2(0, 0, radio::get_gain_table_parameter_r(0, 0)), 1);
  const auto& e = radio::chipRecord(0)->rx_gain_table[0].entries;
  EXPECT_FLOAT_EQ(e[0].RealGain, 71.0f);
  EXPECT_FLOAT_EQ(e[0].AdiSetGain, 72.5f);
  EXPECT_EQ(e[0].Register, 73);
  EXPECT_FLOAT_EQ(e[0].CalGain, 1.5f);
}

// The sniffer lookup reads the sniffer points of each path (version 3), not the receive ones:
// each path's own correction at the carrier's bandwidth, or the 10 MHz points flagged as the
// replacement; its table update leaves the receive table as it was.
TEST_F(LookupTest, SnifferTableFromItsOwnPointsOfEachPath) {
  std::string board = radiotest::kBand40Board;
  board.replace(board.find("version=2"), 9, "version=3");
  board += "snf ant=0 bw=20 temp=25 freq=235000 gaincal=250 lna=0,0,0,0 mix=0,0,0,0\n"
           "snf ant=0 bw=10 temp=40 freq=235000 gaincal=900 lna=0,0,0,0 mix=0,0,0,0\n"
           "snf ant=1 bw=20 temp=30 freq=235000 gaincal=-120 lna=0,0,0,0 mix=0,0,0,0\n"
           "snf ant=1 bw=10 temp=45 freq=235000 gaincal=800 lna=0,0,0,0 mix=0,0,0,0\n";
  load(board.c_str());
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  ASSERT_EQ(radio::chipRecord(0)->Snf_compensate, std::vector<int>(2, 0));
  radio::set_chip_Band(0, 40);
  radio::set_chip_Rx_frequency(0, 2350000);
  struct Case {
    int bandwidth, antenna, temp, gainCal, flag;
  } cases[] = {{20, 0, 25, 250, 0}, {20, 1, 30, -120, 0}, {5, 0, 40, 900, 1}, {5, 1, 45, 800, 1}};
  for (const auto& c : cases) {
    radio::set_chip_Bandwidth(0, c.bandwidth);
    const auto p = radio::get_gain_table_parameter_s(0, c.antenna);
    const auto a = static_cast<std::size_t>(c.antenna);
    EXPECT_EQ(p.count, 1) << c.bandwidth << "/" << c.antenna;
    EXPECT_EQ(p.bandwidth, c.flag != 0 ? 10 : c.bandwidth) << c.bandwidth << "/" << c.antenna;
    EXPECT_FLOAT_EQ(p.at(radio::kRxTemp), static_cast<float>(c.temp)) << c.bandwidth << "/" << c.antenna;
    EXPECT_FLOAT_EQ(p.at(radio::kRxGainCal), static_cast<float>(c.gainCal)) << c.bandwidth << "/" << c.antenna;
    EXPECT_EQ(radio::chipRecord(0)->Snf_compensate[a], c.flag) << c.bandwidth << "/" << c.antenna;
    EXPECT_EQ(radio::chipRecord(0)->Rx_compensate[a], 0) << c.bandwidth << "/" << c.antenna;
    if (c.flag != 0 && c.antenna == 0) {
      // The program's first replacement of sniffer points is told (only this test looks them up).
      EXPECT_NE(root_.readFile("/var/log/RF_LOG.txt").find("Not have Cal data in ant 0 Bandwidth 5\n"), std::string::npos);
    }
    ASSERT_EQ(radio::update_snf_gain_table_v2(0, c.antenna, p), 1);
    EXPECT_FLOAT_EQ(radio::chipRecord(0)->snf_gain_table[a].entries[0].CalGain, static_cast<float>(c.gainCal) / 100.0f);
    EXPECT_FLOAT_EQ(radio::chipRecord(0)->rx_gain_table[a].entries[0].CalGain, 0.0f);
  }
}

// Without a calibration the table ranges and the table updates have nothing to set: each says
// what it does and returns.
TEST_F(LookupTest, TableStepsWithoutCalibrationSetNothing) {
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  testing::internal::CaptureStdout();
  radio::Set_Gain_table_range();
  radio::update_tx_power_table(0);
  radio::update_rx_gain_table(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(radio::chipRecord(0), nullptr);
  EXPECT_EQ(root_.readFile("/var/log/RF_LOG.txt"),
            "[##########Record RF operation log###########]\n"
            "[INFO][Set_Gain_table_range] Set the Max/Min tx & rx gain\n"
            "[INFO][update_tx_power_table] Update the tx power table.\n"
            "[INFO][update_rx_gain_table] update the rx gain table\n");
}

// The calibration's tables are made rows by columns, a count below 1 making none.
TEST_F(LookupTest, CalibrationTablesOfEveryShape) {
  const struct {
    int rows, cols;
    std::size_t madeRows, madeCols;
  } shapes[] = {{2, 3, 2, 3}, {1, 0, 1, 0}, {0, 4, 0, 0}, {-1, 4, 0, 0}, {3, -2, 3, 0}};
  for (const auto& s : shapes) {
    const auto tx = radio::allocte_2D_Tx_Caldata(s.rows, s.cols);
    const auto rx = radio::allocte_2D_Rx_Caldata(s.rows, s.cols);
    const auto ints = radio::allocte_2D_int_array(s.rows, s.cols, 7);
    EXPECT_EQ(tx.size(), s.madeRows) << s.rows << "x" << s.cols;
    EXPECT_EQ(rx.size(), s.madeRows) << s.rows << "x" << s.cols;
    EXPECT_EQ(ints.size(), s.madeRows) << s.rows << "x" << s.cols;
    for (std::size_t r = 0; r < s.madeRows; ++r) {
      EXPECT_EQ(tx[r].size(), s.madeCols) << s.rows << "x" << s.cols;
      EXPECT_EQ(rx[r].size(), s.madeCols) << s.rows << "x" << s.cols;
      EXPECT_EQ(ints[r], std::vector<int>(s.madeCols, 7)) << s.rows << "x" << s.cols;
    }
  }
}

// A path's points past its entry count are not the calibration's: neither counted nor looked up.
TEST_F(LookupTest, PointsPastTheEntryCountAreNotLookedAt) {
  load(radiotest::kBand40Board);
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  radio::set_chip_Tx_frequency(0, 2350000);
  radio::set_chip_Rx_frequency(0, 2350000);
  auto& band = (*radio::calRoots().bands)[0];
  ASSERT_EQ(band.tx_entry[0], 2);
  ASSERT_EQ(band.rx_entry[0], 1);
  radio::tx_cal_point tx;
  tx.Temp = 25, tx.Freq = 235000, tx.Power = 999, tx.Reg = 400, tx.Slope = 400, tx.Bandwidth = 20;
  band.tx_caldata[0].push_back(tx);
  radio::rx_cal_point rx = band.rx_caldata[0][0];
  rx.Freq = 236000, rx.GainCal = 999;
  band.rx_caldata[0].push_back(rx);
  const radio::cal_header& h = *radio::calRoots().header;
  EXPECT_EQ(radio::Check_Tx_Cal_Data(*radio::calRoots().bands, h, 0, 0, 20), 2);
  EXPECT_EQ(radio::Check_Rx_Cal_Data(*radio::calRoots().bands, h, 0, 0, 20), 1);
  // No path past the calibration's two, nor a band past its one.
  EXPECT_EQ(radio::Check_Tx_Cal_Data(*radio::calRoots().bands, h, 2, 0, 20), -1);
  EXPECT_EQ(radio::Check_Rx_Cal_Data(*radio::calRoots().bands, h, 2, 0, 20), -1);
  EXPECT_EQ(radio::Check_Tx_Cal_Data(*radio::calRoots().bands, h, 0, 1, 20), -1);
  const auto t = radio::get_gain_table_parameter_t(0, 0);
  EXPECT_EQ(t.count, 2);
  EXPECT_FLOAT_EQ(t.at(radio::kTxPower), 220.0f);
  const auto r = radio::get_gain_table_parameter_r(0, 0);
  EXPECT_EQ(r.count, 1);
  EXPECT_FLOAT_EQ(r.at(radio::kRxGainCal), 0.0f);
}

TEST_F(LookupTest, ReceiveGainRowsWithZeroCorrections) {
  load(radiotest::kBand40Board);
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  radio::Rx_Gain_Table_Generator(2);
  auto& tables = *radio::Get_Compensated_Table();
  struct Row {
    int total, lna, mix, lpf, tia;
  } rows[] = {{30, 14, 15, 1, 0}, {34, 14, 15, 5, 0}, {35, 17, 15, 3, 0}, {50, 17, 15, 18, 0}, {51, 21, 12, 18, 0},
              {65, 21, 26, 18, 0}, {66, 21, 26, 19, 0}, {71, 21, 26, 24, 0}, {29, 14, 15, 0, 0}, {28, 3, 15, 10, 0},
              {20, 3, 9, 14, -6}, {0, 3, 0, 3, -6}};
  for (int a = 0; a < 2; ++a) {
    for (const auto& r : rows) {
      const auto& got = tables[static_cast<std::size_t>(a)][static_cast<std::size_t>(r.total)];
      EXPECT_EQ(got.Total_gain, r.total);
      EXPECT_EQ(got.LNA, r.lna) << r.total;
      EXPECT_EQ(got.Mix, r.mix) << r.total;
      EXPECT_EQ(got.LPF, r.lpf) << r.total;
      EXPECT_EQ(got.TIA, r.tia) << r.total;
      EXPECT_FLOAT_EQ(got.Fractional_offs, 0.0f);
    }
    for (int t = 0; t < 72; ++t) EXPECT_EQ(tables[static_cast<std::size_t>(a)][static_cast<std::size_t>(t)].Total_gain, t);
  }
  EXPECT_EQ(radio::table_upper_bound, 71);
  EXPECT_EQ(radio::table_lower_bound, 0);
  struct {
    float x;
    int n;
  } rounding[] = {{0.5f, 0}, {0.51f, 1}, {-0.7f, 0}, {1.5f, 1}};
  for (const auto& r : rounding) EXPECT_EQ(radio::passRound(r.x), r.n) << r.x;
}

TEST_F(LookupTest, GenerationLogsFollowAnyRfLogValue) {
  load(radiotest::kBand40Board);
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 7\nexit 0\n");  // not 1: table logs only
  radio::Rx_Gain_Table_Generator(2);
  auto up = root_.readFile("/var/log/Rx_Up_log.txt");
  auto down = root_.readFile("/var/log/Rx_Down_log.txt");
  EXPECT_EQ(up.substr(0, up.find('\n') + 1), "xxxxxxxxxxxxxxxxxxxxxxxANT-0xxxxxxxxxxxxxxxxxxxxxx\n");
  EXPECT_NE(up.find("TotalGain:30 LNA:14 MIX:15 LPF:1 TIA:0 GainCal:0.000000 lna_offs:0.000000 mix_offs:0.000000 "
                    "GainCal_fraction:0.000000 Fractional_offs:0.000000\n"),
            std::string::npos);
  // A row of a segment that moves the mixer is logged too.
  EXPECT_NE(up.find("TotalGain:51 LNA:21 MIX:12 LPF:18 TIA:0 GainCal:0.000000 lna_offs:0.000000 mix_offs:0.000000 "
                    "GainCal_fraction:0.000000 Fractional_offs:0.000000\n"),
            std::string::npos);
  EXPECT_NE(down.find("TotalGain:0 LNA:3 MIX:0 LPF:3 TIA:-6 GainCal:0.000000 lna_offs:0.000000 mix_offs:0.000000 "
                      "GainCal_fraction:0.000000  Fractional_offs:0.000000\n"),
            std::string::npos);
  EXPECT_NE(down.find("ANT-1"), std::string::npos);
  EXPECT_FALSE(root_.exists("/var/log/RF_LOG.txt"));
}

// With RF_LOG 1 the generation ends its logs with the table's bounds on the console; a log
// that cannot be opened is said, and the rows go on without it.
TEST_F(LookupTest, GenerationLogsEndWithTheBoundsAndSayAMissingLogFile) {
  load(radiotest::kBand40Board);
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  root_.makeDir("/var/log/Rx_Up_log.txt");  // a directory: the up log cannot be opened
  testing::internal::CaptureStdout();
  radio::Rx_Gain_Table_Generator(2);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("no memory\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Gain Table End\ntable_upper_bound:71 table_lower_bound:0\n"), std::string::npos) << out;
  EXPECT_NE(root_.readFile("/var/log/Rx_Down_log.txt").find("ANT-1"), std::string::npos);
}

// A gain one below the table (index 72) takes the last calibrated row's correction, as any
// lower gain does; each receive path is pointed at its gain table row.
TEST_F(LookupTest, ReceiveGainJustBelowTheTableTakesTheLastRow) {
  load(radiotest::kBand40Board);
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  radio::Rx_Gain_Table_Generator(2);
  radio::chip_gain_table* chip = radio::chipRecord(0);
  ASSERT_NE(chip, nullptr);
  ASSERT_EQ(chip->rx_gain_table.size(), 2u);
  for (auto& table : chip->rx_gain_table) table.entries[71].CalGain = 5;
  chip->rx_gain_table[1].MinGain = 0;
  for (int gain : {-1, -20}) {
    chip_.setReg(0x109, 0);
    chip_.setReg(0x10C, 0);
    radio::TVK_SET_Cal_Gain_v3(0, gain);
    EXPECT_EQ(chip_.reg(0x109), 70) << "Rx1 takes the gain table row 70";
    EXPECT_EQ(chip_.reg(0x10C), 71) << "Rx2 takes the gain table row 71";
    EXPECT_EQ(radio::Get_Use_Gain_idx(0), gain + 5 < 0 ? 0 : gain + 5) << gain;
    EXPECT_EQ(radio::Get_Use_Gain_idx(1), gain + 5 < 0 ? 0 : gain + 5) << gain;
  }
}

// A measurement on a TDD band (33 to 48, the first calibration block's) first sets the
// switches for receiving; other bands leave them.
TEST_F(LookupTest, RssiOnATddBandSetsTheSwitchesFirst) {
  load(radiotest::kBand40Board);
  for (int band : {32, 33, 40, 48, 49, 3}) {
    (*radio::calRoots().bands)[0].band = band;
    chip_.clearTrace();
    testing::internal::CaptureStdout();
    (void)radio::TVK_GET_RSSI_v2(0, 0);
    testing::internal::GetCapturedStdout();
    std::vector<std::string> writes;
    for (const auto& line : chip_.trace())
      if (line[0] == 'W') writes.push_back(line);
    const std::vector<std::string> tdd = {"W 0x25a 0x61", "W 0x004 0x03", "W 0x027 0x40"};
    const bool isTdd = band >= 33 && band <= 48;
    ASSERT_GE(writes.size(), 3u) << band;
    EXPECT_EQ(std::vector<std::string>(writes.begin(), writes.begin() + 3) == tdd, isTdd) << band;
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "W 0x25a 0x61"), isTdd ? 1 : 0) << band;
  }
}

// The calibrated stage errors by gain: the LNA's at 3, 14, 17 and 21 dB only, the mixer's at
// 0, 3 and 9 dB and one error for every gain from 10 dB up; any other gain has none.
TEST_F(LookupTest, StageErrorsOfEachGain) {
  std::string board = radiotest::kBand40Board;
  board.replace(board.find("gaincal=0 lna=0,0,0,0 mix=0,0,0,0"), 33, "gaincal=0 lna=-40,60,-20,110 mix=10,-30,20,30");
  load(board.c_str());
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  radio::set_chip_Rx_frequency(0, 2350000);
  const std::pair<int, float> lna[] = {{3, -40}, {14, 60}, {17, -20}, {21, 110}, {0, 0}, {2, 0}, {4, 0}, {16, 0}, {22, 0}};
  const std::pair<int, float> mix[] = {{0, 10}, {3, -30}, {9, 20}, {10, 30}, {11, 30}, {26, 30},
                                       {1, 0},  {2, 0},   {4, 0},  {8, 0},   {-1, 0}};
  for (const auto& [gain, error] : lna) {
    EXPECT_FLOAT_EQ(radio::Get_LNA_offset(gain, 0), error) << "LNA " << gain;
    EXPECT_FLOAT_EQ(radio::Get_LNA_offset(gain, 1), 0.0f) << "LNA " << gain << ", antenna 1";
  }
  for (const auto& [gain, error] : mix) EXPECT_FLOAT_EQ(radio::Get_MIX_offset(gain, 0), error) << "mixer " << gain;
}

// A table that cannot follow a frequency change (the calibration has no point for the second
// path) says so, the transmit table in the operation log at error level, the receive table on
// standard output; tables that follow say nothing.
TEST_F(LookupTest, ATableThatCannotFollowAFrequencyChangeSaysSo) {
  std::string onePath;
  std::istringstream lines(radiotest::kBand40Board);
  for (std::string line; std::getline(lines, line);)
    if (line.find(" ant=1 ") == std::string::npos) onePath += line + "\n";
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  for (const std::string& board : {std::string(radiotest::kBand40Board), onePath}) {
    loadOnBand40Carrier(board.c_str());
    root_.remove("/var/log/RF_LOG.txt");
    testing::internal::CaptureStdout();
    radio::update_tx_power_table(0);
    radio::update_rx_gain_table(0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string log = root_.readFile("/var/log/RF_LOG.txt");
    const bool fails = board == onePath;
    EXPECT_EQ(log.find("[ERROR][update_tx_power_table] Update Tx Power table for frequency change failed\n") !=
                  std::string::npos,
              fails)
        << board << "\n" << log;
    EXPECT_EQ(out.find("[ERROR] Update Rx Gain table for frequency change failed\n") != std::string::npos, fails)
        << board << "\n" << out;
  }
  // A chip the calibration does not have: each table's update refuses it, and the updates say so.
  loadOnBand40Carrier(radiotest::kBand40Board);
  const auto tx = radio::get_gain_table_parameter_t(0, 0);
  const auto rx = radio::get_gain_table_parameter_r(0, 0);
  ASSERT_GT(tx.count, 0);
  ASSERT_GT(rx.count, 0);
  EXPECT_EQ(radio::update_tx_gain_table_v2(1, 0, tx), -1);
  EXPECT_EQ(radio::update_rx_gain_table_v2(1, 0, rx), -1);
  EXPECT_EQ(radio::update_snf_gain_table_v2(1, 0, rx), -1);
  root_.remove("/var/log/RF_LOG.txt");
  testing::internal::CaptureStdout();
  radio::update_tx_power_table(1);
  radio::update_rx_gain_table(1);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string log = root_.readFile("/var/log/RF_LOG.txt");
  EXPECT_NE(log.find("[ERROR][update_tx_power_table] Update Tx Power table for frequency change failed\n"), std::string::npos)
      << log;
  EXPECT_NE(out.find("[ERROR] Update Rx Gain table for frequency change failed\n"), std::string::npos) << out;
}

// Without calibration the receive gain takes no correction: the table is built and a gain of 40
// dB points both paths at row 40.
TEST_F(LookupTest, ReceiveGainWithoutCalibrationTakesNoCorrection) {
  radio::resetCalRoots();
  radio::Rx_Gain_Table_Generator(2);
  radio::TVK_SET_Cal_Gain_v3(0, 40);
  EXPECT_EQ(radio::Get_Use_Gain_idx(0), 40);
  EXPECT_EQ(radio::Get_Use_Gain_idx(1), 40);
  // A calibration without points for the second path corrects the first path alone.
  std::string board;
  std::istringstream lines(radiotest::kBand40Board);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" ant=1 ") == std::string::npos) board += line + "\n";
  }
  board.replace(board.find("gaincal=0"), 9, "gaincal=300");
  load(board.c_str());
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  radio::set_chip_Rx_frequency(0, 2350000);
  radio::update_rx_gain_table(0);
  radio::TVK_SET_Cal_Gain_v3(0, 40);
  EXPECT_EQ(radio::Get_Use_Gain_idx(0), 43);
  EXPECT_EQ(radio::Get_Use_Gain_idx(1), 40);
}

// The gain table's rows at its end: row 71 is written, row 72 (one past the 72 rows), row -1
// and a third antenna write nothing. A gain of 71 takes the correction of the table's first
// entry, a gain of 72 (above the table) that same entry.
TEST_F(LookupTest, GainRowsAtTheTablesEnds) {
  load(radiotest::kBand40Board);
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  radio::Rx_Gain_Table_Generator(2);
  auto rowWrites = [&](int antenna, int index) {
    chip_.clearTrace();
    radio::Set_ADI_Rx_Gain_compose(0, antenna, index);
    int writes = 0;
    for (const auto& line : chip_.trace())
      if (line.compare(0, 7, "W 0x131") == 0) ++writes;
    return writes;
  };
  EXPECT_EQ(rowWrites(0, 71), 1);
  EXPECT_EQ(rowWrites(1, 71), 1);
  EXPECT_EQ(rowWrites(0, 0), 1);
  EXPECT_EQ(rowWrites(0, 72), 0);
  EXPECT_EQ(rowWrites(1, 72), 0);
  EXPECT_EQ(rowWrites(0, -1), 0);
  EXPECT_EQ(rowWrites(2, 40), 0);
  radio::chip_gain_table* chip = radio::chipRecord(0);
  ASSERT_NE(chip, nullptr);
  for (auto& table : chip->rx_gain_table) {
    for (auto& e : table.entries) e.CalGain = 0;
    table.entries[0].CalGain = -3;
    table.entries[1].CalGain = -5;
  }
  for (int gain : {71, 72, 90}) {
    radio::TVK_SET_Cal_Gain_v3(0, gain);
    EXPECT_EQ(radio::Get_Use_Gain_idx(0), gain - 3 > 71 ? 71 : gain - 3) << gain;
    EXPECT_EQ(radio::Get_Use_Gain_idx(1), gain - 3 > 71 ? 71 : gain - 3) << gain;
  }
  radio::TVK_SET_Cal_Gain_v3(0, 70);
  EXPECT_EQ(radio::Get_Use_Gain_idx(0), 65);
  // The row's third word is the DC calibration flag: 0 where the chip's read-back words hold
  // the row (row 40: LNA 17, mixer 15, TIA 0 dB), 1 elsewhere (row 20: LNA 3).
  chip_.pinReg(0x134, (2 << 5) | 4);
  chip_.pinReg(0x135, 1 << 5);
  for (int antenna : {0, 1}) {
    radio::Set_ADI_Rx_Gain_compose(0, antenna, 40);
    ASSERT_EQ(chip_.gainTableRow(70 + antenna).size(), 3u);
    EXPECT_EQ(chip_.gainTableRow(70 + antenna)[2], 0) << antenna;
    radio::Set_ADI_Rx_Gain_compose(0, antenna, 20);
    EXPECT_EQ(chip_.gainTableRow(70 + antenna)[2], 1) << antenna;
  }
}

// A band 40 board whose calibration differs at 2300 and 2400 MHz on every path: transmit
// 23 dBm at words 100 / 140 and 21 dBm at words 120 / 180 (4 steps per dB), receive gain
// corrections of 0 / 1 dB and 3 / 5 dB.
const char kTwoCarrierBand40Board[] =
    "model=KOVRAL-101_RF_SB40_ADI\nhardware=V00\ndac=35000\nversion=2\nband 40 maxpower=24\n"
    "tx ant=0 bw=20 temp=25 freq=230000 power=230 reg=100 slope=400\n"
    "tx ant=0 bw=20 temp=25 freq=240000 power=210 reg=120 slope=400\n"
    "tx ant=1 bw=20 temp=25 freq=230000 power=230 reg=140 slope=400\n"
    "tx ant=1 bw=20 temp=25 freq=240000 power=210 reg=180 slope=400\n"
    "rx ant=0 bw=20 temp=25 freq=230000 gaincal=0 lna=0,0,0,0 mix=0,0,0,0\n"
    "rx ant=0 bw=20 temp=25 freq=240000 gaincal=300 lna=0,0,0,0 mix=0,0,0,0\n"
    "rx ant=1 bw=20 temp=25 freq=230000 gaincal=100 lna=0,0,0,0 mix=0,0,0,0\n"
    "rx ant=1 bw=20 temp=25 freq=240000 gaincal=500 lna=0,0,0,0 mix=0,0,0,0\n";

// Tuning one direction to a carrier calibrated otherwise moves that direction's frequency in
// the chip record and its table, and leaves the other direction's: the attenuation words of
// 20 dBm (read back from 0x073..0x076) follow the transmit carrier only, the gain rows a 38 dB
// receive gain takes (and the row words written to 0x131/0x132 for Rx2) the receive carrier
// only.
TEST_F(LookupTest, EachTuningMovesItsOwnDirectionsFrequencyPowerAndGain) {
  load(kTwoCarrierBand40Board);
  radio::rf_infomation = radio::rf_config{};
  radio::rf_infomation.normal_max_power = 24;
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  radio::set_chip_epa(0, 4);  // no EPA offset
  radio::TVX_RF_TEMPERATURE_INVALID.store(1);
  radio::Rx_Gain_Table_Generator(2);
  const struct Step {
    int direction, kHz;
    std::uint32_t txFreq, rxFreq;
    int word1, word2;  // -1: no transmit table yet
    int row1, row2;    // -1: no receive table yet
  } steps[] = {
      {radio::kDirTransmit, 2300000, 2300000, 0, 88, 128, -1, -1},
      {radio::kDirReceive, 2400000, 2300000, 2400000, 88, 128, 41, 43},
      {radio::kDirTransmit, 2400000, 2400000, 2400000, 116, 176, 41, 43},
      {radio::kDirReceive, 2300000, 2400000, 2300000, 116, 176, 38, 39},
  };
  for (const Step& s : steps) {
    radio::TVK_SET_Frequency_v2(0, s.kHz, s.direction, 0);
    const std::string what = std::string(s.direction == radio::kDirTransmit ? "transmit" : "receive") + " tuned to " +
                             std::to_string(s.kHz) + " kHz";
    const radio::chip_gain_table* chip = radio::chipRecord(0);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->tx_freq, s.txFreq) << what;
    EXPECT_EQ(chip->rx_freq, s.rxFreq) << what;
    ASSERT_EQ(radio::TVK_SET_Cal_Power_v2(0, 20.0f, 20, 1), 0) << what;
    EXPECT_EQ(chip_.reg(0x073) | (chip_.reg(0x074) << 8), s.word1) << what << ", path 1";
    EXPECT_EQ(chip_.reg(0x075) | (chip_.reg(0x076) << 8), s.word2) << what << ", path 2";
    if (s.row1 < 0) continue;
    radio::TVK_SET_Cal_Gain_v3(0, 38);
    EXPECT_EQ(radio::Get_Use_Gain_idx(0), s.row1) << what << ", Rx1";
    EXPECT_EQ(radio::Get_Use_Gain_idx(1), s.row2) << what << ", Rx2";
    const radio::RxGainRow& row = (*radio::Get_Compensated_Table())[1][static_cast<std::size_t>(s.row2)];
    EXPECT_EQ(chip_.reg(0x132), (row.TIA == 0 ? 32 : 0) + row.LPF) << what << ", Rx2 row word";
  }
  radio::TVX_RF_TEMPERATURE_INVALID.store(0);
}

// The DC calibration flag is 0 only when the chip's read-back words (0x134: LNA and mixer,
// 0x135: TIA) hold the row being written.
TEST_F(LookupTest, DcCalibrationFlagComparesBothReadBackWords) {
  struct Case {
    int word1, word2, lna, mix, tia, flag;
  } cases[] = {
      {(2 << 5) | 4, 1 << 5, 2, 4, 1, 0}, {(2 << 5) | 4, 0, 2, 4, 1, 1}, {(2 << 5) | 4, 0, 2, 4, 0, 0},
      {(2 << 5) | 4, 1 << 5, 2, 5, 1, 1}, {(1 << 5) | 4, 1 << 5, 2, 4, 1, 1},
  };
  for (const auto& c : cases) {
    radio::Ad9361WriteReg(0, 0x134, c.word1);
    radio::Ad9361WriteReg(0, 0x135, c.word2);
    EXPECT_EQ(radio::CHECK_DC_CAL(0, 0, c.lna, c.mix, c.tia), c.flag)
        << c.word1 << " " << c.word2 << " " << c.lna << " " << c.mix << " " << c.tia;
  }
}

TEST_F(LookupTest, GainRowsWithoutChipCodeAreNotWritten) {
  load(radiotest::kBand40Board);
  radio::set_chip_Band(0, 40);
  radio::Rx_Gain_Table_Generator(2);
  radio::TVK_SET_Cal_Gain_v3(0, 40);
  auto row70 = chip_.gainTableRow(70);
  ASSERT_EQ(row70.size(), 3u);
  EXPECT_EQ(row70[0], 68);  // row 40: LNA 17 (code 2) x 32 + mixer 15 (code 4)
  chip_.clearTrace();
  radio::Set_ADI_Rx_Gain_compose(0, 0, 51);  // mixer 12: no chip code
  for (const auto& line : chip_.trace()) EXPECT_NE(line.substr(0, 7), "W 0x131");
  radio::TVK_SET_Cal_Gain_v3(0, 90);
  EXPECT_EQ(radio::Get_Use_Gain_idx(0), 71);
  radio::TVK_SET_Cal_Gain_v3(0, -20);
  EXPECT_EQ(radio::Get_Use_Gain_idx(1), 0);
}

// Every row of both receive gain tables as the chip's gain table holds it (row 70 for Rx1, 71
// for Rx2): the LNA's 3, 14, 17 and 21 dB are its codes 0 to 3 in bits 5-6, the mixer's 0, 3
// and 9 dB its codes 0 to 2 and 14 to 26 dB its codes 3 to 15 below them; a TIA of 0 dB (not
// -6) is bit 5 of the second word, beside the LPF gain. Rows whose mixer gain has no code
// are not written (above).
TEST_F(LookupTest, EveryGainRowIsWrittenWithTheChipCodesOfItsStages) {
  load(radiotest::kBand40Board);
  radio::set_chip_Band(0, 40);
  radio::Rx_Gain_Table_Generator(2);
  const std::map<int, int> lnaCodes = {{3, 0}, {14, 1}, {17, 2}, {21, 3}};
  std::map<int, int> mixerCodes = {{0, 0}, {3, 1}, {9, 2}};
  for (int gain = 14; gain <= 26; ++gain) mixerCodes[gain] = 3 + (gain - 14);
  const auto& tables = *radio::Get_Compensated_Table();
  std::map<int, int> lnaRows;  // rows written per LNA gain
  for (int antenna : {0, 1}) {
    for (int index = 0; index < 72; ++index) {
      const auto& r = tables[static_cast<std::size_t>(antenna)][static_cast<std::size_t>(index)];
      const auto mixer = mixerCodes.find(r.Mix);
      if (mixer == mixerCodes.end()) continue;
      const auto lna = lnaCodes.find(r.LNA);
      ASSERT_NE(lna, lnaCodes.end()) << r.LNA;
      radio::Set_ADI_Rx_Gain_compose(0, antenna, index);
      const auto word = chip_.gainTableRow(70 + antenna);
      const std::string where = "antenna " + std::to_string(antenna) + " row " + std::to_string(index);
      ASSERT_EQ(word.size(), 3u) << where;
      EXPECT_EQ(word[0], lna->second * 32 + mixer->second) << where;
      EXPECT_EQ(word[1], (r.TIA == 0 ? 32 : 0) + r.LPF) << where;
      ++lnaRows[r.LNA];
    }
  }
  EXPECT_EQ(lnaRows.size(), 4u) << "every LNA step is written";
}

// Calibrated stage errors and gain offsets move the rows: antenna 0 with LNA errors -0.4,
// 0.6, -0.2, 1.1 dB (3, 14, 17, 21 dB), mixer errors 0.1, -0.3, 0.2, 0.3 dB (0, 3, 9 and 10+
// dB) and a gain offset of 1.25 dB; antenna 1 with an offset of -0.7 dB only. Expected rows
// from a model of the passes written from their rules; rows the passes no longer reach keep
// what an earlier generation left.
TEST_F(LookupTest, ReceiveGainRowsAbsorbTheCalibratedErrors) {
  std::string board = radiotest::kBand40Board;
  board.replace(board.find("gaincal=0 lna=0,0,0,0 mix=0,0,0,0"), 33, "gaincal=125 lna=-40,60,-20,110 mix=10,-30,20,30");
  board.replace(board.find("gaincal=0 lna=0,0,0,0 mix=0,0,0,0"), 33, "gaincal=-70 lna=0,0,0,0 mix=0,0,0,0");
  load(board.c_str());
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  radio::set_chip_Rx_frequency(0, 2350000);
  radio::update_rx_gain_table(0);  // the gain offsets into the receive tables
  std::vector<radio::RxGainRows> before;
  if (radio::Get_Compensated_Table() != nullptr) before = *radio::Get_Compensated_Table();
  const int upperBefore = radio::table_upper_bound;
  radio::Rx_Gain_Table_Generator(2);
  const auto& tables = *radio::Get_Compensated_Table();
  struct Row {
    int antenna, total, lna, mix, lpf, tia;
    float fraction;
  } rows[] = {
      {0, 0, 3, 0, 3, -6, -0.05f},   {0, 3, 3, 3, 3, -6, -0.45f},   {0, 9, 3, 3, 3, 0, -0.45f},
      {0, 15, 3, 9, 9, -6, 0.05f},   {0, 21, 3, 9, 9, 0, 0.05f},    {0, 26, 3, 15, 8, 0, 0.15f},
      {0, 28, 3, 15, 10, 0, 0.15f},  {0, 29, 14, 15, 1, 0, 0.15f},  {0, 30, 14, 15, 2, 0, 0.15f},
      {0, 33, 14, 15, 5, 0, 0.15f},  {0, 34, 17, 15, 2, 0, 0.35f},  {0, 41, 17, 15, 9, 0, 0.35f},
      {0, 50, 17, 15, 18, 0, 0.35f}, {0, 51, 21, 12, 18, 0, 0.35f}, {0, 65, 21, 26, 18, 0, 0.35f},
      {0, 66, 21, 26, 21, 0, -0.35f}, {0, 69, 21, 26, 24, 0, -0.35f},
      {1, 0, 3, 0, 3, -6, -0.7f},    {1, 29, 14, 15, 0, 0, -0.7f},  {1, 34, 14, 15, 5, 0, -0.7f},
      {1, 35, 17, 15, 3, 0, -0.7f},  {1, 40, 17, 15, 8, 0, -0.7f},  {1, 51, 21, 12, 18, 0, -0.7f},
      {1, 71, 21, 26, 24, 0, -0.7f},
  };
  for (const auto& r : rows) {
    const auto& got = tables[static_cast<std::size_t>(r.antenna)][static_cast<std::size_t>(r.total)];
    std::string where = "antenna " + std::to_string(r.antenna) + " row " + std::to_string(r.total);
    EXPECT_EQ(got.Total_gain, r.total) << where;
    EXPECT_EQ(got.LNA, r.lna) << where;
    EXPECT_EQ(got.Mix, r.mix) << where;
    EXPECT_EQ(got.LPF, r.lpf) << where;
    EXPECT_EQ(got.TIA, r.tia) << where;
    EXPECT_NEAR(got.Fractional_offs, r.fraction, 1e-4) << where;
  }
  // Antenna 0's upward pass ends at 69 (its LPF reaches 24 two rows early). The bound is kept
  // over the process; other cases expect the full table's.
  EXPECT_LE(radio::table_upper_bound, 69);
  radio::table_upper_bound = upperBefore;
  for (int t : {70, 71}) {
    const auto& got = tables[0][static_cast<std::size_t>(t)];
    radio::RxGainRow old = before.empty() ? radio::RxGainRow{0, 0, 0, 0, 0, 0.0f} : before[0][static_cast<std::size_t>(t)];
    EXPECT_EQ(got.Total_gain, old.Total_gain) << t;
    EXPECT_EQ(got.LPF, old.LPF) << t;
  }
  // 40 dB: antenna 0 takes row 41 (offset 1.25 dB, whole part 1), antenna 1 row 40.
  radio::TVK_SET_Cal_Gain_v3(0, 40);
  EXPECT_EQ(radio::Get_Use_Gain_idx(0), 41);
  EXPECT_EQ(radio::Get_Use_Gain_idx(1), 40);
  EXPECT_EQ(chip_.gainTableRow(70)[0], 2 * 32 + 4);  // LNA 17, mixer 15
  EXPECT_EQ(chip_.gainTableRow(70)[1], 32 + 9);      // TIA 0, LPF 9
  EXPECT_EQ(chip_.gainTableRow(71)[1], 32 + 8);
  // The compensated RSSI takes the offsets of the rows in use (no temperature table): Rx1
  // 1 - 0.2 + 0.3 - 0.35 = 0.75 dB, Rx2 0 + 0 + 0 + 0.7 dB, from readings of 100 dB.
  radio::rf_infomation.comp_module_ = radio::not_support_comp_module;
  chip_.pinReg(0x1A7, 200);
  chip_.pinReg(0x1A9, 200);
  chip_.pinReg(0x1AB, 0);
  EXPECT_EQ(radio::TVK_GET_RSSI_v2(0, 1), "RSSI:-99.25,-99.30\n");
}

// ---- Model database -------------------------------------------------------------------

// Before the database is made a lookup finds nothing and leaves the configuration as it was.
TEST(ModelDb, ALookupBeforeTheDatabaseIsMadeChangesNothing) {
  radio::model_database made = radio::module;
  radio::module = radio::model_database{};
  radio::rf_config cfg;
  cfg.normal_max_power = 77;
  radio::Get_rf_configuration("KOVRAL-101", 40, 0, &cfg);
  EXPECT_EQ(cfg.normal_max_power, 77);
  radio::module = made;
}

TEST(ModelDb, LookupCases) {
  radio::create_KOVRAL_model_info();
  radio::model_index = radio::band_index = radio::hw_index = 0;
  struct Case {
    const char* model;
    const char* version;
    int boost, normal;
    std::uint32_t eeprom, tddPrePa;
    int timeOffset, compCount;
    std::uint32_t rxSelect;
  } cases[] = {
      {"KOVRAL-104_RF_SB7_ADI", "V5", 20, 17, 0x54, 0xff, 0, 13, 0x30},
      {"KOVRAL-103_RF_SB3_ADI", "V0", 22, 21, 0x51, 0xff, 0, 13, 0x30},
      {"KOVRAL-103_RF_SB3_ADI", "V1", 22, 21, 0x54, 0xff, 0, 13, 0x30},
      {"KOVRAL-101-MIRA_RF_SB38_ADI", "V0", 0, 18, 0x51, 0x80, 0, 0, 0x30},
      {"KOVRAL-101_RF_SB42_ADI", "V0", 0, 24, 0x54, 0xd0, -1984, 13, 0x03},
  };
  for (const auto& c : cases) {
    char name[100];
    radio::rf_config cfg;
    radio::Get_rf_configuration(radio::Get_model_name(c.model, name), radio::Get_Band_indicator(c.model),
                                radio::Get_HW_version(c.version), &cfg);
    EXPECT_EQ(cfg.boost_max_power, c.boost) << c.model;
    EXPECT_EQ(cfg.normal_max_power, c.normal) << c.model;
    EXPECT_EQ(cfg.eeprom_addr, c.eeprom) << c.model;
    EXPECT_EQ(cfg.rf_gpio.tdd_pre_pa_on, c.tddPrePa) << c.model;
    EXPECT_EQ(cfg.rx_tx_spi_time_offset, c.timeOffset) << c.model;
    EXPECT_EQ(cfg.comp_module_.count, c.compCount) << c.model;
    EXPECT_EQ(cfg.rx_input_select, c.rxSelect) << c.model;
  }
  // Each board's whole set of GPIO words: the standard FDD and TDD boards, KOVRAL-101-MIRA band 38.
  struct Words {
    const char* model;
    radio::rf_gpio_words gpio;
  } words[] = {
      {"KOVRAL-104_RF_SB7_ADI", {0x30, 0x10, 0x20, 0x00, 0x30, 0x00, 0xff}},
      {"KOVRAL-101_RF_SB42_ADI", {0xb0, 0xa0, 0x30, 0x20, 0x40, 0x60, 0xd0}},
      {"KOVRAL-101-MIRA_RF_SB38_ADI", {0x80, 0xff, 0xff, 0x00, 0xc0, 0x60, 0x80}},
  };
  for (const Words& w : words) {
    char name[100];
    radio::rf_config cfg;
    radio::Get_rf_configuration(radio::Get_model_name(w.model, name), radio::Get_Band_indicator(w.model),
                                radio::Get_HW_version("V0"), &cfg);
    const radio::rf_gpio_words& g = cfg.rf_gpio;
    EXPECT_EQ((std::vector<std::uint32_t>{g.tx_both_on, g.tx1_on_only, g.tx2_on_only, g.tx_both_off, g.rx_on, g.sniffer_on,
                                          g.tdd_pre_pa_on}),
              (std::vector<std::uint32_t>{w.gpio.tx_both_on, w.gpio.tx1_on_only, w.gpio.tx2_on_only, w.gpio.tx_both_off,
                                          w.gpio.rx_on, w.gpio.sniffer_on, w.gpio.tdd_pre_pa_on}))
        << w.model;
  }
  std::size_t entries = 0, bands = 0;
  for (const auto& m : radio::module.models) {
    bands += m.bands.size();
    for (const auto& b : m.bands) entries += b.entries.size();
  }
  EXPECT_EQ(radio::module.models.size(), 5u);
  EXPECT_EQ(bands, 44u);
  EXPECT_EQ(entries, 60u);
}

// Every entry of the database in its order, from the board rules: per model its bands in
// order, per band its versions with boost and normal power; then what each entry's board
// gets by rule (GPO set, input selects, temperature table, TDD time offset, EEPROM address),
// looked up by model, band and version as an initialisation does. A version above a band's
// newest takes the newest.
TEST(ModelDb, EveryEntryOfTheDatabaseByTheBoardRules) {
  radio::create_KOVRAL_model_info();
  struct Band {
    int band;
    std::vector<std::pair<int, int>> powers;  // boost, normal of versions 0, 1, ...
  };
  auto standard = [](int band) {
    const int normal = band == 3 || band == 4 || band == 7 || band == 8 ? 20 : band == 43 ? 23 : 24;
    return Band{band, {{0, normal}}};
  };
  std::vector<Band> standardBands;
  for (int band : {3, 4, 5, 7, 8, 12, 17, 38, 40, 41, 42, 43, 48}) standardBands.push_back(standard(band));
  const std::vector<Band> k104 = {
      {3, {{0, 20}, {0, 20}, {0, 20}, {20, 17}}}, {4, {{20, 17}}}, {5, {{24, 21}}}, {7, {{0, 20}, {0, 20}, {0, 20}, {20, 17}}},
      {8, {{20, 17}}}, {12, {{24, 21}}}, {17, {{24, 21}}}, {38, {{0, 24}, {0, 24}, {24, 21}}},
      {40, {{0, 24}, {0, 24}, {24, 21}}}, {41, {{0, 24}, {0, 24}, {24, 21}}}, {42, {{0, 24}, {24, 21}}},
      {43, {{0, 23}, {23, 20}}}, {48, {{0, 24}, {24, 21}}}};
  const struct Model {
    const char* name;
    std::vector<Band> bands;
  } models[] = {
      {"KOVRAL-101", standardBands},
      {"KOVRAL-103", {{1, {{0, 19}}}, {3, {{22, 21}, {22, 21}}}}},
      {"KOVRAL-104", k104},
      {"KOVRAL-105", standardBands},
      {"KOVRAL-101-MIRA", {{3, {{0, 18}}}, {7, {{0, 18}}}, {38, {{0, 18}}}}},
  };
  ASSERT_EQ(radio::module.models.size(), std::size(models));
  for (std::size_t m = 0; m < std::size(models); ++m) {
    const Model& model = models[m];
    const radio::model_info& held = radio::module.models[m];
    EXPECT_EQ(held.name, model.name);
    ASSERT_EQ(held.bands.size(), model.bands.size()) << model.name;
    const bool mira = std::string(model.name) == "KOVRAL-101-MIRA";
    for (std::size_t b = 0; b < model.bands.size(); ++b) {
      const Band& band = model.bands[b];
      EXPECT_EQ(held.bands[b].band, band.band) << model.name << " band position " << b;
      ASSERT_EQ(held.bands[b].entries.size(), band.powers.size()) << model.name << " band " << band.band;
      const bool tdd = band.band >= 38;
      const bool altInputs = band.band == 42 || band.band == 43 || band.band == 48;
      const bool compensated = !mira && (std::string(model.name) == "KOVRAL-103"
                                             ? band.band == 3
                                             : band.band == 3 || band.band == 7 || (band.band >= 40 && band.band <= 43));
      const int gpoSet = mira ? (band.band == 38 ? 3 : 2) : tdd ? 1 : 0;
      for (std::size_t v = 0; v <= band.powers.size(); ++v) {
        const std::size_t entry = v < band.powers.size() ? v : band.powers.size() - 1;  // one version past: the newest
        const std::string what = std::string(model.name) + " band " + std::to_string(band.band) + " version " + std::to_string(v);
        EXPECT_EQ(held.bands[b].entries[entry].version, entry) << what;
        radio::model_index = radio::band_index = radio::hw_index = 0;
        radio::rf_config cfg;
        radio::Get_rf_configuration(model.name, band.band, static_cast<int>(v), &cfg);
        EXPECT_EQ(radio::hw_index, static_cast<int>(entry)) << what;
        EXPECT_EQ(cfg.boost_max_power, band.powers[entry].first) << what;
        EXPECT_EQ(cfg.normal_max_power, band.powers[entry].second) << what;
        const bool lowEeprom = mira || (std::string(model.name) == "KOVRAL-103" && band.band == 3 && entry == 0);
        EXPECT_EQ(cfg.eeprom_addr, lowEeprom ? 0x51u : 0x54u) << what;
        EXPECT_EQ(cfg.rx_input_select, altInputs ? 0x03u : 0x30u) << what;
        EXPECT_EQ(cfg.snf_input_select, altInputs ? 0x30u : 0x03u) << what;
        EXPECT_EQ(cfg.rx_tx_spi_time_offset, tdd && !mira ? -1984 : 0) << what;
        const radio::rf_gpio_words& g = cfg.rf_gpio;
        const radio::rf_gpio_words& want = radio::rf_gpio_def[gpoSet];
        EXPECT_EQ((std::vector<std::uint32_t>{g.tx_both_on, g.tx1_on_only, g.tx2_on_only, g.tx_both_off, g.rx_on, g.sniffer_on,
                                              g.tdd_pre_pa_on}),
                  (std::vector<std::uint32_t>{want.tx_both_on, want.tx1_on_only, want.tx2_on_only, want.tx_both_off,
                                              want.rx_on, want.sniffer_on, want.tdd_pre_pa_on}))
            << what << ": GPO set " << gpoSet;
        const radio::comp_module& table = compensated ? radio::bandCompTable(band.band) : radio::not_support_comp_module;
        EXPECT_EQ(cfg.comp_module_.count, compensated ? 13 : 0) << what;
        EXPECT_EQ(cfg.comp_module_.temperature, table.temperature) << what;
        EXPECT_EQ(cfg.comp_module_.curve, table.curve) << what;
      }
    }
  }
  radio::model_index = radio::band_index = radio::hw_index = 0;
}

// The six temperature tables: 13 points from -40 to 80 degrees, every curve of each its own
// (no two bands share one), the measured band 3 and band 7 rows as measured.
TEST(ModelDb, EachBandsTemperatureTableHasItsThirteenPoints) {
  const int bands[] = {3, 7, 40, 41, 42, 43};
  for (int band : bands) {
    const radio::comp_module& t = radio::bandCompTable(band);
    EXPECT_EQ(t.count, 13) << band;
    for (int i = 0; i < 13; ++i) EXPECT_EQ(t.temperature[static_cast<std::size_t>(i)], -40 + 10 * i) << band;
    for (int other : bands) {
      if (other != band) {
        EXPECT_NE(t.curve[0], radio::bandCompTable(other).curve[0]) << band << " and " << other;
      }
    }
    for (std::size_t k = 0; k < 16; ++k) EXPECT_NE(t.curve[k][0], 0.0f) << band << " curve " << k;
  }
  for (int band : {1, 38, 48, 0, -1}) EXPECT_EQ(radio::bandCompTable(band).count, 0) << band;
  const auto& b7 = radio::bandCompTable(7).curve[0];
  EXPECT_FLOAT_EQ(b7[0], 5.5421f);
  EXPECT_FLOAT_EQ(b7[2], 4.1637f);
}

// The board's configuration from the calibration header: shown on standard output unless the
// working folder holds "result.txt"; a header without its model or hardware version text says
// so in the operation log, and the lookup falls back.
TEST_F(RadioFixture, BoardConfigurationFromTheHeaderShownUnlessAResultFileIsThere) {
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(root_.path().c_str()), 0);
  auto header = std::make_shared<radio::cal_header>();
  header->model_state = "KOVRAL-104_RF_SB7_ADI";
  header->hardware_ver = "V3";
  radio::CalSet set;
  set.header = header;
  radio::publishCalRoots(set);
  radio::model_index = radio::band_index = radio::hw_index = 0;
  for (bool resultFile : {false, true}) {
    if (resultFile) root_.writeFile("/result.txt", "");
    testing::internal::CaptureStdout();
    radio::Get_RF_Information();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(radio::rf_infomation.boost_max_power, 20) << resultFile;
    EXPECT_EQ(radio::rf_infomation.normal_max_power, 17) << resultFile;
    EXPECT_EQ(said.find("\t\tKOVRAL-104_RF_SB_7_ADI\n") != std::string::npos, !resultFile) << said;
    EXPECT_EQ(said.find("rf_cfg.normal_max_power = 17\n") != std::string::npos, !resultFile) << said;
  }
  EXPECT_EQ(root_.readFile("/var/log/RF_LOG.txt").find("missing"), std::string::npos);
  header->model_state.reset();
  header->hardware_ver.reset();
  radio::Get_RF_Information();
  const std::string log = root_.readFile("/var/log/RF_LOG.txt");
  EXPECT_NE(log.find("[ERROR][Get_RF_Information] Header Model_name missing\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[ERROR][Get_RF_Information] Header Model_ver missing\n"), std::string::npos) << log;
  radio::model_index = radio::band_index = radio::hw_index = 0;
  ASSERT_EQ(chdir(previous), 0);
}

// A model name without '_' is taken whole up to the 99 characters its buffer holds.
TEST(ModelDb, ModelNameKeepsNinetyNineCharacters) {
  std::string longName(120, 'K');
  char name[100];
  EXPECT_EQ(std::string(radio::Get_model_name(longName.c_str(), name)), std::string(99, 'K'));
  EXPECT_EQ(std::string(radio::Get_model_name("KOVRAL-101_RF_SB40_ADI", name)), "KOVRAL-101");
}

TEST(ModelDb, FallbacksFollowTheSelectionMemory) {
  radio::create_KOVRAL_model_info();
  radio::model_index = radio::band_index = radio::hw_index = 0;
  radio::rf_config cfg;
  radio::Get_rf_configuration("NOT-A-BOARD", 2, 0, &cfg);
  EXPECT_EQ(radio::model_index, 0);
  EXPECT_EQ(radio::band_index, 0);  // KOVRAL-101 band 3
  radio::Get_rf_configuration("KOVRAL-104", 48, 0, &cfg);
  EXPECT_EQ(radio::band_index, 12);
  radio::Get_rf_configuration("KOVRAL-103", 48, 0, &cfg);
  EXPECT_EQ(radio::band_index, 0);  // position 12 lies outside KOVRAL-103's two bands
  EXPECT_EQ(cfg.normal_max_power, 19);
  EXPECT_EQ(radio::Get_Band_indicator("KOVRAL-101_RF_SB3_ADI"), 3);
  EXPECT_EQ(radio::Get_Band_indicator("nothing"), 0);
  char name[100];
  EXPECT_STREQ(radio::Get_model_name("___", name), "");
  EXPECT_EQ(radio::Get_HW_version("V01"), 1);
  EXPECT_EQ(radio::Get_HW_version(""), 0);
}

// A hardware position left from a board with more versions, and a version this band does
// not list: the lookup takes the band's first entry, never a position past its end.
TEST(ModelDb, StaleHardwarePositionFallsBackToTheFirstEntry) {
  radio::create_KOVRAL_model_info();
  radio::model_index = radio::band_index = 0;
  radio::hw_index = 99;
  radio::rf_config cfg;
  char name[100];
  radio::Get_rf_configuration(radio::Get_model_name("KOVRAL-103_RF_SB3_ADI", name), 3, -1, &cfg);
  EXPECT_EQ(radio::hw_index, 0);
  EXPECT_EQ(cfg.eeprom_addr, 0x51u);  // the V0 board
  radio::hw_index = 0;
}

// The version and band numbers of a board text are its leading decimal digits: a sign or a
// blank is no digit, so "V+3" or "V-3" names version 0 and chooses that entry of the band.
TEST(ModelDb, VersionAndBandAreTheLeadingDigitsOnly) {
  EXPECT_EQ(radio::Get_HW_version("V-3"), 0);
  EXPECT_EQ(radio::Get_HW_version("V+3"), 0);
  EXPECT_EQ(radio::Get_HW_version("V 3"), 0);
  EXPECT_EQ(radio::Get_HW_version("V3a"), 3);
  EXPECT_EQ(radio::Get_HW_version("V99999999999"), std::numeric_limits<int>::max());
  EXPECT_EQ(radio::Get_Band_indicator("KOVRAL-104_RF_SB+3_ADI"), 0);
  EXPECT_EQ(radio::Get_Band_indicator("KOVRAL-104_RF_SB 3_ADI"), 0);
  EXPECT_EQ(radio::Get_Band_indicator("KOVRAL-104_RF_SB3x_ADI"), 3);

  radio::create_KOVRAL_model_info();
  radio::model_index = radio::band_index = radio::hw_index = 0;
  const char* model = "KOVRAL-104_RF_SB3_ADI";
  char name[100];
  auto lookup = [&](const char* version) {
    radio::rf_config cfg;
    radio::Get_rf_configuration(radio::Get_model_name(model, name), radio::Get_Band_indicator(model),
                                radio::Get_HW_version(version), &cfg);
    return std::vector<int>{cfg.boost_max_power, cfg.normal_max_power, radio::hw_index};
  };
  EXPECT_EQ(lookup("V3"), (std::vector<int>{20, 17, 3}));
  EXPECT_EQ(lookup("V+3"), (std::vector<int>{0, 20, 0}));
  EXPECT_EQ(lookup("V3"), (std::vector<int>{20, 17, 3}));
  EXPECT_EQ(lookup("V-3"), (std::vector<int>{0, 20, 0}));
  EXPECT_EQ(lookup("V99999999999"), (std::vector<int>{20, 17, 3}));
  radio::model_index = radio::band_index = radio::hw_index = 0;
}

TEST(ModelDb, TwentyNamedTablesShareSixAndKeepTheMeasuredRows) {
  EXPECT_EQ(&radio::ori_comp_module_101_b3_Vtulvo, &radio::ori_comp_module_105_b3_Vtulvo);
  EXPECT_EQ(&radio::ori_comp_module_104_b42_Vtulvo2, &radio::ori_comp_module_101_b42_Vtulvo2);
  EXPECT_NE(&radio::ori_comp_module_101_b3_Vtulvo, &radio::ori_comp_module_101_b7_Vtulvo);
  const auto& b3 = radio::ori_comp_module_103_b3_Vtulvo;
  EXPECT_FLOAT_EQ(b3.curve[0][0], 4.4277f);
  EXPECT_FLOAT_EQ(b3.curve[1][2], -3.5806f);
  EXPECT_FLOAT_EQ(b3.curve[8][12], -2.0705f);
  EXPECT_FLOAT_EQ(radio::ori_comp_module_101_b7_Vtulvo.curve[0][1], 4.8529f);
  EXPECT_NEAR(radio::ori_comp_module_104_b41_Vtulvo.curve[0][12], -3.78f, 1e-4);
}

// ---- Temperature compensation --------------------------------------------------------

class TempTest : public LookupTest {
 protected:
  // The band 40 board at 20 MHz and 2350 MHz, its EPA without offset, 24 dBm the board's limit.
  void loadBand40TransmitTable() {
    load(radiotest::kBand40Board);
    radio::rf_infomation = radio::rf_config{};
    radio::rf_infomation.normal_max_power = 24;
    radio::set_chip_Band(0, 40);
    radio::set_chip_Bandwidth(0, 20);
    radio::set_chip_epa(0, 4);
    radio::set_chip_Tx_frequency(0, 2350000);
    radio::update_tx_power_table(0);
  }
};

TEST_F(TempTest, TransmitCorrectionAlongTheBand3Curve) {
  load(radiotest::kBand3Board);
  radio::set_chip_Band(0, 3);
  radio::set_chip_Bandwidth(0, 10);
  const auto& table = radio::bandCompTable(3);
  struct Case {
    int t;
    float dB;
  } cases[] = {{25, 0.0f}, {80, -2.94f}, {90, -2.94f}, {-50, 4.4277f - 0.936f}};
  for (const auto& c : cases) EXPECT_NEAR(radio::Get_TempPowerOffset(c.t, table).first, c.dB, 1e-4) << c.t;
  EXPECT_EQ(radio::Get_TempLnaOffset(80, table, 21), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(radio::Get_TempMixOffset(80, table, 14), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(radio::Get_TempPowerOffset(80, radio::not_support_comp_module), std::make_pair(0.0f, 0.0f));
  // The attenuation words move by slope x correction at the sensor's temperature (4 steps a dB,
  // 80 degrees: -2.94 dB, 12 steps); a sensor that cannot be read moves none.
  radio::rf_infomation.comp_module_ = table;
  for (bool fails : {false, true}) {
    buses_.setSensor(0x49, 80);
    buses_.setFailing(0x49, fails);
    ::testing::internal::CaptureStderr();
    const auto words = radio::Get_tx_temperature_reg_offset(0, {100, 120});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(words.first, fails ? 100 : 112) << fails;
  }
  buses_.setFailing(0x49, false);
  radio::rf_infomation = radio::rf_config{};
}

// Each stage takes its own pair of curves (path 1, path 2): the transmit power 0 and 8, the gain
// 1 and 9, LNA 3, 14 and 17 the curves 2..4 and 10..12, mixer 0, 3 and 9 the curves 5..7 and
// 13..15; any other LNA or mixer none. Curve k rises from 0 at 0 degrees to k + 1 dB at 100, so
// at 75 degrees (50 above the calibration's 25) it corrects by (k + 1) / 2.
TEST_F(TempTest, EachStageReadsItsOwnCurves) {
  load(radiotest::kBand3Board);
  radio::set_chip_Band(0, 3);
  radio::set_chip_Bandwidth(0, 10);
  radio::comp_module m;
  m.count = 2;
  m.temperature[0] = 0;
  m.temperature[1] = 100;
  for (std::size_t k = 0; k < m.curve.size(); ++k) m.curve[k][1] = static_cast<float>(k + 1);
  auto at = [](int k1, int k2) { return std::make_pair((k1 + 1) / 2.0f, (k2 + 1) / 2.0f); };
  struct Row {
    const char* what;
    std::pair<float, float> got, expected;
  } rows[] = {
      {"power", radio::Get_TempPowerOffset(75, m), at(0, 8)},
      {"gain", radio::Get_TempGainCalOffset(75, m), at(1, 9)},
      {"LNA 3", radio::Get_TempLnaOffset(75, m, 3), at(2, 10)},
      {"LNA 14", radio::Get_TempLnaOffset(75, m, 14), at(3, 11)},
      {"LNA 17", radio::Get_TempLnaOffset(75, m, 17), at(4, 12)},
      {"LNA 16", radio::Get_TempLnaOffset(75, m, 16), {0.0f, 0.0f}},
      {"mixer 0", radio::Get_TempMixOffset(75, m, 0), at(5, 13)},
      {"mixer 3", radio::Get_TempMixOffset(75, m, 3), at(6, 14)},
      {"mixer 9", radio::Get_TempMixOffset(75, m, 9), at(7, 15)},
      {"mixer 1", radio::Get_TempMixOffset(75, m, 1), {0.0f, 0.0f}},
  };
  for (const Row& r : rows) {
    EXPECT_FLOAT_EQ(r.got.first, r.expected.first) << r.what;
    EXPECT_FLOAT_EQ(r.got.second, r.expected.second) << r.what;
  }
}

// The EPA gains of indexes 0 to 7; any other index (8, or -1 as unsigned) takes index 2's.
TEST_F(TempTest, EpaGainOfEveryIndexAndBeyond) {
  const float gains[] = {-6.0f, -4.77f, -3.0f, -1.77f, 0.0f, 1.0f, 2.0f, 3.0f};
  for (unsigned i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(radio::Get_epa_offset(i), gains[i]) << i;
  EXPECT_FLOAT_EQ(radio::Get_epa_offset(8), -3.0f);
  EXPECT_FLOAT_EQ(radio::Get_epa_offset(static_cast<unsigned>(-1)), -3.0f);
}

// The section of the temperature points a reading falls in, at each point and beside it: below
// the first point the first alone, from the last point on the last alone.
TEST_F(TempTest, SectionOfTheTemperaturePointsAtEachEdge) {
  std::int32_t points[13];
  for (int i = 0; i < 13; ++i) points[i] = -40 + 10 * i;
  const struct {
    int count, t, lo, hi;
  } rows[] = {{13, -41, 0, 0},  {13, -40, 0, 1},  {13, -31, 0, 1}, {13, -30, 1, 2}, {13, 0, 4, 5},
              {13, 79, 11, 12}, {13, 80, 12, 12}, {13, 81, 12, 12}, {2, -31, 0, 1}, {2, -30, 1, 1},
              {1, -40, 0, 0},   {1, 100, 0, 0},   {0, 10, 0, 0}};
  for (const auto& r : rows) {
    EXPECT_EQ(radio::Section_select(points, r.count, r.t), std::make_pair(r.lo, r.hi)) << r.count << " points, " << r.t;
  }
}

// The receive offsets of the board's table at the RF sensor's temperature (75 degrees, the
// calibration at 25): the gain, LNA and mixer stages each on their own curve of each path; a
// sensor that cannot be read gives none.
TEST_F(TempTest, ReceiveOffsetsAtTheSensorsTemperature) {
  load(radiotest::kBand3Board);
  radio::set_chip_Band(0, 3);
  radio::set_chip_Bandwidth(0, 10);
  radio::comp_module m;
  m.count = 2;
  m.temperature[0] = 0;
  m.temperature[1] = 100;
  for (std::size_t k = 0; k < m.curve.size(); ++k) m.curve[k][1] = static_cast<float>(k + 1);
  radio::rf_infomation.comp_module_ = m;
  for (bool fails : {false, true}) {
    buses_.setSensor(0x49, 75);
    buses_.setFailing(0x49, fails);
    const float k = fails ? 0.0f : 1.0f;  // curve k + 1 at 75 less at 25: (k + 1) / 2
    ::testing::internal::CaptureStderr();
    const auto gain = radio::Get_rx_temperature_gain_offset();
    EXPECT_FLOAT_EQ(gain.first, k * 1.0f) << fails;
    EXPECT_FLOAT_EQ(gain.second, k * 5.0f) << fails;
    EXPECT_FLOAT_EQ(radio::Get_rx_temperature_lna_offset(0, 14), k * 2.0f) << fails;
    EXPECT_FLOAT_EQ(radio::Get_rx_temperature_lna_offset(1, 14), k * 6.0f) << fails;
    EXPECT_FLOAT_EQ(radio::Get_rx_temperature_mix_offset(0, 3), k * 3.5f) << fails;
    EXPECT_FLOAT_EQ(radio::Get_rx_temperature_mix_offset(1, 3), k * 7.5f) << fails;
    ::testing::internal::GetCapturedStderr();
  }
  buses_.setFailing(0x49, false);
  radio::rf_infomation = radio::rf_config{};
}

// Each path's calibration temperatures come from its own points: the four zero points of the
// corrections, the receive ones apart from the transmit ones.
TEST_F(TempTest, EachPathsCalibrationTemperatureIsItsOwn) {
  std::string board = radiotest::kBand3Board;
  const std::pair<const char*, const char*> temps[] = {{"tx ant=0 bw=10 temp=25", "tx ant=0 bw=10 temp=21"},
                                                       {"tx ant=1 bw=10 temp=25", "tx ant=1 bw=10 temp=32"},
                                                       {"rx ant=0 bw=10 temp=25", "rx ant=0 bw=10 temp=13"},
                                                       {"rx ant=1 bw=10 temp=25", "rx ant=1 bw=10 temp=44"}};
  for (const auto& [from, to] : temps) board.replace(board.find(from), std::string(from).size(), to);
  load(board.c_str());
  radio::set_chip_Band(0, 3);
  radio::set_chip_Bandwidth(0, 10);
  radio::update_Cal_temp();
  EXPECT_EQ(radio::Cal_temp_tx1, 21);
  EXPECT_EQ(radio::Cal_temp_tx2, 32);
  EXPECT_EQ(radio::Cal_temp_rx1, 13);
  EXPECT_EQ(radio::Cal_temp_rx2, 44);
  const int tx[] = {21, 32}, rx[] = {13, 44};
  for (int a = 0; a < 2; ++a) {
    EXPECT_EQ(radio::Get_Cal_temperature_tx(0, a), tx[a]) << a;
    EXPECT_EQ(radio::Get_Cal_temperature_rx(0, a), rx[a]) << a;
  }
}

// The operation log of a correction: the calibration temperatures once a table exists, the
// function's name (and for the transmit correction the temperature and both tables) only when
// a correction applies.
TEST_F(TempTest, CorrectionsLogTheirStepsInOrder) {
  load(radiotest::kBand3Board);
  radio::set_chip_Band(0, 3);
  radio::set_chip_Bandwidth(0, 10);
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  const auto& table = radio::bandCompTable(3);
  const std::vector<std::string> calTemps = {"[DEBUG]Cal_temp_tx1:25 Cal_temp_tx2:25",
                                             "[DEBUG]Cal_temp_rx1:25 Cal_temp_rx2:25"};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> lines = calTemps;
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
  };
  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> prefixes;  // of the lines the call adds to the log
  } cases[] = {
      {"no table", [] { radio::Get_TempPowerOffset(80, radio::not_support_comp_module); }, {}},
      {"LNA 21", [&] { radio::Get_TempLnaOffset(80, table, 21); }, calTemps},
      {"mixer 14", [&] { radio::Get_TempMixOffset(80, table, 14); }, calTemps},
      {"LNA 14", [&] { radio::Get_TempLnaOffset(80, table, 14); }, with({"[DEBUG]RUN Get_TempLnaOffset"})},
      {"mixer 9", [&] { radio::Get_TempMixOffset(80, table, 9); }, with({"[DEBUG]RUN Get_TempMixOffset"})},
      {"gain", [&] { radio::Get_TempGainCalOffset(80, table); }, with({"[DEBUG]RUN Get_TempGainCalOffset"})},
      {"power", [&] { radio::Get_TempPowerOffset(80, table); },
       with({"[DEBUG]now_temp = 80", "[DEBUG]RUN Get_TempPowerOffset", "tx1 table: Now_TempCompValue1 = ",
             "tx2 table: Now_TempCompValue2 = "})},
  };
  for (const auto& c : cases) {
    root_.remove("/var/log/RF_LOG.txt");
    c.run();
    std::vector<std::string> lines;
    std::string text = root_.exists("/var/log/RF_LOG.txt") ? root_.readFile("/var/log/RF_LOG.txt") : "";
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the file's header
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), c.prefixes.size()) << c.what << ":\n" << text;
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].compare(0, c.prefixes[i].size(), c.prefixes[i]), 0) << c.what << ": " << lines[i];
  }
}

TEST_F(TempTest, AZeroDegreeCalibrationStillCompensates) {
  std::string board = radiotest::kBand3Board;
  for (std::size_t at; (at = board.find("temp=25")) != std::string::npos;) board.replace(at, 7, "temp=0");
  load(board.c_str());
  radio::set_chip_Band(0, 3);
  radio::set_chip_Bandwidth(0, 10);
  EXPECT_NEAR(radio::Get_TempPowerOffset(40, radio::bandCompTable(3)).first, 0.0f - 2.3032f, 1e-4);
}

TEST_F(TempTest, PowerSettingWritesBothAttenuations) {
  loadBand40TransmitTable();
  radio::TVX_RF_TEMPERATURE_INVALID.store(1);  // no temperature correction in this case
  struct Case {
    float request;
    int result;
    int word;
  } cases[] = {{15.0f, 0, 82}, {22.0f, 0, 110}, {25.0f, -1, 118}, {-31.0f, -2, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(radio::TVK_SET_Cal_Power_v2(0, c.request, 20, 1), c.result) << c.request;
    EXPECT_EQ(chip_.reg(0x073) | (chip_.reg(0x074) << 8), c.word) << c.request;
    EXPECT_EQ(chip_.reg(0x075) | (chip_.reg(0x076) << 8), c.word) << c.request;
    EXPECT_EQ(chip_.reg(0x07C), 0x40);
  }
  radio::TVX_RF_TEMPERATURE_INVALID.store(0);
  EXPECT_EQ(radio::roundHalfAway(-1.6), -2);
  EXPECT_EQ(radio::roundHalfAway(1.2), 1);
  EXPECT_EQ(radio::roundHalfAway(-0.5), -1);
}

// A refused request says in the log the power it was set to instead: the board's limit
// above, the table's whole-dB minimum below.
TEST_F(TempTest, RefusedPowerRequestLogsThePowerSetInstead) {
  loadBand40TransmitTable();
  radio::TVX_RF_TEMPERATURE_INVALID.store(1);
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  struct Case {
    float request;
    const char* line;
  } cases[] = {{25.0f, "Set power to 24.000000 dBm."}, {-31.0f, "Set power to -30.000000 dBm."}};
  for (const auto& c : cases) {
    root_.remove("/var/log/RF_LOG.txt");
    radio::TVK_SET_Cal_Power_v2(0, c.request, 20, 1);
    std::string text = root_.exists("/var/log/RF_LOG.txt") ? root_.readFile("/var/log/RF_LOG.txt") : "";
    EXPECT_NE(text.find(c.line), std::string::npos) << c.request << ":\n" << text;
  }
  radio::TVX_RF_TEMPERATURE_INVALID.store(0);
}

TEST_F(TempTest, EpaIndexMovesThePathPowerAndStaysInTheTable) {
  loadBand40TransmitTable();
  radio::TVX_RF_TEMPERATURE_INVALID.store(1);
  radio::set_chip_epa(0, 7);  // -3 dB: -30 dBm asks -33, beyond the table
  EXPECT_EQ(radio::TVK_SET_Cal_Power_v2(0, -30.0f, 20, 1), 0);
  radio::rf_infomation.normal_max_power = 30;
  radio::set_chip_epa(0, 0);  // +6 dB: 24.5 asks 30.5, the top entry has no higher neighbour
  EXPECT_EQ(radio::TVK_SET_Cal_Power_v2(0, 24.5f, 20, 1), 0);
  EXPECT_EQ(chip_.reg(0x073) | (chip_.reg(0x074) << 8), 142);
  EXPECT_FLOAT_EQ(radio::Get_epa_offset(9), -3.0f);
  radio::TVX_RF_TEMPERATURE_INVALID.store(0);
}

// A band 3 board calibrated at one point per path: 20 dBm at `reg` (3 steps per dB) at the
// path's bandwidth (MHz), 25 degrees; no receive corrections.
std::string onePointBoard(int bandwidth0, int reg0, int bandwidth1, int reg1) {
  std::string text = "model=KOVRAL-101_RF_SB3_ADI\nhardware=V00\ndac=36000\nversion=1\nband 3 maxpower=20\n";
  const int paths[2][2] = {{bandwidth0, reg0}, {bandwidth1, reg1}};
  for (int a = 0; a < 2; ++a) {
    text += "tx ant=" + std::to_string(a) + " bw=" + std::to_string(paths[a][0]) +
            " temp=25 freq=184000 power=200 reg=" + std::to_string(paths[a][1]) + " slope=300\n";
  }
  for (int a = 0; a < 2; ++a) {
    text += "rx ant=" + std::to_string(a) + " bw=" + std::to_string(paths[a][0]) +
            " temp=25 freq=174000 gaincal=0 lna=0,0,0,0 mix=0,0,0,0\n";
  }
  return text;
}

// Path 0 calibrated at 10 MHz only, path 1 at 5 MHz: at 5 MHz path 0 takes the 10 MHz
// points with the bandwidth correction (-6 + 3 dB). One point per path: 20 dBm at word 90,
// 3 steps per dB, so a whole power p has the word 30 + 3p.
TEST_F(TempTest, PathPowerForBandwidthEpaFractionAndTemperature) {
  load(onePointBoard(10, 90, 5, 90).c_str());
  radio::rf_infomation = radio::rf_config{};
  radio::rf_infomation.normal_max_power = 24;
  radio::rf_infomation.comp_module_ = radio::bandCompTable(3);
  radio::set_chip_Band(0, 3);
  radio::set_chip_Bandwidth(0, 5);
  radio::set_chip_Tx_frequency(0, 1842500);
  radio::update_tx_power_table(0);
  ASSERT_EQ(radio::chipRecord(0)->Tx_compensate, (std::vector<int>{1, 0}));
  struct Case {
    float request;
    int epa;
    int temperature;  // -1000: no valid temperature
    int word1, word2;
  } cases[] = {
      {15.0f, 4, -1000, 66, 75},  // path 0 asks 12 dBm, path 1 15 dBm
      {15.0f, 0, -1000, 84, 93},  // EPA -6 dB: both 6 dB more
      {15.0f, 7, -1000, 57, 66},  // EPA +3 dB: both 3 dB less
      {15.5f, 4, -1000, 68, 77},  // halfway between words 66/69 and 75/78: rounded up
      {15.25f, 4, -1000, 67, 76}, // a quarter: 66.75 and 75.75
      {15.0f, 4, 25, 66, 75},     // at the calibration temperature: no correction
      {15.0f, 4, 80, 75, 84},     // -2.94 / -2.97 dB at 3 steps per dB: 9 steps more
      {15.0f, 4, -50, 56, 65},    // below the table: the -40 degree values, 10 steps less
  };
  for (const auto& c : cases) {
    radio::set_chip_epa(0, c.epa);
    radio::TVX_RF_TEMPERATURE_INVALID.store(c.temperature == -1000 ? 1 : 0);
    if (c.temperature != -1000) buses_.setSensor(0x49, c.temperature);
    EXPECT_EQ(radio::TVK_SET_Cal_Power_v2(0, c.request, 5, 1), 0) << c.request;
    std::string what = std::to_string(c.request) + " dBm, EPA " + std::to_string(c.epa) + ", " +
                       std::to_string(c.temperature) + " degrees";
    EXPECT_EQ(chip_.reg(0x073) | (chip_.reg(0x074) << 8), c.word1) << what;
    EXPECT_EQ(chip_.reg(0x075) | (chip_.reg(0x076) << 8), c.word2) << what;
  }
  radio::TVX_RF_TEMPERATURE_INVALID.store(0);
}

// A temperature correction of exactly n.5 attenuation steps is rounded away from zero on both
// paths and both sides: 2 steps per dB, and a compensation table whose path-1 curve (array 0)
// and path-2 curve (array 8) are 0 at the 25 degree calibration and +-1.25 / +-0.75 / +-1.2 dB
// at the points above it, so the steps are +-2.5, +-1.5 and +-2.4 exactly. The word is the
// table's word less the rounded steps.
TEST_F(TempTest, TemperatureStepsOfExactlyOneHalfRoundAwayFromZero) {
  std::string board = onePointBoard(10, 250, 10, 200);
  for (std::size_t at; (at = board.find("slope=300")) != std::string::npos;) board.replace(at, 9, "slope=200");
  load(board.c_str());
  radio::rf_infomation = radio::rf_config{};
  radio::rf_infomation.normal_max_power = 24;
  radio::comp_module& table = radio::rf_infomation.comp_module_;
  const std::int32_t degrees[] = {0, 25, 50, 60, 70, 80, 90};
  const float path1[] = {0.0f, 0.0f, 1.25f, -1.25f, 0.75f, -0.75f, 1.2f};
  table.count = 7;
  for (std::size_t j = 0; j < 7; ++j) {
    table.temperature[j] = degrees[j];
    table.curve[0][j] = path1[j];
    table.curve[8][j] = -path1[j];
  }
  radio::set_chip_Band(0, 3);
  radio::set_chip_Bandwidth(0, 10);
  radio::set_chip_epa(0, 4);
  radio::set_chip_Tx_frequency(0, 1842500);
  radio::update_tx_power_table(0);
  auto words = [&] {
    EXPECT_EQ(radio::TVK_SET_Cal_Power_v2(0, 10.0f, 10, 1), 0);
    return std::make_pair(chip_.reg(0x073) | (chip_.reg(0x074) << 8), chip_.reg(0x075) | (chip_.reg(0x076) << 8));
  };
  radio::TVX_RF_TEMPERATURE_INVALID.store(1);
  const auto uncorrected = words();
  ASSERT_EQ(uncorrected, std::make_pair(230, 180));  // 20 dBm at the word, 10 dB less at 2 steps per dB
  radio::TVX_RF_TEMPERATURE_INVALID.store(0);
  const struct {
    int temperature;
    int steps1, steps2;  // taken off each path's word
  } cases[] = {{25, 0, 0}, {50, 3, -3}, {60, -3, 3}, {70, 2, -2}, {80, -2, 2}, {90, 2, -2}};
  for (const auto& c : cases) {
    buses_.setSensor(0x49, c.temperature);
    const auto got = words();
    EXPECT_EQ(got.first, uncorrected.first - c.steps1) << c.temperature << " degrees, path 1";
    EXPECT_EQ(got.second, uncorrected.second - c.steps2) << c.temperature << " degrees, path 2";
  }
  radio::TVX_RF_TEMPERATURE_INVALID.store(0);
}

// Attenuation words of nine bits, read back from 0x073/0x074 and 0x075/0x076, against the
// calibration's line: path 0 has 20 dBm at word 350, path 1 at word 300, both 3 steps per dB,
// so a whole power p has the words 290 + 3p and 240 + 3p (the table clamps to 0..511). The
// powers put the words on both sides of 256: bit 8 set with bit 7 clear, and the reverse.
TEST_F(TempTest, NineBitAttenuationWordsFollowTheCalibrationLine) {
  load(onePointBoard(10, 350, 10, 300).c_str());
  radio::rf_infomation = radio::rf_config{};
  radio::rf_infomation.normal_max_power = 24;
  radio::set_chip_Band(0, 3);
  radio::set_chip_Bandwidth(0, 10);
  radio::set_chip_epa(0, 4);  // no EPA offset
  radio::set_chip_Tx_frequency(0, 1842500);
  radio::update_tx_power_table(0);
  radio::TVX_RF_TEMPERATURE_INVALID.store(1);
  auto line = [](int reg, float p) {
    const int w = reg - 60 + static_cast<int>(std::lround(3.0f * p));
    return w < 0 ? 0 : w > 511 ? 511 : w;
  };
  for (float p : {-30.0f, -12.0f, -11.0f, 0.0f, 5.0f, 6.0f, 14.5f, 15.0f, 19.0f, 20.0f}) {
    ASSERT_EQ(radio::TVK_SET_Cal_Power_v2(0, p, 10, 1), 0) << p;
    EXPECT_EQ(chip_.reg(0x073) | (chip_.reg(0x074) << 8), line(350, p)) << p << " dBm, path 0";
    EXPECT_EQ(chip_.reg(0x075) | (chip_.reg(0x076) << 8), line(300, p)) << p << " dBm, path 1";
    EXPECT_EQ(chip_.reg(0x07C), 0x40) << p;
  }
  radio::TVX_RF_TEMPERATURE_INVALID.store(0);
}

// The power table's words stay within 0..511 at both ends of the table: the 30 dBm entry of a
// point at word 480..482 (20 dBm, 3 steps per dB) is 510, 511 and 511, the -30 dBm entry of
// one at 149..151 is 0, 0 and 1.
TEST_F(TempTest, PowerTableWordsStayWithinNineBits) {
  const struct {
    int reg, top, second, bottom;
  } rows[] = {{480, 510, 507, 330}, {481, 511, 508, 331}, {482, 511, 509, 332},
              {149, 179, 176, 0},   {150, 180, 177, 0},   {151, 181, 178, 1}};
  for (const auto& r : rows) {
    load(onePointBoard(10, r.reg, 10, r.reg).c_str());
    radio::set_chip_Band(0, 3);
    radio::set_chip_Bandwidth(0, 10);
    radio::set_chip_Tx_frequency(0, 1842500);
    radio::update_tx_power_table(0);
    for (int a : {0, 1}) {
      const auto& entries = radio::chipRecord(0)->tx_gain_table[static_cast<std::size_t>(a)].entries;
      EXPECT_EQ(entries[0].RegValue, r.top) << r.reg << ", path " << a;
      EXPECT_EQ(entries[1].RegValue, r.second) << r.reg << ", path " << a;
      EXPECT_EQ(entries[60].RegValue, r.bottom) << r.reg << ", path " << a;
    }
  }
}

// The temperature correction of each path takes that path's slope (3 and 5 steps per dB
// here): at 60 degrees each word moves by its path's correction times its own slope.
TEST_F(TempTest, EachPathsTemperatureCorrectionTakesItsOwnSlope) {
  std::string board = onePointBoard(10, 200, 10, 200);
  board.replace(board.rfind("slope=300"), 9, "slope=500");
  load(board.c_str());
  radio::rf_infomation = radio::rf_config{};
  radio::rf_infomation.normal_max_power = 24;
  radio::rf_infomation.comp_module_ = radio::bandCompTable(3);
  radio::set_chip_Band(0, 3);
  radio::set_chip_Bandwidth(0, 10);
  radio::set_chip_epa(0, 4);
  radio::set_chip_Tx_frequency(0, 1842500);
  radio::update_tx_power_table(0);
  auto words = [&] {
    EXPECT_EQ(radio::TVK_SET_Cal_Power_v2(0, 15.0f, 10, 1), 0);
    return std::make_pair(chip_.reg(0x073) | (chip_.reg(0x074) << 8), chip_.reg(0x075) | (chip_.reg(0x076) << 8));
  };
  radio::TVX_RF_TEMPERATURE_INVALID.store(1);
  const auto plain = words();
  radio::TVX_RF_TEMPERATURE_INVALID.store(0);
  buses_.setSensor(0x49, 60);
  const auto corrected = words();
  const auto [o1, o2] = radio::Get_TempPowerOffset(60, radio::bandCompTable(3));
  ASSERT_NE(radio::roundHalfAway(3.0 * static_cast<double>(o1)), radio::roundHalfAway(5.0 * static_cast<double>(o1)));
  EXPECT_EQ(plain.first - corrected.first, radio::roundHalfAway(3.0 * static_cast<double>(o1)));
  EXPECT_EQ(plain.second - corrected.second, radio::roundHalfAway(5.0 * static_cast<double>(o2)));
  radio::rf_infomation = radio::rf_config{};
}

// Each EPA index and each bandwidth the calibration lacks moves both paths' power by its own
// step: the EPA gains -6, -4.77, -3, -1.77, 0, 1, 2 and 3 dB (indexes 0 to 7) are taken off
// the request, and a path calibrated at 10 MHz only is asked 3 dB less at 5 and 20 MHz and
// 2 dB less at 15 MHz. The words follow the same calibration line as above.
TEST_F(TempTest, EveryEpaIndexAndBandwidthStepMovesBothPaths) {
  load(onePointBoard(10, 350, 10, 300).c_str());
  radio::rf_infomation = radio::rf_config{};
  radio::rf_infomation.normal_max_power = 24;
  radio::set_chip_Band(0, 3);
  radio::set_chip_Tx_frequency(0, 1842500);
  radio::TVX_RF_TEMPERATURE_INVALID.store(1);
  auto line = [](int reg, float p) { return reg - 60 + static_cast<int>(std::lround(3.0f * p)); };
  const struct {
    int bandwidth, epa;
    float step;  // dB taken off the 10 dBm asked
  } cases[] = {{10, 0, -6.0f},  {10, 1, -4.77f}, {10, 2, -3.0f}, {10, 3, -1.77f}, {10, 4, 0.0f}, {10, 5, 1.0f},
               {10, 6, 2.0f},   {10, 7, 3.0f},   {5, 4, 3.0f},   {15, 4, 2.0f},   {20, 4, 3.0f}, {15, 3, 2.0f - 1.77f}};
  for (const auto& c : cases) {
    radio::set_chip_Bandwidth(0, c.bandwidth);
    radio::update_tx_power_table(0);
    radio::set_chip_epa(0, c.epa);
    const std::string what = std::to_string(c.bandwidth) + " MHz, EPA " + std::to_string(c.epa);
    ASSERT_EQ(radio::TVK_SET_Cal_Power_v2(0, 10.0f, c.bandwidth, 1), 0) << what;
    EXPECT_EQ(chip_.reg(0x073) | (chip_.reg(0x074) << 8), line(350, 10.0f - c.step)) << what;
    EXPECT_EQ(chip_.reg(0x075) | (chip_.reg(0x076) << 8), line(300, 10.0f - c.step)) << what;
  }
  radio::TVX_RF_TEMPERATURE_INVALID.store(0);
}

// A power setting's ceiling is the boost limit (here none, so the model's 26 dBm), whatever the
// calibration flag: not the calibration's 24 dBm for the band.
TEST_F(TempTest, APowerSettingsCeilingIsTheBoostLimitWithOrWithoutCalibration) {
  loadBand40TransmitTable();
  radio::rf_infomation.normal_max_power = 26;
  for (int calFlag : {0, 1}) {
    EXPECT_EQ(radio::TVK_SET_Cal_Power_v2(0, 25.0f, 20, calFlag), 0) << calFlag;
    EXPECT_EQ(radio::TVK_SET_Cal_Power_v2(0, 27.0f, 20, calFlag), -1) << calFlag;
  }
  radio::rf_infomation = radio::rf_config{};
}

TEST_F(TempTest, MaximumPowerFromBoostCalibrationOrTheBoardLimit) {
  struct Case {
    const char* board;
    int band, boostMax, normalMax, boost, calFlag, maximum;
  } cases[] = {
      {radiotest::kBand3Board, 3, 0, 24, 1, 1, 24},   // boost without a boost limit: the normal one
      {radiotest::kBand3Board, 3, 20, 24, 1, 1, 20},  // boost limit
      {radiotest::kBand3Board, 3, 0, 24, 0, 0, 21},   // no calibration file: 3 dB below the limit
      {radiotest::kBand3Board, 3, 0, 24, 0, 1, 20},   // version 1 entry 320: band 3, 20 dBm
      {radiotest::kBand3Board, 3, 0, 18, 0, 1, 18},   // the board limit is lower
      {radiotest::kBand3Board, 7, 0, 24, 0, 1, 24},   // no entry for the band: the board limit
      {radiotest::kBand40Board, 40, 0, 30, 0, 1, 24}, // version 2: band list 40, power 24
  };
  for (const auto& c : cases) {
    load(c.board);
    radio::rf_infomation = radio::rf_config{};
    radio::rf_infomation.boost_max_power = c.boostMax;
    radio::rf_infomation.normal_max_power = c.normalMax;
    radio::set_chip_Band(0, c.band);
    radiotest::syslogLines().clear();
    EXPECT_EQ(radio::TVK_GET_Max_Power(0, c.boost, c.calFlag), c.maximum)
        << "band " << c.band << " boost " << c.boost << " flag " << c.calFlag << " limits " << c.boostMax << "/"
        << c.normalMax;
    if (c.boost == 1) {
      EXPECT_EQ(radiotest::syslogLines(),
                std::vector<std::string>{"Max Power Check: [INFO] Maximun Tx Power set to " +
                                         std::to_string(c.maximum) + " by Boost mechanism\n"});
    }
  }
  // The reduction for want of a calibration file is told in the operation log.
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  root_.remove("/var/log/RF_LOG.txt");
  EXPECT_EQ(radio::TVK_GET_Max_Power(0, 0, 0), 27);  // the last board limit, 30, less 3
  EXPECT_EQ(root_.readFile("/var/log/RF_LOG.txt"),
            "[##########Record RF operation log###########]\n[DEBUG]no cal file , max power reduce 3\n");
}

// One pass of the temperature monitor at the sensor's limits: -35 and 85 degrees are readings,
// -36 and 86 invoke the PA protection with their line (a failed read its own), which the
// power setting then knows.
TEST_F(RadioFixture, MonitorTakesMinus35To85DegreesAndProtectsThePaBeyond) {
  const struct {
    int degrees;
    bool fails;
    const char* line;  // nullptr: none
  } rows[] = {
      {-35, false, nullptr},
      {85, false, nullptr},
      {-36, false, "Temperature Check: [ERROR] Illgal temperature value from temperature sensor = -36 , Invoke PA protect mechanism..."},
      {86, false, "Temperature Check: [ERROR] Illgal temperature value from temperature sensor = 86 , Invoke PA protect mechanism..."},
      {25, true, "Temperature Check: [ERROR] Temperature sensor read failed , Invoke PA protect mechanism..."},
      {25, false, nullptr},
  };
  for (const auto& r : rows) {
    buses_.setSensor(0x49, r.degrees);
    buses_.setFailing(0x49, r.fails);
    radiotest::syslogLines().clear();
    const long before = radio::monitorPasses();
    ::testing::internal::CaptureStderr();
    radio::runMonitorPassNow();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(radio::monitorPasses(), before + 1);
    const std::string what = std::to_string(r.degrees) + (r.fails ? " (read fails)" : "");
    EXPECT_EQ(radio::TVX_RF_TEMPERATURE_INVALID.load(), r.line != nullptr ? 1 : 0) << what;
    std::vector<std::string> protections;
    for (const auto& line : radiotest::syslogLines())
      if (line.find("Invoke PA protect") != std::string::npos) protections.push_back(line);
    EXPECT_EQ(protections, r.line == nullptr ? std::vector<std::string>{} : std::vector<std::string>{r.line}) << what;
  }
  buses_.setFailing(0x49, false);
  radio::TVX_RF_TEMPERATURE_INVALID.store(0);
}

// ---- Configuration file --------------------------------------------------------------

// The C library's fdopen, refused (as when no memory is left for the stream) while a test
// asks: a configuration file opened but not readable as a stream.
std::atomic<bool> gRefuseFdopen{false};
}  // namespace

extern "C" FILE* fdopen(int fd, const char* mode) noexcept {
  using Real = FILE* (*)(int, const char*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fdopen"));
  if (gRefuseFdopen.load() || real == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  return real(fd, mode);
}

namespace {

class ConfigTest : public RadioFixture {
 protected:
  int check(const std::string& content, std::string& reply) {
    root_.writeFile("/tmpfs/TVX_RF_CONFIG.txt", content);
    radio::rf_params params;
    radio::ServiceState state;
    return radio::TVX_RF_Config_Vaild_Check(root_.pathOf("/tmpfs/TVX_RF_CONFIG.txt"), params, state, reply);
  }
};

const char kBand40Tdd[] =
    "band=40\nbandwidth=10\nduplexmode=TDD\ndlearfcn=39150\nulearfcn=39150\nsyncby=gps\nepaidx=2\nrspower=-7\n"
    "rxgain=35\ntxoffsetshift=0\nrxoffsetshift=0\n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(ConfigTest, ChecksInOrderWithTheirMessages) {
  struct Case {
    std::string file;
    int result;
    std::string reply;
  } cases[] = {
      {kBand40Tdd, 1, " "},
      {replaced(kBand40Tdd, "bandwidth=10", "bandwidth=7"), 0, " bandwidth information illegal\n"},
      {replaced(kBand40Tdd, "epaidx=2", "epaidx=-1"), 0, " Range of epaidx is [0,7]\n"},
      {replaced(kBand40Tdd, "rxgain=35", "rxgain=71"), 1, " "},
      {replaced(kBand40Tdd, "rxgain=35", "rxgain=72"), 0, " Range of Rx Gain is [0,71] \n"},
      {replaced(kBand40Tdd, "band=40", "band=49"), 0,
       " band information illegal\ndlearfcn information illegal\nulearfcn information illegal\n"},
      {replaced(kBand40Tdd, "dlearfcn=39150", "dlearfcn=38650"), 0, " dlearfcn information illegal\n"},
      {replaced(kBand40Tdd, "ulearfcn=39150", "ulearfcn=38650"), 0, " ulearfcn information illegal\n"},
      // Each value class of each checked field: the band 0..48, bandwidths 5, 10, 15 and 20 and
      // their neighbours, EPA index 0..7, receive gain 0..71.
      {replaced(replaced(replaced(kBand40Tdd, "band=40", "band=48"), "dlearfcn=39150", "dlearfcn=55990"),
                "ulearfcn=39150", "ulearfcn=55990"),
       1, " "},
      {replaced(kBand40Tdd, "band=40", "band=0"), 0, " dlearfcn information illegal\nulearfcn information illegal\n"},
      {replaced(kBand40Tdd, "band=40", "band=-1"), 0,
       " band information illegal\ndlearfcn information illegal\nulearfcn information illegal\n"},
      {replaced(kBand40Tdd, "bandwidth=10", "bandwidth=5"), 1, " "},
      {replaced(kBand40Tdd, "bandwidth=10", "bandwidth=15"), 1, " "},
      {replaced(kBand40Tdd, "bandwidth=10", "bandwidth=20"), 1, " "},
      {replaced(kBand40Tdd, "bandwidth=10", "bandwidth=4"), 0, " bandwidth information illegal\n"},
      {replaced(kBand40Tdd, "bandwidth=10", "bandwidth=6"), 0, " bandwidth information illegal\n"},
      {replaced(kBand40Tdd, "bandwidth=10", "bandwidth=9"), 0, " bandwidth information illegal\n"},
      {replaced(kBand40Tdd, "bandwidth=10", "bandwidth=11"), 0, " bandwidth information illegal\n"},
      {replaced(kBand40Tdd, "bandwidth=10", "bandwidth=14"), 0, " bandwidth information illegal\n"},
      {replaced(kBand40Tdd, "bandwidth=10", "bandwidth=16"), 0, " bandwidth information illegal\n"},
      {replaced(kBand40Tdd, "bandwidth=10", "bandwidth=19"), 0, " bandwidth information illegal\n"},
      {replaced(kBand40Tdd, "bandwidth=10", "bandwidth=21"), 0, " bandwidth information illegal\n"},
      {replaced(kBand40Tdd, "epaidx=2", "epaidx=0"), 1, " "},
      {replaced(kBand40Tdd, "epaidx=2", "epaidx=7"), 1, " "},
      {replaced(kBand40Tdd, "epaidx=2", "epaidx=8"), 0, " Range of epaidx is [0,7]\n"},
      {replaced(kBand40Tdd, "rxgain=35", "rxgain=0"), 1, " "},
      {replaced(kBand40Tdd, "rxgain=35", "rxgain=-1"), 0, " Range of Rx Gain is [0,71] \n"},
      {replaced(kBand40Tdd, "dlearfcn=39150", "dlearfcn=99999999999"), 0, " dlearfcn information illegal\n"},
      {std::string(kBand40Tdd) + "colour=blue\n", 1, " "},
      {std::string(kBand40Tdd) + "band\n", 1, " "},  // a line without '=' names no key
      // The later of a key twice wins; a line is read up to 4095 characters, what follows them
      // is read as a line of its own.
      {std::string(kBand40Tdd) + "rxgain=72\n", 0, " Range of Rx Gain is [0,71] \n"},
      {std::string(kBand40Tdd) + "colour=" + std::string(4088, 'x') + "rxgain=72\n", 0, " Range of Rx Gain is [0,71] \n"},
      {std::string(kBand40Tdd) + "colour=" + std::string(4089, 'x') + "rxgain=72\n", 1, " "},
      {replaced(kBand40Tdd, "rspower=-7", "rspower=-7dBm"), 1, " "},
      {replaced(kBand40Tdd, "rxoffsetshift=0\n", ""), 0,
       "[ERROR] TVX_CONFIG_FILE loss params\nExample:\nband=40\nbandwidth=10\nduplexmode=TDD\ndlearfcn=39150\n"
       "ulearfcn=39150\nsyncby=gps\nepaidx=2\nrspower=-7\nrxgain=35\ntxoffsetshift=0\nrxoffsetshift=0\n"},
  };
  for (const auto& c : cases) {
    std::string reply;
    EXPECT_EQ(check(c.file, reply), c.result) << c.file;
    EXPECT_EQ(reply, c.reply) << c.file;
  }
  std::string reply;
  root_.remove("/tmpfs/TVX_RF_CONFIG.txt");
  radio::rf_params params;
  radio::ServiceState state;
  EXPECT_EQ(radio::TVX_RF_Config_Vaild_Check(root_.pathOf("/tmpfs/TVX_RF_CONFIG.txt"), params, state, reply), 0);
  EXPECT_EQ(reply, "[ERROR] TVX_CONFIG_FILE doesn't exsit\n");
}

// A program started without its standard input opens the file as descriptor 0: it is read
// as any other.
TEST_F(ConfigTest, AFileOpenedAsDescriptorZeroIsRead) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(STDIN_FILENO);
    std::string reply;
    const int result = check(kBand40Tdd, reply);
    _exit(result == 1 && reply == " " ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Numbers of the file: decimal with leading blanks and a sign, read up to the first other
// character (none: 0), held to the int range at both ends.
TEST_F(ConfigTest, NumbersAreReadAsDecimalsWithinTheIntRange) {
  const struct {
    const char* text;
    int value;
  } rows[] = {{"2147483647", INT_MAX},  {"2147483648", INT_MAX},   {"99999999999999999999", INT_MAX},
              {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN},  {"  +12x", 12},
              {"-7dBm", -7},            {"abc", 0},                {"", 0},
              {"010", 10},              {"0x1F", 0}};
  for (const auto& r : rows) EXPECT_EQ(radio::readDecimal(r.text), r.value) << '"' << r.text << '"';
}

// A check closes the file it read, whether the file is whole, lacks a key or is refused.
TEST_F(ConfigTest, ACheckLeavesNoDescriptorOpen) {
  const int before = openDescriptors();
  for (const std::string& file : {std::string(kBand40Tdd), replaced(kBand40Tdd, "rxgain=35\n", ""),
                                  replaced(kBand40Tdd, "band=40", "band=49")}) {
    std::string reply;
    for (int i = 0; i < 3; ++i) (void)check(file, reply);
  }
  EXPECT_EQ(openDescriptors(), before);
}

// A configuration file that opens but cannot be read as a stream is answered as a missing one,
// and its descriptor is closed.
TEST_F(ConfigTest, AFileThatCannotBeReadAsAStreamIsAMissingOneAndLeavesNoDescriptor) {
  radio::rf_params params;
  radio::ServiceState state;
  std::string missingReply;
  const int missing = radio::TVX_RF_Config_Vaild_Check(root_.pathOf("/tmpfs/none.txt"), params, state, missingReply);
  const int before = openDescriptors();
  std::string reply;
  gRefuseFdopen.store(true);
  const int r = check(kBand40Tdd, reply);
  gRefuseFdopen.store(false);
  EXPECT_EQ(r, missing);
  EXPECT_EQ(reply, missingReply);
  EXPECT_EQ(openDescriptors(), before);
}

// Each of the eleven keys missing alone is refused with the example; each is counted as often
// as the file names it (a key twice: 2), and a mark outside the table reads 0.
TEST_F(ConfigTest, EveryKeyIsRequiredAndCountedAsOftenAsItIsNamed) {
  const char* keys[] = {"band", "bandwidth", "duplexmode", "dlearfcn", "ulearfcn", "txoffsetshift",
                        "rxoffsetshift", "syncby", "epaidx", "rspower", "rxgain"};
  for (const char* key : keys) {
    std::string file = kBand40Tdd;
    const std::string line = "\n" + std::string(key) + "=";
    auto at = ("\n" + file).find(line);
    ASSERT_NE(at, std::string::npos) << key;
    file.erase(at, file.find('\n', at) + 1 - at);
    std::string reply;
    EXPECT_EQ(check(file, reply), 0) << key;
    EXPECT_EQ(reply.compare(0, 38, "[ERROR] TVX_CONFIG_FILE loss params\nEx"), 0) << key << ": " << reply;
  }
  std::string reply;
  ASSERT_EQ(check(std::string(kBand40Tdd) + "rxgain=35\n", reply), 1);
  for (int k = 0; k < 11; ++k) EXPECT_EQ(radio::keyMark(k), k == 10 ? 2 : 1) << keys[k];
  EXPECT_EQ(radio::keyMark(11), 0);
  EXPECT_EQ(radio::keyMark(-1), 0);
  radio::clearKeyMarks();
  for (int k = 0; k < 11; ++k) EXPECT_EQ(radio::keyMark(k), 0) << keys[k];
}

// syncby names the internal clock or, written any other way, GPS; the rewrite keeps which.
TEST_F(ConfigTest, SyncByInternalIsKeptAnythingElseIsGps) {
  struct Row {
    const char* syncby;
    int source;
    const char* written;
  } rows[] = {{"internal", 0, "internal"}, {"gps", 1, "gps"}, {"Internal", 1, "gps"}, {"", 1, "gps"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.syncby);
    std::string reply;
    root_.writeFile("/tmpfs/TVX_RF_CONFIG.txt", replaced(kBand40Tdd, "syncby=gps", std::string("syncby=") + r.syncby));
    radio::rf_params params;
    radio::ServiceState state;
    radio::TVX_RF_Config_Vaild_Check(root_.pathOf("/tmpfs/TVX_RF_CONFIG.txt"), params, state, reply);
    EXPECT_EQ(state.sync_source, r.source);
    radio::Recovery_TVX_RF_Config(root_.pathOf("/tmpfs/TVX_RF_CONFIG.txt"), params, state, 35000);
    EXPECT_NE(root_.readFile("/tmpfs/TVX_RF_CONFIG.txt").find(std::string("\nsyncby=") + r.written + "\n"), std::string::npos);
  }
}

TEST_F(ConfigTest, RewriteIsNormalised) {
  // The offset shifts are carried from the file checked into the file written.
  std::string file = replaced(replaced(replaced(replaced(kBand40Tdd, "duplexmode=TDD", "duplexmode=tdd"), "syncby=gps",
                                                "syncby=GPS"),
                                       "txoffsetshift=0", "txoffsetshift=3"),
                              "rxoffsetshift=0", "rxoffsetshift=-4");
  std::string reply;
  root_.writeFile("/tmpfs/TVX_RF_CONFIG.txt", file + "colour=blue\n");
  radio::rf_params params;
  radio::ServiceState state;
  radio::TVX_RF_Config_Vaild_Check(root_.pathOf("/tmpfs/TVX_RF_CONFIG.txt"), params, state, reply);
  EXPECT_EQ(state.tdd_mode, 0);
  EXPECT_EQ(state.sync_source, 1);
  EXPECT_FLOAT_EQ(params.rspower, -7.0f);
  radio::Recovery_TVX_RF_Config(root_.pathOf("/tmpfs/TVX_RF_CONFIG.txt"), params, state, 35000);
  EXPECT_EQ(root_.readFile("/tmpfs/TVX_RF_CONFIG.txt"),
            "band=40\nbandwidth=10\nduplexmode=FDD\ndlearfcn=39150\nulearfcn=39150\nepaidx=2\nrspower=-7\nrxgain=35\n"
            "syncby=gps\ntxoffsetshift=3\nrxoffsetshift=-4\ndacoffset=35000\n");
  // The file written is readable by all, and its temporary file is gone.
  struct stat st {};
  ASSERT_EQ(stat(root_.pathOf("/tmpfs/TVX_RF_CONFIG.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(namesIn(root_.pathOf("/tmpfs")), (std::vector<std::string>{"TVX_RF_CONFIG.txt"}));
  // A rewrite that cannot replace its file (a folder of that name) leaves no temporary file.
  ASSERT_TRUE(root_.makeDir("/tmpfs/held/TVX_RF_CONFIG.txt"));
  radio::Recovery_TVX_RF_Config(root_.pathOf("/tmpfs/held/TVX_RF_CONFIG.txt"), params, state, 35000);
  EXPECT_EQ(namesIn(root_.pathOf("/tmpfs/held")), (std::vector<std::string>{"TVX_RF_CONFIG.txt"}));
}

// ---- Operation log --------------------------------------------------------------------

TEST_F(RadioFixture, OperationLogFollowsTheBootVariable) {
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && cat \"$(dirname \"$0\")/rf_log\"\nexit 0\n");
  root_.writeFile("/bin/rf_log", "0\n");
  radio::Print_RF_LOG(radio::kLogInfo, "dropped %d\n", 1);
  EXPECT_FALSE(root_.exists("/var/log/RF_LOG.txt"));
  root_.writeFile("/bin/rf_log", "1\n");
  radio::Print_RF_LOG(radio::kLogInfo, "[x] first %d\n", 2);
  radio::Print_RF_LOG(radio::kLogNone, "%s", "a ");
  radio::Print_RF_LOG(radio::kLogNone, "%s", "b\n");
  radio::Print_RF_LOG(radio::kLogError, "last\n");
  EXPECT_EQ(root_.readFile("/var/log/RF_LOG.txt"),
            "[##########Record RF operation log###########]\n[INFO][x] first 2\na b\n[ERROR]last\n");
  root_.remove("/var/log/RF_LOG.txt");  // a missing file is made again with its header
  radio::Print_RF_LOG(radio::kLogDebug, "again\n");
  EXPECT_EQ(root_.readFile("/var/log/RF_LOG.txt"), "[##########Record RF operation log###########]\n[DEBUG]again\n");
  // The variable's first 19 characters are its value: a 1 as the 19th is on, as the 20th not.
  const struct {
    std::string value;
    bool on;
  } values[] = {{std::string(18, '0') + "1\n", true}, {std::string(19, '0') + "1\n", false}};
  for (const auto& v : values) {
    root_.remove("/var/log/RF_LOG.txt");
    root_.writeFile("/bin/rf_log", v.value);
    radio::Print_RF_LOG(radio::kLogInfo, "told\n");
    EXPECT_EQ(root_.exists("/var/log/RF_LOG.txt"), v.on) << v.value;
  }
  // A log that cannot be opened for appending (a folder of its name) takes nothing, and the
  // program goes on.
  root_.remove("/var/log/RF_LOG.txt");
  root_.writeFile("/bin/rf_log", "1\n");
  ASSERT_TRUE(root_.makeDir("/var/log/RF_LOG.txt"));
  radio::Print_RF_LOG(radio::kLogInfo, "nowhere\n");
  EXPECT_TRUE(root_.remove("/var/log/RF_LOG.txt"));
  // A message is kept up to 2047 characters.
  root_.remove("/var/log/RF_LOG.txt");
  root_.writeFile("/bin/rf_log", "1\n");
  radio::Print_RF_LOG(radio::kLogNone, "%s", std::string(2100, 'm').c_str());
  EXPECT_EQ(root_.readFile("/var/log/RF_LOG.txt"), "[##########Record RF operation log###########]\n" + std::string(2047, 'm'));
  // A link left at the log's path that leads nowhere is replaced by the fresh log, not followed.
  root_.remove("/var/log/RF_LOG.txt");
  ASSERT_EQ(symlink(root_.pathOf("/tmp/elsewhere").c_str(), root_.pathOf("/var/log/RF_LOG.txt").c_str()), 0);
  radio::Print_RF_LOG(radio::kLogInfo, "fresh\n");
  EXPECT_FALSE(root_.exists("/tmp/elsewhere"));
  EXPECT_EQ(root_.readFile("/var/log/RF_LOG.txt"), "[##########Record RF operation log###########]\n[INFO]fresh\n");
}

TEST_F(StoreTest, BoundedFuzzingOfTheRecordStore) {
  std::vector<std::uint8_t> data(300, 0x5A);
  auto base = radio::buildRecordStore({{1, data}, {2, {1, 2, 3}}});
  std::uint32_t seed = 777;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int copied = 0;
  for (int round = 0; round < 300; ++round) {
    auto image = base;
    for (int i = 0; i < 3; ++i) image[next() % 68] = static_cast<std::uint8_t>(next());
    std::uint32_t crc = radio::crc_32_calc(image.data(), 68, 0);  // a header that passes its CRC
    for (int i = 0; i < 4; ++i) image[static_cast<std::size_t>(68 + i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    Sim::SmbusBusModel bus;
    Sim::EepromModel board(0x54, image);
    bus.attachEeprom(0, &board);
    radio::installI2cBus(&bus);
    std::vector<std::uint8_t> record;
    if (radio::readStoreRecord(1 + static_cast<int>(next() % 3), record) == 1) {
      ++copied;
      EXPECT_GE(record.size(), 1u);
      EXPECT_LE(record.size(), 6144u - 72u);
    }
    radio::installI2cBus(&buses_);
  }
  EXPECT_GT(copied, 0);
}

// ---- Fast lock ------------------------------------------------------------------------

// The sixteen fast-lock words from a snapshot whose registers all differ and set the bits
// each word takes (VCO bias reference in 0x242 bits 2-0, its temperature coefficient in bits
// 4-3, charge pump current, loop filter, VCO divider nibble ...), compared whole.
TEST_F(RadioFixture, EveryFastLockWordTakesTheBitsOfItsRegisters) {
  const std::pair<int, int> regs[] = {{0x231, 0x9C}, {0x232, 0x01}, {0x233, 0x5A}, {0x234, 0xC3}, {0x235, 0x7E},
                                      {0x236, 0xD5}, {0x237, 0x6B}, {0x238, 0xF9}, {0x239, 0x0E}, {0x23B, 0x2D},
                                      {0x23E, 0xA5}, {0x23F, 0x3C}, {0x240, 0x09}, {0x242, 0x1D}, {0x250, 0x6F},
                                      {0x251, 0x0B}, {0x005, 0x37}};
  for (const auto& r : regs) chip_.setReg(r.first, r.second);
  radio::Get_initial_PLL_parameters(0);
  const auto words = radio::Get_FAST_LOCK_INFO();
  const std::array<std::uint8_t, 16> expected = {0x9C, 0x01, 0x5A, 0xC3, 0x7E, 0x5E, 0xED, 0x2D,
                                                 0x99, 0xCC, 0x5A, 0x33, 0x67, 0xFB, 0x6B, 0xAB};
  EXPECT_EQ(words, expected);
}

// A profile is written whole, in the chip's order: the fast lock block off and its program
// register cleared, programming on, the 16 words each with its address and a program strobe,
// the profile engaged twice (0x05, then 0x0D) and the block off again.
TEST_F(RadioFixture, AFastLockProfileIsWrittenInTheChipsOrder) {
  radio::Get_initial_PLL_parameters(0);
  const auto words = radio::Get_FAST_LOCK_INFO();
  chip_.clearTrace();
  radio::Write_Fast_Lock_Tabel(0, 3);
  char line[32];
  auto w = [&line](int reg, int value) {
    std::snprintf(line, sizeof line, "W 0x%03x 0x%02x", reg, value);
    return std::string(line);
  };
  std::vector<std::string> expected = {w(0x25A, 0), w(0x25F, 0), w(0x25A, 1)};
  for (int i = 0; i < 16; ++i) {
    expected.push_back(w(0x25C, 0x30 + i));
    expected.push_back(w(0x25D, static_cast<int>(words[static_cast<std::size_t>(i)])));
    expected.push_back(w(0x25F, 3));
  }
  for (int v : {0x65, 0x6D, 0}) expected.push_back(w(0x25A, v));
  EXPECT_EQ(chip_.trace(), expected);
}

TEST_F(RadioFixture, FastLockProfilesAndWordPacking) {
  chip_.setReg(0x23E, 0xA5);
  chip_.setReg(0x23F, 0x3C);
  chip_.setReg(0x236, 0x81);
  chip_.setReg(0x238, 0x01);
  radio::Get_initial_PLL_parameters(0);
  auto words = radio::Get_FAST_LOCK_INFO();
  EXPECT_EQ(words[10], 0x5A);
  EXPECT_EQ(words[11], 0x33);
  EXPECT_EQ(words[15], 0x03);
  chip_.clearTrace();
  radio::Fast_lock_tabel_Reconfiguration(40, 20, 2350000);
  auto p3 = chip_.fastLockProfile(3);
  auto p4 = chip_.fastLockProfile(4);
  int d;
  std::uint32_t n, f;
  radio::synthWords(2350000, d, n, f);
  EXPECT_EQ(p3[0], n & 0xFF);
  EXPECT_EQ(p3[2], f & 0xFF);
  radio::synthWords(2370000, d, n, f);  // 2370 MHz still fits band 40 at 20 MHz
  EXPECT_EQ(p4[2], f & 0xFF);
  EXPECT_EQ(chip_.reg(0x230), 0x55);
  int programs = 0;
  for (const auto& line : chip_.trace()) programs += line == "W 0x25f 0x03" ? 1 : 0;
  EXPECT_EQ(programs, 32);
  // Profile 3 is engaged last, in its order: the set-up delay, the profile, 0x25F cleared, the
  // ENSM configuration, 0x230, the profile again.
  const std::vector<std::string> perform = {"W 0x25b 0x14", "W 0x25a 0x61", "W 0x25f 0x00",
                                            "W 0x015 0x0f", "W 0x230 0x55", "W 0x25a 0x61"};
  const auto trace = chip_.trace();
  ASSERT_GE(trace.size(), perform.size());
  EXPECT_EQ(std::vector<std::string>(trace.end() - static_cast<long>(perform.size()), trace.end()), perform);
  radio::Fast_lock_tabel_Reconfiguration(40, 20, 2385000);  // +20 MHz leaves the band: -20 MHz
  radio::synthWords(2365000, d, n, f);
  EXPECT_EQ(chip_.fastLockProfile(4)[2], f & 0xFF);
  // At the band's edge: 2390 MHz is the highest 20 MHz carrier of band 40, 100 kHz more is not.
  for (const auto& [carrier, aux] : {std::pair<int, int>{2370000, 2390000}, {2370100, 2350100}}) {
    radio::Fast_lock_tabel_Reconfiguration(40, 20, carrier);
    radio::synthWords(aux, d, n, f);
    EXPECT_EQ(chip_.fastLockProfile(4)[2], f & 0xFF) << carrier;
    EXPECT_EQ(chip_.fastLockProfile(4)[3], (f >> 8) & 0xFF) << carrier;
  }
}

// The fast-lock set-up waits for the synthesizer: after each tuning (5 ms), after reading a
// profile's words (5 ms) and after writing the profile (1 s), for both profiles.
std::vector<std::uint64_t>& sleeps() {
  static std::vector<std::uint64_t> waits;
  return waits;
}
TEST_F(RadioFixture, FastLockWaitsForTheSynthesizerAtEachStep) {
  static const radio::RfTiming recording{[](std::uint64_t) {}, [](std::uint64_t micros) { sleeps().push_back(micros); }};
  radio::installTiming(&recording);
  sleeps().clear();
  testing::internal::CaptureStdout();
  radio::Fast_lock_tabel_Reconfiguration(40, 20, 2350000);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(sleeps(), (std::vector<std::uint64_t>{5000, 5000, 1000000, 5000, 5000, 1000000}));
  radio::installTiming(&radio::noWaitTiming());
}

// ---- Control socket service ----------------------------------------------------------

// The service's settings from its environment: the configuration folder when set and not
// empty, the receive time-out when a positive number; the defaults otherwise.
TEST(ServiceSettings, FromTheEnvironmentOrTheirDefaults) {
  const struct {
    const char* dir;  // nullptr: unset
    const char* ms;
    std::string wantDir;
    int wantMs;
  } rows[] = {
      {nullptr, nullptr, "/tmpfs", 5000}, {"", "", "/tmpfs", 5000},     {"/etc/rf", "1", "/etc/rf", 1},
      {"/a", "0", "/a", 5000},           {"/a", "-5", "/a", 5000},     {"/a", "abc", "/a", 5000},
      {"/a", "250ms", "/a", 250},
  };
  for (const auto& r : rows) {
    if (r.dir != nullptr) setenv("RADIOCTL_CONFIG_DIR", r.dir, 1); else unsetenv("RADIOCTL_CONFIG_DIR");
    if (r.ms != nullptr) setenv("RADIOCTL_RECV_TIMEOUT_MS", r.ms, 1); else unsetenv("RADIOCTL_RECV_TIMEOUT_MS");
    const radio::ServiceSettings s = radio::serviceSettings();
    EXPECT_EQ(s.configDir, r.wantDir) << (r.dir ? r.dir : "(unset)");
    EXPECT_EQ(s.receiveTimeoutMs, r.wantMs) << (r.ms ? r.ms : "(unset)");
  }
  unsetenv("RADIOCTL_CONFIG_DIR");
  unsetenv("RADIOCTL_RECV_TIMEOUT_MS");
}

// A request decoded from what arrived: missing bytes read as zero, the path up to its NUL (not
// terminated when all 100 bytes are text), the fields big-endian and signed.
TEST(ServiceSettings, RequestsDecodeFromTheBytesThatArrived) {
  auto full = rfmsg::rfEncodeRequest(-2, 70000, std::string(99, 'q'));
  radio::RfSocketRequest r = radio::decodeRequest(full.data(), full.size());
  EXPECT_EQ(r.command, -2);
  EXPECT_EQ(r.value, 70000);
  EXPECT_EQ(r.path, std::string(99, 'q'));
  EXPECT_TRUE(r.pathTerminated);
  full[143] = 'q';
  r = radio::decodeRequest(full.data(), full.size());
  EXPECT_EQ(r.path, std::string(100, 'q'));
  EXPECT_FALSE(r.pathTerminated);
  r = radio::decodeRequest(full.data(), 7);  // the value's last byte missing
  EXPECT_EQ(r.command, -2);
  EXPECT_EQ(r.value, 70000 & ~0xFF);
  EXPECT_EQ(r.path, "");
  EXPECT_TRUE(r.pathTerminated);
}

// A socket that cannot be set up ends the server with its descriptor closed: the socket's path
// too long for an address, a folder that does not exist for bind(). The lowest free
// descriptor, the one socket() takes, is free again afterwards.
TEST_F(RadioFixture, ServerThatCannotSetUpItsSocketLeavesNoDescriptorOpen) {
  struct Case {
    const char* what;
    std::string root;
  } const cases[] = {
      {"path too long", root_.path() + "/" + std::string(120, 'r')},
      {"no folder for the socket", root_.path() + "/empty"},
  };
  root_.makeDir("/empty");
  const char* previous = std::getenv("ENB_ROOT");
  const std::string restore = previous != nullptr ? previous : "";
  for (const Case& c : cases) {
    int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest, 0);
    close(lowest);
    setenv("ENB_ROOT", c.root.c_str(), 1);
    radio::handleRFdriverSocket();
    setenv("ENB_ROOT", restore.c_str(), 1);
    errno = 0;
    EXPECT_EQ(fcntl(lowest, F_GETFD), -1) << c.what << ": descriptor " << lowest << " left open";
    EXPECT_EQ(errno, EBADF) << c.what;
    if (fcntl(lowest, F_GETFD) != -1) close(lowest);
  }
  // The server returns only when its socket cannot be set up: the program's entry answers a
  // failure then, not 0.
  setenv("ENB_ROOT", cases[1].root.c_str(), 1);
  EXPECT_EQ(radio::appmain(0, nullptr), 1);
  setenv("ENB_ROOT", restore.c_str(), 1);
}

std::string replyOf(int fd) {
  std::string reply;
  char buffer[256];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  return reply;
}

// A server started with its standard input closed takes a connection as descriptor 0: that
// connection is served like any other, also when its request comes in two pieces. The server
// runs in a child whose descriptor 0 is closed once it listens; a second client's answer
// shows the first piece has been read before the second is sent.
TEST_F(RadioFixture, AConnectionOnDescriptorZeroIsServed) {
  const std::string path = GBL::rootPath(rfmsg::kRfSocketPath);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("RADIOCTL_RECV_TIMEOUT_MS", "120000", 1);
    std::thread closer([&path] {
      while (access(path.c_str(), F_OK) != 0) usleep(1000);
      close(0);
    });
    closer.detach();
    radio::handleRFdriverSocket();
    _exit(5);
  }
  auto request = rfmsg::rfEncodeRequest(5, 20);
  const std::string stdinOfServer = "/proc/" + std::to_string(child) + "/fd/0";
  auto descriptorZero = [&] {
    char target[64] = {};
    return readlink(stdinOfServer.c_str(), target, sizeof target - 1) < 0 ? std::string() : std::string(target);
  };
  int first = -1;
  for (int tries = 0; tries < 3000 && first < 0; ++tries) {
    if (access(path.c_str(), F_OK) == 0 && descriptorZero().empty()) first = radiotest::connectTo(path);
    if (first < 0) usleep(10000);
  }
  ASSERT_GE(first, 0) << "the server never listened with its descriptor 0 closed";
  EXPECT_EQ(send(first, request.data(), 100, MSG_NOSIGNAL), 100);
  int second = radiotest::connectTo(path);
  EXPECT_GE(second, 0);
  EXPECT_EQ(send(second, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  EXPECT_EQ(replyOf(second), "Set params fail , RF init first.\n");
  EXPECT_EQ(descriptorZero().compare(0, 7, "socket:"), 0) << "the first connection is not on descriptor 0";
  EXPECT_EQ(send(first, request.data() + 100, request.size() - 100, MSG_NOSIGNAL), static_cast<ssize_t>(request.size() - 100));
  EXPECT_EQ(replyOf(first), "Set params fail , RF init first.\n") << "the connection on descriptor 0 was dropped";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(first);
  if (second >= 0) close(second);
}

// A server started without its standard input makes its listening socket descriptor 0, and
// serves on it.
TEST_F(RadioFixture, AListeningSocketOnDescriptorZeroServes) {
  const std::string path = GBL::rootPath(rfmsg::kRfSocketPath);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(0);
    radio::handleRFdriverSocket();
    _exit(5);
  }
  int client = -1;
  for (int tries = 0; tries < 3000 && client < 0; ++tries) {
    if (access(path.c_str(), F_OK) == 0) client = radiotest::connectTo(path);
    if (client < 0) usleep(10000);
  }
  ASSERT_GE(client, 0) << "the server never listened";
  auto request = rfmsg::rfEncodeRequest(5, 20);
  EXPECT_EQ(send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  EXPECT_EQ(replyOf(client), "Set params fail , RF init first.\n");
  close(client);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// A transmit power set on a chip without calibration tables is refused, and the operation log
// says so.
TEST_F(RadioFixture, APowerSetWithoutTablesIsRefusedInTheOperationLog) {
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 1\nexit 0\n");
  EXPECT_EQ(radio::TVK_SET_Cal_Power_v2(7, 10.0f, 10, 0), 0);
  const std::string log = root_.readFile("/var/log/RF_LOG.txt");
  EXPECT_NE(log.find("[ERROR][TVK_SET_Cal_Power_v2] Cal_gain_table pointer is NULL\n"), std::string::npos) << log;
}

// An initialisation refused after one that succeeded leaves the service uninitialised again:
// a refused path and a refused configuration file each, and commands then ask for an
// initialisation first.
TEST_F(RadioFixture, ARefusedInitialisationUndoesAnEarlierOne) {
  eeprom(0x54, radio::buildRecordStore({{1, Sim::calibrationFile(radiotest::describe(radiotest::kBand3Board))}}));
  const std::string good = "band=3\nbandwidth=10\nduplexmode=FDD\ndlearfcn=1575\nulearfcn=19575\nsyncby=internal\n"
                           "epaidx=2\nrspower=-10\nrxgain=30\ntxoffsetshift=0\nrxoffsetshift=0\n";
  radio::rf_params params;
  auto ask = [&params](int command, const std::string& path, bool terminated) {
    radio::RfSocketRequest request;
    request.command = command;
    request.path = path;
    request.pathTerminated = terminated;
    request.value = -5;
    std::string reply;
    radio::doRFsocketCmd(request, params, reply);
    return reply;
  };
  struct Case {
    const char* config;
    const char* path;
    std::string reply;
  } cases[] = {
      {nullptr, "", "[ERROR] TVX_CONFIG_FILE path refused\nRF Init Fail\n"},
      {"band=3\nbandwidth=7\nduplexmode=FDD\ndlearfcn=1575\nulearfcn=19575\nsyncby=internal\nepaidx=2\nrspower=-10\n"
       "rxgain=30\ntxoffsetshift=0\nrxoffsetshift=0\n",
       rfmsg::kRfConfigPath, " bandwidth information illegal\nRF Init Fail\n"},
  };
  for (const auto& c : cases) {
    root_.writeFile("/tmpfs/TVX_RF_CONFIG.txt", good);
    EXPECT_EQ(ask(rfmsg::kRfInit, rfmsg::kRfConfigPath, true), " RF Init Success\n");
    EXPECT_EQ(ask(rfmsg::kRfSetRsPower, "", false), "Set Reference Signal Power=-5 Success\n");
    if (c.config != nullptr) root_.writeFile("/tmpfs/TVX_RF_CONFIG.txt", c.config);
    EXPECT_EQ(ask(rfmsg::kRfInit, c.path, true), c.reply);
    EXPECT_EQ(ask(rfmsg::kRfSetRsPower, "", false), "Set params fail , RF init first.\n") << c.reply;
  }
}

// The warning of a reference-signal power above the board's capability reaches a piped
// standard output at once, not when the buffer happens to fill: the child ends with _exit,
// which drops whatever stdio still holds.
TEST_F(RadioFixture, TheCapabilityWarningIsWrittenOutAtOnce) {
  eeprom(0x54, radio::buildRecordStore({{1, Sim::calibrationFile(radiotest::describe(radiotest::kBand3Board))}}));
  root_.writeFile("/tmpfs/TVX_RF_CONFIG.txt",
                  "band=3\nbandwidth=10\nduplexmode=FDD\ndlearfcn=1575\nulearfcn=19575\nsyncby=internal\nepaidx=2\n"
                  "rspower=-10\nrxgain=30\ntxoffsetshift=0\nrxoffsetshift=0\n");
  const ChildOutput got = outputOfChild(STDOUT_FILENO, [] {
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);  // as when stdout is a pipe from the start
    radio::rf_params params;
    std::string reply;
    radio::RfSocketRequest init;
    init.command = rfmsg::kRfInit;
    init.path = rfmsg::kRfConfigPath;
    init.pathTerminated = true;
    radio::doRFsocketCmd(init, params, reply);
    if (reply != " RF Init Success\n") _exit(4);
    radio::RfSocketRequest power;
    power.command = rfmsg::kRfSetRsPower;
    power.value = -5;
    radio::doRFsocketCmd(power, params, reply);
    _exit(reply == "Set Reference Signal Power=-5 Success\n" ? 0 : 5);
  });
  const int status = got.status;
  const std::string& text = got.text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(text.find("[WARNING] Reference Signal Power -5 dBm per RE is 22.8 dBm over 10 MHz, above the board's "
                      "transmission power capability of 20 dBm\n"),
            std::string::npos)
      << text;
}

// The server's pauses go to this pipe, one 8-byte count of microseconds each (a forked
// server writes them; write(2) is all it may safely do there).
int gPauseWriter = -1;
void recordPause(std::uint64_t micros) {
  if (write(gPauseWriter, &micros, sizeof(micros)) < 0) _exit(3);
}
void noBusyWait(std::uint64_t) {}
const radio::RfTiming kRecordingPauses{noBusyWait, recordPause};

// Runs the socket server in a child whose descriptor table is full once the listening
// socket is made: every accept fails (EMFILE) while a client waits in the backlog. The
// server pauses 5 seconds before each new try instead of polling the failing accept
// round after round.
TEST_F(RadioFixture, FailedAcceptPausesFiveSecondsBeforeTheNextTry) {
  int pauses[2];
  ASSERT_EQ(pipe(pauses), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pauses[0]);
    gPauseWriter = pauses[1];
    radio::installTiming(&kRecordingPauses);
    rlimit limit{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(4);
    int last = -1;
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) last = fd;
    close(last);  // room for the listening socket and nothing more
    radio::handleRFdriverSocket();
    _exit(5);
  }
  close(pauses[1]);
  std::string path = GBL::rootPath(rfmsg::kRfSocketPath);
  int client = -1;
  for (int tries = 0; tries < 2000 && client < 0; ++tries) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      client = fd;
    } else {
      close(fd);
      usleep(10000);
    }
  }
  EXPECT_GE(client, 0) << "the server never listened";
  pollfd wait{pauses[0], POLLIN, 0};
  std::uint64_t micros = 0;
  bool paused = client >= 0 && poll(&wait, 1, 30000) == 1 && read(pauses[0], &micros, sizeof(micros)) == sizeof(micros);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(pauses[0]);
  if (client >= 0) close(client);
  ASSERT_TRUE(paused) << "no pause after the failed accepts";
  EXPECT_EQ(micros, 5000000u);
}

// A server whose descriptor table is full cannot make its socket: it says so with the
// socket's path and the reason, and returns.
TEST_F(RadioFixture, ASocketThatCannotBeMadeIsNamedWithItsReason) {
  const ChildOutput got = outputOfChild(STDERR_FILENO, [] {
    rlimit limit{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(4);
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    radio::handleRFdriverSocket();
  });
  const int status = got.status;
  const std::string& text = got.text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(text, "Server: socket() failed for " + GBL::rootPath(rfmsg::kRfSocketPath) + ": Too many open files\n");
}


// The header holds four descriptors and its checksum after them: a type that no descriptor
// holds is not found, even when the checksum's first byte reads as that type.
TEST_F(StoreTest, ATypeNoDescriptorHoldsIsNotFoundWhateverTheChecksumHolds) {
  int tried = 0;
  for (std::uint8_t fill = 1; tried < 3 && fill != 0; ++fill) {
    const auto image = radio::buildRecordStore({{1, std::vector<std::uint8_t>(40, fill)}, {2, {fill}}});
    ASSERT_FALSE(image.empty());
    const int type = image[68];  // the checksum's first byte
    if (type <= 2) continue;     // the types the descriptors hold, and 0 of the empty ones
    ++tried;
    Sim::SmbusBusModel bus;
    Sim::EepromModel board(0x54, image);
    bus.attachEeprom(0, &board);
    radio::installI2cBus(&bus);
    std::vector<std::uint8_t> data{9};
    testing::internal::CaptureStdout();
    EXPECT_EQ(radio::readStoreRecord(type, data), 0) << type;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "header CORRECT!!\n") << type;
    EXPECT_TRUE(data.empty()) << type;
    radio::installI2cBus(&buses_);
  }
  EXPECT_EQ(tried, 3);
}

// A carrier between two transmit points takes those two, whichever pair of a path's points
// it lies between, weighted by its distance from each.
TEST_F(LookupTest, ACarrierTakesThePairOfPointsItLiesBetween) {
  std::string board =
      "model=KOVRAL-101_RF_SB40_ADI\nhardware=V00\ndac=35000\nversion=2\n"
      "band 40 maxpower=24\n";
  for (int ant = 0; ant < 2; ++ant) {
    const std::string a = std::to_string(ant);
    board += "tx ant=" + a + " bw=20 temp=25 freq=230000 power=230 reg=100 slope=400\n";
    board += "tx ant=" + a + " bw=20 temp=25 freq=235000 power=220 reg=110 slope=400\n";
    board += "tx ant=" + a + " bw=20 temp=25 freq=239000 power=210 reg=120 slope=400\n";
    board += "rx ant=" + a + " bw=20 temp=25 freq=235000 gaincal=0 lna=0,0,0,0 mix=0,0,0,0\n";
  }
  load(board.c_str());
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  struct Case {
    int kHz, lo, hi;
    float w;
  } cases[] = {{2325000, 0, 1, 0.5f}, {2350000, 0, 1, 1.0f}, {2360000, 1, 2, 0.25f},
               {2380000, 1, 2, 0.75f}, {2390000, 2, 2, 0.0f}, {2300000, 0, 0, 0.0f}};
  for (const auto& c : cases) {
    radio::set_chip_Tx_frequency(0, c.kHz);
    for (int a = 0; a < 2; ++a) {
      auto p = radio::get_gain_table_parameter_t(0, a);
      EXPECT_EQ(p.count, 3) << c.kHz << " path " << a;
      EXPECT_EQ(p.lo, c.lo) << c.kHz << " path " << a;
      EXPECT_EQ(p.hi, c.hi) << c.kHz << " path " << a;
      EXPECT_FLOAT_EQ(p.w, c.w) << c.kHz << " path " << a;
    }
  }
}


// The operation log keeps 10,000 lines: the line after them begins it again, with its header.
TEST_F(RadioFixture, TheOperationLogBeginsAgainAfterTenThousandLines) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Its 10,000 logged operations take 17-34 s in the plain build and past the test's 300 s in an
  // instrumented one; the plain build's run is the one that shows the bound.
  GTEST_SKIP() << "10,000 logged operations outlast the test's time under a sanitizer";
#endif
  root_.writeScript("/bin/fprintenv", "echo 1\n");
  const std::string header = "[##########Record RF operation log###########]\n";
  root_.remove("/var/log/RF_LOG.txt");  // a missing log is begun with its count at 0
  for (int n = 1; n <= 10000; ++n) radio::Print_RF_LOG(radio::kLogNone, "%d\n", n);
  std::string all = header;
  for (int n = 1; n <= 10000; ++n) all += std::to_string(n) + "\n";
  EXPECT_EQ(root_.readFile("/var/log/RF_LOG.txt") == all, true) << "the log is not its header and 10,000 lines";
  radio::Print_RF_LOG(radio::kLogInfo, "the next\n");
  EXPECT_EQ(root_.readFile("/var/log/RF_LOG.txt"), header + "[INFO]the next\n");
}


// A step past either end of the 72 rows ends its segment at the last row of that end: row 71
// upward, row 0 downward; a step within the rows is established.
TEST_F(LookupTest, AStepPastEitherEndOfTheTableEndsItsSegment) {
  loadOnBand40Carrier(radiotest::kBand40Board);
  struct Case {
    bool up;
    int total;
    bool ends;
    int answered;
  } cases[] = {{true, 72, true, 71}, {true, 80, true, 79}, {true, 71, false, 71},
               {false, -1, true, 0}, {false, -5, true, -4}, {false, 40, false, 40}};
  for (const auto& c : cases) {
    const radio::rx_table_conf in{c.total, 3, 0, 0, 0, 3, c.up ? 99 : -99, 0};
    const radio::rx_table_conf got = c.up ? radio::Establish_Rx_Up_Table(in, 0) : radio::Establish_Rx_Down_Table(in, 0);
    const std::string where = std::string(c.up ? "up " : "down ") + std::to_string(c.total);
    EXPECT_EQ(got.shift_cfg, c.ends ? 1 : 0) << where;
    EXPECT_EQ(got.Total_Gain, c.answered) << where;
  }
}

// The driver's own sleep ends when its time has passed, whatever errno held before it (a
// sleep that is not interrupted leaves errno as it was).
TEST(RadioTiming, ASleepEndsThoughErrnoHeldEintrBeforeIt) {
  const ChildOutput got = outputOfChild(STDOUT_FILENO, [] {
    radio::installTiming(nullptr);  // the real sleep
    for (std::uint64_t micros : {0u, 1000u}) {
      errno = EINTR;
      radio::sleepMicros(micros);
    }
    _exit(0);
  });
  EXPECT_TRUE(WIFEXITED(got.status) && WEXITSTATUS(got.status) == 0) << got.status;
}

// Without a system log daemon (no /dev/log) the driver's system log lines reach the console
// instead of being lost. The child runs in a mount namespace of its own with an empty /dev
// whose console is a plain file; exit 77 says it could not set that up.
TEST(RadioSyslog, ALineWithoutALogDaemonReachesTheConsole) {
  const std::string line = "Temperature increase from 25 to 60 degree";
  const ChildOutput got = outputOfChild(STDOUT_FILENO, [&line] {
    auto writeText = [](const char* path, const std::string& text) {
      int fd = open(path, O_WRONLY);
      bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNS) != 0) {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeText("/proc/self/setgroups", "deny") ||
          !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        _exit(77);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/dev", "tmpfs", 0, "mode=0755") != 0)
      _exit(77);
    int console = open("/dev/console", O_RDWR | O_CREAT | O_EXCL, 0600);
    if (console < 0) _exit(77);
    radio::installSyslog(nullptr);  // the real system log
    radio::rfSyslog("radio_driver_test", line + "\n");
    char text[512];
    ssize_t n = pread(console, text, sizeof text, 0);
    if (n > 0) (void)!write(STDOUT_FILENO, text, static_cast<std::size_t>(n));
    _exit(0);
  });
  if (WIFEXITED(got.status) && WEXITSTATUS(got.status) == 77) GTEST_SKIP() << "no mount namespace with a /dev of its own";
  ASSERT_TRUE(WIFEXITED(got.status) && WEXITSTATUS(got.status) == 0) << got.status;
  EXPECT_NE(got.text.find(line), std::string::npos) << got.text;
}

// A process's first receive gain generation fills the rows its passes do not reach: antenna
// 0's with zero, antenna 1's left open. The case that shows it runs alone in a fresh process,
// where no earlier generation made the tables.
TEST(RadioFirstGeneration, RowsThePassesDoNotReachAreFilledByAntenna) {
  const ChildOutput got = outputOfChild(STDOUT_FILENO, [] {
    for (const char* v : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT", "GTEST_FILTER"}) unsetenv(v);
    execl("/proc/self/exe", "radio_driver_test", "--gtest_filter=LookupTest.ReceiveGainRowsAbsorbTheCalibratedErrors",
          static_cast<char*>(nullptr));
    _exit(127);
  });
  EXPECT_TRUE(WIFEXITED(got.status) && WEXITSTATUS(got.status) == 0) << got.text;
  EXPECT_NE(got.text.find("[  PASSED  ] 1 test."), std::string::npos) << got.text;
}


// The program's start configures the SPI path the RF interface's mode selects before it
// serves: the RF SPI controller's configuration word (mode 0), or the RF interface's SPI
// enabled with its link length (mode 1), by bit 0 of the mode word alone. A root without a
// folder for the socket makes the server return at once.
TEST_F(RadioFixture, TheProgramsStartConfiguresTheSpiPathItsModeSelects) {
  root_.makeDir("/empty");
  const char* previous = std::getenv("ENB_ROOT");
  const std::string restore = previous != nullptr ? previous : "";
  for (std::uint64_t word : {0x0u, 0x1u, 0x2u, 0x3u, 0xFFFFFFFEu}) {
    const int mode = static_cast<int>(word & 1);
    chip_.write(radio::kCsrRfifMode, word);
    chip_.write(radio::kCsrRfSpiConfig, 0);
    chip_.write(radio::kCsrRfifSpiConf0, 0);
    chip_.write(radio::kCsrRfifSpi0Ll, 0);
    setenv("ENB_ROOT", root_.pathOf("/empty").c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(radio::appmain(0, nullptr), 1) << word;
    testing::internal::GetCapturedStdout();
    setenv("ENB_ROOT", restore.c_str(), 1);
    EXPECT_EQ(chip_.csr(radio::kCsrRfSpiConfig), mode == 0 ? 0x3C57u : 0u) << word;
    EXPECT_EQ(chip_.csr(radio::kCsrRfifSpiConf0), mode == 1 ? 1u : 0u) << word;
    EXPECT_EQ(chip_.csr(radio::kCsrRfifSpi0Ll), mode == 1 ? 1000u : 0u) << word;
  }
}


// An RSSI file that cannot be replaced (a folder of its name) is left as it is, and the
// measurement leaves no temporary file beside it; its line is answered all the same.
TEST_F(SpiTest, AnRssiFileThatCannotBeReplacedLeavesNoTemporaryFile) {
  ASSERT_TRUE(root_.makeDir("/tmp/rssi.txt"));
  const auto before = namesIn(root_.pathOf("/tmp"));
  pinRssiReadings();
  testing::internal::CaptureStdout();
  EXPECT_EQ(radio::TVK_GET_RSSI_v2(0, 0), "RSSI:-100.00,-100.50\n");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(namesIn(root_.pathOf("/tmp")), before);
  EXPECT_TRUE(namesIn(root_.pathOf("/tmp/rssi.txt")).empty());
}


// An RSSI line that cannot be written whole (a file size limit) leaves the earlier file as it
// was, and no temporary file. The child takes the limit, with SIGXFSZ ignored so that the
// write is refused instead.
TEST_F(SpiTest, AnRssiLineThatCannotBeWrittenWholeLeavesTheEarlierFile) {
  ASSERT_TRUE(root_.writeFile("/tmp/rssi.txt", "RSSI:-90.00,-90.50\n"));
  const auto before = namesIn(root_.pathOf("/tmp"));
  pinRssiReadings();
  const ChildOutput got = outputOfChild(STDOUT_FILENO, [] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4, 4};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    const std::string line = radio::TVK_GET_RSSI_v2(0, 0);
    _exit(line == "RSSI:-100.00,-100.50\n" ? 0 : 1);
  });
  EXPECT_TRUE(WIFEXITED(got.status) && WEXITSTATUS(got.status) == 0) << got.status << got.text;
  EXPECT_EQ(root_.readFile("/tmp/rssi.txt"), "RSSI:-90.00,-90.50\n");
  EXPECT_EQ(namesIn(root_.pathOf("/tmp")), before);
}

// The generation's logs give each row's own corrections: antenna 0 of the board with stage
// errors (LNA 14 dB 0.6, mixer 10+ dB 0.3) and a gain offset of 1.25 dB, whose fraction 0.25
// joins them: 1.15 dB, one step of the LPF and 0.15 left.
TEST_F(LookupTest, GenerationLogsGiveEachRowsOwnCorrections) {
  std::string board = radiotest::kBand40Board;
  board.replace(board.find("gaincal=0 lna=0,0,0,0 mix=0,0,0,0"), 33, "gaincal=125 lna=-40,60,-20,110 mix=10,-30,20,30");
  load(board.c_str());
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  radio::set_chip_Rx_frequency(0, 2350000);
  radio::update_rx_gain_table(0);
  root_.writeScript("/bin/fprintenv", "[ \"$1\" = RF_LOG ] && echo 7\nexit 0\n");  // table logs only
  const int upperBefore = radio::table_upper_bound;
  radio::Rx_Gain_Table_Generator(2);
  radio::table_upper_bound = upperBefore;  // kept over the process; other cases expect the full table's
  const std::string up = root_.readFile("/var/log/Rx_Up_log.txt");
  EXPECT_NE(up.find("TotalGain:30 LNA:14 MIX:15 LPF:2 TIA:0 GainCal:1.250000 lna_offs:0.600000 mix_offs:0.300000 "
                    "GainCal_fraction:0.250000 Fractional_offs:0.150000\n"),
            std::string::npos)
      << up;
}


// Only the header's first `count` band entries are the calibration's: a file listing more
// entries than its count (a band 40 entry after the count of one) gives band 40 no maximum
// of its own, and the board's limit serves.
TEST_F(LookupTest, BandEntriesPastTheHeadersCountAreNotTheCalibrations) {
  const std::string board =
      "model=KOVRAL-101_RF_SB3_ADI\nhardware=V00\ndac=36000\nversion=2\n"
      "band 3 maxpower=20\n"
      "tx ant=0 bw=10 temp=25 freq=184000 power=200 reg=90 slope=400\n"
      "tx ant=1 bw=10 temp=25 freq=184000 power=200 reg=90 slope=400\n"
      "rx ant=0 bw=10 temp=25 freq=174000 gaincal=0 lna=0,0,0,0 mix=0,0,0,0\n"
      "rx ant=1 bw=10 temp=25 freq=174000 gaincal=0 lna=0,0,0,0 mix=0,0,0,0\n"
      "band 40 maxpower=23\n";  // no points: no data item names it
  auto bytes = Sim::calibrationFile(radiotest::describe(board));
  // The header's band count (item 9, one byte: 2) made 1, and the file's CRC made again.
  const std::uint8_t count[] = {9, 0, 1, 2};
  auto at = std::search(bytes.begin(), bytes.end() - 4, std::begin(count), std::end(count));
  ASSERT_NE(at, bytes.end() - 4);
  at[3] = 1;
  const std::uint32_t crc = radio::crc_32_calc(bytes.data(), static_cast<long>(bytes.size() - 4), 1);
  for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  testing::internal::CaptureStdout();
  const int loaded = radio::loadCalibration(bytes, true);
  testing::internal::GetCapturedStdout();
  {
    radio::CalSet probe;
    std::string why;
    EXPECT_EQ(radio::decodeCalibration(bytes, probe, &why), 1) << why;
  }
  ASSERT_EQ(loaded, 1);
  ASSERT_EQ(radio::calRoots().header->max_power_entry, 1);
  ASSERT_EQ(radio::calRoots().header->max_band[1], 40);
  radio::rf_infomation = radio::rf_config{};
  radio::rf_infomation.normal_max_power = 30;
  radio::set_chip_Band(0, 3);
  EXPECT_EQ(radio::TVK_GET_Max_Power(0, 0, 1), 20);
  radio::set_chip_Band(0, 40);
  EXPECT_EQ(radio::TVK_GET_Max_Power(0, 0, 1), 30);
}


// A carrier at or below a path's first transmit point takes that first point, also when the
// points after it are no higher (two points measured at one frequency).
TEST_F(LookupTest, ACarrierAtTheFirstPointTakesItWhateverFollows) {
  std::string board =
      "model=KOVRAL-101_RF_SB40_ADI\nhardware=V00\ndac=35000\nversion=2\n"
      "band 40 maxpower=24\n";
  for (int ant = 0; ant < 2; ++ant) {
    const std::string a = std::to_string(ant);
    board += "tx ant=" + a + " bw=20 temp=25 freq=230000 power=230 reg=100 slope=400\n";
    board += "tx ant=" + a + " bw=20 temp=25 freq=230000 power=220 reg=110 slope=400\n";
    board += "rx ant=" + a + " bw=20 temp=25 freq=235000 gaincal=0 lna=0,0,0,0 mix=0,0,0,0\n";
  }
  load(board.c_str());
  radio::set_chip_Band(0, 40);
  radio::set_chip_Bandwidth(0, 20);
  for (int kHz : {2300000, 2290000}) {
    radio::set_chip_Tx_frequency(0, kHz);
    for (int a = 0; a < 2; ++a) {
      auto p = radio::get_gain_table_parameter_t(0, a);
      EXPECT_EQ(p.count, 2) << kHz << " path " << a;
      EXPECT_EQ(p.lo, 0) << kHz << " path " << a;
      EXPECT_EQ(p.hi, 0) << kHz << " path " << a;
      EXPECT_FLOAT_EQ(p.w, 0.0f) << kHz << " path " << a;
    }
  }
}


// A calibration that names no chip gives the receivers no gain calibration: the compensated
// RSSI is the readings' own (no offset of either path).
TEST_F(LookupTest, ACalibrationWithoutChipsGivesTheRssiNoGainOffset) {
  std::string board = radiotest::kBand40Board;
  board.insert(board.find("version=2\n"), "chips=0\n");
  load(board.c_str());
  ASSERT_EQ(radio::chipRecord(0), nullptr);
  radio::rf_infomation.comp_module_ = radio::not_support_comp_module;  // no temperature table
  radio::Rx_Gain_Table_Generator(2);  // rows without corrections, whatever an earlier generation left
  radio::TVK_SET_Cal_Gain_v3(0, 40);
  chip_.setReg(0x109, 35);
  chip_.setReg(0x10C, 35);
  chip_.pinReg(0x1A7, 200);
  chip_.pinReg(0x1A9, 201);
  chip_.pinReg(0x1AB, 0);
  testing::internal::CaptureStdout();
  const std::string line = radio::TVK_GET_RSSI_v2(0, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(line, "RSSI:-100.00,-100.50\n");
}


// Each band's transmit path 1 temperature curve runs from its first stage's correction to
// its last's: the tables built from a swing keep both ends of their own band.
TEST(ModelDb, EachBandsCurveRunsFromItsFirstToItsLastStagesCorrection) {
  const struct {
    int band;
    float first, last;
  } cases[] = {{7, 5.5421f, 5.5421f - 0.6892f * 12}, {40, 6.2f, -3.4f}, {41, 6.877f, -3.78f},
               {42, 7.1f, -3.9f},                     {43, 7.3f, -4.0f}};
  for (const auto& c : cases) {
    const radio::comp_module table = radio::bandCompTable(c.band);
    EXPECT_NEAR(table.curve[0][0], c.first, 1e-4) << c.band;
    EXPECT_NEAR(table.curve[0][12], c.last, 1e-4) << c.band;
  }
}


// A socket left at the service's path by an earlier run (bound, then closed) is replaced: the
// server listens at the path and serves.
TEST_F(RadioFixture, ASocketLeftByAnEarlierRunIsReplaced) {
  const std::string path = GBL::rootPath(rfmsg::kRfSocketPath);
  {
    int stale = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(stale, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(stale);
    ASSERT_EQ(access(path.c_str(), F_OK), 0);
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    radio::handleRFdriverSocket();
    _exit(5);
  }
  int client = -1;
  bool ended = false;
  for (int tries = 0; tries < 3000 && client < 0 && !ended; ++tries) {
    client = radiotest::connectTo(path);
    if (client < 0) {
      ended = waitpid(child, nullptr, WNOHANG) == child;
      if (!ended) usleep(10000);
    }
  }
  if (client >= 0) {
    auto request = rfmsg::rfEncodeRequest(5, 20);
    EXPECT_EQ(send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    EXPECT_EQ(replyOf(client), "Set params fail , RF init first.\n");
    close(client);
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  EXPECT_FALSE(ended) << "the server ended: it could not take the path";
  EXPECT_GE(client, 0) << "the server never listened";
}

}  // namespace
