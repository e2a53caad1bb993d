// Common application utilities: PLMN identities, EARFCN tables, the default cell and
// big-endian byte arrays.

#include "application/common/CommonApplicationUtils.h"

#include <cstring>

#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "framework/common/LoggingUtils.h"

namespace {

constexpr auto kLog = LoggingUtils::LOG_FRM_CMN;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isFiller(char c) { return c == 'F' || c == 'f'; }
std::uint8_t digitValue(char c) { return static_cast<std::uint8_t>(c - '0'); }
char digitChar(std::uint8_t value) { return static_cast<char>('0' + value); }

// Length of a PLMN text (5 or 6 digits) that ends inside `size`; 0 when it is not one.
std::size_t plmnTextLength(char const* text, unsigned long size) {
  if (text == nullptr) return 0;
  std::size_t length = 0;
  while (length < size && text[length] != '\0') {
    if (!isDigit(text[length])) return 0;
    ++length;
  }
  if (length == size) return 0;  // no terminator inside the buffer
  return (length == 5 || length == 6) ? length : 0;
}

// True for exactly six characters: digits, position 3 a digit or the filler.
bool isLocalForm(char const* dsPlmnId) {
  if (dsPlmnId == nullptr) return false;
  for (int i = 0; i < 6; ++i) {
    char c = dsPlmnId[i];
    if (c == '\0') return false;
    if (!isDigit(c) && !(i == 2 && isFiller(c))) return false;
  }
  return dsPlmnId[6] == '\0';
}

// Uplink band table of TS 36.101 table 5.7.3-1 {N_offs-DL, first UL, last UL, F_DL_low,
// F_UL_low} in 100 kHz; the band is a label. Band 12 keeps its original offsets.
struct UlBandRow {
  std::uint16_t band;
  std::uint16_t nOffsDl;
  std::uint16_t firstUl;
  std::uint16_t lastUl;
  std::uint16_t fDlLow;
  std::uint16_t fUlLow;
};
constexpr UlBandRow kUlBands[] = {
    {1, 0, 18000, 18599, 21100, 19200},         {2, 600, 18600, 19199, 19300, 18500},
    {3, 1200, 19200, 19949, 18050, 17100},      {4, 1950, 19950, 20399, 21100, 17100},
    {5, 2400, 20400, 20649, 8690, 8240},        {6, 2650, 20650, 20749, 8750, 8300},
    {7, 2750, 20750, 21449, 26200, 25000},      {8, 3450, 21450, 21799, 9250, 8800},
    {9, 3800, 21800, 22149, 18449, 17499},      {10, 4150, 22150, 22749, 21100, 17100},
    {11, 4750, 22750, 22949, 14759, 14279},     {12, 5000, 23000, 23179, 7280, 6980},
    {13, 5180, 23180, 23279, 7460, 7770},       {14, 5280, 23280, 23379, 7580, 7880},
    {17, 5730, 23730, 23849, 7340, 7040},       {18, 5850, 23850, 23999, 8600, 8150},
    {19, 6000, 24000, 24149, 8750, 8300},       {20, 6150, 24150, 24449, 7910, 8320},
    {21, 6450, 24450, 24599, 14959, 14479},     {22, 6600, 24600, 25399, 35100, 34100},
    {23, 7500, 25500, 25699, 21800, 20000},     {24, 7700, 25700, 26039, 15250, 16265},
    {25, 8040, 26040, 26689, 19300, 18500},     {26, 8690, 26690, 27039, 8590, 8140},
    {27, 9040, 27040, 27209, 8520, 8070},       {28, 9210, 27210, 27659, 7580, 7030},
    {38, 37750, 37750, 38249, 25700, 25700},    {40, 38650, 38650, 39649, 23000, 23000},
    {41, 39650, 39650, 41589, 24960, 24960},    {42, 41590, 41590, 43589, 34000, 34000},
    {43, 43590, 43590, 45589, 36000, 36000},    {44, 45590, 45590, 46589, 7030, 7030},
    {45, 46590, 46590, 46789, 14470, 14470},    {46, 46790, 46790, 54539, 51500, 51500},
    {47, 54540, 54540, 55239, 58550, 58550},    {48, 55240, 55240, 56739, 35500, 35500},
};
static_assert(sizeof(kUlBands) / sizeof(kUlBands[0]) == 36, "36 uplink bands");

// Downlink band table {band index, first DL, last DL, first UL, last UL}; a row whose first
// UL equals its first DL is a TDD band.
struct DlBandRow {
  int bandIndex;
  int firstDl;
  int lastDl;
  int firstUl;
  int lastUl;
};
constexpr DlBandRow kDlBands[] = {
    {1, 1200, 1949, 19200, 19949},    {2, 2400, 2649, 20400, 20649},    {3, 2750, 3449, 20750, 21449},
    {4, 9210, 9659, 27210, 27659},    {5, 37750, 38249, 37750, 38249}, {6, 38650, 39649, 38650, 39649},
    {7, 41590, 43589, 41590, 43589}, {8, 43590, 45589, 43590, 45589}, {9, 55240, 56739, 55240, 56739},
};

}  // namespace

