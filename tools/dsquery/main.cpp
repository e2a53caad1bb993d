// dsquery: SELECT/UPDATE statements from standard input against the datastore (see
// DsQuery.h). No command-line options but --help (its usage).

#include <cstdio>

#include "framework/common/LoggingUtils.h"
#include "platform/usage/Usage.h"
#include "tools/dsquery/DsQuery.h"

// Installs a logger, then hands the three standard streams to DsQuery::run, whose return value
// becomes the exit status. main takes no arguments, so --help is not handled in its body.
ENB_PROGRAM_USAGE(
    "usage: dsquery [--help] < statements\n"
    "Runs the statements on standard input against the datastore that the bootstrap file\n"
    "($BOOTSTRAP_FILENAME, else $ENB_ROOT/mnt/common/bootstrap.txt) names:\n"
    "  SELECT field [field ...] FROM table      SELECT * FROM table\n"
    "  UPDATE table SET field=value [field=value ...]\n"
    "A table is a schema path, e.g. /enb/cu-cell-list/cell; statements end at \";\" or a line\n"
    "break; a value with blanks, commas or \";\" is quoted ('Main Street'). Each record a SELECT\n"
    "finds is one line of its values joined by \"|\". Exit status 1 when a statement failed.\n")

int main() {
  // Static because setCurrent is given its address: an automatic object would be gone once main
  // returns, before destructors of other static objects run. It is set before run so that the
  // statements execute with this logger in place.
  static LoggingUtils::LoggingUtilsDummy logging;
  LoggingUtils::LoggingUtilsInterface::get().setCurrent(&logging);
  return DsQuery::run(stdin, stdout, stderr);
}
