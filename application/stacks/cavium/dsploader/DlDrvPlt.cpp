#include "application/stacks/cavium/dsploader/DlDrvPlt.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "application/stacks/cavium/dsploader/DspSeams.h"
#include "platform/octeon/BigEndian.h"

using DspLoader::conOut;

namespace {

constexpr PltElement kCellConfigElements[] = {
    {"cellId", 0, 2},         {"sysBw", 2, 2},          {"duplexMode", 4, 2},  {"numDlAntPorts", 6, 2},
    {"pB", 8, 2},             {"dlCp", 10, 2},          {"phichResource", 12, 2}, {"phichDuration", 14, 2},
    {"numRbOfPrs", 16, 2},    {"mbsfnId", 18, 2}};

#define PLT_WORD(index, name) {name, 4 * (index), 4}
constexpr PltElement kPhyCtrlElements[] = {
    PLT_WORD(0, "winSize"),           PLT_WORD(1, "paprEnable"),         PLT_WORD(2, "dlSymbAdv"),
    PLT_WORD(3, "rsTxPwrOffset"),     PLT_WORD(4, "pcfichTxPwrOffset"),  PLT_WORD(5, "pbchTxPwrOffset"),
    PLT_WORD(6, "phichTxPwrOffset"),  PLT_WORD(7, "pdcchTxPwrOffset"),   PLT_WORD(8, "pscTxPwrOffset"),
    PLT_WORD(9, "sscTxPwrOffset"),    PLT_WORD(10, "paprEvm00"),         PLT_WORD(11, "paprEvm01"),
    PLT_WORD(12, "paprEvm02"),        PLT_WORD(13, "paprEvm03"),         PLT_WORD(14, "paprEvm10"),
    PLT_WORD(15, "paprEvm11"),        PLT_WORD(16, "paprEvm12"),         PLT_WORD(17, "paprEvm13"),
    PLT_WORD(18, "paprEvm20"),        PLT_WORD(19, "paprEvm21"),         PLT_WORD(20, "paprEvm22"),
    PLT_WORD(21, "paprEvm23"),        PLT_WORD(22, "paprTimeThreshold"), PLT_WORD(23, "rfGain"),
    PLT_WORD(24, "numShift"),         PLT_WORD(25, "numOutBit"),         PLT_WORD(26, "numIfftOutShift")};

constexpr PltElement kRachGrantElements[] = {
    {"dciFormat", 0, 1},      {"cceIdx", 1, 1},      {"rnti", 2, 2},       {"aggregationLevel", 4, 1},
    {"raType", 5, 1},         {"vrbFlag", 6, 1},     {"rbCoding", 8, 4},   {"mcs1", 7, 1},
    {"rv1", 12, 1},           {"ndi1", 13, 1},       {"tbSwap", 14, 1},    {"mcs2", 15, 1},
    {"rv2", 16, 1},           {"ndi2", 17, 1},       {"harqProc", 18, 1},  {"tpmi", 19, 1},
    {"pmi", 20, 1},           {"precodInfo", 21, 1}, {"tpc", 22, 1},       {"ngap", 23, 1},
    {"tbsIdx", 24, 1},        {"dlPowerOffset", 25, 1}, {"prachFlag", 26, 1}, {"preambleIdx", 27, 1},
    {"rntiType", 28, 1},      {"txPwr", 30, 2},      {"dummy", 0, 0}};

#define PLT_BYTE(index, name) {name, (index) + 4, 1}
constexpr PltElement kPdschCtrlElements[] = {
    {"rnti", 0, 2}, {"raType", 2, 1}, {"vrbFlag", 3, 1}, {"rbCoding", 4, 4},
    PLT_BYTE(4, "mod"), PLT_BYTE(5, "rv"), PLT_BYTE(6, "numOfTb"), PLT_BYTE(7, "tbSwap"), PLT_BYTE(8, "txMode"),
    PLT_BYTE(9, "numOfLayer"), PLT_BYTE(10, "numOfSb"), PLT_BYTE(11, "codebookIdx0"), PLT_BYTE(12, "codebookIdx1"),
    PLT_BYTE(13, "codebookIdx2"), PLT_BYTE(14, "codebookIdx3"), PLT_BYTE(15, "codebookIdx4"),
    PLT_BYTE(16, "codebookIdx5"), PLT_BYTE(17, "codebookIdx6"), PLT_BYTE(18, "codebookIdx7"),
    PLT_BYTE(19, "codebookIdx8"), PLT_BYTE(20, "codebookIdx9"), PLT_BYTE(21, "codebookIdx10"),
    PLT_BYTE(22, "codebookIdx11"), PLT_BYTE(23, "codebookIdx12"), PLT_BYTE(24, "codebookIdx13"),
    PLT_BYTE(25, "codebookIdx14"), PLT_BYTE(26, "codebookIdx15"), PLT_BYTE(27, "codebookIdx16"),
    PLT_BYTE(28, "codebookIdx17"), PLT_BYTE(29, "codebookIdx18"), PLT_BYTE(30, "codebookIdx19"),
    PLT_BYTE(31, "codebookIdx20"), PLT_BYTE(32, "codebookIdx21"), PLT_BYTE(33, "codebookIdx22"),
    PLT_BYTE(34, "codebookIdx23"), PLT_BYTE(35, "codebookIdx24"), PLT_BYTE(36, "ueCategory"), PLT_BYTE(37, "pa"),
    PLT_BYTE(38, "deltaPwrOffset"), PLT_BYTE(39, "nGap"), {"nPrb", 44, 4}, {"tbSize", 48, 2}, {"tbOffset", 50, 2}};

constexpr PltElement kPhichDataElements[] = {
    PLT_WORD(0, "lowestPrbIdx"), PLT_WORD(1, "csDmrs"), PLT_WORD(2, "hiData"), PLT_WORD(3, "txPwr")};

constexpr PltElement kTpcGrantElements[] = {
    {"dciFormat", 0, 1},  {"cceIdx", 1, 1}, {"aggregationLevel", 2, 1}, {"rnti", 4, 2},     {"rbStart", 6, 1},
    {"numRb", 7, 1},      {"mcs", 8, 1},    {"csDmrs", 9, 1},           {"hoppingFlag", 10, 1}, {"hoppingBit", 11, 1},
    {"ndi", 12, 1},       {"ueTxAntSel", 13, 1}, {"tpc", 14, 1},        {"cqiReq", 16, 2},  {"tpcBitmap", 20, 4}};

constexpr PltElement kPcfichDataElements[] = {PLT_WORD(0, "cfi"), PLT_WORD(1, "pcfichTxPwrOffset")};
#undef PLT_WORD
#undef PLT_BYTE

// Shared block offsets of the downlink input and output records.
constexpr std::size_t kInputReady = 0;
constexpr std::size_t kDirection = 8;
constexpr std::size_t kContinuous = 12;
constexpr std::size_t kRun8 = 16;
constexpr std::size_t kRunA = 24;
constexpr std::size_t kRunB = 28;
constexpr std::size_t kCellArea = 120;
constexpr std::size_t kPhyCtrlArea = 166;
constexpr std::size_t kRachArea = 304;
constexpr std::size_t kTpcArea = 5072;
constexpr std::size_t kPhichArea = 8472;
constexpr std::size_t kPdschCtrlArea = 10512;
constexpr std::size_t kSubframeCount = 24232;
constexpr std::size_t kPcfichArea = 24240;
constexpr std::size_t kPbch = 24440;
constexpr std::size_t kPayloadArea[2] = {24560, 123960};
constexpr std::size_t kOutputReady = 300000;
constexpr std::size_t kSysSetOut = 300008;
constexpr std::size_t kPhyCtrlOut = 300128;
constexpr std::size_t kCtrlNumOut = 300320;
constexpr std::size_t kPhichOut = 300880;
constexpr std::size_t kRachOut = 302920;
constexpr std::size_t kTpcOut = 306880;
constexpr std::size_t kPdschOut = 310440;
constexpr std::size_t kCaptureStatus = 344480;
constexpr std::size_t kCaptureLength = 344484;
constexpr std::size_t kCaptureOffset = 344488;
constexpr std::size_t kCaptureSamples = 344496;
constexpr std::uint32_t kSubframeSamples = 30720;
constexpr std::uint64_t kSecond = 1000000;

std::string tvPath(int testCase, const char* tail) {
  char path[160];
  std::snprintf(path, sizeof(path), "./TV/DL/SOC_tc%.4d/Testvectors/%s", testCase, tail);
  return path;
}

std::string tvPath(int testCase, const char* format, int subframe) {
  char tail[96];
  std::snprintf(tail, sizeof(tail), format, subframe);
  return tvPath(testCase, tail);
}

// Reads a record file: a heading with the count, then keyword lines filling `capacity`
// records of `fields` fields each; records beyond the capacity are not stored.
int readRecordFile(const char* path, const PltLayout& layout, int fields, std::uint32_t& count,
                   std::uint8_t* records, int capacity) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  char line[200];
  const char* keyword = nullptr;
  const char* value = nullptr;
  if (pltReadLine(f, line, sizeof(line)) && pltSplitLine(line, &keyword, &value)) {
    count = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    int index = 0;
    int filled = 0;
    while (pltReadLine(f, line, sizeof(line))) {
      if (!pltSplitLine(line, &keyword, &value)) break;
      int element = pltFindKeyword(layout, keyword);
      if (element < 0) continue;
      std::uint32_t number = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
      if (index < capacity) {
        pltSetElement(layout, records + static_cast<std::size_t>(index) * layout.size, element, number);
      }
      if (++filled == fields) {
        ++index;
        filled = 0;
      }
    }
    if (index > capacity) std::fprintf(conOut(), "%s: records beyond %d not used\n", path, capacity);
  }
  std::fclose(f);
  return 1;
}

