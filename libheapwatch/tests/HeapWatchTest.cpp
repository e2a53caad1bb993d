// The heap tracking library through its exported functions, its link-time wrappers and its
// preload object, with the report file read back; valgrind as an independent leak checker.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libheapwatch/HeapWatch.h"
#include "platform/octeon/Cvmx.h"
#include "platform/octeon/testing/ScopedArena.h"
#include "tests/support/Shell.h"
#include "tests/support/TestSupport.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Row {
  std::string file;
  int line;
  std::string address;
  unsigned size;
};

struct Report {
  std::map<std::string, unsigned long long> summary;  // "Alloc Count" -> value
  std::vector<Row> rows;
  std::vector<std::string> lines;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Report parseReport(const std::string& text) {
  Report r;
  std::istringstream in(text);
  std::string line;
  bool inTable = false;
  int dashLines = 0;
  while (std::getline(in, line)) {
    r.lines.push_back(line);
    if (!line.empty() && line.find_first_not_of('-') == std::string::npos) {
      ++dashLines;
      inTable = dashLines == 4;  // after the table head
      continue;
    }
    auto colon = line.find("\t: ");
    if (colon == std::string::npos) colon = line.find(": ");
    if (dashLines == 2 && colon != std::string::npos) {
      std::string key = line.substr(0, line.find('\t'));
      r.summary[key] = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    } else if (inTable) {
      // The file name may hold blanks: the four last columns are line, address, size, age.
      std::istringstream cols(line);
      std::vector<std::string> t;
      for (std::string w; cols >> w;) t.push_back(w);
      if (t.size() < 5) {
        ADD_FAILURE() << "short row: " << line;
        continue;
      }
      std::size_t n = t.size();
      Row row{};
      for (std::size_t i = 0; i + 4 < n; ++i) row.file += (i ? " " : "") + t[i];
      row.line = std::stoi(t[n - 4]);
      row.address = t[n - 3];
      row.size = static_cast<unsigned>(std::stoul(t[n - 2]));
      EXPECT_GE(std::stoll(t[n - 1]), 0) << line;
      r.rows.push_back(row);
    }
  }
  return r;
}

// Writes the report in the working directory (a temporary one) and reads it back.
Report report() {
  EXPECT_EQ(report_mem_track_info(), 0);
  return parseReport(slurp("mem_track_info.txt"));
}

std::string hex(const void* p) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

class HeapWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    ASSERT_EQ(chdir(root_.path().c_str()), 0);
    clear();
  }
  void TearDown() override { ASSERT_EQ(chdir("/"), 0); }

  // Runs a shell command line in the temporary directory; its exit status.
  int run(const std::string& command) {
    std::string line = "cd " + enbtest::shellQuoted(root_.path()) + " && " + command;
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  std::string file(const std::string& name) { return slurp(root_.path() + "/" + name); }
  // What a command line prints on standard output, run in the temporary directory.
  std::function<std::string(const std::string&)> shellOutput() {
    return [this](const std::string& command) {
      run(command + " > shell.txt 2>&1");
      return file("shell.txt");
    };
  }

  enbtest::TempRoot root_;
  octeon::testing::ScopedArena arena_{64ull << 20};  // what the report's free memory lines read
};

TEST_F(HeapWatch, ReportListsTheLiveBlocksInAllocationOrder) {
  void* first = xmalloc(10, "alpha.c", 11);
  void* second = xmalloc(20, "beta.c", 22);
  void* third = xmalloc(30, "gamma.c", 33);
  xfree(second);
  Report r = report();
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0].file, "alpha.c");
  EXPECT_EQ(r.rows[0].line, 11);
  EXPECT_EQ(r.rows[0].size, 10u);
  EXPECT_EQ(r.rows[0].address, hex(first));
  EXPECT_EQ(r.rows[1].file, "gamma.c");
  EXPECT_EQ(r.rows[1].line, 33);
  EXPECT_EQ(r.rows[1].size, 30u);
  EXPECT_EQ(r.rows[1].address, hex(third));
  ASSERT_GE(r.lines.size(), 15u);
  EXPECT_EQ(r.lines[0], std::string(76, '-'));
  EXPECT_EQ(r.lines[1], "\t                             Memory Leak Summary                          ");
  EXPECT_EQ(r.lines[10], "File                             Line   Address      Size(bytes)  Alloc cycle     ");
  EXPECT_EQ(r.lines[14], std::string(75, '-'));
  xfree(first);
  xfree(third);
}

