// asn1tool: decode/print/re-encode and encode from JSON, with clear exit codes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/Shell.h"

namespace {

// Status is the tool's exit code, or -1 when popen failed or the shell did not exit normally. Out
// holds standard output and standard error mixed, so tests can search results and error texts
// alike.
struct ToolRun {
  int status;
  std::string out;
};

// Only the tool's path is quoted; `args` reaches the shell as written, so a JSON argument brings
// its own single quotes. The output is read to its end before pclose, so the tool cannot stall on
// a full pipe.
ToolRun tool(const std::string& args) {
  std::string cmd = enbtest::shellQuoted(ASN1TOOL_PATH) + " " + args + " 2>&1";
  ToolRun r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(Asn1Tool, DecodesPrintsAndReencodes) {
  // The first bits of 0x60 are 011 0 00: bandwidth index 3 (n50), PHICH duration 0 and PHICH
  // resource 0 (oneSixth).
  ToolRun r = tool("decode BCCH-BCH-Message 600000");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("message.dl-Bandwidth: n50\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("message.phich-Config.phich-Resource: oneSixth\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("hex: 600000\n"), std::string::npos) << r.out;

  // The type name is also accepted with underscores. The last hex digit, 6, is 011 and a spare
  // bit: cause index 3, mo-Signalling.
  r = tool("decode UL_CCCH_Message 555555555556 --json");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\"establishmentCause\": \"mo-Signalling\""), std::string::npos) << r.out;
}

TEST(Asn1Tool, EncodesFromJsonTextAndFiles) {
  // One bit for the c1 choice (0), then four presence bits 0100 for the optional fields; the
  // single-valued enumeration takes no bits. Padded, 0010 0000 is 20.
  ToolRun r = tool("encode PCCH-Message '{\"message\":{\"c1\":{\"paging\":{\"systemInfoModification\":\"true\"}}}}'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "20\n");
  const char* root = std::getenv("ENB_SOURCE_DIR");
  r = tool("encode BCCH-BCH-Message " +
           enbtest::shellQuoted("@" + std::string(root ? root : ".") + "/platform/asn1/tests/values/mib.json"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "be9400\n");
}

TEST(Asn1Tool, WorksOnAnyTypeOfTheDefinitions) {
  ToolRun r = tool("encode rrc:PhysCellId 301");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "9680\n");  // 9 bits 100101101, padded
  // In 0220 the first four bits pick radioNetwork, the next is the extension bit, and 010001 is
  // index 17, time-critical-handover.
  r = tool("decode s1ap:Cause 0220 --json");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\"radioNetwork\": \"time-critical-handover\""), std::string::npos) << r.out;
  EXPECT_EQ(tool("decode rrc:NoSuchType 00").status, 2);
}

TEST(Asn1Tool, MakesSampleValues) {
  ToolRun r = tool("minimal UL-CCCH-Message");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\"rrcConnectionReestablishmentRequest\""), std::string::npos) << r.out;
  // The message is 48 bits long, six bytes; the search pins the first five.
  EXPECT_NE(r.out.find("hex: 0000000000"), std::string::npos) << r.out;
  r = tool("random PCCH-Message 5 7");
  EXPECT_EQ(r.status, 0) << r.out;
  // Counting newlines works because each value is printed on a line of its own.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5);
  EXPECT_EQ(tool("random PCCH-Message 5 7").out, r.out);  // repeatable
  EXPECT_EQ(tool("random PCCH-Message many").status, 2);
}

// Status 2 means the request itself is unusable (unknown type, bad hex digit, no arguments);
// status 1 means the codec refused the value. Here 60 is 8 bits where the MIB needs 24.
TEST(Asn1Tool, ReportsErrorsWithExitCodes) {
  EXPECT_EQ(tool("decode NO-SUCH-PDU 00").status, 2);
  EXPECT_EQ(tool("decode BCCH-BCH-Message 6z").status, 2);
  EXPECT_EQ(tool("").status, 2);
  ToolRun r = tool("decode BCCH-BCH-Message 60");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("decode failed"), std::string::npos) << r.out;
  r = tool("encode PCCH-Message '{\"message\":{\"c1\":{\"paging\":{\"pagingRecordList\":[]}}}}'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("size 0 items outside 1..16"), std::string::npos) << r.out;
}

// An @file may name anything: only a small regular file is read; a FIFO does not block and
// /dev/zero does not grow the tool.
TEST(Asn1Tool, ReadsOnlySmallRegularFilesAfterAt) {
  // mkdtemp writes the final name into this buffer, so it has to be a writable array.
  char tmpl[] = "/tmp/asn1tool-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  FILE* big = std::fopen((dir + "/big").c_str(), "w");
  ASSERT_NE(big, nullptr);
  // ftruncate sets the length without writing data: 5,242,880 bytes, above the limit of 4,194,304.
  ASSERT_EQ(ftruncate(fileno(big), 5 * 1024 * 1024), 0);
  std::fclose(big);
  // Each case pairs a command with the text its output must contain. The paths go to the shell
  // unquoted, which works because the temporary name has no special characters.
  const struct {
    std::string args;
    std::string line;
  } cases[] = {
      {"encode BCCH-BCH-Message @" + dir + "/fifo", "cannot read " + dir + "/fifo: not a regular file"},
      {"decode BCCH-BCH-Message @/dev/zero", "cannot read /dev/zero: not a regular file"},
      {"decode BCCH-BCH-Message @" + dir, "cannot read " + dir + ": not a regular file"},
      {"encode BCCH-BCH-Message @" + dir + "/big", "cannot read " + dir + "/big: larger than 4194304 bytes"},
      {"encode BCCH-BCH-Message @" + dir + "/missing", "cannot read " + dir + "/missing: No such file or directory"},
  };
  for (const auto& c : cases) {
    ToolRun r = tool(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