// Reads hexadecimal words (one a line) into `words`, up to `capacity`. False when missing.
bool readHexWords(const std::string& path, std::uint32_t* words, std::size_t capacity) {
  return pltReadHexWords(path.c_str(), capacity, [words](std::size_t n, std::uint32_t word) { words[n] = word; });
}

void storeWords(unsigned char* to, const std::uint32_t* words, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) octeon::storeBe32(to + 4 * i, words[i]);
}

// One control-word comparison: the expected file's lines (up to `limit`) against the output
// words from `area`, written to the output file. `pass(lineIndex, expected, outputWord)`
// answers whether a line is compared (false: the expected value is kept in the block and the
// file), `skip(lineIndex)` whether it is read past entirely.
struct Comparison {
  std::string expected;
  std::string output;
  unsigned char* area;
  long limit;
  int (*rule)(long line, std::uint32_t expected, void* context);  // 0 compare, 1 keep expected, 2 skip
  void* context;
};

constexpr int kCompare = 0;
constexpr int kKeepExpected = 1;
constexpr int kSkip = 2;

// Runs a comparison; the number of differing lines, or -1 when the expected file is missing.
long runComparison(const Comparison& c) {
  std::FILE* in = std::fopen(c.expected.c_str(), "r");
  if (in == nullptr) return -1;
  std::FILE* out = std::fopen(c.output.c_str(), "w");
  char line[50];
  long lineNo = 0;
  long diffs = 0;
  unsigned char* word = c.area;
  while (lineNo < c.limit && pltReadLine(in, line, sizeof(line))) {
    std::uint32_t expected = static_cast<std::uint32_t>(std::strtoul(line, nullptr, 16));
    int rule = c.rule != nullptr ? c.rule(lineNo, expected, c.context) : kCompare;
    ++lineNo;
    std::uint32_t value = octeon::loadBe32(word);
    if (rule == kKeepExpected) {
      octeon::storeBe32(word, expected);
      value = expected;
    } else if (rule == kCompare && value != expected) {
      ++diffs;
      std::fprintf(conOut(), "[Fail %ld Lines] TV:%.8x Output:%.8x\n", lineNo, expected, value);
    }
    word += 4;
    if (rule != kSkip && out != nullptr) std::fprintf(out, "%.8x\n", value);
  }
  std::fclose(in);
  if (out != nullptr) std::fclose(out);
  return diffs;
}

