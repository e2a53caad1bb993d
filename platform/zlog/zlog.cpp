// Placeholder: writes every line to standard error. Replaced by the configured stand-in.
#include "platform/zlog/zlog.h"

#include <cstdarg>
#include <cstdio>

extern "C" int dzlog_init(const char*, const char*) { return 0; }

extern "C" void dzlog(const char*, std::size_t, const char*, std::size_t, long, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}
