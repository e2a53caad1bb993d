/*
 * Runs one uplink test case against firmware through a shared memory block: text vectors are
 * parsed into records and section words, stored big-endian at fixed offsets, and the results are
 * compared with expected files and dumped under ./OUTPUT. Order matters. initialize sizes the
 * section store and resets the parser, readTV sets the subframe count that later loops use, and
 * readDspSfDataTV fills the sections. setShmAddr then copies what is loaded so far.
 * readBaseBandSample adds the samples and raises the input flag last, and readOutputTV polls the
 * output flag before it compares anything.
 */
#include "application/stacks/cavium/dsploader/UlDrvPlt.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "application/stacks/cavium/dsploader/DlDrvPlt.h"
#include "application/stacks/cavium/dsploader/DspSeams.h"
#include "platform/octeon/BigEndian.h"

using DspLoader::conOut;

namespace {

// Builds a 2-byte element whose offset is twice its index, so index 19 ("prachCfg") sits at byte
// 38.
#define PLT_SHORT(index, name) {name, 2 * (index), 2}
// Position in this table is the element number: prachCfg() reads element 19 by number, so
// inserting or reordering entries changes what it returns. The 24 shorts fill bytes 0 to 47, and
// the 4-byte root sequence start ends the record at 52.
constexpr PltElement kCellElements[] = {
    PLT_SHORT(0, "cellId"),          PLT_SHORT(1, "ulBw"),           PLT_SHORT(2, "numOfRxAnt"),
    PLT_SHORT(3, "fsType"),          PLT_SHORT(4, "ulCp"),           PLT_SHORT(5, "dlCp"),
    PLT_SHORT(6, "tddSpSfCfg"),      PLT_SHORT(7, "tddUpDlCfg"),     PLT_SHORT(8, "dmrsHop"),
    PLT_SHORT(9, "puschDeltaSs"),    PLT_SHORT(10, "puschFreqHopMode"), PLT_SHORT(11, "puschFreqHO"),
    PLT_SHORT(12, "puschNumOfSb"),   PLT_SHORT(13, "puschN1Dmrs"),   PLT_SHORT(14, "pucchN2Rb"),
    PLT_SHORT(15, "pucchN1Cs"),      PLT_SHORT(16, "pucchDeltaShift"), PLT_SHORT(17, "srsBwCfg"),
    PLT_SHORT(18, "srsSfCfg"),       PLT_SHORT(19, "prachCfg"),      PLT_SHORT(20, "prachZCZCfg"),
    PLT_SHORT(21, "prachHighSpeed"), PLT_SHORT(22, "prachMaxPreamble"), PLT_SHORT(23, "prachFreqOffset"),
    {"prachRootSeqStart", 48, 4}};
#undef PLT_SHORT
// Offsets and widths leave no gaps: the last element starts at 28 and is 4 bytes wide, which gives
// the 32-byte record size passed to layoutOf below. A changed width has to move the offsets after
// it and that size too.
constexpr PltElement kPucchElements[] = {{"handle", 0, 4},      {"rnti", 4, 2},      {"format", 6, 1},
                                         {"numOfCqiBit", 7, 1}, {"shortened", 8, 4}, {"numOfAckBit", 12, 2},
                                         {"numANRep", 14, 2},   {"curNumOfRep", 16, 4}, {"n1", 20, 4},
                                         {"n1Sr", 24, 4},       {"n2", 28, 4}};
constexpr PltElement kSrsElements[] = {{"handle", 0, 4}, {"rnti", 4, 2}, {"csIdx", 6, 2}, {"kTc", 8, 1},
                                       {"bSrs", 9, 1},   {"bHop", 10, 1}, {"nRRC", 11, 1}, {"I_SRS", 12, 4}};
// Mixed widths are deliberate parts of the layout: "numOfSym" takes 4 bytes at 12, for example,
// while its neighbours take one. The record ends at 40 + 4 = 44 bytes.
constexpr PltElement kPuschElements[] = {
    {"handle", 0, 4},         {"rnti", 4, 2},          {"tbSize", 6, 2},        {"mcs", 8, 1},
    {"modOrder", 9, 1},       {"numOfRB", 10, 1},      {"vrbOffset", 11, 1},    {"numOfSym", 12, 4},
    {"freqHopFlag", 16, 1},   {"freqHopBit", 17, 1},   {"n2DmrsIdx", 18, 1},    {"curTxNum", 19, 1},
    {"ttiBundle", 20, 4},     {"rvIdx", 24, 1},        {"cqiReq", 25, 1},       {"numOfCqiBitRank1", 26, 1},
    {"numOfCqiBitRank2", 27, 1}, {"numOfRiBit", 28, 1}, {"cqiBetaIdx", 29, 1},  {"riBetaIdx", 30, 1},
    {"numOfAckBit", 31, 1},   {"ackBetaIdx", 32, 4},   {"numOfRBInit", 36, 4},  {"numOfSymInit", 40, 4}};

// Names and word counts expand from the same PLT_UL_SECTIONS list, so one section number indexes
// both arrays. kSectionAreas is written by hand and must follow the same order.
constexpr const char* kSectionNames[] = {
#define PLT_UL_SECTION_NAME(name, words) #name,
    PLT_UL_SECTIONS(PLT_UL_SECTION_NAME)
#undef PLT_UL_SECTION_NAME
};
// Words per subframe in each section, in host memory. section() and the copy in writeToShm both
// derive their sizes from it.
constexpr std::size_t kSectionWords[] = {
#define PLT_UL_SECTION_WORDS(name, words) words,
    PLT_UL_SECTIONS(PLT_UL_SECTION_WORDS)
#undef PLT_UL_SECTION_WORDS
};
// The section `name` heads in a subframe data file, or -1 when it names none.
int sectionNamed(const char* name) {
  for (int s = 0; s < kUlSectionCount; ++s) {
    // The whole token has to match, so "PUSCH_ACK" is not mistaken for "PUSCH".
    if (std::strcmp(name, kSectionNames[s]) == 0) return s;
  }
  return -1;
}
// Walks a DSP subframe data file: a line that names a section starts it (`enter(section)`);
// a line of two tokens inside a section is `take(section, first, second)`; other lines are
// passed over.
template <class Enter, class Take>
void walkSections(std::FILE* f, Enter enter, Take take) {
  // No section is open yet, so data lines before the first heading are dropped.
  int current = -1;
  char line[200];
  while (pltReadLine(f, line, sizeof(line))) {
    char* save = nullptr;
    // Only tabs and newlines separate tokens; a space stays inside its token. A blank line yields
    // no token and is skipped.
    const char* first = strtok_r(line, "\t\n", &save);
    if (first == nullptr) continue;
    int named = sectionNamed(first);
    // The first token alone decides, so a heading with a value after it, such as "PUSCH" tab "0",
    // still opens the section. A heading that appears twice calls `enter` twice, which restarts
    // the caller's state for that section.
    if (named >= 0) {
      current = named;
      enter(current);
      continue;
    }
    const char* second = strtok_r(nullptr, "\t\n", &save);
    if (current >= 0 && second != nullptr) take(current, first, second);
  }
}
// Input areas of the sections (offset, subframe stride, bytes copied) and output areas
// (offset, subframe stride, bytes).
struct SectionArea {
  std::size_t input;
  std::size_t inputStride;
  std::size_t output;
  std::size_t outputStride;
  // A printf format that consumes the subframe as long, then the offset, the expected word and the
  // result word.
  const char* failText;
  const char* outputHeading;
};
// Indexed by section number. Offsets count from the start of the shared block, and the output
// stride is also the number of bytes compared and dumped, except for PUSCH_TB, whose length comes
// from tbWords_.
constexpr SectionArea kSectionAreas[] = {
    {9853088, 488, 10660516, 488, "[PUSCH]compare fail[tti:%ld] - addr:%.8x TV:%.8x Result:%.8x\n", "PUSCH\t0\n"},
    {9872712, 200, 10680136, 200, "[PUSCH_ACK]compare fail[tti:%ld] - addr:%.8x TV:%.8x Result:%.8x\n", "PUSCH_ACK\t0\n"},
    {9880816, 1160, 10688236, 1160, "[PUCCH]compare fail[tti:%ld] - addr:%.8x TV:%.8x Result:%.8x\n", "PUCCH\t0\n"},
    {9900280, 4040, 10707696, 4040, "[SRS]compare fail[tti:%ld] - addr:%.8x TV:%.8x Result:%.8x\n", "SRS\t0\n"},
    {10061984, 1032, 10869396, 1032, "[PRACH]compare fail[tti:%ld] - addr:%.8x TV:%.8x Result:%.8x\n", "PRACH\t0\n"},
    {10103368, 656, 10910776, 656, "[UL_MESUREMENT]compare fail[tti:%ld] - addr:%.8x TV:%.8x Result:%.8x\n",
     "UL_MESUREMENT\t0\n"},
    {10129976, 9600, 10937120, 38400, "[PUSCH_TB]compare fail[tti:%ld] - addr:%.8x TV:%.8x Result:%.8x\n",
     "PUSCH_TB\t0\n"},
};
// The SRS input starts 9900280 - 9880816 = 19464 bytes after the PUCCH input, so a longer copy
// would run into it. At 1160 bytes a subframe that is room for 16 whole subframes and part of the
// next.
constexpr std::size_t kPucchInputBytes = 19464;  // the PUCCH input area holds this much of the 40 subframes

// The two handshake words: the host stores 1 in the first once the input is in place, and waits
// for 1 in the second before reading results.
constexpr std::size_t kInputReady = 0;
constexpr std::size_t kOutputReady = 10600000;
constexpr std::size_t kCellOut = 10600008;
constexpr std::size_t kCellOutBytes = 184;
constexpr std::size_t kConfigResponse = 10601152;
constexpr std::size_t kSubframeCtrlOut = 10601536;
// Subframe records lie 2240 bytes apart but only their first 1472 bytes are compared and dumped,
// so the last word handled is at 1468.
constexpr std::size_t kSubframeCtrlStride = 2240;
constexpr std::size_t kSubframeCtrlBytes = 1472;
// Covers the records of all the indication kinds listed further down; readIndMsg clears it after
// printing.
constexpr std::size_t kIndicationArea = 12473224;
constexpr std::size_t kIndicationBytes = 2000000;
constexpr std::uint64_t kPollMicros = 100;
constexpr int kOutputPolls = 600000;  // 60 s of 100 us polls

// The case number is padded to four digits: bandwidth 10, case 7 and "a.dat" give
// "./TV/UL/10m/tc0007/a.dat". Paths are relative, so the working directory matters.
std::string ulPath(unsigned bandwidth, unsigned testCase, const char* file) {
  char path[160];
  std::snprintf(path, sizeof(path), "./TV/UL/%dm/tc%.4d/%s", static_cast<int>(bandwidth), static_cast<int>(testCase), file);
  return path;
}

// `format` must consume exactly one long. With "UlDspSfData_tti%.2ld.dat", subframe 3 becomes
// "UlDspSfData_tti03.dat".
std::string ulPathTti(unsigned bandwidth, unsigned testCase, const char* format, long tti) {
  char file[96];
  std::snprintf(file, sizeof(file), format, tti);
  return ulPath(bandwidth, testCase, file);
}

// Byte sizes and block offsets that depend on bandwidth: `slot` is one subframe of baseband
// samples, the fe fields place the ulFeOut data, and `scratch` is a staging area for moving RACH
// samples.
struct SampleAreas {
  std::size_t slot;
  std::size_t feBase;
  std::size_t feStride;
  std::size_t feSize;
  std::size_t scratch;
};
// In the three cases `scratch` is the start of baseband slot 10: for bandwidth 5, 22584 + 10 *
// 61440 = 636984. For 5 and 10 the front-end base follows 40 slots directly: 22584 + 40 * 61440 =
// 2480184. Another bandwidth returns false and leaves `a` untouched, so callers must test the
// result before they use the offsets.
bool sampleAreas(unsigned bandwidth, SampleAreas& a) {
  switch (bandwidth) {
    case 5:
      a = {61440, 2480184, 34000, 33984, 636984};
      return true;
    case 10:
      a = {122880, 4937784, 67760, 67744, 1251384};
      return true;
    case 20:
      a = {245760, 22584, 135280, 135264, 2480184};
      return true;
    default:
      return false;
  }
}
constexpr std::size_t kBasebandBase = 22584;

// Reads hexadecimal words into `buffer` as big-endian bytes (up to its size). False when
// the file is missing.
bool readSamples(const std::string& path, std::vector<std::uint8_t>& buffer) {
  // The limit is the buffer size in words, which keeps word n inside bytes 4n to 4n + 3. The
  // buffer must be sized beforehand, since an empty one accepts no words.
  return pltReadHexWords(path.c_str(), buffer.size() / 4, [&buffer](std::size_t n, std::uint32_t word) {
    octeon::storeBe32(buffer.data() + 4 * n, word);
  });
}

// Case ranges of the decoded-data comparison: the sections compared.
unsigned sectionsOf(unsigned testCase) {
  // The result is a bit mask with bit s standing for section s; readDecData tests it for each data
  // line.
  auto bit = [](int s) { return 1u << s; };
  unsigned pusch = bit(kUlPUSCH) | bit(kUlPUSCH_ACK) | bit(kUlPUSCH_TB);
  if (testCase >= 1 && testCase <= 1000) return pusch;
  if (testCase >= 1001 && testCase <= 2000) return bit(kUlPUCCH);
  if (testCase >= 2001 && testCase <= 3000) return bit(kUlSRS);
  if (testCase >= 3001 && testCase <= 4000) return bit(kUlPRACH);
  // Has to be tested before the open-ended range below, which would otherwise claim these cases:
  // 5005 selects the measurement section alone, while 4500 and 6001 select the combined set.
  if (testCase >= 5001 && testCase <= 6000) return bit(kUlUL_MEASUREMENT);
  if (testCase >= 4001) return pusch | bit(kUlPUCCH) | bit(kUlSRS) | bit(kUlPRACH);
  // Case 0 is in no range, so none of its section data is compared.
  return 0;
}

bool isSectionLine(const char* token) {
  // Matches anywhere in the token, so "PUSCH_ACK" or "PUSCH_TB" counts as a heading too. A
  // hexadecimal offset cannot match, because each name contains letters that are not hex digits.
  for (const char* name : {"COMMON", "PUSCH", "PUCCH", "SRS", "PRACH"}) {
    if (std::strstr(token, name) != nullptr) return true;
  }
  return false;
}

// Opens the output file of one comparison and the expected file it is compared with; when
// either cannot be opened, says which, closes the other and returns false.
bool openComparison(const char* outName, const std::string& expected, std::FILE** out, std::FILE** in) {
  *out = std::fopen(outName, "w");
  *in = std::fopen(expected.c_str(), "r");
  if (*out != nullptr && *in != nullptr) return true;
  // When both opens fail, the output name is the one reported. After a false return the caller
  // must not use or close either handle.
  std::fprintf(conOut(), "Cannot open %s File\n", *out == nullptr ? outName : expected.c_str());
  if (*out != nullptr) std::fclose(*out);
  if (*in != nullptr) std::fclose(*in);
  return false;
}

// The same for one subframe's comparison: the result file `outFormat` (bandwidth, case,
// subframe) and the case's expected file `expectedFormat` (subframe).
bool openSubframeComparison(const char* outFormat, const char* expectedFormat, unsigned bandwidth, unsigned testCase,
                            long tti, std::FILE** out, std::FILE** in) {
  // `outFormat` must consume int, int, long in that order: bandwidth 10, case 7, subframe 3 give
  // "..._bw10_tc0007_tti03.dat" for the control files.
  char outName[112];
  std::snprintf(outName, sizeof(outName), outFormat, static_cast<int>(bandwidth), static_cast<int>(testCase), tti);
  return openComparison(outName, ulPathTti(bandwidth, testCase, expectedFormat, tti), out, in);
}

// A named run of output words (`to`: the offset of its last word), written to a result
// file as "0x<offset>\t0x<word>" lines under its name.
struct WordRun {
  const char* name;
  std::size_t from;
  std::size_t to;
};

// `end` is exclusive, and `from` is the offset printed as well as the one read, so the dump can be
// matched with the offsets in the expected files.
void writeWords(std::FILE* out, const unsigned char* area, std::size_t from, std::size_t end) {
  for (std::size_t a = from; a < end; a += 4) {
    std::fprintf(out, "0x%.8lx\t0x%.8x\n", static_cast<unsigned long>(a), octeon::loadBe32(area + a));
  }
}

template <std::size_t N>
void writeRuns(std::FILE* out, const unsigned char* area, const WordRun (&runs)[N]) {
  for (const WordRun& run : runs) {
    std::fprintf(out, "%s\n", run.name);
    // `to` names the last word, so 4 is added to get the exclusive end: a run from 0 to 44 writes
    // 12 words.
    writeWords(out, area, run.from, run.to + 4);
  }
}

// Walks the address lines of an expected-output file (hexadecimal offset and value; section
// heading lines are passed over): `differs(addr, value)` compares one, printing its own
// failure line. Returns the number of lines that differed.
template <class Differs>
int countDifferences(std::FILE* in, Differs differs) {
  int diffs = 0;
  char line[50];
  while (pltReadLine(in, line, sizeof(line))) {
    const char* first = nullptr;
    const char* second = nullptr;
    // Lines without two tokens are skipped rather than ending the walk, unlike in the schedule
    // reader.
    if (!pltSplitLine(line, &first, &second, " \t\n") || isSectionLine(first)) continue;
    // Both tokens are read as hexadecimal, with or without "0x". Text that is not a number
    // converts to 0 and would be taken as offset 0, which is why headings are filtered out first.
    if (differs(static_cast<std::uint32_t>(std::strtoul(first, nullptr, 16)),
                static_cast<std::uint32_t>(std::strtoul(second, nullptr, 16)))) {
      ++diffs;
    }
  }
  return diffs;
}

// One element line of a record group: stored in the record the cursor is at when that is one
// of `records` (the lines of records beyond them are read and dropped).
template <class Record, std::size_t N>
void takeRecordLine(PltRecordCursor& cursor, const PltLayout& layout, Record (&records)[N], const char* keyword,
                    std::uint32_t value) {
  // The cursor must see the line even when its record does not fit, so the bound is checked after
  // the call; otherwise the records that follow would be counted wrongly. A negative element means
  // there is nothing to store.
  int element = cursor.take(layout, keyword);
  if (element >= 0 && cursor.index < N) pltSetElement(layout, records[cursor.index].bytes, element, value);
}

}  // namespace

