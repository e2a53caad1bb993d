#include "radio/RfOps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/rootpath/RootPath.h"
#include "radio/Ad9361Spi.h"
#include "radio/BoardInfo.h"
#include "radio/CalData.h"
#include "radio/CalLookup.h"
#include "radio/I2cDevices.h"
#include "radio/ModelDb.h"
#include "radio/RfLog.h"
#include "radio/RxGainGen.h"

namespace radio {
namespace {

constexpr int kRssiReads = 20;

// The TDD band that decides the switch set-up before a measurement: the first calibration
// block's band, or the chip's configured band without calibration.
bool measuringTdd() {
  CalSet roots = calRoots();
  int band = 0;
  if (roots.bands && !roots.bands->empty()) {
    band = (*roots.bands)[0].band;
  } else if (chip_gain_table* chip = chipRecord(0)) {
    band = chip->band;
  }
  return band >= 33 && band <= 48;
}

// off_i of receiver `path` (0 or 1), with its logged terms.
float receiverOffset(int chip, int path) {
  chip_gain_table* record = chipRecord(chip);
  auto* tables = Get_Compensated_Table();
  int idx = Get_Use_Gain_idx(path);
  RxGainRow r{idx, 0, 0, 0, 0, 0.0f};
  if (tables != nullptr && static_cast<std::size_t>(path) < tables->size())
    r = (*tables)[static_cast<std::size_t>(path)][static_cast<std::size_t>(idx)];
  int calGain = 0;
  if (record != nullptr && static_cast<std::size_t>(path) < record->rx_gain_table.size())
    calGain = static_cast<int>(record->rx_gain_table[static_cast<std::size_t>(path)].entries[0].CalGain);
  float lna = Get_LNA_offset(r.LNA, path) / 100.0f;
  float mix = Get_MIX_offset(r.Mix, path) / 100.0f;
  auto gainTemp = Get_rx_temperature_gain_offset();
  float gainT = path == 0 ? gainTemp.first : gainTemp.second;
  float lnaT = Get_rx_temperature_lna_offset(path, r.LNA);
  float mixT = Get_rx_temperature_mix_offset(path, r.Mix);
  int n = path + 1;
  Print_RF_LOG(kLogDebug, "(int)Cal_gain_table[fd].rx_gain_table[%d].entries[0].CalGain = %d\n", path, calGain);
  Print_RF_LOG(kLogDebug, "lna_offs%d = %f ,mix_offs%d = %f\n", n, static_cast<double>(lna), n, static_cast<double>(mix));
  Print_RF_LOG(kLogDebug, "GainCal_temp_offs.offs_rx%d_GainCal = %f ,Lna_temp_offs%d = %f , Mix_temp_offs%d = %f\n", n,
               static_cast<double>(gainT), n, static_cast<double>(lnaT), n, static_cast<double>(mixT));
  Print_RF_LOG(kLogDebug, "rx_gain_tables[%d][Get_Use_Gain_idx(%d)].Fractional_offs = %f\n", path, path,
               static_cast<double>(r.Fractional_offs));
  float off = static_cast<float>(calGain) + lna + mix + gainT + lnaT + mixT - r.Fractional_offs;
  Print_RF_LOG(kLogDebug, "Rx%d_off:%f\n", n, static_cast<double>(off));
  return off;
}

// Replaces "/tmp/rssi.txt" through a private temporary file and a rename (never follows a
// link planted at the path).
void writeRssiFile(const std::string& line) {
  std::string path = GBL::rootPath("/tmp/rssi.txt");
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return;
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(name.data(), path.c_str()) != 0) ::unlink(name.data());
}

struct PathSwitch {
  std::uint32_t rf_gpio_words::*gpo;
  bool sniffer;
  const char* message;
};
const PathSwitch kPathSwitch[] = {
    {&rf_gpio_words::tx_both_off, false, "Tx1 PA and Tx2 PA both off."},
    {&rf_gpio_words::tx1_on_only, false, "Tx1 PA on and Tx2 PA off."},
    {&rf_gpio_words::tx2_on_only, false, "Tx1 PA off and Tx2 PA on."},
    {&rf_gpio_words::tx_both_on, false, "Tx1 PA and Tx2 PA both on."},
    {&rf_gpio_words::sniffer_on, true, "Switch to Sniffer Path."},
    {&rf_gpio_words::rx_on, false, "Switch to Rx Path."},
};

}  // namespace

