// dpshell: started like the other OCTEON applications of the system.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/octeon/Arena.h"
#include "platform/octeon/Cvmx.h"
#include "platform/usage/Usage.h"
#include "tools/dpshell/Shell.h"

ENB_PROGRAM_USAGE(
    "usage: dpshell [--help]\n"
    "The operator's shell for the commands that data-plane processes register in the block\n"
    "\"cli_mem\" of the shared arena ($OCTEON_ARENA, default /enb-octeon). It takes no arguments\n"
    "and only attaches: without the arena it says so, ends with status 255 and makes nothing.\n"
    "Built-ins: help, sprnt, ! (the history), quit, exit; every other command goes to the\n"
    "process that registered it. Settings in $ENB_ROOT/etc/dpshell.conf, key=value lines:\n"
    "mode_word (the line that asks for configuration mode; default zitnfQywmMasid), user\n"
    "(default root), wait_ms (10000), backoff_ms (1000), semaphore (/dpshell_sem). The\n"
    "configuration mode's password is a crypt(3) hash in the root-only file\n"
    "$ENB_ROOT/etc/dpshell.passwd. Its reply socket is $ENB_ROOT/tmp/dpshell-<pid>. The line\n"
    "editor is the shell's own (keys: tools/dpshell/README.md); a line holds at most 256\n"
    "bytes; the end of input (Ctrl-D on an empty line), quit or exit end it.\n")

namespace {

// True unless the arena is certainly not there. The shell only attaches: an arena that does
// not exist holds no command block, and the shell must not make one (the platform start
// would create it, 8 GiB by default, and leave it behind).
bool arenaMayExist() {
  const char* name = std::getenv("OCTEON_ARENA");
  const std::string arena = name != nullptr && *name != '\0' ? name : octeon::kDefaultArenaName;
  int fd = shm_open(arena.c_str(), O_RDONLY, 0);
  if (fd < 0) return errno != ENOENT;  // any other failure is the platform start's to report
  close(fd);
  return true;
}

// A standard descriptor closed at the start is opened on /dev/null (input: at its end at once;
// output: discarded). Left closed, its number would go to the first file the shell opens, the
// arena or its reply socket, and the shell would read its commands from that file or write
// into it.
void openClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) (void)open("/dev/null", O_RDWR);
  }
}

}  // namespace

int main(int argc, char** argv) {
  openClosedStandardDescriptors();
  if (!arenaMayExist()) {
    std::printf("******CLI_MEM not created*******\n");
    return 255;
  }
  return octeon::appStart(argc, argv, dpshell::appmain);
}