// The second argument is the record size in bytes and must match the end of the last element in
// its table, here 48 + 4.
const PltLayout kUlCellLayout = layoutOf(kCellElements, 52);
const PltLayout kUlPucchLayout = layoutOf(kPucchElements, 32);
const PltLayout kUlSrsLayout = layoutOf(kSrsElements, 16);
const PltLayout kUlPuschLayout = layoutOf(kPuschElements, 44);

// Splits the configuration index into a preamble format (index / 16) and a pattern (index % 16).
// Index 20 is format 1, pattern 4, and gives subframe 4; index 15 gives 9. A result of 0 may mean
// subframe 0, an unavailable configuration or an index above 63, and callers cannot tell these
// apart.
unsigned pltRachSubframe(unsigned prachCfg) {
  // Lowest subframe of each of the 16 patterns of a preamble format (0 for {0,...} sets).
  static constexpr unsigned kLowest[16] = {1, 4, 7, 1, 4, 7, 1, 2, 3, 1, 2, 3, 0, 1, 0, 9};
  if (prachCfg > 63) return 0;
  unsigned format = prachCfg / 16;
  unsigned pattern = prachCfg % 16;
  // Indexes 60, 61 and 62.
  if (format == 3 && pattern >= 12 && pattern <= 14) return 0;  // not available
  // Indexes 30 and 46; in format 0 the same pattern is valid and also yields 0 from the table.
  if ((format == 1 || format == 2) && pattern == 14) return 0;  // not available
  return kLowest[pattern];
}