// Each case runs against the counters as they stand and names what must change.
struct CounterCase {
  const char* name;
  void (*act)();
  long long alloc, allocFail, freeCount, freeFail, allocMem, freeMem, records;
};

const CounterCase kCounterCases[] = {
    {"xmalloc then xfree", [] { xfree(xmalloc(64, "a.c", 1)); }, 1, 0, 1, 0, 64, 64, 0},
    {"xfree of null counts one failure", [] { xfree(nullptr); }, 0, 0, 0, 1, 0, 0, 0},
    {"xcalloc 4 x 8 records 32 bytes, alloc count unchanged", [] { (void)xcalloc(4, 8, "c.c", 3); }, 0, 0, 0, 0, 32,
     0, 1},
    {"xcalloc whose product overflows 32 bits is refused",
     [] { EXPECT_EQ(xcalloc(65536, 65536, "c.c", 4), nullptr); }, 0, 0, 0, 0, 0, 0, 0},
    {"add_node then remove_node", [] { int x; add_node(&x, 5, "n.c", 5); remove_node(&x); }, 0, 0, 0, 0, 5, 5, 0},
    {"remove_node of an unknown address", [] { int x; remove_node(&x); }, 0, 0, 0, 0, 0, 0, 0},
};

TEST_F(HeapWatch, CountersFollowEveryOperation) {
  for (const auto& c : kCounterCases) {
    clear();
    Report before = report();
    c.act();
    Report after = report();
    auto delta = [&](const char* key) {
      return static_cast<long long>(after.summary[key]) - static_cast<long long>(before.summary[key]);
    };
    EXPECT_EQ(delta("Alloc Count"), c.alloc) << c.name;
    EXPECT_EQ(delta("Alloc Fail Count"), c.allocFail) << c.name;
    EXPECT_EQ(delta("Free Count"), c.freeCount) << c.name;
    EXPECT_EQ(delta("Free Fail Count"), c.freeFail) << c.name;
    EXPECT_EQ(delta("Alloc Mem Total"), c.allocMem) << c.name;
    EXPECT_EQ(delta("Free Mem Total"), c.freeMem) << c.name;
    EXPECT_EQ(static_cast<long long>(after.rows.size()) - static_cast<long long>(before.rows.size()), c.records)
        << c.name;
  }
}

TEST_F(HeapWatch, XfreeReleasesABlockItNeverRecorded) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's malloc is not the C library's that xfree releases into";
  Report before = report();
  xfree(std::malloc(48));
  Report after = report();
  EXPECT_EQ(after.summary["Free Count"], before.summary["Free Count"] + 1);
  EXPECT_EQ(after.summary["Free Mem Total"], before.summary["Free Mem Total"]);
}

// A call site in a deep source tree: the column keeps the end of the path, where the
// file's own name is, and marks the cut.
TEST_F(HeapWatch, AFileNameThatDoesNotFitKeepsItsEndBehindAMarkAndIsWrittenLiterally) {
  const std::string fits = std::string(40, 'd') + "/Leaker.cpp";  // 51 characters
  const std::string deep = "/" + std::string(100, 'd') + "/libheapwatch/tests/Leaker.cpp";
  const struct {
    std::string given, reported;
  } cases[] = {{fits, fits},
               {"x" + fits, "..." + fits.substr(fits.size() - 48)},
               {deep, "..." + deep.substr(deep.size() - 48)},
               {"50%s%n%x.c", "50%s%n%x.c"},
               {"%%%.c", "%%%.c"}};
  for (const auto& c : cases) {
    clear();
    void* p = xmalloc(8, c.given.c_str(), 7);
    Report r = report();
    ASSERT_EQ(r.rows.size(), 1u) << c.given;
    EXPECT_EQ(r.rows[0].file, c.reported);
    xfree(p);
  }
}

TEST_F(HeapWatch, RemoveNodeForgetsTheFirstRecordOfAnAddress) {
  int x = 0;
  add_node(&x, 1, "first.c", 1);
  add_node(&x, 2, "second.c", 2);
  remove_node(&x);
  Report r = report();
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0].file, "second.c");
  clear();
}

