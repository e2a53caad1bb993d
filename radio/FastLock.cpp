#include "radio/FastLock.h"

#include <map>

#include "radio/Ad9361Spi.h"
#include "radio/RfFrequency.h"
#include "radio/RfSeams.h"

namespace radio {
namespace {

constexpr int kSnapshotRegs[] = {0x231, 0x232, 0x233, 0x234, 0x235, 0x236, 0x237, 0x238, 0x239,
                                 0x23B, 0x23E, 0x23F, 0x240, 0x242, 0x250, 0x251, 0x005};
std::map<int, std::uint8_t> pll_snapshot;

std::uint8_t R(int reg) { return pll_snapshot[reg]; }

}  // namespace

void Get_initial_PLL_parameters(int chip) {
  for (int reg : kSnapshotRegs) pll_snapshot[reg] = Ad9361ReadReg(chip, reg);
}

std::array<std::uint8_t, 16> Get_FAST_LOCK_INFO() {
  auto b = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
  std::array<std::uint8_t, 16> w = {
      R(0x231),
      R(0x232),
      R(0x233),
      R(0x234),
      R(0x235),
      b(((R(0x242) & 0x07) << 4) | (R(0x239) & 0x0F)),
      b(((R(0x242) & 0x18) << 3) | (R(0x23B) & 0x3F)),
      b(R(0x23B) & 0x3F),
      b(((R(0x240) & 0x0F) << 4) | (R(0x240) & 0x0F)),
      b(((R(0x23F) & 0x0F) << 4) | (R(0x23F) & 0x0F)),
      b(((R(0x23E) & 0x0F) << 4) | ((R(0x23E) >> 4) & 0x0F)),
      b((R(0x23F) & 0xF0) | ((R(0x23F) & 0xF0) >> 4)),
      b((R(0x250) & 0x70) | (R(0x005) & 0x0F)),
      b(((R(0x238) & 0x78) << 1) | (R(0x251) & 0x0F)),
      R(0x237),
      b(((R(0x236) & 0x7F) << 1) | (R(0x238) & 0x01)),
  };
  sleepMicros(5000);
  return w;
}

void Write_Fast_Lock_Tabel(int chip, int profile) {
  Ad9361WriteReg(chip, 0x25A, 0);
  Ad9361WriteReg(chip, 0x25F, 0);
  auto words = Get_FAST_LOCK_INFO();
  Ad9361WriteReg(chip, 0x25A, 0x01);
  for (int i = 0; i < 16; ++i) {
    Ad9361WriteReg(chip, 0x25C, ((profile & 0x0F) << 4) + i);
    Ad9361WriteReg(chip, 0x25D, words[static_cast<std::size_t>(i)]);
    Ad9361WriteReg(chip, 0x25F, 0x03);
  }
  Ad9361WriteReg(chip, 0x25A, ((profile & 7) << 5) | 0x05);
  Ad9361WriteReg(chip, 0x25A, ((profile & 7) << 5) | 0x0D);
  sleepMicros(1000000);
  Ad9361WriteReg(chip, 0x25A, 0);
}

void Perform_Fast_Lock(int chip, int profile) {
  Ad9361WriteReg(chip, 0x25B, 20);
  Ad9361WriteReg(chip, 0x25A, ((profile & 7) << 5) | 0x01);
  Ad9361WriteReg(chip, 0x25F, 0);
  Ad9361WriteReg(chip, 0x015, 0x0F);
  Ad9361WriteReg(chip, 0x230, 0x55);
  Ad9361WriteReg(chip, 0x25A, ((profile & 7) << 5) | 0x01);
}

void Fast_lock_tabel_Reconfiguration(int band, int bandwidth, int f) {
  Ad9361WriteReg(0, 0x230, 0x54);
  int aux = Check_Frequency_Correction(0, f + 20000, kDirReceive, band, bandwidth, 0) == 1 ? f + 20000 : f - 20000;
  TVK_SET_Frequency_v2(0, aux, kDirReceive, 0);
  set_chip_Rx_frequency(0, aux);
  Get_initial_PLL_parameters(0);
  Write_Fast_Lock_Tabel(0, 4);
  TVK_SET_Frequency_v2(0, f, kDirReceive, 0);
  set_chip_Rx_frequency(0, f);
  Get_initial_PLL_parameters(0);
  Write_Fast_Lock_Tabel(0, 3);
  Perform_Fast_Lock(0, 3);
}

}  // namespace radio