// Expands once for each entry of PLT_UL_RECORDS into a member that forwards to pltSetElement with
// that record's layout. `element` is a position in the element table, not a byte offset.
#define PLT_UL_DEFINE_SETTER(setter, type, layout)                             \
  bool PLTCLASS_UlDrvPlt::setter(type* record, int element, unsigned value) { \
    return pltSetElement(layout, record->bytes, element, value);              \
  }
PLT_UL_RECORDS(PLT_UL_DEFINE_SETTER)
#undef PLT_UL_DEFINE_SETTER

unsigned PLTCLASS_UlDrvPlt::prachCfg() const { return pltGetElement(kUlCellLayout, cell_.bytes, 19); }

// The store holds all subframes of section 0, then all of section 1, and so on. Section 1,
// subframe 2 therefore starts at kSectionWords[0] * kUlSubframes + 2 * kSectionWords[1]. Neither
// argument is checked, and the store must already have been sized by initialize.
std::uint32_t* PLTCLASS_UlDrvPlt::section(int s, int subframe) {
  std::size_t offset = 0;
  for (int i = 0; i < s; ++i) offset += kSectionWords[i] * kUlSubframes;
  return dspData_.data() + offset + kSectionWords[s] * static_cast<std::size_t>(subframe);
}

// Sets the run parameters that writeToShm later publishes. Call it before loading a case, since
// the other methods rely on the parser state and the section store prepared here.
void PLTCLASS_UlDrvPlt::initialize(unsigned continuousMode, unsigned char singleSubframe, unsigned char singleFlag,
                                   unsigned run) {
  continuous_ = continuousMode;
  singleSubframe_ = singleSubframe;
  singleFlag_ = singleFlag;
  run_ = run;
  std::memset(reserved_, 0, sizeof(reserved_));
  // readUlSchedDataTV does not reset the state itself. Starting a second file in state 4 would
  // treat its "PUCCH" line as an element of a PUSCH record.
  parseState_ = 0;
  // Allocated on the first call and kept afterwards, so repeated runs reuse the same memory and
  // section pointers stay valid.
  if (dspData_.empty()) {
    std::size_t words = 0;
    for (std::size_t w : kSectionWords) words += w * kUlSubframes;
    dspData_.assign(words, 0);
  }
}

// Returns 1 on success and 0 when the file cannot be read, the convention readTV tests and passes
// on.
int PLTCLASS_UlDrvPlt::readUlCellConfTV(char* path) {
  if (pltReadKeywordFile(path, kUlCellLayout, cell_.bytes)) return 1;
  std::fprintf(conOut(), "Fail to Open File: %s\n", path);
  return 0;
}

// A small state machine over keyword and value lines. State 0 waits for PUCCH, 1 takes PUCCH
// records until SRS, 2 takes SRS records until SUBFRAME, 3 waits for PUSCH, and 4 takes PUSCH
// records until the next SUBFRAME. "SUBFRAME 3" followed by "PUSCH 2" thus stores 2 in
// puschCount_[3], and the lines after it fill pusch_[3].
int PLTCLASS_UlDrvPlt::readUlSchedDataTV(char* path) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    std::fprintf(conOut(), "Fail to Open File:%s\n", path);
    return 0;
  }
  numSubframes_ = 0;
  char line[200];
  while (pltReadLine(f, line, sizeof(line))) {
    const char* keyword = nullptr;
    const char* text = nullptr;
    // The first line that does not split into a keyword and a value ends the reading, so a blank
    // line in the middle cuts the schedule short.
    if (!pltSplitLine(line, &keyword, &text)) break;
    std::uint32_t value = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    // A SUBFRAME line ends the SRS records or a subframe's PUSCH records.
    if (std::strcmp(keyword, "SUBFRAME") == 0 && (parseState_ == 2 || parseState_ == 4)) {
      // The number in the line selects where PUSCH data goes, while numSubframes_ counts the
      // SUBFRAME lines. The two agree when the file numbers its subframes from 0 without gaps.
      currentSubframe_ = value;
      ++numSubframes_;
      parseState_ = 3;
      continue;
    }
    switch (parseState_) {
      case 0:
        if (std::strcmp(keyword, "PUCCH") == 0) {
          pucchCount_ = value;
          // Begins the group at its first record; otherwise the cursor would continue from an
          // earlier group.
          pucchCursor_.restart();
          parseState_ = 1;
        }
        break;
      case 1:
        if (std::strcmp(keyword, "SRS") == 0) {
          srsCount_ = value;
          srsCursor_.restart();
          parseState_ = 2;
          break;
        }
        takeRecordLine(pucchCursor_, kUlPucchLayout, pucch_, keyword, value);
        break;
      case 2:
        takeRecordLine(srsCursor_, kUlSrsLayout, srs_, keyword, value);
        break;
      case 3:
        if (std::strcmp(keyword, "PUSCH") == 0) {
          // The count for a subframe number beyond the arrays is dropped, yet the state still
          // advances, so its record lines are consumed and the next SUBFRAME line is recognised.
          if (currentSubframe_ < static_cast<std::uint32_t>(kUlSubframes)) puschCount_[currentSubframe_] = value;
          puschCursor_.restart();
          parseState_ = 4;
        }
        break;
      default:
        // Same bound as for the count: records of an out-of-range subframe are read past without
        // being stored.
        if (currentSubframe_ < static_cast<std::uint32_t>(kUlSubframes)) {
          takeRecordLine(puschCursor_, kUlPuschLayout, pusch_[currentSubframe_], keyword, value);
        }
        break;
    }
  }
  std::fclose(f);
  // Later loops index per-subframe arrays and sections with every value below numSubframes_, so
  // the count must not exceed kUlSubframes.
  if (numSubframes_ > static_cast<std::uint32_t>(kUlSubframes)) numSubframes_ = kUlSubframes;
  return 1;
}

