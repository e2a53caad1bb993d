// shellQuoted: every word comes back from /bin/sh exactly as it went in.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/Shell.h"

namespace {

// What the shell prints for `printf %s <quoted word>`.
std::string echoedByTheShell(const std::string& word) {
  std::string out;
  if (FILE* p = ::popen(("printf %s " + enbtest::shellQuoted(word)).c_str(), "r")) {
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(ShellQuoted, TheShellReadsEachWordLiterallyAsOneWord) {
  const char* const words[] = {"/tmp/blank test/x y/repo", "it's", "'", "''", "a\"b", "$HOME", "`id`", "$(id)",
                               "a;b|c&d", "*", "~", "tab\there", "new\nline", "back\\slash", "-n", "%s"};
  for (const char* word : words) EXPECT_EQ(echoedByTheShell(word), word) << word;
  EXPECT_EQ(enbtest::shellQuoted(""), "''");
  EXPECT_EQ(enbtest::shellQuoted("a b"), "'a b'");
}

}  // namespace