namespace GBL {

std::uint32_t cmnStringToDSPlmnId(char const* plmnText, unsigned long length, DsApplicationLocalPlmnIdType& dsPlmnId) {
  std::size_t digits = plmnTextLength(plmnText, length);
  if (digits == 0) {
    ENB_LOG_WARN(kLog, "PLMN text is not 5 or 6 digits");
    return 1;
  }
  PlmnIdStr record{};
  record.mcc1 = digitValue(plmnText[0]);
  record.mcc2 = digitValue(plmnText[1]);
  record.mcc3 = digitValue(plmnText[2]);
  record.mnc1 = digitValue(plmnText[3]);
  record.mnc2 = digitValue(plmnText[4]);
  record.mnc3 = digits == 6 ? digitValue(plmnText[5]) : 0;
  record.numMncDigits = static_cast<std::uint8_t>(digits - 3);
  cmnPlmnIdStrCnvToDsPlmnId(dsPlmnId, record);
  return 0;
}

std::uint32_t cmnStringToPlmnIdStr(char const* plmnText, PlmnIdStr& plmnId) {
  DsApplicationLocalPlmnIdType local{};
  if (cmnStringToDSPlmnId(plmnText, 7, local) != 0) return 1;
  cmnDsPlmnIdCnvToPlmnIdStr(plmnId, local);
  return 0;
}

void cmnPlmnIdStrCnvToDsPlmnId(DsApplicationLocalPlmnIdType& dsPlmnId, PlmnIdStr const& plmnId) {
  std::memset(dsPlmnId.plmnId, 0, 7);
  bool digitsOk = (plmnId.numMncDigits == 2 || plmnId.numMncDigits == 3) && plmnId.mcc1 <= 9 && plmnId.mcc2 <= 9 &&
                  plmnId.mcc3 <= 9 && plmnId.mnc1 <= 9 && plmnId.mnc2 <= 9 && plmnId.mnc3 <= 9;
  if (!digitsOk) {
    ENB_LOG_ERROR(kLog, "PLMN record holds no valid identity (MNC length %u)", plmnId.numMncDigits);
    return;
  }
  char* out = dsPlmnId.plmnId;
  out[0] = digitChar(plmnId.mcc2);
  out[1] = digitChar(plmnId.mcc1);
  out[3] = digitChar(plmnId.mcc3);
  if (plmnId.numMncDigits == 2) {
    out[2] = 'F';
    out[4] = digitChar(plmnId.mnc2);
    out[5] = digitChar(plmnId.mnc1);
  } else {
    out[2] = digitChar(plmnId.mnc1);
    out[4] = digitChar(plmnId.mnc3);
    out[5] = digitChar(plmnId.mnc2);
  }
  ENB_LOG_INFO(kLog, "dsPlmnId = %s", out);
}

void cmnDsPlmnIdCnvToPlmnIdStr(PlmnIdStr& plmnId, DsApplicationLocalPlmnIdType const& dsPlmnId) {
  plmnId = PlmnIdStr{};
  char const* in = dsPlmnId.plmnId;
  if (!isLocalForm(in)) {
    ENB_LOG_WARN(kLog, "Bad PLMID retrieved from DB");
    return;
  }
  plmnId.mcc1 = digitValue(in[1]);
  plmnId.mcc2 = digitValue(in[0]);
  plmnId.mcc3 = digitValue(in[3]);
  if (isFiller(in[2])) {
    plmnId.numMncDigits = 2;
    plmnId.mnc1 = digitValue(in[5]);
    plmnId.mnc2 = digitValue(in[4]);
  } else {
    plmnId.numMncDigits = 3;
    plmnId.mnc1 = digitValue(in[2]);
    plmnId.mnc2 = digitValue(in[5]);
    plmnId.mnc3 = digitValue(in[4]);
  }
  ENB_LOG_INFO(kLog, "%s", PlmnDigitsText(plmnId).text);
}

std::uint32_t cnvUlEarfcnToFrequency(std::uint16_t ulEarfcn, FrequencyInfo& frequencies) {
  for (UlBandRow const& row : kUlBands) {
    if (ulEarfcn < row.firstUl || ulEarfcn > row.lastUl) continue;
    std::uint16_t step = static_cast<std::uint16_t>(ulEarfcn - row.firstUl);
    frequencies.dlFrequency = static_cast<std::uint16_t>(row.fDlLow + step);
    frequencies.ulFrequency = static_cast<std::uint16_t>(row.fUlLow + step);
    return 0;
  }
  return 1;
}

std::uint32_t cmnGetDefaultCellId(unsigned int& cellId) {
  _DsOrvantaEnb_AvailableCellIds_CellIDListList cells{};
  auto* s1 = DatastoreGen::DDOrvantaEnbS1ConfigInterface::get().getBase();
  if (s1 == nullptr || s1->getAvailableCellIds(cells, nullptr) != RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLog, "Could not get the list all available cellIds");
    return 1;
  }
  if (cells.count == 0) return 1;
  cellId = cells.cellIDList[0].localCellId;
  return 0;
}