// The cell configuration comes first, and a failure there leaves the schedule unread. Returns 1
// when both files were read, else 0.
int PLTCLASS_UlDrvPlt::readTV(unsigned testCase, unsigned bandwidth) {
  std::string path = ulPath(bandwidth, testCase, "LsmUlDrvCellCfg.dat");
  // `&path[0]` supplies the writable, null-terminated characters that the char* parameter asks
  // for.
  if (readUlCellConfTV(&path[0]) == 0) return 0;
  path = ulPath(bandwidth, testCase, "LsmUlDrvSched.dat");
  return readUlSchedDataTV(&path[0]);
}

// Tests only that both files can be opened; nothing is parsed and no member changes.
bool PLTCLASS_UlDrvPlt::checkTV(unsigned testCase, unsigned bandwidth) {
  for (const char* file : {"LsmUlDrvCellCfg.dat", "LsmUlDrvSched.dat"}) {
    std::FILE* f = std::fopen(ulPath(bandwidth, testCase, file).c_str(), "r");
    if (f == nullptr) return false;
    std::fclose(f);
  }
  return true;
}

// Loads one file for each subframe counted by readUlSchedDataTV, so readTV has to come first. The
// words serve both as firmware input and as the limits readDecData uses. A missing file stops the
// load, with the earlier subframes already stored.
bool PLTCLASS_UlDrvPlt::readDspSfDataTV(unsigned testCase, unsigned bandwidth) {
  for (std::uint32_t t = 0; t < numSubframes_; ++t) {
    std::string path = ulPathTti(bandwidth, testCase, "UlDspSfData_tti%.2ld.dat", t);
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
      std::fprintf(conOut(), "Fail to Open %s File\n", path.c_str());
      return false;
    }
    // Position within the open section, set back to 0 at each heading. The address token is
    // ignored: the third data line after a heading becomes word 2, whatever offset it names.
    std::size_t filled = 0;
    tbWords_[t] = 0;  // the count of this file's words, not of an earlier case's
    walkSections(
        f, [&filled](int) { filled = 0; },
        [&](int current, const char*, const char* value) {
          // Surplus lines are dropped; storing them would spill into the next subframe or the next
          // section.
          if (filled >= kSectionWords[current]) return;
          section(current, static_cast<int>(t))[filled++] = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 16));
          // Remembers how much transport block data the file really had. writeToShm publishes the
          // count, and readDecData uses it as the length of the output to compare.
          if (current == kUlPUSCH_TB) tbWords_[t] = static_cast<std::uint32_t>(filled);
        });
    std::fclose(f);
  }
  return true;
}

// The const is cast away because the block is written from here on. Since the whole input is
// copied at once, the test vectors have to be loaded before this call; later loads need another
// writeToShm.
void PLTCLASS_UlDrvPlt::setShmAddr(const unsigned char* block) {
  shm_ = const_cast<unsigned char*>(block);
  writeToShm();
}

// Copies the loaded case to its fixed offsets. Single numbers go through storeBe32, while record
// bytes are copied as they are. The ready word is not touched here, so the order of these stores
// does not matter to a reader that waits for it.
void PLTCLASS_UlDrvPlt::writeToShm() {
  if (shm_ == nullptr) return;
  octeon::storeBe32(shm_ + 8, 2);
  octeon::storeBe32(shm_ + 12, continuous_);
  octeon::storeBe32(shm_ + 16, singleSubframe_);
  octeon::storeBe32(shm_ + 20, 0);
  octeon::storeBe32(shm_ + 24, run_);
  std::memcpy(shm_ + 120, cell_.bytes, sizeof(cell_.bytes));
  octeon::storeBe32(shm_ + 192, pucchCount_);
  std::memcpy(shm_ + 196, pucch_, sizeof(pucch_));
  octeon::storeBe32(shm_ + 896, srsCount_);
  std::memcpy(shm_ + 900, srs_, sizeof(srs_));
  // Number of subframes to process. With prachCfg 20 and two subframes loaded it is 1: from index
  // 16 on, readBaseBandSample moves two slots as one unit. Single mode also gives 1.
  std::uint32_t process = (singleFlag_ == 1 || prachCfg() >= 16) ? 1 : numSubframes_;
  octeon::storeBe32(shm_ + 1184, process);
  // One word per subframe: with 40 subframes the counts end at 1188 + 160 = 1348, exactly where
  // the PUSCH records begin.
  for (int t = 0; t < kUlSubframes; ++t) octeon::storeBe32(shm_ + 1188 + 4 * t, puschCount_[t]);
  std::memcpy(shm_ + 1348, pusch_, sizeof(pusch_));
  for (int s = 0; s < kUlSectionCount; ++s) {
    std::size_t bytes = kSectionWords[s] * 4 * kUlSubframes;
    // Replaces the computed size, since the PUCCH area is shorter than the section in memory.
    if (s == kUlPUCCH) bytes = kPucchInputBytes;
    const std::uint32_t* words = section(s, 0);
    // Section words are held in host order, so they are converted one at a time instead of being
    // copied as a block.
    for (std::size_t i = 0; i < bytes / 4; ++i) octeon::storeBe32(shm_ + kSectionAreas[s].input + 4 * i, words[i]);
  }
  for (int t = 0; t < kUlSubframes; ++t) octeon::storeBe32(shm_ + 10129712 + 4 * t, tbWords_[t]);
}

