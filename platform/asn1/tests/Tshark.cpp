/*
 * Has the external tools text2pcap and tshark dissect packets and returns what they print as rows
 * of text. The bytes go as a hex dump into a temporary folder, the dump becomes a capture of link
 * type 147, and tshark binds that type to the wanted dissector. The folder lives until the rows
 * have been built.
 */
#include "platform/asn1/tests/Tshark.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace asn1test {

namespace {

// A temporary folder removed at the end.
struct TempDir {
  TempDir() {
    char templ[] = "/tmp/asn1-tshark-XXXXXX";
    // mkdtemp writes the final name into `templ`, so that has to be a writable array; on failure
    // `path` stays empty and the destructor removes nothing.
    const char* made = mkdtemp(templ);
    if (made) path = made;
  }
  ~TempDir() {
    if (!path.empty()) { int rc = std::system(("rm -rf '" + path + "'").c_str()); (void)rc; }
  }
  std::string path;
};

}  // namespace

std::string runCommand(const std::string& cmd, int* status) {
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

// Dissects each packet with `dissector` and returns one row per packet: the values of
// frame.number, _ws.malformed, _ws.expert.severity, then the requested fields.
std::vector<std::vector<std::string>> dissect(const std::string& dissector,
                                              const std::vector<std::vector<std::uint8_t>>& packets,
                                              const std::vector<std::string>& fields) {
  TempDir dir;
  EXPECT_FALSE(dir.path.empty());
  std::ofstream txt(dir.path + "/in.txt");
  for (const auto& p : packets) {
    // A 20-byte packet gives two lines, at offsets 000000 and 000010. The return to offset 0 is
    // what starts a new packet for text2pcap, so an empty packet writes no line and gets no row.
    for (std::size_t off = 0; off < p.size(); off += 16) {
      char line[32];
      std::snprintf(line, sizeof line, "%06zx", off);
      txt << line;
      for (std::size_t i = off; i < std::min(p.size(), off + 16); ++i) {
        std::snprintf(line, sizeof line, " %02x", p[i]);
        txt << line;
      }
      txt << "\n";
    }
  }
  // Flushes the dump to disk before the shell command reads it.
  txt.close();
  std::string cmd = "text2pcap -q -l 147 " + dir.path + "/in.txt " + dir.path + "/in.pcap >/dev/null 2>&1 && " +
                    "tshark -r " + dir.path + "/in.pcap -o 'uat:user_dlts:\"User 0 (DLT=147)\",\"" + dissector +
                    "\",\"0\",\"\",\"0\",\"\"' -T fields -E separator=/t -E occurrence=a -E aggregator='|' " +
                    "-e frame.number -e _ws.malformed -e _ws.expert.severity";
  for (const auto& f : fields) cmd += " -e " + f;
  cmd += " 2>/dev/null";
  int status = 0;
  std::string out = runCommand(cmd, &status);
  EXPECT_EQ(status, 0) << cmd;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cols;
    std::size_t start = 0;
    for (;;) {
      std::size_t tab = line.find('\t', start);
      cols.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // Gives each row the full width, so callers can index any requested field.
    cols.resize(3 + fields.size());
    rows.push_back(cols);
  }
  return rows;
}

bool hasErrorSeverity(const std::string& severities) {
  std::istringstream ss(severities);
  std::string s;
  while (std::getline(ss, s, '|')) {
    // The severities are compared as decimal numbers: 8388608 is the lowest that counts, so
    // "4194304|8388608" holds an error.
    if (!s.empty() && std::stoll(s) >= 0x00800000) return true;  // PI_ERROR
  }
  return false;
}

}  // namespace asn1test
