#pragma once
// One downlink case of the baseband driver test: the test vectors of TV/DL/SOC_tc<N> read
// into the downlink input record of "shm-plt-memory", and the comparison of what the
// layer-2/PHY firmware and the DSPs write back (control words and a captured window of RF
// samples). Console code.

#include <cstdint>
#include <vector>

#include "application/stacks/cavium/dsploader/PltRecords.h"

inline constexpr int kDlSubframes = 10;
inline constexpr int kDlRachGrants = 12;
inline constexpr int kDlPdschRecords = 24;
inline constexpr int kDlPhichRecords = 12;
inline constexpr int kDlTpcGrants = 12;
inline constexpr int kDlPayloadWords = 2360;

// Record types (bytes as in the shared block) and their element numbers.
struct PLT_DlCellConfig { std::uint8_t bytes[20]; };
struct PLT_DlPhyCtrl { std::uint8_t bytes[108]; };
struct PLT_DlRachGrant { std::uint8_t bytes[36]; };
struct PLT_PdschCtrl { std::uint8_t bytes[52]; };
struct PLT_DlPhichData { std::uint8_t bytes[16]; };
struct PLT_DlTpcGrant { std::uint8_t bytes[24]; };
struct PLT_DlPcfichData { std::uint8_t bytes[8]; };
using PLT_DL_CELL_CONFIG_TYPE = int;
using PLT_DL_PHY_CTRL_TYPE = int;
using PLT_DL_RACH_GRANT_TYPE = int;
using PLT_DL_PDSCH_CTRL_TYPE = int;
using PLT_DL_PHICH_DATA_TYPE = int;
using PLT_DL_TPC_GRANT_TYPE = int;
using PLT_DL_PCFICH_DATA_TYPE = int;

// The downlink record kinds: setter name suffix, record type, layout, fields per record.
#define PLT_DL_RECORDS(X)                                   \
  X(CellConfig, PLT_DlCellConfig, kDlCellLayout, 10)        \
  X(PhyCtrl, PLT_DlPhyCtrl, kDlPhyCtrlLayout, 27)           \
  X(RachGrant, PLT_DlRachGrant, kDlRachGrantLayout, 26)     \
  X(PdschCtrl, PLT_PdschCtrl, kDlPdschCtrlLayout, 43)       \
  X(PhichData, PLT_DlPhichData, kDlPhichLayout, 4)          \
  X(TpcGrant, PLT_DlTpcGrant, kDlTpcGrantLayout, 15)        \
  X(PcfichData, PLT_DlPcfichData, kDlPcfichLayout, 2)

#define PLT_DL_DECLARE_LAYOUT(name, type, layout, fields) extern const PltLayout layout;
PLT_DL_RECORDS(PLT_DL_DECLARE_LAYOUT)
#undef PLT_DL_DECLARE_LAYOUT

class PLTCLASS_DlDrvPlt {
 public:
  PLTCLASS_DlDrvPlt() = default;

  // Zeroes the reserved bytes and keeps the block address and the run parameters.
  void initialize(unsigned continuousMode, const unsigned char* block, unsigned char run8, unsigned runA,
                  unsigned runB);
  // Reads the case's vectors; non-zero when at least one subframe was read (and, in
  // continuous mode, all ten).
  int readTV(int testCase);
  int readCellConfigTV(char* path);
  int readPhyCtrlTV(char* path);
  int readDlRachGrantTV(char* path, int subframe);
  int readPdschCtrlTV(char* path, int subframe);
  int readPhichDataTV(char* path, int subframe);
  int readUlTpcGrantTV(char* path, int subframe);
  int readPcfichDataTV(char* path, int subframe);
  // True when the cell configuration, PHY control and the subframe's RACH grant files exist.
  bool checkTV(int testCase, int subframe);

  // Element setters (false for an unknown element).
#define PLT_DL_DECLARE_SETTER(name, type, layout, fields) \
  bool selDl##name(type* record, int element, unsigned value);
  PLT_DL_RECORDS(PLT_DL_DECLARE_SETTER)
#undef PLT_DL_DECLARE_SETTER

  // Writes the downlink input record and raises the input-ready flag.
  void writeInputToCore2();
  // The same after setting pa of every PDSCH record read and the PDCCH power offset.
  void writeInputToCore2(std::uint8_t pa, std::uint32_t pdcchPowerOffset);
  // Compares the firmware's outputs; true when the RF samples matched. Every wait is bounded.
  bool readOutputFromCore2(int testCase, unsigned char unused);

  std::uint32_t subframes() const { return numSubframes_; }
  std::uint32_t rachCount(int sf) const { return rach_[sf].count; }
  std::uint32_t pdschCount(int sf) const { return pdschCtrl_[sf].count; }
  const PLT_DlCellConfig& cellConfig() const { return cellConfig_; }
  const PLT_PdschCtrl& pdschRecord(int sf, int index) const { return pdschCtrl_[sf].records[index]; }

 private:
  template <typename Record, int N>
  struct Slot {
    std::uint32_t count = 0;
    Record records[N] = {};
  };
  // Reads codeword `codeword`'s payload words of subframe `sf`; false when the file is missing.
  bool readPayload(const char* path, int codeword, int sf);
  bool compareRfSamples(int testCase);
  bool waitFlag(std::size_t offset, std::uint32_t mask);

  std::uint32_t numSubframes_ = 0;
  std::uint8_t reserved_[24] = {};
  PLT_DlCellConfig cellConfig_ = {};
  PLT_DlPhyCtrl phyCtrl_ = {};
  std::uint32_t pbch_ = 0;
  std::vector<std::uint32_t> payload_[2] = {std::vector<std::uint32_t>(kDlSubframes * kDlPayloadWords),
                                            std::vector<std::uint32_t>(kDlSubframes * kDlPayloadWords)};
  Slot<PLT_DlRachGrant, kDlRachGrants> rach_[kDlSubframes];
  Slot<PLT_PdschCtrl, kDlPdschRecords> pdschCtrl_[kDlSubframes];
  Slot<PLT_DlPhichData, kDlPhichRecords> phich_[kDlSubframes];
  Slot<PLT_DlTpcGrant, kDlTpcGrants> tpc_[kDlSubframes];
  PLT_DlPcfichData pcfich_[kDlSubframes] = {};
  unsigned char* shm_ = nullptr;
  std::uint32_t continuous_ = 0;
  std::uint8_t run8_ = 0;
  std::uint32_t runA_ = 0;
  std::uint32_t runB_ = 0;
};

// Poll limits of the driver test's waits for the firmware (each poll sleeps the interval).
inline constexpr int kPltWaitPolls = 120;