// Fills the sample areas and then starts the firmware, so it must be the last input step. False
// means there is no result to compare: no block set, samples missing, or a continuous run.
bool PLTCLASS_UlDrvPlt::readBaseBandSample(unsigned testCase, unsigned bandwidth) {
  if (shm_ == nullptr) return false;
  SampleAreas areas{};
  bool known = sampleAreas(bandwidth, areas);
  // Each flag limits its message to the first missing file of that kind; the loop goes on with the
  // remaining subframes.
  bool basebandMissing = false;
  bool frontEndMissing = false;
  for (std::uint32_t t = 0; t < numSubframes_; ++t) {
    std::string path = ulPathTti(bandwidth, testCase, "ulBasebandSample_tti%.2ld.dat", t);
    if (readSamples(path, sampleBuffer_)) {
      // Copies a full slot however many words the file held, so sampleBuffer_ must be at least as
      // large as the slot, 245760 bytes for bandwidth 20. With an unknown bandwidth the file is
      // read but not copied.
      if (known) std::memcpy(shm_ + kBasebandBase + areas.slot * t, sampleBuffer_.data(), areas.slot);
    } else if (!basebandMissing) {
      basebandMissing = true;
      std::fprintf(conOut(), "Fail to Open File: %s\n", path.c_str());
    }
    path = ulPathTti(bandwidth, testCase, "ulFeOut_tti%.2ld.dat", t);
    if (readSamples(path, sampleBuffer_)) {
      if (known) std::memcpy(shm_ + areas.feBase + areas.feStride * t, sampleBuffer_.data(), areas.feSize);
    } else if (!frontEndMissing) {
      frontEndMissing = true;
      std::fprintf(conOut(), "[PLT] There is not %s file\n", path.c_str());
    }
  }
  // One gap of each kind is enough, even when the gaps are in different subframes. A single kind
  // missing does not stop the case.
  if (basebandMissing && frontEndMissing) {
    std::fprintf(conOut(), "there are not any bb files or ulfe files\n");
    return false;  // the firmware gets no input: the case fails instead of waiting for it
  }
  if (known && numSubframes_ == 1 && testCase >= 4001 && testCase <= 5000) {
    // Fills slot 1 for combined cases that have a single subframe. The buffer still holds the last
    // file read, so without an ulFeOut file slot 1 becomes a copy of slot 0.
    std::memcpy(shm_ + kBasebandBase + areas.slot, sampleBuffer_.data(), areas.slot);
  }
  if (known && testCase >= 3001 && testCase <= 4000) {
    unsigned r = pltRachSubframe(prachCfg());
    std::fprintf(conOut(), "[PLT] Baseband sample writing.. RACH ota:%d\n", static_cast<int>(r));
    unsigned char* slot0 = shm_ + kBasebandBase;
    // Format 0 occupies one slot, so subframe 0's samples are copied to slot r. With bandwidth 5
    // and prachCfg 1, r is 4 and the target is 22584 + 4 * 61440 = 268344. When r is 0 the samples
    // are already in place.
    if (r > 0 && prachCfg() < 16) {
      std::memmove(slot0 + areas.slot * r, slot0, areas.slot);
    } else if (r > 0) {
      // The other formats move two slots, staged through slots 10 and 11. For r = 1 the source
      // slots 0 and 1 overlap the target slots 1 and 2. For r = 9 (prachCfg 31) the target slots 9
      // and 10 overlap the staging area itself, so the second copy has to be memmove, not memcpy.
      std::memmove(shm_ + areas.scratch, slot0, 2 * areas.slot);
      std::memmove(slot0 + areas.slot * r, shm_ + areas.scratch, 2 * areas.slot);
      std::fprintf(conOut(), "[PLT] RACH format1 baseband sample writing..(ota:%d) address:0x%016lx 0x%016lx\n",
                   static_cast<int>(r), static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(slot0 + areas.slot * r)),
                   static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(slot0 + areas.slot * (r + 1))));
    }
  }
  // Cleared before the start signal: a 1 left from an earlier run would end the poll in
  // readOutputTV at once, and clearing it later could erase a fresh answer.
  octeon::storeBe32Release(shm_ + kOutputReady, 0);
  // The release store makes the samples and configuration written above visible before the flag,
  // so it has to stay the last store.
  octeon::storeBe32Release(shm_ + kInputReady, 1);
  // Checked after the start signal on purpose: the firmware runs, and false merely tells the
  // caller not to compare.
  if (continuous_ == 1) {
    std::fprintf(conOut(), "Continuous uplink runs are not compared\n");
    return false;
  }
  return true;
}

// Returns false only when a file cannot be opened. Differing words are printed, but they do not
// change the return value.
bool PLTCLASS_UlDrvPlt::compareCellConfig(unsigned testCase, unsigned bandwidth) {
  std::fprintf(conOut(), "\n================= Read and Write [UL CELL CONFIG]==================\n");
  char outName[96];
  std::snprintf(outName, sizeof(outName), "./OUTPUT/CELL_CONFIG/ulDspCellCfg_bw%d_tc%.4d.dat", static_cast<int>(bandwidth),
                static_cast<int>(testCase));
  std::string expected = ulPath(bandwidth, testCase, "UlDspCellSpecific.dat");
  std::FILE* out = nullptr;
  std::FILE* in = nullptr;
  if (!openComparison(outName, expected, &out, &in)) {
    return false;
  }
  const unsigned char* area = shm_ + kCellOut;
  int diffs = countDifferences(in, [area](std::uint32_t addr, std::uint32_t value) {
    // These offsets are never compared, and neither are unaligned ones. Words 176 and 180 still
    // appear in the dump below, under SNIFFER.
    if (addr == 0 || addr == 4 || addr == 12 || addr == 20 || addr == 28 || addr >= 176 || addr % 4 != 0) return false;
    std::uint32_t result = octeon::loadBe32(area + addr);
    if (result == value) return false;
    std::fprintf(conOut(), "compare fail[UL_CELL CONFIG] - addr:%.8x TV:%.8x Result:%.8x\n", addr, value, result);
    return true;
  });
  if (diffs == 0) std::fprintf(conOut(), "UL CELL CONFIG SUCCESS\n");
  std::fprintf(out, "========UL Cell Config========\n");
  // The runs join without gaps, so together they dump the 46 words from offset 0 to 180.
  static constexpr WordRun kRuns[] = {{"COMMON", 0, 44}, {"PUSCH", 48, 76},   {"PUCCH", 80, 116},
                                      {"SRS", 120, 156}, {"PRACH", 160, 172}, {"SNIFFER", 176, 180}};
  writeRuns(out, area, kRuns);
  std::fclose(in);
  std::fclose(out);
  return true;
}

void PLTCLASS_UlDrvPlt::printConfigResponse() {
  // The position in the list is the tag byte of an entry, so the "NULL" fillers keep the later
  // names at their numbers.
  static const char* const kTags[61] = {
      "NULL", "DUPLEXING_MODE", "PCFICH_POWER_OFFSET", "PB", "DL_CP_TYPE", "UL_CP_TYPE", "DL_CH_BW", "UL_CH_BW",
      "REF_SIG_POWER", "TX_ANT_PORTS", "RX_ANT_PORTS", "PHICH_RESOURCE", "PHICH_DURATION", "PHICH_POWER_OFFSET",
      "PRI_SYNC_SIG_EPRE_EPRERS", "SEC_SYNC_SIG_EPRE_EPRERS", "PHY_CELL_ID", "PRACH_CFG_INDEX", "ROOT_SEQUENCE_INDEX",
      "ZERO_CORRELATION_ZONE_CONFIGURATION", "HIGH_SPEED_FLAG", "FREQUENCY_OFFSET", "HOPPING_MODE", "HOPPING_OFFSET",
      "NUMBER_OF_SUBBANDS", "DELTA_PUSCCH_SHIFT", "N_CQI_RB", "N_AN_CS", "N1_PUCCH_AN", "BW_CONFIGURATION", "MAXUPPTS",
      "SRS_SUBFRAME_CONFIGURATION", "SRS_ACKNACK_SIMULTANEOUS_TX", "UL_RS_HOPPING", "GROUP_ASSIGNMENT",
      "CYCLIC_SHIFT1_FOR_DMRS", "SUBFRAME_ASSIGNMENT", "SPECIAL_SUBFRAME_PATTERNS", "NULL", "NULL", "DL_BW_SUPPORT",
      "UL_BW_SUPPORT", "DL_MOD_SUPPORT", "UL_MOD_SUPPORT", "PHY_ANT_CAPABILITY", "NULL", "NULL", "NULL", "NULL", "NULL",
      "DATA_REPORT_MODE", "SFN_SF", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "PHY_STATE"};
  // Byte 0 is the error code, byte 1 the number of invalid entries and byte 2 the number of
  // missing ones. After that come 4-byte entries: tag, length and a 16-bit value.
  const unsigned char* r = shm_ + kConfigResponse;
  std::fprintf(conOut(), "\n===============CONFIG_RESPONSE==============\n");
  int invalid = r[1];
  int missing = r[2];
  std::fprintf(conOut(), "Config ErrCode : %d\n", r[0]);
  std::fprintf(conOut(), "Confing Num Of Invalid Tlv : %d\n", invalid);
  std::fprintf(conOut(), "Config Num Of Missing Tlv : %d\n", missing);
  const unsigned char* tlv = r + 3;
  // Invalid entries precede the missing ones. With 1 invalid and 2 missing, entries start at bytes
  // 3, 7 and 11, and the pointer ends at 15, where the vendor fields begin.
  for (int i = 0; i < invalid + missing; ++i, tlv += 4) {
    // A tag past the end of the table prints as "NULL" instead of indexing beyond it.
    std::fprintf(conOut(), i < invalid ? "[Invalid Config]%s length:%d value:%d\n" : "[Missing Config]%s length:%d value:%d\n",
                 tlv[0] < 61 ? kTags[tlv[0]] : "NULL", tlv[1], octeon::loadBe16(tlv + 2));
  }
  // `tlv` now points just past the last entry: one count byte, then a 32-bit mask that need not be
  // aligned.
  std::fprintf(conOut(), "Config Num of Invalid VS Tlv : %d\n", tlv[0]);
  std::fprintf(conOut(), "Config Invalid Vs Mask : %d\n", static_cast<int>(octeon::loadBe32(tlv + 1)));
}