// The comparisons of the firmware's control words, each named by its file: the block
// files of the case ("CPU_DSP/<name>") and the files of one subframe
// ("CPU_DSP/SFN0_TTI<tti>_<name>"), each with its heading, its result file under ./Output/
// and its result line.
// The heading and the passed line of a block file end their lines (they are printed as puts
// does); the failed line carries its own line end.
void compareBlock(int testCase, const char* name, unsigned char* area, long limit) {
  std::fprintf(conOut(), "\n==== Comparing %s with Test Output ====\n", name);
  char tail[96];
  char out[96];
  std::snprintf(tail, sizeof(tail), "CPU_DSP/%s", name);
  std::snprintf(out, sizeof(out), "./Output/tc%.4d_%s", testCase, name);
  long diffs = runComparison({tvPath(testCase, tail), out, area, limit, nullptr, nullptr});
  if (diffs <= 0) {
    std::fprintf(conOut(), "Result of %s: OK!!\n", name);  // a missing expected file compares nothing
  } else {
    std::fprintf(conOut(), "Result of %s: Fail!! Diff %ld Lines\n", name, diffs);
  }
}

std::string subframeExpected(int testCase, const char* name, int tti) {
  char tail[96];
  std::snprintf(tail, sizeof(tail), "CPU_DSP/SFN0_TTI%d_%s", tti, name);
  return tvPath(testCase, tail);
}