std::string TVK_GET_RSSI_v2(int chip, int compensate) {
  Print_RF_LOG(kLogInfo, "[TVK_GET_RSSI_v2] Measure the RSSI value\n");
  if (measuringTdd()) {
    Ad9361WriteReg(chip, 0x25A, 0x61);
    Ad9361WriteReg(chip, 0x004, 0x03);
    Ad9361WriteReg(chip, 0x027, 0x40);
  }
  int gain1 = Ad9361ReadReg(chip, 0x109);
  int gain2 = Ad9361ReadReg(chip, 0x10C);
  int config = Ad9361ReadReg(chip, 0x158);
  Ad9361WriteReg(chip, 0x150, 7);
  Ad9361WriteReg(chip, 0x158, config | 0x20);
  float sum1 = 0, sum2 = 0;
  for (int i = 0; i < kRssiReads; ++i) {
    int s1 = Ad9361ReadReg(chip, 0x1A7);
    int lsb1 = Ad9361ReadReg(chip, 0x1AB);
    int s2 = Ad9361ReadReg(chip, 0x1A9);
    int lsb2 = Ad9361ReadReg(chip, 0x1AB);
    sum1 += static_cast<float>(s1 * 2 + (lsb1 & 1));
    sum2 += static_cast<float>(s2 * 2 + ((lsb2 >> 1) & 1));
  }
  float off1 = 0, off2 = 0;
  if (compensate == 1) {
    off1 = receiverOffset(chip, 0);
    off2 = receiverOffset(chip, 1);
  } else if (compensate == 0) {
    std::printf("Rx1_off:%f Rx2_off:%f\n", 0.0, 0.0);
  }
  float r1 = sum1 * 0.25f / kRssiReads - off1;
  float r2 = sum2 * 0.25f / kRssiReads - off2;
  char line[128];
  if (gain2 == 0 && gain1 != 0) {
    std::printf("Rx1 RSSI : -%.2f dBm\n", static_cast<double>(r1));
    std::printf("Rx2 RSSI : %s\n", "None");
    std::snprintf(line, sizeof(line), "RSSI:-%.2f,-INF\n", static_cast<double>(r1));
  } else if (gain1 == 0 && gain2 != 0) {
    std::printf("Rx1 RSSI : %s\n", "None");
    std::printf("Rx2 RSSI : -%.2f dBm\n", static_cast<double>(r2));
    std::snprintf(line, sizeof(line), "RSSI:-INF,-%.2f\n", static_cast<double>(r2));
  } else {
    std::printf("Rx1 RSSI : -%.2f dBm\n", static_cast<double>(r1));
    std::printf("Rx2 RSSI : -%.2f dBm\n", static_cast<double>(r2));
    std::snprintf(line, sizeof(line), "RSSI:-%.2f,-%.2f\n", static_cast<double>(r1), static_cast<double>(r2));
  }
  std::fflush(stdout);
  writeRssiFile(line);
  (void)Ad9361ReadReg(chip, 0x1AD);
  (void)Ad9361ReadReg(chip, 0x1AE);
  Ad9361WriteReg(chip, 0x158, config & ~0x20);
  return line;
}

void TVK_SET_Gain_Index(int chip, int index) {
  Print_RF_LOG(kLogInfo, "[TVK_SET_Gain_Index] Set the ADI rx gain\n");
  Ad9361WriteReg(chip, 0x109, index & 0xFF);
  Ad9361WriteReg(chip, 0x10C, index & 0xFF);
  Print_RF_LOG(kLogDebug, "[TVK_SET_Gain_Index] Set Rx1 Gain = %idB\n", index);
}

void Tvk_Set_Clock() {
  Print_RF_LOG(kLogInfo, "[Tvk_Set_Clock] Dac_offset Setting ..\n");
  CalSet roots = calRoots();
  (void)dac_control(2, roots.header ? roots.header->dac_value : 35000);
  Print_RF_LOG(kLogInfo, "DAC setting done.\n");
}

void TVK_PA_switch_v2(int /*chip*/, int mode) {
  Print_RF_LOG(kLogInfo, "[TVK_PA_switch_v2] Set the reg 0x03 ,0x27,0x04\n");
  if (mode < 0 || mode >= static_cast<int>(sizeof(kPathSwitch) / sizeof(kPathSwitch[0]))) {
    std::puts("Command error");
    std::fflush(stdout);
    return;
  }
  const PathSwitch& s = kPathSwitch[mode];
  const rf_config& cfg = rf_infomation;
  Ad9361WriteReg(0, 0x027, static_cast<int>(cfg.rf_gpio.*s.gpo & 0xFF));
  Ad9361WriteReg(0, 0x004, static_cast<int>((s.sniffer ? cfg.snf_input_select : cfg.rx_input_select) & 0xFF));
  std::puts(s.message);
  std::fflush(stdout);
}

}  // namespace radio
