// The radio configuration of the default cell: the RF driver's option list, then the DAC.

#include <cstdio>
#include <cstring>

#include "application/common/CommonApplicationUtils.h"
#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/stacks/cavium/cavium/phyc/RadioConfig.h"
#include "application/stacks/cavium/dsploader/RfCal.h"
#include "application/stacks/cavium/dsploader/RfDriver.h"
#include "framework/common/LoggingUtils.h"
#include "framework/common/RootPath.h"
#include "framework/system/string/SysString.h"

namespace Cavium {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;
constexpr int kReferenceDac = 2;  // the 16-bit DAC of the reference oscillator
const char* const kIqVariables[] = {"tx1_i_offset", "tx1_q_offset", "tx2_i_offset", "tx2_q_offset"};

static_assert(kRadioOptionLength == kRfArgLength, "one option entry size for the list and the driver");

class OptionList {
 public:
  OptionList() { add(""); }
  // False when the text does not fit an entry (the string service's bounded write) or the
  // list is full.
  bool add(const std::string& text) {
    if (count_ >= kMaxRadioOptions || text.size() >= kRadioOptionLength) return false;
    if (String::StringInterface::get().stringWrite(list_[count_], kRadioOptionLength, nullptr, "%s", text.c_str()) !=
        GBL::RESULT_SUCCESS) {
      return false;
    }
    ++count_;
    return true;
  }
  int count() const { return count_; }
  char (*entries())[kRadioOptionLength] { return list_; }

 private:
  char list_[kMaxRadioOptions][kRadioOptionLength] = {};
  int count_ = 0;
};

std::string megahertz(std::uint16_t hundredKhz) {
  return std::to_string(hundredKhz / 10) + "." + std::to_string(hundredKhz % 10);
}

// A number as the RF driver reads it, with nothing after it but the line end: decimal,
// optionally signed, or hexadecimal after "0x" or "0X" (the EEPROM export writes "0x%02x").
bool numberLine(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.size() > 2 && line[0] == '0' && (line[1] == 'x' || line[1] == 'X')) {
    return line.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
  }
  std::size_t start = (!line.empty() && (line[0] == '-' || line[0] == '+')) ? 1 : 0;
  return line.size() > start && line.find_first_not_of("0123456789", start) == std::string::npos;
}

// The steps of configureRadio: their lines are the operation's.
constexpr const char* kOperation = "configureRadio";

// The four IQ offsets, all numbers, or none.
bool readIqOffsets(std::string (&values)[4]) {
  auto* env = BootEnvironmentInterface::get().getBase();
  for (int i = 0; i < 4; ++i) {
    if (!env->read(kIqVariables[i], values[i])) return false;
    if (!numberLine(values[i])) {
      ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "%s is not a number, no IQ offsets", kIqVariables[i]);
      return false;
    }
  }
  return true;
}

