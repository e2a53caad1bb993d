#pragma once
// Captures the lines the logging service hands to zlog, for tests that check warnings.
// The test program is linked with --wrap=dzlog --wrap=dzlog_init, so every call lands here
// and nothing reads a configuration or writes a file.

#include <string>
#include <vector>

namespace DsEnumTest {

struct CapturedLine {
  std::string text;      // the whole formatted line
  std::string function;  // the function zlog is told about
  int level;             // zlog level
};

// Forgets every line captured so far.
void clearCapturedLines();

// The lines captured since the last clear, oldest first.
std::vector<CapturedLine> capturedLines();

}  // namespace DsEnumTest
