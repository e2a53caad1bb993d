#pragma once
// Command lines for /bin/sh built from paths that may hold blanks or other characters the
// shell reads (a checkout at "/home/a b/enb", a build folder named by the user): every path
// and every outside word goes into the line as shellQuoted(word).
//
//   std::system(("python3 " + enbtest::shellQuoted(script) + " encode " + enbtest::shellQuoted(file)).c_str());

#include <string>

namespace enbtest {

// `word` as one word of a shell command line, taken literally: between single quotes, with a
// single quote inside written as '\''.
inline std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace enbtest