// The subframe file's comparison: the number of differing lines, or -1 (no result line)
// when the expected file is missing.
long compareSubframe(int testCase, const char* name, int tti, unsigned char* area, long limit,
                     int (*rule)(long, std::uint32_t, void*) = nullptr, void* context = nullptr) {
  std::fprintf(conOut(), "\n==== Comparing TTI%d_%s with Test Output ====\n", tti, name);
  char out[96];
  std::snprintf(out, sizeof(out), "./Output/tc%.4d_TTI%d_%s", testCase, tti, name);
  long diffs = runComparison({subframeExpected(testCase, name, tti), out, area, limit, rule, context});
  if (diffs == 0) {
    std::fprintf(conOut(), "Result of TTI%d %s: OK!!\n", tti, name);
  } else if (diffs > 0) {
    std::fprintf(conOut(), "Result of TTI%d %s: Fail!! Diff %ld Lines\n", tti, name, diffs);
  }
  return diffs;
}

int tpcRule(long line, std::uint32_t, void*) { return (line + 1) % 6 == 0 ? kSkip : kCompare; }

struct PdschRule {
  std::uint32_t m = 4;
};
int pdschRule(long line, std::uint32_t expected, void* context) {
  PdschRule& rule = *static_cast<PdschRule*>(context);
  long w = line % 38;
  if (w == 3) rule.m = (expected >> 8) & 0xFF;
  if (w == 31 || w == 32 || w == 34 || w == 35 || w == 37) return kKeepExpected;
  if (static_cast<long>(rule.m) + 3 < w && w < 29) return kKeepExpected;
  return kCompare;
}

}  // namespace

#define PLT_DL_DEFINE_LAYOUT(name, type, layout, fields) \
  const PltLayout layout = layoutOf(k##name##Elements, static_cast<int>(sizeof(type)));
PLT_DL_RECORDS(PLT_DL_DEFINE_LAYOUT)
#undef PLT_DL_DEFINE_LAYOUT

#define PLT_DL_DEFINE_SETTER(name, type, layout, fields)                          \
  bool PLTCLASS_DlDrvPlt::selDl##name(type* record, int element, unsigned value) { \
    return pltSetElement(layout, record->bytes, element, value);                  \
  }
PLT_DL_RECORDS(PLT_DL_DEFINE_SETTER)
#undef PLT_DL_DEFINE_SETTER

