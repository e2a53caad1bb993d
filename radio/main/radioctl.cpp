// radioctl: the RF driver program, started like the other OCTEON applications.
#include "platform/octeon/Cvmx.h"
#include "platform/usage/Usage.h"
#include "radio/RfService.h"

// The adjacent literals join into one string, so each line needs its own \n. The defaults quoted
// here, /tmpfs and 5000, are only text and must be kept in step with the code that reads the two
// variables.
ENB_PROGRAM_USAGE(
    "usage: radioctl [--help]\n"
    "The RF driver: drives the board's AD9361 transceiver and serves the control socket\n"
    "$ENB_ROOT/tmp/RF_msg_center (one 144-byte request per connection; rfclient and clocktrim\n"
    "are its clients). It takes no arguments. RADIOCTL_CONFIG_DIR is the configuration folder\n"
    "(default /tmpfs), RADIOCTL_RECV_TIMEOUT_MS how long a request may take to arrive (5000).\n"
    "Exit status 1 when the socket cannot be set up. See radio/README.md.\n")

int main(int argc, char** argv) { return octeon::appStart(argc, argv, radio::appmain); }