// As with the cell configuration, the return value tells whether the files were found; word
// differences are only printed.
bool PLTCLASS_UlDrvPlt::compareSubframeControl(unsigned testCase, unsigned bandwidth) {
  bool filesFound = true;
  std::fprintf(conOut(), "\n====================SUBFRAME Config===============\n");
  bool rach = testCase >= 3001 && testCase <= 4000;
  unsigned r = pltRachSubframe(prachCfg());
  std::uint32_t passes = singleMode() ? 1 : numSubframes_;
  for (std::uint32_t t = 0; t < passes; ++t) {
    // From prachCfg 16 on, subframe 1 is left out here, whereas readDecData leaves out subframe 0.
    if (!singleMode() && t == 1 && prachCfg() >= 16) continue;
    // In single mode the file names use the selected subframe number, while the shared block is
    // still read at index 0.
    long tti = singleMode() ? singleSubframe_ : static_cast<long>(t);
    std::FILE* out = nullptr;
    std::FILE* in = nullptr;
    if (!openSubframeComparison("./OUTPUT/SUBFRAME_CTRL/ulDspSfCtrl_bw%d_tc%.4d_tti%.2ld.dat", "UlDspSfCtrl_tti%.2ld.dat",
                                bandwidth, testCase, tti, &out, &in)) {
      filesFound = false;
      continue;
    }
    if (rach) std::fprintf(conOut(), "[PLT] RACH ota : %d\n", static_cast<int>(r));
    const unsigned char* area = shm_ + kSubframeCtrlOut + kSubframeCtrlStride * t;
    int diffs = countDifferences(in, [&](std::uint32_t addr, std::uint32_t value) {
      // The limit admits offsets up to 1468; other lines are ignored.
      if (addr % 4 != 0 || addr + 4 > kSubframeCtrlBytes) return false;
      std::uint32_t word = octeon::loadBe32(area + addr);
      bool differs = false;
      if (addr == 0) {
        if (rach) {
          // For RACH cases the low four bits of the first word must hold the subframe worked out
          // from prachCfg, and the file's value is not used. A mismatch is printed but not counted
          // in `diffs`.
          if ((word & 0xF) != r) {
            std::fprintf(conOut(), "compare fail[tti:%d] - addr:%.8x TV:%08x Result:%.8x\n", static_cast<int>(r), 0u, r, word);
          }
          return false;
        }
        // Only the low byte of the first word counts in the other cases.
        differs = (word & 0xFF) != (value & 0xFF);
      } else if (addr == 12) {
        // Offset 12 is compared for cases up to 5000 and for 5005, and ignored for the rest.
        if (!(testCase <= 5000 || testCase == 5005)) return false;
        differs = word != value;
      } else if (addr == 4 || addr == 8 || (addr >= 13 && addr <= 415) || addr == 428 || addr == 436 || addr == 444 ||
                 addr == 452 || addr == 460 || addr == 468 || addr == 476) {
        // Since unaligned offsets were rejected above, the range 13 to 415 amounts to the words
        // from 16 to 412.
        return false;
      } else if (addr == 420) {
        // Only the upper half of this word is compared: 0x00120034 and 0x00120099 count as equal.
        differs = (word >> 16) != (value >> 16);
      } else {
        differs = word != value;
      }
      if (differs) std::fprintf(conOut(), "compare fail[tti:%ld] - addr:%.8x TV:%.8x Result:%.8x\n", tti, addr, value, word);
      return differs;
    });
    if (diffs == 0) std::fprintf(conOut(), "SUBFRAME[tti:%ld] CONFIG SUCCESS\n", tti);
    // Dumps the full 1472 bytes, including the words that the comparison skips.
    static constexpr WordRun kRuns[] = {{"COMMON", 0, 476}, {"PUSCH", 480, 860}, {"PUCCH", 864, 1340}, {"SRS", 1344, 1468}};
    writeRuns(out, area, kRuns);
    std::fclose(in);
    std::fclose(out);
  }
  return filesFound;
}

// Unlike the two comparisons before it, this one fails the case when words differ. It needs the
// sections loaded by readDspSfDataTV, because their second words limit how much of the output is
// meaningful.
bool PLTCLASS_UlDrvPlt::readDecData(unsigned testCase, unsigned bandwidth) {
  std::fprintf(conOut(), "\n========read & write & compare UL Decoded Data=========\n");
  unsigned enabled = sectionsOf(testCase);
  bool rachCase = testCase >= 3001 && testCase <= 4000;
  unsigned expectedRach = rachCase ? pltRachSubframe(prachCfg()) : 0;
  if (numSubframes_ == 0) return true;
  bool result = true;
  // SRS output is masked before comparison, and working on a copy keeps the shared block unchanged
  // for the dump. The size is an 8-byte header plus 8 records of 120 bytes plus 8 arrays of 384
  // bytes: 4040.
  std::vector<std::uint8_t> srsCopy(4040);
  std::uint32_t passes = singleMode() ? 1 : numSubframes_;
  for (std::uint32_t t = 0; t < passes; ++t) {
    if (!singleMode() && t == 0 && prachCfg() >= 16) continue;
    long tti = singleMode() ? singleSubframe_ : static_cast<long>(t);
    std::FILE* out = nullptr;
    std::FILE* in = nullptr;
    if (!openSubframeComparison("./OUTPUT/DECODED_DATA/ulDecodedData_bw%d_tc%.4d_tti%ld.dat", "UlDspSfData_tti%.2ld.dat",
                                bandwidth, testCase, tti, &out, &in)) {
      // A file that cannot be opened ends the whole comparison, so later subframes are neither
      // compared nor dumped.
      return false;
    }
    int diffs = 0;
    const unsigned char* area = nullptr;
    std::size_t areaBytes = 0;
    // Selects the output area for the section just opened. walkSections calls it before any
    // `take`, which is why `area` can start out null.
    auto enter = [&](int current) {
      // From prachCfg 16 on, the PRACH result is taken from subframe 0's area, whichever subframe
      // the expected file belongs to.
      std::size_t sub = (current == kUlPRACH && prachCfg() >= 16) ? 0 : t;
      area = shm_ + kSectionAreas[current].output + kSectionAreas[current].outputStride * sub;
      // Transport block output is compared only as far as the input file had words, not over the
      // full stride.
      areaBytes = current == kUlPUSCH_TB ? 4 * static_cast<std::size_t>(tbWords_[t]) : kSectionAreas[current].outputStride;
      if (current == kUlSRS) {
        std::memcpy(srsCopy.data(), area, srsCopy.size());
        // Word 1 of the SRS input is the number of users; records and arrays from that index on
        // are zeroed.
        std::uint32_t ues = section(kUlSRS, static_cast<int>(t))[1];
        for (std::uint32_t k = 0; k < 8; ++k) {
          std::uint8_t* record = srsCopy.data() + 8 + 120 * k;
          std::uint8_t* array = srsCopy.data() + 968 + 384 * k;
          if (k >= ues) {
            std::memset(record, 0, 120);
            std::memset(array, 0, 384);
            continue;
          }
          // The UE's resource blocks: the 16 bits at byte 18 + 120k of the input, the low half
          // of a big-endian word.
          std::uint32_t n = section(kUlSRS, static_cast<int>(t))[(18 + 120 * k) / 4] & 0xFFFF;
          // The cap keeps both clears in bounds: 24 + 96 = 120 bytes of record and 4 * 96 = 384
          // bytes of array. With n = 50, 46 record bytes from 74 on and 184 array bytes from 200
          // on are zeroed, so leftovers for unused blocks do not count as differences.
          if (n > 96) n = 96;
          std::memset(record + 24 + n, 0, 96 - n);
          std::memset(array + 4 * n, 0, 4 * (96 - n));
        }
        // Redirects the comparison to the masked copy until the next heading.
        area = srsCopy.data();
      }
    };
    auto take = [&](int current, const char* first, const char* second) {
      // Sections outside the range of this test case are passed over.
      if ((enabled & (1u << current)) == 0) return;
      std::uint32_t addr = static_cast<std::uint32_t>(std::strtoul(first, nullptr, 16));
      std::uint32_t value = static_cast<std::uint32_t>(std::strtoul(second, nullptr, 16));
      if (addr % 4 != 0 || addr + 4 > areaBytes) return;  // outside the output area: not compared
      std::uint32_t* input = section(current, static_cast<int>(t));
      bool scheduled = puschCount_[t] > 0;
      bool compare = true;
      switch (current) {
        case kUlPUSCH:
          // Word 1 of the input is the number of records, each 40 bytes after an 8-byte header.
          // With 2 records, offsets below 88 are compared. With no PUSCH scheduled in the
          // subframe, nothing is.
          compare = scheduled && addr < 40 * input[1] + 8;
          break;
        case kUlPUSCH_ACK:
          compare = scheduled && addr < 16 * input[1] + 8;
          break;
        case kUlPUCCH:
          // The same rule with 32-byte records, and no dependence on the PUSCH schedule.
          compare = addr < 32 * input[1] + 8;
          break;
        case kUlPRACH:
          compare = addr < 16 * input[1] + 8;
          break;
        // SRS, measurement and transport block data are compared up to the area size alone.
        default:
          break;
      }
      if (!compare) return;
      std::uint32_t word = octeon::loadBe32(area + addr);
      bool differs = false;
      // The first PRACH word is checked against the subframe derived from prachCfg, not against
      // the file; `value` is replaced so that the failure line shows what was really expected.
      if (current == kUlPRACH && addr == 0) {
        differs = (word & 0xFF) != expectedRach;
        value = expectedRach;
      } else if (addr == 0 && current != kUlPUSCH_TB) {
        differs = (word & 0xFF) != (value & 0xFF);
      } else {
        differs = word != value;
      }
      if (differs) {
        ++diffs;
        std::fprintf(conOut(), kSectionAreas[current].failText, tti, addr, value, word);
      }
    };
    walkSections(in, enter, take);
    std::fclose(in);
    if (diffs != 0) {
      std::fprintf(conOut(), "SUBFRAME[tti:%ld] SUBFRAME DATA FAIL\n", tti);
      result = false;
    } else {
      std::fprintf(conOut(), "SUBFRAME[tti:%ld] SUBFRAME DATA SUCCESS\n", tti);
    }
    std::fprintf(out, "========UL Decoded Data========\n");
    // Dumps every section from the shared block, also those not compared for this case and also
    // after a failure. SRS is written unmasked, so the dump can show words that the comparison saw
    // as zero.
    for (int s = 0; s < kUlSectionCount; ++s) {
      std::fprintf(out, "%s", kSectionAreas[s].outputHeading);
      const unsigned char* a = shm_ + kSectionAreas[s].output + kSectionAreas[s].outputStride * t;
      std::size_t bytes = s == kUlPUSCH_TB ? 4 * static_cast<std::size_t>(tbWords_[t]) : kSectionAreas[s].outputStride;
      writeWords(out, a, 0, bytes);
    }
    std::fclose(out);
  }
  return result;
}