void PLTCLASS_DlDrvPlt::initialize(unsigned continuousMode, const unsigned char* block, unsigned char run8,
                                   unsigned runA, unsigned runB) {
  std::memset(reserved_, 0, sizeof(reserved_));
  continuous_ = continuousMode;
  shm_ = const_cast<unsigned char*>(block);
  run8_ = run8;
  runA_ = runA;
  runB_ = runB;
}

int PLTCLASS_DlDrvPlt::readCellConfigTV(char* path) { return pltReadKeywordFile(path, kDlCellLayout, cellConfig_.bytes); }
int PLTCLASS_DlDrvPlt::readPhyCtrlTV(char* path) { return pltReadKeywordFile(path, kDlPhyCtrlLayout, phyCtrl_.bytes); }

int PLTCLASS_DlDrvPlt::readDlRachGrantTV(char* path, int sf) {
  return readRecordFile(path, kDlRachGrantLayout, 26, rach_[sf].count, rach_[sf].records[0].bytes, kDlRachGrants);
}
int PLTCLASS_DlDrvPlt::readPdschCtrlTV(char* path, int sf) {
  return readRecordFile(path, kDlPdschCtrlLayout, 43, pdschCtrl_[sf].count, pdschCtrl_[sf].records[0].bytes,
                        kDlPdschRecords);
}
int PLTCLASS_DlDrvPlt::readPhichDataTV(char* path, int sf) {
  return readRecordFile(path, kDlPhichLayout, 4, phich_[sf].count, phich_[sf].records[0].bytes, kDlPhichRecords);
}
int PLTCLASS_DlDrvPlt::readUlTpcGrantTV(char* path, int sf) {
  return readRecordFile(path, kDlTpcGrantLayout, 15, tpc_[sf].count, tpc_[sf].records[0].bytes, kDlTpcGrants);
}
int PLTCLASS_DlDrvPlt::readPcfichDataTV(char* path, int sf) {
  return pltReadKeywordFile(path, kDlPcfichLayout, pcfich_[sf].bytes);
}

bool PLTCLASS_DlDrvPlt::readPayload(const char* path, int codeword, int sf) {
  return readHexWords(path, payload_[codeword].data() + static_cast<std::size_t>(sf) * kDlPayloadWords, kDlPayloadWords);
}

bool PLTCLASS_DlDrvPlt::checkTV(int testCase, int subframe) {
  for (const std::string& path : {tvPath(testCase, "SOC_DRV/DrvCellConfig.dat"), tvPath(testCase, "SOC_DRV/DrvPhyCtrl.dat"),
                                  tvPath(testCase, "SOC_DRV/SFN0%d_DlRachGrant.dat", subframe)}) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    std::fclose(f);
  }
  return true;
}

