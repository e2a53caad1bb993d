// upcore: the user-plane program. Attaches the shared arena and runs appmain.
#include "platform/octeon/Cvmx.h"
#include "upcore/app/Tasks.h"

int main(int argc, char** argv) { return octeon::appStart(argc, argv, upcore::appmain); }