namespace {

// The PDU lines of each indication kind: PDU `n` at `p`; `pdus` and `room` are the kind's
// PDU area and its size in the subframe's record (the CQI data is found through them).
using PduPrinter = void (*)(std::FILE* out, long n, const unsigned char* p, const unsigned char* pdus, std::size_t room);

void printCrc(std::FILE* out, long n, const unsigned char* p, const unsigned char*, std::size_t) {
  std::fprintf(out, "CRC_VS_IND[pdu:%ld] handle : %d, rnti : %d, tbSize : %d\n", n, static_cast<int>(octeon::loadBe32(p)),
               octeon::loadBe16(p + 4), octeon::loadBe16(p + 6));
}
void printHarq(std::FILE* out, long n, const unsigned char* p, const unsigned char*, std::size_t) {
  std::fprintf(out, "HARQ_IND[pdu:%ld] handle : %d, rnti : %d, harq[0] : %d, harq[1] : %d\n", n,
               static_cast<int>(octeon::loadBe32(p)), octeon::loadBe16(p + 4), p[6], p[7]);
}
void printRxSr(std::FILE* out, long n, const unsigned char* p, const unsigned char*, std::size_t) {
  std::fprintf(out, "RX_SR_IND[pdu:%ld] handle : %d, rnti : %d\n", n, static_cast<int>(octeon::loadBe32(p)),
               octeon::loadBe16(p + 4));
}
// The CQI bytes are not in the PDU itself: dataOffset counts from the start of the kind's PDU
// area. With offset 100 and length 20, bytes 100 to 119 of that area are printed, numbered from 1.
void printRxCqi(std::FILE* out, long n, const unsigned char* p, const unsigned char* pdus, std::size_t room) {
  int length = octeon::loadBe16(p + 6);
  int dataOffset = octeon::loadBe16(p + 8);
  std::fprintf(out, "RX_CQI_IND[pdu:%ld] handle : %d, rnti : %d, length : %d, dataOffset : %d\n", n,
               static_cast<int>(octeon::loadBe32(p)), octeon::loadBe16(p + 4), length, dataOffset);
  std::fprintf(out, "RX_CQI_IND[pdu:%ld] ulCqi : %d, ri : %d, ta : %d\n", n, p[10], p[11], octeon::loadBe16(p + 12));
  std::fprintf(out, "---PDU Value---\n");
  // Both numbers come from the record, so the loop also stops at the end of the subframe's area.
  for (int b = 0; b < length && static_cast<std::size_t>(dataOffset + b) < room; ++b) {
    std::fprintf(out, "PDU[%ld] : %x\n", static_cast<long>(b + 1), pdus[dataOffset + b]);
  }
}
// The fields are packed without padding, so the 16-bit ta starts at odd byte 3 and is assembled
// with loadBe16.
void printRach(std::FILE* out, long n, const unsigned char* p, const unsigned char*, std::size_t) {
  std::fprintf(out, "RACH_IND[pdu:%ld] rnti : %d, preamble : %d, ta : %d\n", n, octeon::loadBe16(p), p[2],
               octeon::loadBe16(p + 3));
}
// Here ta is signed: 0xFFFE prints as -2.
void printVsSrs(std::FILE* out, long n, const unsigned char* p, const unsigned char*, std::size_t) {
  std::fprintf(out, "VS_SRS_IND[pdu:%ld] handle : %d, rnti : %d, dopplerEst : %d, ta : %d\n", n,
               static_cast<int>(octeon::loadBe32(p)), octeon::loadBe16(p + 4), octeon::loadBe16(p + 6),
               static_cast<int>(static_cast<std::int16_t>(octeon::loadBe16(p + 8))));
  std::fprintf(out, "VS_SRS_IND[pdu:%ld] numOfRscBlk : %d, rscBlkStart : %d, erasure : %d, noise : %d\n", n, p[10],
               p[11], octeon::loadBe16(p + 12), static_cast<int>(octeon::loadBe32(p + 14)));
  // Prints 96 entries whatever numOfRscBlk says. The 32-bit rssi values take bytes 18 to 401, and
  // the one-byte snr values start at 418.
  for (long b = 0; b < 96; ++b) {
    std::fprintf(out, "VS_SRS_IND[pdu:%ld] rssi[%ld] : %d, snr[%ld] : %d\n", n, b,
                 static_cast<int>(octeon::loadBe32(p + 18 + 4 * b)), b, p[418 + b]);
  }
}
// Shared by the two ULSCH kinds, which have the same PDU layout and differ in the tag. The last
// field, at 13, ends the 15-byte PDU.
void printUlsch(std::FILE* out, const char* tag, long n, const unsigned char* p) {
  std::fprintf(out, "%s[pdu:%ld] handle : %d, rnti : %d, length : %d\n", tag, n, static_cast<int>(octeon::loadBe32(p)),
               octeon::loadBe16(p + 4), octeon::loadBe16(p + 6));
  std::fprintf(out, "%s[pdu:%ld] dataOffset : %d, ulCqi : %d, ta : %d\n", tag, n, static_cast<int>(octeon::loadBe32(p + 8)),
               p[12], octeon::loadBe16(p + 13));
}
void printUlsch1(std::FILE* out, long n, const unsigned char* p, const unsigned char*, std::size_t) {
  printUlsch(out, "RX_ULSCH_1_IND", n, p);
}
void printUlsch2(std::FILE* out, long n, const unsigned char* p, const unsigned char*, std::size_t) {
  printUlsch(out, "RX_ULSCH_2_IND", n, p);
}
// The vendor entries that follow the RACH PDUs: 3 bytes each.
void printVsRach(std::FILE* out, const unsigned char* vendor, std::size_t count) {
  // Each entry is a 16-bit rnti followed by one snr byte.
  for (std::size_t i = 0; i < count; ++i) {
    std::fprintf(out, "VS_RACH_IND[pdu:%ld] rnti : %d, snr : %d\n", static_cast<long>(i), octeon::loadBe16(vendor + 3 * i),
                 vendor[3 * i + 2]);
  }
}

// The indication kinds of a subframe's record: where the count of each sits, its stride
// per subframe, its PDU size (and the vendor bytes per PDU that follow the PDUs).
struct IndicationKind {
  const char* heading;
  const char* sfnLine;
  // Offset of the 16-bit count for subframe 0. The sfnSf value sits 2 bytes before it and the PDUs
  // begin 2 bytes after it.
  std::size_t countAt;
  std::size_t stride;
  std::size_t pduSize;
  const char* summary;  // standard-output line for a non-zero count (null: none)
  PduPrinter print;
  std::size_t vendorSize;
  // Null when no vendor entries follow the PDUs; vendorSize is 0 in those rows, which keeps the
  // capacity calculation right.
  void (*printVendor)(std::FILE* out, const unsigned char* vendor, std::size_t count);
};
// Row order is the order of the headings in the output file. A new kind needs a stride and PDU
// size that agree with its record, as both bound the reads in readIndMsg.
constexpr IndicationKind kIndicationKinds[] = {
    {"\n-------CRC Indication--------\n", "CRC Indication sfnSf : %d\n", 12473230, 116, 9, nullptr, printCrc, 0, nullptr},
    {"\n-------HARQ Indication--------\n", "HARQ Indication sfnSf : %d\n", 12481334, 140, 11,
     "[tti:%2ld]numOfHarqPdu : %d\n", printHarq, 0, nullptr},
    {"\n-------RX_SR Indication--------\n", "RX_SR Indication sfnSf : %d\n", 12485598, 80, 6,
     "[tti:%2ld]numOfRxSrPdu : %d\n", printRxSr, 0, nullptr},
    {"\n-------RX_CQI Indication--------\n", "RX_CQI Indication sfnSf : %d\n", 12489702, 968, 24,
     "[tti:%2ld]numOfRxCqiPdu : %d\n", printRxCqi, 0, nullptr},
    {"\n-------RACH Indication--------\n", "RACH Indication sfnSf : %d\n", 12528526, 520, 5,
     "[tti:%2ld]numOfRachPdu : %d\n", printRach, 3, printVsRach},
    {"\n-------VS_SRS Indication--------\n", "VS_SRS  Indication sfnSf : %d\n", 12600414, 4232, 528,
     "[tti:%2ld]numOfSrsPdu : %d\n", printVsSrs, 0, nullptr},
    {"\n-------RX_ULSCH_1 Indication--------\n", "RX_ULSCH_1 Indication sfnSf : %d\n", 12811982, 188, 15, nullptr,
     printUlsch1, 0, nullptr},
    {"\n-------RX_ULSCH_2 Indication--------\n", "RX_ULSCH_2 Indication sfnSf : %d\n", 13593526, 188, 15, nullptr,
     printUlsch2, 0, nullptr},
};

}  // namespace

