// The serving side of the shell command channel, for tests: registers commands in
// "cli_mem" (created when absent) and answers the shell's requests.
//
//   cliserver [--poll] [--config] [--hang] [--prompt TEXT] --log FILE name:help [name:help ...]
//
// Socket mode (default): registers its process id, binds "/tmp/cli-<pid>" (under the root
// prefix), and on each trigger runs the request: "ran <line>" goes to the shell's console
// device (only a terminal path is accepted) and a record line to the log. Poll mode
// (--poll): registers the id -<pid>, watches the request word, and writes its output into
// the console text area. --config registers the commands in "cli_mem_cfg" instead.
// --hang: takes requests and never answers (a server that hangs). The log gets "READY" once
// serving and "REQUEST line=<line> length=<n> word=<command word>" per request.
// SIGTERM, SIGINT and SIGHUP end it: it removes its socket, and the arena when it was the
// one that created it. "--help" (or "-h") as the first word prints the usage and makes nothing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/octeon/Arena.h"
#include "platform/octeon/Cvmx.h"
#include "platform/rootpath/RootPath.h"
#include "platform/usage/Usage.h"
#include "tools/dpshell/CliChannel.h"

ENB_PROGRAM_USAGE(
    "usage: cliserver [--poll] [--config] [--hang] [--prompt TEXT] --log FILE name:help [name:help ...]\n"
    "The serving side of dpshell's command channel, for tests and the demo: registers the\n"
    "commands in the block \"cli_mem\" (\"cli_mem_cfg\" with --config) of the arena\n"
    "($OCTEON_ARENA, default /enb-octeon; created when absent and then removed at the end) and\n"
    "answers the shell's requests through $ENB_ROOT/tmp/cli-<pid> (--poll: through the request\n"
    "word). --hang takes requests and never answers. SIGTERM, SIGINT or SIGHUP end it; it\n"
    "removes what it made.\n")

namespace {

std::string gLog;
volatile sig_atomic_t gStop = 0;

void onStop(int) { gStop = 1; }

// The stop signals interrupt a wait (no restart), so the loops see gStop at once.
void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) (void)sigaction(sig, &action, nullptr);
}

std::string arenaName() {
  const char* name = std::getenv("OCTEON_ARENA");
  return name != nullptr && *name != '\0' ? name : octeon::kDefaultArenaName;
}

// True when the arena does not exist yet (this process will then create it).
bool arenaAbsent() {
  int fd = shm_open(arenaName().c_str(), O_RDONLY, 0);
  if (fd >= 0) close(fd);
  return fd < 0 && errno == ENOENT;
}

void log(const std::string& line) {
  FILE* f = std::fopen(gLog.c_str(), "a");
  if (f == nullptr) return;
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}

dpshell::CliBlock blockOf(const char* name) {
  dpshell::CliBlock b = dpshell::findBlock(name);
  if (b.valid()) return b;
  void* fresh = cvmx_bootmem_alloc_named(dpshell::kBlockSize, 8, name);
  return dpshell::CliBlock(static_cast<unsigned char*>(fresh));
}

// What a command prints for a request.
std::string outputFor(const dpshell::CliBlock& normal) { return "ran " + normal.requestLine() + "\n"; }

void record(const dpshell::CliBlock& normal) {
  log("REQUEST line=" + normal.requestLine() + " length=" + std::to_string(normal.requestLineLength()) +
      " word=" + normal.commandWord());
}

void toConsole(const std::string& path, const std::string& text) {
  if (path.rfind("/dev/pts/", 0) != 0 && path.rfind("/dev/tty", 0) != 0) return;  // terminals only
  int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  bool polling = false, config = false, hang = false;
  std::string prompt = "dp> ";
  std::vector<std::string> commands;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--poll") polling = true;
    else if (a == "--config") config = true;
    else if (a == "--hang") hang = true;
    else if (a == "--prompt" && i + 1 < argc) prompt = argv[++i];
    else if (a == "--log" && i + 1 < argc) gLog = argv[++i];
    else commands.push_back(a);
  }
  catchStopSignals();
  const bool ownArena = arenaAbsent();
  // What this process made goes with it, however it ends after this point.
  const auto endWith = [ownArena](int status) {
    if (ownArena) (void)octeon::unlinkArena(arenaName());
    return status;
  };
  dpshell::CliBlock normal = blockOf(dpshell::kNormalBlock);
  dpshell::CliBlock target = config ? blockOf(dpshell::kConfigBlock) : normal;
  if (!normal.valid() || !target.valid()) {
    std::fputs("cliserver: no arena block\n", stderr);
    return endWith(1);
  }
  const std::int32_t id = polling ? -getpid() : getpid();
  target.setPrompt(config ? "cfg> " : prompt);
  if (!config) normal.setPrompt(prompt);
  target.addProcess(id);
  for (const auto& c : commands) {
    auto colon = c.find(':');
    target.addCommand(c.substr(0, colon), colon == std::string::npos ? "" : c.substr(colon + 1), id);
  }
  if (polling) {
    log("READY");
    while (gStop == 0) {
      if (normal.requestWord() == dpshell::kRequestPosted && normal.target() == id) {
        record(normal);
        if (!hang) {
          normal.appendConsole(outputFor(normal));
          normal.setRequestWord(dpshell::kRequestDone);
        }
      }
      usleep(2000);
    }
    return endWith(0);
  }
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = GBL::rootPath("/tmp/cli-" + std::to_string(getpid()));
  if (path.size() >= sizeof addr.sun_path) {
    std::fprintf(stderr, "cliserver bind %s: %s\n", path.c_str(), std::strerror(ENAMETOOLONG));
    return endWith(1);
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  unlink(path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::fprintf(stderr, "cliserver bind %s: %s\n", path.c_str(), std::strerror(errno));
    return endWith(1);
  }
  log("READY");
  while (gStop == 0) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;  // a stop signal between two waits is seen within 100 ms
    unsigned char word[4];
    sockaddr_un from{};
    socklen_t fromLength = sizeof from;
    ssize_t n = recvfrom(fd, word, sizeof word, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n != 4) continue;
    record(normal);
    if (hang) continue;
    toConsole(normal.consolePath(), outputFor(normal));
    normal.setTarget(0);
    normal.setRequestWord(dpshell::kRequestDone);
    sendto(fd, word, sizeof word, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
  }
  close(fd);
  unlink(path.c_str());
  return endWith(0);
}