int PLTCLASS_DlDrvPlt::readTV(int testCase) {
  std::string path = tvPath(testCase, "SOC_DRV/DrvCellConfig.dat");
  if (readCellConfigTV(&path[0]) == 0) {
    std::fprintf(conOut(), "Fail to Open File:%s\n", path.c_str());
    return 0;
  }
  path = tvPath(testCase, "SOC_DRV/DrvPhyCtrl.dat");
  if (readPhyCtrlTV(&path[0]) == 0) {
    std::fprintf(conOut(), "Fail to Open File:%s\n", path.c_str());
    return 0;
  }
  numSubframes_ = 0;
  path = tvPath(testCase, "SOC_DRV/SFN00_PbchData.dat");
  if (!readHexWords(path, &pbch_, 1)) std::fprintf(conOut(), "Fail to Open File:%s\n", path.c_str());

  // A subframe's files in reading order; the subframe counts once all of them are read.
  using Dl = PLTCLASS_DlDrvPlt;
  using Read = bool (*)(Dl&, char* path, int sf);
  static const struct {
    const char* format;
    Read read;
  } kSteps[] = {
      {"SOC_DRV/SFN0%d_DlRachGrant.dat", [](Dl& d, char* p, int sf) { return d.readDlRachGrantTV(p, sf) != 0; }},
      {"SOC_DRV/SFN0%d_PdschData0.dat", [](Dl& d, char* p, int sf) { return d.readPayload(p, 0, sf); }},
      {"SOC_DRV/SFN0%d_PdschData1.dat", [](Dl& d, char* p, int sf) { return d.readPayload(p, 1, sf); }},
      {"SOC_DRV/SFN0%d_PdschCtrl.dat", [](Dl& d, char* p, int sf) { return d.readPdschCtrlTV(p, sf) != 0; }},
      {"SOC_DRV/SFN0%d_PhichData.dat", [](Dl& d, char* p, int sf) { return d.readPhichDataTV(p, sf) != 0; }},
      {"SOC_DRV/SFN0%d_UlTpcGrant.dat", [](Dl& d, char* p, int sf) { return d.readUlTpcGrantTV(p, sf) != 0; }},
      {"SOC_DRV/SFN0%d_PcfichData.dat", [](Dl& d, char* p, int sf) { return d.readPcfichDataTV(p, sf) != 0; }},
  };
  for (int sf = 0; sf < kDlSubframes; ++sf) {
    bool complete = true;
    for (const auto& step : kSteps) {
      path = tvPath(testCase, step.format, sf);
      if (!step.read(*this, &path[0], sf)) {
        if (sf == 0) std::fprintf(conOut(), "Fail to Open File:%s\n", path.c_str());
        complete = false;
        break;
      }
    }
    if (!complete) break;
    ++numSubframes_;
  }
  if (numSubframes_ == 0) return 0;
  if (continuous_ == 1 && numSubframes_ != kDlSubframes) {
    std::fprintf(conOut(), "Continuous Mode won't be operated because numOf subframe is %d\n",
                 static_cast<int>(numSubframes_));
    return 0;
  }
  return 1;
}

void PLTCLASS_DlDrvPlt::writeInputToCore2() {
  if (shm_ == nullptr) return;
  octeon::storeBe32(shm_ + kDirection, 1);
  octeon::storeBe32(shm_ + kContinuous, continuous_);
  octeon::storeBe32(shm_ + kRun8, run8_);
  octeon::storeBe32(shm_ + kRunA, runA_);
  octeon::storeBe32(shm_ + kRunB, runB_);
  std::memcpy(shm_ + kCellArea, cellConfig_.bytes, sizeof(cellConfig_.bytes));
  std::memcpy(shm_ + kPhyCtrlArea, phyCtrl_.bytes, sizeof(phyCtrl_.bytes));
  for (int sf = 0; sf < kDlSubframes; ++sf) {
    auto slot = [this, sf](std::size_t area, std::size_t stride, std::uint32_t count, const void* records,
                           std::size_t bytes) {
      unsigned char* at = shm_ + area + stride * static_cast<std::size_t>(sf);
      octeon::storeBe32(at, count);
      std::memcpy(at + 4, records, bytes);
    };
    slot(kRachArea, 436, rach_[sf].count, rach_[sf].records, sizeof(rach_[sf].records));
    slot(kTpcArea, 292, tpc_[sf].count, tpc_[sf].records, sizeof(tpc_[sf].records));
    slot(kPhichArea, 196, phich_[sf].count, phich_[sf].records, sizeof(phich_[sf].records));
    slot(kPdschCtrlArea, 1252, pdschCtrl_[sf].count, pdschCtrl_[sf].records, sizeof(pdschCtrl_[sf].records));
    std::memcpy(shm_ + kPcfichArea + 8 * static_cast<std::size_t>(sf), pcfich_[sf].bytes, 8);
  }
  octeon::storeBe32(shm_ + kSubframeCount, numSubframes_);
  octeon::storeBe32(shm_ + kPbch, pbch_);
  for (int cw = 0; cw < 2; ++cw) storeWords(shm_ + kPayloadArea[cw], payload_[cw].data(), payload_[cw].size());
  octeon::storeBe32Release(shm_ + kOutputReady, 0);
  octeon::storeBe32Release(shm_ + kInputReady, 1);
}

