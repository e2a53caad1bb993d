#pragma once
// One uplink case of the baseband driver test: the test vectors of TV/UL/<B>m/tc<N> (cell
// configuration, PUCCH/SRS/PUSCH schedule, per-subframe DSP input data, baseband samples and
// front-end outputs) written into the uplink input record of "shm-plt-memory", and the
// comparison of what the firmware writes back. Console code; every wait is bounded.

#include <cstdint>
#include <vector>

#include "application/stacks/cavium/dsploader/PltRecords.h"

inline constexpr int kUlSubframes = 40;
inline constexpr int kUlPucchRecords = 20;
inline constexpr int kUlSrsRecords = 8;
inline constexpr int kUlPuschRecords = 12;

struct PLT_UlCellSpecificConf { std::uint8_t bytes[52]; };
struct PLT_UlPucchData { std::uint8_t bytes[32]; };
struct PLT_UlSrsData { std::uint8_t bytes[16]; };
struct PLT_PuschData { std::uint8_t bytes[44]; };
using PLT_UL_CELL_CONF_TYPE = int;
using PLT_PUCCH_DATA_TYPE = int;
using PLT_SRS_DATA_TYPE = int;
using PLT_PUSCH_DATA_TYPE = int;

// The uplink record kinds: setter name, record type, layout.
#define PLT_UL_RECORDS(X)                                   \
  X(selCellConf, PLT_UlCellSpecificConf, kUlCellLayout)     \
  X(selPucchData, PLT_UlPucchData, kUlPucchLayout)          \
  X(selSrsData, PLT_UlSrsData, kUlSrsLayout)                \
  X(selPuschData, PLT_PuschData, kUlPuschLayout)

#define PLT_UL_DECLARE_LAYOUT(setter, type, layout) extern const PltLayout layout;
PLT_UL_RECORDS(PLT_UL_DECLARE_LAYOUT)
#undef PLT_UL_DECLARE_LAYOUT

// The DSP subframe data sections: name, words per subframe.
#define PLT_UL_SECTIONS(X)   \
  X(PUSCH, 122)              \
  X(PUSCH_ACK, 50)           \
  X(PUCCH, 290)              \
  X(SRS, 1010)               \
  X(PRACH, 258)              \
  X(UL_MEASUREMENT, 164)     \
  X(PUSCH_TB, 2400)

enum PltUlSection {
#define PLT_UL_SECTION_ENUM(name, words) kUl##name,
  PLT_UL_SECTIONS(PLT_UL_SECTION_ENUM)
#undef PLT_UL_SECTION_ENUM
  kUlSectionCount
};

// The lowest subframe of the random access configuration `prachCfg` (TS 36.211 table for
// frame structure type 1); 0 when the set holds subframe 0, is empty or the index is unknown.
unsigned pltRachSubframe(unsigned prachCfg);

class PLTCLASS_UlDrvPlt {
 public:
  void initialize(unsigned continuousMode, unsigned char singleSubframe, unsigned char singleFlag, unsigned run);
  // Non-zero when the cell configuration and the schedule were read.
  int readTV(unsigned testCase, unsigned bandwidth);
  int readUlCellConfTV(char* path);
  int readUlSchedDataTV(char* path);
  bool checkTV(unsigned testCase, unsigned bandwidth);
  // Element setters (false for an unknown element).
#define PLT_UL_DECLARE_SETTER(setter, type, layout) bool setter(type* record, int element, unsigned value);
  PLT_UL_RECORDS(PLT_UL_DECLARE_SETTER)
#undef PLT_UL_DECLARE_SETTER
  // Reads the DSP subframe data of every scheduled subframe; false when a file is missing.
  bool readDspSfDataTV(unsigned testCase, unsigned bandwidth);
  // Keeps the block address and writes the input record (samples and flags aside).
  void setShmAddr(const unsigned char* block);
  void writeToShm();
  // Writes the samples and raises the input-ready flag; false when samples are missing or
  // the run is continuous (which this driver does not run).
  bool readBaseBandSample(unsigned testCase, unsigned bandwidth);
  // Compares the firmware's outputs; true when the decoded data matched.
  bool readOutputTV(unsigned testCase, unsigned bandwidth);
  bool readDecData(unsigned testCase, unsigned bandwidth);
  bool readIndMsg(unsigned testCase, unsigned bandwidth);

  std::uint32_t subframes() const { return numSubframes_; }
  std::uint32_t pucchCount() const { return pucchCount_; }
  std::uint32_t puschCount(int sf) const { return puschCount_[sf]; }
  const PLT_PuschData& puschRecord(int sf, int index) const { return pusch_[sf][index]; }
  const PLT_UlPucchData& pucchRecord(int index) const { return pucch_[index]; }
  const PLT_UlSrsData& srsRecord(int index) const { return srs_[index]; }
  unsigned prachCfg() const;

 private:
  std::uint32_t* section(int section, int subframe);
  bool compareCellConfig(unsigned testCase, unsigned bandwidth);
  void printConfigResponse();
  bool compareSubframeControl(unsigned testCase, unsigned bandwidth);
  bool singleMode() const { return singleFlag_ == 1; }

  PltRecordCursor pucchCursor_;
  std::uint32_t pucchCount_ = 0;
  PltRecordCursor srsCursor_;
  std::uint32_t srsCount_ = 0;
  std::uint32_t currentSubframe_ = 0;
  PltRecordCursor puschCursor_;
  std::uint32_t puschCount_[kUlSubframes] = {};
  std::uint32_t numSubframes_ = 0;
  std::uint8_t singleFlag_ = 0;
  std::uint8_t reserved_[8] = {};
  std::uint32_t continuous_ = 0;
  std::uint32_t run_ = 0;
  std::uint8_t singleSubframe_ = 0;
  std::uint32_t parseState_ = 0;
  PLT_UlCellSpecificConf cell_ = {};
  PLT_UlPucchData pucch_[kUlPucchRecords] = {};
  PLT_UlSrsData srs_[kUlSrsRecords] = {};
  PLT_PuschData pusch_[kUlSubframes][kUlPuschRecords] = {};
  unsigned char* shm_ = nullptr;
  std::vector<std::uint32_t> dspData_;  // kUlSectionCount sections x 40 subframes
  std::uint32_t tbWords_[kUlSubframes] = {};
  std::vector<std::uint8_t> sampleBuffer_ = std::vector<std::uint8_t>(245760);
};
