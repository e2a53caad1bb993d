// rfmaint: the RF maintenance menu and the calibration EEPROM tool, for the operator at the
// board's console.
#include "application/stacks/cavium/dsploader/RfMenu.h"

int main(int argc, char** argv) { return rfMaintenanceMain(argc, argv); }