TEST_F(HeapWatch, ManyThreadsKeepTheListAndCountersExact) {
  Report before = report();
  constexpr int kThreads = 8, kPairs = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kPairs; ++i) xfree(xmalloc(16, "t.c", i));
    });
  }
  for (auto& t : threads) t.join();
  Report after = report();
  EXPECT_EQ(after.summary["Alloc Count"] - before.summary["Alloc Count"], kThreads * kPairs);
  EXPECT_EQ(after.summary["Free Count"] - before.summary["Free Count"], kThreads * kPairs);
  EXPECT_EQ(after.rows.size(), 0u);
}

TEST_F(HeapWatch, FreeBootMemoryComesFromTheHost) {
  // This test program links the platform's cvmx_bootmem_available_mem and exports it.
  ASSERT_TRUE(arena_.ok());
  report();
  std::string free = std::to_string(cvmx_bootmem_available_mem(8));
  std::string text = file("mem_track_info.txt");
  EXPECT_NE(text.find("\nREM MEM (8): " + free + "\n\nREM MEM (1): " + free + "\n"), std::string::npos) << text;
}

TEST_F(HeapWatch, ReportRefusesASymbolicLink) {
  ASSERT_TRUE(root_.writeFile("/target.txt", "keep"));
  ASSERT_EQ(symlink((root_.path() + "/target.txt").c_str(), "mem_track_info.txt"), 0);
  EXPECT_EQ(report_mem_track_info(), -1);
  EXPECT_EQ(file("target.txt"), "keep");
}

// The program's leaks, as it announced them, against the report's rows.
void expectRowsMatchAnnouncedLeaks(const Report& r, const std::string& announced) {
  std::istringstream in(announced);
  std::string word;
  std::vector<std::pair<int, unsigned>> expected;
  int line;
  unsigned size;
  while (in >> word >> line >> size) expected.emplace_back(line, size);
  ASSERT_EQ(r.rows.size(), expected.size()) << announced;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.rows[i].file.substr(r.rows[i].file.rfind('/') + 1), "Leaker.cpp");
    EXPECT_EQ(r.rows[i].line, expected[i].first);
    EXPECT_EQ(r.rows[i].size, expected[i].second);
  }
}

TEST_F(HeapWatch, LeakingProgramGetsExactlyItsLeaksReported) {
  ASSERT_EQ(run(enbtest::shellQuoted(LEAKER) + " > out.txt 2> leaks.txt"), 0);
  Report r = parseReport(file("mem_track_info.txt"));
  expectRowsMatchAnnouncedLeaks(r, file("leaks.txt"));
  EXPECT_EQ(r.summary["Alloc Count"], 3u);
  EXPECT_EQ(r.summary["Free Count"], 1u);
  EXPECT_EQ(r.summary["Alloc Mem Total"], 632u);
  EXPECT_EQ(r.summary["Free Mem Total"], 200u);
  std::string text = file("mem_track_info.txt");
  EXPECT_NE(text.find("\nREM MEM (8): not available: the host provides no cvmx_bootmem_available_mem\n"),
            std::string::npos);
  std::string out = file("out.txt");
  EXPECT_EQ(out.rfind("mem_track_init\n", 0), 0u) << out;
  EXPECT_NE(out.find("Alloc Count\t\t: 3 \n"), std::string::npos) << out;
}

TEST_F(HeapWatch, ValgrindAgreesOnTheLeakedBlocks) {
  if (kSanitized) GTEST_SKIP() << "valgrind does not run sanitizer builds";
  if (run("command -v valgrind > /dev/null") != 0) GTEST_SKIP() << "valgrind is not installed";
  ASSERT_EQ(run("valgrind --leak-check=full --log-file=vg.txt " + enbtest::shellQuoted(LEAKER) + " > /dev/null 2> leaks.txt"),
            0);
  Report r = parseReport(file("mem_track_info.txt"));
  unsigned long long bytes = 0;
  for (const auto& row : r.rows) bytes += row.size;
  std::string vg = file("vg.txt");
  std::string want = "definitely lost: " + std::to_string(bytes) + " bytes in " + std::to_string(r.rows.size()) +
                     " blocks";
  EXPECT_NE(vg.find(want), std::string::npos) << want << "\n" << vg;
}

