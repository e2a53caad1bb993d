#include "radio/TddEvents.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/rootpath/RootPath.h"
#include "radio/ModelDb.h"
#include "radio/RfSeams.h"

namespace radio {
namespace {

struct EventAddresses {
  std::uint32_t time, reg1, reg2, value, mode;
};
constexpr EventAddresses kTxRx = {0x830000E8, 0x830000EC, 0x830000F0, 0x830000F4, 0x830000F8};
constexpr EventAddresses kRxTx1 = {0x83000124, 0x83000128, 0x8300012C, 0x83000130, 0x83000134};
constexpr EventAddresses kRxTx2 = {0x83000138, 0x8300013C, 0x83000140, 0x83000144, 0x83000148};

struct Command {
  int reg, value, mode;
};
using CommandList = Command[4];

// Command 2's value of each list is the board's GPO word, loaded at each start.
CommandList gTxRxList = {{0x25A, 0x61, 3}, {0x027, 0, 3}, {0x051, 0x10, 3}, {0x01E, 0, 0}};
CommandList gRxTx1List = {{0x01E, 0, 0}, {0x027, 0, 3}, {0x01E, 0, 0}, {0x01E, 0, 0}};
CommandList gRxTx2List = {{0x25A, 0x81, 3}, {0x027, 0, 3}, {0x051, 0, 3}, {0x01E, 0, 0}};
int gRxTx1Offset = 0;

// DwPTS (Ts) of special-subframe configurations 0..8, normal cyclic prefix.
constexpr int kDwpts[9] = {6592, 19760, 21952, 24144, 26336, 6592, 19760, 21952, 24144};

// Per-bandwidth constants: columns 5, 10, 15, 20 MHz.
struct Constants {
  int A, Xfdd, Xint, Xgps, Ygps, C, D;
};
constexpr Constants kColumns[4] = {
    {128, 15300, 252, 15328, 15076, 7680, 48},
    {248, 30596, 500, 30656, 30160, 15360, 64},
    {496, 61300, 1608, 61312, 59708, 30720, 96},
    {496, 61300, 1608, 61312, 59708, 30720, 96},
};
const Constants& columnOf(int bandwidth) {
  switch (bandwidth) {
    case 5: return kColumns[0];
    case 15: return kColumns[2];
    case 20: return kColumns[3];
    default: return kColumns[1];
  }
}
int effective(int bandwidth) { return bandwidth == 15 ? 20 : bandwidth; }

std::uint32_t packRegs(const Command& a, const Command& b) {
  return (static_cast<std::uint32_t>(b.reg) << 16) | static_cast<std::uint32_t>(a.reg);
}
template <typename Field>
std::uint32_t packBytes(const CommandList& list, Field field) {
  std::uint32_t word = 0;
  for (int k = 3; k >= 0; --k) word = (word << 8) | (static_cast<std::uint32_t>(list[k].*field) & 0xFF);
  return word;
}

void writeWord(std::uint32_t address, std::uint32_t value) {
  char addr[16], val[16];
  std::snprintf(addr, sizeof(addr), "0x%08X", address);
  std::snprintf(val, sizeof(val), "0x%x", value);
  (void)runTool("/usr/bin/oct-linux-memory", {"-w", "4", addr, val});
}

void startEvent(const EventAddresses& at, int time, const CommandList& list) {
  writeWord(at.time, static_cast<std::uint32_t>(time));
  writeWord(at.value, packBytes(list, &Command::value));
  writeWord(at.reg1, packRegs(list[0], list[1]));
  writeWord(at.reg2, packRegs(list[2], list[3]));
  writeWord(at.mode, packBytes(list, &Command::mode));
}

void stopEvent(const EventAddresses& at) {
  writeWord(at.mode, 0);
  writeWord(at.time, 0);
  writeWord(at.reg1, 0x1E);
  writeWord(at.reg2, 0x1E);
  writeWord(at.value, 0);
}

// The fifth blank-separated field of the first line of "/etc/startup.cfg" that mentions
// tddspecialsubframe ("" when there is none).
std::string specialSubframeField() {
  std::ifstream file(GBL::rootPath("/etc/startup.cfg"));
  std::string line;
  while (std::getline(file, line)) {
    if (line.find("tddspecialsubframe") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 5 && (fields >> field); ++i) {
      if (i == 4) return field;
    }
    return "";
  }
  return "";
}

}  // namespace

int Get_ssf_len() {
  int config = std::atoi(specialSubframeField().c_str());
  return config >= 0 && config <= 8 ? kDwpts[config] : 21952;
}

int Get_tx_rx_spi_config_time_of_exec(int bandwidth, int /*event*/, int syncSource, int txOffsetShift, int rxOffsetShift,
                                      int tddFlag) {
  const Constants& k = columnOf(bandwidth);
  int S = Get_ssf_len();
  int X = k.Xfdd, Y = 4;
  if (tddFlag == 1) {
    X = syncSource == 0 ? k.Xint : k.Xgps;
    Y = syncSource == 0 ? 4 : k.Ygps;
  }
  return 2 * (effective(bandwidth) * S / 20) + k.A + (txOffsetShift + X) - (rxOffsetShift + Y);
}

int Get_rx_tx_spi_config_time_of_exec(int bandwidth, int event) {
  const Constants& k = columnOf(bandwidth);
  int offset = event == 1 ? gRxTx1Offset : 0;
  return 2 * k.C - k.D + effective(bandwidth) * offset / 10;
}

void invoke_rx_tx_spi_event(int bandwidth) {
  gTxRxList[1].value = static_cast<int>(rf_infomation.rf_gpio.rx_on);
  gRxTx1List[1].value = static_cast<int>(rf_infomation.rf_gpio.tdd_pre_pa_on);
  gRxTx2List[1].value = static_cast<int>(rf_infomation.rf_gpio.tx_both_on);
  gRxTx1Offset = rf_infomation.rx_tx_spi_time_offset;
  startEvent(kRxTx1, Get_rx_tx_spi_config_time_of_exec(bandwidth, 1), gRxTx1List);
  startEvent(kRxTx2, Get_rx_tx_spi_config_time_of_exec(bandwidth, 2), gRxTx2List);
}

void invoke_tx_rx_spi_event(int bandwidth, int syncSource, int txOffsetShift, int rxOffsetShift, int tddFlag) {
  startEvent(kTxRx, Get_tx_rx_spi_config_time_of_exec(bandwidth, 1, syncSource, txOffsetShift, rxOffsetShift, tddFlag),
             gTxRxList);
}

void stop_tx_rx_spi_event() { stopEvent(kTxRx); }

void stop_rx_tx_spi_event() {
  stopEvent(kRxTx1);
  stopEvent(kRxTx2);
}

}  // namespace radio
