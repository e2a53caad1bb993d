#pragma once
// Stand-in for the zlog library: the calls the logging service makes, over a subset of the
// zlog configuration format.
//
// Configuration (a text file):
//   [global]                       keys are accepted and ignored
//   [formats]
//   simple = "%d(%F %T) %V %m%n"   name = "pattern"
//   [rules]
//   user.*     "/var/log/enb.log"; simple     a file (appended, created with mode 0600)
//   user.WARN  >stdout; simple                standard output
//   user.=INFO >stderr                        standard error, default format
//   user.*     >syslog, LOG_USER; simple      syslog with a facility (LOG_USER, LOG_LOCAL0..7, LOG_DAEMON)
// A rule's selector is <category>.<level>: category is the one given to dzlog_init (or
// "*"), level is "*" (all), LEVEL (that level and above), =LEVEL (only it) or !LEVEL (all
// but it), with LEVEL one of DEBUG, INFO, NOTICE, WARN, ERROR, FATAL (any letter case).
// Rules of other categories are ignored. Text after a file path's comma (rotation) is
// ignored. Lines starting with '#' are comments.
//
// Pattern conversions: %d (date "%F %T"), %d(strftime format; %ms and %us give the
// milliseconds and microseconds), %m message, %n newline, %V level upper case, %v lower
// case, %c category, %p process id, %t thread id (hex), %F source file, %f its base name,
// %L line, %U function, %H host name, %% a percent sign. A conversion may carry a width
// (%-5V, %8p). Anything else is literal text. The default format is
// "%d(%F %T) %V [%p:%F:%L] %m%n".
//
// Each line is written with one write() call (files are opened O_APPEND), so lines from
// many threads never interleave. Output paths are used as written. Syslog lines are sent
// as one datagram each, in the C library's syslog() form, to the daemon's socket /dev/log
// (under the ENB_ROOT prefix); they are dropped when no daemon listens.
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
// Reads the configuration (confpath, else the environment variable ZLOG_CONF_PATH, else
// /etc/zlog_syslog.conf under the ENB_ROOT prefix) and selects `cname` as the default
// category. Returns 0 on success. Returns -1, after one diagnostic line on standard error,
// when the file cannot be read or holds an error: the library then writes nothing until
// zlog_fini. Only the first call does anything: every later call returns -1 and changes
// nothing (one that arrives while the first is still reading waits for it to finish).
// Safe from any thread and from static initialisers.
int dzlog_init(const char* confpath, const char* cname);

// Formats one message and writes it through every rule of the default category whose
// level selector accepts `level`. Does nothing before a successful dzlog_init. Safe from
// any thread; never blocks on another logging thread.
void dzlog(const char* file, std::size_t filelen, const char* func, std::size_t funclen, long line, int level,
           const char* format, ...) __attribute__((format(printf, 7, 8)));

// Returns the library to its uninitialised state, so that the next dzlog_init reads a
// configuration again (tests). Lines are no longer written through the old configuration;
// its outputs stay open until the process ends, so that a thread still writing a line
// through it at that moment is safe.
void zlog_fini(void);
}