// The 1111- and 3333-byte blocks leak; 2222 and the realloc'd 4444 are released. Each leak is
// named "<module>+0x<offset>": the module is `program` (its end, when the column cut it), and
// addr2line turns the offset into the line the program announced for it.
void expectPlainLeaks(const Report& r, const std::string& program, const std::string& announced,
                      const std::function<std::string(const std::string&)>& shell) {
  std::map<unsigned, int> lineOfLeak;
  std::istringstream in(announced);
  std::string word;
  int line;
  unsigned size;
  while (in >> word >> line >> size) lineOfLeak[size] = line;
  ASSERT_EQ(lineOfLeak.size(), 2u) << announced;
  std::map<unsigned, int> bySize;
  for (const auto& row : r.rows) {
    ++bySize[row.size];
    if (lineOfLeak.count(row.size) == 0) continue;
    SCOPED_TRACE(row.file);
    std::size_t plus = row.file.rfind("+0x");
    ASSERT_NE(plus, std::string::npos);
    std::string module = row.file.substr(0, plus);
    if (module.rfind("...", 0) == 0) module = module.substr(3);
    ASSERT_FALSE(module.empty());
    EXPECT_EQ(program.substr(program.size() - std::min(program.size(), module.size())), module);
    std::string where = shell("addr2line -e " + enbtest::shellQuoted(program) + " " + row.file.substr(plus + 1));
    EXPECT_NE(where.find("PlainLeaker.cpp:" + std::to_string(lineOfLeak[row.size])), std::string::npos) << where;
  }
  EXPECT_EQ(bySize[1111], 1);
  EXPECT_EQ(bySize[3333], 1);
  EXPECT_EQ(bySize[2222], 0);
  EXPECT_EQ(bySize[4444], 0);
}

// The settings that preload `library` into the program a command line starts. LD_PRELOAD
// splits its list at blanks, so it names the library alone, found in its folder through
// LD_LIBRARY_PATH (which splits at colons only): a build folder with a blank works too.
std::string preloaded(const std::string& library) {
  const std::size_t slash = library.rfind('/');
  return "LD_LIBRARY_PATH=" + enbtest::shellQuoted(library.substr(0, slash)) +
         " LD_PRELOAD=" + enbtest::shellQuoted(library.substr(slash + 1));
}

TEST_F(HeapWatch, PreloadObjectFindsTheLeaksOfAnUnmodifiedProgram) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime must come first; it cannot be preloaded after";
  ASSERT_EQ(run(preloaded(PRELOAD) + " " + enbtest::shellQuoted(PLAIN) + " > out.txt 2> leaks.txt"), 0);
  expectPlainLeaks(parseReport(file("mem_track_info.txt")), PLAIN, file("leaks.txt"), shellOutput());
}

// The README's command line, from a folder whose path holds a blank: the object named alone
// in LD_PRELOAD and found through LD_LIBRARY_PATH is preloaded. The obvious line, the whole
// path in LD_PRELOAD, is split at the blank and preloads nothing (the loader says so).
TEST_F(HeapWatch, TheReadmesPreloadLineWorksFromAFolderWithABlank) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime must come first; it cannot be preloaded after";
  const std::string folder = root_.path() + "/with blank";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string copy = folder + "/libheapwatch_preload.so";
  ASSERT_EQ(run("cp " + enbtest::shellQuoted(PRELOAD) + " " + enbtest::shellQuoted(copy)), 0);
  ASSERT_EQ(run("env LD_PRELOAD=" + enbtest::shellQuoted(copy) + " " + enbtest::shellQuoted(PLAIN) +
                " > out.txt 2> err.txt"),
            0);
  EXPECT_NE(file("err.txt").find("cannot be preloaded"), std::string::npos) << file("err.txt");
  EXPECT_EQ(file("mem_track_info.txt"), "") << "the whole path in LD_PRELOAD preloaded something";
  ASSERT_EQ(run("env LD_LIBRARY_PATH=" + enbtest::shellQuoted(folder) + " LD_PRELOAD=libheapwatch_preload.so " +
                enbtest::shellQuoted(PLAIN) + " > out.txt 2> leaks.txt"),
            0);
  EXPECT_EQ(file("out.txt"), "plain leaker done\n");
  expectPlainLeaks(parseReport(file("mem_track_info.txt")), PLAIN, file("leaks.txt"), shellOutput());
}