std::uint64_t cnvByteArrayToUint64(unsigned char const* bytes, unsigned char count) {
  if (bytes == nullptr || count == 0 || count > 8) return 0;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace GBL

std::uint32_t cmnDSPlmnIdToString(char const* dsPlmnId, char* plmnText, unsigned long size) {
  if (plmnText == nullptr || size < 6) return 1;
  if (!isLocalForm(dsPlmnId)) {
    std::memset(plmnText, 0, size);
    ENB_LOG_WARN(kLog, "Bad PLMID retrieved from DB");
    return 1;
  }
  bool twoDigitMnc = isFiller(dsPlmnId[2]);
  unsigned long needed = twoDigitMnc ? 6 : 7;
  if (size < needed) return 1;  // a three-digit MNC needs 7 bytes with the terminator
  std::memset(plmnText, 0, size);
  char* out = plmnText;
  *out++ = dsPlmnId[1];
  *out++ = dsPlmnId[0];
  *out++ = dsPlmnId[3];
  if (!twoDigitMnc) *out++ = dsPlmnId[2];
  *out++ = dsPlmnId[5];
  *out++ = dsPlmnId[4];
  return 0;
}

std::uint32_t cmnDsPlmnIdCnvToBcd(unsigned char* octets, char const* dsPlmnId) {
  if (octets == nullptr || !isLocalForm(dsPlmnId)) {
    ENB_LOG_WARN(kLog, "Bad PLMID retrieved from DB");
    return 1;
  }
  auto nibble = [](char c) { return static_cast<unsigned>(c - '0') & 0xFu; };
  unsigned mcc1 = nibble(dsPlmnId[1]), mcc2 = nibble(dsPlmnId[0]), mcc3 = nibble(dsPlmnId[3]);
  unsigned mnc1, mnc2, mnc3;
  if (isFiller(dsPlmnId[2])) {
    mnc1 = nibble(dsPlmnId[5]);
    mnc2 = nibble(dsPlmnId[4]);
    mnc3 = 0xF;
  } else {
    mnc1 = nibble(dsPlmnId[2]);
    mnc2 = nibble(dsPlmnId[5]);
    mnc3 = nibble(dsPlmnId[4]);
  }
  octets[0] = static_cast<unsigned char>(mcc2 << 4 | mcc1);
  octets[1] = static_cast<unsigned char>(mnc3 << 4 | mcc3);
  octets[2] = static_cast<unsigned char>(mnc2 << 4 | mnc1);
  return 0;
}

std::uint32_t cnvDlEarfcnToRFInfo(unsigned int dlEarfcn, int& bandIndex, unsigned int& duplexMode,
                                  unsigned int& ulEarfcn) {
  for (DlBandRow const& row : kDlBands) {
    if (static_cast<long>(dlEarfcn) < row.firstDl || static_cast<long>(dlEarfcn) > row.lastDl) continue;
    if (row.bandIndex != bandIndex) {
      ENB_LOG_WARN(kLog, "Invalid band specified");
      continue;
    }
    bool tdd = row.firstUl == row.firstDl;
    duplexMode = tdd ? 0u : 1u;
    ulEarfcn = tdd ? dlEarfcn : dlEarfcn + 18000u;
    return 0;
  }
  return 1;
}

std::uint32_t cnvByteArrayToUint32(unsigned char const* bytes, unsigned char count) {
  if (count > 4) return 0;
  return static_cast<std::uint32_t>(GBL::cnvByteArrayToUint64(bytes, count));
}

void cnvUint32ToByteArray(unsigned int value, unsigned char* bytes) {
  if (bytes == nullptr) return;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}
