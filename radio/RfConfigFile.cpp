#include "radio/RfConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "radio/RfFrequency.h"

namespace radio {
namespace {

constexpr int kLineMax = 4095;

enum class ValueKind { kNumber, kText };

// The keys in table order, with the field each fills.
struct KeySpec {
  const char* key;
  ValueKind kind;
  int tvx_config::*number;
};
const KeySpec kKeys[] = {
    {"band", ValueKind::kNumber, &tvx_config::band},
    {"bandwidth", ValueKind::kNumber, &tvx_config::bandwidth},
    {"duplexmode", ValueKind::kText, nullptr},
    {"dlearfcn", ValueKind::kNumber, &tvx_config::dlearfcn},
    {"ulearfcn", ValueKind::kNumber, &tvx_config::ulearfcn},
    {"txoffsetshift", ValueKind::kNumber, &tvx_config::txoffset_shift},
    {"rxoffsetshift", ValueKind::kNumber, &tvx_config::rxoffset_shift},
    {"syncby", ValueKind::kText, nullptr},
    {"epaidx", ValueKind::kNumber, &tvx_config::epa_idx},
    {"rspower", ValueKind::kNumber, &tvx_config::rspower},
    {"rxgain", ValueKind::kNumber, &tvx_config::rxgain},
};
constexpr int kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);

int gKeyMarks[kKeyCount] = {};
int gMissingFile = 0;

constexpr char kMissingKeys[] =
    "[ERROR] TVX_CONFIG_FILE loss params\nExample:\nband=40\nbandwidth=10\nduplexmode=TDD\ndlearfcn=39150\n"
    "ulearfcn=39150\nsyncby=gps\nepaidx=2\nrspower=-7\nrxgain=35\ntxoffsetshift=0\nrxoffsetshift=0\n";

void storeValue(int key, const std::string& value, tvx_config& out) {
  const KeySpec& spec = kKeys[key];
  if (spec.kind == ValueKind::kNumber) {
    out.*spec.number = readDecimal(value.c_str());
  } else if (std::strcmp(spec.key, "duplexmode") == 0) {
    out.duplex_mode = value == "TDD" ? 1 : 0;
  } else {
    out.syncby = value == "internal" ? "internal" : "gps";
  }
}

// The checks in their order: message and the test.
struct Check {
  const char* message;
  bool (*passes)(const tvx_config&, const rf_params&);
};
bool inRange(int v, unsigned lo, unsigned hi) {
  auto u = static_cast<unsigned>(v);
  return u >= lo && u <= hi;
}
const Check kChecks[] = {
    {"band information illegal\n", [](const tvx_config& c, const rf_params&) { return inRange(c.band, 0, 48); }},
    {"bandwidth information illegal\n",
     [](const tvx_config& c, const rf_params&) {
       return c.bandwidth == 5 || c.bandwidth == 10 || c.bandwidth == 15 || c.bandwidth == 20;
     }},
    {"Range of epaidx is [0,7]\n", [](const tvx_config& c, const rf_params&) { return inRange(c.epa_idx, 0, 7); }},
    {"dlearfcn information illegal\n",
     [](const tvx_config& c, const rf_params& p) {
       return Check_Frequency_Correction(0, p.dl_freq, kDirTransmit, c.band, c.bandwidth, 0) == 1;
     }},
    {"ulearfcn information illegal\n",
     [](const tvx_config& c, const rf_params& p) {
       return Check_Frequency_Correction(0, p.ul_freq, kDirReceive, c.band, c.bandwidth, 0) == 1;
     }},
    {"Range of Rx Gain is [0,71] \n", [](const tvx_config& c, const rf_params&) { return inRange(c.rxgain, 0, 71); }},
};

}  // namespace

int readDecimal(const char* text) {
  long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

void clearKeyMarks() {
  for (int& m : gKeyMarks) m = 0;
  gMissingFile = 0;
}

int keyMark(int index) { return index >= 0 && index < kKeyCount ? gKeyMarks[index] : 0; }

void Get_initial_params(const std::string& path, tvx_config& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  FILE* file = fd >= 0 ? fdopen(fd, "r") : nullptr;
  if (file == nullptr) {
    if (fd >= 0) ::close(fd);
    gMissingFile = 1;
    return;
  }
  std::vector<char> line(kLineMax + 1);
  while (std::fgets(line.data(), static_cast<int>(line.size()), file) != nullptr) {
    std::string text(line.data());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string key = text.substr(0, eq);
    for (int k = 0; k < kKeyCount; ++k) {
      if (key == kKeys[k].key) {
        storeValue(k, text.substr(eq + 1), out);
        ++gKeyMarks[k];
      }
    }
  }
  std::fclose(file);
}

int TVX_RF_Config_Vaild_Check(const std::string& path, rf_params& params, ServiceState& state, std::string& reply) {
  clearKeyMarks();
  tvx_config config;
  Get_initial_params(path, config);
  if (gMissingFile != 0) {
    reply = "[ERROR] TVX_CONFIG_FILE doesn't exsit\n";
    return 0;
  }
  for (int mark : gKeyMarks) {
    if (mark == 0) {
      reply = kMissingKeys;
      return 0;
    }
  }
  params.band = config.band;
  params.bandwidth = config.bandwidth;
  state.sync_source = config.syncby == "internal" ? 0 : 1;
  state.tdd_mode = config.duplex_mode;
  state.tx_offset_shift = config.txoffset_shift;
  state.rx_offset_shift = config.rxoffset_shift;
  params.epaidx = config.epa_idx;
  params.rspower = static_cast<float>(config.rspower);
  params.dlearfcn = config.dlearfcn;
  params.ulearfcn = config.ulearfcn;
  params.dl_freq = EARFCN_to_Freq(config.band, config.dlearfcn, kDirDownlink);
  params.ul_freq = EARFCN_to_Freq(config.band, config.ulearfcn, 1);
  params.rxgain = config.rxgain;
  reply = " ";
  int result = 1;
  for (const Check& check : kChecks) {
    if (!check.passes(config, params)) {
      reply += check.message;
      result = 0;
    }
  }
  return result;
}

void Recovery_TVX_RF_Config(const std::string& path, const rf_params& p, const ServiceState& s, int dacValue) {
  char text[1024];
  std::snprintf(text, sizeof(text),
                "band=%d\nbandwidth=%d\nduplexmode=%s\ndlearfcn=%d\nulearfcn=%d\nepaidx=%d\nrspower=%d\nrxgain=%d\n"
                "syncby=%s\ntxoffsetshift=%d\nrxoffsetshift=%d\ndacoffset=%d\n",
                p.band, p.bandwidth, s.tdd_mode == 1 ? "TDD" : "FDD", p.dlearfcn, p.ulearfcn, p.epaidx,
                static_cast<int>(p.rspower), p.rxgain, s.sync_source != 0 ? "gps" : "internal", s.tx_offset_shift,
                s.rx_offset_shift, dacValue);
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return;
  std::size_t length = std::strlen(text);
  bool ok = ::write(fd, text, length) == static_cast<ssize_t>(length);
  ok = fchmod(fd, 0644) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(name.data(), path.c_str()) != 0) ::unlink(name.data());
}

}  // namespace radio
