// cellcore: the cell's control program. The application start stand-in calls appmain once.

#include "application/main/CellcoreMain.h"
#include "platform/octeon/Cvmx.h"
#include "platform/usage/Usage.h"

ENB_PROGRAM_USAGE(
    "usage: cellcore [--help]\n"
    "The cell's control program. It takes no arguments: it finds the datastore through the\n"
    "bootstrap file ($BOOTSTRAP_FILENAME, else $ENB_ROOT/mnt/common/bootstrap.txt), connects to\n"
    "the message broker the datastore key NATS_SERVICE_URL names (retried every 10 s until it\n"
    "answers), attaches the shared arena ($OCTEON_ARENA, default /enb-octeon) and runs the cell's\n"
    "modules until SIGTERM or SIGINT (which stop it in order at any point, its start included).\n"
    "Log lines go where the logging configuration\n"
    "($ZLOG_CONF_PATH, else $ENB_ROOT/etc/zlog_syslog.conf) sends them.\n"
    "Exit status: 0 after an orderly shutdown, 1 when start-up failed (the reason on standard\n"
    "error and in the log).\n")

// The stop on SIGTERM and SIGINT is installed by the first static object (cellcore_statics).
int main(int argc, char** argv) {
  return octeon::appStart(argc, argv, appmain);
}
