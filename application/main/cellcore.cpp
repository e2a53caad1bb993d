// cellcore: the cell's control program. The application start stand-in calls appmain once.

#include "application/main/CellcoreMain.h"
#include "platform/octeon/Cvmx.h"

int main(int argc, char** argv) {
  installShutdownSignals();
  return octeon::appStart(argc, argv, appmain);
}