void PLTCLASS_DlDrvPlt::writeInputToCore2(std::uint8_t pa, std::uint32_t pdcchPowerOffset) {
  for (std::uint32_t sf = 0; sf < numSubframes_ && sf < static_cast<std::uint32_t>(kDlSubframes); ++sf) {
    for (PLT_PdschCtrl& record : pdschCtrl_[sf].records) selDlPdschCtrl(&record, 37, pa);
  }
  selDlPhyCtrl(&phyCtrl_, 7, pdcchPowerOffset);
  writeInputToCore2();
}

bool PLTCLASS_DlDrvPlt::waitFlag(std::size_t offset, std::uint32_t mask) {
  for (int poll = 0; poll < kPltWaitPolls; ++poll) {
    if ((octeon::loadBe32Acquire(shm_ + offset) & mask) != 0) return true;
    DspLoader::sleepMicros(kSecond);
  }
  return false;
}

bool PLTCLASS_DlDrvPlt::readOutputFromCore2(int testCase, unsigned char) {
  if (shm_ == nullptr) return false;
  pltMakeDir("./Output/");
  if (continuous_ != 1) {
    if (!waitFlag(kOutputReady, 1)) {
      std::fprintf(conOut(), "[PLT] Test Fail - no output from the firmware\n");
      return false;
    }
    DspLoader::sleepMicros(kSecond);
    compareBlock(testCase, "SysSet.dat", shm_ + kSysSetOut, 30);
    compareBlock(testCase, "PhyCtrl.dat", shm_ + kPhyCtrlOut, 48);

    std::uint32_t pdschToCompare[kDlSubframes] = {};
    for (std::uint32_t t = 0; t < numSubframes_; ++t) {
      int tti = static_cast<int>(t);
      std::FILE* probe = std::fopen(subframeExpected(testCase, "CtrlNumData.dat", tti).c_str(), "r");
      if (probe == nullptr) break;
      char line[50];
      for (int i = 0; i < 4 && pltReadLine(probe, line, sizeof(line)); ++i) {
        if (i == 3) pdschToCompare[t] = static_cast<std::uint32_t>(std::strtoul(line, nullptr, 16));
      }
      std::fclose(probe);
      compareSubframe(testCase, "CtrlNumData.dat", tti, shm_ + kCtrlNumOut + 40 * t, 9);
    }

    struct Records {
      const char* name;
      std::size_t area;
      std::size_t stride;
      long wordsPerRecord;
      long capacity;
      int (*rule)(long, std::uint32_t, void*);
    };
    const Records kinds[] = {
        {"PhichData.dat", kPhichOut, 192, 4, kDlPhichRecords, nullptr},
        {"DlRachGrant.dat", kRachOut, 432, 9, kDlRachGrants, nullptr},
        {"UlTpcGrant.dat", kTpcOut, 288, 6, kDlTpcGrants, tpcRule},
    };
    for (const Records& kind : kinds) {
      for (std::uint32_t t = 0; t < numSubframes_; ++t) {
        std::uint32_t count = kind.area == kPhichOut ? phich_[t].count
                              : kind.area == kRachOut ? rach_[t].count
                                                      : tpc_[t].count;
        if (count == 0) continue;
        long records = count > static_cast<std::uint32_t>(kind.capacity) ? kind.capacity : static_cast<long>(count);
        if (compareSubframe(testCase, kind.name, static_cast<int>(t), shm_ + kind.area + kind.stride * t,
                            kind.wordsPerRecord * records, kind.rule) < 0) {
          break;
        }
      }
    }

    for (std::uint32_t t = 0; t < numSubframes_; ++t) {
      if (pdschCtrl_[t].count == 0) continue;
      int tti = static_cast<int>(t);
      PdschRule rule;
      long records = pdschToCompare[t] > 12 ? 12 : static_cast<long>(pdschToCompare[t]);
      if (compareSubframe(testCase, "PdschCtrl.dat", tti, shm_ + kPdschOut + 1824 * t, 38 * records, pdschRule, &rule) <
          0) {
        std::fprintf(conOut(), "Fail to open:%s\n", subframeExpected(testCase, "PdschCtrl.dat", tti).c_str());
        break;
      }
    }
    octeon::storeBe32Release(shm_ + kOutputReady, 0);
  }
  return compareRfSamples(testCase);
}

