// dsquery: SELECT/UPDATE statements from standard input against the datastore (see
// DsQuery.h). No command-line options.

#include <cstdio>

#include "framework/common/LoggingUtils.h"
#include "tools/dsquery/DsQuery.h"

int main() {
  static LoggingUtils::LoggingUtilsDummy logging;
  LoggingUtils::LoggingUtilsInterface::get().setCurrent(&logging);
  return DsQuery::run(stdin, stdout, stderr);
}
