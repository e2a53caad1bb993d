#pragma once
// Stand-in for the zlog library: the two calls the logging service makes.
#include <cstddef>

enum {
  ZLOG_LEVEL_DEBUG = 20,
  ZLOG_LEVEL_INFO = 40,
  ZLOG_LEVEL_NOTICE = 60,
  ZLOG_LEVEL_WARN = 80,
  ZLOG_LEVEL_ERROR = 100,
  ZLOG_LEVEL_FATAL = 120,
};

extern "C" {
// Reads the configuration (confpath, else ZLOG_CONF_PATH, else /etc/zlog_syslog.conf) and
// selects the default category. 0 on success, -1 on failure; a second call fails and
// changes nothing.
int dzlog_init(const char* confpath, const char* cname);

// Writes one line through the default category's rules.
void dzlog(const char* file, std::size_t filelen, const char* func, std::size_t funclen, long line, int level,
           const char* format, ...) __attribute__((format(printf, 7, 8)));
}
