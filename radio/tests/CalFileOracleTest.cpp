// The calibration file against an independent encoder and decoder written in Python
// (calfile_oracle.py): its files decode to the same structures, and it reads ours.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "radio/CalFile.h"
#include "tests/support/Shell.h"
#include "tests/support/TestSupport.h"

namespace {

// The oracle as the start of a shell command line.
std::string oracle() {
  // ENB_SOURCE_DIR must be set, because a std::string cannot be built from the null that getenv
  // returns otherwise. Quoting keeps a path with spaces as one argument; callers append the
  // subcommand.
  return "python3 " + enbtest::shellQuoted(std::string(std::getenv("ENB_SOURCE_DIR")) + "/radio/tests/calfile_oracle.py");
}

// Collects the command's standard output. The exit status is dropped and a failed popen gives an
// empty string, so a caller has to check the text itself, as the test does with expected.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// counts[a] decides how many points of rows[a] are printed, so each row needs at least that many.
// Callers name Point explicitly because it cannot be deduced from a lambda; the lambdas must
// capture nothing to convert to the function pointer.
template <typename Point>
void pointLines(std::ostringstream& out, const char* kind, std::size_t band, const std::vector<std::vector<Point>>& rows,
                const std::vector<int>& counts, void (*fields)(std::ostringstream&, const Point&)) {
  for (std::size_t a = 0; a < counts.size(); ++a) {
    for (int k = 0; k < counts[a]; ++k) {
      out << kind << " " << band << " " << a << " " << k;
      fields(out, rows[a][static_cast<std::size_t>(k)]);
      out << "\n";
    }
  }
}

// The summary the oracle prints, from our structures.
std::string summary(const radio::CalSet& set) {
  // The result is compared with the oracle's text as one string, so labels, spaces and line order
  // must match it exactly. A missing model or hardware string prints like an empty one.
  std::ostringstream out;
  const auto& h = *set.header;
  out << "model=" << h.model_state.value_or("") << "\nhardware=" << h.hardware_ver.value_or("") << "\ndac=" << h.dac_value
      << "\nversion=" << h.cal_version << "\n";
  for (std::size_t b = 0; b < set.bands->size(); ++b) {
    const auto& band = (*set.bands)[b];
    out << "band " << b << " key=" << band.band << "\n";
    pointLines<radio::tx_cal_point>(out, "tx", b, band.tx_caldata, band.tx_entry, [](std::ostringstream& o, const radio::tx_cal_point& p) {
      o << " " << p.Temp << " " << p.Freq << " " << p.Power << " " << p.Reg << " " << p.Slope << " " << p.Bandwidth;
    });
    auto rx = [](std::ostringstream& o, const radio::rx_cal_point& p) {
      for (int v : {p.Temp, p.Freq, p.GainCal, p.LNA_3, p.LNA_14, p.LNA_17, p.LNA_21, p.Mix_0, p.Mix_3, p.Mix_9, p.Mix_21, p.Bandwidth})
        o << " " << v;
    };
    pointLines<radio::rx_cal_point>(out, "rx", b, band.rx_caldata, band.rx_entry, rx);
    pointLines<radio::rx_cal_point>(out, "snf", b, band.snf_caldata, band.snf_entry, rx);
  }
  // VSWR rows come from the first band only, so the set must hold at least one band. Version 1 has
  // no rows and prints nothing here.
  const auto& first = (*set.bands)[0];
  for (std::size_t a = 0; a < first.vswr_data.size(); ++a) {
    const auto& v = first.vswr_data[a];
    for (std::size_t k = 0; k < v.Frequency.size(); ++k) {
      out << "vswr " << a << " " << k << " " << v.Frequency[k];
      for (int p : v.vswr_power[k]) out << " " << p;
      out << " /";
      for (int p : v.vswr_ADC[k]) out << " " << p;
      out << "\n";
    }
  }
  return out.str();
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The three versions' samples: version 3 (band list, VSWR and sniffer points), version 2 (no
// sniffer) and version 1 (none of them): the band records hold only what the version has.
TEST(CalFileOracle, OracleFilesDecodeToTheSameStructuresAndTheOracleReadsOurs) {
  // The sample is pasted onto the oracle's command line, hence the leading space; no argument
  // selects version 3.
  for (const std::string sample : {"", " v2", " v1"}) {
    SCOPED_TRACE(sample.empty() ? " v3" : sample);
    enbtest::TempRoot root;
    std::string theirs = root.pathOf("/theirs.bin"), ours = root.pathOf("/ours.bin");
    ASSERT_EQ(std::system((oracle() + " encode " + enbtest::shellQuoted(theirs) + sample).c_str()), 0);
    std::string expected = run(oracle() + " describe" + sample);
    ASSERT_FALSE(expected.empty());

    radio::CalSet set;
    std::string why;
    ASSERT_EQ(radio::decodeCalibration(readBytes(theirs), set, &why), 1) << why;
    EXPECT_EQ(summary(set), expected);
    // The summary leaves out these two fields, so they are checked directly; -9 also shows that
    // the sign survives decoding.
    EXPECT_EQ(set.header->pwmreg_low, 7);
    EXPECT_EQ(set.header->pwmreg_high, -9);
    for (const auto& band : *set.bands) {
      EXPECT_EQ(band.vswr_data.empty(), sample == " v1");
      EXPECT_EQ(band.snf_caldata.empty(), !sample.empty());
      EXPECT_EQ(band.snf_entry.empty(), !sample.empty());
    }

    auto encoded = radio::encodeCalibration(*set.header, *set.bands);
    {
      // The inner block closes the stream, which flushes it, before the oracle opens the file from
      // another process. Without it the oracle could read a short file.
      std::ofstream out(ours, std::ios::binary);
      out.write(reinterpret_cast<const char*>(encoded.data()), static_cast<std::streamsize>(encoded.size()));
    }
    EXPECT_EQ(run(oracle() + " decode " + enbtest::shellQuoted(ours)), expected);
    EXPECT_EQ(encoded, readBytes(theirs));  // the same written order and widths
  }
}

}  // namespace
