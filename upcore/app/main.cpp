// upcore: the user-plane program. Attaches the shared arena and runs appmain.
#include "platform/octeon/Cvmx.h"
#include "platform/usage/Usage.h"
#include "upcore/app/Tasks.h"

ENB_PROGRAM_USAGE(
    "usage: upcore [--help]\n"
    "The user-plane program: GTP-U (UDP port gtpport of the boot environment,\n"
    "$ENB_ROOT/bin/fprintenv gtpport, 2152 by default),\n"
    "PDCP and RLC on the shared arena ($OCTEON_ARENA, default /enb-octeon) it shares with\n"
    "cellcore. It takes no arguments. UPCORE_SMALL_POOLS=1 makes small buffer pools (tests,\n"
    "demos), UPCORE_CPUS=any leaves its threads unpinned, ENB_RT_CLAMP=1 without real-time\n"
    "priority; paths are under $ENB_ROOT. See upcore/README.md.\n")

int main(int argc, char** argv) { return octeon::appStart(argc, argv, upcore::appmain); }
