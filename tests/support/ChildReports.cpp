// The sanitizer reports of the programs a test starts.
//
// In a build with AddressSanitizer + UBSan, or with ThreadSanitizer, the programs a test starts
// (cellcore, mgmtagent, upcore, the simulators and tools) are sanitized too, and what their
// sanitizer finds (a leak at their end, an overflow, a data race) goes to their standard
// error: a log file the test seldom reads, and an exit status seen only when the program ends
// by itself. So every test program points its children's sanitizers at a private folder
// (log_path in ASAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS, set in its environment before
// main; the test program has read its own options already and keeps reporting on its
// standard error), and after each test fails that test with every report a child wrote there
// (the report is then removed). A report written after the last test fails the program. A
// child given its own *SAN_OPTIONS by its test is out of the check.
//
// Linked into every enb_test program as an object, so nothing has to call it.

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Adds log_path=<folder>/<tool> to one options variable, keeping the options it held (the
// last log_path given wins, so a test program started by another one reports to its own).
void pointAt(const char* variable, const std::string& folder, const char* tool) {
  const char* before = std::getenv(variable);
  std::string value = before != nullptr && *before != '\0' ? std::string(before) + ":" : std::string();
  value += "log_path=" + folder + "/" + tool;
  ::setenv(variable, value.c_str(), 1);
}

// The folder of the children's reports, made (and the variables set) on first use; "" in a
// build without sanitizers. Directly below /tmp: the options split their values at blanks,
// which TMPDIR may hold.
const std::string& reportFolder() {
  static const std::string folder = [] {
    if (!kSanitized) return std::string();
    char name[] = "/tmp/enb-child-reports-XXXXXX";
    if (::mkdtemp(name) == nullptr) return std::string();
    pointAt("ASAN_OPTIONS", name, "asan");
    pointAt("UBSAN_OPTIONS", name, "ubsan");
    pointAt("TSAN_OPTIONS", name, "tsan");
    return std::string(name);
  }();
  return folder;
}

// The reports written since the last call, each as "<file>:\n<text>"; removed once read.
std::vector<std::string> takeReports() {
  std::vector<std::string> reports;
  const std::string& folder = reportFolder();
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (dir == nullptr) return reports;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(path.c_str());
    if (!text.str().empty()) reports.push_back(path + ":\n" + text.str());
  }
  return reports;
}

class ChildReportCheck : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    for (const std::string& report : takeReports()) {
      ADD_FAILURE() << "a program started by " << test.test_suite_name() << "." << test.name()
                    << " (or before it) wrote a sanitizer report:\n"
                    << report;
    }
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    const std::vector<std::string> reports = takeReports();
    ::rmdir(reportFolder().c_str());
    if (reports.empty()) return;
    for (const std::string& report : reports) {
      std::fprintf(stderr, "a program started by this test program wrote a sanitizer report after its last test:\n%s\n",
                   report.c_str());
    }
    std::fflush(nullptr);
    std::_Exit(1);  // the tests' result is made already: this is the only way left to fail
  }
};

// Before main: the environment is set before any thread or child starts.
const bool kChecked = [] {
  if (reportFolder().empty()) return false;
  ::testing::UnitTest::GetInstance()->listeners().Append(new ChildReportCheck);
  return true;
}();

}  // namespace
