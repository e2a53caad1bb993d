#pragma once
// Test helper: every log line of the test program goes, message text only, to a private
// file; a LogCapture reads the lines written since it was made.
//
//   nbtest::LogCapture log;
//   codeUnderTest();
//   EXPECT_EQ(log.count("BAD CONVERSION"), 1);
//
// The logging library is pointed at the file before the first line is written (a static
// initialiser of LogCapture.cpp sets ZLOG_CONF_PATH). Each line shows the function that
// wrote it: "<function>|<message>".

#include <string>

namespace nbtest {

class LogCapture {
 public:
  LogCapture();
  // The lines written since construction.
  std::string text() const;
  // How many of those lines contain `needle`.
  int count(const std::string& needle) const;

 private:
  long start_;
};

}  // namespace nbtest