// The preload object watches a program that knows nothing of it: the program's standard
// output stays its own (a script's $(...) captures only what the program prints). The
// summary goes to standard error, or to the file HEAPWATCH_SUMMARY names; a file that
// cannot be made is said on standard error and the summary goes there.
TEST_F(HeapWatch, PreloadObjectLeavesTheProgramsStandardOutputAlone) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime must come first; it cannot be preloaded after";
  ASSERT_EQ(mkdir((root_.path() + "/no-such-dir-parent").c_str(), 0755), 0);
  struct Case {
    const char* setting;      // the HEAPWATCH_SUMMARY assignment, or empty
    bool summaryOnStderr;     // else in summary.txt
    const char* stderrNote;   // a line standard error must hold besides the LEAK lines
  };
  const Case cases[] = {
      {"", true, ""},
      {"HEAPWATCH_SUMMARY= ", true, ""},
      {"HEAPWATCH_SUMMARY=summary.txt ", false, ""},
      {"HEAPWATCH_SUMMARY=no-such-dir-parent/missing/summary.txt ", true,
       "heapwatch: cannot open HEAPWATCH_SUMMARY \"no-such-dir-parent/missing/summary.txt\": "
       "No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::remove((root_.path() + "/summary.txt").c_str());
    ASSERT_EQ(run(std::string(c.setting) + preloaded(PRELOAD) + " " + enbtest::shellQuoted(PLAIN) + " > out.txt 2> err.txt"), 0);
    EXPECT_EQ(file("out.txt"), "plain leaker done\n");
    std::string err = file("err.txt");
    std::string summary = c.summaryOnStderr ? err : file("summary.txt");
    EXPECT_NE(summary.find("Alloc Count\t\t: "), std::string::npos) << summary;
    EXPECT_EQ(summary.find("mem_track_init"), std::string::npos) << summary;
    if (!c.summaryOnStderr) {
      EXPECT_EQ(err.find("Alloc Count"), std::string::npos) << err;
    }
    EXPECT_NE(err.find(c.stderrNote), std::string::npos) << err;
    Report r = parseReport(file("mem_track_info.txt"));
    EXPECT_GE(r.rows.size(), 2u) << file("mem_track_info.txt");
  }
}

TEST_F(HeapWatch, LinkTimeWrappersTrackTheProgramsOwnAllocations) {
  // Its leaks are intended: the sanitizer's own leak check must not fail the program.
  ASSERT_EQ(run("ASAN_OPTIONS=detect_leaks=0 " + enbtest::shellQuoted(WRAPPED) + " > out.txt 2> leaks.txt"), 0);
  expectPlainLeaks(parseReport(file("mem_track_info.txt")), WRAPPED, file("leaks.txt"), shellOutput());
}

TEST_F(HeapWatch, LibraryExportsOnlyItsFunctionsAndNeedsNothingOfTheSystem) {
  ASSERT_EQ(run("nm -D --defined-only " + enbtest::shellQuoted(LIBRARY) + " | awk '{print $3}' | sort > syms.txt"), 0);
  EXPECT_EQ(file("syms.txt"),
            "add_node\nclear\nmem_track_init\nremove_node\nreport_mem_track_info\nxcalloc\nxfree\nxmalloc\n");
  ASSERT_EQ(run("readelf -d " + enbtest::shellQuoted(LIBRARY) + " | grep NEEDED > needed.txt"), 0);
  std::istringstream needed(file("needed.txt"));
  std::string line;
  while (std::getline(needed, line)) {
    bool allowed = line.find("libc.so") != std::string::npos || line.find("libstdc++") != std::string::npos ||
                   line.find("libm.so") != std::string::npos || line.find("libgcc_s") != std::string::npos ||
                   line.find("libdl") != std::string::npos || line.find("libpthread") != std::string::npos ||
                   line.find("libasan") != std::string::npos || line.find("libubsan") != std::string::npos;
    EXPECT_TRUE(allowed) << line;
  }
}

}  // namespace
