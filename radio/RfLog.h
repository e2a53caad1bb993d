#pragma once
// The RF operation log. Messages with a level go to "/var/log/RF_LOG.txt" while the boot
// environment variable RF_LOG reads 1 (asked afresh for every message, so logging follows
// the variable at run time); a null level prints on standard output only.

#include <cstdarg>

namespace radio {

inline constexpr char kLogInfo[] = "INFO";
inline constexpr char kLogDebug[] = "DEBUG";
inline constexpr char kLogError[] = "ERROR";
inline constexpr char kLogNone[] = "NON_DEFINE";  // appended without a level prefix

// Writes one message (printf format). The file is recreated with its header line when it is
// missing or when this process has written 10000 messages since it last created it. Both
// threads of the driver log; writes are serialised. No result; nothing is reported when the
// message cannot be written.
void Print_RF_LOG(const char* level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace radio