bool PLTCLASS_UlDrvPlt::readIndMsg(unsigned testCase, unsigned bandwidth) {
  std::fprintf(conOut(), "\n===========Read & Write Indication Message=========\n");
  bool ok = true;
  // Covers all loaded subframes, in single mode as well, unlike the comparisons above.
  for (std::uint32_t t = 0; t < numSubframes_; ++t) {
    char name[112];
    std::snprintf(name, sizeof(name), "./OUTPUT/INDICATION_MESSAGE/ulIndMsg_bw%d_tc%.4d_tti%.2ld.dat",
                  static_cast<int>(bandwidth), static_cast<int>(testCase), static_cast<long>(t));
    std::FILE* out = std::fopen(name, "w");
    if (out == nullptr) {
      std::fprintf(conOut(), "cannot open %s file!!", name);
      ok = false;
      break;
    }
    std::fprintf(out, "========[tc:%d][tti:%.2ld]INDICATION MESSAGE========\n", static_cast<int>(testCase), static_cast<long>(t));
    for (const IndicationKind& kind : kIndicationKinds) {
      const unsigned char* countAt = shm_ + kind.countAt + kind.stride * t;
      const unsigned char* pdus = countAt + 2;
      // The stride includes the 2-byte sfnSf and the 2-byte count, so 4 bytes less remain for
      // PDUs.
      std::size_t room = kind.stride - 4;
      // The PDUs that fit, with their vendor bytes: for CRC, 112 / 9 = 12; for RACH, 516 / (5 + 3)
      // = 64.
      std::size_t capacity = kind.stride > 4 ? room / (kind.pduSize + kind.vendorSize) : 0;
      std::size_t count = octeon::loadBe16(countAt);
      if (count > capacity) count = capacity;  // never read beyond the subframe's record
      std::fprintf(out, "%s", kind.heading);
      if (count != 0) {
        std::fprintf(out, kind.sfnLine, octeon::loadBe16(countAt - 2));
        if (kind.summary != nullptr) std::fprintf(conOut(), kind.summary, static_cast<long>(t), static_cast<int>(count));
      }
      for (std::size_t i = 0; i < count; ++i) kind.print(out, static_cast<long>(i), pdus + kind.pduSize * i, pdus, room);
      // Vendor entries start right after the last PDU present, not after the space for the maximum
      // number. With no PDUs nothing is printed.
      if (kind.printVendor != nullptr) kind.printVendor(out, pdus + kind.pduSize * count, count);
    }
    std::fclose(out);
  }
  // Clears the counts so that a later case does not print these messages again. It also runs when
  // an output file could not be opened.
  std::memset(shm_ + kIndicationArea, 0, kIndicationBytes);
  return ok;
}

// Waits for the firmware, then runs the comparisons in turn. The result is true when the needed
// files opened and no decoded data differed.
bool PLTCLASS_UlDrvPlt::readOutputTV(unsigned testCase, unsigned bandwidth) {
  if (shm_ == nullptr) return false;
  // The parent directory comes first, because the others are created inside it.
  for (const char* dir : {"./OUTPUT/", "./OUTPUT/SUBFRAME_CTRL/", "./OUTPUT/CELL_CONFIG/", "./OUTPUT/DECODED_DATA/",
                          "./OUTPUT/INDICATION_MESSAGE/"}) {
    pltMakeDir(dir);
  }
  bool ready = false;
  // The acquire load keeps the reads of the results from moving ahead of the flag check. `ready`
  // is assigned in the condition, so it still tells after the loop whether the flag was seen or
  // the polls ran out.
  for (int poll = 0; poll < kOutputPolls && !(ready = octeon::loadBe32Acquire(shm_ + kOutputReady) == 1); ++poll) {
    DspLoader::sleepMicros(kPollMicros);
  }
  if (!ready) {
    std::fprintf(conOut(), "[PLT] Test Fail - no uplink output from the firmware\n");
    return false;
  }
  bool result = compareCellConfig(testCase, bandwidth);
  printConfigResponse();
  // The call stands left of && so that it runs even when an earlier step failed; swapped, a
  // failure would suppress the remaining checks and their output files.
  result = compareSubframeControl(testCase, bandwidth) && result;  // a missing expected file fails the case
  result = readDecData(testCase, bandwidth) && result;
  // The return value is dropped: indication messages are recorded but do not decide the case.
  readIndMsg(testCase, bandwidth);
  // Cleared last, after the reads are done, so the flag does not stand for a finished case any
  // longer.
  octeon::storeBe32Release(shm_ + kOutputReady, 0);
  return result;
}
