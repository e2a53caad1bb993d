/*
 * Wrapped zlog calls append to one mutex-guarded list, which tests empty with the clear function
 * and read back as a copy.
 */
#include "framework/datastore/enums/tests/DsEnumLogCapture.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <mutex>

namespace DsEnumTest {
namespace {

std::mutex mutex;
std::vector<CapturedLine> lines;

}  // namespace

void clearCapturedLines() {
  std::lock_guard<std::mutex> lock(mutex);
  lines.clear();
}

std::vector<CapturedLine> capturedLines() {
  std::lock_guard<std::mutex> lock(mutex);
  // The copy is made before the lock is released, so later log calls can't change it.
  return lines;
}

}  // namespace DsEnumTest

extern "C" int __wrap_dzlog_init(const char*, const char*) { return 0; }

extern "C" __attribute__((format(printf, 7, 8))) void __wrap_dzlog(const char*, std::size_t, const char* func,
                                                                   std::size_t funclen, long, int level,
                                                                   const char* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  // Longer lines are cut to 8191 characters plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(DsEnumTest::mutex);
  // Taking exactly funclen characters means func needs no terminator.
  DsEnumTest::lines.push_back(DsEnumTest::CapturedLine{text, std::string(func, funclen), level});
}
