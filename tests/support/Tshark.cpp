/*
 * Turns raw packet bytes into rows of decoded text by way of external tools: the bytes are dumped
 * as hex text, text2pcap packs them into a capture, and tshark prints the chosen fields. Both
 * public decoders only choose the encapsulation and tshark options, then share one helper that
 * owns the temporary folder, runs the pipeline and splits the output. The hex and severity helpers
 * keep no state and can be used on their own.
 */
#include "tests/support/Tshark.h"

#include <cctype>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/Shell.h"

namespace enbtest {
namespace {

// A temporary folder, removed with what is in it.
struct TempDir {
  TempDir() {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/tshark-XXXXXX";
    const char* made = mkdtemp(templ);
    if (made != nullptr) path = made;
  }
  ~TempDir() {
    if (!path.empty()) {
      int rc = std::system(("rm -rf " + shellQuoted(path)).c_str());
      (void)rc;
    }
  }
  // A copy would delete the same folder a second time, possibly while the other object still uses
  // it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
};

// text2pcap's input: each packet as offset-numbered lines of 16 hex bytes (an empty one as
// one bare offset line).
void writeHexDump(const std::string& file, const std::vector<std::vector<std::uint8_t>>& packets) {
  // The stream is flushed and closed on return, so the dump is complete before the caller starts
  // text2pcap.
  std::ofstream txt(file);
  for (const auto& p : packets) {
    for (std::size_t off = 0; off < p.size() || off == 0; off += 16) {
      char item[32];
      std::snprintf(item, sizeof item, "%06zx", off);
      txt << item;
      for (std::size_t i = off; i < p.size() && i < off + 16; ++i) {
        std::snprintf(item, sizeof item, " %02x", p[i]);
        txt << item;
      }
      txt << "\n";
      if (p.empty()) break;
    }
  }
}

// Keeps empty columns, so positions still match the requested fields: "1\t\tx" gives "1", "" and
// "x", and an empty line gives one empty column.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> cols;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    cols.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return cols;
    start = tab + 1;
  }
}

// The packets through `text2pcapArgs` into a capture, read by tshark with `options`.
TsharkRows readBack(const std::vector<std::vector<std::uint8_t>>& packets, const std::string& text2pcapArgs,
                    const std::string& options, const std::vector<std::string>& fields) {
  TempDir dir;
  EXPECT_FALSE(dir.path.empty());
  // EXPECT_FALSE records the failure but does not return; going on would put the files directly
  // under "/".
  if (dir.path.empty()) return {};
  writeHexDump(dir.path + "/in.txt", packets);
  // A private configuration folder: no user's preferences change the decoding.
  std::string cmd = "text2pcap -q " + text2pcapArgs + " " + shellQuoted(dir.path + "/in.txt") + " " +
                    shellQuoted(dir.path + "/in.pcap") + " >/dev/null 2>&1 && XDG_CONFIG_HOME=" + shellQuoted(dir.path) +
                    " tshark -n -r " + shellQuoted(dir.path + "/in.pcap") + " " + options +
                    " -T fields -E separator=/t -E occurrence=a -E aggregator='|' -e frame.number -e _ws.malformed"
                    " -e _ws.expert.severity";
  for (const auto& f : fields) cmd += " -e " + f;
  cmd += " 2>/dev/null";
  int status = 0;
  const std::string out = runShell(cmd, &status);
  EXPECT_EQ(status, 0) << cmd;
  TsharkRows rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto cols = splitTabs(line);
    // Guarantees that column 3 + k exists for field k, even when a line came back short.
    cols.resize(3 + fields.size());
    rows.push_back(cols);
  }
  return rows;
}

}  // namespace

TsharkRows tsharkDissect(const std::string& dissector, const std::vector<std::vector<std::uint8_t>>& packets,
                         const std::vector<std::string>& fields) {
  // The link type given to text2pcap must equal the DLT in the table entry, or tshark would not
  // hand the frames to the dissector.
  return readBack(packets, "-l 147",
                  "-o 'uat:user_dlts:\"User 0 (DLT=147)\",\"" + dissector + "\",\"0\",\"\",\"0\",\"\"'", fields);
}

TsharkRows tsharkUdp(const std::vector<std::vector<std::uint8_t>>& datagrams, std::uint16_t dstPort,
                     const std::string& options, const std::vector<std::string>& fields) {
  return readBack(datagrams, "-4 127.0.0.1,127.0.0.1 -u 40000," + std::to_string(dstPort), options, fields);
}

bool tsharkHasError(const std::string& severities) {
  std::istringstream ss(severities);
  for (std::string s; std::getline(ss, s, '|');) {
    // Severities arrive as decimal text and 0x00800000 is 8388608, so "6291456|8388608" is true
    // because of its second item. Empty items are skipped, as stoll throws on them.
    if (!s.empty() && std::stoll(s) >= 0x00800000) return true;  // PI_ERROR
  }
  return false;
}

std::string runShell(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

std::vector<std::uint8_t> bytesOfHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  if (hex.size() % 2 != 0) return out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const unsigned long v = std::strtoul(pair.c_str(), &end, 16);
    // strtoul alone would accept a leading blank or sign, as in "+1"; the isxdigit test rejects
    // those, and the end check rejects pairs such as "1g".
    if (end == nullptr || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return {};
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

}  // namespace enbtest
