// radioctl: the RF driver program, started like the other OCTEON applications.
#include "platform/octeon/Cvmx.h"
#include "radio/RfService.h"

int main(int argc, char** argv) { return octeon::appStart(argc, argv, radio::appmain); }