// The option list of the radio configuration; false (logged) when a value cannot be listed.
bool buildOptions(GBL::_DsOrvantaEnb_RadioConfig_RadioConfig const& radio, OptionList& options) {
  const std::uint64_t wide = radio.duplexMode != 0 ? radio.downlinkEarfcn : std::uint64_t{radio.downlinkEarfcn} + 18000u;
  // Above 16 bits the channel is in no band of the table (not the channel of its low bits).
  const std::uint32_t ul = wide <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(wide) : 0xFFFFFFFFu;
  ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "Configuring radio with UL = %u", ul);
  const std::string path(radio.registersInitFilePath, strnlen(radio.registersInitFilePath, sizeof radio.registersInitFilePath));
  if (path.size() >= kRadioOptionLength) {
    ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Could not write file name");
    return false;
  }
  GBL::FrequencyInfo f{};
  if (ul > 0xFFFFu || GBL::cnvUlEarfcnToFrequency(static_cast<std::uint16_t>(ul), f) != 0) {
    ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "Failed to convert EARFCNUL %u to FrequencyInfo", ul);
    return false;
  }
  if (f.dlFrequency == 0) ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Invalid DL frequency %u for EARFCNUL %u", unsigned{f.dlFrequency}, ul);
  if (f.ulFrequency == 0) ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Invalid UL frequency %u for EARFCNUL %u", unsigned{f.ulFrequency}, ul);
  if (f.dlFrequency == 0 || f.ulFrequency == 0) return false;
  const std::string words[] = {"if", path, "d", megahertz(f.dlFrequency), "u", megahertz(f.ulFrequency),
                               "a", "1", std::to_string(radio.atten1), "a", "2", std::to_string(radio.atten2),
                               "g", "1", std::to_string(radio.gain1), "g", "2", std::to_string(radio.gain2)};
  for (const std::string& w : words) options.add(w);
  if (radio.pwmRegHigh != -1 && radio.pwmRegLow != -1) {
    for (const std::string& w : {std::string("pwmhightime"), std::to_string(radio.pwmRegHigh), std::string("pwmlowtime"),
                                 std::to_string(radio.pwmRegLow), std::string("pwmenable")}) {
      options.add(w);
    }
  }
  std::string iq[4];
  if (readIqOffsets(iq)) {
    options.add("iqoffset");
    for (const std::string& v : iq) options.add(v);
  }
  options.add("q");
  return true;
}

GBL::CmnResult configure() {
  GBL::_DsOrvantaEnb_RadioConfig_RadioConfig radio{};
  unsigned int cellId = 0;
  if (GBL::cmnGetDefaultCellId(cellId) != 0) {
    ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Failed to get default cellId");
    ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Failed to retrieve RadioConfig from datastore");
    return GBL::RESULT_FAILURE;
  }
  if (DatastoreGen::DDOrvantaEnbCellConfigInterface::get().getBase()->getRadioConfig(radio, cellId, nullptr) != 0) {
    ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Failed to retrieve RadioConfig from datastore");
    return GBL::RESULT_FAILURE;
  }
  OptionList options;
  if (!buildOptions(radio, options)) return GBL::RESULT_FAILURE;
  for (int i = 0; i < options.count(); ++i) ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "rfInput[%u] = <%s>", i, options.entries()[i]);
  auto* driver = RadioDriverInterface::get().getBase();
  if (driver->rficDrvIo(options.count(), options.entries()) != 0) {
    ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Call to ::rfic_drv_io() failed");
    return GBL::RESULT_FAILURE;
  }
  if (radio.dacOffset == -1) return GBL::RESULT_SUCCESS;
  if (driver->doDacControl(kReferenceDac, radio.dacOffset) != 0) {
    ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Call to ::do_dac_control() failed");
    return GBL::RESULT_FAILURE;
  }
  ENB_LOG_AS(kOperation, kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE, "DAC offset successfully configured (%u)", static_cast<unsigned>(radio.dacOffset));
  return GBL::RESULT_SUCCESS;
}

}  // namespace

int RadioDriverProd::rficDrvIo(int count, char list[][kRadioOptionLength]) { return rfic_drv_io(count, list); }
int RadioDriverProd::doDacControl(int type, int value) { return do_dac_control(type, value); }

bool BootEnvironmentProd::read(const char* name, std::string& line) {
  // The variable names are this module's constants: nothing from outside reaches the command.
  // The program's path is quoted: a root folder (ENB_ROOT) may hold blanks.
  const std::string command = "'" + GBL::rootPath("/usr/sbin/fprintenv") + "' " + name + " -r 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[kRadioOptionLength] = {};
  const bool got = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  pclose(pipe);
  if (got) line = buffer;
  return got;
}

GBL::CmnResult configureRadio() {
  ENB_LOG_ENTER(kLog, "void");
  const GBL::CmnResult result = configure();
  ENB_LOG_EXIT(kLog, "rc = %u", static_cast<unsigned>(result));
  return result;
}

}  // namespace Cavium
