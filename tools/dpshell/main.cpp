// dpshell: started like the other OCTEON applications of the system.

#include "platform/octeon/Cvmx.h"
#include "tools/dpshell/Shell.h"

int main(int argc, char** argv) { return octeon::appStart(argc, argv, dpshell::appmain); }
