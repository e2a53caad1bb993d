// dpshell: started like the other OCTEON applications of the system.

#include "platform/octeon/Cvmx.h"
#include "platform/usage/Usage.h"
#include "tools/dpshell/Shell.h"

ENB_PROGRAM_USAGE(
    "usage: dpshell [--help]\n"
    "The operator's shell for the commands that data-plane processes register in the block\n"
    "\"cli_mem\" of the shared arena ($OCTEON_ARENA, default /enb-octeon). It takes no arguments.\n"
    "Built-ins: help, sprnt, ! (the history), quit, exit; every other command goes to the\n"
    "process that registered it. Settings in $ENB_ROOT/etc/dpshell.conf (mode_word, user,\n"
    "wait_ms, backoff_ms, semaphore); the configuration mode's password is a crypt(3) hash in\n"
    "the root-only file $ENB_ROOT/etc/dpshell.passwd. Its reply socket is\n"
    "$ENB_ROOT/tmp/dpshell-<pid>. A line holds at most 256 characters; the end of input\n"
    "(Ctrl-D on an empty line), quit or exit end it.\n")

int main(int argc, char** argv) { return octeon::appStart(argc, argv, dpshell::appmain); }