bool PLTCLASS_DlDrvPlt::compareRfSamples(int testCase) {
  bool passed = true;
  do {
    if (!waitFlag(kCaptureStatus, 1)) {
      std::fprintf(conOut(), "[PLT] Test Fail - no RF capture from the firmware\n");
      return false;
    }
    std::uint32_t status = octeon::loadBe32(shm_ + kCaptureStatus);
    std::fprintf(conOut(), "\n==== read RF Sample Output ====\n");
    int tti = static_cast<int>((status >> 1) & 0xF);
    std::uint32_t offset = octeon::loadBe32(shm_ + kCaptureOffset) / 4;
    std::uint32_t length = octeon::loadBe32(shm_ + kCaptureLength) / 4;
    if (offset >= kSubframeSamples) {
      std::fprintf(conOut(), "[PLT] Test Fail - invalid offset : %d\n", static_cast<int>(offset));
      return false;
    }
    if (length > kSubframeSamples) {
      std::fprintf(conOut(), "[PLT] Test Fail - invalid length : %d\n", static_cast<int>(length));
      return false;
    }
    for (int ant = 0; ant < 2; ++ant) {
      char expected[160];
      char samples[96];
      char result[96];
      std::snprintf(expected, sizeof(expected), "./TV/DL/SOC_tc%.4d/Testvectors/PLT/RFIF_rfSample_frame0_tti%d_ant%d.dat",
                    testCase, tti, ant);
      std::snprintf(samples, sizeof(samples), "./Output/tc%.4d_tti%d_rfSample%d.dat", testCase, tti, ant);
      std::snprintf(result, sizeof(result), "./Output/tc%.4d_tti%d_rfSample%dResult.dat", testCase, tti, ant);
      std::FILE* in = std::fopen(expected, "r");
      if (in == nullptr) {
        std::fprintf(conOut(), "[PLT] file %s is not available\n", expected);
        if (ant == 0) return false;  // the expected samples decide the case: missing ones fail it
        continue;
      }
      std::FILE* out = std::fopen(samples, "w");
      std::FILE* res = std::fopen(result, "w");
      const unsigned char* captured = shm_ + kCaptureSamples + 4 * static_cast<std::size_t>(length) * ant;
      char line[50];
      long index = 0;
      int diffs = 0;
      while (pltReadLine(in, line, sizeof(line))) {
        long i = index++;
        if (i < static_cast<long>(offset) || i >= static_cast<long>(offset + length)) continue;
        std::uint32_t sample = octeon::loadBe32(captured + 4 * (i - offset));
        std::uint32_t value = static_cast<std::uint32_t>(std::strtoul(line, nullptr, 16));
        if (out != nullptr) std::fprintf(out, "%.8x\n", sample);
        if (sample != value) {
          if (diffs == 0) std::fprintf(conOut(), "[PLT] Line:%d Output:%.8x Tv:%.8x\n", static_cast<int>(i + 1), sample, value);
          ++diffs;
          if (res != nullptr) std::fprintf(res, "[PLT] Line:%d Output:%.8x Tv:%.8x\n", static_cast<int>(i + 1), sample, value);
        }
      }
      std::fclose(in);
      if (out != nullptr) std::fclose(out);
      if (res != nullptr) std::fclose(res);
      if (diffs != 0) {
        std::fprintf(conOut(), "[PLT] Test Fail - diff %d lines:%s offset:%d\n", diffs, result, static_cast<int>(offset));
        passed = false;
      } else {
        std::fprintf(conOut(), "[PLT] Test SUCCESS:%s offset:%d\n", result, static_cast<int>(offset));
      }
    }
    octeon::storeBe32Release(shm_ + kCaptureStatus, octeon::loadBe32(shm_ + kCaptureStatus) & ~1u);
    if (continuous_ == 1) DspLoader::sleepMicros(kSecond);
  } while (continuous_ == 1);
  return passed;
}
